// qbsim: a simulated Quillbox on a TCP port and/or a pseudo-terminal.
#include <signal.h>

#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <string>
#include <string_view>
#include <vector>

#include "sim/commands.h"
#include "sim/device.h"
#include "sim/screen.h"
#include "sim/state_file.h"
#include "util/number.h"

namespace {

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
)HELP";

bool ParseBounded(std::string_view text, long low, long high, long* value) {
  const auto v = text.size() > 9 ? std::nullopt : ParseNumber(text, low, high);
  if (v) *value = *v;
  return v.has_value();
}

int Usage(const std::string& message) {
  std::cerr << "qbsim: " << message << "\nTry 'qbsim --help'.\n";
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  qbsim::SimOptions options;
  std::vector<std::string> args(argv + 1, argv + argc);
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    auto value = [&](std::string* out) {
      if (i + 1 >= args.size()) return false;
      *out = args[++i];
      return true;
    };
    auto number = [&](long low, long high, long* out) {
      std::string text;
      return value(&text) && ParseBounded(text, low, high, out);
    };
    std::string text;
    long n = 0;
    if (arg == "--help" || arg == "-h") {
      std::cout << kHelp;
      return 0;
    } else if (arg == "--version") {
      std::cout << "qbsim " QB_VERSION "\n";
      return 0;
    } else if (arg == "--tcp") {
      if (!value(&text)) return Usage("--tcp needs HOST:PORT");
      std::size_t colon = text.rfind(':');
      if (colon == std::string::npos || colon == 0 ||
          !ParseBounded(std::string_view(text).substr(colon + 1), 0, 65535, &n)) {
        return Usage("--tcp needs HOST:PORT, for example 127.0.0.1:9099");
      }
      options.tcpAddress = text.substr(0, colon);
      options.tcpPort = static_cast<std::uint16_t>(n);
    } else if (arg == "--pty") {
      options.pty = true;
    } else if (arg == "--pty-link") {
      if (!value(&options.ptyLink)) return Usage("--pty-link needs a path");
      options.pty = true;
    } else if (arg == "--baud") {
      if (!number(50, 4000000, &n)) return Usage("--baud needs a rate of 50 ... 4000000");
      options.baud = static_cast<int>(n);
    } else if (arg == "--model") {
      if (!value(&text) || (text != "plastic" && text != "metal")) {
        return Usage("--model needs plastic or metal");
      }
      options.hardware.model = text == "metal" ? qbsim::Model::Metal : qbsim::Model::Plastic;
    } else if (arg == "--stays-in-setup") {
      options.hardware.staysInSetup = true;
    } else if (arg == "--normal-mode") {
      options.startInSetupMode = false;
    } else if (arg == "--firmware") {
      if (!value(&options.hardware.firmwareVersion) || options.hardware.firmwareVersion.empty()) {
        return Usage("--firmware needs a version");
      }
    } else if (arg == "--no-heartbeat") {
      options.hardware.heartBeat = false;
    } else if (arg == "--no-enqack") {
      options.hardware.enqAck = false;
    } else if (arg == "--mac") {
      if (!value(&options.config.MacAddress) || options.config.MacAddress.empty()) {
        return Usage("--mac needs an address");
      }
    } else if (arg == "--set") {
      qbsim::DeviceConfig probe;
      if (!value(&text) || qbsim::ParseState(text, probe) != 1) {
        return Usage("--set needs KEY=VALUE with a key of the state file and a usable value");
      }
      options.settings += text + "\n";
    } else if (arg == "--restart-ms") {
      if (!number(0, 600000, &n)) return Usage("--restart-ms needs 0 ... 600000");
      options.restartMs = static_cast<int>(n);
    } else if (arg == "--erase-ms") {
      if (!number(0, 600000, &n)) return Usage("--erase-ms needs 0 ... 600000");
      options.eraseMs = static_cast<int>(n);
    } else if (arg == "--page") {
      if (!number(0, 10000, &n)) return Usage("--page needs a line count");
      options.pageLines = static_cast<int>(n);
    } else if (arg == "--prompt-only") {
      options.menuAfterCommand = false;
    } else if (arg == "--state") {
      if (!value(&options.stateFile)) return Usage("--state needs a file");
    } else if (arg == "--log") {
      if (!value(&options.logFile)) return Usage("--log needs a file");
    } else if (arg == "--fault") {
      if (!value(&text)) return Usage("--fault needs a name");
      std::size_t eq = text.find('=');
      std::string name = text.substr(0, eq);
      std::string_view arg2 =
          eq == std::string::npos ? std::string_view() : std::string_view(text).substr(eq + 1);
      if (name == "no-echo" && eq == std::string::npos) {
        options.faults.noEcho = true;
      } else if (name == "garbage" && eq == std::string::npos) {
        options.faults.garbage = true;
      } else if (name == "no-return" && eq == std::string::npos) {
        options.faults.neverReturns = true;
      } else if (name == "new-mac" && !arg2.empty() && arg2.size() <= 32) {
        options.faults.macAfterRestart = std::string(arg2);
      } else if (name == "drop-after" && ParseBounded(arg2, 0, 1000000, &n)) {
        options.faults.dropAfter = static_cast<int>(n);
      } else if (name == "omit-line" && !arg2.empty()) {
        options.faults.omitLines.emplace_back(arg2);
      } else if ((name == "drop-on" || name == "drop-after-echo") && !arg2.empty()) {
        options.faults.dropLine = std::string(arg2);
        options.faults.dropAfterEcho = name == "drop-after-echo";
      } else if (name == "slow-prompt" && ParseBounded(arg2, 0, 600000, &n)) {
        options.faults.slowPromptMs = static_cast<int>(n);
      } else if (name == "refuse" && !qbsim::RefusableKey(arg2).empty()) {
        options.faults.refuse.push_back(qbsim::RefusableKey(arg2));
      } else {
        return Usage("unknown fault \"" + text + "\"");
      }
    } else {
      return Usage("unknown option \"" + arg + "\"");
    }
  }
  if (options.tcpAddress.empty() && !options.pty) {
    return Usage("give --tcp HOST:PORT, --pty, or both");
  }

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
  if (options.pty) std::cout << device.PtyPath() << "\n";
  if (!options.tcpAddress.empty()) {
    std::cout << "tcp " << device.TcpAddress() << ":" << device.TcpPort() << "\n";
  }
  std::cout.flush();
  std::cerr << "qbsim: simulated Quillbox ("
            << (options.hardware.model == qbsim::Model::Metal ? "metal" : "plastic")
            << " case) is running; Ctrl+C ends it.\n";

  for (;;) {
    int got = 0;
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
