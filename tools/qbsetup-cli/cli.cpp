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
#include <system_error>
#include <thread>

#include "device/change_check.h"
#include "device/change_log.h"
#include "device/change_scripts.h"
#include "device/console_ui.h"
#include "device/exchange.h"
#include "device/settings_table.h"
#include "fleet/changes.h"
#include "fleet/hosts.h"
#include "fleet/reasons.h"
#include "lang/lang.h"
#include "tools/qbsetup-cli/units.h"
#include "util/address.h"
#include "util/file_replace.h"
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

// A field as a message names it ("the unit did not show its ...").
std::string FieldWords(TParamField f) {
  switch (f) {
    case TParamField::DownloadMethod:
      return "download method";
    case TParamField::VirtualTerminal:
      return "virtual terminal";
    case TParamField::AccessAddress:
      return "access address";
    case TParamField::AccessMask:
      return "access mask";
    case TParamField::XPorts:
      return "X port pair";
    case TParamField::YPorts:
      return "Y port pair";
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

void PrintOut(const std::string& cp1250OrUtf8) { WriteOutput(stdout, cp1250OrUtf8); }

void PrintSettings(const TQuillboxConnection& c, const TOptions& o,
                   const TChangeResult* change = nullptr) {
  PrintOut(o.Json ? FormatJson(c, change) : Cp1250ToUtf8(FormatTable(c, change)));
}

bool Confirm(const std::string& markup, const TOptions& o) {
  if (o.Yes) return true;
  std::string question = MarkupPlainText(LangMessage(markup));
  std::string shown = Cp1250ToUtf8(question);
  std::replace(shown.begin(), shown.end(), '\r', '\n');
  std::fprintf(stderr, "%s\n[y/N] ", shown.c_str());
  std::fflush(stderr);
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
        std::fprintf(stderr, "\nqbsetup-cli: not confirmed (give --yes to skip the question)\n");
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
  return SameText(answer, "y") || SameText(answer, "yes");
}

int Fail(const std::string& message) {
  std::fprintf(stderr, "qbsetup-cli: %s\nTry qbsetup-cli --help.\n", message.c_str());
  return kExitUsage;
}

int ExchangeFailed(const TQuillboxConnection& c) {
  return c.TcpSetupOff ? kExitTcpRefused : kExitFailed;
}

}  // namespace

void StartLanguage(const TOptions& o) {
  SetProductName(kProductName);
  SetLangCurrentCode(o.Language);
  // The language start-up also opens the program's own resource block, where
  // the texts are; a bare load would not look there.
  LangInit();
  if (!LangLoaded() || LangCurrentCode() != o.Language)
    std::fprintf(stderr, "qbsetup-cli: the texts of language %s are not available\n",
                 o.Language.c_str());
}

namespace {

bool TakeTcp(TOptions& o, const std::string& v, std::string& error) {
  o.Tcp = true;
  const std::size_t colon = v.rfind(':');
  o.Host = v.substr(0, colon);
  if (colon != std::string::npos && !ParseInt(v.substr(colon + 1), 1, 65535, o.Port)) {
    error = "bad port in --tcp: " + QuotedText(v);
    return false;
  }
  // A numeric spelling the resolver reads in its own way ("127.0.71.010" is
  // .8 to it) would reach a unit nobody named.
  if (const std::string why = HostSpellingProblem(o.Host); !why.empty()) {
    error = "bad address in --tcp: " + QuotedText(v) + " (" + why + ")";
    return false;
  }
  // Only an address or a host name goes to the resolver: whatever else a
  // script hands over ("10.0.0.5;touch x", a URL) is a mistake to name.
  if (!IsHostText(o.Host)) {
    error = "bad address in --tcp: " + QuotedText(v) +
            " (expected an IPv4 address or a host name, and :PORT)";
    return false;
  }
  return true;
}

bool TakeModel(TOptions& o, const std::string& v, std::string& error) {
  if (v != "plastic" && v != "metal") {
    error = "bad value for --model: " + QuotedText(v) + " (expected plastic or metal)";
    return false;
  }
  o.Model = v == "metal" ? 1 : 0;
  return true;
}

bool TakeLanguage(TOptions& o, const std::string& v, std::string& error) {
  if (v != "cz" && v != "en" && v != "sk") {
    error = "bad value for --lang: " + QuotedText(v) + " (expected cz, en or sk)";
    return false;
  }
  o.Language = v;
  return true;
}

// One option of the command line and what it sets: a switch (Flag), a
// number in Low..High (Number, Expected said when it is not), a text
// (Text, never empty when Empty says why), or a value of its own (Take).
struct TCliOption {
  std::string_view Name;
  std::string_view Short = {};
  bool TOptions::*Flag = nullptr;
  int TOptions::*Number = nullptr;
  int Low = 0, High = 0;
  std::string_view Expected = {};
  std::string TOptions::*Text = nullptr;
  std::string_view Empty = {};
  bool (*Take)(TOptions& o, const std::string& value, std::string& error) = nullptr;
  bool TOptions::*Also = nullptr;  // a switch the option sets besides
  bool Hidden = false;             // for the build, not in --help or the completion
};

const TCliOption kCliOptions[] = {
    {.Name = "--help", .Short = "-h", .Flag = &TOptions::Help},
    {.Name = "--version", .Flag = &TOptions::Version},
    {.Name = "--list-keys", .Flag = &TOptions::ListKeys, .Hidden = true},
    {.Name = "--list-options", .Flag = &TOptions::ListOptions, .Hidden = true},
    {.Name = "--tcp", .Take = TakeTcp},
    {.Name = "--serial",
     .Text = &TOptions::SerialPort,
     .Empty = "empty port name in --serial",
     .Also = &TOptions::Serial},
    {.Name = "--model", .Take = TakeModel},
    {.Name = "--timeout",
     .Number = &TOptions::Timeout,
     .Low = 100,
     .High = 600000,
     .Expected = "100..600000 ms"},
    {.Name = "--net-changes", .Flag = &TOptions::NetChanges},
    {.Name = "--lang", .Take = TakeLanguage},
    {.Name = "--trace", .Text = &TOptions::TraceFile},
    {.Name = "--json", .Flag = &TOptions::Json},
    {.Name = "--yes", .Short = "-y", .Flag = &TOptions::Yes},
    {.Name = "--no-reboot", .Flag = &TOptions::NoReboot},
    {.Name = "--quiet", .Short = "-q", .Flag = &TOptions::Quiet},
    {.Name = "--hosts", .Text = &TOptions::HostsFile, .Empty = "empty file name in --hosts"},
    {.Name = "--parallel",
     .Number = &TOptions::Parallel,
     .Low = 1,
     .High = 4096,
     .Expected = "1..4096"},
    {.Name = "--port",
     .Number = &TOptions::DefaultPort,
     .Low = 1,
     .High = 65535,
     .Expected = "a port 1..65535"},
    {.Name = "--report", .Text = &TOptions::Report, .Empty = "empty value for --report"},
    {.Name = "--only", .Text = &TOptions::Only, .Empty = "empty value for --only"},
    {.Name = "--max-fail", .Text = &TOptions::MaxFail, .Empty = "empty value for --max-fail"},
    {.Name = "--unit", .Text = &TOptions::LogUnit, .Empty = "empty value for --unit"},
    {.Name = "--since", .Text = &TOptions::LogSince, .Empty = "empty value for --since"},
    {.Name = "--until", .Text = &TOptions::LogUntil, .Empty = "empty value for --until"},
    {.Name = "--retry", .Number = &TOptions::Retry, .Low = 0, .High = 10, .Expected = "0..10"},
    {.Name = "--canary",
     .Number = &TOptions::Canary,
     .Low = 1,
     .High = 1000000,
     .Expected = "a number of units from 1"},
    {.Name = "--watch", .Text = &TOptions::Watch, .Empty = "empty folder name in --watch"},
    {.Name = "--units", .Text = &TOptions::UnitsFile, .Empty = "empty file name in --units"},
    {.Name = "--pool", .Text = &TOptions::Pool, .Empty = "empty value for --pool"},
    {.Name = "--state", .Text = &TOptions::StateFile, .Empty = "empty file name in --state"},
    {.Name = "--once",
     .Number = &TOptions::Once,
     .Low = 1,
     .High = 1000000,
     .Expected = "a number of units from 1"},
    {.Name = "--present", .Flag = &TOptions::Present},
    {.Name = "--labels", .Text = &TOptions::Labels, .Empty = "empty file name in --labels"},
    {.Name = "--verbose", .Short = "-v", .Flag = &TOptions::Verbose},
    {.Name = "--check", .Flag = &TOptions::Check},
    {.Name = "--detailed-exitcode", .Flag = &TOptions::DetailedExitcode},
    {.Name = "--allow-lockout", .Flag = &TOptions::AllowLockout},
    {.Name = "--diff", .Flag = &TOptions::Diff},
    {.Name = "--as-guide", .Flag = &TOptions::AsGuide},
};

const TCliOption* FindCliOption(std::string_view name) {
  for (const TCliOption& option : kCliOptions)
    if (name == option.Name || (!option.Short.empty() && name == option.Short)) return &option;
  return nullptr;
}

// The value of a non-switch option into the options.
bool TakeValue(const TCliOption& option, const std::string& v, TOptions& o, std::string& error) {
  if (option.Take) return option.Take(o, v, error);
  if (option.Also) o.*option.Also = true;
  if (option.Number) {
    if (ParseInt(v, option.Low, option.High, o.*option.Number)) return true;
    error = "bad value for " + std::string(option.Name) + ": " + QuotedText(v) + " (expected " +
            std::string(option.Expected) + ")";
    return false;
  }
  if (!option.Empty.empty() && v.empty()) {
    error = std::string(option.Empty);
    return false;
  }
  o.*option.Text = v;
  return true;
}

// "--opt=value" is "--opt value"; a value so attached (marked) must be
// taken by its option, or the option takes none.
std::vector<std::pair<std::string, bool>> SplitAttachedValues(
    const std::vector<std::string>& given) {
  std::vector<std::pair<std::string, bool>> args;
  for (const std::string& a : given) {
    const std::size_t eq = a.find('=');
    if (a.starts_with("--") && eq != std::string::npos && eq > 2) {
      args.emplace_back(a.substr(0, eq), false);
      args.emplace_back(a.substr(eq + 1), true);
    } else {
      args.emplace_back(a, false);
    }
  }
  return args;
}

// The command and its arguments, once the options are read.
bool CheckCommand(TOptions& o, std::string& error) {
  if (o.Command == "log") return CheckLogOptions(o, error);
  const char* logOnly = !o.LogUnit.empty()    ? "--unit"
                        : !o.LogSince.empty() ? "--since"
                        : !o.LogUntil.empty() ? "--until"
                                              : nullptr;
  if (logOnly) {
    error = std::string(logOnly) + " works only with log";
    return false;
  }
  if (IsUnitsCommand(o)) return CheckUnitsOptions(o, error);
  if (!CheckNoUnitsOptions(o, error)) return false;
  if (o.Tcp == o.Serial) {
    error = "give exactly one of --tcp HOST[:PORT] and --serial PORT";
    return false;
  }
  static const char* const commands[] = {"show",        "set",   "script", "factory-defaults",
                                         "erase-flash", "reboot"};
  if (o.Command.empty()) {
    error = "no command given";
    return false;
  }
  if (std::none_of(std::begin(commands), std::end(commands),
                   [&](const char* c) { return o.Command == c; })) {
    error = "unknown command " + QuotedText(o.Command);
    return false;
  }
  bool takesSettings = o.Command == "set" || o.Command == "script";
  if (o.AsGuide && !takesSettings) {
    error = "--as-guide works only with set and script";
    return false;
  }
  if (takesSettings && o.Arguments.empty()) {
    error = o.Command + " needs at least one KEY=VALUE";
    return false;
  }
  if (!takesSettings && !o.Arguments.empty()) {
    error = o.Command + " takes no arguments: " + QuotedText(o.Arguments.front());
    return false;
  }
  if (o.Tcp && (o.Command == "factory-defaults" || o.Command == "erase-flash")) {
    error = o.Command + " works only over the serial cable (--serial)";
    return false;
  }
  return true;
}

}  // namespace

bool ParseOptions(const std::vector<std::string>& given, TOptions& o, std::string& error) {
  const auto args = SplitAttachedValues(given);
  for (std::size_t i = 0; i < args.size(); ++i) {
    const auto& [a, attached] = args[i];
    if (attached) {
      const std::string& name = args[i - 1].first;
      error = "option " + name + " takes no value: " + QuotedText(name + "=" + a);
      return false;
    }
    if (!o.Command.empty() && (!a.starts_with("-") || a == "-")) {
      o.Arguments.push_back(a);
      continue;
    }
    const TCliOption* option = FindCliOption(a);
    if (!option && a.starts_with("-")) {
      error = "unknown option " + QuotedText(a);
      return false;
    }
    if (!option) {
      o.Command = a;
    } else if (option->Flag) {
      o.*option->Flag = true;
    } else if (i + 1 >= args.size()) {
      error = "option " + a + " needs a value";
      return false;
    } else if (!TakeValue(*option, args[++i].first, o, error)) {
      return false;
    }
  }
  if (o.Help || o.Version || o.ListKeys || o.ListOptions) return true;
  return CheckCommand(o, error);
}

std::string FormatGuideAdditions(const TQuillboxParams& named, const TQuillboxParams& guided) {
  std::string out;
  for (TParamField f : FieldsNotTaken(ComparedFields(), guided, named)) {
    // The fields that follow another have no key of their own.
    const bool follower = f == TParamField::VirtualTerminal || f == TParamField::AccessMask;
    const std::string name = f == TParamField::VirtualTerminal ? "virtual terminal"
                             : f == TParamField::AccessMask    ? "access mask"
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

namespace {

// One entry of a --help list: head, and text beside it from column 25,
// wrapped before column 80.
std::string HelpEntry(const std::string& head, const std::string& text) {
  constexpr std::size_t kColumn = 24, kWidth = 79;
  std::string out;
  const std::string indent(kColumn, ' ');
  std::string line = head.size() + 2 <= kColumn ? head + std::string(kColumn - head.size(), ' ')
                                                : (out += head + "\n", indent);
  bool empty = true;  // no word of the description on this line yet
  for (std::size_t at = 0; at < text.size();) {
    std::size_t end = std::min(text.find(' ', at), text.size());
    const std::string word = text.substr(at, end - at);
    if (!empty && line.size() + 1 + word.size() > kWidth) {
      out += line + "\n";
      line = indent;
      empty = true;
    }
    line += (empty ? "" : " ") + word;
    empty = false;
    at = end + 1;
  }
  return out + line + "\n";
}

// The keys of set as --help lists them, one a key from the settings table:
// "  key=VALUES" and its description.
std::string KeysHelp() {
  std::string out;
  for (const TSettingRow* row : SettableRows()) {
    std::string text(row->Help);
    if (!row->Numbers.empty()) text += ": " + SettingExpected(*row).substr(7);  // "one of "
    out += HelpEntry("  " + std::string(row->Key) + "=" + SettingHelpValues(*row), text);
  }
  return out;
}

// The reasons of a result, from their table.
std::string ReasonsHelp() {
  std::string out;
  for (const TReasonRow& row : Reasons())
    out += HelpEntry("  " + std::string(row.Code), std::string(row.Meaning));
  return out;
}

}  // namespace

std::string UsageText() {
  return R"(Usage: qbsetup-cli (--tcp HOST[:PORT] | --serial PORT) [options] COMMAND [KEY=VALUE...]
       qbsetup-cli (--tcp HOST[:PORT] | --serial PORT | --hosts FILE) [options]
                   show|backup DIR|apply FILE|apply DIR
       qbsetup-cli discover NETWORK [--port N] [--timeout MS] [--parallel N] [--json]
       qbsetup-cli provision [--watch DIR] [--units FILE.csv] [--pool LIST] [--once N]
                   [options] [DESIRED]
       qbsetup-cli log [--unit ADDRESS|MAC] [--since TIME] [--until TIME] [--json]

Reads and changes the settings of a Quillbox through its service menu, over
TCP (service port 99 unless HOST:PORT says otherwise) or over the serial
cable with the device in its setup mode (9600 baud, 8N1).

Commands:
  show                  load and print the settings
  set KEY=VALUE...      change settings, then print them as the device reports
                        them; over the serial cable the device is restarted
                        at the end (plastic model), as the wizard's Finish does
  script KEY=VALUE...   print the change script that set would send; sends nothing
  factory-defaults      restore the factory configuration (serial only)
  erase-flash           erase the data in the flash buffer (serial only)
  reboot                restart the device

Many units (over TCP or serial cables; a hosts file may hold both):
  discover NETWORK      find the units of NETWORK: an address, a range of last
                        octets (10.0.0.20-40) or a block of /16 ... /32; every
                        address is tried at once and each unit found is loaded.
                        One line per unit, in address order; a unit that
                        refuses administration over TCP (IP filter, TCP Setup
                        off) is a row that says so. Exit 3 when none
  backup DIR            write each unit's settings to DIR/<MAC address>.json
                        (show --json with host, port and the time, UTC)
  apply FILE            make each unit match FILE: one JSON object with keys
                        of set ({"speed": 19200, "parity": "E"}), or a backup
                        file, whose every field is put back as the unit
                        showed it (its ip, mask, gateway and MAC address are
                        left out unless --net-changes). Only what differs is
                        sent; a unit that matches is left alone. A unit's own
                        values in the hosts file win over FILE
  apply DIR             restore each unit from DIR/<its MAC address>.json, as
                        backup wrote it, every field as it was (its ip, mask
                        and gateway only with --net-changes; the units are
                        then read first, so that no two take one address); a
                        unit without a file is skipped. A field this unit
                        cannot take (a flow control its firmware lacks) is
                        named: unverified when it differs. Over a cable the
                        unit is finished as set finishes

  provision [DESIRED]   new units on a bench: watch the folder of --watch and
                        take each unit as its adapter is plugged in there (in
                        its setup mode): load it, know it by its MAC address,
                        give it the keys of DESIRED (as apply reads FILE; no
                        ip) with its row of --units or the next free address
                        of --pool, change, check and restart it as set does,
                        and announce it on one line with its adapter (and
                        the terminal bell unless --quiet) so that it can be
                        unplugged. A unit unplugged in the middle is a row
                        that says so and is taken again when plugged in
                        again. Ctrl-C ends the run after the units in
                        progress (a second one interrupts them), with the
                        summary; exit 0 when the last row of every unit
                        ended changed or unchanged

The change log:
  log                   the changes typed to units, one record each (time,
                        user, this computer's name, the unit's address and
                        MAC address, the command, the state, the settings
                        before and after as the unit showed them); every
                        run of set, apply, factory-defaults and of the
                        window program adds to it. --unit ADDRESS|MAC,
                        --since TIME and --until TIME (UTC, YYYY-MM-DD or
                        YYYY-MM-DDTHH:MM[:SS]) choose records; --json prints
                        them as they are kept

Keys:
)" + KeysHelp() +
         R"(
Options:
  --tcp HOST[:PORT]     reach the device over TCP; a numeric HOST is four
                        decimal parts 0..255 without leading zeros (other
                        spellings such as 127.1 or 010 are refused), a name
                        is looked up and the address reached is named
  --serial PORT         reach it over a serial port: COM1 (= /dev/ttyS0), a
                        path such as /dev/ttyUSB0, or a name under /dev
  --model plastic|metal the device model (serial; default plastic). The metal
                        model is switched back from setup mode by hand
  --timeout MS          TCP connect and read time-out (default 2000)
  --net-changes         allow changing ip, mask and gateway over TCP
  --lang cz|en|sk       language of the messages (default: the locale's, from
                        LC_ALL, LC_MESSAGES or LANG: cs gives cz, sk sk,
                        anything else en)
  --trace FILE          append every byte exchanged with the device to FILE
  --json                show the settings as one JSON object: the field names
                        of the settings record, words for the enumerations,
                        numbers as numbers, texts as UTF-8, plus
                        HeartBeatSupport and EnqAckSupport (1 offered, -1 not,
                        0 unknown)
  --yes                 answer yes to questions (factory-defaults, erase-flash,
                        tcpsetup=off or an IP filter over TCP)
  --no-reboot           set over the serial cable: leave the device in setup mode
  --as-guide            set, script: also send what the guide proposes with
                        every change (RepBuf for a flash buffer that is Off,
                        the virtual terminal following the download method,
                        the access mask equal to the access address, X and Y
                        port pairs 0.0); what it adds is listed first, and
                        what would rest on a line the unit did not show is
                        left out and named. Without it set changes only the
                        keys given
  --quiet               no progress texts, no bell (messages are still shown)
  --hosts FILE          in place of --tcp, for show, backup and apply: one unit
                        a line, HOST[:PORT] or a JSON object with "host",
                        "port" and the unit's own "settings" (discover --json
                        and the result lines of this tool are such lines);
                        "#" comments; "-" reads standard input. Or CSV: a
                        header "host,port,KEY,..." (keys of set; the CSV's
                        port is the service port), then a row per unit; an
                        empty cell sets nothing. Cells may be separated by
                        ";" as a Czech or Slovak spreadsheet writes them; a
                        header "host" alone is one too, and a --report CSV
                        is a hosts file (its state, reason and mac are read).
                        A key or a column given twice is refused. A host
                        serial:PORT is a unit on that serial port
                        (serial:/dev/ttyUSB0, serial:/dev/serial/by-id/...),
                        of the model of the JSON line's "model" or the CSV's
                        model column (plastic or metal), else of --model;
                        each port is opened, locked, set and restored as
                        --serial does, and a port named twice, also under
                        two names, is refused before any contact
  --parallel N          units at a time (default 16; discover: addresses, 256)
  --port N              service port of discover and of host lines without one
                        (default 99)
  --verbose             discover: also list open ports where no unit answered
  --check               apply: send nothing, report what would change, and end
                        with a plan: each key, from which values to which, on
                        how many units
  --detailed-exitcode   apply --check: exit 2 when a change is pending (0
                        when none, 1 when a unit failed)
  --allow-lockout       apply: a unit that takes an IP filter keeping this
                        computer out (with --yes) still ends the run with 0
  --diff                apply: print the before and after lines of each key
  --only STATE[,STATE]  --hosts: only the units whose result line (or row of a
                        report) has one of these states, or reason=REASON
                        (--only failed,unverified retries; --only
                        reason=ip-filter). A line's MAC address must be the
                        unit's found there, or it is another unit, left alone
  --retry N             try a unit that could not be reached at all N more
                        times, after a pause of 1, 2, 4 ... s (default 0);
                        each retry is noted on standard error unless --quiet
  --report FILE         write every unit's row (host, port, MAC, firmware,
                        state, changes, error) to FILE, CSV for a name ending
                        in .csv, one HTML page with the run and its reasons
                        for .html, else JSON lines (.jsonl); each row as its
                        unit ends, so a run cut short leaves those so far
  --canary N            apply: change the first N units alone; go on only if
                        each of them ended changed or unchanged
  --max-fail K|P%       start no new unit once K units (P% of them) failed or
                        are unverified; the rest are not contacted
  --unit ADDRESS|MAC    log: the records of this unit only
  --since TIME          log: the records from TIME on (UTC)
  --until TIME          log: the records up to TIME (UTC)
  --watch DIR           provision: the folder where adapters appear when
                        plugged in (default /dev/serial/by-id), watched by
                        the kernel's notices; it may be missing until the
                        first adapter makes it
  --units FILE          provision: a CSV of each unit's own values, a header
                        "mac,KEY,..." (keys of set, such as mac,ip,gateway),
                        then a row per unit by its MAC address; "," or ";"
                        between cells. A unit without a row is skipped unless
                        --pool gives it an address
  --pool LIST           provision: the addresses to give (ip), in order, to
                        the units without a row: addresses, ranges such as
                        10.0.0.20-40 and blocks, comma-separated; the gateway
                        of DESIRED and the rows' addresses are never given.
                        No address is given twice: the record of --state
                        keeps which unit got which, so a stopped run resumes
                        and a unit plugged in again keeps its address
  --state FILE          provision: that record (JSON, replaced safely; one
                        run at a time); default
                        $XDG_STATE_HOME/qbsetup/pool.json, by default
                        ~/.local/state/qbsetup/pool.json
  --once N              provision: end once N units are done (changed or
                        unchanged, each counted once)
  --present             provision: also take the adapters plugged in before
                        the run started (else they are named and left alone)
  --labels FILE         provision, backup: a label sheet (CSV) for a label
                        printer's software, one row per unit done: mac, ip,
                        mask, gateway, port, speed, databits, parity,
                        stopbits, flow, firmware, unit and the time; the rows
                        of an earlier sheet are kept, a unit's replaced
  --help                this text
  --version             the version of qbsetup-cli

Settings and scripts go to standard output; progress and messages to
standard error.

With --hosts (and for discover --json) each unit's result is one line; with
--json a JSON object with every key of docs/result.schema.json, null where
unknown: "host" (serial:PORT for a serial unit), "port", "state", "changed",
"failed", "reason", "changes" {"key": [before, after]} (a restore: each field
by its name in the backup), "error", "mac", "firmware" and "device" (the
settings the unit's own screen showed last). A unit's state is one of
changed, unchanged, would-change (--check), failed (nothing was changed, or
the unit refused),
unverified (a change was sent but what the unit holds after it was not seen:
interrupted, link lost, another MAC address at the address), skipped or
not-contacted. A summary counting every state goes to standard error, and on
a terminal a progress line unless --quiet. One unit's failure never stops
the others; the exit code is then 1, or 3 or 4 when every failure has a
reason of that code (nothing answered; the units refuse administration over
TCP). An ip for more than one unit (in FILE, in two units' own values, in
backups, or one backup that two units showing one MAC address would take)
is refused with exit 2 before any change, and so is moving a unit onto the
address of another listed unit, unless that one is listed before and moves
away itself (the later then waits for it). An IP filter over TCP needs --yes;
without it the refusal names each unit it would keep out. A run holds about
three open files per unit at a time: --parallel is lowered to what this
computer allows (said once). Every option also takes the --opt=value form.

Reasons ("reason" of a result line, a column of --report, --only reason=...):
)" + ReasonsHelp() +
         R"(
Exit codes:
  0  done
  1  the exchange with the device failed (the message says why)
  2  bad usage or a bad value (the message names the key and the value)
  3  no connection could be made
  4  the device refuses administration over TCP (its TCP Setup is off, or
     it closes the connection before its prompt: the message quotes the
     unit and says which of TCP Setup off and an IP filter that does not
     admit this computer its words mean, or both when they mean neither);
     also after a reboot when the unit restarted and now refuses
  128 + N  interrupted by signal N (SIGINT, SIGTERM, SIGHUP); the link is
     closed the ordinary way first
  141  standard output was closed before everything was written (its
     reader went away); the link is closed the ordinary way first

A restart counts only when the unit goes: over TCP it drops the link after
the echo of the line that restarts it; over the cable the line falls silent
and a unit that comes back by itself greets again. A prompt instead, or a
link left open and silent, is "did not restart" (exit 1). An interrupt after
lines were typed says how many, that the unit may hold them, and the show
command that reads it.

Serial ports:
  A serial port belongs to a group, on Debian and Ubuntu usually dialout;
  only its members may open it. When the port cannot be opened for lack of
  rights, the message names the group when that group may read and write
  the port. Join it with "sudo adduser $USER dialout" and log in again. A
  port that does not exist, is a folder, a file or no serial port, or that
  another program holds, is said to be so.

Files:
  The texts of the messages travel inside the program file. Events without
  a message go to qbsetup-cli.LOG in $XDG_CONFIG_HOME/QBSetup/ (by default
  ~/.config/QBSetup/), or beside a copy of the program in a folder of its
  own that the user may write to; --trace writes where it is told. The
  change log is changes.jsonl in $XDG_STATE_HOME/qbsetup/ (by default
  ~/.local/state/qbsetup/), or beside such a copy of the program.

Examples:
  qbsetup-cli --tcp 192.168.1.50 show --json
  qbsetup-cli --serial /dev/ttyUSB0 set speed=19200 parity=E
  qbsetup-cli discover 192.168.1.0/24 --json > fleet.jsonl
  qbsetup-cli --hosts fleet.jsonl backup backups
  qbsetup-cli --hosts fleet.jsonl apply backups/00-20-4A-8C-11-05.json --diff
  qbsetup-cli provision --pool 10.0.0.20-59 --labels labels.csv site.json
)";
}

std::string KeyListText() {
  std::string out;
  for (const TSettingRow* row : SettableRows()) {
    out += row->Key;
    for (const TSettingChoice& c : row->Choices) (out += ' ') += c.Word;
    for (std::uint32_t n : row->Numbers) out += ' ' + std::to_string(n);
    out += '\n';
  }
  return out;
}

std::string OptionListText() {
  std::string out;
  for (const TCliOption& option : kCliOptions)
    if (!option.Hidden) (out += option.Name) += option.Flag ? "\n" : " VALUE\n";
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
  if (InterruptRequested()) return nullptr;
  // A port refused for lack of rights was explained by the engine's
  // message, with the group to join.
  if (r < 0) {
    exit = kExitNoConnection;
    return nullptr;
  }
  if (r == 0 || !slot) {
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
    std::fprintf(stderr, "qbsetup-cli: %s is %s\n", o.Host.c_str(), slot->PeerAddress().c_str());
  return slot;
}

// A change the change log could not take is still made: the user is told
// that no record of it was kept.
void WarnNotRecorded(const std::string& error) {
  if (!error.empty())
    std::fprintf(stderr, "qbsetup-cli: warning: the change is not recorded: %s\n", error.c_str());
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
      added += "  not derived: the unit did not show its " + FieldWords(f) + "\n";
    std::fprintf(stderr, "qbsetup-cli: as the guide proposes, also:\n%s%s",
                 nothing ? "  (nothing)\n" : "", Cp1250ToUtf8(added).c_str());
  }
  if (o.Command == "script") {
    PrintOut(FormatScript(BuildChangeScript(c)));
    return kExitDone;
  }
  if (!c.SerialMode && c.TcpSetupOff) {
    RunExchange(c, ui, TExchangeMode::Apply, BuildChangeScript(c));  // tells the user
    return kExitTcpRefused;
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
      std::fprintf(stderr, "qbsetup-cli: the device does not show every requested value:\n%s",
                   Cp1250ToUtf8(details).c_str());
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
    RunExchange(c, ui, TExchangeMode::Reboot, "");  // tells the user
    return kExitTcpRefused;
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
    const TRefusal why = static_cast<TRefusal>(c.LastExchange.Refusal);
    const char* settings = why == TRefusal::IpFilter      ? "access=0.0.0.0"
                           : why == TRefusal::TcpSetupOff ? "tcpsetup=on"
                                                          : "access=0.0.0.0 tcpsetup=on";
    std::fprintf(stderr,
                 "qbsetup-cli: to get back in over TCP, over the serial cable: qbsetup-cli "
                 "--serial PORT set %s\n",
                 settings);
    return kExitTcpRefused;
  }
  return ok && c.SerialMode ? kExitDone : ExchangeFailed(c);
}

int RunTool(const std::vector<std::string>& args) {
  TOptions o;
  std::string error;
  if (!ParseOptions(args, o, error)) return Fail(error);
  if (o.Help) {
    PrintOut(UsageText());
    return kExitDone;
  }
  if (o.Version) {
    PrintOut(VersionText());
    return kExitDone;
  }
  if (o.ListKeys) {
    PrintOut(KeyListText());
    return kExitDone;
  }
  if (o.ListOptions) {
    PrintOut(OptionListText());
    return kExitDone;
  }
  if (o.Command == "log") return RunLog(o, ChangeLogPath());
  if (IsUnitsCommand(o)) return RunUnitsCommand(o);
  std::vector<TSetting> settings;
  if (!ParseSettings(o.Arguments, settings, error)) return Fail(error);
  {
    // What depends only on the link is refused before any connection.
    TQuillboxConnection probe;
    probe.SerialMode = o.Serial;
    if (!ApplySettings(settings, o, probe, error)) return Fail(error);
  }

  StartLanguage(o);
  TConsoleExchangeUi ui(CliText, [](std::string_view m) { return LangMessage(m); });
  ui.ShowProgress = !o.Quiet;
  ui.Interrupted = InterruptRequested;

  int exit = kExitFailed;
  const std::unique_ptr<TQuillboxConnection> slot = ConnectForCommand(o, ui, exit);
  if (!slot) return exit;
  TQuillboxConnection& c = *slot;

  if (o.Command == "show") {
    PrintSettings(c, o);
    return kExitDone;
  }
  if (o.Command == "set" || o.Command == "script") return RunSetCommand(c, ui, o, settings);
  return RunDeviceCommand(c, ui, o);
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
  const std::string kind = NotPlainFileKind(file);
  const std::string why =
      !kind.empty()
          ? "is " + kind + ", left alone"
          : "cannot be written (" + std::error_code(error, std::generic_category()).message() + ")";
  std::fprintf(stderr, "qbsetup-cli: the trace %s %s; the exchange goes on without it\n",
               file.c_str(), why.c_str());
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
    std::fprintf(stderr,
                 "qbsetup-cli: the exchange with the device was interrupted (%s); the link is "
                 "closed\n",
                 SignalName(sig));
    // Lines typed before the interrupt may be in force: what the unit holds
    // is not known (as a unit of the many-unit commands is "unverified").
    const TInterrupted& done = gInterrupted;
    if (done.LinesTyped > 0)
      std::fprintf(stderr,
                   "qbsetup-cli: %d line%s had been typed into the device; it may hold %s, so "
                   "what it holds is unverified; see it with: %s\n",
                   done.LinesTyped, done.LinesTyped == 1 ? "" : "s",
                   done.LinesTyped == 1 ? "it" : "them", done.ShowCommand.c_str());
    return 128 + sig;
  }
  if (OutputFailure() == EPIPE) {
    std::fprintf(stderr,
                 "qbsetup-cli: standard output was closed before everything was written (its "
                 "reader is gone); the link is closed\n");
    return kExitOutputClosed;
  }
  if (int error = OutputFailure()) {
    std::fprintf(stderr, "qbsetup-cli: standard output could not be written (%s)\n",
                 std::error_code(error, std::generic_category()).message().c_str());
    return code == kExitDone ? kExitFailed : code;
  }
  return code;
}

}  // namespace cli
