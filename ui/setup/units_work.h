#pragma once
// The work behind the Units window: a run of the fleet core over units, or
// a search of networks, on a thread of its own. What it finds is handed
// over under a lock for the window thread to take in batches; Cancel starts
// no new unit (or address) and lets those in flight end. Qt-free, so the
// hand-over is tested and measured without a display.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "device/discovery.h"
#include "fleet/fleet.h"
#include "fleet/unit_rows.h"

class TUnitsWork {
 public:
  // One unit's result: the unit's index in the run and its result line;
  // Final for the result as the run completed it (in the order of the
  // units), else the job's own as soon as the unit ended.
  struct TItem {
    std::size_t Index = 0;
    fleet::TOutcome Outcome = fleet::TOutcome::Failed;
    std::string Line;
    bool Final = false;
    std::chrono::steady_clock::time_point Ended;  // when it was handed over
  };

  // Before any unit: false with why stops the run (a guard that needs the
  // units read first). After: each unit's final result, in their order.
  using TBefore = std::function<bool(const std::vector<fleet::TUnit>& units, std::string& why)>;
  using TAfter = std::function<void(const fleet::TUnit& unit, const fleet::TUnitResult& r)>;

  // A run of job over units (unique by label) with the options' canary,
  // failure limit and parallel units.
  TUnitsWork(std::vector<fleet::TUnit> units, fleet::TUnitJob job, fleet::TOptions options,
             TBefore before = {}, TAfter after = {});
  // A search of addresses.
  TUnitsWork(std::vector<std::uint32_t> addresses, TDiscoveryOptions options);
  ~TUnitsWork();
  TUnitsWork(const TUnitsWork&) = delete;
  TUnitsWork& operator=(const TUnitsWork&) = delete;

  void Start();
  // No new unit or address is begun; those running end.
  void Cancel() { cancel_ = true; }
  bool Cancelled() const { return cancel_.load(); }
  // The thread has ended; what it handed over may still wait to be taken.
  bool Ended() const { return ended_.load(); }
  bool IsSearch() const { return search_; }

  // What came since the last call.
  std::vector<TItem> TakeItems();
  std::vector<fleet::TUnitRow> TakeFound();
  // A search's counts: addresses tried of all, rows found.
  TDiscoveryProgress Progress();
  // After the end: the run's summary (each unit's final line and reason),
  // or why the run was stopped before any unit (Before).
  const fleet::TFleetSummary& Summary() const { return summary_; }
  const std::string& Refused() const { return refused_; }

 private:
  void Push(const fleet::TUnit& unit, const fleet::TUnitResult& r, bool final);
  void RunUnits();
  void RunSearch();

  bool search_ = false;
  std::vector<fleet::TUnit> units_;
  std::map<std::string, std::size_t> index_;  // label -> unit
  fleet::TUnitJob job_;
  fleet::TOptions options_;
  TBefore before_;
  TAfter after_;
  std::vector<std::uint32_t> addresses_;
  TDiscoveryOptions discovery_;
  std::atomic<bool> cancel_{false};
  std::atomic<bool> ended_{false};
  std::mutex lock_;
  // Under lock_:
  std::vector<TItem> items_;
  std::vector<fleet::TUnitRow> found_;
  TDiscoveryProgress progress_;
  // The thread's, read after the end:
  fleet::TFleetSummary summary_;
  std::string refused_;
  std::thread thread_;
};
