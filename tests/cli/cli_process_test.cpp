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

#include "device/sim_process.h"
#include "support/temp_dir.h"

extern char** environ;

namespace {

struct TRun {
  int code = -1;
  std::string out, err;
};

// Runs qbsetup-cli with args and input on its standard input; killed after
// timeoutMs.
TRun RunCli(std::vector<std::string> args, const std::string& input = "", int timeoutMs = 60000) {
  TRun run;
  int outPipe[2], errPipe[2], inPipe[2];
  if (pipe2(outPipe, O_CLOEXEC) || pipe2(errPipe, O_CLOEXEC) || pipe2(inPipe, O_CLOEXEC))
    return run;
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_adddup2(&fa, inPipe[0], 0);
  posix_spawn_file_actions_adddup2(&fa, outPipe[1], 1);
  posix_spawn_file_actions_adddup2(&fa, errPipe[1], 2);
  std::string program = BinPath("qbsetup-cli");
  std::vector<char*> argv{program.data()};
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = -1;
  int spawned = posix_spawn(&pid, program.c_str(), &fa, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&fa);
  close(inPipe[0]);
  close(outPipe[1]);
  close(errPipe[1]);
  if (!input.empty()) [[maybe_unused]]
    ssize_t n = write(inPipe[1], input.data(), input.size());
  close(inPipe[1]);
  if (spawned != 0) return run;
  auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  pollfd fds[2] = {{outPipe[0], POLLIN, 0}, {errPipe[0], POLLIN, 0}};
  int open = 2;
  while (open > 0 && std::chrono::steady_clock::now() < end) {
    if (poll(fds, 2, 100) <= 0) continue;
    for (int i = 0; i < 2; ++i) {
      if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP))) continue;
      char b[4096];
      ssize_t n = read(fds[i].fd, b, sizeof b);
      if (n <= 0) {
        close(fds[i].fd);
        fds[i].fd = -1;
        --open;
      } else {
        (i == 0 ? run.out : run.err).append(b, static_cast<std::size_t>(n));
      }
    }
  }
  for (auto& f : fds)
    if (f.fd >= 0) close(f.fd);
  if (open > 0) {
    kill(pid, SIGKILL);
    ADD_FAILURE() << "qbsetup-cli did not end in time";
  }
  int status = 0;
  waitpid(pid, &status, 0);
  run.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return run;
}

bool Has(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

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
  for (const char* part : {"show", "set KEY=VALUE", "script", "factory-defaults", "erase-flash",
                           "reboot", "--net-changes", "--json", "--no-reboot", "Exit codes",
                           "tcpsetup=on|off", "access=A.B.C.D"})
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
