#pragma once
// apply FILE: one desired configuration for every unit. Only the keys whose
// value differs are sent; a unit that already has them is left alone.
#include <string>
#include <vector>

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

// What the engine reported of a change, for the judgement below.
struct TChangeFacts {
  bool Sent = false;                // the engine's Apply exchange ended with every line done
  TExchangeReport Report;           // how that exchange ended
  bool Interrupted = false;         // the user interrupted the tool during it
  std::string MacBefore;            // the MAC address the unit showed before the change
  std::string MacAfter;             // and on the screen read after it (empty: none read)
  std::vector<TNotTaken> NotTaken;  // keys the screen after the change does not show
  std::string EngineMessages;       // what the engine told, for the error
};
struct TChangeVerdict {
  TOutcome State = TOutcome::Failed;  // Changed, Failed or Unverified
  std::string Why;                    // empty for Changed
};
// The one place where what the engine reports of a change becomes a unit's
// state: changed only when the unit's own screen, read after the change,
// shows every value and the same MAC address; failed when nothing was typed
// or the unit said it refused; unverified when a change was typed but what
// the unit holds now was not seen (interrupted, link lost after a line or
// the restart, another MAC address at the address).
TChangeVerdict JudgeChange(const TChangeFacts& facts);

TUnitResult ApplyToUnit(const TUnit& unit, const TOptions& o, const TDesired& desired);

}  // namespace cli
