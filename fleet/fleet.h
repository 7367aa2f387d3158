#pragma once
// Many units in one call: each unit gets a connection of its own and runs
// through the same engine as a single one, several at a time; one unit's
// failure never stops the others. The commands discover, backup and apply,
// and show over a hosts file, are built on this.
#include <chrono>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "device/console_ui.h"
#include "fleet/hosts.h"
#include "fleet/json.h"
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

  // ConnectAndLoad. False when the unit could not be loaded; Code and
  // Messages say why.
  bool Load();
  TQuillboxConnection& Connection() { return *slot_; }
  TExchangeUi& Ui() { return *ui_; }
  TConsoleExchangeUi& ConsoleUi() { return *ui_; }
  // Stops the unit's exchange also when gone() says so (its adapter was
  // pulled out), besides a stop of the whole run.
  void AlsoStopWhen(std::function<bool()> gone);
  // A stop was asked for this unit: by the run, or by AlsoStopWhen's test.
  bool StopAsked() const;
  // Every message shown so far, UTF-8, one per line.
  std::string Messages();
  // The same on one line, for a JSON "error".
  std::string MessageLine();
  int Code = kExitFailed;
  // A serial port that did not open: why (TLumCommPortDriver::TOpenFailure).
  std::uint8_t PortFailure = 0;

 private:
  TUnit unit_;
  const TOptions& options_;
  std::FILE* sink_ = nullptr;
  char* sinkBuffer_ = nullptr;
  std::size_t sinkSize_ = 0;
  std::unique_ptr<TConsoleExchangeUi> ui_;
  std::unique_ptr<TQuillboxConnection> slot_;
};

// A unit's result line or block when it failed.
TUnitResult FailedResult(const TUnit& unit, const TOptions& o, const std::string& error, int code);
// The same for a unit whose session could not load it: the engine's
// messages, and for a serial port that did not open its reason.
TUnitResult LoadFailedResult(const TUnit& unit, const TOptions& o, TUnitSession& session);
// The machine-readable why of a failure ("port-busy", "unplugged") put into
// the result's line as "reason".
void SetReason(TUnitResult& r, const std::string& reason);
// The reason of a serial port that did not open (TLumCommPortDriver::
// TOpenFailure): "port-busy", "port-missing", "port-denied", "not-a-port";
// null when there is none to give.
const char* PortFailureReason(std::uint8_t failure);
// --trace FILE for one serial unit of many: FILE with the port's own name
// before its extension (trace.ttyUSB0.txt).
std::string SerialTraceFile(const std::string& file, const std::string& port);
// The same for any state without a screen of the unit (failed, skipped, not
// contacted), error the why.
TUnitResult StateResult(const TUnit& unit, const TOptions& o, TOutcome state,
                        const std::string& error, int code);
// A result line with every key of docs/result.schema.json: host, port,
// state, changed and failed as the state says, and null for changes,
// error, mac, firmware and device, for the caller to fill in what it knows.
TJson ResultObject(const TUnit& unit, TOutcome state);
// Fills mac, firmware and device from a screen of the unit.
void SetDevice(TJson& line, const TQuillboxConnection& c);
// Output text with every control character but the line end shown as "?": a
// unit's screen is outside input and must not drive the user's terminal.
std::string Printable(std::string text);
// Text on one line: its lines joined by blanks, blank lines left out.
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
  // Each unit's state, label and JSON result line, in the order of the units.
  std::vector<TOutcome> States;
  std::vector<std::string> Labels, Lines;
  // Counts in another summary's units after these (the second part of a
  // canary run).
  void Append(const TFleetSummary& more);
  void Add(TOutcome state, const std::string& label);
  // Units that did not end as asked: failed, unverified or not contacted.
  bool AnyFailed() const { return Failed + Unverified + NotContacted > 0; }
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
// (1, 2, 4 ... s, at most 30 s), retries times; a stop ends the wait.
TUnitJob WithRetries(TUnitJob job, int retries, const TRetryNote& note);

// The failure limit of --max-fail ("K" or "P%" of units, at least one); 0
// for none. The text was checked before.
int MaxFailFor(const std::string& text, std::size_t units);

// The units a command of many units runs on: the one of --tcp or --serial,
// or those of the hosts file (of the states o.Only names; none may be
// left). False with an error naming the file and line; notes: the lines
// skipped.
bool CommandUnits(const TOptions& o, std::vector<TUnit>& units, std::vector<std::string>& notes,
                  std::string& error);

// --report FILE: a name ending in .csv or .jsonl (.json, .ndjson) in a folder
// that can be written. False with a message.
bool CheckReportFile(const std::string& file, std::string& error);
// Every unit's row (host, port, MAC, firmware, state, changes, error): CSV by
// its extension, else its JSON result lines; replaced safely, never half
// written. False with a message.
bool WriteReport(const std::string& file, const TFleetSummary& s, std::string& error);
// The contents of the report: CSV rows with a header, RFC 4180 quoting and
// CR LF line ends.
std::string ReportCsv(const std::vector<std::string>& lines);

// One CSV cell: quoted where it holds a comma, a quote, a line end or
// blanks at its ends; a text a spreadsheet would take as a formula is kept
// as text.
std::string CsvCell(const std::string& text);

// "N changed, M unchanged, K failed, ..." for every state, with the units
// that failed, are unverified, skipped or not contacted named.
std::string SummaryText(const TFleetSummary& s);

// The progress line: "3/50 done, 1 failed, slowest 10.0.0.7:99 (12 s)".
std::string ProgressText(int done, int total, int failed, const std::string& slowest,
                         std::chrono::milliseconds slowestFor);

// show for one unit of many: its show --json object with host and port, or
// a block headed by the unit.
TUnitResult ShowUnit(const TUnit& unit, const TOptions& o);

}  // namespace fleet
