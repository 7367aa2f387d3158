/*
 * Checks the options of the commands that work on many units and runs discover, provision, show,
 * backup and apply. The check functions come first: they refuse what does not fit together and
 * fill in Parallel, and the run functions then rely on an argument and a link being there.
 * RunUnitsCommand turns the command into a job for each unit, wraps it with the retries and hands
 * it to RunWithCanary; discover and provision go ways of their own. Results also flow through
 * io.Result into the report and the label sheet, whose failures to write can turn a good exit code
 * into a bad one.
 */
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
#include "util/output_text.h"
#include "util/text.h"

namespace cli {

using namespace fleet;

namespace {

// Used when --parallel was not given, which the options hold as 0.
constexpr int kDefaultUnitsParallel = 16;
constexpr int kDefaultDiscoverParallel = 256;

// The message may quote a file's bytes.
int UsageError(const std::string& message) {
  Say(stderr, "qbsetup-cli: " + ControlsVisible(message, TTabs::Shown) + "\n");
  return kExitUsage;
}

// The unit's row of the label sheet, when its result gives one.
bool AddLabel(TLabelSheet& sheet, const TUnitResult& r) {
  // The answer of Add is passed on: RunProvisionCommand writes the sheet again only when it is
  // true.
  return sheet.Add(r.Line, std::time(nullptr));
}

// What an HTML report says of the run: the command, its argument and the
// choices that shape it, from its start.
TReportRun ReportRunOf(const TOptions& o) {
  // What reads like the command line, for example "backup DIR" with the folder given. Started is
  // the time of this call, so it has to be made before the units are worked on.
  TReportRun run;
  run.What = o.Command;
  for (const std::string& a : o.Arguments) run.What += " " + a;
  run.Started = std::time(nullptr);
  run.Notes = ReportNotes(o);
  // The units a run like this makes ready get their labels at the end.
  run.Labels = o.Command == "provision" || o.Command == "backup";
  return run;
}

// A command's name in a message: as it is when it looks like one (lower
// case letters and dashes), else quoted shortly, since it may be anything.
std::string CommandShown(const std::string& command) {
  // Up to 20 characters of a to z and dash pass as they are: "backup" stays, "Backup" is quoted.
  // An empty command would pass as plain too, so the callers deal with that case first.
  const bool plain = command.size() <= 20 &&
                     std::all_of(command.begin(), command.end(),
                                 [](char ch) { return (ch >= 'a' && ch <= 'z') || ch == '-'; });
  return plain ? command : QuotedText(command);
}

}  // namespace

// A show over --tcp without --hosts is not one of these. With --hosts any command is, and
// CheckUnitsOptions then refuses those that do not fit.
bool IsUnitsCommand(const TOptions& o) {
  return !o.HostsFile.empty() || o.Command == "discover" || o.Command == "backup" ||
         o.Command == "apply" || o.Command == "provision";
}

namespace {

// The options of provision alone, as given; null when none is.
const char* ProvisionOptionGiven(const TOptions& o) {
  // Watch is compared with the value of fresh options instead of with an empty one, so a default
  // of its own does not count as given. When several are given, the first in this order is named.
  return o.Watch != TOptions{}.Watch ? "--watch"
         : !o.UnitsFile.empty()      ? "--units"
         : !o.Pool.empty()           ? "--pool"
         : !o.StateFile.empty()      ? "--state"
         : o.Once                    ? "--once"
         : o.Present                 ? "--present"
                                     : nullptr;
}

}  // namespace

// For commands outside the fleet, none of which take these options. The error names the first one
// given in the order below, with the options of provision last.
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
  error = TextOf(kTextDoesNotWorkWith,
                 {given, o.Command.empty() ? TextOf(kTextNoCommandWord) : CommandShown(o.Command)});
  return false;
}

// Returns false with error set at the first thing that does not fit. The order matters: the
// argument count is settled before Arguments[0] is read, and Parallel gets its default only after
// all else has passed, which is why the options come by non-const reference.
bool CheckUnitsOptions(TOptions& o, std::string& error) {
  const std::string& c = o.Command;
  auto refuse = [&](const std::string& message) {
    error = message;
    return false;
  };
  if (c.empty()) return refuse(TextOf(kTextNoCommand));
  // provision has rules of its own, so it leaves before the checks below, which would refuse its
  // options.
  if (c == "provision") return CheckProvisionOptions(o, error);
  if (const char* given = ProvisionOptionGiven(o))
    return refuse(TextOf(kTextWorksOnlyWith, {given, "provision"}));
  if (!o.Labels.empty() && c != "backup")
    return refuse(TextOf(kTextWorksOnlyWith, {"--labels", "provision, backup"}));
  bool discover = c == "discover";
  if (!discover && c != "show" && c != "backup" && c != "apply")
    return refuse(TextOf(kTextHostsWorksWith, {CommandShown(c)}));
  if ((o.Check || o.Diff) && c != "apply")
    return refuse(TextOf(kTextWorksOnlyWith, {o.Check ? "--check" : "--diff", "apply"}));
  // As --check has just been limited to apply, this limits --detailed-exitcode to apply as well.
  if (o.DetailedExitcode && !o.Check)
    return refuse(TextOf(kTextWorksOnlyWith, {"--detailed-exitcode", "--check"}));
  if (o.AllowLockout && c != "apply")
    return refuse(TextOf(kTextWorksOnlyWith, {"--allow-lockout", "apply"}));
  if (o.Verbose && !discover) return refuse(TextOf(kTextWorksOnlyWith, {"--verbose", "discover"}));
  std::size_t wanted = c == "show" ? 0 : 1;
  const char* what = discover ? "NETWORK" : c == "backup" ? "DIR" : "FILE";
  // Below, the first argument too many sits at index wanted: 0 for show, 1 for the others.
  if (o.Arguments.size() != wanted) {
    if (o.Arguments.size() > wanted)
      return refuse(wanted ? TextOf(kTextTakesOne, {c, what, OutsideText(o.Arguments[wanted])})
                           : TextOf(kTextTakesNoArguments, {c, OutsideText(o.Arguments[wanted])}));
    return refuse(TextOf(kTextNeeds, {c, what}));
  }
  if (discover) {
    if (o.Tcp || o.Serial || !o.HostsFile.empty()) return refuse(TextOf(kTextDiscoverSearches));
    if (!o.Report.empty() || !o.Only.empty() || o.Retry || o.Canary || !o.MaxFail.empty())
      return refuse(TextOf(kTextFleetOptionsOnly));
    // The list is dropped again; RunDiscover parses the network a second time. Here it only has to
    // be refused before the command starts.
    std::vector<std::uint32_t> addresses;
    if (!ParseNetwork(o.Arguments[0], addresses, error)) return refuse(MarkupText(error));
    if (!o.Parallel) o.Parallel = kDefaultDiscoverParallel;
    return true;
  }
  // Counts the links given, since exactly one is needed: none gives 0 and --tcp with --hosts gives
  // 2, and both are refused.
  if ((o.Tcp ? 1 : 0) + (o.Serial ? 1 : 0) + (o.HostsFile.empty() ? 0 : 1) != 1)
    return refuse(TextOf(kTextGiveOneLink));
  if (!o.Only.empty()) {
    if (o.HostsFile.empty()) return refuse(TextOf(kTextOnlyNeedsHosts));
    // Each name is either the state of an outcome or "reason=" with a code. The values parsed are
    // not kept; the loop is there to refuse a misspelt name before the run.
    for (const std::string& name : SplitAt(o.Only, ',')) {
      TOutcome state;
      TReason reason;
      if (name.starts_with("reason=")) {
        // "reason=" is 7 characters long, so the rest from index 7 is the code. For an unknown
        // code the message lists all the known ones.
        if (!ParseReason(name.substr(7), reason)) {
          std::string codes;
          for (const TReasonRow& row : Reasons())
            codes += (codes.empty() ? "" : ", ") + std::string(row.Code);
          return refuse(TextOf(kTextBadReason, {OutsideText(name.substr(7)), codes}));
        }
      } else if (!ParseOutcome(name, state)) {
        return refuse(TextOf(kTextBadState, {OutsideText(name)}));
      }
    }
  }
  if (o.Canary && c != "apply") return refuse(TextOf(kTextWorksOnlyWith, {"--canary", "apply"}));
  if (!o.MaxFail.empty()) {
    if (!ValidMaxFail(o.MaxFail))
      return refuse(TextOf(kTextBadValue,
                           {"--max-fail", OutsideText(o.MaxFail), TextOf(kTextExpectedMaxFail)}));
  }
  // CheckReportFile gives the error text itself, so nothing is put in its place here.
  if (!o.Report.empty() && !CheckReportFile(o.Report, error)) return false;
  if (o.HostsFile == "-" && c == "apply" && o.Arguments[0] == "-")
    return refuse(TextOf(kTextStdinTwice));
  if (o.Tcp && o.DefaultPort) return refuse(TextOf(kTextPortForHosts));
  if (!o.Parallel) o.Parallel = kDefaultUnitsParallel;
  return true;
}

// The counterpart of CheckUnitsOptions for provision, reached through it. No link may be given,
// and the one argument is optional, so Arguments[0] must not be read before testing that it is
// there.
bool CheckProvisionOptions(TOptions& o, std::string& error) {
  auto refuse = [&](const std::string& message) {
    error = message;
    return false;
  };
  if (o.Tcp || o.Serial || !o.HostsFile.empty()) return refuse(TextOf(kTextProvisionNoLink));
  if (o.Arguments.size() > 1) return refuse(TextOf(kTextProvisionOneDesired, {o.Arguments[1]}));
  if (o.Check || o.Diff || o.Verbose || !o.Only.empty() || o.Retry || o.Canary ||
      !o.MaxFail.empty() || o.DefaultPort)
    return refuse(TextOf(kTextProvisionOptions));
  // The state file is opened only for a run with a pool or a units file, as RunProvisionCommand
  // does it; without either it would have no use.
  if (!o.StateFile.empty() && o.Pool.empty() && o.UnitsFile.empty())
    return refuse(TextOf(kTextStateNeedsPool));
  if (!o.Report.empty() && !CheckReportFile(o.Report, error)) return false;
  // Standard input can be read through only once, so the units and the desired settings cannot
  // both come from it.
  if (o.UnitsFile == "-" && !o.Arguments.empty() && o.Arguments[0] == "-")
    return refuse(TextOf(kTextUnitsStdinTwice));
  if (!o.Parallel) o.Parallel = kDefaultUnitsParallel;
  return true;
}

// Searches the whole network first and prints afterwards, since DiscoverUnits returns the finished
// list. Needs the one argument that CheckUnitsOptions has made sure of, and the language started
// by the caller.
int RunDiscover(const TOptions& o) {
  std::vector<std::uint32_t> addresses;
  std::string error;
  if (!ParseNetwork(o.Arguments[0], addresses, error)) return UsageError(MarkupText(error));
  if (!o.Quiet) {
    const std::string note = BlockSearchedNote(o.Arguments[0]);
    if (!note.empty()) Say(stderr, "qbsetup-cli: " + note + "\n");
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
  // The header is written just before the first row that is shown, so a search without rows prints
  // none; JSON output has no header at all.
  bool header = !o.Json;
  for (const TDiscoveredUnit& f : rows) {
    const TDiscoverRow row = DiscoverRowOf(f);
    // A unit that refuses counts as found and also as refusing: 5 units of which 2 refuse give 5
    // and 2. An address that is neither is shown only with --verbose and is not counted.
    if (row.Unit || row.Refuses) ++units_found;
    if (row.Refuses) ++refusing;
    if (!row.Unit && !row.Refuses && !o.Verbose) continue;
    if (header) {
      WriteOutput(stdout, ForOutput(DiscoverHeader() + "\n"));
      header = false;
    }
    const std::string line =
        ControlsVisible(DiscoverLine(f, o.Json, row.State, row.Why), TTabs::Shown) + "\n";
    // Data (JSON) in UTF-8 whatever the locale.
    WriteOutput(stdout, o.Json ? line : ForOutput(line));
  }
  if (!o.Quiet)
    Say(stderr, "qbsetup-cli: " + CountedText(units_found, kTextUnitsFoundOne) + " " +
                    CountedText(static_cast<long>(addresses.size()), kTextAtAddressesOne) +
                    (refusing ? ", " + TextOf(kTextRefusingCount, {std::to_string(refusing)})
                              : std::string()) +
                    "\n");
  // Units that refuse are enough for success, as they are in units_found.
  return units_found > 0 ? kExitDone : kExitNoConnection;
}

// Expects options that CheckUnitsOptions has accepted. Units and input are read first, then the
// job is built, and last come the report and the run; up to there an error ends the command as a
// usage error. The objects the job uses are declared at this level because it captures them by
// reference and they have to outlive RunWithCanary.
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
    for (const std::string& note : notes) Say(stderr, "qbsetup-cli: " + note + "\n");
  // A choice by --only that leaves no unit is no mistake, for instance when nothing failed last
  // time, so the command ends with success.
  if (!o.Only.empty() && units.empty()) {
    if (!o.Quiet)
      Say(stderr, "qbsetup-cli: " + TextOf(kTextNothingToDo, {o.HostsFile, o.Only}) + "\n");
    return kExitDone;
  }
  // Settings written beside a unit have a meaning only for apply. One unit with such settings is
  // enough to refuse the other commands, so they are not silently passed over.
  const bool perUnit =
      std::any_of(units.begin(), units.end(), [](const TUnit& u) { return !u.Settings.empty(); });
  if (perUnit && o.Command != "apply")
    return UsageError(TextOf(kTextPerUnitForApply, {o.HostsFile, o.Command}));

  // Within what this computer allows: a unit that finds no descriptor left
  // would be blamed for it.
  TOptions run = o;
  std::string lowered;
  run.Parallel = UnitsInFlight(o.Parallel, lowered);
  if (!lowered.empty() && !o.Quiet) Say(stderr, "qbsetup-cli: " + lowered + "\n");
  TUnitJob job;
  TApplyInput apply;
  TBackupTarget backup;
  TLabelSheet labels;
  if (o.Command == "apply") {
    if (!ReadApplyInput(o, units, perUnit, apply, error)) return UsageError(error);
    if (apply.AddressesByMac) {
      // Which backup, and so which address, a unit takes is known once its
      // MAC address is read: every unit is read first, nothing is changed.
      if (!o.Quiet) Say(stderr, "qbsetup-cli: " + TextOf(kTextReadingMacsFirst) + "\n");
      // Units are contacted right below, so in this case the language is started here, ahead of
      // the common call further down.
      StartLanguage(o);
      if (!CheckRestoreAddresses(run, units, apply, error)) return UsageError(error);
    }
    // The restore data is passed only when a backup is being restored, otherwise null. Moves is
    // shared by all the jobs; io.Result tells it when a unit has ended.
    job = [&](const TUnit& unit) {
      return ApplyToUnit(unit, o, apply.Desired, apply.Restoring ? &apply.Restore : nullptr,
                         &apply.Moves);
    };
  } else if (o.Command == "backup") {
    backup.Dir = o.Arguments[0];
    if (!PrepareBackupDir(backup.Dir, error)) return UsageError(error);
    // Opened before the run, so that a sheet that cannot be used is refused before any backup is
    // made.
    if (!o.Labels.empty() && !labels.Open(o.Labels, error)) return UsageError(error);
    job = [&](const TUnit& unit) { return BackupUnit(unit, o, backup); };
  } else {
    job = [&](const TUnit& unit) { return ShowUnit(unit, o); };
  }
  // Stays empty with --quiet, and retries then go without a message.
  TRetryNote note;
  if (!o.Quiet)
    note = [](const TUnit& unit, int pause, int attempt, int tries) {
      Say(stderr, "qbsetup-cli: " +
                      TextOf(kTextRetrying, {unit.Label(), std::to_string(pause),
                                             std::to_string(attempt), std::to_string(tries)}) +
                      "\n");
    };
  // Wrapped once after the branches, so show, backup and apply are all retried in the same way.
  job = WithRetries(job, o.Retry, note);

  StartLanguage(o);
  TReportWriter report;
  // Opened after the input was accepted and before the jobs start: a refused command leaves the
  // report alone, and a report that cannot be opened stops the run while no unit has been changed.
  if (!o.Report.empty() && !report.Open(o.Report, error, ReportRunOf(o))) return UsageError(error);
  TFleetIo io;
  // Progress is meant for a person at a terminal; in a file or pipe it would only be clutter.
  io.Progress = !o.Quiet && isatty(STDERR_FILENO);
  io.Json = o.Json;
  io.LocaleOutput = true;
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
  // The plan and the summary go to stderr, which leaves the results on stdout free for another
  // program to read.
  if (o.Check) Say(stderr, ControlsVisible(PlanText(summary), TTabs::Shown));
  Say(stderr, SummaryText(summary) + "\n");
  // One unit given by --tcp or --serial passes its own code on. For a hosts file the summary
  // decides, and --allow-lockout has a say in it.
  int code = o.Tcp || o.Serial ? summary.FirstCode : summary.ExitCode(o.AllowLockout);
  // As a plan tool says it: 2 when changes are pending and nothing failed.
  if (o.DetailedExitcode && code == kExitDone && summary.WouldChange > 0) code = kExitUsage;
  // A report that could not be finished fails a run that went well otherwise. A code that already
  // tells of a failure stays, because it says more about the units; the label sheet below follows
  // the same rule.
  if (!report.Close(error)) {
    Say(stderr, "qbsetup-cli: " + error + "\n");
    if (code == kExitDone) code = kExitFailed;
  }
  if (!o.Labels.empty() && !labels.Write(error)) {
    Say(stderr, "qbsetup-cli: " + error + "\n");
    if (code == kExitDone) code = kExitFailed;
  }
  return code;
}

// Prepares everything that can be refused, then starts the port watch and hands over to
// RunProvision. All usage errors but that of the report come before the message that the watch is
// on.
int RunProvisionCommand(const TOptions& o) {
  std::string error;
  TPoolState state;
  // Units taken from a pool or a units file have to be remembered in the state file. Without
  // either the state is not opened, and null is passed below in its place.
  const bool recorded = !o.Pool.empty() || !o.UnitsFile.empty();
  if (recorded) {
    const std::string file = o.StateFile.empty() ? DefaultPoolStateFile() : o.StateFile;
    if (!state.Open(file, error)) return UsageError(error);
  }
  TProvisionInput in;
  if (!ReadProvisionInput(o, recorded ? &state : nullptr, in, error)) return UsageError(error);
  TLabelSheet labels;
  if (!o.Labels.empty() && !labels.Open(o.Labels, error)) return UsageError(error);
  // Started after the input has been read and the label sheet opened, so a refused command does
  // not begin to watch.
  TPortWatch watch(o.Watch);
  if (!watch.Start(error)) return UsageError(error);

  StartLanguage(o);
  // Ctrl-C ends the run after the units in progress; a second one
  // interrupts them.
  SetGentleStop(true);
  if (!o.Quiet)
    Say(stderr,
        "qbsetup-cli: " +
            (recorded ? TextOf(kTextWatchingRecorded, {ControlsVisible(watch.Dir(), TTabs::Shown),
                                                       ControlsVisible(state.File(), TTabs::Shown)})
                      : TextOf(kTextWatching, {ControlsVisible(watch.Dir(), TTabs::Shown)})) +
            "\n");
  TProvisionIo io;
  io.Json = o.Json;
  io.LocaleOutput = true;
  // The bell makes sense only where somebody sits at the terminal, and --quiet turns it off too.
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
    // The order of the tests counts: the unit is added first, and the sheet is written only if
    // labels are wanted and a row was added.
    if (!o.Labels.empty() && AddLabel(labels, r) && !labels.Write(why)) {
      // Said once, though later units may hit the same trouble. The run goes on, and the flag
      // makes the exit code a failure at the end.
      if (!reportFailed) Say(stderr, "qbsetup-cli: " + why + "\n");
      reportFailed = true;
    }
  };
  const TFleetSummary summary = RunProvision(o, in, recorded ? &state : nullptr, watch, io);
  Say(stderr, SummaryText(summary) + "\n");
  if (!report.Close(error)) {
    Say(stderr, "qbsetup-cli: " + error + "\n");
    reportFailed = true;
  }
  // A report or label sheet that could not be written counts as much as a failed unit: if only the
  // sheet failed once, the result is still kExitFailed.
  return ProvisionFailed(summary) || reportFailed ? kExitFailed : kExitDone;
}

}  // namespace cli
