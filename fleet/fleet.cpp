#include "fleet/fleet.h"

#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <condition_variable>
#include <filesystem>
#include <map>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <system_error>
#include <thread>

#include "device/comm_port_driver.h"
#include "device/discovery.h"
#include "device/exchange.h"
#include "fleet/apply.h"
#include "fleet/backup.h"
#include "fleet/plan.h"
#include "lang/lang.h"
#include "util/file_replace.h"
#include "util/output_text.h"
#include "util/text.h"

namespace fleet {
namespace {

using Clock = std::chrono::steady_clock;

int TerminalWidth(std::FILE* f) {
  winsize ws{};
  if (ioctl(fileno(f), TIOCGWINSZ, &ws) == 0 && ws.ws_col > 10) return ws.ws_col;
  return 80;
}

}  // namespace

TUnitSession::TUnitSession(const TUnit& unit, const TOptions& options)
    : unit_(unit), options_(options) {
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
  std::free(sinkBuffer_);
}

bool TUnitSession::Load() {
  TConnectChoices choices;
  // The one unit on a serial cable, or a unit over TCP.
  choices.SetupMethod = unit_.Serial ? 0 : 1;
  choices.Model = unit_.Model < 0 ? options_.Model : unit_.Model;
  if (!unit_.Serial) choices.IpAddress = unit_.Host;
  choices.ServicePort = unit_.Port;
  choices.Timeout = options_.Timeout;
  if (!options_.TraceFile.empty())
    choices.TraceFile = options_.Tcp || options_.Serial ? options_.TraceFile
                        : unit_.Serial
                            ? SerialTraceFile(options_.TraceFile, unit_.Host)
                            : PerUnitTraceFile(options_.TraceFile, unit_.Host, unit_.Port);
  TExchangeReport load;
  choices.Report = &load;
  int r = ConnectAndLoad(*ui_, slot_, choices, unit_.Serial ? unit_.Host : "");
  if (InterruptRequested() && r != 1) {
    Code = kExitFailed;
    Reason = TReason::Interrupted;
    slot_.reset();
    return false;
  }
  if (r < 0) {
    Code = kExitNoConnection;
    PortFailure = load.PortFailure;
    Reason = LoadFailureReason(r, load, false);
    // This computer's own limit is no fault of the unit's: said so, and the
    // engine's hint at the unit left out.
    if (Reason == TReason::LocalLimit) {
      Code = kExitFailed;
      localLimit_ = true;
    }
    return false;
  }
  if (r == 0 || !slot_) {
    // Accepted and closed before any prompt: the unit refuses administration
    // over TCP (TCP/IP setup Off, or an IP filter that keeps this computer
    // out); the engine said so in the unit's own words.
    Reason = LoadFailureReason(0, load, unit_.Serial);
    if (ClosedBeforePrompt(load)) {
      Code = kExitTcpRefused;
    } else {
      if (unit_.Serial && SilentOverCable(load)) ui_->ShowMessage(SetupModeHint(unit_.Model));
      if (ResetBeforePrompt(load)) ui_->ShowMessage(ResetMessage());
      Code = kExitFailed;
    }
    slot_.reset();
    return false;
  }
  // A line of an earlier result names the unit it was about: another unit
  // at that address now is no unit of that result.
  if (!unit_.Mac.empty() && !SameText(Cp1250ToUtf8(slot_->Current.MacAddress), unit_.Mac) &&
      !SameText(ReplaceAll("-", unit_.Mac, ":", true), Cp1250ToUtf8(slot_->Current.MacAddress))) {
    ui_->ShowMessage(
        Utf8ToCp1250(TextOf(kTextOtherUnitAnswers,
                            {unit_.Label(), Cp1250ToUtf8(slot_->Current.MacAddress), unit_.Mac})) +
        "|I:X");
    Code = kExitFailed;
    Reason = TReason::OtherUnit;
    slot_.reset();
    return false;
  }
  Code = kExitDone;
  return true;
}

void TUnitSession::AlsoStopWhen(std::function<bool()> gone) {
  ui_->Interrupted = [gone = std::move(gone)] { return InterruptRequested() || gone(); };
}

bool TUnitSession::StopAsked() const { return ui_->Interrupted && ui_->Interrupted(); }

std::string TUnitSession::Messages() {
  if (localLimit_) return LocalLimitText();
  if (Reason == TReason::Interrupted) return TextOf(kTextInterruptedBeforeLoad);
  if (!sink_) return "";
  std::fflush(sink_);
  return std::string(TrimEnd(std::string_view(sinkBuffer_ ? sinkBuffer_ : "", sinkSize_), "\n"));
}

std::string TUnitSession::MessageLine() {
  if (localLimit_ || Reason == TReason::Interrupted) return OneLine(Messages());
  return OneLine(Cp1250ToUtf8(ui_->PlainMessages));
}

std::string LocalLimitText() {
  rlimit limit{};
  std::string n = getrlimit(RLIMIT_NOFILE, &limit) == 0 ? std::to_string(limit.rlim_cur) : "?";
  return TextOf(kTextLocalLimit, {n});
}

std::string OneLine(std::string text) {
  // The lines of a message wrap its sentences: they are joined as one text,
  // blank lines left out, and the blanks of a sentence's end are one.
  std::string out;
  for (const std::string& part : SplitLines(text)) {
    const std::string_view line = Trim(part);
    if (line.empty()) continue;
    if (!out.empty()) out += ' ';
    for (char c : line)
      if (c != ' ' || out.empty() || out.back() != ' ') out += c;
  }
  return out;
}

std::string Indented(const std::string& text) {
  std::string out;
  for (const std::string& line : SplitLines(text)) out += (line.empty() ? "" : "  ") + line + "\n";
  return out;
}

TJson UnitObject(const TUnit& unit) {
  TJson object = TJson::object();
  // A serial unit has no service port; its line reads back as a serial row.
  object["host"] = unit.Serial ? std::string(kSerialPrefix) + unit.Host : unit.Host;
  object["port"] = unit.Serial ? TJson(nullptr) : TJson(unit.Port);
  return object;
}

std::string SerialTraceFile(const std::string& file, const std::string& port) {
  // The port's own name (ttyUSB0, the adapter's name in by-id), in letters
  // a file name can hold.
  std::string name = port.substr(port.rfind('/') == std::string::npos ? 0 : port.rfind('/') + 1);
  for (char& c : name)
    if (!std::isalnum(static_cast<unsigned char>(c)) && c != '-' && c != '_' && c != '.') c = '_';
  const std::size_t slash = file.rfind('/');
  std::size_t dot = file.rfind('.');
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash) ||
      dot == (slash == std::string::npos ? 0 : slash + 1))
    dot = file.size();
  return file.substr(0, dot) + "." + name + file.substr(dot);
}

TReason LoadFailureReason(int loaded, const TExchangeReport& load, bool serial) {
  if (loaded < 0) {
    if (serial)
      if (const TReason port = PortFailureReason(load.PortFailure); port != TReason::None)
        return port;
    return load.OpenFailure == TOpenFailure::Refused      ? TReason::ConnectRefused
           : load.OpenFailure == TOpenFailure::LocalLimit ? TReason::LocalLimit
                                                          : TReason::NoAnswer;
  }
  if (!ClosedBeforePrompt(load)) return TReason::NoMenu;
  switch (load.Refusal) {
    case TRefusal::IpFilter:
      return TReason::IpFilter;
    case TRefusal::TcpSetupOff:
      return TReason::TcpSetupOff;
    default:
      return TReason::RefusesTcp;
  }
}

TReason PortFailureReason(TLumCommPortDriver::TOpenFailure failure) {
  using F = TLumCommPortDriver::TOpenFailure;
  switch (failure) {
    case F::Busy:
      return TReason::PortBusy;
    case F::Missing:
      return TReason::PortMissing;
    case F::Denied:
      return TReason::PortDenied;
    case F::Folder:
    case F::RegularFile:
    case F::NotSerial:
      return TReason::NotAPort;
    case F::None:
    case F::Other:
      break;
  }
  return TReason::None;
}

namespace {
// Each state by its name (data: result lines, --only) and by the words of
// the language of the run: for one unit, for a count and for a list of
// units in the summary.
struct TStateNames {
  TOutcome State;
  const char* Name;
  int Words, Count, List;
};
constexpr TStateNames kStates[kOutcomeCount] = {
    {TOutcome::Changed, "changed", kTextStateChanged, kTextCountChanged, 0},
    {TOutcome::Unchanged, "unchanged", kTextStateUnchanged, kTextCountUnchanged, 0},
    {TOutcome::Failed, "failed", kTextStateFailed, kTextCountFailed, kTextListFailed},
    {TOutcome::WouldChange, "would-change", kTextStateWouldChange, kTextCountWouldChange, 0},
    {TOutcome::Unverified, "unverified", kTextStateUnverified, kTextCountUnverified,
     kTextListUnverified},
    {TOutcome::Skipped, "skipped", kTextStateSkipped, kTextCountSkipped, kTextListSkipped},
    {TOutcome::NotContacted, "not-contacted", kTextStateNotContacted, kTextCountNotContacted,
     kTextListNotContacted},
};

const TStateNames& NamesOf(TOutcome state) {
  for (const TStateNames& n : kStates)
    if (n.State == state) return n;
  return kStates[2];
}
}  // namespace

const char* OutcomeName(TOutcome state) {
  for (const TStateNames& n : kStates)
    if (n.State == state) return n.Name;
  return "failed";
}

std::string OutcomeWords(TOutcome state) { return TextOf(NamesOf(state).Words); }

bool ParseOutcome(std::string_view name, TOutcome& state) {
  for (const TStateNames& n : kStates)
    if (name == n.Name) {
      state = n.State;
      return true;
    }
  return false;
}

bool OutcomeChanged(TOutcome state) {
  return state == TOutcome::Changed || state == TOutcome::WouldChange ||
         state == TOutcome::Unverified;
}

bool OutcomeFailed(TOutcome state) {
  return state == TOutcome::Failed || state == TOutcome::Unverified ||
         state == TOutcome::NotContacted;
}

TJson ResultObject(const TUnit& unit, TOutcome state, TReason reason) {
  TJson line = UnitObject(unit);
  line["state"] = OutcomeName(state);
  line["changed"] = OutcomeChanged(state);
  line["failed"] = OutcomeFailed(state);
  line["reason"] = reason == TReason::None ? TJson() : TJson(std::string(ReasonCode(reason)));
  line["changes"] = nullptr;
  line["error"] = nullptr;
  line["mac"] = nullptr;
  line["firmware"] = nullptr;
  line["device"] = nullptr;
  return line;
}

void SetDevice(TJson& line, const TQuillboxConnection& c) {
  line["mac"] = Cp1250ToUtf8(c.Current.MacAddress);
  line["firmware"] = Cp1250ToUtf8(c.Current.Firmware);
  line["device"] = ShowObject(c);
}

TUnitResult StateResult(const TUnit& unit, const TOptions& o, TOutcome state, TReason reason,
                        const std::string& error, int code, const std::string& errorLine) {
  TUnitResult r;
  r.Outcome = state;
  r.Reason = reason;
  bool failure = OutcomeFailed(state);
  r.Code = failure && code == kExitDone ? kExitFailed : code;
  std::string why = error.empty() && failure ? OutcomeWords(state) : error;
  TJson line = ResultObject(unit, state, reason);
  // The error is the message alone, on one line; a skipped unit's why too.
  const std::string said = errorLine.empty() ? OneLine(why) : OneLine(errorLine);
  if (!said.empty()) line["error"] = said;
  r.Line = JsonLine(line);
  r.Output = o.Json ? r.Line + "\n"
                    : "== " + unit.Label() + ": " + OutcomeWords(state) + "\n" + Indented(why);
  return r;
}

TUnitResult FailedResult(const TUnit& unit, const TOptions& o, TReason reason,
                         const std::string& error, int code, const std::string& errorLine) {
  return StateResult(unit, o, TOutcome::Failed, reason,
                     error.empty() ? OutcomeWords(TOutcome::Failed) : error,
                     code == kExitDone ? kExitFailed : code, errorLine);
}

TUnitResult LoadFailedResult(const TUnit& unit, const TOptions& o, TUnitSession& session) {
  // A serial port that did not open says why in a word of its own.
  const TReason port = unit.Serial ? PortFailureReason(session.PortFailure) : TReason::None;
  return FailedResult(unit, o, port != TReason::None ? port : session.Reason, session.Messages(),
                      session.Code, session.MessageLine());
}

TUnitResult ShowUnit(const TUnit& unit, const TOptions& o) {
  TUnitSession session(unit, o);
  if (!session.Load()) return LoadFailedResult(unit, o, session);
  TUnitResult r;
  r.Outcome = TOutcome::Unchanged;
  r.Code = kExitDone;
  // The show object is the line's "device"; the record's names of its
  // fields stay at the top too, where the first versions put them (the keys
  // of set cannot: "port" is the unit's service port there).
  TJson line = ResultObject(unit, TOutcome::Unchanged);
  line["changes"] = TJson::object();
  SetDevice(line, session.Connection());
  line.update(ShowAliases(session.Connection()));
  r.Line = JsonLine(line);
  r.Output = o.Json ? r.Line + "\n"
                    : "== " + unit.Label() + "\n" + Cp1250ToUtf8(FormatTable(session.Connection()));
  return r;
}

namespace {

// One run of a job over units: the workers take the units in order, the
// calling thread prints each result as soon as those before it are printed
// and keeps the progress line.
class TFleetRun {
 public:
  TFleetRun(const std::vector<TUnit>& units, const TUnitJob& job, const TFleetIo& io)
      : units_(units), job_(job), io_(io), results_(units.size()) {
    form_.Json = io.Json;
  }

  TFleetSummary Run(int parallel) {
    const std::size_t n = units_.size();
    std::vector<std::thread> threads;
    const std::size_t count =
        std::min<std::size_t>(static_cast<std::size_t>(std::max(parallel, 1)), n);
    for (std::size_t t = 0; t < count; ++t) threads.emplace_back([this] { Work(); });

    std::unique_lock g(lock_);
    std::size_t seen = 0;
    for (;;) {
      // Wakes for every unit that ends (also one that ended before this first
      // wait), and a few times a second for the progress line.
      changed_.wait_for(g, std::chrono::milliseconds(250), [&] { return done_ != seen; });
      seen = done_;
      std::vector<TUnitResult> ended;
      while (taken_ < n && results_[taken_]) {
        ended.push_back(std::move(*results_[taken_]));
        results_[taken_++].reset();
      }
      const bool finished = done_ == n;
      const std::string progress = io_.Progress && !finished ? ProgressLine() : std::string();
      // Printed with the lock let go: an output nobody reads (a paused
      // pager) must hold neither the workers nor, after a signal, the end.
      g.unlock();
      if (progressShown_) {
        WriteOutput(io_.Err, "\r\033[K");
        progressShown_ = false;
      }
      PrintEnded(ended);
      if (!progress.empty()) progressShown_ = WriteOutput(io_.Err, progress);
      g.lock();
      if (finished) break;
    }
    g.unlock();
    for (std::thread& t : threads) t.join();
    return summary_;
  }

 private:
  // A worker: the next unit not begun, until none is left.
  void Work() {
    for (;;) {
      std::size_t i;
      bool limit;
      {
        std::lock_guard g(lock_);
        if (next_ >= units_.size()) return;
        i = next_++;
        running_[i] = Clock::now();
        limit = io_.MaxFail > 0 && io_.FailedBefore + failedUnits_ >= io_.MaxFail;
      }
      TUnitResult result = RunUnit(units_[i], limit);
      std::lock_guard g(lock_);
      if (OutcomeFailed(result.Outcome)) ++failed_;
      if (result.Outcome == TOutcome::Failed || result.Outcome == TOutcome::Unverified)
        ++failedUnits_;
      results_[i] = std::move(result);
      running_.erase(i);
      ++done_;
      changed_.notify_all();
    }
  }

  TUnitResult RunUnit(const TUnit& unit, bool limit) {
    try {
      // After an interrupt, or once the failure limit is reached, the units
      // not yet begun are not contacted.
      if (InterruptRequested())
        return StateResult(unit, form_, TOutcome::NotContacted, TReason::Interrupted,
                           TextOf(kTextNotContactedInterrupted), kExitFailed);
      if (io_.Cancelled && io_.Cancelled())
        return StateResult(unit, form_, TOutcome::NotContacted, TReason::Cancelled,
                           TextOf(kTextNotContactedCancelled), kExitFailed);
      // Nobody reads the results any more (or they cannot be written): a
      // unit changed now would be changed without its result seen. A pipe
      // whose reader has gone says so before anything is written to it.
      if (io_.Out == stdout) NoteOutputReaderGone();
      if (OutputFailure())
        return StateResult(unit, form_, TOutcome::NotContacted, TReason::OutputClosed,
                           TextOf(OutputFailure() == EPIPE ? kTextNotContactedOutputClosed
                                                           : kTextNotContactedOutputFailed),
                           kExitFailed);
      if (limit)
        return StateResult(unit, form_, TOutcome::NotContacted, TReason::MaxFail,
                           TextOf(kTextNotContactedLimit, {std::to_string(io_.MaxFail)}),
                           kExitFailed);
      return job_(unit);
    } catch (const std::exception& e) {
      // One unit's trouble (out of memory on a huge screen) stays its own.
      return FailedResult(unit, form_, TReason::Internal, TextOf(kTextInternalError, {e.what()}),
                          kExitFailed);
    }
  }

  // The results that have ended, in the order of the units, completed here
  // (on the calling thread) where the job left a completion.
  void PrintEnded(std::vector<TUnitResult>& ended) {
    for (TUnitResult& r : ended) {
      if (r.Complete) {
        auto complete = std::move(r.Complete);
        r.Complete = nullptr;
        try {
          complete(r);
        } catch (const std::exception& e) {
          r = FailedResult(units_[printed_], form_, TReason::Internal,
                           TextOf(kTextInternalError, {e.what()}), kExitFailed);
        }
      }
      if (io_.Out) {
        std::string shown = ControlsVisible(r.Output, TTabs::Shown);
        if (io_.LocaleOutput && !io_.Json) shown = ForOutput(shown);
        WriteOutput(io_.Out, shown);
      }
      if (io_.Result) io_.Result(units_[printed_], r);
      if (printed_ == 0) summary_.FirstCode = r.Code;
      summary_.Add(r.Outcome, units_[printed_].Label(), r.Reason);
      summary_.Lines.push_back(r.Line);
      ++printed_;
    }
  }

  // The counts and the unit that has run longest, cut to the terminal.
  std::string ProgressLine() {
    std::string slowest;
    Clock::duration longest{};
    for (const auto& [i, since] : running_) {
      if (slowest.empty() || Clock::now() - since > longest) {
        slowest = units_[i].Label();
        longest = Clock::now() - since;
      }
    }
    std::string line =
        ProgressText(static_cast<int>(done_), static_cast<int>(units_.size()), failed_, slowest,
                     std::chrono::duration_cast<std::chrono::milliseconds>(longest));
    if (io_.LocaleOutput) line = ForOutput(line);
    // Cut to the terminal by letters, never inside one.
    const std::size_t width = static_cast<std::size_t>(TerminalWidth(io_.Err) - 1);
    std::size_t letters = 0;
    for (std::size_t i = 0; i < line.size(); ++i)
      if ((static_cast<unsigned char>(line[i]) & 0xC0) != 0x80 && ++letters > width) {
        line.resize(i);
        break;
      }
    return line;
  }

  const std::vector<TUnit>& units_;
  const TUnitJob& job_;
  const TFleetIo& io_;
  TOptions form_;  // the form of the results made here
  std::mutex lock_;
  std::condition_variable changed_;
  // Under lock_:
  std::vector<std::optional<TUnitResult>> results_;
  std::map<std::size_t, Clock::time_point> running_;
  std::size_t next_ = 0, done_ = 0;
  std::size_t taken_ = 0;  // results taken out for printing, in order
  int failed_ = 0;
  int failedUnits_ = 0;  // failed or unverified: what --max-fail counts
  // The calling thread's own:
  TFleetSummary summary_;
  std::size_t printed_ = 0;
  bool progressShown_ = false;
};

}  // namespace

TFleetSummary RunFleet(const std::vector<TUnit>& units, int parallel, const TUnitJob& job,
                       const TFleetIo& io) {
  return TFleetRun(units, job, io).Run(parallel);
}

std::string ProgressText(int done, int total, int failed, const std::string& slowest,
                         std::chrono::milliseconds slowestFor) {
  std::string line = TextOf(kTextProgressDone, {std::to_string(done), std::to_string(total)}) +
                     ", " + TextOf(kTextCountFailed, {std::to_string(failed)});
  if (!slowest.empty())
    line +=
        ", " + TextOf(kTextProgressSlowest, {slowest, std::to_string(slowestFor.count() / 1000)});
  return line;
}

void TFleetSummary::Append(const TFleetSummary& more) {
  for (std::size_t i = 0; i < more.States.size(); ++i) {
    Add(more.States[i], more.Labels[i], more.Reasons[i]);
    Lines.push_back(i < more.Lines.size() ? more.Lines[i] : std::string());
  }
}

int TFleetSummary::ExitCode(bool lockoutAllowed) const {
  if (!AnyFailed()) return Consequences > 0 && !lockoutAllowed ? kExitFailed : kExitDone;
  // One reason for every failure keeps the meaning a run of one unit has:
  // nothing answered (3), every unit refuses administration over TCP (4).
  int shared = -1;
  for (std::size_t i = 0; i < States.size(); ++i) {
    if (!OutcomeFailed(States[i])) continue;
    const int code = ReasonExitCode(Reasons[i]);
    if (shared == -1) shared = code;
    if (code != shared) return kExitFailed;
  }
  return shared == kExitNoConnection || shared == kExitTcpRefused ? shared : kExitFailed;
}

void TFleetSummary::Add(TOutcome state, const std::string& label, TReason reason) {
  States.push_back(state);
  Reasons.push_back(reason);
  Labels.push_back(label);
  if (reason == TReason::LockedOut && state == TOutcome::Changed) {
    ++Consequences;
    LockedOutUnits.push_back(label);
  }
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

std::string SummaryText(const TFleetSummary& s) {
  const std::pair<TOutcome, int> counts[] = {{TOutcome::Changed, s.Changed},
                                             {TOutcome::Unchanged, s.Unchanged},
                                             {TOutcome::Failed, s.Failed},
                                             {TOutcome::WouldChange, s.WouldChange},
                                             {TOutcome::Unverified, s.Unverified},
                                             {TOutcome::Skipped, s.Skipped},
                                             {TOutcome::NotContacted, s.NotContacted}};
  std::string text;
  for (const auto& [state, n] : counts)
    text += (text.empty() ? "" : ", ") + TextOf(NamesOf(state).Count, {std::to_string(n)});
  auto name = [&](TOutcome state, const std::vector<std::string>& labels) {
    for (std::size_t i = 0; i < labels.size(); ++i)
      text += (i ? ", " : "; " + TextOf(NamesOf(state).List) + ": ") + labels[i];
  };
  name(TOutcome::Failed, s.FailedUnits);
  name(TOutcome::Unverified, s.UnverifiedUnits);
  name(TOutcome::NotContacted, s.NotContactedUnits);
  name(TOutcome::Skipped, s.SkippedUnits);
  for (std::size_t i = 0; i < s.LockedOutUnits.size(); ++i)
    text += (i ? ", " : "; " + TextOf(kTextLockedOutUnits) + ": ") + s.LockedOutUnits[i];
  return text;
}

std::string PlanText(const TFleetSummary& s) {
  TPlan plan;
  for (std::size_t i = 0; i < s.Lines.size() && i < s.States.size(); ++i) {
    TJson line;
    std::string why;
    if (s.States[i] == TOutcome::WouldChange && ParseJsonObject(s.Lines[i], line, why))
      plan.Add(line.value("changes", TJson()));
  }
  if (plan.Keys.empty()) return "";
  plan.SortSteps();
  const long all = static_cast<long>(s.States.size());
  std::string text =
      TextOf(kTextPlanOne + PluralForm(all), {std::to_string(plan.Changing), std::to_string(all)}) +
      "\n";
  for (const TPlanKey& key : plan.Keys) {
    text += "  " + key.Key + ":";
    for (std::size_t i = 0; i < key.Steps.size(); ++i) {
      if (i == 5) {
        text += ", " + TextOf(kTextPlanMore, {std::to_string(key.Steps.size() - 5)});
        break;
      }
      const TPlanStep& step = key.Steps[i];
      text += std::string(i ? "," : "") + " " + step.From + " -> " + step.To + " " +
              CountedText(step.Units, kTextOnUnitsOne);
    }
    text += "\n";
  }
  return text;
}

bool CheckReportFile(const std::string& file, std::string& error) {
  std::string lower = LowerText(file);
  if (!lower.ends_with(".csv") && !lower.ends_with(".jsonl") && !lower.ends_with(".json") &&
      !lower.ends_with(".ndjson") && !IsHtmlReport(file)) {
    error = TextOf(kTextReportName, {file});
    return false;
  }
  std::size_t slash = file.rfind('/');
  std::string dir = slash == std::string::npos ? "." : slash == 0 ? "/" : file.substr(0, slash);
  // A link is refused, not followed: one planted in a folder others may
  // write to would have the report replace a file of someone else's.
  if (const std::string kind = NotPlainKind(file); !kind.empty()) {
    error = TextOf(kTextReportNotPlain, {file, kind});
    return false;
  }
  if (access(dir.c_str(), W_OK | X_OK) != 0) {
    error = TextOf(kTextReportFolder, {file, dir, SystemReason(errno)});
    return false;
  }
  return true;
}

std::string CsvCell(const std::string& text) {
  bool quote = text.find_first_of(",\"\r\n") != std::string::npos ||
               (!text.empty() && (text.front() == ' ' || text.back() == ' '));
  // A cell a spreadsheet would take as a formula is kept as text; a TAB or
  // CR before the sign does not hide it from some spreadsheets.
  bool formula =
      !text.empty() && std::string_view("=+-@\t\r").find(text.front()) != std::string::npos;
  std::string cell = formula ? "'" + text : text;
  if (!quote && !formula) return cell;
  std::string out = "\"";
  for (char c : cell) out += c == '"' ? std::string("\"\"") : std::string(1, c);
  return out + "\"";
}

namespace {

std::string CellText(const TJson& v) {
  if (v.is_null()) return "";
  if (v.is_string()) return v.get<std::string>();
  return v.dump();
}

constexpr char kReportCsvHeader[] = "host,port,mac,firmware,state,reason,changes,error\r\n";

// One unit's row of the CSV report; nothing for a line that is no object.
std::string ReportCsvRow(const std::string& text) {
  TJson line;
  std::string why;
  if (!ParseJsonObject(text, line, why)) return "";
  std::string changes;
  if (auto c = line.find("changes"); c != line.end() && c->is_object())
    for (const auto& [key, pair] : c->items())
      changes += (changes.empty() ? "" : "; ") + key + ": " + CellText(pair[0]) + " -> " +
                 CellText(pair[1]);
  return CsvCell(CellText(line.value("host", TJson()))) + "," +
         CsvCell(CellText(line.value("port", TJson()))) + "," +
         CsvCell(CellText(line.value("mac", TJson()))) + "," +
         CsvCell(CellText(line.value("firmware", TJson()))) + "," +
         CsvCell(CellText(line.value("state", TJson()))) + "," +
         CsvCell(CellText(line.value("reason", TJson()))) + "," + CsvCell(changes) + "," +
         CsvCell(CellText(line.value("error", TJson()))) + "\r\n";
}

}  // namespace

std::string ReportCsv(const std::vector<std::string>& lines) {
  std::string out = kReportCsvHeader;
  for (const std::string& text : lines) out += ReportCsvRow(text);
  return out;
}

TReportWriter::~TReportWriter() {
  if (fd_ >= 0) close(fd_);
}

bool TReportWriter::Open(const std::string& file, std::string& error, const TReportRun& run) {
  file_ = file;
  csv_ = LowerText(file).ends_with(".csv");
  html_ = IsHtmlReport(file);
  run_ = run;
  fd_ = ReplaceWithGrowingFile(file, csv_    ? std::string(kReportCsvHeader)
                                     : html_ ? HtmlHead(run) + HtmlRowsEnd()
                                             : std::string());
  if (fd_ >= 0) return true;
  const int why = errno;
  const std::string kind = NotPlainKind(file);
  error = !kind.empty() ? TextOf(kTextReportNotPlain, {file, kind})
                        : TextOf(kTextCannotBeWritten, {"--report " + file, SystemReason(why)});
  return false;
}

void TReportWriter::Add(const std::string& line) {
  if (fd_ < 0 || error_) return;
  if (html_) {
    lines_.push_back(line);
    if (run_.Labels) labels_.Add(line, std::time(nullptr));
    Write(HtmlUnitRow(line) + HtmlRowsEnd(), true);
    return;
  }
  Write(csv_ ? ReportCsvRow(line) : line + "\n", false);
}

// Appends text; overEnd: in place of the page's end, which it brings again.
bool TReportWriter::Write(std::string_view text, bool overEnd) {
  const std::string end = HtmlRowsEnd();
  if (overEnd && lseek(fd_, -static_cast<off_t>(end.size()), SEEK_END) < 0) {
    error_ = errno;
    return false;
  }
  while (!text.empty()) {
    const ssize_t n = write(fd_, text.data(), text.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      error_ = errno;
      return false;
    }
    text.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

bool TReportWriter::Close(std::string& error, std::time_t ended) {
  if (fd_ < 0) return true;
  if (html_ && !error_) {
    run_.Ended = ended ? ended : std::time(nullptr);
    std::string labels;
    if (run_.Labels) labels = labels_.View();
    Write(HtmlSummary(run_, lines_) + labels + HtmlPageEnd(), true);
  }
  if (fsync(fd_) != 0 && !error_) error_ = errno;
  if (close(fd_) != 0 && !error_) error_ = errno;
  fd_ = -1;
  if (!error_) return true;
  error = TextOf(kTextReportRowsBefore, {"--report " + file_, SystemReason(error_)});
  return false;
}

TUnitJob WithRetries(TUnitJob job, int retries, const TRetryNote& note,
                     std::function<bool()> cancelled) {
  if (retries <= 0) return job;
  return [job, retries, note, cancelled](const TUnit& unit) {
    auto stop = [&] { return InterruptRequested() || (cancelled && cancelled()); };
    TUnitResult r = job(unit);
    for (int attempt = 0; attempt < retries && r.Code == kExitNoConnection; ++attempt) {
      int pause = std::min(1 << attempt, 30);
      if (note) note(unit, pause, attempt + 1, retries);
      auto until = Clock::now() + std::chrono::seconds(pause);
      while (Clock::now() < until && !stop())
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
      if (stop()) break;
      r = job(unit);
    }
    return r;
  };
}

int UnitsInFlight(int parallel, std::string& note) {
  constexpr std::size_t kFilesPerUnit = 3;
  // Standard streams, the report, logs, the change log, a trace, and the
  // resolver's own.
  constexpr std::size_t kReserved = 16;
  note.clear();
  const std::size_t limit = OpenFileLimit();
  if (limit == 0 || parallel <= 1) return parallel;
  const std::size_t room =
      std::max<std::size_t>(1, limit > kReserved ? (limit - kReserved) / kFilesPerUnit : 1);
  if (static_cast<std::size_t>(parallel) <= room) return parallel;
  note = TextOf(kTextParallelLowered, {std::to_string(parallel), std::to_string(room),
                                       std::to_string(limit), std::to_string(kFilesPerUnit)});
  return static_cast<int>(room);
}

int MaxFailFor(const std::string& text, std::size_t units) {
  if (text.empty()) return 0;
  int n = 0;
  if (text.ends_with("%")) {
    ParseInt(text.substr(0, text.size() - 1), 1, 100, n);
    // A share of the units, at least one.
    return std::max(1, static_cast<int>((units * static_cast<std::size_t>(n) + 99) / 100));
  }
  ParseInt(text, 1, 1000000, n);
  return n;
}

bool ValidMaxFail(const std::string& text) {
  const bool share = text.ends_with("%");
  int k = 0;
  return ParseInt(share ? text.substr(0, text.size() - 1) : text, 1, share ? 100 : 1000000, k);
}

bool IsHtmlReport(const std::string& file) {
  const std::string lower = LowerText(file);
  return lower.ends_with(".html") || lower.ends_with(".htm");
}

bool CommandUnits(const TOptions& o, std::vector<TUnit>& units, std::vector<std::string>& notes,
                  std::string& error) {
  if (o.Tcp || o.Serial) {
    TUnit unit;
    unit.Host = o.Tcp ? o.Host : o.SerialPort;
    unit.Port = o.Port;
    unit.Serial = o.Serial;
    unit.Model = o.Model;
    units.push_back(unit);
    return true;
  }
  if (!ReadHostsFile(o.HostsFile, o.DefaultPort ? o.DefaultPort : kDefaultServicePort, units, notes,
                     error))
    return false;
  if (!CheckSerialPorts(units, error)) {
    error = (o.HostsFile == "-" ? TextOf(kTextStandardInput) : o.HostsFile) + ": " + error;
    return false;
  }
  if (o.Only.empty()) return true;
  // States, and reasons as reason=CODE: a unit of any of them is taken.
  std::vector<std::string> wanted = SplitAt(o.Only, ',');
  std::erase_if(units, [&](const TUnit& u) {
    return std::none_of(wanted.begin(), wanted.end(), [&](const std::string& w) {
      return w.starts_with("reason=") ? !u.State.empty() && w.substr(7) == u.Reason : w == u.State;
    });
  });
  return true;
}

TFleetSummary RunWithCanary(const std::vector<TUnit>& units, const TUnitJob& job, TFleetIo& io,
                            const TOptions& o) {
  if (o.Canary <= 0 || static_cast<std::size_t>(o.Canary) >= units.size())
    return RunFleet(units, o.Parallel, job, io);
  std::vector<TUnit> first(units.begin(), units.begin() + o.Canary);
  std::vector<TUnit> rest(units.begin() + o.Canary, units.end());
  TFleetSummary summary = RunFleet(first, o.Parallel, job, io);
  bool good = std::all_of(summary.States.begin(), summary.States.end(), [](TOutcome s) {
    return s == TOutcome::Changed || s == TOutcome::Unchanged || s == TOutcome::WouldChange;
  });
  TUnitJob next = job;
  if (!good) {
    std::string why = o.Canary == 1 ? TextOf(kTextNotContactedCanary)
                                    : TextOf(kTextNotContactedCanaries, {std::to_string(o.Canary)});
    next = [&o, why](const TUnit& unit) {
      return StateResult(unit, o, TOutcome::NotContacted, TReason::SkippedByCanary, why,
                         kExitFailed);
    };
  }
  io.FailedBefore = summary.Failed + summary.Unverified;
  summary.Append(RunFleet(rest, o.Parallel, next, io));
  return summary;
}

}  // namespace fleet
