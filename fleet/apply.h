#pragma once
// apply FILE: one desired configuration for every unit. Only the keys whose
// value differs are sent; a unit that already has them is left alone.
#include <condition_variable>
#include <map>
#include <mutex>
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
  // A backup: every field it holds that a change can set (its network
  // identity only with --net-changes), exactly as the unit showed it, to be
  // put back as it is, without the rules set follows (the virtual terminal
  // with the download method, the access mask with its address). Given: the
  // fields the file holds a value of.
  TQuillboxParams Fields;
  TFieldSet Given;
};

// Reads FILE: one JSON object with keys of set, or a backup file, whose
// field names are mapped to those keys (for the guards) and whose fields are
// kept as they are (Fields); its network identity (ip, mask, gateway, MAC
// address) is left out unless netChanges. False with a message that names
// the file, the key and the value.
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

// Units that move onto the address another unit of the run leaves. Each
// waits, before its change, until that unit has ended, and moves only when
// it ended changed: two units never hold one address, whatever the order
// in which they answer.
class TUnitMoves {
 public:
  // taker moves onto address, which leaver (listed before it) leaves.
  void Add(const std::string& taker, const std::string& leaver, const std::string& address);
  // Before unit's change: waits until the unit whose address it takes has
  // ended (at once for a unit that takes none). False with why when that
  // one did not end changed, or the run was stopped.
  bool Wait(const TUnit& unit, const std::string& address, std::string& error);
  // Every unit's end, in the order of the units (TFleetIo::Result).
  void Done(const TUnit& unit, TOutcome state);

 private:
  std::mutex lock_;
  std::condition_variable ended_;
  std::map<std::string, std::pair<std::string, std::string>> takes_;  // taker: leaver, address
  std::map<std::string, TOutcome> states_;                            // by label
};

// What apply sets: a file of settings, or a folder of backups to restore.
struct TApplyInput {
  TDesired Desired;
  TRestore Restore;
  bool Restoring = false;
  // The order of the units that take an address another one leaves.
  TUnitMoves Moves;
  // apply DIR with the network identity: the units must be read first to
  // know which backup (and so which address) each takes.
  bool AddressesByMac = false;
};
// Reads and checks what apply sets (o.Arguments[0]: a file, "-", or a folder
// of backups), and the units' own values of the hosts file, before any unit
// is contacted: the guards refuse one address for several units, network
// keys without --net-changes, an IP filter that would keep this computer
// out and TCP setup off without --yes. perUnit: the units bring their own
// values, so a file of none is taken. False with a message.
bool ReadApplyInput(const TOptions& o, const std::vector<TUnit>& units, bool perUnit,
                    TApplyInput& in, std::string& error);
// The guards alone, on what was read (a window's form or folder), as
// ReadApplyInput has them: false with the refusal. A refusal that o.Yes
// lifts is one the user may overrule knowingly; the others (one address
// for several units, network keys without o.NetChanges) hold. Sets the
// order of the units' moves and whether the backups' addresses need the
// units' MAC addresses first (CheckRestoreAddresses).
bool CheckApplyInput(const TOptions& o, const std::vector<TUnit>& units, TApplyInput& in,
                     std::string& error);
// apply DIR when its backups hold addresses (--net-changes): reads the MAC
// address of every unit (nothing is changed) and checks the addresses each
// would take from its backup or its own values as ReadApplyInput checks
// those of a file. False with a message (exit 2 before any change).
bool CheckRestoreAddresses(const TOptions& o, const std::vector<TUnit>& units, TApplyInput& in,
                           std::string& error);

// The value of a set key in a record, in the form set takes it: words for
// the enumerations, numbers as numbers.
TJson SetKeyValue(const std::string& key, const TQuillboxParams& p);

struct TUnitVerdict {
  TOutcome State = TOutcome::Failed;
  TReason Reason = TReason::None;
  std::string Why;  // empty for changed and unchanged
};
// The one place where the engine's judgement of a change (device/
// change_check.h) becomes a unit's state and reason: verified is changed
// (locked-out when the unit took a filter that keeps this computer out);
// not taken and failed are failed; unverified stays unverified; and a
// failure after an interrupt, with a line typed and no screen read after
// it, is unverified. why: what the engine told.
TUnitVerdict JudgeChange(const TChangeResult& change, bool interrupted, const std::string& why);

// Applies desired (merged with the unit's own values) to one unit; with
// restore, the unit's own backup from it instead (skipped when it has none).
// A backup is put back field by field as the unit showed it. Over the cable
// the unit is finished as set finishes it. moves: the order of units that
// take another's address.
TUnitResult ApplyToUnit(const TUnit& unit, const TOptions& o, const TDesired& desired,
                        const TRestore* restore = nullptr, TUnitMoves* moves = nullptr);
// The same for a unit its session has loaded already, with the values it
// is to get (its own values merged in).
TUnitResult ApplyToLoadedUnit(TUnitSession& session, const TUnit& unit, const TOptions& o,
                              const TDesired& desired, TUnitMoves* moves = nullptr);

}  // namespace fleet
