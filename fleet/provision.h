#pragma once
// provision: new units on a bench, each taken as its adapter is plugged in.
// A folder of serial ports is watched (fleet/port_watch.h); each unit that
// appears there is loaded over its cable, known by its MAC address, given
// its values (its row of a CSV keyed by MAC, else the next free address of
// a pool, the rest common), changed, checked and restarted as set does over
// the cable, and announced so that the technician knows to unplug it.
//
// No address is given twice: the pool's use is kept in a state file,
// written safely before the address is typed into a unit, so a stopped run
// resumes where it stopped and a unit plugged in again gets the address it
// was given before, never a second one.
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "fleet/apply.h"
#include "fleet/fleet.h"
#include "fleet/port_watch.h"

namespace fleet {

// The state file of --pool and --units when --state names none, one for
// every pool: $XDG_STATE_HOME/qbsetup/pool.json (default
// ~/.local/state/qbsetup/pool.json), its folder made for the user alone.
std::string DefaultPoolStateFile();

// "00:20:4A:8C:11:05" for six hexadecimal pairs separated by ":" or "-";
// false for anything else.
bool CanonicalMac(std::string_view text, std::string& mac);

// --pool: the addresses to give, in the order given: a comma list of
// addresses, ranges of the last octet (10.0.0.20-40) and blocks (/16 ...
// /32, without the network and broadcast addresses). False with a message
// for a bad item or an address given twice.
bool ParsePool(std::string_view text, std::vector<std::string>& addresses, std::string& error);

// --units FILE.csv: a header "mac,KEY,..." (keys of set), then one row per
// unit, keyed by its MAC address; an empty cell sets nothing. "," or ";"
// between cells (what a spreadsheet of the locale writes). Two rows of one
// MAC address or of one ip are refused.
struct TUnitRows {
  std::string FileName;
  std::map<std::string, std::vector<TSetting>> ByMac;
};
bool ParseUnitRows(std::string_view text, const std::string& fileName, TUnitRows& rows,
                   std::string& error);
bool ReadUnitRows(const std::string& fileName, TUnitRows& rows, std::string& error);

// The pool's record: which address went to which unit, and how it ended.
// One provision run at a time may use a state file (a lock beside it); it
// is replaced safely at every change.
class TPoolState {
 public:
  struct TEntry {
    std::string Mac, Ip, Adapter, State, Time;
  };
  TPoolState() = default;
  ~TPoolState();
  TPoolState(const TPoolState&) = delete;
  TPoolState& operator=(const TPoolState&) = delete;

  // Takes the lock and reads the file (none there: an empty record). False
  // with a message: in use by another run, not a plain file, unreadable.
  bool Open(const std::string& file, std::string& error);
  // Reads a record's text, for a check without a file.
  bool Parse(std::string_view text, std::string& error);
  const std::string& File() const { return file_; }

  // The address given to mac before; empty when none.
  std::string AddressOf(const std::string& mac) const;
  // The unit an address was given to; empty when none.
  std::string HolderOf(const std::string& ip) const;
  // Records ip for mac (state "taken") and saves before it returns: false
  // with a message when it cannot be saved, and nothing may be typed then.
  bool Give(const std::string& mac, const std::string& ip, const std::string& adapter,
            std::string& error);
  // The unit's end (its state's name); saved, a failure told in error.
  bool Finish(const std::string& mac, const std::string& state, std::string& error);

 private:
  bool Save(std::string& error);
  mutable std::mutex lock_;
  std::string file_;
  int lockFd_ = -1;
  std::vector<TEntry> entries_;
};

// What provision gives: read and checked before any unit is contacted.
struct TProvisionInput {
  TDesired Common;  // DESIRED: the keys every unit gets
  bool HaveRows = false;
  TUnitRows Rows;
  bool HavePool = false;
  std::vector<std::string> Pool;
  // Addresses the pool never gives: the common gateway, the rows' own
  // addresses.
  std::set<std::string> Reserved;
};
// Reads DESIRED (o.Arguments[0] when given), --units and --pool, and checks
// them together with what the state already records: an ip in DESIRED (one
// address for every unit), two rows of one address, a row's address given
// to another unit before, a pool with no free address. False with a
// message.
bool ReadProvisionInput(const TOptions& o, const TPoolState* state, TProvisionInput& in,
                        std::string& error);

// The values for the unit of mac, on adapter: its row, else its address of
// the pool (the one it was given before, or the next free one, recorded in
// state before this returns), the common keys under them. Skipped (why
// filled, false returned) when rows are given, the unit has none and there
// is no pool; false with error when the pool has no free address left or
// the state cannot be saved.
class TProvisionPlan {
 public:
  TProvisionPlan(const TProvisionInput& in, TPoolState* state) : in_(in), state_(state) {}
  bool Pick(const std::string& mac, const std::string& adapter, TDesired& desired,
            std::string& skipped, std::string& error);

 private:
  const TProvisionInput& in_;
  TPoolState* state_;
  std::mutex lock_;  // picks of units in progress at once
};

// How a provision run reaches its user: where each unit's result goes
// (as the fleet's runner writes it), and its announcement.
struct TProvisionIo {
  std::FILE* Out = stdout;
  std::FILE* Err = stderr;
  bool Json = false;
  // On: text results, notes and announcements in the locale's character set
  // (util/output_text.h); JSON stays UTF-8.
  bool LocaleOutput = false;
  // The terminal bell with each announcement.
  bool Bell = false;
  // Notes while the run goes (adapters left alone, the run ending), unless
  // quiet.
  bool Notes = true;
  // Each unit's final result as it ends, on the calling thread (the report,
  // the label sheet).
  std::function<void(const TUnit&, const TUnitResult&)> Result;
};

// The line that tells the technician a unit is done with: its adapter, how
// it ended, its MAC and address, and to unplug it. No line end.
std::string AnnounceText(const TUnit& unit, const TUnitResult& result);

// Provisions each unit plugged in where watch watches (started) until
// o.Once units are done (changed or unchanged, each MAC address once), or a stop is asked for
// (WindDownRequested: after the units in progress; a stop interrupts them too), at most o.Parallel
// at once. The adapters there before the run are left alone unless o.Present. Each unit's result is
// written and announced as it ends; the summary counts them all. state may be null (no pool, no
// rows).

TFleetSummary RunProvision(const TOptions& o, const TProvisionInput& in, TPoolState* state,
                           TPortWatch& watch, const TProvisionIo& io);

// A run's units did not all end as asked: the last row of each MAC address
// counts (a unit unplugged in the middle and done when plugged in again is
// done), and every row of a unit never known by its MAC.
bool ProvisionFailed(const TFleetSummary& s);

}  // namespace fleet
