#pragma once
// What a command asks of one unit or of many: the link, the unit's service
// port, the run's limits and the form of its results. A plain record, filled
// by the command line (tools/qbsetup-cli) or by a window alike.
#include <string>
#include <vector>

#include "device/connection.h"
#include "lang/lang.h"

namespace fleet {

// Exit codes.
inline constexpr int kExitDone = 0;
inline constexpr int kExitFailed = 1;
inline constexpr int kExitUsage = 2;
inline constexpr int kExitNoConnection = 3;
inline constexpr int kExitTcpRefused = 4;
// Standard output was closed before everything was written (its reader went
// away): 128 + SIGPIPE, what a shell reports of a program ended by a closed
// pipe, so that pipelines read it as they always have.
inline constexpr int kExitOutputClosed = 141;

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
  // apply: a unit that takes an IP filter keeping this computer out (asked
  // for with --yes) ends the run with 0; without it, with 1.
  bool AllowLockout = false;
  bool NoReboot = false;
  bool Quiet = false;
  bool Help = false;
  bool Version = false;
  bool ListKeys = false;      // --list-keys, for the build (not in --help)
  bool ListOptions = false;   // --list-options, for the build (not in --help)
  bool ListCommands = false;  // --list-commands, for the build (not in --help)
  bool HelpMan = false;       // --help-man: the help as help2man reads it, for the build
  std::string Command;
  std::vector<std::string> Arguments;  // KEY=VALUE of set and script
  // Many units (fleet/fleet.h).
  std::string HostsFile;  // --hosts: one unit a line; "-" standard input
  int Parallel = 0;       // units (discover: addresses) at a time; 0 the command's default
  int DefaultPort = 0;    // --port: service port of discover and of host lines without one
  bool Verbose = false;
  bool Check = false;  // apply: send nothing, report what would change
  // apply --check: exit 2 when a change is pending (0 when none).
  bool DetailedExitcode = false;
  bool Diff = false;  // apply: before and after lines for people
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
  // provision: the folder of serial ports watched, the CSV of values keyed
  // by MAC, the pool of addresses and its state file, the units to take (0:
  // until stopped), and whether the adapters plugged in before the run are
  // taken too.
  std::string Watch = "/dev/serial/by-id";
  std::string UnitsFile;
  std::string Pool;
  std::string StateFile;
  int Once = 0;
  bool Present = false;
  // provision, backup: the label sheet (CSV).
  std::string Labels;
};

// One KEY=VALUE, checked and ready to apply.
struct TSetting {
  std::string Key;    // lower case
  std::string Value;  // as given
};

}  // namespace fleet
