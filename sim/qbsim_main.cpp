// qbsim: a simulated Quillbox on a TCP port and/or a pseudo-terminal.
#include <signal.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "sim/commands.h"
#include "sim/device.h"
#include "sim/screen.h"
#include "sim/state_file.h"
#include "util/number.h"
#include "util/text.h"

namespace {

// Starts one simulated unit, or a bench of up to 256, from the command line and steers it by
// signals. ParseArguments looks option names up in tables whose functions write into SimOptions or
// TBenchOptions, then checks that the two sets fit together. main passes the result to Serve for
// one unit or to ServeBench for a bench. Both block the control signals before a SimDevice starts,
// then take them one at a time and turn them into calls on the devices until an ending signal
// comes. Terminal paths, addresses and plug events go to standard output, running messages and
// errors to standard error.
const char kHelp[] = R"HELP(Usage: qbsim [options]

A simulated Quillbox: the service menu (prompt "VEV51> ") over TCP and/or a
pseudo-terminal, so QBSetup and its tests can run without the hardware.

Transports (at least one):
  --tcp HOST:PORT       serve the menu over TCP, e.g. --tcp 127.0.0.1:9099
                        (the real unit uses port 99; port 0 picks a free one)
  --pty                 serve it over a new pseudo-terminal; its path is the
                        first line qbsim prints. Open it like a serial port.
  --pty-link PATH       also make PATH a symbolic link to that terminal
  --baud N              throttle terminal output to N baud (N/10 bytes/s)

The unit:
  --model plastic|metal plastic (default) restarts into normal mode and stays
                        silent on the serial line; metal comes back with its
                        prompt (its setup DIP switch is still on)
  --stays-in-setup      a plastic unit also comes back in setup mode
  --normal-mode         start in normal mode: the serial line takes call
                        records and never answers (TCP still serves the menu)
  --firmware VERSION    firmware version in the header (default 3.12)
  --no-heartbeat        firmware without "XOn/XOff with HeartBeat"
  --no-enqack           firmware without "Enq/Ack (Rx only)"
  --mac ADDRESS         MAC address shown on the menu
  --set KEY=VALUE       start with this setting (keys as in the state file:
                        Speed, Parity, IpAddress, TcpSetup, AccessAddress, ...)
  --restart-ms N        how long a restart keeps the unit away (default 1500)
  --erase-ms N          how long erasing the flash takes (default 800)
  --page N              "Press <Enter> to continue" after every N lines
  --prompt-only         answer a line of setting commands with the prompt
                        only (no menu); an empty line still shows the menu

Faults, for failure tests (--fault may be repeated):
  --fault no-echo       typed characters are not echoed
  --fault drop-after=N  answer N command lines, then drop the link when the
                        next one starts (TCP: closed; terminal: goes silent)
  --fault drop-on=LINE  drop the link when the command line LINE (as typed)
                        ends, before its echo: the line is lost
  --fault drop-after-echo=LINE
                        carry out the command line LINE, echo it, then drop
                        the link (a line with "R" restarts the unit as always)
  --fault omit-line=TEXT
                        leave the menu lines that begin with TEXT ("&B: Speed")
                        out of every menu screen
  --fault garbage       garbage bytes inside every menu screen
  --fault slow-prompt=MS every prompt comes MS milliseconds late
  --fault no-return     after a restart the unit never comes back
  --fault new-mac=MAC   after a restart another unit, of MAC, answers instead
  --fault refuse=KEY    answer the command KEY with its error text even for a
                        valid value, keeping the old one: a menu key (&B, J,
                        I, %S, ...) or a setting name (speed, port, ip, ...)

Behaviour: a TCP connect gets a greeting and the prompt; an empty line shows
the menu; every typed character is echoed and every line ended with CR LF;
several commands on one line ("&B19200&PE") are applied one after another;
"R" anywhere in a line restarts the unit when the line is done, which drops
every TCP link for the restart time. IP address, TCP/IP setup and IP filter
take effect at the restart; after it the unit listens at its new address when
that is a loopback address (same port), else where it listened before. With
TCP/IP setup Off a TCP connect is refused with a short notice; with the IP
filter on (access address not 0.0.0.0) connections from other addresses are
closed at once. Bad input gets a short error line and the prompt.

Signals: SIGUSR1 switches the unit off and on in setup mode (as when the setup
button is held at power-on); SIGINT, SIGTERM and SIGHUP end qbsim.

A bench of units on serial cables (in place of --tcp and --pty):
  --units N             N units (1 ... 256), each on a pseudo-terminal of its
                        own with a MAC address and state of its own: the first
                        has the MAC of --mac (default 00:20:4A:B0:00:01), the
                        next ones count up. Every other option holds for each
  --plug-dir DIR        where a unit's adapter appears when plugged in: a
                        link DIR/usb-QBSim_Bench_Adapter_QB0001-if00-port0 to
                        its terminal, as /dev/serial/by-id has one; unplugged,
                        the terminal hangs up and the link goes
  --plug-every MS       plug the units in one after another, the first at
                        once and each next one MS later (0: all at once);
                        without it units are plugged in by SIGUSR1 only
  --unplug-after MS     unplug each unit MS after it was plugged in
  --state-dir DIR       keep each unit's configuration in DIR/<MAC>.state
  A plugged unit waits at its prompt in setup mode, as a unit a technician
  has put in setup mode. SIGUSR1 plugs in the first unit (by its number)
  that is not plugged in, SIGUSR2 unplugs the one plugged in longest ago. qbsim prints a first
  line "bench N units in DIR", then "plugged I LINK TERMINAL" and
  "unplugged I LINK" as it happens; the log (--log) names each unit's
  channels sim1, pty1 ... simN, ptyN.

Other options:
  --help                this text
  --version             the version of qbsim

Exit codes:
  0  ended by a signal
  1  the simulated unit could not start (the port is taken, no terminal)
  2  bad usage

Serial ports:
  The pseudo-terminal belongs to the user who started qbsim (group tty), so
  only that user's programs may open it. A real port belongs to a group,
  usually dialout: join it with "sudo adduser $USER dialout" and log in again.

Files:
  --state FILE          load the configuration from FILE when it exists and
                        save it there after every change
  --log FILE            append every received line and every event, with
                        time stamps: "YYYY-MM-DD HH:MM:SS.mmm CHANNEL < line"
                        for lines ("*" instead of "<" for events); bytes
                        outside printable ASCII are written as \xNN

Examples:
  qbsim --tcp 127.0.0.1:9099          then: socat - TCP:127.0.0.1:9099
  qbsim --pty --model metal           first line: the terminal to open
  qbsim --tcp 127.0.0.1:0 --pty --state unit.state
                                      both links on one unit, its settings
                                      kept in unit.state
  qbsim --units 8 --plug-dir /tmp/by-id --plug-every 2000 --baud 9600
                                      eight units plugged in one by one
)HELP";

// A text of more than nine characters is turned down before it is parsed, so an accepted number is
// at most 999999999 and fits a 32-bit int. With the limits 0 and 65535, "9099" gives 9099 and
// "70000" fails. On failure *value keeps what it held.
bool ParseBounded(std::string_view text, long low, long high, long* value) {
  const auto v = text.size() > 9 ? std::nullopt : ParseNumber(text, low, high);
  if (v) *value = *v;
  return v.has_value();
}

// Returns the exit code for bad usage, so that a caller can complain and leave in one statement.
int Usage(const std::string& message) {
  std::cerr << "qbsim: " << message << "\nTry 'qbsim --help'.\n";
  return 2;
}

// A number of low ... high from text into the options' member.
template <long Low, long High, int qbsim::SimOptions::*Member>
bool TakeNumber(qbsim::SimOptions& o, const std::string& text) {
  // The limits and the member are template arguments, so each use in kOptions is a plain function
  // that fits the take pointer there. The member is written only after the number has passed.
  long n = 0;
  if (!ParseBounded(text, Low, High, &n)) return false;
  o.*Member = static_cast<int>(n);
  return true;
}

// Splits at the last colon, so a host that itself contains colons stays whole: "::1:9099" gives
// the host "::1" and port 9099. A missing colon, an empty host or a port outside 0 ... 65535 fails
// before the options are touched.
bool TakeTcp(qbsim::SimOptions& o, const std::string& text) {
  const std::size_t colon = text.rfind(':');
  long port = 0;
  if (colon == std::string::npos || colon == 0 ||
      !ParseBounded(std::string_view(text).substr(colon + 1), 0, 65535, &port))
    return false;
  o.tcpAddress = text.substr(0, colon);
  o.tcpPort = static_cast<std::uint16_t>(port);
  return true;
}

// The options without a value.
struct TSimSwitch {
  std::string_view name;
  // A plain function pointer is enough because the lambdas in the table capture nothing; whatever
  // they change must be reached through o.
  void (*set)(qbsim::SimOptions& o);
};

// Each entry sets a fixed value, so repeating a switch changes nothing and the order of switches
// does not matter.
const TSimSwitch kSwitches[] = {
    {"--pty", [](qbsim::SimOptions& o) { o.pty = true; }},
    {"--stays-in-setup", [](qbsim::SimOptions& o) { o.hardware.staysInSetup = true; }},
    {"--normal-mode", [](qbsim::SimOptions& o) { o.startInSetupMode = false; }},
    {"--no-heartbeat", [](qbsim::SimOptions& o) { o.hardware.heartBeat = false; }},
    {"--no-enqack", [](qbsim::SimOptions& o) { o.hardware.enqAck = false; }},
    {"--prompt-only", [](qbsim::SimOptions& o) { o.menuAfterCommand = false; }},
};

// A text into the options' member.
template <std::string qbsim::SimOptions::*Member>
bool TakeText(qbsim::SimOptions& o, const std::string& text) {
  o.*Member = text;
  return true;
}

// The options with a value, the next argument.
struct TSimOption {
  std::string_view name;
  // Takes the value into the options; false when it cannot be used.
  bool (*take)(qbsim::SimOptions& o, const std::string& value);
  const char* missing;   // the complaint when the value is missing
  const char* unusable;  // ... when it cannot be used; null: the same
};

// An option given twice keeps its last value, except --set, whose texts add up. A null in the last
// column makes ParseArguments use the complaint before it for both cases.
const TSimOption kOptions[] = {
    {"--tcp", TakeTcp, "--tcp needs HOST:PORT",
     "--tcp needs HOST:PORT, for example 127.0.0.1:9099"},
    {"--pty-link",
     [](qbsim::SimOptions& o, const std::string& v) {
       o.ptyLink = v;
       // A link is of no use without a terminal, so --pty-link implies --pty. The check in
       // ParseArguments that bars --pty beside --units relies on this to catch --pty-link too.
       o.pty = true;
       return true;
     },
     "--pty-link needs a path", nullptr},
    {"--baud", TakeNumber<50, 4000000, &qbsim::SimOptions::baud>,
     "--baud needs a rate of 50 ... 4000000", nullptr},
    {"--model",
     [](qbsim::SimOptions& o, const std::string& v) {
       if (v != "plastic" && v != "metal") return false;
       o.hardware.model = v == "metal" ? qbsim::Model::Metal : qbsim::Model::Plastic;
       return true;
     },
     "--model needs plastic or metal", nullptr},
    {"--firmware",
     [](qbsim::SimOptions& o, const std::string& v) {
       // Stored first and tested after: when this returns false, ParseArguments ends with a usage
       // error and the options are not used.
       o.hardware.firmwareVersion = v;
       return !v.empty();
     },
     "--firmware needs a version", nullptr},
    {"--mac",
     [](qbsim::SimOptions& o, const std::string& v) {
       o.config.MacAddress = v;
       return !v.empty();
     },
     "--mac needs an address", nullptr},
    {"--set",
     [](qbsim::SimOptions& o, const std::string& v) {
       // The setting is tried on a throwaway configuration, so a bad key or value is reported
       // while the command line is read. Only the text is kept, one line for each --set in the
       // order given: "Speed=9600" and then "Parity=1" would become two lines of o.settings.
       qbsim::DeviceConfig probe;
       if (qbsim::ParseState(v, probe) != 1) return false;
       o.settings += v + "\n";
       return true;
     },
     "--set needs KEY=VALUE with a key of the state file and a usable value", nullptr},
    {"--restart-ms", TakeNumber<0, 600000, &qbsim::SimOptions::restartMs>,
     "--restart-ms needs 0 ... 600000", nullptr},
    {"--erase-ms", TakeNumber<0, 600000, &qbsim::SimOptions::eraseMs>,
     "--erase-ms needs 0 ... 600000", nullptr},
    {"--page", TakeNumber<0, 10000, &qbsim::SimOptions::pageLines>, "--page needs a line count",
     nullptr},
    {"--state", TakeText<&qbsim::SimOptions::stateFile>, "--state needs a file", nullptr},
    {"--log", TakeText<&qbsim::SimOptions::logFile>, "--log needs a file", nullptr},
};

// A bench of units on serial cables (--units).
struct TBenchOptions {
  // Zero means that no bench was asked for; --units accepts 1 as its lowest number, so the user
  // cannot enter a zero.
  int units = 0;
  // ParseArguments insists on this folder when there are units; the adapter links are made in it.
  std::string dir;
  int plugEvery = -1;   // ms; -1: by signal only
  int unplugAfter = 0;  // ms; 0: never
  // When empty, the units get no state file, because ParseArguments does not let --state through
  // together with --units.
  std::string stateDir;
};

// Like TakeNumber, but with the limits as ordinary arguments, for the lambdas of kBenchOptions. On
// failure out keeps its value.
bool TakeBenchNumber(std::string_view text, long low, long high, int& out) {
  long n = 0;
  if (!ParseBounded(text, low, high, &n)) return false;
  out = static_cast<int>(n);
  return true;
}

// A counterpart of TSimOption for the options that write into TBenchOptions. One complaint serves
// both a missing and an unusable value.
struct TBenchOption {
  std::string_view name;
  bool (*take)(TBenchOptions& b, const std::string& value);
  const char* complaint;
};

// The limits stand in the calls, in the complaints and partly in kHelp, so a change to one has to
// be carried to the others by hand. The lowest --unplug-after is 1 because 0 stands for never,
// while --plug-every takes 0 as all at once.
const TBenchOption kBenchOptions[] = {
    {"--units",
     [](TBenchOptions& b, const std::string& v) { return TakeBenchNumber(v, 1, 256, b.units); },
     "--units needs a number of units, 1 ... 256"},
    {"--plug-dir",
     [](TBenchOptions& b, const std::string& v) {
       b.dir = v;
       return !v.empty();
     },
     "--plug-dir needs a folder"},
    {"--plug-every",
     [](TBenchOptions& b, const std::string& v) {
       return TakeBenchNumber(v, 0, 3600000, b.plugEvery);
     },
     "--plug-every needs 0 ... 3600000 ms"},
    {"--unplug-after",
     [](TBenchOptions& b, const std::string& v) {
       return TakeBenchNumber(v, 1, 3600000, b.unplugAfter);
     },
     "--unplug-after needs 1 ... 3600000 ms"},
    {"--state-dir",
     [](TBenchOptions& b, const std::string& v) {
       b.stateDir = v;
       return !v.empty();
     },
     "--state-dir needs a folder"},
};

// One fault of --fault NAME or --fault NAME=VALUE. A fault without a value
// is not given one; one with a value gets an empty value when it has none.
struct TSimFault {
  std::string_view name;
  bool takesValue;
  // The view points into the command-line text, so a function that keeps the value makes a
  // std::string of it.
  bool (*take)(qbsim::Faults& f, std::string_view value);
};

const TSimFault kFaults[] = {
    {"no-echo", false,
     [](qbsim::Faults& f, std::string_view) {
       f.noEcho = true;
       return true;
     }},
    {"garbage", false,
     [](qbsim::Faults& f, std::string_view) {
       f.garbage = true;
       return true;
     }},
    {"no-return", false,
     [](qbsim::Faults& f, std::string_view) {
       f.neverReturns = true;
       return true;
     }},
    {"new-mac", true,
     [](qbsim::Faults& f, std::string_view v) {
       if (v.empty() || v.size() > 32) return false;
       f.macAfterRestart = std::string(v);
       return true;
     }},
    {"drop-after", true,
     [](qbsim::Faults& f, std::string_view v) {
       long n = 0;
       if (!ParseBounded(v, 0, 1000000, &n)) return false;
       f.dropAfter = static_cast<int>(n);
       return true;
     }},
    {"omit-line", true,
     [](qbsim::Faults& f, std::string_view v) {
       if (v.empty()) return false;
       // Repeated faults of this kind add up, one entry for each menu line to leave out; refuse
       // collects its keys in the same way.
       f.omitLines.emplace_back(v);
       return true;
     }},
    {"drop-on", true,
     [](qbsim::Faults& f, std::string_view v) {
       if (v.empty()) return false;
       f.dropLine = std::string(v);
       // drop-on and drop-after-echo share dropLine, so only the last of them on the command line
       // counts. Each sets the flag explicitly to undo what an earlier one left.
       f.dropAfterEcho = false;
       return true;
     }},
    {"drop-after-echo", true,
     [](qbsim::Faults& f, std::string_view v) {
       if (v.empty()) return false;
       f.dropLine = std::string(v);
       f.dropAfterEcho = true;
       return true;
     }},
    {"slow-prompt", true,
     [](qbsim::Faults& f, std::string_view v) {
       long n = 0;
       if (!ParseBounded(v, 0, 600000, &n)) return false;
       f.slowPromptMs = static_cast<int>(n);
       return true;
     }},
    {"refuse", true,
     [](qbsim::Faults& f, std::string_view v) {
       // An empty result means that the name is no key that can be refused. What goes on the list
       // is the key that RefusableKey returns, not the text as typed.
       const std::string key = qbsim::RefusableKey(v);
       if (key.empty()) return false;
       f.refuse.push_back(key);
       return true;
     }},
};

bool TakeFault(qbsim::Faults& faults, const std::string& text) {
  // Only the first "=" separates, so a value may contain more of them: "omit-line=A=B" gives the
  // name "omit-line" and the value "A=B". Without one, eq is npos and substr(0, eq) yields the
  // whole text as the name.
  const std::size_t eq = text.find('=');
  const std::string_view name = std::string_view(text).substr(0, eq);
  const std::string_view value =
      eq == std::string::npos ? std::string_view() : std::string_view(text).substr(eq + 1);
  // The test on eq turns down a value for a fault that takes none, even an empty one: "no-echo="
  // fails while "no-echo" passes. It comes before the call, so the fault is then not set.
  for (const TSimFault& fault : kFaults)
    if (fault.name == name)
      return (fault.takesValue || eq == std::string::npos) && fault.take(faults, value);
  return false;
}

// The command line into options; an exit code when the program ends here
// (the help, the version, a usage error).
std::optional<int> ParseArguments(const std::vector<std::string>& args, qbsim::SimOptions& options,
                                  TBenchOptions& bench) {
  // Arguments are handled strictly from left to right, and the first one that ends the program
  // decides: "--help" after an unknown option is not reached. An option's value is the next
  // argument whatever it looks like, so "--log --pty" logs to a file named "--pty".
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    if (arg == "--help" || arg == "-h") {
      std::cout << kHelp;
      return 0;
    }
    if (arg == "--version") {
      // QB_VERSION is joined to the texts around it at compile time, so it has to be defined as a
      // string literal.
      std::cout << "qbsim " QB_VERSION "\n";
      return 0;
    }
    if (arg == "--fault") {
      if (i + 1 >= args.size()) return Usage("--fault needs a name");
      const std::string& text = args[++i];
      if (!TakeFault(options.faults, text)) return Usage("unknown fault \"" + text + "\"");
      continue;
    }
    // The parameter is auto because one comparison serves three tables with different entry types;
    // each type needs a member called name.
    const auto isArg = [&arg](const auto& entry) { return entry.name == arg; };
    if (auto* b = std::find_if(std::begin(kBenchOptions), std::end(kBenchOptions), isArg);
        b != std::end(kBenchOptions)) {
      // The bounds test comes first, so args[i + 1] is read only when it exists. The index moves
      // on after the value has been accepted, so the loop then continues behind it.
      if (i + 1 >= args.size() || !b->take(bench, args[i + 1])) return Usage(b->complaint);
      ++i;
      continue;
    }
    if (auto* s = std::find_if(std::begin(kSwitches), std::end(kSwitches), isArg);
        s != std::end(kSwitches)) {
      s->set(options);
      continue;
    }
    auto* option = std::find_if(std::begin(kOptions), std::end(kOptions), isArg);
    if (option == std::end(kOptions)) return Usage("unknown option \"" + arg + "\"");
    if (i + 1 >= args.size()) return Usage(option->missing);
    if (!option->take(options, args[++i]))
      return Usage(option->unusable ? option->unusable : option->missing);
  }
  // These checks wait until the whole line is read, so that the order of the options does not
  // matter. A bench creates its own terminals, which is why the transports of a single unit are
  // refused beside it.
  if (bench.units > 0) {
    if (!options.tcpAddress.empty() || options.pty)
      return Usage("--units offers serial units on a bench: give no --tcp, --pty or --pty-link");
    if (bench.dir.empty()) return Usage("--units needs --plug-dir DIR");
    // One file cannot hold the states of several units; ServeBench builds a file name for each
    // unit from its MAC address instead.
    if (!options.stateFile.empty()) return Usage("--units keeps states with --state-dir DIR");
    return std::nullopt;
  }
  // plugEvery is compared with 0 because 0 is a valid choice and only -1 means that it was not
  // given.
  if (!bench.dir.empty() || bench.plugEvery >= 0 || bench.unplugAfter || !bench.stateDir.empty())
    return Usage("--plug-dir, --plug-every, --unplug-after and --state-dir need --units N");
  if (options.tcpAddress.empty() && !options.pty) {
    return Usage("give --tcp HOST:PORT, --pty, or both");
  }
  // An empty result means go on. It has to differ from 0, which is the exit code after --help and
  // --version.
  return std::nullopt;
}

// Reads two digits at the given position, for example "4A" as 4 * 16 + 10 = 74. A position with
// fewer than two characters left gives an empty result, so the digits are not read past the end.
std::optional<unsigned> ParseHexPair(const std::string& text, std::size_t at) {
  if (at + 2 > text.size()) return std::nullopt;
  const int high = HexDigit(text[at]), low = HexDigit(text[at + 1]);
  if (high < 0 || low < 0) return std::nullopt;
  return static_cast<unsigned>(high * 16 + low);
}

// The MAC address of the i-th unit of a bench: the first one's, counted up.
bool BenchMac(const std::string& first, int i, std::string& mac) {
  std::uint64_t value = 0;
  int pairs = 0;
  // Each step covers two digits and the separator behind them, which may be ":" or "-"; the last
  // pair needs none. Each pair is shifted in from the right, so the first one ends up in the
  // highest of the 48 bits.
  for (std::size_t at = 0; at < first.size(); at += 3) {
    const auto pair = ParseHexPair(first, at);
    if (!pair || (at + 2 < first.size() && first[at + 2] != ':' && first[at + 2] != '-'))
      return false;
    value = value << 8 | *pair;
    ++pairs;
  }
  // A text with more than six pairs pushes its first bits out of value, which is well defined for
  // an unsigned type; the count then rejects it, as it does an empty or short one.
  if (pairs != 6) return false;
  // Counting carries from one pair into the next: 00:20:4A:B0:00:FF with i = 1 gives
  // 00:20:4A:B0:01:00. The mask keeps 48 bits, so the address after FF:FF:FF:FF:FF:FF is
  // 00:00:00:00:00:00.
  value = (value + static_cast<std::uint64_t>(i)) & 0xFFFFFFFFFFFFull;
  // Six pairs, five colons and the terminating zero make 18 characters.
  char text[18];
  std::snprintf(text, sizeof text, "%02X:%02X:%02X:%02X:%02X:%02X",
                static_cast<unsigned>(value >> 40 & 255), static_cast<unsigned>(value >> 32 & 255),
                static_cast<unsigned>(value >> 24 & 255), static_cast<unsigned>(value >> 16 & 255),
                static_cast<unsigned>(value >> 8 & 255), static_cast<unsigned>(value & 255));
  mac = text;
  return true;
}

// One unit of a bench and its adapter.
struct TBenchUnit {
  std::unique_ptr<qbsim::SimDevice> device;
  std::string link;
  bool plugged = false;
  // Has a meaning only while plugged is true; it decides both the time to unplug and which unit
  // SIGUSR2 picks.
  std::chrono::steady_clock::time_point pluggedAt;
};

// Runs the bench until a signal other than SIGUSR1 and SIGUSR2 ends it:
// plugs and unplugs the units on their schedule and on the signals.
int ServeBench(const qbsim::SimOptions& options, const TBenchOptions& bench) {
  using Clock = std::chrono::steady_clock;
  sigset_t signals;
  sigemptyset(&signals);
  // The signals must be blocked before the first device starts: threads inherit the mask of the
  // thread that creates them, and sigtimedwait below needs them blocked. Otherwise a signal could
  // take its default action and end the process.
  for (int s : {SIGINT, SIGTERM, SIGHUP, SIGUSR1, SIGUSR2}) sigaddset(&signals, s);
  pthread_sigmask(SIG_BLOCK, &signals, nullptr);

  // Whether --mac was given is told by comparing with the default of DeviceConfig, so naming that
  // default address explicitly also leads to the bench's own first address.
  const std::string firstMac = options.config.MacAddress == qbsim::DeviceConfig{}.MacAddress
                                   ? "00:20:4A:B0:00:01"
                                   : options.config.MacAddress;
  std::vector<TBenchUnit> units(static_cast<std::size_t>(bench.units));
  for (std::size_t i = 0; i < units.size(); ++i) {
    // Each unit starts from a copy of the common options, so faults, timing and --set texts hold
    // for all of them, while name, configuration and files are filled in below.
    qbsim::SimOptions o = options;
    o.pty = true;
    o.unplugged = true;
    o.unitName = std::to_string(i + 1);
    std::string mac;
    // Success depends on the form of the address and not on i, so a bad --mac already ends the
    // program at the first unit, before a device exists.
    if (!BenchMac(firstMac, static_cast<int>(i), mac)) {
      std::cerr << "qbsim: --mac needs six hexadecimal pairs for --units\n";
      return 2;
    }
    o.config = qbsim::FactoryConfig(mac);
    if (!bench.stateDir.empty()) {
      // The colons become dashes in the file name, as in 00-20-4A-B0-00-01.state. The name follows
      // the MAC address and not the unit's number, so another --mac leads to other files.
      std::string file = mac;
      std::replace(file.begin(), file.end(), ':', '-');
      o.stateFile = bench.stateDir + "/" + file + ".state";
    }
    char serial[32];
    // Pads the number to four digits, so unit 1 becomes QB0001 and unit 256 QB0256.
    std::snprintf(serial, sizeof serial, "QB%04zu", i + 1);
    units[i].link = bench.dir + "/usb-QBSim_Bench_Adapter_" + serial + "-if00-port0";
    units[i].device = std::make_unique<qbsim::SimDevice>(o);
    std::string error;
    if (!units[i].device->Start(&error)) {
      std::cerr << "qbsim: unit " << i + 1 << ": " << error << "\n";
      return 1;
    }
  }
  // std::endl flushes, here and in the two event lines below, so a program reading through a pipe
  // sees each line when it happens.
  std::cout << "bench " << units.size() << " units in " << bench.dir << std::endl;
  std::cerr << "qbsim: " << units.size() << " simulated units on a bench; Ctrl+C ends it.\n";

  const Clock::time_point start = Clock::now();
  std::size_t scheduled = 0;  // the units the schedule has plugged in
  // A unit that is already plugged in is left alone, so the schedule and SIGUSR1 may both pick it.
  // When Plug fails, the unit stays marked as unplugged and the bench goes on; the schedule does
  // not try it again, but SIGUSR1 can.
  auto plug = [&](std::size_t i) {
    std::string error;
    if (units[i].plugged) return;
    if (!units[i].device->Plug(units[i].link, &error)) {
      std::cerr << "qbsim: unit " << i + 1 << ": " << error << "\n";
      return;
    }
    units[i].plugged = true;
    units[i].pluggedAt = Clock::now();
    std::cout << "plugged " << i + 1 << " " << units[i].link << " " << units[i].device->PtyPath()
              << std::endl;
  };
  auto unplug = [&](std::size_t i) {
    if (!units[i].plugged) return;
    units[i].device->Unplug();
    units[i].plugged = false;
    std::cout << "unplugged " << i + 1 << " " << units[i].link << std::endl;
  };
  for (;;) {
    const Clock::time_point now = Clock::now();
    // Unit k is due at start + k * plugEvery, so 2000 gives 0, 2000, 4000 ms and so on. Counting
    // from start keeps delays from adding up, and the loop catches up on steps that are overdue;
    // with 0 it plugs in all units on the first pass. A unit unplugged later is not scheduled
    // again.
    if (bench.plugEvery >= 0)
      while (scheduled < units.size() && now >= start + std::chrono::milliseconds(bench.plugEvery) *
                                                            static_cast<long>(scheduled))
        plug(scheduled++);
    // An upper limit for the wait when nothing is due sooner; waking up then merely runs the loop
    // once more.
    Clock::time_point wake = now + std::chrono::hours(1);
    if (bench.plugEvery >= 0 && scheduled < units.size())
      wake = std::min(
          wake, start + std::chrono::milliseconds(bench.plugEvery) * static_cast<long>(scheduled));
    for (std::size_t i = 0; i < units.size(); ++i) {
      if (!units[i].plugged || bench.unplugAfter <= 0) continue;
      // Measured from the moment the unit was really plugged in, not from its place in the
      // schedule. A unit plugged in during this pass has a pluggedAt no earlier than now, so it is
      // not due yet.
      const Clock::time_point due =
          units[i].pluggedAt + std::chrono::milliseconds(bench.unplugAfter);
      if (now >= due)
        unplug(i);
      else
        wake = std::min(wake, due);
    }
    // The clock is read again because plugging and unplugging took time since now. A moment
    // already past leaves the timeout at zero, and sigtimedwait then returns at once. 1.5 seconds
    // are split into 1 second and 500000000 nanoseconds, since tv_nsec must stay below one
    // thousand million.
    const auto wait = std::chrono::duration_cast<std::chrono::nanoseconds>(wake - Clock::now());
    timespec timeout{};
    if (wait.count() > 0) {
      timeout.tv_sec = static_cast<time_t>(wait.count() / 1000000000);
      timeout.tv_nsec = static_cast<long>(wait.count() % 1000000000);
    }
    const int got = sigtimedwait(&signals, nullptr, &timeout);
    if (got < 0) continue;  // the time of the next step, or EINTR
    if (got == SIGUSR1) {
      for (std::size_t i = 0; i < units.size(); ++i)
        if (!units[i].plugged) {
          plug(i);
          break;
        }
      continue;
    }
    if (got == SIGUSR2) {
      // The size of the list stands for none found yet. The strict comparison keeps the lower
      // number when two times are equal, and with no unit plugged in the signal has no effect.
      std::size_t oldest = units.size();
      for (std::size_t i = 0; i < units.size(); ++i)
        if (units[i].plugged &&
            (oldest == units.size() || units[i].pluggedAt < units[oldest].pluggedAt))
          oldest = i;
      if (oldest < units.size()) unplug(oldest);
      continue;
    }
    break;
  }
  // Unplugging before stopping lets every unit still plugged in report its "unplugged" line; the
  // others are skipped by the lambda.
  for (std::size_t i = 0; i < units.size(); ++i) unplug(i);
  for (TBenchUnit& unit : units) unit.device->Stop();
  return 0;
}

// Runs the unit until a signal other than SIGUSR1 ends it.
int Serve(const qbsim::SimOptions& options) {
  // The device thread inherits this mask, so the signals reach sigwait below.
  sigset_t signals;
  sigemptyset(&signals);
  for (int s : {SIGINT, SIGTERM, SIGHUP, SIGUSR1}) sigaddset(&signals, s);
  pthread_sigmask(SIG_BLOCK, &signals, nullptr);

  qbsim::SimDevice device(options);
  std::string error;
  if (!device.Start(&error)) {
    std::cerr << "qbsim: " << error << "\n";
    return 1;
  }
  // When both transports are on, the terminal's path comes before the tcp line, since kHelp
  // promises it as the first line.
  if (options.pty) std::cout << device.PtyPath() << "\n";
  if (!options.tcpAddress.empty()) {
    // Address and port are asked of the device and not taken from the options, because with port 0
    // the port is known only after the start.
    std::cout << "tcp " << device.TcpAddress() << ":" << device.TcpPort() << "\n";
  }
  // Without the flush, a program reading through a pipe could wait for these lines until qbsim
  // ends.
  std::cout.flush();
  std::cerr << "qbsim: simulated Quillbox ("
            << (options.hardware.model == qbsim::Model::Metal ? "metal" : "plastic")
            << " case) is running; Ctrl+C ends it.\n";

  for (;;) {
    int got = 0;
    // sigwait returns an error number instead of setting errno; got is looked at only when it is
    // 0.
    if (sigwait(&signals, &got) != 0) continue;
    if (got == SIGUSR1) {
      device.PowerCycle(true);
      continue;
    }
    break;
  }
  device.Stop();
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  qbsim::SimOptions options;
  TBenchOptions bench;
  // The argument list leaves out the program's name. The test asks whether there is an exit code,
  // not whether it is nonzero, so the 0 after --help ends the program too.
  if (const std::optional<int> exit = ParseArguments({argv + 1, argv + argc}, options, bench))
    return *exit;
  return bench.units > 0 ? ServeBench(options, bench) : Serve(options);
}
