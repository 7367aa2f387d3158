#pragma once
// apply FILE: one desired configuration for every unit. Only the keys whose
// value differs are sent; a unit that already has them is left alone.
#include <map>
#include <string>
#include <vector>

#include "device/change_check.h"
#include "fleet/fleet.h"

namespace fleet {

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
// allowEmpty: a file of no settings ({}) is taken (the units bring their own).
bool DesiredFromJson(const TJson& object, const std::string& fileName, bool netChanges,
                     TDesired& desired, std::string& error, bool allowEmpty = false);
bool ReadDesiredFile(const std::string& fileName, bool netChanges, TDesired& desired,
                     std::string& error, bool allowEmpty = false);

// The configuration for one unit: the keys of common that the unit does not
// give itself, then the unit's own values (a hosts file's per-unit values).
TDesired DesiredForUnit(const TDesired& common, const TUnit& unit);

// apply DIR: every backup of the folder, by its file name (the MAC address,
// BackupFileName). False with a message naming a file that is not one.
struct TRestore {
  std::string Dir;
  std::map<std::string, TDesired> ByFile;
};
bool ReadRestoreDir(const std::string& dir, bool netChanges, TRestore& restore, std::string& error);

// What apply sets: a file of settings, or a folder of backups to restore.
struct TApplyInput {
  TDesired Desired;
  TRestore Restore;
  bool Restoring = false;
};
// Reads and checks what apply sets (o.Arguments[0]: a file, "-", or a folder
// of backups), and the units' own values of the hosts file, before any unit
// is contacted: the guards refuse one address for several units, network
// keys without --net-changes, an IP filter that would keep this computer
// out and TCP setup off without --yes. perUnit: the units bring their own
// values, so a file of none is taken. False with a message.
bool ReadApplyInput(const TOptions& o, const std::vector<TUnit>& units, bool perUnit,
                    TApplyInput& in, std::string& error);

// The value of a set key in a record, in the form set takes it: words for
// the enumerations, numbers as numbers.
TJson SetKeyValue(const std::string& key, const TQuillboxParams& p);

struct TUnitVerdict {
  TOutcome State = TOutcome::Failed;
  std::string Why;  // empty for changed and unchanged
};
// The one place where the engine's judgement of a change (device/
// change_check.h) becomes a unit's state: verified is changed; not taken
// and failed are failed; unverified stays unverified; and a failure after
// an interrupt, with a line typed and no screen read after it, is
// unverified. why: what the engine told.
TUnitVerdict JudgeChange(const TChangeResult& change, bool interrupted, const std::string& why);

// Applies desired (merged with the unit's own values) to one unit; with
// restore, the unit's own backup from it instead (skipped when it has none).
// Over the cable the unit is finished as set finishes it.
TUnitResult ApplyToUnit(const TUnit& unit, const TOptions& o, const TDesired& desired,
                        const TRestore* restore = nullptr);
// The same for a unit its session has loaded already, with the values it
// is to get (its own values merged in).
TUnitResult ApplyToLoadedUnit(TUnitSession& session, const TUnit& unit, const TOptions& o,
                              const TDesired& desired);

}  // namespace fleet
