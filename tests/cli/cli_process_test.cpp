// qbsetup-cli as a user runs it, against qbsim as a separate process.
#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "support/loopback.h"
#include "support/process.h"
#include "support/relay.h"
#include "support/sim_process.h"
#include "support/temp_dir.h"
#include "util/text.h"

namespace {

// Runs qbsetup-cli as a child process against a simulated unit and judges it by its exit code, its
// output and the lines the simulator logged. Starting a simulator, on a loopback TCP port or a
// pseudo-terminal, leaves in target_ what the command line needs to reach it, so that comes first
// in a test that talks to a unit. The log shows what reached the unit, whatever the tool says
// about it. The codes expected are 0 for success, 1 for a change not confirmed, 2 for usage, 3 for
// no connection, 4 for a refused session and 128 plus the signal number after an interruption.
class CliProcess : public ::testing::Test {
 protected:
  // qbsim over TCP on a free loopback port, its lines logged.
  void StartTcpSim(std::vector<std::string> extra = {}) {
    port_ = FreeTcpPort();
    std::vector<std::string> args{"--tcp",        "127.0.0.1:" + std::to_string(port_),
                                  "--restart-ms", "300",
                                  "--log",        dir_.file("sim.log"),
                                  "--set",        "IpAddress=127.0.0.1"};
    args.insert(args.end(), extra.begin(), extra.end());
    // The new simulator is constructed before the assignment destroys the old one, and both are
    // given the same log path. Tests that loop over cases therefore reset sim_ at the end of each
    // round.
    sim_ = std::make_unique<TSimProcess>(args);
    ASSERT_TRUE(sim_->Started()) << sim_->Output();
    target_ = "127.0.0.1:" + std::to_string(port_);
  }
  void StartPtySim(std::vector<std::string> extra = {}) {
    std::vector<std::string> args{"--pty", "--restart-ms", "300", "--log", dir_.file("sim.log")};
    args.insert(args.end(), extra.begin(), extra.end());
    sim_ = std::make_unique<TSimProcess>(args);
    ASSERT_TRUE(sim_->Started()) << sim_->Output();
    // The first line the simulator prints is the path of its terminal, which is what --serial
    // takes. The greeting is drained so that a test starts on a quiet line; the test about a
    // greeting still arriving makes its own simulator to avoid this.
    target_ = sim_->FirstLine();
    DrainGreeting(target_);
  }
  std::string SimLog() { return ReadWholeFile(dir_.file("sim.log")); }

  TempDir dir_;
  std::unique_ptr<TSimProcess> sim_;
  int port_ = 0;
  std::string target_;
};

TEST_F(CliProcess, HelpDocumentsEverything) {
  TRun r = RunCli({"--help"});
  EXPECT_EQ(r.code, 0);
  for (const char* part :
       {"show",           "set KEY=VALUE",    "script",         "factory-defaults",
        "erase-flash",    "reboot",           "--net-changes",  "--json",
        "--no-reboot",    "--as-guide",       "Exit status",    "tcpsetup=on|off",
        "access=A.B.C.D", "discover NETWORK", "backup DIR",     "apply FILE",
        "--hosts FILE",   "--parallel N",     "--port N",       "--verbose",
        "--check",        "--diff",           "help [COMMAND]", "-V, --version",
        "Environment:",   "LANGUAGE",         "Files:",         "result.schema.json",
        "Report bugs to"})
    EXPECT_TRUE(Has(r.out, part)) << part;
}

// Each command line and what it prints: the help of one command (its keys,
// its options and not another's, an example), the usage of a bare start,
// the version, and the nearest word for one mistyped.
TEST_F(CliProcess, CommandLinesAndTheirHelp) {
  const TRefusingPort refusing;
  const std::string nobody = "127.0.0.1:" + std::to_string(refusing.Port());
  const struct {
    std::vector<std::string> args;
    int code;
    std::vector<const char*> out, err, notOut;
  } cases[] = {
      {{"help", "set"},
       0,
       {"Usage: qbsetup-cli (--tcp HOST[:PORT] | --serial PORT) [OPTION]... set KEY=VALUE...",
        "speed=N", "--as-guide", "--no-reboot", "--lang", "qbsetup-cli --serial /dev/ttyUSB0 set"},
       {},
       {"--canary", "--verbose", "discover NETWORK"}},
      {{"set", "--help"}, 0, {"set KEY=VALUE...", "speed=N", "--as-guide"}, {}, {"--canary"}},
      {{"apply", "--help"},
       0,
       {"apply FILE|DIR", "--canary", "--check", "speed=N"},
       {},
       {"--as-guide"}},
      {{"discover", "-h"}, 0, {"discover NETWORK", "--verbose", "--parallel"}, {}, {"speed=N"}},
      {{"--lang", "cz", "help", "show"}, 0, {"Použití:", "Příklady:"}, {}, {"Usage:"}},
      {{}, 2, {}, {"Usage: qbsetup-cli", "Commands:", "discover NETWORK", "help COMMAND"}, {}},
      {{"-V"}, 0, {"qbsetup-cli "}, {}, {"Usage"}},
      {{"help", "sett"}, 2, {}, {"unknown command \"sett\" (did you mean set?)"}, {}},
      {{"--tcp", nobody, "shwo"}, 2, {}, {"unknown command \"shwo\" (did you mean show?)"}, {}},
      {{"--tcp", nobody, "--jsn", "show"},
       2,
       {},
       {"unknown option \"--jsn\" (did you mean --json?)"},
       {}},
      {{"--tcp", nobody, "set", "sped=9600"}, 2, {}, {"did you mean speed?"}, {}},
      {{"--tcp", nobody, "set", "tcpsetp=on"}, 2, {}, {"did you mean tcpsetup?"}, {}},
      // After -- every word is the command or an argument.
      {{"--", "--help"}, 2, {}, {"unknown command \"--help\""}, {"Usage"}},
      // script says what it would type, also when the unit is not there.
      {{"--tcp", nobody, "--timeout", "300", "script", "--", "speed=9600", "parity=E"},
       0,
       {"&B9600\\t&PE\\t\n"},
       {"the lines for a unit that holds none of the values given"},
       {}},
  };
  for (const auto& c : cases) {
    std::string line;
    for (const std::string& a : c.args) line += a + " ";
    SCOPED_TRACE(line);
    TRun r = RunCli(c.args);
    EXPECT_EQ(r.code, c.code) << r.err;
    for (const char* part : c.out) EXPECT_TRUE(Has(r.out, part)) << part << "\n" << r.out;
    for (const char* part : c.err) EXPECT_TRUE(Has(r.err, part)) << part << "\n" << r.err;
    for (const char* part : c.notOut) EXPECT_FALSE(Has(r.out, part)) << part << "\n" << r.out;
  }
}

// The language of --lang, LANGUAGE or the locale, written in the locale's
// character set (its letters, or without their accents in ASCII); JSON is
// UTF-8 whatever the locale. "není zadán žádný příkaz" shows the set: ž is
// 0xBE in ISO-8859-2, and another byte in Windows-1250.
TEST_F(CliProcess, MessagesInTheLanguageAndCharacterSetOfTheLocale) {
  const TRefusingPort refusing;
  const std::string nobody = "127.0.0.1:" + std::to_string(refusing.Port());
  const struct {
    std::vector<std::string> env;
    std::vector<std::string> args;
    const char* err;
  } cases[] = {
      {{"LANG=cs_CZ.UTF-8"},
       {"--tcp", nobody},
       "nen\xC3\xAD zad\xC3\xA1n \xC5\xBE\xC3\xA1"
       "dn\xC3\xBD"},
      {{"LANG=cs_CZ.ISO-8859-2"},
       {"--tcp", nobody},
       "nen\xED zad\xE1n \xBE\xE1"
       "dn\xFD"},
      {{"LANG=C"}, {"--lang", "cz", "--tcp", nobody}, "neni zadan zadny prikaz"},
      {{"LANG=C.UTF-8"}, {"--lang", "cs", "--tcp", nobody}, "nen\xC3\xAD zad\xC3\xA1n"},
      {{"LANG=cs_CZ.UTF-8", "LANGUAGE=sk:cs"}, {"--tcp", nobody}, "nie je zadan\xC3\xBD"},
      {{"LANG=cs_CZ.UTF-8", "LANGUAGE=de"}, {"--tcp", nobody}, "no command given"},
      {{"LANG=C", "LANGUAGE=sk"}, {"--tcp", nobody}, "no command given"},
      {{"LANG=cs_CZ.UTF-8", "LC_ALL=sk_SK.UTF-8"}, {"--tcp", nobody}, "nie je zadan\xC3\xBD"},
  };
  for (const auto& c : cases) {
    // The case's own variables, every other locale variable empty.
    std::vector<std::string> env = c.env;
    for (const char* name : {"LC_ALL=", "LC_MESSAGES=", "LC_CTYPE=", "LANGUAGE="})
      if (std::none_of(env.begin(), env.end(),
                       [&](const std::string& e) { return e.starts_with(name); }))
        env.push_back(name);
    SCOPED_TRACE(c.env.back());
    TRun r = RunProgram(BinPath("qbsetup-cli"), c.args, "", 60000, env);
    EXPECT_EQ(r.code, 2);
    EXPECT_TRUE(Has(r.err, c.err)) << r.err;
  }
  // Data is UTF-8 in the C locale too, and the message in it Czech.
  TRun json = RunProgram(BinPath("qbsetup-cli"),
                         {"--lang", "cz", "--json", "--tcp", nobody, "--timeout", "300", "show"},
                         "", 60000, {"LC_ALL=", "LANGUAGE=", "LANG=C"});
  EXPECT_EQ(json.code, 3);
  EXPECT_TRUE(Has(json.out, "p\xC5\x99ipojit")) << json.out;
  EXPECT_TRUE(Has(json.err, "pripojit")) << json.err;
}

TEST_F(CliProcess, BadUsageIsCodeTwoAndNamesTheValue) {
  struct {
    std::vector<std::string> args;
    const char* named;
  } cases[] = {
      {{"--tcp", "127.0.0.1:1", "set", "speed=fast"}, "fast"},
      {{"--serial", "/dev/null", "set", "speed=12345"}, "12345"},
      {{"--tcp", "127.0.0.1:1", "set", "parity=Q"}, "parity"},
      {{"--tcp", "127.0.0.1:1", "set", "ip=10.0.0.1"}, "--net-changes"},
      {{"--tcp", "127.0.0.1:1", "set", "tcpsetup=off"}, "--yes"},
      {{"--tcp", "127.0.0.1:1", "erase-flash"}, "serial"},
      {{"--serial", "COM1"}, "command"},
      // Which of two values was meant cannot be told.
      {{"--tcp", "127.0.0.1:1", "set", "speed=9600", "Speed=19200"}, "speed is given twice"},
      {{"--unit", "10.0.0.5", "--tcp", "127.0.0.1:1", "show"}, "--unit works only with log"},
      {{"--tcp", "127.0.0.1:1", "log"}, "--tcp does not work with log"},
  };
  for (auto& c : cases) {
    TRun r = RunCli(c.args);
    EXPECT_EQ(r.code, 2) << c.named;
    EXPECT_TRUE(Has(r.err, c.named)) << r.err;
  }
}

TEST_F(CliProcess, NoConnectionIsCodeThree) {
  const TRefusingPort refusing;
  EXPECT_EQ(
      RunCli({"--tcp", "127.0.0.1:" + std::to_string(refusing.Port()), "--timeout", "300", "show"})
          .code,
      3);
  TRun r = RunCli({"--serial", dir_.file("no-such-port"), "show"});
  EXPECT_EQ(r.code, 3);
}

// Over the cable a unit in its normal mode never answers: the tool says how
// to switch the model into its setup mode, one unit or many.
TEST_F(CliProcess, SilentUnitOnTheCableIsToldHowToEnterItsSetupMode) {
  StartPtySim({"--normal-mode"});
  const struct {
    std::vector<std::string> args;
    const char* step;
  } cases[] = {
      {{"show"}, "Hold down the hidden button"},
      {{"--model", "metal", "show"}, "Set DIP switch No. 1 to ON"},
      {{"backup", dir_.file("backups")}, "Hold down the hidden button"},
  };
  for (const auto& c : cases) {
    std::vector<std::string> args{"--serial", target_};
    args.insert(args.end(), c.args.begin(), c.args.end());
    TRun r = RunCli(args);
    EXPECT_EQ(r.code, 1) << r.err;
    const std::string& told = c.args[0] == "backup" ? r.out : r.err;
    EXPECT_TRUE(Has(told, "not in its RS232 Setup mode")) << told;
    EXPECT_TRUE(Has(told, c.step)) << told;
  }
  // A unit that answers hears nothing of it.
  StartPtySim();
  TRun shown = RunCli({"--serial", target_, "show"});
  EXPECT_EQ(shown.code, 0) << shown.err;
  EXPECT_FALSE(Has(shown.err, "Setup mode")) << shown.err;
}

TEST_F(CliProcess, ShowSetAndScriptOverTcp) {
  StartTcpSim({"--set", "Speed=4800"});
  TRun show = RunCli({"--tcp", target_, "--json", "show"});
  ASSERT_EQ(show.code, 0) << show.err;
  for (const char* part :
       {"\"Speed\": 4800", "\"DownloadMethod\": \"RAW\"", "\"TcpSetup\": \"On\"",
        "\"HeartBeatSupport\": 1", "\"EnqAckSupport\": 1", "\"IpAddress\": \"127.0.0.1\""})
    EXPECT_TRUE(Has(show.out, part)) << part << "\n" << show.out;

  // script prints the commands and leaves the sending to the user: parity=E becomes &PE, rts/cts
  // becomes &C2, and the restart R has a line of its own. The \\t in the expected text is a
  // backslash and a t, not a tab.
  TRun script = RunCli({"--tcp", target_, "script", "speed=19200", "parity=E", "flow=rts/cts"});
  ASSERT_EQ(script.code, 0) << script.err;
  EXPECT_EQ(script.out, "&B19200\\t&PE\\t&C2\\t\nR\n");

  TRun set = RunCli({"--tcp", target_, "--json", "set", "speed=19200", "parity=E"});
  ASSERT_EQ(set.code, 0) << set.err;
  EXPECT_TRUE(Has(set.out, "\"Speed\": 19200")) << set.out;
  EXPECT_TRUE(Has(set.out, "\"Parity\": \"E\"")) << set.out;
  // The same commands reach the unit joined on one line, without the \t that script prints between
  // them.
  EXPECT_TRUE(Has(SimLog(), "< &B19200&PE")) << SimLog();
}

TEST_F(CliProcess, ValueTheDeviceRefusesIsNamedNotReportedDone) {
  for (bool serial : {true, false}) {
    SCOPED_TRACE(serial ? "serial" : "tcp");
    if (serial)
      StartPtySim({"--fault", "refuse=speed"});
    else
      StartTcpSim({"--fault", "refuse=&B"});
    // The unit starts at 9600 and 8 data bits, so both requests differ from what it holds and a
    // value that was not taken shows up when the settings are read back.
    TRun set = RunCli(
        {serial ? "--serial" : "--tcp", target_, "--json", "set", "speed=19200", "databits=7"});
    EXPECT_EQ(set.code, 1) << set.err;
    EXPECT_TRUE(Has(set.err, "speed: requested 19200, the device shows 9600")) << set.err;
    EXPECT_FALSE(Has(set.err, "successfully")) << set.err;
    EXPECT_TRUE(Has(set.out, "\"Speed\": 9600")) << set.out;
    // The line stopped at the refused command: the value after it never
    // reached the unit either, and is named too.
    EXPECT_TRUE(Has(set.err, "databits: requested 7, the device shows 8")) << set.err;
    // Over the cable a refused change leaves the unit in its setup mode for
    // another try (over TCP the script restarts it itself).
    if (serial) {
      EXPECT_FALSE(Has(SimLog(), "< R")) << SimLog();
    }
    sim_.reset();
  }
}

TEST_F(CliProcess, TcpSetupOffThenTheDeviceRefuses) {
  StartTcpSim();
  // The change is made over the very connection type it turns off, so it succeeds and only the
  // next session is refused. Without --yes the tool would stop with code 2, as the usage test
  // shows.
  TRun off = RunCli({"--tcp", target_, "--yes", "set", "tcpsetup=off"});
  EXPECT_EQ(off.code, 0) << off.err;
  TRun show = RunCli({"--tcp", target_, "show"});
  EXPECT_EQ(show.code, 4) << show.err;
}

TEST_F(CliProcess, LostLineOfATcpChangeIsNamedWithTheFieldItLeftCleared) {
  // The script clears mask and gateway first; the line that sets the
  // gateway again is lost on the way (the link drops before its echo), so
  // the unit is left without its gateway.
  StartTcpSim({"--set", "Gateway=192.168.1.1", "--fault", "drop-on=G192.168.1.1R"});
  TRun set = RunCli({"--tcp", target_, "--net-changes", "set", "mask=255.255.0.0"});
  EXPECT_EQ(set.code, 1) << set.err;
  EXPECT_FALSE(Has(set.err, "successfully")) << set.err;
  EXPECT_TRUE(Has(set.err, "gateway: requested 192.168.1.1, the device shows 0.0.0.0")) << set.err;
  EXPECT_TRUE(Has(set.err, "read again after the failure")) << set.err;
  EXPECT_TRUE(Has(set.out, "gateway            0.0.0.0")) << set.out;
}

TEST_F(CliProcess, AnotherUnitAtTheNewAddressIsNotTakenForTheChangedOne) {
  // Unit B already sits at the new address with the values asked for: the
  // unit that answers there after the restart shows B's MAC address.
  for (const char* command : {"set", "apply"}) {
    SCOPED_TRACE(command);
    StartTcpSim({"--mac", "00:20:4A:00:00:A1"});
    TSimProcess b({"--tcp", "127.0.0.2:" + std::to_string(port_), "--restart-ms", "300", "--mac",
                   "00:20:4A:00:00:B2", "--set", "IpAddress=127.0.0.2", "--set", "Speed=57600"});
    ASSERT_TRUE(b.Started()) << b.Output();
    const std::string desired = dir_.file("desired.json");
    {
      std::FILE* f = std::fopen(desired.c_str(), "w");
      ASSERT_NE(f, nullptr);
      std::fputs("{\"ip\": \"127.0.0.2\", \"speed\": 57600}", f);
      std::fclose(f);
    }
    TRun run = std::string(command) == "set"
                   ? RunCli({"--tcp", target_, "--net-changes", "--json", "set", "ip=127.0.0.2",
                             "speed=57600"})
                   : RunCli({"--tcp", target_, "--net-changes", "apply", desired});
    EXPECT_EQ(run.code, 1) << run.err;
    EXPECT_FALSE(Has(run.err, "successfully")) << run.err;
    EXPECT_FALSE(Has(run.err, "1 changed")) << run.err;
    EXPECT_TRUE(Has(run.err + run.out, "Another Quillbox answers at 127.0.0.2"))
        << run.err << run.out;
    EXPECT_TRUE(Has(run.err + run.out, "00:20:4A:00:00:B2")) << run.err << run.out;
    EXPECT_TRUE(Has(run.err + run.out, "00:20:4A:00:00:A1")) << run.err << run.out;
    if (std::string(command) == "set") {
      // What is known of the unit that was changed: the address it echoed,
      // its own MAC address, and the other unit's beside it.
      EXPECT_TRUE(Has(run.out, "\"MacAddress\": \"00:20:4A:00:00:A1\"")) << run.out;
      EXPECT_TRUE(Has(run.out, "\"IpAddress\": \"127.0.0.2\"")) << run.out;
      EXPECT_TRUE(Has(run.out, "\"OtherUnitMacAddress\": \"00:20:4A:00:00:B2\"")) << run.out;
    }
    sim_.reset();
  }
}

TEST_F(CliProcess, IpFilterForAnotherAddressSaysThisComputerIsNoLongerAdmitted) {
  StartTcpSim();
  TRun set = RunCli({"--tcp", target_, "--yes", "set", "access=10.9.9.9"});
  EXPECT_EQ(set.code, 0) << set.err;
  EXPECT_FALSE(Has(set.err, "Only some")) << set.err;
  EXPECT_TRUE(Has(set.err, "took the IP filter")) << set.err;
  EXPECT_TRUE(Has(set.err, "admits only the address 10.9.9.9 (mask 10.9.9.9)")) << set.err;
  EXPECT_TRUE(Has(set.err, "no longer admitted")) << set.err;
  EXPECT_TRUE(Has(set.out, "access-mask        10.9.9.9")) << set.out;
  EXPECT_EQ(RunCli({"--tcp", target_, "show"}).code, 4);
}

TEST_F(CliProcess, SetChangesOnlyTheKeysGivenUnlessAskedToDoAsTheGuide) {
  StartTcpSim({"--set", "DownloadMethod=0", "--set", "XPort=5.6", "--set", "YPort=7.8", "--set",
               "AccessMask=255.255.255.0"});
  TRun script = RunCli({"--tcp", target_, "--quiet", "script", "speed=19200"});
  EXPECT_EQ(script.code, 0) << script.err;
  EXPECT_EQ(script.out, "&B19200\\t\nR\n");

  TRun guided = RunCli({"--tcp", target_, "--quiet", "--as-guide", "script", "speed=19200"});
  EXPECT_EQ(guided.code, 0) << guided.err;
  for (const char* added : {"download: RepBuf", "virtual terminal: On", "x-ports: 0.0",
                            "y-ports: 0.0", "access mask: 0.0.0.0"})
    EXPECT_TRUE(Has(guided.err, added)) << added << "\n" << guided.err;
  EXPECT_FALSE(Has(guided.err, "speed:")) << guided.err;
  EXPECT_TRUE(Has(guided.out, "&F2\\tV1\\t&B19200")) << guided.out;

  TRun set = RunCli({"--tcp", target_, "--quiet", "set", "speed=19200"});
  EXPECT_EQ(set.code, 0) << set.err;
  const std::string log = SimLog();
  EXPECT_TRUE(Has(log, "< &B19200\n")) << log;
  EXPECT_FALSE(Has(log, "&F2")) << log;
  EXPECT_FALSE(Has(log, "< x")) << log;
  EXPECT_TRUE(Has(set.out, "download           Off")) << set.out;
  EXPECT_TRUE(Has(set.out, "x-ports            5.")) << set.out;
}

TEST_F(CliProcess, LineMissingFromTheMenuIsUnknownNeverZero) {
  for (bool serial : {false, true}) {
    SCOPED_TRACE(serial ? "serial" : "tcp");
    if (serial)
      StartPtySim({"--fault", "omit-line=&B: Speed"});
    else
      StartTcpSim({"--fault", "omit-line=&B: Speed"});
    const std::vector<std::string> link{serial ? "--serial" : "--tcp", target_};
    auto with = [&](std::vector<std::string> args) {
      args.insert(args.begin(), link.begin(), link.end());
      return args;
    };
    TRun show = RunCli(with({"--quiet", "show", "--json"}));
    EXPECT_EQ(show.code, 0) << show.err;
    EXPECT_TRUE(Has(show.out, "\"Speed\": null")) << show.out;
    EXPECT_TRUE(Has(RunCli(with({"--quiet", "show"})).out, "speed              unknown"));
    TRun set = RunCli(with({"--quiet", "--no-reboot", "set", "speed=19200"}));
    EXPECT_EQ(set.code, 1) << set.err;
    EXPECT_FALSE(Has(set.err, "successfully")) << set.err;
    EXPECT_FALSE(Has(set.err, "shows 0")) << set.err;
    EXPECT_TRUE(Has(set.err, "speed: requested 19200, not shown by the device: unverified"))
        << set.err;
    sim_.reset();
  }
  // Without its MAC address on the screen the unit that answers after the
  // restart cannot be told from another.
  StartTcpSim({"--fault", "omit-line=MAC Address"});
  TRun set = RunCli({"--tcp", target_, "--quiet", "set", "parity=E"});
  EXPECT_EQ(set.code, 1) << set.err;
  EXPECT_FALSE(Has(set.err, "successfully")) << set.err;
  EXPECT_TRUE(Has(set.err, "did not show its MAC address")) << set.err;
}

// A loopback port that accepts and closes every connection without a word.
class TSilentRefuser {
 public:
  TSilentRefuser() {
    listener_ = ListenTcp(port_);
    thread_ = std::thread([this] {
      while (!stop_) {
        // The wait is cut into 20 ms pieces so that the loop soon sees stop_. A bare accept would
        // block until someone connected, and the join in the destructor would hang.
        pollfd p{listener_, POLLIN, 0};
        if (poll(&p, 1, 20) > 0) close(accept(listener_, nullptr, nullptr));
      }
    });
  }
  // The order matters: the flag lets the thread leave its loop, the join waits until it has, and
  // only then is the listener closed. Closed earlier, its number could be given to another file
  // while the thread still polls it.
  ~TSilentRefuser() {
    stop_ = true;
    thread_.join();
    close(listener_);
  }
  std::string target() const { return "127.0.0.1:" + std::to_string(port_); }

 private:
  int listener_ = -1, port_ = 0;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

TEST_F(CliProcess, SessionClosedBeforeThePromptSaysWhatTheUnitSaid) {
  // The unit's own words before it closes decide the reason; a unit that
  // says nothing leaves both named.
  struct {
    const char* setting;  // nullptr: a port that closes without a word
    const char* said;
    const char* notSaid;
  } cases[] = {
      {"TcpSetup=0", "TCP Setup of this Quillbox is disabled", "IP filter"},
      {"AccessAddress=10.9.9.9", "\"Access denied.\"", "is disabled"},
      {nullptr, "closed the connection before showing its prompt", "is disabled"},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.setting ? k.setting : "silent");
    std::unique_ptr<TSilentRefuser> silent;
    if (k.setting) {
      StartTcpSim({"--set", k.setting});
    } else {
      silent = std::make_unique<TSilentRefuser>();
      target_ = silent->target();
    }
    TRun show = RunCli({"--tcp", target_, "show"});
    EXPECT_EQ(show.code, 4) << show.err;
    EXPECT_TRUE(Has(show.err, k.said)) << show.err;
    EXPECT_FALSE(Has(show.err, k.notSaid)) << show.err;
    // One message: no guess at a broken connection before it.
    EXPECT_FALSE(Has(show.err, "Communication")) << show.err;
    if (!k.setting) {
      EXPECT_TRUE(Has(show.err, "IP filter")) << show.err;
      EXPECT_TRUE(Has(show.err, "TCP Setup is off")) << show.err;
    }
    sim_.reset();
  }
}

TEST_F(CliProcess, TcpRebootSaysTheUnitRestarted) {
  StartTcpSim();
  TRun reboot = RunCli({"--tcp", target_, "reboot"});
  EXPECT_EQ(reboot.code, 0) << reboot.err;
  EXPECT_TRUE(Has(reboot.err, "has been restarted")) << reboot.err;
  // The simulator takes 300 ms to restart, so this message requires the tool to wait for the unit
  // and reach it again, not just to send R.
  EXPECT_TRUE(Has(reboot.err, "answers again at 127.0.0.1")) << reboot.err;
  EXPECT_FALSE(Has(reboot.err, "serial cable")) << reboot.err;
  EXPECT_TRUE(Has(SimLog(), "< R")) << SimLog();
}

TEST_F(CliProcess, RefusalInOtherWordsIsStillNamedAndQuoted) {
  StartTcpSim({"--set", "TcpSetup=0"});
  TRelayRules rules;
  rules.Rewrites = {{"Remote administration is disabled (TCP/IP setup Off).",
                     "Remote setup via TCP/IP is disabled."}};
  auto relay = TRelay::Tcp("127.0.0.1", port_, rules);
  ASSERT_TRUE(relay->Started());
  TRun show = RunCli({"--tcp", relay->Target(), "show"});
  EXPECT_EQ(show.code, 4) << show.err;
  EXPECT_TRUE(Has(show.err, "TCP Setup of this Quillbox is disabled")) << show.err;
  EXPECT_TRUE(Has(show.err, "\"Remote setup via TCP/IP is disabled.\"")) << show.err;
  EXPECT_FALSE(Has(show.err, "IP filter")) << show.err;
  EXPECT_FALSE(Has(show.err, "Communication")) << show.err;
}

TEST_F(CliProcess, GuideProposesNothingFromLinesTheUnitDidNotShow) {
  StartTcpSim();
  TRelayRules rules;
  rules.Removed = {"W: Address", "&F: Flash buffer"};
  auto relay = TRelay::Tcp("127.0.0.1", port_, rules);
  ASSERT_TRUE(relay->Started());
  TRun script =
      RunCli({"--tcp", relay->Target(), "--quiet", "--as-guide", "script", "speed=19200"});
  EXPECT_EQ(script.code, 0) << script.err;
  // No RepBuf for the RAW unit, no IP filter cleared.
  EXPECT_EQ(script.out, "&B19200\\t\nR\n");
  EXPECT_TRUE(Has(script.err, "not derived: the unit did not show its access address"))
      << script.err;
  EXPECT_TRUE(Has(script.err, "not derived: the unit did not show its download method"))
      << script.err;
}

TEST_F(CliProcess, AddressSpellingsTheResolverReadsItsOwnWayAreRefusedByName) {
  // Each spelling reaches the unit at 127.0.0.1 through the C library's
  // reader; which unit was meant cannot be told, so none is tried.
  StartTcpSim();
  const std::string port = std::to_string(port_);
  const std::string hosts = dir_.file("hosts.txt");
  for (const char* spelling :
       {"127.1", "127.0.0.01", "0177.0.0.1", "0x7f.0.0.1", "2130706433", "127.0.0.1."}) {
    SCOPED_TRACE(spelling);
    TRun tcp = RunCli({"--tcp", std::string(spelling) + ":" + port, "--quiet", "show"});
    EXPECT_EQ(tcp.code, 2) << tcp.err;
    EXPECT_TRUE(Has(tcp.err, spelling)) << tcp.err;
    EXPECT_TRUE(Has(tcp.err, "without leading zeros")) << tcp.err;
    std::FILE* f = std::fopen(hosts.c_str(), "w");
    ASSERT_NE(f, nullptr);
    std::fprintf(f, "%s:%s\n", spelling, port.c_str());
    std::fclose(f);
    TRun file = RunCli({"--hosts", hosts, "--quiet", "show"});
    EXPECT_EQ(file.code, 2) << file.err;
    EXPECT_TRUE(Has(file.err, spelling)) << file.err;
  }
  TRun range = RunCli({"discover", "127.0.0.01-2", "--port", port});
  EXPECT_EQ(range.code, 2) << range.err;
  EXPECT_TRUE(Has(range.err, "bad network \"127.0.0.01-2\"")) << range.err;
  EXPECT_FALSE(Has(SimLog(), "connect from")) << SimLog();
  // The one spelling, and a name, which is looked up and named.
  EXPECT_EQ(RunCli({"--tcp", "127.0.0.1:" + port, "--quiet", "show"}).code, 0);
  TRun name = RunCli({"--tcp", "localhost:" + port, "--quiet", "show"});
  EXPECT_EQ(name.code, 0) << name.err;
  EXPECT_TRUE(Has(name.err, "localhost is 127.0.0.1")) << name.err;
}

TEST_F(CliProcess, RestartThatNeverHappensIsNeverReportedDone) {
  // The relay echoes each line that restarts the unit, says it restarts,
  // and shows the prompt again (the unit never gets the line).
  struct {
    std::vector<std::string> args;
    const char* claim;  // what the tool used to say
  } cases[] = {
      {{"reboot"}, "has been restarted"},
      {{"--yes", "set", "tcpsetup=off"}, "TCP Setup of this Quillbox is disabled"},
      {{"--net-changes", "set", "ip=127.0.0.5"}, "successfully"},
      {{"--yes", "set", "access=10.9.9.9"}, "took the IP filter"},
      {{"set", "speed=19200"}, "successfully"},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.args.back());
    StartTcpSim();
    TRelayRules rules;
    rules.OnTrigger = TRelayRules::TAction::EchoAndPrompt;
    auto relay = TRelay::Tcp("127.0.0.1", port_, rules);
    ASSERT_TRUE(relay->Started());
    std::vector<std::string> args{"--tcp", relay->Target(), "--quiet"};
    args.insert(args.end(), k.args.begin(), k.args.end());
    TRun run = RunCli(args);
    EXPECT_EQ(run.code, 1) << run.err;
    EXPECT_TRUE(Has(run.err, "Quillbox did not restart")) << run.err;
    EXPECT_TRUE(Has(run.err, "showed its prompt again")) << run.err;
    EXPECT_FALSE(Has(run.err, k.claim)) << run.err;
    EXPECT_FALSE(Has(run.err, "All changes have been sent")) << run.err;
    EXPECT_GE(relay->Triggered(), 1);
    EXPECT_FALSE(Has(SimLog(), "restarting")) << SimLog();
    sim_.reset();
  }
  // A link held open and silent until the deadline is no restart either;
  // nor, over the cable, is a metal unit's prompt right after the echo.
  StartTcpSim();
  TRelayRules hold;
  hold.OnTrigger = TRelayRules::TAction::EchoAndHold;
  auto held = TRelay::Tcp("127.0.0.1", port_, hold);
  TRun silent = RunCli({"--tcp", held->Target(), "--quiet", "reboot"});
  EXPECT_EQ(silent.code, 1) << silent.err;
  EXPECT_TRUE(Has(silent.err, "kept the connection open")) << silent.err;
  EXPECT_FALSE(Has(silent.err, "has been restarted")) << silent.err;
  sim_ = std::make_unique<TSimProcess>(std::vector<std::string>{
      "--pty", "--model", "metal", "--restart-ms", "300", "--log", dir_.file("sim.log")});
  ASSERT_TRUE(sim_->Started()) << sim_->Output();
  TRelayRules prompt;
  prompt.OnTrigger = TRelayRules::TAction::EchoAndPrompt;
  auto cable = TRelay::Pty(sim_->FirstLine(), prompt);
  ASSERT_TRUE(cable->Started());
  TRun serial = RunCli({"--serial", cable->Target(), "--model", "metal", "--quiet", "reboot"});
  EXPECT_EQ(serial.code, 1) << serial.err;
  EXPECT_TRUE(Has(serial.err, "showed its prompt again")) << serial.err;
  EXPECT_FALSE(Has(serial.err, "Switch the power off")) << serial.err;
}

TEST_F(CliProcess, RebootAfterWhichTheUnitRefusesThisComputerSaysHowToGetBackIn) {
  // An IP filter set over the cable waits for the restart; the restart over
  // TCP puts it in force.
  port_ = FreeTcpPort();
  sim_ = std::make_unique<TSimProcess>(std::vector<std::string>{
      "--tcp", "127.0.0.1:" + std::to_string(port_), "--pty", "--restart-ms", "300", "--set",
      "IpAddress=127.0.0.1", "--log", dir_.file("sim.log")});
  ASSERT_TRUE(sim_->Started()) << sim_->Output();
  const std::string pty = sim_->FirstLine();  // the terminal comes first
  ASSERT_TRUE(pty.starts_with("/dev/")) << sim_->Output();
  DrainGreeting(pty);
  ASSERT_EQ(RunCli({"--serial", pty, "--quiet", "--no-reboot", "set", "access=10.9.9.9"}).code, 0);
  TRun reboot = RunCli({"--tcp", "127.0.0.1:" + std::to_string(port_), "--quiet", "reboot"});
  EXPECT_EQ(reboot.code, 4) << reboot.err;
  EXPECT_TRUE(Has(reboot.err, "restarted and now refuses this computer")) << reboot.err;
  EXPECT_TRUE(Has(reboot.err, "\"Access denied.\"")) << reboot.err;
  EXPECT_TRUE(Has(reboot.err, "set access=0.0.0.0")) << reboot.err;
  EXPECT_FALSE(Has(reboot.err, "confirmation is missing")) << reboot.err;
  EXPECT_FALSE(Has(reboot.err, "Check the connection")) << reboot.err;
}

TEST_F(CliProcess, InterruptAfterLinesWereTypedSaysTheUnitMayHoldThem) {
  StartTcpSim();
  // The line is taken and echoed, but the prompt after it never comes.
  TRelayRules rules;
  rules.OnTrigger = TRelayRules::TAction::SwallowAfterEcho;
  rules.Trigger = "&B19200&PE";
  auto relay = TRelay::Tcp("127.0.0.1", port_, rules);
  ASSERT_TRUE(relay->Started());
  TRun r = RunCli(
      {"--tcp", relay->Target(), "--timeout", "20000", "set", "speed=19200", "parity=E"}, "", 60000,
      [&] { return relay->Triggered() > 0; }, SIGINT);
  EXPECT_EQ(r.code, 130) << r.err;
  EXPECT_TRUE(Has(r.err, "interrupted")) << r.err;
  EXPECT_TRUE(Has(r.err, "1 line had been typed into the device; it may hold it")) << r.err;
  EXPECT_TRUE(Has(r.err, "unverified")) << r.err;
  EXPECT_TRUE(Has(r.err, "qbsetup-cli --tcp " + relay->Target() + " show")) << r.err;
  EXPECT_TRUE(Has(SimLog(), "< &B19200&PE")) << SimLog();
}

TEST_F(CliProcess, MessagesSayWhatHappened) {
  // Nothing to send.
  StartTcpSim();
  TRun same = RunCli({"--tcp", target_, "--quiet", "set", "speed=9600"});
  EXPECT_EQ(same.code, 0) << same.err;
  EXPECT_TRUE(Has(same.err, "already holds these values")) << same.err;
  // A restart with no lines of a change: no "all changes have been sent".
  StartTcpSim({"--fault", "no-return"});
  TRun gone = RunCli({"--tcp", target_, "--quiet", "reboot"});
  EXPECT_EQ(gone.code, 1) << gone.err;
  EXPECT_TRUE(Has(gone.err, "did not come back in time")) << gone.err;
  EXPECT_FALSE(Has(gone.err, "All changes have been sent")) << gone.err;
  // Over the cable the prompt after the line is lost, and the unit read
  // again shows every value: one message, no warning before a success. A
  // re-read is no restart, and says so when the unit hides its MAC address.
  for (bool hidesMac : {false, true}) {
    SCOPED_TRACE(hidesMac ? "no MAC address" : "MAC address");
    sim_ = std::make_unique<TSimProcess>(
        std::vector<std::string>{"--pty", "--restart-ms", "300", "--log", dir_.file("sim.log")});
    ASSERT_TRUE(sim_->Started()) << sim_->Output();
    TRelayRules rules;
    rules.OnTrigger = TRelayRules::TAction::SwallowAfterEcho;
    rules.Trigger = "&B19200";
    if (hidesMac) rules.Removed = {"MAC Address"};
    auto cable = TRelay::Pty(sim_->FirstLine(), rules);
    ASSERT_TRUE(cable->Started());
    TRun set =
        RunCli({"--serial", cable->Target(), "--quiet", "--no-reboot", "set", "speed=19200"});
    EXPECT_EQ(set.code, hidesMac ? 1 : 0) << set.err;
    EXPECT_EQ(Has(set.err, "does not answer"), hidesMac) << set.err;
    EXPECT_FALSE(Has(set.err, "After the restart")) << set.err;
    EXPECT_TRUE(Has(set.err, hidesMac ? "Read again, the unit did not show its MAC address"
                                      : "The link failed once during the change"))
        << set.err;
  }
}

TEST_F(CliProcess, SerialSetRestartsThePlasticDevice) {
  StartPtySim();
  TRun set = RunCli({"--serial", target_, "set", "speed=2400"});
  ASSERT_EQ(set.code, 0) << set.err;
  EXPECT_TRUE(Has(set.out, "speed              2400")) << set.out;
  std::string log = SimLog();
  EXPECT_TRUE(Has(log, "< &B2400")) << log;
  EXPECT_TRUE(Has(log, "< R")) << log;
}

TEST_F(CliProcess, SerialNoRebootAndFactoryDefaultsNeedConfirmation) {
  StartPtySim({"--set", "Speed=2400"});
  TRun set = RunCli({"--serial", target_, "--no-reboot", "set", "databits=7"});
  ASSERT_EQ(set.code, 0) << set.err;
  EXPECT_FALSE(Has(SimLog(), "< R")) << SimLog();

  EXPECT_EQ(RunCli({"--serial", target_, "factory-defaults"}, "").code, 2);
  EXPECT_FALSE(Has(SimLog(), "< D0"));
  TRun yes = RunCli({"--serial", target_, "factory-defaults"}, "y\n");
  EXPECT_EQ(yes.code, 0) << yes.err;
  TRun show = RunCli({"--serial", target_, "show"});
  EXPECT_TRUE(Has(show.out, "speed              9600")) << show.out;
  TRun erase = RunCli({"--serial", target_, "--yes", "erase-flash"});
  EXPECT_EQ(erase.code, 0) << erase.err;
  EXPECT_TRUE(Has(SimLog(), "< F")) << SimLog();
}

TEST_F(CliProcess, SerialSetWhileTheGreetingStillArrivesSucceedsEveryTime) {
  // A unit that has just greeted (as after a restart) at 9600 baud: the
  // simulator sends its greeting once the port is opened, so it arrives
  // after the purge of the open, as on the cable.
  for (int run = 1; run <= 5; ++run) {
    // The simulator is started directly, as StartPtySim would drain the greeting this test needs.
    // Several rounds are run because the outcome depends on how the greeting and the tool's first
    // command fall in time.
    TSimProcess greeting({"--pty", "--baud", "9600"});
    ASSERT_TRUE(greeting.Started()) << greeting.Output();
    TRun set =
        RunCli({"--serial", greeting.FirstLine(), "--no-reboot", "--quiet", "set", "speed=4800"});
    EXPECT_EQ(set.code, 0) << "run " << run << ": " << set.err;
  }
}

// The line settings of a terminal as stty saves them.
std::string SttySaved(const std::string& path) {
  const TRun run = RunProgram("stty", {"-g", "-F", path});
  return run.out + run.err;
}

// The terminal held open by the test throughout, with line settings of its
// own, unlike those of the device link: they change once the tool has opened
// the port and set it up. (The simulator's notice of who opens its terminal
// cannot tell the tool from stty, and misses a close followed at once by
// another open.)
class TWatchedLine {
 public:
  explicit TWatchedLine(const std::string& path)
      : fd_(open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC)) {
    // An early return leaves ready_ false, which the tests check before they rely on the line.
    if (fd_ < 0 || tcgetattr(fd_, &own_) != 0) return;
    cfsetspeed(&own_, B1200);
    // CSIZE is a mask over several bits, so it is cleared first; adding CS7 to an old CS8 would
    // leave CS8 in force.
    own_.c_cflag = (own_.c_cflag & ~tcflag_t{CSIZE}) | CS7 | PARENB;
    // tcsetattr succeeds if even one of the changes was made, and a pseudo-terminal may not keep
    // them all. Reading the settings back makes own_ what the line really has; otherwise a bit
    // that was dropped would look like the tool's doing.
    ready_ = tcsetattr(fd_, TCSANOW, &own_) == 0 && tcgetattr(fd_, &own_) == 0;
  }
  ~TWatchedLine() {
    if (fd_ >= 0) close(fd_);
  }
  // A copy would close the same descriptor a second time.
  TWatchedLine(const TWatchedLine&) = delete;
  TWatchedLine& operator=(const TWatchedLine&) = delete;
  bool Ready() const { return ready_; }
  int Fd() const { return fd_; }
  // One difference in the flags or the output speed is enough. If the settings cannot be read the
  // answer is false, so a caller that waits for true goes on waiting up to its own limit.
  bool ToolsSettingsOn() const {
    termios now{};
    return tcgetattr(fd_, &now) == 0 &&
           (now.c_cflag != own_.c_cflag || now.c_iflag != own_.c_iflag ||
            now.c_lflag != own_.c_lflag || cfgetospeed(&now) != cfgetospeed(&own_));
  }

 private:
  int fd_;
  termios own_{};
  bool ready_ = false;
};

TEST_F(CliProcess, InterruptedExchangePutsTheLineBackAndSaysSo) {
  // Every prompt comes late, so the load is still waiting when the signal
  // comes.
  StartPtySim({"--fault", "slow-prompt=5000"});
  TWatchedLine line(target_);
  ASSERT_TRUE(line.Ready());
  // Read after the watched line has applied its own settings, as this is the state the tool finds
  // and has to restore.
  const std::string before = SttySaved(target_);
  ASSERT_FALSE(before.empty());
  auto toolsSettingsOn = [&] { return line.ToolsSettingsOn(); };

  for (int sig : {SIGINT, SIGTERM, SIGHUP}) {
    SCOPED_TRACE(sig);
    // The signal waits until the tool's settings are on the line. Sent sooner, it would find
    // nothing to put back and the comparison below would prove nothing.
    TRun r = RunCli({"--serial", target_, "show"}, "", 60000, toolsSettingsOn, sig);
    // The shell's convention for death by signal: SIGINT is 2 and gives 130, SIGTERM is 15 and
    // gives 143, SIGHUP is 1 and gives 129.
    EXPECT_EQ(r.code, 128 + sig) << r.err;
    EXPECT_TRUE(Has(r.err, "interrupted")) << r.err;
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(SttySaved(target_), before);
  }
}

TEST_F(CliProcess, SecondSignalWhileTheLinkClosesStillPutsEverythingBack) {
  // A user pressing Ctrl+C twice: the second signal comes a moment after the
  // first, while the link is being closed. The gaps between the two are the
  // pattern of the fault, not a wait for anything.
  StartPtySim({"--fault", "slow-prompt=5000"});
  TWatchedLine line(target_);
  ASSERT_TRUE(line.Ready());
  const std::string before = SttySaved(target_);
  ASSERT_FALSE(before.empty());
  auto toolsSettingsOn = [&] { return line.ToolsSettingsOn(); };

  struct {
    int sig;
    int gapMs;
  } cases[] = {{SIGINT, 0}, {SIGINT, 5}, {SIGINT, 20}, {SIGTERM, 5}, {SIGTERM, 50}};
  for (const auto& k : cases) {
    SCOPED_TRACE(std::to_string(k.sig) + " twice, " + std::to_string(k.gapMs) + " ms apart");
    TChildOptions options;
    // The locale is fixed because the message is checked for the English word "interrupted".
    options.env = {"LANG=en_US.UTF-8"};
    TChildProcess cli(BinPath("qbsetup-cli"), {"--serial", target_, "set", "speed=19200"}, options);
    ASSERT_TRUE(cli.Started());
    // The wait ends when the settings appear or after ten seconds; the assertion after it tells
    // the two apart and shows the tool's output if they never came.
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!toolsSettingsOn() && std::chrono::steady_clock::now() < until) cli.Output(2, 5);
    ASSERT_TRUE(toolsSettingsOn()) << cli.Output(2);
    const auto first = std::chrono::steady_clock::now();
    cli.Signal(k.sig);
    std::this_thread::sleep_for(std::chrono::milliseconds(k.gapMs));
    cli.Signal(k.sig);
    ASSERT_TRUE(cli.ReadToEnd(10000));
    EXPECT_EQ(cli.WaitExit(5000), 128 + k.sig);
    // A generous bound only: how fast belongs to bench/device_load.
    EXPECT_LT(std::chrono::steady_clock::now() - first, std::chrono::seconds(5));
    EXPECT_TRUE(Has(cli.Output(2), "interrupted")) << cli.Output(2);
    EXPECT_EQ(SttySaved(target_), before);
    // Starting at -1 keeps a call that wrote nothing from passing as 0, which means that the
    // terminal is no longer in exclusive mode.
    int exclusive = -1;
    EXPECT_EQ(ioctl(line.Fd(), TIOCGEXCL, &exclusive), 0);
    EXPECT_EQ(exclusive, 0);
    // A flock belongs to the open file description, so a descriptor opened afresh is needed to see
    // whether the tool's lock is gone. LOCK_NB makes a lock still held fail at once instead of
    // blocking the test.
    const int again = open(target_.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(again, 0);
    EXPECT_EQ(flock(again, LOCK_EX | LOCK_NB), 0);
    // Closing also gives up the lock just taken, which would otherwise stand in the way of the
    // next case.
    close(again);
    // The tool was still waiting for a late prompt when the signals came, so the speed it was
    // asked to set must not have gone out.
    EXPECT_FALSE(Has(SimLog(), "< &B19200")) << SimLog();
  }
}

TEST_F(CliProcess, MetalModelGetsTheManualInstructions) {
  StartPtySim({"--model", "metal"});
  TRun set = RunCli({"--serial", target_, "--model", "metal", "set", "stopbits=2"});
  // The change counts as done although the unit was not restarted: for this model that step is
  // left to the user.
  ASSERT_EQ(set.code, 0) << set.err;
  EXPECT_FALSE(Has(SimLog(), "< R")) << SimLog();
}

TEST_F(CliProcess, TraceFileGetsTheDialogue) {
  StartTcpSim();
  std::string trace = dir_.file("trace.txt");
  ASSERT_EQ(RunCli({"--tcp", target_, "--trace", trace, "--quiet", "show"}).code, 0);
  // The trace is written even with --quiet. What the tool sends follows ">>>", with the Enter key
  // spelled out.
  EXPECT_TRUE(Has(ReadWholeFile(trace), ">>>&C?<Enter>"));
}

// Every change typed is a record of the change log beside a copy of the
// tool in a folder of its own (the portable layout): a change, and one the
// unit refused; what typed nothing (show, script, a unit that already
// matches) is none. log reads them back by unit and by time.
TEST_F(CliProcess, EveryChangeTypedIsRecordedAndLogFindsItByUnitAndTime) {
  std::filesystem::create_directories(dir_.file("portable"));
  const std::string cli = dir_.file("portable/qbsetup-cli");
  std::filesystem::copy_file(BinPath("qbsetup-cli"), cli);
  const std::string logFile = dir_.file("portable/changes.jsonl");
  auto run = [&](std::vector<std::string> args) { return RunProgram(cli, std::move(args)); };

  StartTcpSim();
  ASSERT_EQ(run({"--tcp", target_, "--quiet", "set", "speed=19200"}).code, 0);
  ASSERT_EQ(run({"--tcp", target_, "--quiet", "set", "speed=19200"}).code, 0);  // matches
  ASSERT_EQ(run({"--tcp", target_, "--quiet", "show"}).code, 0);
  ASSERT_EQ(run({"--tcp", target_, "--quiet", "script", "parity=E"}).code, 0);
  const std::string first = target_;
  sim_.reset();
  StartTcpSim({"--fault", "refuse=&B"});
  EXPECT_EQ(run({"--tcp", target_, "--quiet", "set", "speed=2400"}).code, 1);

  const std::vector<std::string> lines = SplitLines(ReadWholeFile(logFile));
  ASSERT_EQ(lines.size(), 2u) << ReadWholeFile(logFile);
  for (const auto& [line, state, after, target] :
       std::vector<std::tuple<std::string, const char*, const char*, std::string>>{
           {lines[0], "changed", "\"Speed\": 19200", first},
           {lines[1], "failed", "\"Speed\": 9600", target_}}) {
    for (std::string part :
         {std::string("\"state\": \"") + state + "\"", std::string("\"address\": \"127.0.0.1\""),
          "\"port\": " + target.substr(target.find(':') + 1),
          std::string("\"mac\": \"00:20:4A:8C:11:05\""), std::string("\"user\": "),
          "\"command\": \"qbsetup-cli --tcp " + target})
      EXPECT_TRUE(Has(line, part)) << part << "\n" << line;
    EXPECT_TRUE(Has(line.substr(line.find("\"after\"")), after)) << line;
  }

  TRun all = run({"log", "--json"});
  EXPECT_EQ(all.code, 0) << all.err;
  EXPECT_EQ(all.out, lines[0] + "\n" + lines[1] + "\n");
  TRun byMac = run({"log", "--unit", "00-20-4a-8c-11-05"});
  EXPECT_TRUE(Has(byMac.out, "Speed: 9600 -> 19200") && Has(byMac.out, "set speed=2400"))
      << byMac.out;
  struct TCase {
    std::vector<std::string> filter;
    std::size_t records;
  };
  for (const TCase& c : std::vector<TCase>{{{"--unit", "127.0.0.1"}, 2},
                                           {{"--unit", "10.9.9.9"}, 0},
                                           {{"--since", "2000-01-01"}, 2},
                                           {{"--until", "2000-01-01T12:00"}, 0}}) {
    std::vector<std::string> args{"log", "--json"};
    args.insert(args.end(), c.filter.begin(), c.filter.end());
    TRun r = run(args);
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(SplitLines(r.out).size(), c.records) << c.filter[1] << "\n" << r.out;
  }
  TRun bad = run({"log", "--since", "last week"});
  EXPECT_EQ(bad.code, 2);
  EXPECT_TRUE(Has(bad.err, "--since")) << bad.err;
}

}  // namespace

// Replacing a unit: the old one's backup over the cable, restored to the new
// one over the cable, which is then restarted as set restarts it.
TEST_F(CliProcess, ReplacingAUnitOverTheCableBacksUpTheOldAndRestoresTheNew) {
  StartPtySim({"--set", "Speed=38400", "--set", "Parity=O", "--mac", "00:20:4A:00:00:A1"});
  std::string dir = dir_.file("backups");
  TRun backup = RunCli({"--serial", target_, "--json", "backup", dir});
  ASSERT_EQ(backup.code, 0) << backup.err;
  EXPECT_TRUE(Has(backup.out, "\"state\": \"unchanged\"")) << backup.out;
  std::string file = dir + "/00-20-4A-00-00-A1.json";
  ASSERT_TRUE(Has(ReadWholeFile(file), "38400")) << ReadWholeFile(file);

  StartPtySim({"--mac", "00:20:4A:00:00:B2"});
  TRun apply = RunCli({"--serial", target_, "--json", "apply", file});
  ASSERT_EQ(apply.code, 0) << apply.err;
  EXPECT_TRUE(Has(apply.out, "\"state\": \"changed\"")) << apply.out;
  // A backup is put back field by field, named as in the backup.
  EXPECT_TRUE(Has(apply.out, "\"Speed\": [9600, 38400]")) << apply.out;
  EXPECT_TRUE(Has(apply.out, "\"mac\": \"00:20:4A:00:00:B2\"")) << apply.out;
  std::string log = SimLog();
  EXPECT_TRUE(Has(log, "< R")) << "the new unit is restarted into its normal mode\n" << log;
}

// A backup with every field off its default comes back exactly, field by
// field, as the unit showed it: nothing derived on the way (the virtual
// terminal does not follow the download method, nor the access mask its
// address), and a check afterwards finds nothing to change.
TEST_F(CliProcess, ABackupComesBackWithEveryFieldAsItWas) {
  StartPtySim();
  const std::string fixture =
      std::string(std::getenv("QB_SOURCE_DIR")) + "/tests/cli/data/every_field.backup.json";
  TRun apply = RunCli(
      {"--serial", target_, "--json", "--net-changes", "--no-reboot", "--quiet", "apply", fixture});
  ASSERT_EQ(apply.code, 0) << apply.out << apply.err;
  EXPECT_TRUE(Has(apply.out, "\"state\": \"changed\"")) << apply.out;
  TRun show = RunCli({"--serial", target_, "--json", "--quiet", "show"});
  ASSERT_EQ(show.code, 0) << show.err;
  const nlohmann::json backup = nlohmann::json::parse(ReadWholeFile(fixture));
  const nlohmann::json shown = nlohmann::json::parse(show.out);
  for (const auto& [name, value] : backup.items()) {
    if (name == "Firmware" || name == "MacAddress" || name == "host" || name == "port" ||
        name == "time")
      continue;  // the unit's own, and the backup's
    EXPECT_EQ(shown[name], value) << name;
  }
  TRun check = RunCli({"--serial", target_, "--json", "--net-changes", "--no-reboot", "--quiet",
                       "--check", "apply", fixture});
  EXPECT_EQ(check.code, 0) << check.err;
  EXPECT_TRUE(Has(check.out, "\"state\": \"unchanged\"")) << check.out;
}
