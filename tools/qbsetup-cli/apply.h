#pragma once
// apply FILE: one desired configuration for every unit. Only the keys whose
// value differs are sent; a unit that already has them is left alone.
#include <string>
#include <vector>

#include "device/change_check.h"
#include "tools/qbsetup-cli/fleet.h"

namespace cli {

// The configuration of FILE as the keys of set.
struct TDesired {
  std::string FileName;
  bool FromBackup = false;  // FILE is a backup: its field names were mapped
  std::vector<TSetting> Settings;
};

// Reads FILE: one JSON object with keys of set, or a backup file, whose
// field names are mapped to those keys; its network identity (ip, mask,
// gateway, MAC address) is left out unless netChanges. False with a message
// that names the file, the key and the value.
bool DesiredFromJson(const TJson& object, const std::string& fileName, bool netChanges,
                     TDesired& desired, std::string& error);
bool ReadDesiredFile(const std::string& fileName, bool netChanges, TDesired& desired,
                     std::string& error);

// The value of a set key in a record, in the form set takes it: words for
// the enumerations, numbers as numbers.
TJson SetKeyValue(const std::string& key, const TQuillboxParams& p);

struct TUnitVerdict {
  TOutcome State = TOutcome::Failed;
  std::string Why;  // empty for changed and unchanged
};
// The one place where the engine's judgement of a change (device/
// change_check.h) becomes a unit's state: verified is changed; not taken
// and failed are failed; unverified stays unverified; and an interrupt
// after anything was typed makes it unverified. why: what the engine told.
TUnitVerdict JudgeChange(const TChangeResult& change, bool interrupted, const std::string& why);

TUnitResult ApplyToUnit(const TUnit& unit, const TOptions& o, const TDesired& desired);

}  // namespace cli
