#include "tools/qbsetup-cli/units.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <string>
#include <vector>

#include "device/discovery.h"
#include "fleet/apply.h"
#include "fleet/backup.h"
#include "fleet/discover.h"
#include "fleet/fleet.h"
#include "fleet/labels.h"
#include "fleet/port_watch.h"
#include "fleet/provision.h"
#include "lang/lang.h"
#include "tools/qbsetup-cli/cli.h"
#include "util/text.h"

namespace cli {

using namespace fleet;

namespace {

constexpr int kDefaultUnitsParallel = 16;
constexpr int kDefaultDiscoverParallel = 256;

// The message may quote a file's bytes.
int UsageError(const std::string& message) {
  std::fprintf(stderr, "qbsetup-cli: %s\n", Printable(message).c_str());
  return kExitUsage;
}

// The unit's row of the label sheet, when its result gives one.
bool AddLabel(TLabelSheet& sheet, const TUnitResult& r) {
  return sheet.Add(r.Line, std::time(nullptr));
}

// What an HTML report says of the run: the command, its argument and the
// choices that shape it, from its start.
TReportRun ReportRunOf(const TOptions& o) {
  TReportRun run;
  run.What = o.Command;
  for (const std::string& a : o.Arguments) run.What += " " + a;
  run.Started = std::time(nullptr);
  if (o.Check) run.Notes.push_back("check: nothing is sent");
  if (o.Canary) run.Notes.push_back("canary: " + std::to_string(o.Canary));
  if (!o.MaxFail.empty()) run.Notes.push_back("failure limit: " + o.MaxFail);
  if (o.NetChanges) run.Notes.push_back("network changes");
  if (!o.HostsFile.empty()) run.Notes.push_back("hosts: " + o.HostsFile);
  return run;
}

// A command's name in a message: as it is when it looks like one (lower
// case letters and dashes), else quoted shortly, since it may be anything.
std::string CommandShown(const std::string& command) {
  const bool plain = command.size() <= 20 &&
                     std::all_of(command.begin(), command.end(),
                                 [](char ch) { return (ch >= 'a' && ch <= 'z') || ch == '-'; });
  return plain ? command : QuotedText(command);
}

}  // namespace

bool IsUnitsCommand(const TOptions& o) {
  return !o.HostsFile.empty() || o.Command == "discover" || o.Command == "backup" ||
         o.Command == "apply" || o.Command == "provision";
}

namespace {

// The options of provision alone, as given; null when none is.
const char* ProvisionOptionGiven(const TOptions& o) {
  return o.Watch != TOptions{}.Watch ? "--watch"
         : !o.UnitsFile.empty()      ? "--units"
         : !o.Pool.empty()           ? "--pool"
         : !o.StateFile.empty()      ? "--state"
         : o.Once                    ? "--once"
         : o.Present                 ? "--present"
                                     : nullptr;
}

}  // namespace

bool CheckNoUnitsOptions(const TOptions& o, std::string& error) {
  const char* given = o.Parallel           ? "--parallel"
                      : o.DefaultPort      ? "--port"
                      : o.Verbose          ? "--verbose"
                      : o.Check            ? "--check"
                      : o.Diff             ? "--diff"
                      : !o.Report.empty()  ? "--report"
                      : !o.Only.empty()    ? "--only"
                      : o.Retry            ? "--retry"
                      : o.Canary           ? "--canary"
                      : !o.MaxFail.empty() ? "--max-fail"
                      : o.DetailedExitcode ? "--detailed-exitcode"
                      : o.AllowLockout     ? "--allow-lockout"
                      : !o.Labels.empty()  ? "--labels"
                                           : ProvisionOptionGiven(o);
  if (!given) return true;
  error = std::string(given) + " does not work with " +
          (o.Command.empty() ? std::string("no command") : CommandShown(o.Command));
  return false;
}

bool CheckUnitsOptions(TOptions& o, std::string& error) {
  const std::string& c = o.Command;
  auto refuse = [&](const std::string& message) {
    error = message;
    return false;
  };
  if (c.empty()) return refuse("no command given");
  if (c == "provision") return CheckProvisionOptions(o, error);
  if (const char* given = ProvisionOptionGiven(o))
    return refuse(std::string(given) + " works only with provision");
  if (!o.Labels.empty() && c != "backup")
    return refuse("--labels works only with provision and backup");
  bool discover = c == "discover";
  if (!discover && c != "show" && c != "backup" && c != "apply")
    return refuse("--hosts works with show, backup and apply, not with " + CommandShown(c));
  if ((o.Check || o.Diff) && c != "apply")
    return refuse(std::string(o.Check ? "--check" : "--diff") + " works only with apply");
  if (o.DetailedExitcode && !o.Check) return refuse("--detailed-exitcode works only with --check");
  if (o.AllowLockout && c != "apply") return refuse("--allow-lockout works only with apply");
  if (o.Verbose && !discover) return refuse("--verbose works only with discover");
  std::size_t wanted = c == "show" ? 0 : 1;
  const char* what = discover ? "NETWORK" : c == "backup" ? "DIR" : "FILE";
  if (o.Arguments.size() != wanted) {
    if (o.Arguments.size() > wanted)
      return refuse(c + " takes " + (wanted ? std::string("one ") + what : "no arguments") + ": " +
                    QuotedText(o.Arguments[wanted]));
    return refuse(c + " needs " + what);
  }
  if (discover) {
    if (o.Tcp || o.Serial || !o.HostsFile.empty())
      return refuse("discover searches a network: give no --tcp, --serial or --hosts");
    if (!o.Report.empty() || !o.Only.empty() || o.Retry || o.Canary || !o.MaxFail.empty())
      return refuse(
          "--report, --only, --retry, --canary and --max-fail work with show, backup "
          "and apply");
    std::vector<std::uint32_t> addresses;
    if (!ParseNetwork(o.Arguments[0], addresses, error)) return false;
    if (!o.Parallel) o.Parallel = kDefaultDiscoverParallel;
    return true;
  }
  if ((o.Tcp ? 1 : 0) + (o.Serial ? 1 : 0) + (o.HostsFile.empty() ? 0 : 1) != 1)
    return refuse("give exactly one of --tcp HOST[:PORT], --serial PORT and --hosts FILE");
  if (!o.Only.empty()) {
    if (o.HostsFile.empty()) return refuse("--only picks units of a hosts file: give --hosts FILE");
    for (const std::string& name : SplitAt(o.Only, ',')) {
      TOutcome state;
      TReason reason;
      if (name.starts_with("reason=")) {
        if (!ParseReason(name.substr(7), reason)) {
          std::string codes;
          for (const TReasonRow& row : Reasons())
            codes += (codes.empty() ? "" : ", ") + std::string(row.Code);
          return refuse("bad reason in --only: " + QuotedText(name.substr(7)) + " (expected " +
                        codes + ")");
        }
      } else if (!ParseOutcome(name, state)) {
        return refuse("bad state in --only: " + QuotedText(name) +
                      " (expected changed, unchanged, would-change, failed, unverified, "
                      "skipped or not-contacted, or reason=REASON)");
      }
    }
  }
  if (o.Canary && c != "apply") return refuse("--canary works only with apply");
  if (!o.MaxFail.empty()) {
    if (!ValidMaxFail(o.MaxFail))
      return refuse("bad value for --max-fail: " + QuotedText(o.MaxFail) +
                    " (expected a number of units from 1, or a share 1%..100%)");
  }
  if (!o.Report.empty() && !CheckReportFile(o.Report, error)) return false;
  if (o.HostsFile == "-" && c == "apply" && o.Arguments[0] == "-")
    return refuse("--hosts - and apply - cannot both read standard input");
  if (o.Tcp && o.DefaultPort)
    return refuse("--port is for --hosts and discover; give --tcp HOST:PORT");
  if (!o.Parallel) o.Parallel = kDefaultUnitsParallel;
  return true;
}

bool CheckProvisionOptions(TOptions& o, std::string& error) {
  auto refuse = [&](const std::string& message) {
    error = message;
    return false;
  };
  if (o.Tcp || o.Serial || !o.HostsFile.empty())
    return refuse(
        "provision takes each unit as its adapter is plugged in: give no --tcp, --serial or "
        "--hosts");
  if (o.Arguments.size() > 1)
    return refuse("provision takes at most one DESIRED: \"" + o.Arguments[1] + "\"");
  if (o.Check || o.Diff || o.Verbose || !o.Only.empty() || o.Retry || o.Canary ||
      !o.MaxFail.empty() || o.DefaultPort)
    return refuse(
        "--check, --diff, --verbose, --only, --retry, --canary, --max-fail and --port do not "
        "work with provision");
  if (!o.StateFile.empty() && o.Pool.empty() && o.UnitsFile.empty())
    return refuse("--state keeps the record of --pool and --units: give one of them");
  if (!o.Report.empty() && !CheckReportFile(o.Report, error)) return false;
  if (o.UnitsFile == "-" && !o.Arguments.empty() && o.Arguments[0] == "-")
    return refuse("--units - and DESIRED - cannot both read standard input");
  if (!o.Parallel) o.Parallel = kDefaultUnitsParallel;
  return true;
}

int RunDiscover(const TOptions& o) {
  std::vector<std::uint32_t> addresses;
  std::string error;
  if (!ParseNetwork(o.Arguments[0], addresses, error)) {
    std::fprintf(stderr, "qbsetup-cli: %s\n", error.c_str());
    return kExitUsage;
  }
  if (!o.Quiet) {
    const std::string note = BlockSearchedNote(o.Arguments[0]);
    if (!note.empty()) std::fprintf(stderr, "qbsetup-cli: %s\n", note.c_str());
  }
  TDiscoveryOptions d;
  d.Port = o.DefaultPort ? o.DefaultPort : kDefaultServicePort;
  d.Parallel = o.Parallel;
  d.Timeout = o.Timeout;
  d.TraceFile = o.TraceFile;
  d.Text = CliText;
  d.Message = [](std::string_view m) { return LangMessage(m); };
  d.Cancelled = InterruptRequested;
  const std::vector<TDiscoveredUnit> rows = DiscoverUnits(addresses, d);

  int units_found = 0, refusing = 0;
  bool header = !o.Json;
  for (const TDiscoveredUnit& f : rows) {
    const TDiscoverRow row = DiscoverRowOf(f);
    if (row.Unit || row.Refuses) ++units_found;
    if (row.Refuses) ++refusing;
    if (!row.Unit && !row.Refuses && !o.Verbose) continue;
    if (header) {
      WriteOutput(stdout, DiscoverHeader() + "\n");
      header = false;
    }
    WriteOutput(stdout, Printable(DiscoverLine(f, o.Json, row.State, row.Why)) + "\n");
  }
  if (!o.Quiet)
    std::fprintf(
        stderr, "qbsetup-cli: %d unit%s found at %zu address%s%s\n", units_found,
        units_found == 1 ? "" : "s", addresses.size(), addresses.size() == 1 ? "" : "es",
        refusing ? (", " + std::to_string(refusing) + " refusing administration over TCP").c_str()
                 : "");
  return units_found > 0 ? kExitDone : kExitNoConnection;
}

int RunUnitsCommand(const TOptions& o) {
  if (o.Command == "discover") {
    StartLanguage(o);
    return RunDiscover(o);
  }
  if (o.Command == "provision") return RunProvisionCommand(o);
  std::vector<TUnit> units;
  std::vector<std::string> notes;
  std::string error;
  if (!CommandUnits(o, units, notes, error)) return UsageError(error);
  if (!o.Quiet)
    for (const std::string& note : notes) std::fprintf(stderr, "qbsetup-cli: %s\n", note.c_str());
  if (!o.Only.empty() && units.empty()) {
    if (!o.Quiet)
      std::fprintf(stderr, "qbsetup-cli: no unit of %s is %s: nothing to do\n", o.HostsFile.c_str(),
                   o.Only.c_str());
    return kExitDone;
  }
  const bool perUnit =
      std::any_of(units.begin(), units.end(), [](const TUnit& u) { return !u.Settings.empty(); });
  if (perUnit && o.Command != "apply")
    return UsageError(o.HostsFile + ": per-unit values are for apply, not for " + o.Command);

  // Within what this computer allows: a unit that finds no descriptor left
  // would be blamed for it.
  TOptions run = o;
  std::string lowered;
  run.Parallel = UnitsInFlight(o.Parallel, lowered);
  if (!lowered.empty() && !o.Quiet) std::fprintf(stderr, "qbsetup-cli: %s\n", lowered.c_str());
  TUnitJob job;
  TApplyInput apply;
  TBackupTarget backup;
  TLabelSheet labels;
  if (o.Command == "apply") {
    if (!ReadApplyInput(o, units, perUnit, apply, error)) return UsageError(error);
    if (apply.AddressesByMac) {
      // Which backup, and so which address, a unit takes is known once its
      // MAC address is read: every unit is read first, nothing is changed.
      if (!o.Quiet)
        std::fprintf(stderr,
                     "qbsetup-cli: the backups hold addresses: reading every unit's MAC address "
                     "first, so that no two units are given one\n");
      StartLanguage(o);
      if (!CheckRestoreAddresses(run, units, apply, error)) return UsageError(error);
    }
    job = [&](const TUnit& unit) {
      return ApplyToUnit(unit, o, apply.Desired, apply.Restoring ? &apply.Restore : nullptr,
                         &apply.Moves);
    };
  } else if (o.Command == "backup") {
    backup.Dir = o.Arguments[0];
    if (!PrepareBackupDir(backup.Dir, error)) return UsageError(error);
    if (!o.Labels.empty() && !labels.Open(o.Labels, error)) return UsageError(error);
    job = [&](const TUnit& unit) { return BackupUnit(unit, o, backup); };
  } else {
    job = [&](const TUnit& unit) { return ShowUnit(unit, o); };
  }
  TRetryNote note;
  if (!o.Quiet)
    note = [](const TUnit& unit, int pause, int attempt, int tries) {
      std::fprintf(stderr, "qbsetup-cli: %s not reached; trying again in %d s (%d of %d)\n",
                   unit.Label().c_str(), pause, attempt, tries);
    };
  job = WithRetries(job, o.Retry, note);

  StartLanguage(o);
  TReportWriter report;
  if (!o.Report.empty() && !report.Open(o.Report, error, ReportRunOf(o))) return UsageError(error);
  TFleetIo io;
  io.Progress = !o.Quiet && isatty(STDERR_FILENO);
  io.Json = o.Json;
  io.MaxFail = MaxFailFor(o.MaxFail, units.size());
  // Each row as the unit's result is printed: a run cut short leaves them.
  // A unit that takes another's address waits for that one's end; a label
  // sheet gets each unit done.
  io.Result = [&](const TUnit& unit, const TUnitResult& r) {
    report.Add(r.Line);
    apply.Moves.Done(unit, r.Outcome);
    if (!o.Labels.empty()) AddLabel(labels, r);
  };
  const TFleetSummary summary = RunWithCanary(units, job, io, run);
  if (o.Check) WriteOutput(stderr, Printable(PlanText(summary)));
  WriteOutput(stderr, SummaryText(summary) + "\n");
  int code = o.Tcp || o.Serial ? summary.FirstCode : summary.ExitCode(o.AllowLockout);
  // As a plan tool says it: 2 when changes are pending and nothing failed.
  if (o.DetailedExitcode && code == kExitDone && summary.WouldChange > 0) code = kExitUsage;
  if (!report.Close(error)) {
    std::fprintf(stderr, "qbsetup-cli: %s\n", error.c_str());
    if (code == kExitDone) code = kExitFailed;
  }
  if (!o.Labels.empty() && !labels.Write(error)) {
    std::fprintf(stderr, "qbsetup-cli: %s\n", error.c_str());
    if (code == kExitDone) code = kExitFailed;
  }
  return code;
}

int RunProvisionCommand(const TOptions& o) {
  std::string error;
  TPoolState state;
  const bool recorded = !o.Pool.empty() || !o.UnitsFile.empty();
  if (recorded) {
    const std::string file = o.StateFile.empty() ? DefaultPoolStateFile() : o.StateFile;
    if (!state.Open(file, error)) return UsageError(error);
  }
  TProvisionInput in;
  if (!ReadProvisionInput(o, recorded ? &state : nullptr, in, error)) return UsageError(error);
  TLabelSheet labels;
  if (!o.Labels.empty() && !labels.Open(o.Labels, error)) return UsageError(error);
  TPortWatch watch(o.Watch);
  if (!watch.Start(error)) return UsageError(error);

  StartLanguage(o);
  // Ctrl-C ends the run after the units in progress; a second one
  // interrupts them.
  SetGentleStop(true);
  if (!o.Quiet)
    std::fprintf(stderr,
                 "qbsetup-cli: watching %s: plug in each unit, in its setup mode, on an adapter "
                 "of its own%s; Ctrl-C ends the run\n",
                 Printable(watch.Dir()).c_str(),
                 recorded ? (", addresses recorded in " + Printable(state.File())).c_str() : "");
  TProvisionIo io;
  io.Json = o.Json;
  io.Bell = !o.Quiet && isatty(STDERR_FILENO);
  io.Notes = !o.Quiet;
  // The report takes each unit's row as it ends and the label sheet is
  // replaced safely then: a run stopped anyhow leaves the units done so far.
  TReportWriter report;
  if (!o.Report.empty() && !report.Open(o.Report, error, ReportRunOf(o))) return UsageError(error);
  bool reportFailed = false;
  io.Result = [&](const TUnit&, const TUnitResult& r) {
    report.Add(r.Line);
    std::string why;
    if (!o.Labels.empty() && AddLabel(labels, r) && !labels.Write(why)) {
      if (!reportFailed) std::fprintf(stderr, "qbsetup-cli: %s\n", why.c_str());
      reportFailed = true;
    }
  };
  const TFleetSummary summary = RunProvision(o, in, recorded ? &state : nullptr, watch, io);
  WriteOutput(stderr, SummaryText(summary) + "\n");
  if (!report.Close(error)) {
    std::fprintf(stderr, "qbsetup-cli: %s\n", error.c_str());
    reportFailed = true;
  }
  return ProvisionFailed(summary) || reportFailed ? kExitFailed : kExitDone;
}

}  // namespace cli
