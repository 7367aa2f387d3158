/*
 * Runs one command against many units at once and prints their results in the order the units were
 * given. RunUnitsCommand reads the units and the command's input, refuses what it can before any
 * job starts, and builds a job that RunFleet shares among worker threads. The show job opens a
 * TUnitSession, which gathers that unit's messages in memory, and turns the connection or the
 * failure into a TUnitResult. The calling thread prints the results and sums them in a
 * TFleetSummary, from which the exit code comes. CheckUnitsOptions has to pass first: it fills in
 * the parallel count and makes sure the argument read later exists.
 */
#include "tools/qbsetup-cli/fleet.h"

#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <map>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <thread>

#include "device/exchange.h"
#include "lang/lang.h"
#include "tools/qbsetup-cli/apply.h"
#include "tools/qbsetup-cli/backup.h"
#include "util/text.h"

namespace cli {
namespace {

using Clock = std::chrono::steady_clock;

// Used when --parallel was not given, which the options hold as 0.
constexpr int kDefaultUnitsParallel = 16;
constexpr int kDefaultDiscoverParallel = 256;

// The message may quote a file's bytes.
int UsageError(const std::string& message) {
  std::fprintf(stderr, "qbsetup-cli: %s\n", Printable(message).c_str());
  return kExitUsage;
}

// The ioctl fails when f is not a terminal, and a width of 10 or less is not believed; both give
// 80. The result is therefore at least 11, so RunFleet can take one column off without reaching
// zero.
int TerminalWidth(std::FILE* f) {
  winsize ws{};
  if (ioctl(fileno(f), TIOCGWINSZ, &ws) == 0 && ws.ws_col > 10) return ws.ws_col;
  return 80;
}

}  // namespace

// Units run in parallel, so each session writes its messages to a memory stream of its own and the
// texts cannot mix. If that stream cannot be opened, messages go straight to stderr and Messages()
// returns nothing.
TUnitSession::TUnitSession(const TUnit& unit, const TOptions& options)
    : unit_(unit), options_(options) {
  // The buffer and its size are brought up to date only by fflush or fclose on the stream, which
  // is why Messages() flushes before it reads them.
  sink_ = open_memstream(&sinkBuffer_, &sinkSize_);
  ui_ = std::make_unique<TConsoleExchangeUi>(
      CliText, [](std::string_view m) { return LangMessage(m); }, sink_ ? sink_ : stderr);
  ui_->ShowProgress = false;
  ui_->Interrupted = InterruptRequested;
}

TUnitSession::~TUnitSession() {
  slot_.reset();  // drops the link while the sink still exists
  ui_.reset();
  if (sink_) std::fclose(sink_);
  // The buffer made by open_memstream is the caller's to free, and fclose may still write to it or
  // move it, so it goes last.
  std::free(sinkBuffer_);
}

// Connects and reads the unit into slot_. Success needs both a positive result and a filled slot_.
// Code is set on every path, so a caller that gets false can pass it on as the unit's exit code.
bool TUnitSession::Load() {
  TConnectChoices choices;
  choices.SetupMethod = 1;
  choices.IpAddress = unit_.Host;
  choices.ServicePort = unit_.Port;
  choices.Timeout = options_.Timeout;
  // With --tcp there is one unit and the trace file is used as named. With a hosts file the name
  // is made from host and port too, so that units running side by side do not share one file.
  if (!options_.TraceFile.empty())
    choices.TraceFile = options_.Tcp ? options_.TraceFile
                                     : PerUnitTraceFile(options_.TraceFile, unit_.Host, unit_.Port);
  TExchangeReport load;
  choices.Report = &load;
  int r = ConnectAndLoad(*ui_, slot_, choices, "");
  if (r < 0) {
    Code = kExitNoConnection;
    return false;
  }
  if (r == 0 || !slot_) {
    // Accepted and closed before any prompt: the unit refuses administration
    // over TCP (TCP/IP setup Off, or an IP filter that keeps this computer out).
    if (ClosedBeforePrompt(load)) {
      // The message goes into the session's sink, so the caller gets it from Messages() like any
      // other error text.
      ui_->ShowMessage(CliText(kTextClosedBeforePrompt) + "|I:H");
      Code = kExitTcpRefused;
    } else {
      Code = kExitFailed;
    }
    slot_.reset();
    return false;
  }
  Code = kExitDone;
  return true;
}

// Returns what the session has said so far, without the line breaks at the end: "a\nb\n\n" gives
// "a\nb". The stream is not emptied, so a second call returns the same text and whatever was
// added.
std::string TUnitSession::Messages() {
  if (!sink_) return "";
  std::fflush(sink_);
  std::string text(sinkBuffer_ ? sinkBuffer_ : "", sinkSize_);
  while (!text.empty() && text.back() == '\n') text.pop_back();
  return text;
}

// The same text on one line for the JSON error field: "a\nb\n" becomes "a b".
std::string TUnitSession::MessageLine() {
  std::string text = Messages();
  std::replace(text.begin(), text.end(), '\n', ' ');
  return text;
}

// Keeps line breaks and turns the other ASCII control characters, tab and escape included, into
// '?'. Thus "\033[K" is shown as "?[K" and cannot steer the terminal. The cast matters where char
// is signed: without it the bytes of UTF-8 letters would be negative and count as control
// characters.
std::string Printable(std::string text) {
  for (char& c : text)
    if ((static_cast<unsigned char>(c) < 0x20 && c != '\n') || c == '\x7f') c = '?';
  return text;
}

// Sets text two spaces in, below the "==" line of its unit. Empty lines get no spaces, so no line
// consists of blanks alone.
std::string Indented(const std::string& text) {
  std::string out;
  for (const std::string& line : SplitLines(text)) out += (line.empty() ? "" : "  ") + line + "\n";
  return out;
}

TJson UnitObject(const TUnit& unit) {
  TJson object = TJson::object();
  object["host"] = unit.Host;
  object["port"] = unit.Port;
  return object;
}

namespace {
// One outcome in its two spellings: Name is for JSON and for ParseOutcome, Words for text that
// people read. They differ where a name has a dash, as in "not-contacted" and "not contacted".
struct TStateNames {
  TOutcome State;
  const char* Name;
  const char* Words;
};
// Every outcome needs its row. The array has a fixed size, so a forgotten row would be filled with
// zeros, and its null Name would reach the comparison in ParseOutcome.
constexpr TStateNames kStates[kOutcomeCount] = {
    {TOutcome::Changed, "changed", "changed"},
    {TOutcome::Unchanged, "unchanged", "unchanged"},
    {TOutcome::Failed, "failed", "failed"},
    {TOutcome::WouldChange, "would-change", "would change"},
    {TOutcome::Unverified, "unverified", "unverified"},
    {TOutcome::Skipped, "skipped", "skipped"},
    {TOutcome::NotContacted, "not-contacted", "not contacted"},
};
}  // namespace

// Gives the dashed name from kStates. A value without a row falls back to "failed", so the result
// is never null.
const char* OutcomeName(TOutcome state) {
  for (const TStateNames& n : kStates)
    if (n.State == state) return n.Name;
  return "failed";
}

std::string OutcomeWords(TOutcome state) {
  for (const TStateNames& n : kStates)
    if (n.State == state) return n.Words;
  return "failed";
}

// Matches the dashed name exactly, case included: "would-change" is accepted, "would change" is
// not. When nothing matches, state keeps its old value.
bool ParseOutcome(std::string_view name, TOutcome& state) {
  for (const TStateNames& n : kStates)
    if (name == n.Name) {
      state = n.State;
      return true;
    }
  return false;
}

// Unverified counts as changed here and as failed in OutcomeFailed: a result line can carry both
// flags as true. Skipped and Unchanged are in neither group.
bool OutcomeChanged(TOutcome state) {
  return state == TOutcome::Changed || state == TOutcome::WouldChange ||
         state == TOutcome::Unverified;
}

bool OutcomeFailed(TOutcome state) {
  return state == TOutcome::Failed || state == TOutcome::Unverified ||
         state == TOutcome::NotContacted;
}

// Starts the JSON line of a unit with the full set of keys, null where nothing is known yet. A
// reader thus finds the same keys for a unit that failed as for one that was read; callers replace
// the nulls they have values for.
TJson ResultObject(const TUnit& unit, TOutcome state) {
  TJson line = UnitObject(unit);
  line["state"] = OutcomeName(state);
  line["changed"] = OutcomeChanged(state);
  line["failed"] = OutcomeFailed(state);
  line["changes"] = nullptr;
  line["error"] = nullptr;
  line["mac"] = nullptr;
  line["firmware"] = nullptr;
  line["device"] = nullptr;
  return line;
}

// Needs a loaded connection. The strings are converted because the connection holds them in code
// page 1250, while JSON text is UTF-8.
void SetDevice(TJson& line, const TQuillboxConnection& c) {
  line["mac"] = Cp1250ToUtf8(c.Current.MacAddress);
  line["firmware"] = Cp1250ToUtf8(c.Current.Firmware);
  line["device"] = ShowObject(c);
}

// Builds the result of a unit that has an outcome and perhaps a text, but no device data. A
// failing outcome never leaves with kExitDone, and without a text it takes the outcome's words as
// its error. In JSON the text of an outcome that is no failure goes under "reason": Skipped with
// "x" gives "reason": "x", while "error" stays null.
TUnitResult StateResult(const TUnit& unit, const TOptions& o, TOutcome state,
                        const std::string& error, int code) {
  TUnitResult r;
  r.Outcome = state;
  bool failure = OutcomeFailed(state);
  r.Code = failure && code == kExitDone ? kExitFailed : code;
  std::string why = error.empty() && failure ? OutcomeWords(state) : error;
  if (o.Json) {
    TJson line = ResultObject(unit, state);
    if (!why.empty()) line[failure ? "error" : "reason"] = why;
    r.Output = JsonLine(line) + "\n";
  } else {
    r.Output = "== " + unit.Label() + ": " + OutcomeWords(state) + "\n" + Indented(why);
  }
  return r;
}

// A StateResult for TOutcome::Failed that has a text and a failing code even when the caller
// passes an empty error or kExitDone.
TUnitResult FailedResult(const TUnit& unit, const TOptions& o, const std::string& error, int code) {
  return StateResult(unit, o, TOutcome::Failed, error.empty() ? "failed" : error,
                     code == kExitDone ? kExitFailed : code);
}

// The job of the show command. The session lives until the result is built, because the connection
// read here belongs to it. A failed Load() hands over the session's messages, on one line for JSON
// and with their line breaks for text.
TUnitResult ShowUnit(const TUnit& unit, const TOptions& o) {
  TUnitSession session(unit, o);
  if (!session.Load())
    return FailedResult(unit, o, o.Json ? session.MessageLine() : session.Messages(), session.Code);
  TUnitResult r;
  r.Outcome = TOutcome::Unchanged;
  r.Code = kExitDone;
  if (o.Json) {
    // The show object's own fields stay at the top, as show --json has them.
    TJson line = ResultObject(unit, TOutcome::Unchanged);
    line["changes"] = TJson::object();
    SetDevice(line, session.Connection());
    // update() overwrites keys that exist already, so where the show object has a field of the
    // same name, its value replaces the one set above.
    line.update(ShowObject(session.Connection()));
    r.Output = JsonLine(line) + "\n";
  } else {
    r.Output = "== " + unit.Label() + "\n" + Cp1250ToUtf8(FormatTable(session.Connection()));
  }
  return r;
}

// Workers take the units in order and run the job; the calling thread does all the printing. A
// result waits until those of the units before it are out, so the output does not depend on which
// unit answers first. Returns when every unit has a result, printed and summed, and the threads
// have ended.
TFleetSummary RunFleet(const std::vector<TUnit>& units, int parallel, const TUnitJob& job,
                       const TFleetIo& io) {
  const std::size_t n = units.size();
  // A slot stays empty until its unit ends. If unit 2 ends before unit 0, its slot is full but the
  // printing loop still stops at slot 0.
  std::vector<std::optional<TUnitResult>> results(n);
  std::map<std::size_t, Clock::time_point> running;
  std::mutex lock;
  std::condition_variable changed;
  // next is the first unit nobody has taken and done counts the units that ended. These, failed,
  // results and running are shared between the threads and touched only under lock.
  std::size_t next = 0, done = 0;
  int failed = 0;

  // Carries the output form alone, which is all that StateResult and FailedResult read from the
  // options.
  TOptions form;
  form.Json = io.Json;
  auto worker = [&] {
    for (;;) {
      std::size_t i;
      {
        // Held only while a unit is claimed. The job itself runs without the lock, or the units
        // would go one after another.
        std::lock_guard g(lock);
        if (next >= n) return;
        i = next++;
        running[i] = Clock::now();
      }
      TUnitResult result;
      // An exception that leaves a thread's function ends the whole program, so it is turned into
      // a result here. The slot has to be filled in any case, since the loop below waits for all
      // n.
      try {
        // After an interrupt the units not yet begun are not contacted.
        result = InterruptRequested() ? StateResult(units[i], form, TOutcome::NotContacted,
                                                    "not contacted: interrupted", kExitFailed)
                                      : job(units[i]);
      } catch (const std::exception& e) {
        // One unit's trouble (out of memory on a huge screen) stays its own.
        result =
            FailedResult(units[i], form, std::string("internal error: ") + e.what(), kExitFailed);
      }
      // The counters, the slot and the running entry change under one lock, so the printing loop
      // never sees a unit counted as done while its slot is still empty.
      std::lock_guard g(lock);
      if (OutcomeFailed(result.Outcome)) ++failed;
      results[i] = std::move(result);
      running.erase(i);
      ++done;
      changed.notify_all();
    }
  };
  std::vector<std::thread> threads;
  // At least one thread even for a parallel count of 0 or less, and no more than there are units:
  // 16 with 3 units starts 3. With no units none starts, and the loop below ends after its first
  // wait.
  std::size_t count = std::min<std::size_t>(static_cast<std::size_t>(std::max(parallel, 1)), n);
  for (std::size_t t = 0; t < count; ++t) threads.emplace_back(worker);

  TFleetSummary summary;
  std::size_t printed = 0;
  bool progressShown = false;
  // From here on this thread gives the lock up only while it waits. Workers that want to claim a
  // unit or hand in a result wait while results are being printed.
  std::unique_lock g(lock);
  std::size_t seen = 0;
  for (;;) {
    // Wakes for every unit that ends (also one that ended before this first
    // wait), and a few times a second for the progress line.
    changed.wait_for(g, std::chrono::milliseconds(250), [&] { return done != seen; });
    seen = done;
    // The progress line has no line break, so it is wiped before a result is printed: back to the
    // first column, then clear to the end of the line.
    if (progressShown) {
      std::fputs("\r\033[K", io.Err);
      progressShown = false;
    }
    while (printed < n && results[printed]) {
      TUnitResult& r = *results[printed];
      // A last step that the job left for this thread. Such steps run one at a time and in the
      // order of the units. The step gets the result and may change it, so output, code and
      // outcome are read only afterwards.
      if (r.Complete) {
        auto complete = std::move(r.Complete);
        r.Complete = nullptr;
        try {
          complete(r);
        } catch (const std::exception& e) {
          r = FailedResult(units[printed], form, std::string("internal error: ") + e.what(),
                           kExitFailed);
        }
      }
      std::string shown = Printable(r.Output);
      std::fwrite(shown.data(), 1, shown.size(), io.Out);
      if (printed == 0) summary.FirstCode = r.Code;
      summary.Add(r.Outcome, units[printed].Label());
      ++printed;
    }
    std::fflush(io.Out);
    // Checked after printing: once all units are done every slot is full, so the loop above has
    // just printed the last of them.
    if (done == n) break;
    if (io.Progress) {
      std::string slowest;
      Clock::duration longest{};
      for (const auto& [i, since] : running) {
        if (slowest.empty() || Clock::now() - since > longest) {
          slowest = units[i].Label();
          longest = Clock::now() - since;
        }
      }
      std::string line =
          ProgressText(static_cast<int>(done), static_cast<int>(n), failed, slowest,
                       std::chrono::duration_cast<std::chrono::milliseconds>(longest));
      // One column stays free so that the line does not wrap; the erasing above clears a single
      // line and would leave the rest of a wrapped one standing.
      std::size_t width = static_cast<std::size_t>(TerminalWidth(io.Err) - 1);
      if (line.size() > width) line.resize(width);
      std::fputs(line.c_str(), io.Err);
      std::fflush(io.Err);
      progressShown = true;
    }
  }
  // Must come before the joins: a worker needs the lock once more to see that no unit is left, and
  // joining it with the lock held would wait forever.
  g.unlock();
  for (std::thread& t : threads) t.join();
  return summary;
}

// Seconds are cut, not rounded: 3 of 10 done, 1 failed and "a" running for 4500 ms gives "3/10
// done, 1 failed, slowest a (4 s)". With no unit running the last part is left out.
std::string ProgressText(int done, int total, int failed, const std::string& slowest,
                         std::chrono::milliseconds slowestFor) {
  std::string line = std::to_string(done) + "/" + std::to_string(total) + " done, " +
                     std::to_string(failed) + " failed";
  if (!slowest.empty())
    line += ", slowest " + slowest + " (" + std::to_string(slowestFor.count() / 1000) + " s)";
  return line;
}

// Called in the order of printing, so States follows the order of the units. Labels are kept only
// for the outcomes that SummaryText lists by name.
void TFleetSummary::Add(TOutcome state, const std::string& label) {
  States.push_back(state);
  switch (state) {
    case TOutcome::Changed:
      ++Changed;
      break;
    case TOutcome::Unchanged:
      ++Unchanged;
      break;
    case TOutcome::WouldChange:
      ++WouldChange;
      break;
    case TOutcome::Failed:
      ++Failed;
      FailedUnits.push_back(label);
      break;
    case TOutcome::Unverified:
      ++Unverified;
      UnverifiedUnits.push_back(label);
      break;
    case TOutcome::Skipped:
      ++Skipped;
      SkippedUnits.push_back(label);
      break;
    case TOutcome::NotContacted:
      ++NotContacted;
      NotContactedUnits.push_back(label);
      break;
  }
}

// All seven counts are given, zeros too, and then the names of the units that need attention. Two
// failed units a and b add "; failed: a, b"; an empty list adds nothing.
std::string SummaryText(const TFleetSummary& s) {
  std::string text = std::to_string(s.Changed) + " changed, " + std::to_string(s.Unchanged) +
                     " unchanged, " + std::to_string(s.Failed) + " failed, " +
                     std::to_string(s.WouldChange) + " would change, " +
                     std::to_string(s.Unverified) + " unverified, " + std::to_string(s.Skipped) +
                     " skipped, " + std::to_string(s.NotContacted) + " not contacted";
  auto name = [&](const char* what, const std::vector<std::string>& labels) {
    for (std::size_t i = 0; i < labels.size(); ++i)
      text += (i ? ", " : std::string("; ") + what + ": ") + labels[i];
  };
  name("failed", s.FailedUnits);
  name("unverified", s.UnverifiedUnits);
  name("not contacted", s.NotContactedUnits);
  name("skipped", s.SkippedUnits);
  return text;
}

// A show over --tcp without --hosts is not one of these; with --hosts any command is, and
// CheckUnitsOptions then refuses those that do not fit.
bool IsUnitsCommand(const TOptions& o) {
  return !o.HostsFile.empty() || o.Command == "discover" || o.Command == "backup" ||
         o.Command == "apply";
}

// For commands outside the fleet. When several of these options were given, the error names the
// first in the order below.
bool CheckNoUnitsOptions(const TOptions& o, std::string& error) {
  const char* given = o.Parallel      ? "--parallel"
                      : o.DefaultPort ? "--port"
                      : o.Verbose     ? "--verbose"
                      : o.Check       ? "--check"
                      : o.Diff        ? "--diff"
                                      : nullptr;
  if (!given) return true;
  error = std::string(given) + " does not work with " +
          (o.Command.empty() ? std::string("no command") : o.Command);
  return false;
}

// Checks the options of a fleet command and, when they pass, fills in the default for Parallel;
// this is why it takes them by non-const reference. The checks of the argument count come before
// those that read Arguments[0].
bool CheckUnitsOptions(TOptions& o, std::string& error) {
  const std::string& c = o.Command;
  auto refuse = [&](const std::string& message) {
    error = message;
    return false;
  };
  if (c.empty()) return refuse("no command given");
  bool discover = c == "discover";
  if (!discover && c != "show" && c != "backup" && c != "apply")
    return refuse("--hosts works with show, backup and apply, not with " + c);
  if ((o.Check || o.Diff) && c != "apply")
    return refuse(std::string(o.Check ? "--check" : "--diff") + " works only with apply");
  if (o.Verbose && !discover) return refuse("--verbose works only with discover");
  std::size_t wanted = c == "show" ? 0 : 1;
  const char* what = discover ? "NETWORK" : c == "backup" ? "DIR" : "FILE";
  // The first argument too many sits at index wanted: 0 for show, 1 for the others.
  if (o.Arguments.size() != wanted) {
    if (o.Arguments.size() > wanted)
      return refuse(c + " takes " + (wanted ? std::string("one ") + what : "no arguments") +
                    ": \"" + o.Arguments[wanted] + "\"");
    return refuse(c + " needs " + what);
  }
  if (discover) {
    if (o.Tcp || o.Serial || !o.HostsFile.empty())
      return refuse("discover searches a network: give no --tcp, --serial or --hosts");
    // The list is dropped again; the network is parsed here only so that a bad one is refused as a
    // usage error.
    std::vector<std::uint32_t> addresses;
    if (!ParseNetwork(o.Arguments[0], addresses, error)) return false;
    if (!o.Parallel) o.Parallel = kDefaultDiscoverParallel;
    return true;
  }
  if (o.Serial) return refuse(c + " works over TCP: give --tcp HOST[:PORT] or --hosts FILE");
  // Both sides are equal when both links were given or neither was, so one test covers the two
  // mistakes.
  if (o.Tcp == !o.HostsFile.empty())
    return refuse("give exactly one of --tcp HOST[:PORT] and --hosts FILE");
  if (o.HostsFile == "-" && c == "apply" && o.Arguments[0] == "-")
    return refuse("--hosts - and apply - cannot both read standard input");
  if (o.Tcp && o.DefaultPort)
    return refuse("--port is for --hosts and discover; give --tcp HOST:PORT");
  if (!o.Parallel) o.Parallel = kDefaultUnitsParallel;
  return true;
}

// Expects options that CheckUnitsOptions has accepted. Input is read and checked before RunFleet,
// so a usage error here ends the command with no job started.
int RunUnitsCommand(const TOptions& o) {
  if (o.Command == "discover") {
    StartLanguage(o);
    return RunDiscover(o);
  }
  std::vector<TUnit> units;
  std::string error;
  if (o.Tcp) {
    TUnit unit;
    unit.Host = o.Host;
    unit.Port = o.Port;
    units.push_back(unit);
  } else {
    std::vector<std::string> notes;
    if (!ReadHostsFile(o.HostsFile, o.DefaultPort ? o.DefaultPort : kDefaultServicePort, units,
                       notes, error))
      return UsageError(error);
    if (!o.Quiet)
      for (const std::string& note : notes) std::fprintf(stderr, "qbsetup-cli: %s\n", note.c_str());
  }

  // The jobs below capture desired, backup and the options by reference. They stay valid because
  // RunFleet joins its threads before it returns.
  TUnitJob job;
  TDesired desired;
  TBackupTarget backup;
  if (o.Command == "apply") {
    if (!ReadDesiredFile(o.Arguments[0], o.NetChanges, desired, error)) return UsageError(error);
    // One address typed into many units leaves all of them at one address.
    if (units.size() > 1)
      for (const TSetting& s : desired.Settings)
        if (s.Key == "ip")
          return UsageError(o.Arguments[0] + ": ip=" + s.Value + " would go to every one of the " +
                            std::to_string(units.size()) +
                            " units: an address is one unit's; give each unit its own");
    for (const TSetting& s : desired.Settings)
      if (FilterNeedsYes(s, o, false)) {
        std::vector<std::string> locals;
        for (const TUnit& unit : units) locals.push_back(LocalAddressTowards(unit.Host, unit.Port));
        return UsageError(o.Arguments[0] + ": " + AccessGuardText(s.Value, locals));
      }
    // What depends only on the link is refused before any unit is contacted.
    TQuillboxConnection probe;
    probe.SerialMode = false;
    if (!ApplySettings(desired.Settings, o, probe, error))
      return UsageError(o.Arguments[0] + ": " + error);
    job = [&](const TUnit& unit) { return ApplyToUnit(unit, o, desired); };
  } else if (o.Command == "backup") {
    backup.Dir = o.Arguments[0];
    if (!PrepareBackupDir(backup.Dir, error)) return UsageError(error);
    job = [&](const TUnit& unit) { return BackupUnit(unit, o, backup); };
  } else {
    job = [&](const TUnit& unit) { return ShowUnit(unit, o); };
  }

  StartLanguage(o);
  TFleetIo io;
  // The progress line uses terminal control sequences, which would be clutter in a file or pipe.
  io.Progress = !o.Quiet && isatty(STDERR_FILENO);
  io.Json = o.Json;
  TFleetSummary summary = RunFleet(units, o.Parallel, job, io);
  std::fprintf(stderr, "%s\n", SummaryText(summary).c_str());
  // A single unit given by --tcp passes its own code on, such as kExitNoConnection. For a hosts
  // file any failed unit makes it kExitFailed.
  if (o.Tcp) return summary.FirstCode;
  return summary.AnyFailed() ? kExitFailed : kExitDone;
}

}  // namespace cli
