#pragma once
// Many units in one call: each unit gets a connection of its own and runs
// through the same engine as a single one, several at a time; one unit's
// failure never stops the others. The commands discover, backup and apply,
// and show over a hosts file, are built on this.
#include <chrono>
#include <cstdio>
#include <ctime>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "device/console_ui.h"
#include "fleet/hosts.h"
#include "fleet/json.h"
#include "fleet/labels.h"
#include "fleet/reasons.h"
#include "fleet/report_html.h"
#include "fleet/unit.h"

namespace fleet {

// One state per unit, as results, summaries and --only name them.
enum class TOutcome {
  Unchanged,
  Changed,
  Failed,       // nothing was changed, or the unit said it refused
  WouldChange,  // --check: a change would be sent
  Unverified,   // a change was sent, but what the unit holds after it was not seen
  Skipped,      // not touched, for a reason given
  NotContacted  // interrupted, or stopped by --max-fail before its turn
};
inline constexpr int kOutcomeCount = 7;
// "changed", "unchanged", "would-change", "failed", "unverified",
// "skipped", "not-contacted".
const char* OutcomeName(TOutcome state);
// The same in the summary's words ("would change", "not contacted").
std::string OutcomeWords(TOutcome state);
// False for a name that is no state.
bool ParseOutcome(std::string_view name, TOutcome& state);
// What a result line says of a state: "changed" (a change was sent or
// would be) and "failed" (the unit does not hold what was asked, or that is
// not known).
bool OutcomeChanged(TOutcome state);
bool OutcomeFailed(TOutcome state);

struct TUnitResult {
  TOutcome Outcome = TOutcome::Failed;
  // Why it did not end changed or unchanged (also a change taken with a
  // consequence: locked-out); None otherwise.
  TReason Reason = TReason::None;
  std::string Output;      // what goes to standard output for this unit
  std::string Line;        // its JSON result line (also without --json), no line end
  int Code = kExitFailed;  // the exit code when this is the only unit
  // When set: run by the runner just before the result is printed, in the
  // order of the units, one at a time; it may change the result.
  std::function<void(TUnitResult&)> Complete;
};

// One unit's connection, loaded through the engine, with the engine's
// messages caught for the unit's own result instead of being printed while
// other units run.
class TUnitSession {
 public:
  TUnitSession(const TUnit& unit, const TOptions& options);
  ~TUnitSession();
  TUnitSession(const TUnitSession&) = delete;
  TUnitSession& operator=(const TUnitSession&) = delete;

  // ConnectAndLoad. False when the unit could not be loaded; Code, Reason
  // and Messages say why.
  bool Load();
  TQuillboxConnection& Connection() { return *slot_; }
  TExchangeUi& Ui() { return *ui_; }
  TConsoleExchangeUi& ConsoleUi() { return *ui_; }
  // Stops the unit's exchange also when gone() says so (its adapter was
  // pulled out), besides a stop of the whole run.
  void AlsoStopWhen(std::function<bool()> gone);
  // A stop was asked for this unit: by the run, or by AlsoStopWhen's test.
  bool StopAsked() const;
  // Every message shown so far, UTF-8, one per line, each after its icon's
  // title ("error: "), for people.
  std::string Messages();
  // The same on one line without the titles, for a result line's "error".
  std::string MessageLine();
  int Code = kExitFailed;
  TReason Reason = TReason::None;
  // A serial port that did not open: why.
  TLumCommPortDriver::TOpenFailure PortFailure = TLumCommPortDriver::TOpenFailure::None;

 private:
  TUnit unit_;
  const TOptions& options_;
  std::FILE* sink_ = nullptr;
  char* sinkBuffer_ = nullptr;
  std::size_t sinkSize_ = 0;
  std::unique_ptr<TConsoleExchangeUi> ui_;
  std::unique_ptr<TQuillboxConnection> slot_;
  bool localLimit_ = false;  // the load failed for this computer's limit of open files
};

// Why a unit could not be tried when this computer ran out of open files.
std::string LocalLimitText();

// A unit's result line or block when it failed.
TUnitResult FailedResult(const TUnit& unit, const TOptions& o, TReason reason,
                         const std::string& error, int code, const std::string& errorLine = "");
// The same for any state without a screen of the unit (failed, skipped, not
// contacted): error the why for people, errorLine the same for the result
// line (empty: error on one line).
TUnitResult StateResult(const TUnit& unit, const TOptions& o, TOutcome state, TReason reason,
                        const std::string& error, int code, const std::string& errorLine = "");
// The result of a unit whose session could not load it: the engine's
// messages, and why in a word (for a serial port that did not open, its
// reason).
TUnitResult LoadFailedResult(const TUnit& unit, const TOptions& o, TUnitSession& session);
// The reason of a serial port that did not open (TLumCommPortDriver::
// TOpenFailure): port-busy, port-missing, port-denied, not-a-port; None when
// there is none to give.
TReason PortFailureReason(TLumCommPortDriver::TOpenFailure failure);
// Why a load (ConnectAndLoad's result: below 0 no connection, 0 no menu)
// failed, from its report: the port's reason for a serial port that did not
// open, no answer or a refused connection, this computer's limit, a unit
// that refuses administration over TCP (in its words), or no menu.
TReason LoadFailureReason(int loaded, const TExchangeReport& load, bool serial);
// --trace FILE for one serial unit of many: FILE with the port's own name
// before its extension (trace.ttyUSB0.txt).
std::string SerialTraceFile(const std::string& file, const std::string& port);
// A result line with every key of docs/result.schema.json: host, port,
// state, changed and failed as the state says, reason (null for none), and
// null for changes, error, mac, firmware and device, for the caller to fill
// in what it knows.
TJson ResultObject(const TUnit& unit, TOutcome state, TReason reason = TReason::None);
// Fills mac, firmware and device from a screen of the unit.
void SetDevice(TJson& line, const TQuillboxConnection& c);
// Text on one line: its lines joined by blanks, blank lines left out, and
// every run of blanks one blank.
std::string OneLine(std::string text);
// Text indented by two blanks a line, for the lines under a unit's heading.
std::string Indented(const std::string& text);
// The start of a unit's JSON line: "host" and "port" ("serial:PORT" and
// null for a serial unit).
TJson UnitObject(const TUnit& unit);

struct TFleetSummary {
  int Changed = 0, Unchanged = 0, Failed = 0;
  std::vector<std::string> FailedUnits;  // labels, in the order of the units
  int FirstCode = kExitDone;             // the first unit's code
  int WouldChange = 0, Unverified = 0, Skipped = 0, NotContacted = 0;
  std::vector<std::string> UnverifiedUnits, SkippedUnits, NotContactedUnits;
  // Each unit's state, reason, label and JSON result line, in the order of
  // the units.
  std::vector<TOutcome> States;
  std::vector<TReason> Reasons;
  std::vector<std::string> Labels, Lines;
  // Units changed with a consequence that needs a look: locked-out, they
  // can no longer be reached from here.
  int Consequences = 0;
  std::vector<std::string> LockedOutUnits;
  // Counts in another summary's units after these (the second part of a
  // canary run).
  void Append(const TFleetSummary& more);
  void Add(TOutcome state, const std::string& label, TReason reason = TReason::None);
  // Units that did not end as asked: failed, unverified or not contacted.
  bool AnyFailed() const { return Failed + Unverified + NotContacted > 0; }
  // The exit code of the whole run: 0 when every unit ended as asked (a
  // unit locked out only when lockoutAllowed); the code of one unit's run
  // (3, 4) when every failure has a reason of that code; else 1.
  int ExitCode(bool lockoutAllowed) const;
};

using TUnitJob = std::function<TUnitResult(const TUnit&)>;

struct TFleetIo {
  // Each unit's Output, in the order of the units; null: not written.
  std::FILE* Out = stdout;
  std::FILE* Err = stderr;
  // The one-line progress on Err (a terminal), redrawn while units run.
  bool Progress = false;
  // The form of the results the runner makes itself (a unit not contacted
  // after an interrupt, a job that threw).
  bool Json = false;
  // On: text results and the progress line in the locale's character set
  // (util/output_text.h); JSON stays UTF-8.
  bool LocaleOutput = false;
  // > 0: once this many units (FailedBefore of them in an earlier run) have
  // failed or are unverified, no new unit is started: the rest are not
  // contacted. Units already running go on to their end.
  int MaxFail = 0;
  int FailedBefore = 0;
  // When set: called with each unit's final result, on the calling thread,
  // in the order of the units, as its Output is written (a window's rows).
  std::function<void(const TUnit&, const TUnitResult&)> Result;
  // When set and true, this run starts no new unit: the rest are not
  // contacted (cancelled), and units already running go on to their end. A
  // window's Cancel; the tool's signals stop every run through
  // InterruptRequested instead.
  std::function<bool()> Cancelled;
};

// Runs job for every unit, at most parallel at a time, and writes each
// unit's Output to io.Out in the order of the units as soon as it and every
// unit before it are done.
TFleetSummary RunFleet(const std::vector<TUnit>& units, int parallel, const TUnitJob& job,
                       const TFleetIo& io);

// The same with --canary (o.Canary > 0): the first units run alone, the rest
// only when every one of them ended as asked, else they are not contacted;
// the failure limit counts over both parts.
TFleetSummary RunWithCanary(const std::vector<TUnit>& units, const TUnitJob& job, TFleetIo& io,
                            const TOptions& o);

// Told before each new try of a unit that could not be reached: the pause
// in seconds, the try (1..tries) and how many there are.
using TRetryNote = std::function<void(const TUnit& unit, int pause, int attempt, int tries)>;
// A unit that could not be reached at all is tried again after a pause
// (1, 2, 4 ... s, at most 30 s), retries times; a stop ends the wait, and
// so does cancelled (a run's Cancel) when given.
TUnitJob WithRetries(TUnitJob job, int retries, const TRetryNote& note,
                     std::function<bool()> cancelled = {});

// Units at a time within this computer's limit of open files (raised to
// its hard limit first): each unit in flight holds a socket and the stop
// pipe of its exchange, and for a moment the files its host lookup reads. A
// parallel above that is lowered, and note says so; else note is empty.
int UnitsInFlight(int parallel, std::string& note);

// The failure limit of --max-fail ("K" or "P%" of units, at least one); 0
// for none. The text was checked before (ValidMaxFail).
int MaxFailFor(const std::string& text, std::size_t units);
// A number of units from 1, or a share 1%..100%.
bool ValidMaxFail(const std::string& text);

// The units a command of many units runs on: the one of --tcp or --serial,
// or those of the hosts file (of the states o.Only names; none may be
// left). False with an error naming the file and line; notes: the lines
// skipped.
bool CommandUnits(const TOptions& o, std::vector<TUnit>& units, std::vector<std::string>& notes,
                  std::string& error);

// --report FILE: a name ending in .csv, .jsonl (.json, .ndjson) or .html
// (.htm) in a folder that can be written. False with a message.
bool CheckReportFile(const std::string& file, std::string& error);
// The name is one of an HTML report.
bool IsHtmlReport(const std::string& file);
// The CSV form of result lines: a header, then a row for each, RFC 4180
// quoting and CR LF line ends.
std::string ReportCsv(const std::vector<std::string>& lines);

// --report FILE, written as the run goes: every unit's row (host, port, MAC,
// firmware, state, reason, changes, error), CSV by its extension (ReportCsv's
// header and rows), an HTML page (fleet/report_html.h: the run's head, the
// rows, and at Close its foot) or else its JSON result lines. Each row goes
// into the file as soon as the unit's result is printed, so that a run cut
// short (a crash, a kill) leaves the rows so far (a page whole: each row is
// followed by the end of the page, which the next one replaces).
class TReportWriter {
 public:
  TReportWriter() = default;
  ~TReportWriter();
  TReportWriter(const TReportWriter&) = delete;
  TReportWriter& operator=(const TReportWriter&) = delete;
  // Replaces the file by a new one at once (as a safe replacement makes it:
  // a link or no plain file is left alone). False with a message.
  bool Open(const std::string& file, std::string& error, const TReportRun& run = {});
  // A unit's JSON result line.
  void Add(const std::string& line);
  // False with a message when a row could not be written (a full disk).
  // An HTML page gets its foot with run's end.
  bool Close(std::string& error, std::time_t ended = 0);

 private:
  std::string file_;
  int fd_ = -1;
  bool csv_ = false;
  bool html_ = false;
  TReportRun run_;                  // an HTML page's
  std::vector<std::string> lines_;  // an HTML page's rows so far, for its foot
  TLabelSheet labels_;              // and its label view, each label timed as its row came
  bool Write(std::string_view text, bool overEnd);
  int error_ = 0;  // errno of the first row that failed
};

// One CSV cell: quoted where it holds a comma, a quote, a line end or
// blanks at its ends; a text a spreadsheet would take as a formula is kept
// as text.
std::string CsvCell(const std::string& text);

// "N changed, M unchanged, K failed, ..." for every state, with the units
// that failed, are unverified, skipped or not contacted named.
std::string SummaryText(const TFleetSummary& s);

// What a check would change, key by key, so that a large change reads in a
// few lines before it is made: "speed: 9600 -> 19200 on 180 units, 4800 ->
// 19200 on 2 units", the keys in the order they first come, each key's
// changes most units first. Empty when nothing would change.
std::string PlanText(const TFleetSummary& s);

// The progress line: "3/50 done, 1 failed, slowest 10.0.0.7:99 (12 s)".
std::string ProgressText(int done, int total, int failed, const std::string& slowest,
                         std::chrono::milliseconds slowestFor);

// show for one unit of many: its show --json object with host and port, or
// a block headed by the unit.
TUnitResult ShowUnit(const TUnit& unit, const TOptions& o);

}  // namespace fleet
