#include "tools/qbsetup-cli/cli.h"

#include <arpa/inet.h>
#include <grp.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <system_error>
#include <thread>

#include "device/change_check.h"
#include "device/change_log.h"
#include "device/change_scripts.h"
#include "device/console_ui.h"
#include "device/exchange.h"
#include "device/settings_table.h"
#include "fleet/changes.h"
#include "fleet/fleet.h"
#include "fleet/hosts.h"
#include "fleet/reasons.h"
#include "lang/lang.h"
#include "tools/qbsetup-cli/commands.h"
#include "tools/qbsetup-cli/units.h"
#include "util/address.h"
#include "util/file_replace.h"
#include "util/output_text.h"
#include "util/startup.h"
#include "util/text.h"

namespace cli {

// The tool is one face of the fleet core: the options, the keys of set and
// the formats are the core's own.
using namespace fleet;

namespace {

// What an interrupted command had done to the unit, for the message at the
// end: the lines typed into it, and the command that shows what it holds.
struct TInterrupted {
  int LinesTyped = 0;
  std::string ShowCommand;
};
TInterrupted gInterrupted;

// A field as a message names it ("the unit did not show its ..."), UTF-8.
std::string FieldWords(TParamField f) {
  switch (f) {
    case TParamField::DownloadMethod:
      return TextOf(kTextFieldDownloadMethod);
    case TParamField::VirtualTerminal:
      return TextOf(kTextVirtualTerminal);
    case TParamField::AccessAddress:
      return TextOf(kTextFieldAccessAddress);
    case TParamField::AccessMask:
      return TextOf(kTextFieldAccessMask);
    case TParamField::XPorts:
      return TextOf(kTextFieldXPorts);
    case TParamField::YPorts:
      return TextOf(kTextFieldYPorts);
    default:
      return std::string(SettingRow(f).Key);
  }
}

// Adds lines typed into the unit by the command, for the message after an
// interrupt, with the command that shows what the unit holds.
void NoteLinesTyped(int lines, const TOptions& o) {
  gInterrupted.LinesTyped += lines;
  if (!gInterrupted.ShowCommand.empty()) return;
  gInterrupted.ShowCommand =
      o.Tcp ? "qbsetup-cli --tcp " + o.Host +
                  (o.Port == kDefaultServicePort ? "" : ":" + std::to_string(o.Port)) + " show"
            : "qbsetup-cli --serial " + o.SerialPort + " show";
}

const char* SignalName(int sig) {
  return sig == SIGINT    ? "SIGINT"
         : sig == SIGTERM ? "SIGTERM"
         : sig == SIGHUP  ? "SIGHUP"
                          : "signal";
}

// Standard output: text for people in the locale's character set, JSON
// (data) in UTF-8 whatever the locale; written whole, or noted as failed.
void PrintOut(const std::string& utf8, bool json = false) {
  WriteOutput(stdout, json ? utf8 : ForOutput(utf8));
}

// What the one unit of a run came to, for the JSON object that a --json run
// that fails still prints when it printed no settings.
struct TUnitRecord {
  bool Printed = false;  // the unit's settings went to standard output
  std::string Usage;     // a refusal of the command line, UTF-8
  std::optional<TJson> Device;
  TReason Reason = TReason::None;  // why the run failed, when known
};

TUnitRecord& Record() {
  static TUnitRecord record;
  return record;
}

// The run ends with code for this reason (the result line's).
int Because(TReason reason, int code) {
  Record().Reason = reason;
  return code;
}

void PrintSettings(const TQuillboxConnection& c, const TOptions& o,
                   const TChangeResult* change = nullptr) {
  if (o.Json)
    PrintOut(FormatJson(c, change), true);
  else
    PrintOut(Cp1250ToUtf8(FormatTable(c, change)));
  Record().Printed = true;
}

// The result line (docs/result.schema.json) of the unit named: failed, with
// what was told and the settings last shown.
std::string FailureLine(const TOptions& o, const std::string& messages, int code) {
  TUnit unit;
  unit.Host = o.Tcp ? o.Host : o.SerialPort;
  unit.Port = o.Port;
  unit.Serial = o.Serial;
  // A reason named where the run failed; else what the exit code tells.
  TReason reason = Record().Reason;
  if (reason == TReason::None)
    reason = code == kExitUsage          ? TReason::BadUsage
             : code == kExitNoConnection ? TReason::NoAnswer
             : code == kExitTcpRefused   ? TReason::RefusesTcp
             : InterruptRequested()      ? TReason::Interrupted
                                         : TReason::LostLine;
  TJson line = ResultObject(unit, TOutcome::Failed, reason);
  const std::string told = OneLine(Record().Usage + "\n" + messages);
  line["error"] = told.empty() ? std::string(OutcomeName(TOutcome::Failed)) : told;
  if (const auto& device = Record().Device) {
    line["mac"] = device->value("mac", TJson());
    line["firmware"] = device->value("firmware", TJson());
    line["device"] = *device;
  }
  return JsonLine(line) + "\n";
}

// The answers that say yes: "y" and "yes" in every language, and those of the
// language of the run ("a", "ano").
bool SaysYes(const std::string& answer) {
  if (SameText(answer, "y") || SameText(answer, "yes")) return true;
  for (const std::string& word : SplitAt(Utf8ToCp1250(TextOf(kTextYesWords)), ','))
    if (!word.empty() && SameText(Utf8ToCp1250(answer), word)) return true;
  return false;
}

bool Confirm(const std::string& markup, const TOptions& o) {
  if (o.Yes) return true;
  std::string question = MarkupPlainText(LangMessage(markup));
  std::string shown = Cp1250ToUtf8(question);
  std::replace(shown.begin(), shown.end(), '\r', '\n');
  Say(stderr, shown + "\n" + TextOf(kTextYesNo) + " ");
  // Read by hand, not through the stream: an interrupt must end the wait.
  std::string answer;
  bool ended = false;
  while (!ended && !InterruptRequested()) {
    pollfd p{0, POLLIN, 0};
    if (poll(&p, 1, 100) <= 0) continue;
    char ch = 0;
    ssize_t n = read(0, &ch, 1);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      if (answer.empty()) {
        Say(stderr, "\nqbsetup-cli: " + TextOf(kTextNotConfirmed) + "\n");
        return false;
      }
      ended = true;
    } else if (ch == '\n') {
      ended = true;
    } else if (answer.size() < 64) {
      answer += ch;
    }
  }
  if (InterruptRequested()) return false;
  if (!answer.empty() && answer.back() == '\r') answer.pop_back();
  return SaysYes(answer);
}

// A note of the tool on standard error, UTF-8.
void Note(const std::string& text) { Say(stderr, "qbsetup-cli: " + text + "\n"); }

int Fail(const std::string& message) {
  Say(stderr, "qbsetup-cli: " + message + "\n" + TextOf(kTextHelpTry) + "\n");
  Record().Usage += message + "\n";
  return kExitUsage;
}

int ExchangeFailed(const TQuillboxConnection& c) {
  return c.TcpSetupOff ? kExitTcpRefused : kExitFailed;
}

}  // namespace

void Say(std::FILE* stream, const std::string& utf8) { WriteOutput(stream, ForOutput(utf8)); }

void StartLanguage(const TOptions& o) {
  if (LangLoaded() && LangCurrentCode() == o.Language) return;
  SetProductName(kProductName);
  SetLangCurrentCode(o.Language);
  // The language start-up also opens the program's own resource block, where
  // the texts are; a bare load would not look there.
  LangInit();
  // Without its texts the tool can say this only in its own words.
  if (!LangLoaded() || LangCurrentCode() != o.Language)
    std::fprintf(stderr, "qbsetup-cli: the texts of language %s are not available\n",  // lint: en
                 o.Language.c_str());
}

namespace {

// The value of a non-switch option into the options.
bool TakeValue(const TCliOption& option, const std::string& v, TOptions& o, std::string& error) {
  if (option.Take) return option.Take(o, v, error);
  if (option.Also) o.*option.Also = true;
  if (option.Number) {
    if (ParseInt(v, option.Low, option.High, o.*option.Number)) return true;
    error = TextOf(kTextBadValue, {std::string(option.Name), OutsideText(v),
                                   option.ExpectedText ? TextOf(option.ExpectedText)
                                                       : std::string(option.Expected)});
    return false;
  }
  if (option.Empty && v.empty()) {
    error = TextOf(option.Empty, {std::string(option.Name)});
    return false;
  }
  o.*option.Text = v;
  return true;
}

// "--opt=value" is "--opt value"; a value so attached (marked) must be
// taken by its option, or the option takes none. After "--" every word
// stands as it is.
std::vector<std::pair<std::string, bool>> SplitAttachedValues(
    const std::vector<std::string>& given) {
  std::vector<std::pair<std::string, bool>> args;
  bool ended = false;
  for (const std::string& a : given) {
    const std::size_t eq = a.find('=');
    if (!ended && a.starts_with("--") && eq != std::string::npos && eq > 2) {
      args.emplace_back(a.substr(0, eq), false);
      args.emplace_back(a.substr(eq + 1), true);
    } else {
      args.emplace_back(a, false);
    }
    ended = ended || a == "--";
  }
  return args;
}

std::vector<std::string> OptionNames() {
  std::vector<std::string> names;
  for (const TCliOption& option : CliOptions())
    if (!option.Hidden) names.emplace_back(option.Name);
  return names;
}

std::vector<std::string> CommandNames() {
  std::vector<std::string> names;
  for (const TCliCommand& command : CliCommands()) names.emplace_back(command.Name);
  return names;
}

// " (did you mean show?)" for a word near one of words, else nothing.
std::string Suggestion(std::string_view word, const std::vector<std::string>& words) {
  const std::string near = NearestWord(word, words);
  return near.empty() ? std::string() : " " + TextOf(kTextDidYouMean, {near});
}

}  // namespace

bool KnownCommand(std::string_view name, std::string& error) {
  if (FindCliCommand(name)) return true;
  error = TextOf(kTextUnknownCommand, {QuotedText(name)}) + Suggestion(name, CommandNames());
  return false;
}

namespace {

// The command and its arguments, once the options are read.
bool CheckCommand(TOptions& o, std::string& error) {
  // A mistyped command is said first, whatever else is missing.
  if (!o.Command.empty() && !KnownCommand(o.Command, error)) return false;
  if (o.Command == "log") return CheckLogOptions(o, error);
  const char* logOnly = !o.LogUnit.empty()    ? "--unit"
                        : !o.LogSince.empty() ? "--since"
                        : !o.LogUntil.empty() ? "--until"
                                              : nullptr;
  if (logOnly) {
    error = TextOf(kTextWorksOnlyWith, {logOnly, "log"});
    return false;
  }
  if (IsUnitsCommand(o)) return CheckUnitsOptions(o, error);
  if (!CheckNoUnitsOptions(o, error)) return false;
  if (o.Tcp == o.Serial) {
    error = TextOf(kTextGiveTcpOrSerial);
    return false;
  }
  if (o.Command.empty()) {
    error = TextOf(kTextNoCommand);
    return false;
  }
  if (!KnownCommand(o.Command, error)) return false;
  bool takesSettings = o.Command == "set" || o.Command == "script";
  if (o.AsGuide && !takesSettings) {
    error = TextOf(kTextWorksOnlyWith, {"--as-guide", "set, script"});
    return false;
  }
  if (takesSettings && o.Arguments.empty()) {
    error = TextOf(kTextNeedsAKey, {o.Command});
    return false;
  }
  if (!takesSettings && !o.Arguments.empty()) {
    error = TextOf(kTextTakesNoArguments, {o.Command, OutsideText(o.Arguments.front())});
    return false;
  }
  if (o.Tcp && (o.Command == "factory-defaults" || o.Command == "erase-flash")) {
    error = TextOf(kTextSerialOnly, {o.Command});
    return false;
  }
  return true;
}

}  // namespace

bool ParseOptions(const std::vector<std::string>& given, TOptions& o, std::string& error) {
  const auto args = SplitAttachedValues(given);
  bool ended = false;  // after "--": no more options
  for (std::size_t i = 0; i < args.size(); ++i) {
    const auto& [a, attached] = args[i];
    if (attached) {
      const std::string& name = args[i - 1].first;
      error = TextOf(kTextTakesNoValue, {name, OutsideText(name + "=" + a)});
      return false;
    }
    if (!ended && a == "--") {
      ended = true;
      continue;
    }
    if (ended || (!o.Command.empty() && (!a.starts_with("-") || a == "-"))) {
      (o.Command.empty() ? o.Command : o.Arguments.emplace_back()) = a;
      continue;
    }
    const TCliOption* option = FindCliOption(a);
    if (!option && a.starts_with("-")) {
      error = TextOf(kTextUnknownOption, {QuotedText(a)}) + Suggestion(a, OptionNames());
      return false;
    }
    if (!option) {
      o.Command = a;
    } else if (option->Flag) {
      o.*option->Flag = true;
    } else if (i + 1 >= args.size()) {
      error = TextOf(kTextNeedsAValue, {a});
      return false;
    } else if (!TakeValue(*option, args[++i].first, o, error)) {
      return false;
    }
  }
  if (o.Command == "help") {
    o.Help = true;
    if (o.Arguments.size() > 1) {
      error = TextOf(kTextHelpTakesOne, {o.Arguments[1]});
      return false;
    }
  }
  if (o.Help || o.Version || o.ListKeys || o.ListOptions || o.ListCommands || o.HelpMan)
    return true;
  return CheckCommand(o, error);
}

std::string FormatGuideAdditions(const TQuillboxParams& named, const TQuillboxParams& guided) {
  std::string out;
  for (TParamField f : FieldsNotTaken(ComparedFields(), guided, named)) {
    // The fields that follow another have no key of their own.
    const bool follower = f == TParamField::VirtualTerminal || f == TParamField::AccessMask;
    const std::string name = f == TParamField::VirtualTerminal
                                 ? Utf8ToCp1250(TextOf(kTextVirtualTerminal))
                             : f == TParamField::AccessMask ? Utf8ToCp1250(TextOf(kTextAccessMask))
                                                            : FieldKey(f);
    out += "  " + name + ": " + (follower ? FieldText(guided, f) : FieldKeyText(f, guided)) + "\n";
  }
  return out;
}

std::string FormatScript(std::string_view script) {
  std::string out;
  for (const std::string& line : SplitLines(script)) {
    for (char ch : line) {
      if (ch == '\t')
        out += "\\t";
      else
        out += ch;
    }
    out += '\n';
  }
  return out;
}

std::string VersionText() { return std::string("qbsetup-cli ") + QB_VERSION + "\n"; }

void WatchInterrupts() {
  // A reader of standard output that goes away (show | head -1) must not end
  // the tool on the spot: the line would stay changed and the port held.
  // The write says EPIPE instead, and the tool ends the ordinary way.
  std::signal(SIGPIPE, SIG_IGN);
  sigset_t signals;
  sigemptyset(&signals);
  for (int sig : {SIGINT, SIGTERM, SIGHUP}) sigaddset(&signals, sig);
  // Blocked here, before any other thread exists, so that every thread
  // inherits the mask and only the watcher below takes them: no read or
  // wait of the link is cut short.
  pthread_sigmask(SIG_BLOCK, &signals, nullptr);
  std::thread([signals] {
    for (;;) {
      int sig = 0;
      if (sigwait(&signals, &sig) != 0) continue;
      // A later signal changes nothing: the close that the first one began
      // (line settings back, the exclusive flag and the lock released) must
      // not be cut short. Ended at once, it left the port changed and busy
      // for the next ordinary user.
      if (!RequestStop(sig)) continue;
      TConsoleExchangeUi::StopRunning();
    }
  }).detach();
}

namespace {

// Connects to the unit and loads its settings. Null, with the exit code,
// when there is no connection.
std::unique_ptr<TQuillboxConnection> ConnectForCommand(const TOptions& o, TConsoleExchangeUi& ui,
                                                       int& exit) {
  TConnectChoices choices;
  choices.SetupMethod = o.Tcp ? 1 : 0;
  choices.Model = o.Model;
  choices.IpAddress = o.Tcp ? o.Host : "";
  choices.Timeout = o.Timeout;
  choices.ServicePort = o.Port;
  choices.TraceFile = o.TraceFile;
  TExchangeReport load;
  choices.Report = &load;
  std::unique_ptr<TQuillboxConnection> slot;
  int r = ConnectAndLoad(ui, slot, choices, o.SerialPort);
  if (InterruptRequested()) {
    Record().Reason = TReason::Interrupted;
    return nullptr;
  }
  if (r <= 0 || !slot) Record().Reason = LoadFailureReason(r, load, o.Serial);
  // A port refused for lack of rights was explained by the engine's
  // message, with the group to join.
  if (r < 0) {
    exit = kExitNoConnection;
    return nullptr;
  }
  if (r == 0 || !slot) {
    if (o.Serial && SilentOverCable(load)) ui.ShowMessage(SetupModeHint(o.Model));
    // A device that accepts the connection and closes it before it ever
    // shows its prompt refuses administration over TCP. Which of the two
    // reasons (TCP/IP setup Off, or an IP filter that does not let this
    // computer in) is what the unit said before it closed; when it said
    // neither, both are named.
    if (o.Tcp && ClosedBeforePrompt(load)) {
      exit = kExitTcpRefused;
    } else if (o.Tcp && ResetBeforePrompt(load)) {
      ui.ShowMessage(ResetMessage());
    }
    return nullptr;
  }
  // A name is looked up: the result says which address it reached.
  if (o.Tcp && !IsDottedAddress(o.Host) && !slot->PeerAddress().empty())
    Note(TextOf(kTextHostIs, {o.Host, slot->PeerAddress()}));
  return slot;
}

// A change the change log could not take is still made: the user is told
// that no record of it was kept.
void WarnNotRecorded(const std::string& error) {
  if (!error.empty())
    Note(TextOf(kTextWarning, {TextOf(kTextNotRecorded, {fleet::MarkupText(error)})}));
}

// set and script: the keys given into the required values, then the script
// printed, or sent and checked on the unit's screen.
int RunSetCommand(TQuillboxConnection& c, TConsoleExchangeUi& ui, const TOptions& o,
                  const std::vector<TSetting>& settings) {
  std::string error;
  // Only the keys given change anything, as with apply; the guide's own
  // proposals come only when asked for, and are listed first.
  c.Required = c.Current;
  c.NetChangesEnabled = c.SerialMode || o.NetChanges;
  if (!ApplySettings(settings, o, c, error)) return Fail(error);
  if (o.AsGuide) {
    const TQuillboxParams named = c.Required;
    const std::vector<TParamField> unseen = DeriveRequired(c, c.Current);
    if (!ApplySettings(settings, o, c, error)) return Fail(error);
    std::string added = FormatGuideAdditions(named, c.Required);
    const bool nothing = added.empty();
    // A proposal that would rest on a line the unit did not show is left
    // out, and said so.
    for (TParamField f : unseen)
      added += "  " + Utf8ToCp1250(TextOf(kTextNotDerived, {FieldWords(f)})) + "\n";
    Say(stderr, "qbsetup-cli: " + TextOf(kTextAsTheGuideProposes) + "\n" +
                    (nothing ? "  " + TextOf(kTextNothing) + "\n" : std::string()) +
                    Cp1250ToUtf8(added));
  }
  if (o.Command == "script") {
    const std::string script = BuildChangeScript(c).Text();
    if (script.empty()) Note(TextOf(kTextNothingToChange));
    PrintOut(FormatScript(script));
    return kExitDone;
  }
  if (!c.SerialMode && c.TcpSetupOff) {
    RunExchange(c, ui, TExchangeMode::Apply, BuildChangeScript(c));  // tells the user
    return Because(TReason::TcpSetupOff, kExitTcpRefused);
  }
  const TChangeResult change = SendAndCheckChanges(c, ui, FieldKeyNames);
  WarnNotRecorded(change.LogError);
  NoteLinesTyped(change.LinesTyped, o);
  if (InterruptRequested()) return kExitFailed;
  ui.ShowMessage(change.Message);
  // Nothing to send is also an outcome worth a word.
  if (change.Verdict == TChangeVerdict::Unchanged)
    ui.ShowMessage(CliText(kTextAlreadyHolds) + "|I:i");
  if (change.Verdict == TChangeVerdict::Verified) DeriveRequired(c, c.Current);
  if (change.Verdict == TChangeVerdict::NotTaken || change.Verdict == TChangeVerdict::Unverified ||
      (change.Verdict == TChangeVerdict::Failed && change.ReadAfterFailure)) {
    // The unit stays in its setup mode, so that another value can be tried
    // at once.
    std::string details = FormatChangeDetails(change, c.Current);
    if (!details.empty())
      Say(stderr, "qbsetup-cli: " + TextOf(kTextNotEveryValueShown) + "\n" + details);
    PrintSettings(c, o, &change);
    return change.Verdict == TChangeVerdict::Failed ? ExchangeFailed(c) : kExitFailed;
  }
  bool ok = change.Verdict != TChangeVerdict::Failed;
  if (ok && c.SerialMode && !o.NoReboot) {
    ok = FinishSerial(c, ui, false);
    NoteLinesTyped(c.LastExchange.TypedCount, o);
  }
  if (InterruptRequested()) return kExitFailed;
  PrintSettings(c, o);
  return ok ? kExitDone : ExchangeFailed(c);
}

// factory-defaults, erase-flash and reboot.
int RunDeviceCommand(TQuillboxConnection& c, TConsoleExchangeUi& ui, const TOptions& o) {
  if (!c.SerialMode && c.TcpSetupOff) {
    RunExchange(c, ui, TExchangeMode::Reboot, {});  // tells the user
    return Because(TReason::TcpSetupOff, kExitTcpRefused);
  }
  if (o.Command == "factory-defaults") {
    if (!Confirm(CliText(kTextConfirmFactoryDefaults) + "|I:!", o)) return kExitUsage;
    std::string logError;
    const bool done = RestoreFactoryDefaults(c, ui, &logError);
    WarnNotRecorded(logError);
    NoteLinesTyped(c.LastExchange.TypedCount, o);
    if (!done) return ExchangeFailed(c);
    DeriveRequired(c, c.Current);
    // The device confirms with its prompt alone: what it holds now is for a
    // fresh show to read.
    ui.ShowMessage(CliText(kTextFactoryDefaultsRestored) + "|I:i-\xA6Oki");
    return kExitDone;
  }
  if (o.Command == "erase-flash") {
    if (!Confirm(CliText(kTextConfirmEraseFlash) + "|I:!-\xA6QB_Recycle", o)) return kExitUsage;
    const bool done = EraseFlash(c, ui);
    NoteLinesTyped(c.LastExchange.TypedCount, o);
    if (!done) return ExchangeFailed(c);
    ui.ShowMessage(CliText(kTextFlashErased) + "|I:i-\xA6Oki");
    return kExitDone;
  }
  // reboot
  bool ok = c.SerialMode ? FinishSerial(c, ui, true) : RebootDevice(c, ui);
  NoteLinesTyped(c.LastExchange.TypedCount, o);
  // Over TCP "restarted" only when the engine saw the unit drop the link
  // after the echo and show its menu again.
  if (ok && !c.SerialMode && c.LastExchange.LastRestartSeen) {
    ui.ShowMessage(CliText(kTextRestartedOverTcp) + "|*:" + c.Address() + "|I:i-\xA6Oki");
    return kExitDone;
  }
  if (!c.SerialMode && c.LastExchange.RefusedAfterRestart) {
    // It restarted, and the engine said that it now refuses this computer.
    const TRefusal why = c.LastExchange.Refusal;
    const char* settings = why == TRefusal::IpFilter      ? "access=0.0.0.0"
                           : why == TRefusal::TcpSetupOff ? "tcpsetup=on"
                                                          : "access=0.0.0.0 tcpsetup=on";
    Note(TextOf(kTextGetBackIn, {settings}));
    return Because(why == TRefusal::IpFilter      ? TReason::IpFilter
                   : why == TRefusal::TcpSetupOff ? TReason::TcpSetupOff
                                                  : TReason::RefusesTcp,
                   kExitTcpRefused);
  }
  if (ok && c.SerialMode) return kExitDone;
  // Asked for, and the unit was not seen to go.
  return Because(ok || c.LastExchange.TypedCount > 0 ? TReason::NotRestarted : TReason::LostLine,
                 ExchangeFailed(c));
}

// script for a unit that could not be read: the lines for one that holds
// none of the values given (every field of each key given another value).
std::string ScriptWithoutTheUnit(const TOptions& o, const std::vector<TSetting>& settings) {
  TQuillboxConnection c;
  c.SerialMode = o.Serial;
  c.NetChangesEnabled = o.Serial || o.NetChanges;
  std::string error;
  if (!ApplySettings(settings, o, c, error)) return {};  // refused before any contact
  for (const TSetting& s : settings)
    for (const TSettingRow& row : SettingRows()) {
      if (row.Key != s.Key) continue;
      if (row.TextField)
        c.Current.*row.TextField = c.Required.*row.TextField + "?";
      else
        row.Set(c.Current, row.Get(c.Required) + 1);
    }
  return BuildChangeScript(c).Text();
}

// show, set, script and the device commands on the unit of --tcp or
// --serial, once its settings are loaded.
int RunLoaded(TQuillboxConnection& c, TConsoleExchangeUi& ui, const TOptions& o,
              const std::vector<TSetting>& settings) {
  if (o.Command == "show") {
    PrintSettings(c, o);
    return kExitDone;
  }
  if (o.Command == "set" || o.Command == "script") return RunSetCommand(c, ui, o, settings);
  return RunDeviceCommand(c, ui, o);
}

int RunOnUnit(const TOptions& o, const std::vector<TSetting>& settings) {
  StartLanguage(o);
  TConsoleExchangeUi ui(CliText, [](std::string_view m) { return LangMessage(m); });
  ui.LocaleOutput = true;
  ui.ShowProgress = !o.Quiet;
  ui.Interrupted = InterruptRequested;

  int code = kExitFailed;
  if (const std::unique_ptr<TQuillboxConnection> slot = ConnectForCommand(o, ui, code)) {
    code = RunLoaded(*slot, ui, o, settings);
    if (!slot->CurrentShown.Empty()) Record().Device = ShowObject(*slot);
  } else if (o.Command == "script" && !o.AsGuide && !InterruptRequested() &&
             code != kExitTcpRefused) {
    // What script promises, as far as it can be known without the unit.
    Note(TextOf(kTextScriptWithoutTheUnit));
    PrintOut(FormatScript(ScriptWithoutTheUnit(o, settings)));
    return kExitDone;
  }
  // A script reads standard output: it gets one JSON object also when the
  // run failed before any settings could be printed.
  if (o.Json && code != kExitDone && !Record().Printed)
    PrintOut(FailureLine(o, Cp1250ToUtf8(ui.AllMessages), code), true);
  return code;
}

// The language a command line asks for with --lang, before the rest is read:
// its refusals are said in that language. A value that is no language leaves
// the locale's, and is refused in it.
std::string LanguageOf(const std::vector<std::string>& args) {
  std::string language = LangCodeFromEnvironment();
  for (std::size_t i = 0; i < args.size() && args[i] != "--"; ++i) {
    const std::string value = args[i].starts_with("--lang=")               ? args[i].substr(7)
                              : args[i] == "--lang" && i + 1 < args.size() ? args[i + 1]
                                                                           : std::string();
    if (value == "cz" || value == "cs" || value == "en" || value == "sk")
      language = value == "cs" ? "cz" : value;
  }
  return language;
}

int RunTool(const std::vector<std::string>& args) {
  Record() = TUnitRecord{};
  TOptions o;
  std::string error;
  {
    TOptions language;
    language.Language = LanguageOf(args);
    StartLanguage(language);
  }
  if (args.empty()) {
    // A bare start: how to start it, in the language of the locale.
    Say(stderr, ShortUsageText());
    return kExitUsage;
  }
  if (!ParseOptions(args, o, error)) return Fail(error);
  if (o.Version) {
    PrintOut(VersionText());
    return kExitDone;
  }
  if (o.ListKeys || o.ListOptions || o.ListCommands) {
    PrintOut(o.ListKeys ? KeyListText() : o.ListOptions ? OptionListText() : CommandListText());
    return kExitDone;
  }
  if (o.Help || o.HelpMan) {
    // help COMMAND, COMMAND --help, or the whole help.
    const std::string command =
        o.Command == "help" ? (o.Arguments.empty() ? "" : o.Arguments[0]) : o.Command;
    if (!command.empty() && !KnownCommand(command, error)) return Fail(error);
    PrintOut(o.HelpMan ? ManHelpText() : command.empty() ? UsageText() : CommandHelpText(command));
    return kExitDone;
  }
  if (o.Command == "log") return RunLog(o, ChangeLogPath());
  if (IsUnitsCommand(o)) return RunUnitsCommand(o);
  // From here the unit is named: a refusal is that unit's failure too.
  auto refuse = [&](const std::string& why) {
    const int code = Fail(why);
    if (o.Json) PrintOut(FailureLine(o, "", kExitUsage), true);
    return code;
  };
  // The values of set are held as the program holds text (Windows-1250);
  // the command line gives them in UTF-8.
  std::vector<std::string> pairs;
  for (const std::string& a : o.Arguments) pairs.push_back(Utf8ToCp1250(a));
  std::vector<TSetting> settings;
  if (!ParseSettings(pairs, settings, error)) return refuse(error);
  {
    // What depends only on the link is refused before any connection.
    TQuillboxConnection probe;
    probe.SerialMode = o.Serial;
    if (!ApplySettings(settings, o, probe, error)) return refuse(error);
  }
  return RunOnUnit(o, settings);
}

// The command line as a shell would take it again: what the change log
// names as the command of a change.
std::string CommandLineText(const std::vector<std::string>& args) {
  std::string text = "qbsetup-cli";
  for (const std::string& a : args) {
    const bool plain = !a.empty() && a.find_first_not_of(
                                         "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLM"
                                         "NOPQRSTUVWXYZ0123456789-_=.,:/@%+") == std::string::npos;
    if (plain) {
      text += " " + a;
      continue;
    }
    text += " '";
    for (char c : a) text += c == '\'' ? std::string("'\\''") : std::string(1, c);
    text += "'";
  }
  return text;
}

}  // namespace

namespace {

void TellTraceFailure(const std::string& file, int error) {
  const std::string kind = fleet::NotPlainKind(file);
  Note(!kind.empty() ? TextOf(kTextTraceNotPlain, {file, kind})
                     : TextOf(kTextTraceCannotWrite, {file, fleet::SystemReason(error)}));
}

}  // namespace

int Run(const std::vector<std::string>& args) {
  SetTraceFailureNotice(TellTraceFailure);
  // Every change this run types is recorded with the command that typed it.
  StartChangeLog(CommandLineText(args));
  // The connection is gone when RunTool returns: the line settings are put
  // back, the port's lock released, the socket closed.
  int code = RunTool(args);
  if (int sig = StopReason()) {
    Note(TextOf(kTextInterrupted, {SignalName(sig)}));
    // Lines typed before the interrupt may be in force: what the unit holds
    // is not known (as a unit of the many-unit commands is "unverified").
    const TInterrupted& done = gInterrupted;
    if (done.LinesTyped > 0)
      Note(TextOf(
          done.LinesTyped == 1 ? kTextLineTypedBeforeInterrupt : kTextLinesTypedBeforeInterrupt,
          {std::to_string(done.LinesTyped), done.ShowCommand}));
    return 128 + sig;
  }
  if (OutputFailure() == EPIPE) {
    Note(TextOf(kTextOutputClosed));
    return kExitOutputClosed;
  }
  if (int error = OutputFailure()) {
    Note(TextOf(kTextOutputFailed, {fleet::SystemReason(error)}));
    return code == kExitDone ? kExitFailed : code;
  }
  return code;
}

}  // namespace cli
