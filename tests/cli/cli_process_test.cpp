// qbsetup-cli as a user runs it, against qbsim as a separate process.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <vector>

#include "cli/cli_run.h"
#include "device/sim_process.h"
#include "support/temp_dir.h"

namespace {

class CliProcess : public ::testing::Test {
 protected:
  // qbsim over TCP on a free loopback port, its lines logged.
  void StartTcpSim(std::vector<std::string> extra = {}) {
    port = FreeTcpPort();
    std::vector<std::string> args{"--tcp",        "127.0.0.1:" + std::to_string(port),
                                  "--restart-ms", "300",
                                  "--log",        dir.file("sim.log"),
                                  "--set",        "IpAddress=127.0.0.1"};
    args.insert(args.end(), extra.begin(), extra.end());
    sim = std::make_unique<TSimProcess>(args);
    ASSERT_TRUE(sim->Started()) << sim->Output();
    target = "127.0.0.1:" + std::to_string(port);
  }
  void StartPtySim(std::vector<std::string> extra = {}) {
    std::vector<std::string> args{"--pty", "--restart-ms", "300", "--log", dir.file("sim.log")};
    args.insert(args.end(), extra.begin(), extra.end());
    sim = std::make_unique<TSimProcess>(args);
    ASSERT_TRUE(sim->Started()) << sim->Output();
    target = sim->FirstLine();
    DrainGreeting(target);
  }
  std::string SimLog() { return ReadWholeFile(dir.file("sim.log")); }

  TempDir dir;
  std::unique_ptr<TSimProcess> sim;
  int port = 0;
  std::string target;
};

TEST_F(CliProcess, HelpDocumentsEverything) {
  TRun r = RunCli({"--help"});
  EXPECT_EQ(r.code, 0);
  for (const char* part : {"show",
                           "set KEY=VALUE",
                           "script",
                           "factory-defaults",
                           "erase-flash",
                           "reboot",
                           "--net-changes",
                           "--json",
                           "--no-reboot",
                           "Exit codes",
                           "tcpsetup=on|off",
                           "access=A.B.C.D",
                           "discover NETWORK",
                           "backup DIR",
                           "apply FILE",
                           "--hosts FILE",
                           "--parallel N",
                           "--port N",
                           "--verbose",
                           "--check",
                           "--diff"})
    EXPECT_TRUE(Has(r.out, part)) << part;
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
  };
  for (auto& c : cases) {
    TRun r = RunCli(c.args);
    EXPECT_EQ(r.code, 2) << c.named;
    EXPECT_TRUE(Has(r.err, c.named)) << r.err;
  }
}

TEST_F(CliProcess, NoConnectionIsCodeThree) {
  EXPECT_EQ(
      RunCli({"--tcp", "127.0.0.1:" + std::to_string(FreeTcpPort()), "--timeout", "300", "show"})
          .code,
      3);
  TRun r = RunCli({"--serial", dir.file("no-such-port"), "show"});
  EXPECT_EQ(r.code, 3);
}

TEST_F(CliProcess, ShowSetAndScriptOverTcp) {
  StartTcpSim({"--set", "Speed=4800"});
  TRun show = RunCli({"--tcp", target, "--json", "show"});
  ASSERT_EQ(show.code, 0) << show.err;
  for (const char* part :
       {"\"Speed\": 4800", "\"DownloadMethod\": \"RAW\"", "\"TcpSetup\": \"On\"",
        "\"HeartBeatSupport\": 1", "\"EnqAckSupport\": 1", "\"IpAddress\": \"127.0.0.1\""})
    EXPECT_TRUE(Has(show.out, part)) << part << "\n" << show.out;

  TRun script = RunCli({"--tcp", target, "script", "speed=19200", "parity=E", "flow=rts/cts"});
  ASSERT_EQ(script.code, 0) << script.err;
  EXPECT_EQ(script.out, "&B19200\\t&PE\\t&C2\\t\nR\n");

  TRun set = RunCli({"--tcp", target, "--json", "set", "speed=19200", "parity=E"});
  ASSERT_EQ(set.code, 0) << set.err;
  EXPECT_TRUE(Has(set.out, "\"Speed\": 19200")) << set.out;
  EXPECT_TRUE(Has(set.out, "\"Parity\": \"E\"")) << set.out;
  EXPECT_TRUE(Has(SimLog(), "< &B19200&PE")) << SimLog();
}

TEST_F(CliProcess, ValueTheDeviceRefusesIsNamedNotReportedDone) {
  for (bool serial : {true, false}) {
    SCOPED_TRACE(serial ? "serial" : "tcp");
    if (serial)
      StartPtySim({"--fault", "refuse=speed"});
    else
      StartTcpSim({"--fault", "refuse=&B"});
    TRun set = RunCli(
        {serial ? "--serial" : "--tcp", target, "--json", "set", "speed=19200", "databits=7"});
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
    sim.reset();
  }
}

TEST_F(CliProcess, TcpSetupOffThenTheDeviceRefuses) {
  StartTcpSim();
  TRun off = RunCli({"--tcp", target, "--yes", "set", "tcpsetup=off"});
  EXPECT_EQ(off.code, 0) << off.err;
  TRun show = RunCli({"--tcp", target, "show"});
  EXPECT_EQ(show.code, 4) << show.err;
}

TEST_F(CliProcess, SerialSetRestartsThePlasticDevice) {
  StartPtySim();
  TRun set = RunCli({"--serial", target, "set", "speed=2400"});
  ASSERT_EQ(set.code, 0) << set.err;
  EXPECT_TRUE(Has(set.out, "Speed             2400")) << set.out;
  std::string log = SimLog();
  EXPECT_TRUE(Has(log, "< &B2400")) << log;
  EXPECT_TRUE(Has(log, "< R")) << log;
}

TEST_F(CliProcess, SerialNoRebootAndFactoryDefaultsNeedConfirmation) {
  StartPtySim({"--set", "Speed=2400"});
  TRun set = RunCli({"--serial", target, "--no-reboot", "set", "databits=7"});
  ASSERT_EQ(set.code, 0) << set.err;
  EXPECT_FALSE(Has(SimLog(), "< R")) << SimLog();

  EXPECT_EQ(RunCli({"--serial", target, "factory-defaults"}, "").code, 2);
  EXPECT_FALSE(Has(SimLog(), "< D0"));
  TRun yes = RunCli({"--serial", target, "factory-defaults"}, "y\n");
  EXPECT_EQ(yes.code, 0) << yes.err;
  TRun show = RunCli({"--serial", target, "show"});
  EXPECT_TRUE(Has(show.out, "Speed             9600")) << show.out;
  TRun erase = RunCli({"--serial", target, "--yes", "erase-flash"});
  EXPECT_EQ(erase.code, 0) << erase.err;
  EXPECT_TRUE(Has(SimLog(), "< F")) << SimLog();
}

TEST_F(CliProcess, MetalModelGetsTheManualInstructions) {
  StartPtySim({"--model", "metal"});
  TRun set = RunCli({"--serial", target, "--model", "metal", "set", "stopbits=2"});
  ASSERT_EQ(set.code, 0) << set.err;
  EXPECT_FALSE(Has(SimLog(), "< R")) << SimLog();
}

TEST_F(CliProcess, TraceFileGetsTheDialogue) {
  StartTcpSim();
  std::string trace = dir.file("trace.txt");
  ASSERT_EQ(RunCli({"--tcp", target, "--trace", trace, "--quiet", "show"}).code, 0);
  EXPECT_TRUE(Has(ReadWholeFile(trace), ">>>&C?<Enter>"));
}

}  // namespace
