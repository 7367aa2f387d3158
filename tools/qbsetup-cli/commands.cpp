#include "tools/qbsetup-cli/commands.h"

#include "fleet/hosts.h"
#include "fleet/unit.h"
#include "lang/text_numbers.h"
#include "util/text.h"

namespace cli {

using fleet::TOptions;

namespace {

bool TakeTcp(TOptions& o, const std::string& v, std::string& error) {
  o.Tcp = true;
  const std::size_t colon = v.rfind(':');
  o.Host = v.substr(0, colon);
  if (colon != std::string::npos && !fleet::ParseInt(v.substr(colon + 1), 1, 65535, o.Port)) {
    error = fleet::TextOf(kTextBadTcpPort, {OutsideText(v)});
    return false;
  }
  // A numeric spelling the resolver reads in its own way ("127.0.71.010" is
  // .8 to it) would reach a unit nobody named.
  if (const std::string why = fleet::HostProblem(o.Host); !why.empty()) {
    error = fleet::TextOf(kTextBadTcpAddress, {OutsideText(v)}) + " (" + why + ")";
    return false;
  }
  // Only an address or a host name goes to the resolver: whatever else a
  // script hands over ("10.0.0.5;touch x", a URL) is a mistake to name.
  if (!fleet::IsHostText(o.Host)) {
    error = fleet::TextOf(kTextBadTcpAddress, {OutsideText(v)}) + " (" +
            fleet::TextOf(kTextExpectedHostAndPort) + ")";
    return false;
  }
  return true;
}

bool TakeModel(TOptions& o, const std::string& v, std::string& error) {
  if (v != "plastic" && v != "metal") {
    error =
        fleet::TextOf(kTextBadValue, {"--model", OutsideText(v), fleet::TextOf(kTextModelWords)});
    return false;
  }
  o.Model = v == "metal" ? 1 : 0;
  return true;
}

bool TakeLanguage(TOptions& o, const std::string& v, std::string& error) {
  // cs is the code the locale gives Czech; cz the one the program's
  // language files are named by.
  if (v != "cz" && v != "cs" && v != "en" && v != "sk") {
    error = fleet::TextOf(kTextBadValue, {"--lang", OutsideText(v), fleet::TextOf(kTextLangWords)});
    return false;
  }
  o.Language = v == "cs" ? "cz" : v;
  return true;
}

// The commands that reach units over a link, and those of a hosts file.
constexpr std::string_view kUnits =
    "show set script factory-defaults erase-flash reboot backup apply";
constexpr std::string_view kFleet = "show backup apply";
constexpr std::string_view kFleetAndBench = "show backup apply provision";

constexpr int Option(int i) { return kTextHelpFirstOption + i; }

const TCliOption kCliOptions[] = {
    {.Name = "--help", .Short = "-h", .Flag = &TOptions::Help, .Help = Option(0)},
    {.Name = "--version", .Short = "-V", .Flag = &TOptions::Version, .Help = Option(1)},
    {.Name = "--list-keys", .Flag = &TOptions::ListKeys, .Hidden = true},
    {.Name = "--list-options", .Flag = &TOptions::ListOptions, .Hidden = true},
    {.Name = "--list-commands", .Flag = &TOptions::ListCommands, .Hidden = true},
    {.Name = "--help-man", .Flag = &TOptions::HelpMan, .Hidden = true},
    {.Name = "--tcp",
     .Take = TakeTcp,
     .Value = "HOST[:PORT]",
     .Kind = TValueKind::Text,
     .For = kUnits,
     .Help = Option(2)},
    {.Name = "--serial",
     .Text = &TOptions::SerialPort,
     .Empty = kTextEmptyPort,
     .Also = &TOptions::Serial,
     .Value = "PORT",
     .Kind = TValueKind::Port,
     .For = kUnits,
     .Help = Option(3)},
    {.Name = "--model",
     .Take = TakeModel,
     .Value = "plastic|metal",
     .Kind = TValueKind::Words,
     .Words = "plastic metal",
     .For = "show set script factory-defaults erase-flash reboot backup apply provision",
     .Help = Option(4)},
    {.Name = "--timeout",
     .Number = &TOptions::Timeout,
     .Low = 100,
     .High = 600000,
     .Expected = "100..600000 ms",
     .Value = "MS",
     .Kind = TValueKind::Text,
     .Help = Option(5)},
    {.Name = "--net-changes",
     .Flag = &TOptions::NetChanges,
     .For = "set script apply",
     .Help = Option(6)},
    {.Name = "--lang",
     .Take = TakeLanguage,
     .Value = "cz|en|sk",
     .Kind = TValueKind::Words,
     .Words = "cz cs en sk",
     .Help = Option(7)},
    {.Name = "--trace",
     .Text = &TOptions::TraceFile,
     .Value = "FILE",
     .Kind = TValueKind::File,
     .Help = Option(8)},
    {.Name = "--json", .Flag = &TOptions::Json, .Help = Option(9)},
    {.Name = "--yes",
     .Short = "-y",
     .Flag = &TOptions::Yes,
     .For = "set factory-defaults erase-flash apply",
     .Help = Option(10)},
    {.Name = "--no-reboot", .Flag = &TOptions::NoReboot, .For = "set apply", .Help = Option(11)},
    {.Name = "--quiet", .Short = "-q", .Flag = &TOptions::Quiet, .Help = Option(12)},
    {.Name = "--hosts",
     .Text = &TOptions::HostsFile,
     .Empty = kTextEmptyFile,
     .Value = "FILE",
     .Kind = TValueKind::Hosts,
     .For = kFleet,
     .Help = Option(13)},
    {.Name = "--parallel",
     .Number = &TOptions::Parallel,
     .Low = 1,
     .High = 4096,
     .Expected = "1..4096",
     .Value = "N",
     .Kind = TValueKind::Text,
     .For = "discover show backup apply",
     .Help = Option(14)},
    {.Name = "--port",
     .Number = &TOptions::DefaultPort,
     .Low = 1,
     .High = 65535,
     .ExpectedText = kTextExpectedPort,
     .Value = "N",
     .Kind = TValueKind::Text,
     .For = "discover show backup apply",
     .Help = Option(15)},
    {.Name = "--report",
     .Text = &TOptions::Report,
     .Empty = kTextEmptyValue,
     .Value = "FILE",
     .Kind = TValueKind::Report,
     .For = kFleetAndBench,
     .Help = Option(16)},
    {.Name = "--only",
     .Text = &TOptions::Only,
     .Empty = kTextEmptyValue,
     .Value = "STATE[,STATE]",
     .Kind = TValueKind::States,
     .For = kFleet,
     .Help = Option(17)},
    {.Name = "--max-fail",
     .Text = &TOptions::MaxFail,
     .Empty = kTextEmptyValue,
     .Value = "K|P%",
     .Kind = TValueKind::Text,
     .For = kFleet,
     .Help = Option(18)},
    {.Name = "--retry",
     .Number = &TOptions::Retry,
     .Low = 0,
     .High = 10,
     .Expected = "0..10",
     .Value = "N",
     .Kind = TValueKind::Text,
     .For = kFleet,
     .Help = Option(19)},
    {.Name = "--canary",
     .Number = &TOptions::Canary,
     .Low = 1,
     .High = 1000000,
     .ExpectedText = kTextExpectedUnits,
     .Value = "N",
     .Kind = TValueKind::Text,
     .For = "apply",
     .Help = Option(20)},
    {.Name = "--unit",
     .Text = &TOptions::LogUnit,
     .Empty = kTextEmptyValue,
     .Value = "ADDRESS|MAC",
     .Kind = TValueKind::Text,
     .For = "log",
     .Help = Option(32)},
    {.Name = "--since",
     .Text = &TOptions::LogSince,
     .Empty = kTextEmptyValue,
     .Value = "TIME",
     .Kind = TValueKind::Text,
     .For = "log",
     .Help = Option(33)},
    {.Name = "--until",
     .Text = &TOptions::LogUntil,
     .Empty = kTextEmptyValue,
     .Value = "TIME",
     .Kind = TValueKind::Text,
     .For = "log",
     .Help = Option(34)},
    {.Name = "--watch",
     .Text = &TOptions::Watch,
     .Empty = kTextEmptyFolder,
     .Value = "DIR",
     .Kind = TValueKind::Folder,
     .For = "provision",
     .Help = Option(25)},
    {.Name = "--units",
     .Text = &TOptions::UnitsFile,
     .Empty = kTextEmptyFile,
     .Value = "FILE",
     .Kind = TValueKind::File,
     .For = "provision",
     .Help = Option(26)},
    {.Name = "--pool",
     .Text = &TOptions::Pool,
     .Empty = kTextEmptyValue,
     .Value = "LIST",
     .Kind = TValueKind::Text,
     .For = "provision",
     .Help = Option(27)},
    {.Name = "--state",
     .Text = &TOptions::StateFile,
     .Empty = kTextEmptyFile,
     .Value = "FILE",
     .Kind = TValueKind::File,
     .For = "provision",
     .Help = Option(28)},
    {.Name = "--once",
     .Number = &TOptions::Once,
     .Low = 1,
     .High = 1000000,
     .ExpectedText = kTextExpectedUnits,
     .Value = "N",
     .Kind = TValueKind::Text,
     .For = "provision",
     .Help = Option(29)},
    {.Name = "--present", .Flag = &TOptions::Present, .For = "provision", .Help = Option(30)},
    {.Name = "--labels",
     .Text = &TOptions::Labels,
     .Empty = kTextEmptyFile,
     .Value = "FILE",
     .Kind = TValueKind::File,
     .For = "provision backup",
     .Help = Option(31)},
    {.Name = "--verbose",
     .Short = "-v",
     .Flag = &TOptions::Verbose,
     .For = "discover",
     .Help = Option(21)},
    {.Name = "--check", .Flag = &TOptions::Check, .For = "apply", .Help = Option(22)},
    {.Name = "--detailed-exitcode",
     .Flag = &TOptions::DetailedExitcode,
     .For = "apply",
     .Help = Option(35)},
    {.Name = "--allow-lockout",
     .Flag = &TOptions::AllowLockout,
     .For = "apply",
     .Help = Option(36)},
    {.Name = "--diff", .Flag = &TOptions::Diff, .For = "apply", .Help = Option(23)},
    {.Name = "--as-guide", .Flag = &TOptions::AsGuide, .For = "set script", .Help = Option(24)},
};

constexpr int Example(int i) { return kTextHelpFirstExample + i; }

constexpr TCliExample kShowExamples[] = {{"qbsetup-cli --tcp 192.168.1.50 --json show", Example(0)},
                                         {"qbsetup-cli --hosts fleet.jsonl show", Example(1)}};
constexpr TCliExample kSetExamples[] = {
    {"qbsetup-cli --serial /dev/ttyUSB0 set speed=19200 parity=E", Example(2)},
    {"qbsetup-cli --tcp 192.168.1.50 --net-changes set ip=192.168.1.60", Example(3)}};
constexpr TCliExample kScriptExamples[] = {
    {"qbsetup-cli --tcp 192.168.1.50 script speed=19200 flow=rts/cts", Example(4)}};
constexpr TCliExample kFactoryExamples[] = {
    {"qbsetup-cli --serial COM1 factory-defaults", Example(5)}};
constexpr TCliExample kEraseExamples[] = {
    {"qbsetup-cli --serial /dev/ttyUSB0 --yes erase-flash", Example(6)}};
constexpr TCliExample kRebootExamples[] = {{"qbsetup-cli --tcp 192.168.1.50 reboot", Example(7)}};
constexpr TCliExample kDiscoverExamples[] = {
    {"qbsetup-cli discover 192.168.1.0/24 --json > fleet.jsonl", Example(8)}};
constexpr TCliExample kBackupExamples[] = {
    {"qbsetup-cli --hosts fleet.jsonl backup backups", Example(9)}};
constexpr TCliExample kApplyExamples[] = {
    {"qbsetup-cli --hosts fleet.jsonl apply backups/00-20-4A-8C-11-05.json --check --diff",
     Example(10)},
    {"qbsetup-cli --hosts results.jsonl --only failed,unverified apply desired.json", Example(11)},
    {"qbsetup-cli --tcp 192.168.1.50 apply backups", Example(12)},
    {"qbsetup-cli --hosts fleet.jsonl apply desired.json --check --detailed-exitcode",
     Example(17)}};
constexpr TCliExample kProvisionExamples[] = {
    {"qbsetup-cli provision --pool 10.0.0.20-59 --labels labels.csv site.json", Example(14)},
    {"qbsetup-cli provision --units units.csv --once 12 site.json", Example(15)}};
constexpr TCliExample kLogExamples[] = {
    {"qbsetup-cli log --unit 192.168.1.50 --since 2027-01-03", Example(16)}};
constexpr TCliExample kHelpExamples[] = {{"qbsetup-cli help apply", Example(13)}};

constexpr int Summary(int i) { return kTextHelpFirstSummary + i; }
constexpr int Command(int i) { return kTextHelpFirstCommand + i; }

const TCliCommand kCliCommands[] = {
    {"show", "(--tcp HOST[:PORT] | --serial PORT | --hosts FILE) [OPTION]... show", Summary(0),
     Command(0), false, kShowExamples},
    {"set", "(--tcp HOST[:PORT] | --serial PORT) [OPTION]... set KEY=VALUE...", Summary(1),
     Command(1), true, kSetExamples},
    {"script", "(--tcp HOST[:PORT] | --serial PORT) [OPTION]... script KEY=VALUE...", Summary(2),
     Command(2), true, kScriptExamples},
    {"factory-defaults", "--serial PORT [OPTION]... factory-defaults", Summary(3), Command(3),
     false, kFactoryExamples},
    {"erase-flash", "--serial PORT [OPTION]... erase-flash", Summary(4), Command(4), false,
     kEraseExamples},
    {"reboot", "(--tcp HOST[:PORT] | --serial PORT) [OPTION]... reboot", Summary(5), Command(5),
     false, kRebootExamples},
    {"discover", "discover NETWORK [OPTION]...", Summary(6), Command(6), false, kDiscoverExamples},
    {"backup", "(--hosts FILE | --tcp HOST[:PORT] | --serial PORT) [OPTION]... backup DIR",
     Summary(7), Command(7), false, kBackupExamples},
    {"apply", "(--hosts FILE | --tcp HOST[:PORT] | --serial PORT) [OPTION]... apply FILE|DIR",
     Summary(8), Command(8), true, kApplyExamples},
    {"provision", "provision [OPTION]... [DESIRED]", Summary(10), Command(10), false,
     kProvisionExamples},
    {"log", "log [--unit ADDRESS|MAC] [--since TIME] [--until TIME] [OPTION]...", Summary(11),
     Command(11), false, kLogExamples},
    {"help", "help [COMMAND]", Summary(9), Command(9), false, kHelpExamples},
};

}  // namespace

std::span<const TCliOption> CliOptions() { return kCliOptions; }

const TCliOption* FindCliOption(std::string_view name) {
  for (const TCliOption& option : kCliOptions)
    if (name == option.Name || (!option.Short.empty() && name == option.Short)) return &option;
  return nullptr;
}

bool OptionFor(const TCliOption& option, std::string_view command) {
  if (option.For.empty()) return true;
  for (std::string_view rest = option.For; !rest.empty();) {
    const std::size_t blank = rest.find(' ');
    if (rest.substr(0, blank) == command) return true;
    rest = blank == std::string_view::npos ? std::string_view() : rest.substr(blank + 1);
  }
  return false;
}

std::span<const TCliCommand> CliCommands() { return kCliCommands; }

const TCliCommand* FindCliCommand(std::string_view name) {
  for (const TCliCommand& command : kCliCommands)
    if (command.Name == name) return &command;
  return nullptr;
}

}  // namespace cli
