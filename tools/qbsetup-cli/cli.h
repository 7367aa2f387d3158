#pragma once
// qbsetup-cli: the command-line face of the device link, for scripted and
// remote work. The same connection, engine and change scripts as the window
// program; only the seam to the user differs (device/console_ui.h).
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "device/change_check.h"
#include "device/connection.h"
#include "device/console_ui.h"
#include "lang/lang.h"
#include "lang/text_numbers.h"

namespace cli {

// Exit codes.
inline constexpr int kExitDone = 0;
inline constexpr int kExitFailed = 1;
inline constexpr int kExitUsage = 2;
inline constexpr int kExitNoConnection = 3;
inline constexpr int kExitTcpRefused = 4;

struct TOptions {
  bool Tcp = false;
  bool Serial = false;
  std::string Host;
  int Port = kDefaultServicePort;
  std::string SerialPort;
  int Model = 0;  // 0 plastic, 1 metal
  int Timeout = 2000;
  bool NetChanges = false;
  std::string Language = LangCodeFromEnvironment();  // as the window program's first start
  std::string TraceFile;
  bool Json = false;
  bool Yes = false;
  bool NoReboot = false;
  bool Quiet = false;
  bool Help = false;
  bool Version = false;
  bool ListKeys = false;     // --list-keys, for the build (not in --help)
  bool ListOptions = false;  // --list-options, for the build (not in --help)
  std::string Command;
  std::vector<std::string> Arguments;  // KEY=VALUE of set and script
  // Many units (tools/qbsetup-cli/fleet.h).
  std::string HostsFile;  // --hosts: one unit a line; "-" standard input
  int Parallel = 0;       // units (discover: addresses) at a time; 0 the command's default
  int DefaultPort = 0;    // --port: service port of discover and of host lines without one
  bool Verbose = false;
  bool Check = false;  // apply: send nothing, report what would change
  bool Diff = false;   // apply: before and after lines for people
  // set, script: also what the guide proposes with every change (RepBuf for
  // a flash buffer that is off, the virtual terminal with the download
  // method, the access mask equal to the access address, the X and Y port
  // pairs cleared); the keys it adds are listed before anything is sent.
  bool AsGuide = false;
  std::string Report;   // --report: every unit's row, CSV or JSON lines by the extension
  std::string Only;     // --only: the states (comma list) of the hosts file's units to run
  int Retry = 0;        // --retry: tries more for a unit that could not be reached at all
  int Canary = 0;       // --canary: the first N units alone first
  std::string MaxFail;  // --max-fail: K or P%; empty: no limit
  // log: the records of one unit (an address or a MAC address) and of a
  // time span (UTC), each empty for all.
  std::string LogUnit, LogSince, LogUntil;
};

// One KEY=VALUE, checked and ready to apply.
struct TSetting {
  std::string Key;    // lower case
  std::string Value;  // as given
};

// The address this computer reaches host from (the local address of a link
// to it), as the routes choose it, without sending anything; empty when the
// host cannot be resolved or reached.
std::string LocalAddressTowards(const std::string& host, int port);
// An access key that turns an IP filter on over TCP needs --yes.
bool FilterNeedsYes(const TSetting& s, const TOptions& o, bool serialMode);
// The refusal of such a change without --yes; locals are the addresses this
// computer reaches the units from, those the filter would keep out named.
std::string AccessGuardText(const std::string& value, const std::vector<std::string>& locals);

// Whole decimal number low..high, nothing else. False leaves out alone.
bool ParseInt(std::string_view text, int low, int high, int& out);
// A key of set (lower case): download, speed, ..., tcpsetup.
bool IsSetKey(std::string_view key);

// Parses the command line (argv without the program name). False with a
// message that names the bad option or value.
bool ParseOptions(const std::vector<std::string>& args, TOptions& options, std::string& error);

// Checks one value against what the device offers for its key (the lists of
// the settings window: the ten speeds, 7 or 8 data bits, parity N O E M S, 1
// or 2 stop bits, the flow names, ports 0..65535, dotted IPv4 addresses). The
// key must be known and lower case. False with a message that names the key
// and the value.
bool CheckValue(const TSetting& s, std::string& error);

// Checks KEY=VALUE arguments without applying them: unknown keys and values
// that can never be right are refused here, before any connection.
bool ParseSettings(const std::vector<std::string>& args, std::vector<TSetting>& settings,
                   std::string& error);

// Applies the settings to c.Required (already derived from Current). Values
// that depend on the device or the link (flow-control options it lacks,
// network changes over TCP without --net-changes, switching TCP setup off
// over TCP without --yes) are refused here.
bool ApplySettings(const std::vector<TSetting>& settings, const TOptions& options,
                   TQuillboxConnection& c, std::string& error);

// The key of set a field belongs to ("speed"; "download" for the virtual
// terminal; "access" for the access mask); the port pairs, which no key
// sets, by the menu's words ("x-ports", "y-ports").
std::string FieldKey(TParamField field);
// The keys of fields, each once, joined by ", ".
std::string FieldKeyNames(const std::vector<TParamField>& fields);
// A field's value in the words set takes.
std::string FieldKeyText(TParamField field, const TQuillboxParams& p);
// After a change: one line for every field of the result's Differ and
// Unseen, with the value requested and the one in shown (the connection's
// Current): "speed: requested 19200, the device shows 9600", "speed:
// requested 19200, not shown by the device: unverified".
std::string FormatChangeDetails(const TChangeResult& r, const TQuillboxParams& shown);

// What --as-guide adds to the keys given, as lines "download=RepBuf
// (virtual terminal On)": the fields in which guided (the guide's request
// with the keys applied) differs from named (the keys applied to what the
// unit shows).
std::string FormatGuideAdditions(const TQuillboxParams& named, const TQuillboxParams& guided);

// The settings for people: one aligned "name  value" line per field.
std::string FormatTable(const TQuillboxConnection& c);
// One JSON object: the record's field names, words for the enumerations,
// numbers as numbers, texts as UTF-8; plus HeartBeatSupport and EnqAckSupport.
std::string FormatJson(const TQuillboxConnection& c);
// A change script with each line on its own output line, TAB shown as "\t".
std::string FormatScript(std::string_view script);

std::string UsageText();
// The keys of set, one a line, each followed by the values it offers (none
// for numbers and addresses): what the build writes into the bash
// completion.
std::string KeyListText();
// The options of --help, one a line, " VALUE" after each that takes one:
// what the build writes into the bash completion.
std::string OptionListText();
// "qbsetup-cli " and the version.
std::string VersionText();

// Language text n of the chosen language; the number when the data lack it.
std::string CliText(int n);
// Loads the texts of options.Language (says so on standard error when they
// are missing).
void StartLanguage(const TOptions& options);
// Makes SIGINT, SIGTERM and SIGHUP end the tool the ordinary way: a running
// exchange stops, the link is closed as always (line settings put back, lock
// released, socket closed), and Run tells so and returns 128 + the signal.
// A second signal ends the process at once. Call before any thread starts.
void WatchInterrupts();

// A TCP load that ended because the unit closed the session before its
// prompt: it refuses administration over TCP (TCP/IP setup Off, or an IP
// filter that keeps this computer out); text kTextClosedBeforePrompt says so.
bool ClosedBeforePrompt(const TExchangeReport& load);
// The message for such a session: the unit's own words decide the reason
// (its IP filter, or TCP Setup off); when it said neither, both are named.
std::string RefusalMessage(TRefusal refusal);

// One of those signals has come: no unit is contacted any more.
bool InterruptRequested();

// The finish of a change over the serial cable: restart the plastic model
// (force: any model) back into its normal mode; tell how to switch the metal
// model (or a unit that came back in setup mode) back by hand.
bool FinishSerial(TQuillboxConnection& c, TConsoleExchangeUi& ui, bool force);

// The whole tool; returns the exit code.
int Run(const std::vector<std::string>& args);

}  // namespace cli
