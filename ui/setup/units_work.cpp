#include "ui/setup/units_work.h"

#include <utility>

TUnitsWork::TUnitsWork(std::vector<fleet::TUnit> units, fleet::TUnitJob job,
                       fleet::TOptions options, TBefore before, TAfter after)
    : job_(std::move(job)),
      options_(std::move(options)),
      before_(std::move(before)),
      after_(std::move(after)) {
  // One row per unit: a unit listed twice would be contacted twice at once.
  for (fleet::TUnit& unit : units)
    if (index_.emplace(unit.Label(), units_.size()).second) units_.push_back(std::move(unit));
}

TUnitsWork::TUnitsWork(std::vector<std::uint32_t> addresses, TDiscoveryOptions options)
    : search_(true), addresses_(std::move(addresses)), discovery_(std::move(options)) {}

TUnitsWork::~TUnitsWork() {
  // A window closed while units still run lets them end (a unit is never
  // left in the middle of a change); none is started any more.
  cancel_ = true;
  if (thread_.joinable()) thread_.join();
}

void TUnitsWork::Start() {
  thread_ = std::thread([this] {
    if (search_)
      RunSearch();
    else
      RunUnits();
    ended_ = true;
  });
}

void TUnitsWork::Push(const fleet::TUnit& unit, const fleet::TUnitResult& r, bool final) {
  auto at = index_.find(unit.Label());
  if (at == index_.end()) return;
  TItem item{at->second, r.Outcome, r.Line, final, std::chrono::steady_clock::now()};
  const std::lock_guard<std::mutex> g(lock_);
  items_.push_back(std::move(item));
}

void TUnitsWork::RunUnits() {
  if (before_ && !before_(units_, refused_)) {
    if (refused_.empty()) refused_ = "refused";
    return;
  }
  fleet::TFleetIo io;
  io.Out = nullptr;
  io.Err = nullptr;
  io.Json = true;
  io.MaxFail = fleet::MaxFailFor(options_.MaxFail, units_.size());
  io.Cancelled = [this] { return cancel_.load(); };
  io.Result = [this](const fleet::TUnit& unit, const fleet::TUnitResult& r) {
    if (after_) after_(unit, r);
    Push(unit, r, true);
  };
  // A unit's row shows as soon as the unit ends, whatever the units before
  // it still do; only a result the run completes later (a backup's file,
  // claimed in the order of the units) waits for its final form.
  const fleet::TUnitJob job = [this](const fleet::TUnit& unit) {
    fleet::TUnitResult r = job_(unit);
    if (!r.Complete) Push(unit, r, false);
    return r;
  };
  summary_ = fleet::RunWithCanary(units_, job, io, options_);
}

void TUnitsWork::RunSearch() {
  TDiscoveryOptions d = discovery_;
  d.Cancelled = [this] { return cancel_.load(); };
  d.Progress = [this](const TDiscoveryProgress& p) {
    const std::lock_guard<std::mutex> g(lock_);
    progress_ = p;
  };
  d.Found = [this](const TDiscoveredUnit& f) {
    fleet::TUnitRow row;
    if (!fleet::RowFromDiscovery(f, row)) return;
    const std::lock_guard<std::mutex> g(lock_);
    found_.push_back(std::move(row));
  };
  DiscoverUnits(addresses_, d);
}

std::vector<TUnitsWork::TItem> TUnitsWork::TakeItems() {
  const std::lock_guard<std::mutex> g(lock_);
  return std::exchange(items_, {});
}

std::vector<fleet::TUnitRow> TUnitsWork::TakeFound() {
  const std::lock_guard<std::mutex> g(lock_);
  return std::exchange(found_, {});
}

TDiscoveryProgress TUnitsWork::Progress() {
  const std::lock_guard<std::mutex> g(lock_);
  return progress_;
}
