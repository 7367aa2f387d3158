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
#include <cstdio>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <thread>

#include "device/change_check.h"
#include "device/change_scripts.h"
#include "device/console_ui.h"
#include "device/exchange.h"
#include "device/settings_table.h"
#include "fleet/fleet.h"
#include "lang/lang.h"
#include "tools/qbsetup-cli/units.h"
#include "util/startup.h"
#include "util/text.h"

namespace cli {

// The tool is one face of the fleet core: the options, the keys of set and
// the formats are the core's own.
using namespace fleet;

namespace {

const char* SignalName(int sig) {
  return sig == SIGINT    ? "SIGINT"
         : sig == SIGTERM ? "SIGTERM"
         : sig == SIGHUP  ? "SIGHUP"
                          : "signal";
}

void PrintOut(const std::string& cp1250OrUtf8) {
  std::fwrite(cp1250OrUtf8.data(), 1, cp1250OrUtf8.size(), stdout);
  std::fflush(stdout);
}

// What the one unit of a run came to, for the JSON object that a --json run
// that fails still prints when it printed no settings.
struct TUnitRecord {
  bool Printed = false;  // the unit's settings went to standard output
  std::string Usage;     // a refusal of the command line, UTF-8
  std::optional<TJson> Device;
};

TUnitRecord& Record() {
  static TUnitRecord record;
  return record;
}

void PrintSettings(const TQuillboxConnection& c, const TOptions& o) {
  PrintOut(o.Json ? FormatJson(c) : Cp1250ToUtf8(FormatTable(c)));
  Record().Printed = true;
}

// The result line (docs/result.schema.json) of the unit named: failed, with
// what was told and the settings last shown.
std::string FailureLine(const TOptions& o, const std::string& messages) {
  TUnit unit;
  unit.Host = o.Tcp ? o.Host : o.SerialPort;
  unit.Port = o.Port;
  unit.Serial = o.Serial;
  TJson line = ResultObject(unit, TOutcome::Failed);
  const std::string told = OneLine(Record().Usage + "\n" + messages);
  line["error"] = told.empty() ? std::string(OutcomeName(TOutcome::Failed)) : told;
  if (const auto& device = Record().Device) {
    line["mac"] = device->value("mac", TJson());
    line["firmware"] = device->value("firmware", TJson());
    line["device"] = *device;
  }
  return JsonLine(line) + "\n";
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
  Record().Usage += message + "\n";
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
    error = "bad port in --tcp: \"" + v + "\"";
    return false;
  }
  if (o.Host.empty()) {
    error = "bad address in --tcp: \"" + v + "\"";
    return false;
  }
  return true;
}

bool TakeModel(TOptions& o, const std::string& v, std::string& error) {
  if (v != "plastic" && v != "metal") {
    error = "bad value for --model: \"" + v + "\" (expected plastic or metal)";
    return false;
  }
  o.Model = v == "metal" ? 1 : 0;
  return true;
}

bool TakeLanguage(TOptions& o, const std::string& v, std::string& error) {
  if (v != "cz" && v != "en" && v != "sk") {
    error = "bad value for --lang: \"" + v + "\" (expected cz, en or sk)";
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
    {.Name = "--retry", .Number = &TOptions::Retry, .Low = 0, .High = 10, .Expected = "0..10"},
    {.Name = "--canary",
     .Number = &TOptions::Canary,
     .Low = 1,
     .High = 1000000,
     .Expected = "a number of units from 1"},
    {.Name = "--verbose", .Short = "-v", .Flag = &TOptions::Verbose},
    {.Name = "--check", .Flag = &TOptions::Check},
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
    error = "bad value for " + std::string(option.Name) + ": \"" + v + "\" (expected " +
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
    error = "unknown command " + o.Command;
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
    error = o.Command + " takes no arguments: \"" + o.Arguments.front() + "\"";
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
      error = "option " + name + " takes no value: \"" + name + "=" + a + "\"";
      return false;
    }
    if (!o.Command.empty() && (!a.starts_with("-") || a == "-")) {
      o.Arguments.push_back(a);
      continue;
    }
    const TCliOption* option = FindCliOption(a);
    if (!option && a.starts_with("-")) {
      error = "unknown option " + a;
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

// The keys of set as --help lists them, one a key from the settings table:
// "  key=VALUES" and its description beside it from column 25, wrapped
// before column 80.
std::string KeysHelp() {
  constexpr std::size_t kColumn = 24, kWidth = 79;
  std::string out;
  for (const TSettingRow* row : SettableRows()) {
    std::string head = "  " + std::string(row->Key) + "=" + SettingHelpValues(*row);
    std::string text(row->Help);
    if (!row->Numbers.empty()) text += ": " + SettingExpected(*row).substr(7);  // "one of "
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
    out += line + "\n";
  }
  return out;
}

}  // namespace

std::string UsageText() {
  return R"(Usage: qbsetup-cli (--tcp HOST[:PORT] | --serial PORT) [options] COMMAND [KEY=VALUE...]
       qbsetup-cli (--tcp HOST[:PORT] | --serial PORT | --hosts FILE) [options]
                   show|backup DIR|apply FILE|apply DIR
       qbsetup-cli discover NETWORK [--port N] [--timeout MS] [--parallel N] [--json]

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

Many units (over TCP; backup and apply also for the one unit of --serial):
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
                        file (its ip, mask, gateway and MAC address are left
                        out unless --net-changes). Only the keys whose value
                        differs are sent; a unit that matches is left alone.
                        A unit's own values in the hosts file win over FILE
  apply DIR             restore each unit from DIR/<its MAC address>.json, as
                        backup wrote it (its ip, mask and gateway only with
                        --net-changes); a unit without a file is skipped.
                        Over --serial the unit is finished as set finishes

Keys:
)" + KeysHelp() +
         R"(
Options:
  --tcp HOST[:PORT]     reach the device over TCP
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
  --json                show the settings as one JSON object: each field by its
                        key of set in the words set takes (speed, parity,
                        tcpsetup ...), null where the unit did not show it,
                        then the same by the record's names of the first
                        versions (Speed, DataPort ...: aliases). A run that
                        fails prints one result line instead (see below)
  --yes                 answer yes to questions (factory-defaults, erase-flash,
                        tcpsetup=off or an IP filter over TCP)
  --no-reboot           set over the serial cable: leave the device in setup mode
  --as-guide            set, script: also send what the guide proposes with
                        every change (RepBuf for a flash buffer that is Off,
                        the virtual terminal following the download method,
                        the access mask equal to the access address, X and Y
                        port pairs 0.0); what it adds is listed first.
                        Without it set changes only the keys given
  --quiet               no progress texts (messages are still shown)
  --hosts FILE          in place of --tcp, for show, backup and apply: one unit
                        a line, HOST[:PORT] or a JSON object with "host",
                        "port" and the unit's own "settings" (discover --json
                        and the result lines of this tool are such lines);
                        "#" comments; "-" reads standard input. Or CSV: a
                        header "host,port,KEY,..." (keys of set; the CSV's
                        port is the service port), then a row per unit; an
                        empty cell sets nothing
  --parallel N          units at a time (default 16; discover: addresses, 256)
  --port N              service port of discover and of host lines without one
                        (default 99)
  --verbose             discover: also list open ports where no unit answered
  --check               apply: send nothing, report what would change
  --diff                apply: print the before and after lines of each key
  --only STATE[,STATE]  --hosts: only the units whose result line has one of
                        these states (--only failed,unverified retries)
  --retry N             try a unit that could not be reached at all N more
                        times, after a pause of 1, 2, 4 ... s (default 0);
                        each retry is noted on standard error unless --quiet
  --report FILE         write every unit's row (host, port, MAC, firmware,
                        state, changes, error) to FILE, CSV for a name ending
                        in .csv, else JSON lines (.jsonl)
  --canary N            apply: change the first N units alone; go on only if
                        each of them ended changed or unchanged
  --max-fail K|P%       start no new unit once K units (P% of them) failed or
                        are unverified; the rest are not contacted
  --help                this text
  --version             the version of qbsetup-cli

Settings and scripts go to standard output; progress and messages to
standard error.

With --hosts each unit's result is one line; with --json a JSON object with
every key of result.schema.json, null where unknown: "host", "port",
"state", "changed", "failed", "changes" {"key": [before, after]}, "error",
"mac", "firmware" and "device" (the settings the unit's own screen showed
last, as show --json prints them). A single unit's --json run that fails
prints such a line too. discover --json prints one line per address with
the keys of discover.schema.json: "host", "port", "state" (found, ip-filter,
tcp-setup-off, or no-unit with --verbose), "error", "mac", "firmware" and
"device". The schemas (JSON Schema 2020-12) are installed in
)" QB_SCHEMA_DIR R"(/: result.schema.json, discover.schema.json and
show.schema.json (the settings of one unit, with the aliases marked).
A unit's state is one of changed, unchanged,
would-change (--check), failed (nothing was changed, or the unit refused),
unverified (a change was sent but what the unit holds after it was not seen:
interrupted, link lost, another MAC address at the address), skipped or
not-contacted. A summary counting every state goes to standard error, and on
a terminal a progress line unless --quiet. One unit's failure never stops
the others; the exit code is then 1. An ip for more than one unit (in FILE,
or the same in two units' own values) is refused with exit 2 before any
contact. Every option also takes the --opt=value form.

Exit codes:
  0  done
  1  the exchange with the device failed (the message says why)
  2  bad usage or a bad value (the message names the key and the value)
  3  no connection could be made
  4  the device refuses administration over TCP (its TCP Setup is off, or
     it closes the connection before its prompt: the message says which of
     TCP Setup off and an IP filter that does not admit this computer the
     unit named, or both when it named neither)

Serial ports:
  A serial port belongs to a group, on Debian and Ubuntu usually dialout;
  only its members may open it. When the port cannot be opened for lack of
  rights, the message names the group when that group may read and write
  the port. Join it with "sudo adduser $USER dialout" and log in again. A
  port that does not exist, is a folder, a file or no serial port, or that
  another program holds, is said to be so.

  Over the cable a unit answers only in its setup mode (RS232 Setup); one
  that does not answer is most likely not in it, and the tool then says how
  to switch it in. The plastic model: power off, hold down the hidden button
  beside the serial connector and switch the power on, release the button
  once the green light blinks fast (about 5 seconds). The metal model: power
  off, DIP switch No. 1 to ON, power on (give --model metal).

Files:
  The texts of the messages travel inside the program file. Events without
  a message go to qbsetup-cli.LOG in $XDG_CONFIG_HOME/QBSetup/ (by default
  ~/.config/QBSetup/), or beside a copy of the program in a folder of its
  own that the user may write to; --trace writes where it is told.

Examples:
  qbsetup-cli --tcp 192.168.1.50 show --json
  qbsetup-cli --serial /dev/ttyUSB0 set speed=19200 parity=E
  qbsetup-cli discover 192.168.1.0/24 --json > fleet.jsonl
  qbsetup-cli --hosts fleet.jsonl backup backups
  qbsetup-cli --hosts fleet.jsonl apply backups/00-20-4A-8C-11-05.json --diff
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
    if (o.Serial && SilentOverCable(load)) ui.ShowMessage(SetupModeHint(o.Model));
    // A device that accepts the connection and closes it before it ever
    // shows its prompt refuses administration over TCP. Which of the two
    // reasons (TCP/IP setup Off, or an IP filter that does not let this
    // computer in) is what the unit said before it closed; when it said
    // neither, both are named.
    if (o.Tcp && ClosedBeforePrompt(load)) {
      ui.ShowMessage(RefusalMessage(static_cast<TRefusal>(load.Refusal)));
      exit = kExitTcpRefused;
    }
    return nullptr;
  }
  return slot;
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
    DeriveRequired(c, c.Current);
    if (!ApplySettings(settings, o, c, error)) return Fail(error);
    const std::string added = FormatGuideAdditions(named, c.Required);
    std::fprintf(stderr, "qbsetup-cli: as the guide proposes, also:\n%s",
                 added.empty() ? "  (nothing)\n" : Cp1250ToUtf8(added).c_str());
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
  if (InterruptRequested()) return kExitFailed;
  ui.ShowMessage(change.Message);
  if (change.Verdict == TChangeVerdict::Verified) DeriveRequired(c, c.Current);
  if (change.Verdict == TChangeVerdict::NotTaken || change.Verdict == TChangeVerdict::Unverified ||
      (change.Verdict == TChangeVerdict::Failed && change.ReadAfterFailure)) {
    // The unit stays in its setup mode, so that another value can be tried
    // at once.
    std::string details = FormatChangeDetails(change, c.Current);
    if (!details.empty())
      std::fprintf(stderr, "qbsetup-cli: the device does not show every requested value:\n%s",
                   Cp1250ToUtf8(details).c_str());
    PrintSettings(c, o);
    return change.Verdict == TChangeVerdict::Failed ? ExchangeFailed(c) : kExitFailed;
  }
  bool ok = change.Verdict != TChangeVerdict::Failed;
  if (ok && c.SerialMode && !o.NoReboot) ok = FinishSerial(c, ui, false);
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
    if (!RestoreFactoryDefaults(c, ui)) return ExchangeFailed(c);
    DeriveRequired(c, c.Current);
    // The device confirms with its prompt alone: what it holds now is for a
    // fresh show to read.
    ui.ShowMessage(CliText(kTextFactoryDefaultsRestored) + "|I:i-\xA6Oki");
    return kExitDone;
  }
  if (o.Command == "erase-flash") {
    if (!Confirm(CliText(kTextConfirmEraseFlash) + "|I:!-\xA6QB_Recycle", o)) return kExitUsage;
    if (!EraseFlash(c, ui)) return ExchangeFailed(c);
    ui.ShowMessage(CliText(kTextFlashErased) + "|I:i-\xA6Oki");
    return kExitDone;
  }
  // reboot
  bool ok = c.SerialMode ? FinishSerial(c, ui, true) : RebootDevice(c, ui);
  // Over TCP the engine saw the unit drop the link and show its menu again.
  if (ok && !c.SerialMode)
    ui.ShowMessage(CliText(kTextRestartedOverTcp) + "|*:" + c.Address() + "|I:i-\xA6Oki");
  return ok ? kExitDone : ExchangeFailed(c);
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
  ui.ShowProgress = !o.Quiet;
  ui.Interrupted = InterruptRequested;

  int code = kExitFailed;
  if (const std::unique_ptr<TQuillboxConnection> slot = ConnectForCommand(o, ui, code)) {
    code = RunLoaded(*slot, ui, o, settings);
    if (!slot->CurrentShown.Empty()) Record().Device = ShowObject(*slot);
  }
  // A script reads standard output: it gets one JSON object also when the
  // run failed before any settings could be printed.
  if (o.Json && code != kExitDone && !Record().Printed)
    PrintOut(FailureLine(o, Cp1250ToUtf8(ui.AllMessages)));
  return code;
}

int RunTool(const std::vector<std::string>& args) {
  Record() = TUnitRecord{};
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
  if (IsUnitsCommand(o)) return RunUnitsCommand(o);
  // From here the unit is named: a refusal is that unit's failure too.
  auto refuse = [&](const std::string& why) {
    const int code = Fail(why);
    if (o.Json) PrintOut(FailureLine(o, ""));
    return code;
  };
  std::vector<TSetting> settings;
  if (!ParseSettings(o.Arguments, settings, error)) return refuse(error);
  {
    // What depends only on the link is refused before any connection.
    TQuillboxConnection probe;
    probe.SerialMode = o.Serial;
    if (!ApplySettings(settings, o, probe, error)) return refuse(error);
  }
  return RunOnUnit(o, settings);
}

}  // namespace

int Run(const std::vector<std::string>& args) {
  // The connection is gone when RunTool returns: the line settings are put
  // back, the port's lock released, the socket closed.
  int code = RunTool(args);
  if (int sig = StopReason()) {
    std::fprintf(stderr,
                 "qbsetup-cli: the exchange with the device was interrupted (%s); the link is "
                 "closed\n",
                 SignalName(sig));
    return 128 + sig;
  }
  return code;
}

}  // namespace cli
