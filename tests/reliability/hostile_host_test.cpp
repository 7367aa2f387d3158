// A shared machine that is not on the tool's side: a reader of standard
// output that goes away, links planted in a folder others may write to, a
// named pipe where a file was expected, a signal while the tool waits on one.
// Whatever of it happens, every line and file is left as it was and the
// tool says why it stopped.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "log/log.h"
#include "settings/lum_ini_file.h"
#include "support/loopback.h"
#include "support/process.h"
#include "support/sim_process.h"
#include "support/temp_dir.h"
#include "support/wait.h"
#include "util/file_replace.h"
#include "util/startup.h"

namespace {

class HostileHost : public ::testing::Test {
 protected:
  // qbsim over TCP on a free loopback port; "127.0.0.1:port".
  const std::string& TcpSim() {
    if (!tcpSim_) {
      const int port = FreeTcpPort();
      tcpSim_ = std::make_unique<TSimProcess>(std::vector<std::string>{
          "--tcp", "127.0.0.1:" + std::to_string(port), "--set", "IpAddress=127.0.0.1"});
      EXPECT_TRUE(tcpSim_->Started()) << tcpSim_->Output();
      tcpTarget_ = "127.0.0.1:" + std::to_string(port);
    }
    return tcpTarget_;
  }
  // qbsim on a pseudo-terminal, its lines logged; the terminal's path.
  const std::string& PtySim() {
    if (!ptySim_) {
      ptySim_ = std::make_unique<TSimProcess>(
          std::vector<std::string>{"--pty", "--restart-ms", "300", "--log", dir_.file("sim.log")});
      EXPECT_TRUE(ptySim_->Started()) << ptySim_->Output();
      ptyPath_ = ptySim_->FirstLine();
      DrainGreeting(ptyPath_);
    }
    return ptyPath_;
  }

  TempDir dir_;
  std::unique_ptr<TSimProcess> tcpSim_, ptySim_;
  std::string tcpTarget_, ptyPath_;
};

// ---- a reader of standard output that goes away ----

// The line settings of a terminal as stty saves them.
std::string SttySaved(const std::string& path) {
  const TRun run = RunProgram("stty", {"-g", "-F", path});
  return run.out + run.err;
}

// Runs qbsetup-cli with a standard output whose reader has gone: the read
// end of its pipe is closed before the tool starts.
TRun RunWithClosedOutput(const std::vector<std::string>& args) {
  int out[2];
  if (pipe2(out, O_CLOEXEC) != 0) return {};
  close(out[0]);
  TChildOptions options;
  options.env = {"LANG=en_US.UTF-8"};
  options.caught = {2};
  options.given = {{1, out[1]}};
  TChildProcess cli(BinPath("qbsetup-cli"), args, options);
  close(out[1]);
  TRun run;
  if (!cli.Started() || !cli.ReadToEnd(60000)) return run;
  run.code = cli.WaitExit(10000).value_or(-1);
  run.err = cli.Output(2);
  return run;
}

TEST_F(HostileHost, ClosedStandardOutputPutsTheLineBackAndSaysSo) {
  struct Case {
    const char* name;
    std::vector<std::string> args;  // after --serial PORT
    const char* sent;               // a line the unit received, when the command changes it
  };
  const Case cases[] = {
      {"show", {"show"}, nullptr},
      {"set", {"--no-reboot", "set", "speed=19200"}, "< &B19200"},
  };
  const std::string& port = PtySim();
  ASSERT_FALSE(port.empty());
  // Held open throughout, so that what the tool leaves on the line stays
  // there to be seen.
  const int held = open(port.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  ASSERT_GE(held, 0);
  const std::string before = SttySaved(port);
  ASSERT_FALSE(before.empty());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> args{"--serial", port};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const TRun run = RunWithClosedOutput(args);
    EXPECT_EQ(run.code, 141) << "128 + SIGPIPE, after the ordinary end\n" << run.err;
    EXPECT_TRUE(Has(run.err, "standard output was closed")) << run.err;
    EXPECT_EQ(SttySaved(port), before);
    int exclusive = -1;
    EXPECT_EQ(ioctl(held, TIOCGEXCL, &exclusive), 0);
    EXPECT_EQ(exclusive, 0);
    const int again = open(port.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(again, 0);
    EXPECT_EQ(flock(again, LOCK_EX | LOCK_NB), 0);
    close(again);
    if (c.sent) {
      EXPECT_TRUE(Has(ReadWholeFile(dir_.file("sim.log")), c.sent));
    }
  }
  close(held);
}

// ---- links planted in a folder others may write to ----

TEST_F(HostileHost, WriterLeavesALinkPlantedAtItsPathAlone) {
  struct Writer {
    const char* name;
    const char* file;  // the name it writes in the shared folder
    // Writes to path; what the tool said, for a writer that says anything.
    std::function<std::string(const std::string& path)> write;
  };
  const std::string shared = dir_.file("pub/");
  const std::string own = dir_.file("own/");
  const Writer writers[] = {
      {"safe replacement", "data.bin",
       [](const std::string& path) {
         EXPECT_FALSE(ReplaceFileContent(path, "planted\n"));
         return std::string();
       }},
      {"settings file", "QBSetup.INI",
       [](const std::string& path) {
         TLumIniFile ini(path);
         ini.PutStr("planted", "S", true, "K");
         EXPECT_FALSE(ini.Close(1));
         return std::string();
       }},
      {"append", "notes.txt",
       [](const std::string& path) {
         EXPECT_EQ(AppendToFile("planted\n", path), 0u);
         return std::string();
       }},
      {"log", "QBSetup.LOG",
       [&](const std::string&) {
         SetProgramFolder(shared);
         SetAppName("QBSetup");
         LogLine("planted");
         return std::string();
       }},
      {"trace", "trace.txt",
       [&](const std::string& path) {
         const TRun run = RunCli({"--tcp", TcpSim(), "--trace", path, "--quiet", "show"});
         EXPECT_EQ(run.code, 0) << run.err;
         return run.err;
       }},
      {"report", "report.csv",
       [&](const std::string& path) {
         const std::string hosts = dir_.file("hosts.txt");
         WriteWholeFile(hosts, TcpSim() + "\n");
         const TRun run = RunCli({"--hosts", hosts, "--report", path, "show"});
         EXPECT_EQ(run.code, 2) << run.err;
         return run.err;
       }},
  };
  std::filesystem::create_directories(shared);
  std::filesystem::create_directories(own);
  chmod(shared.c_str(), 01777);
  const std::string victim = own + "victim.txt";
  const std::string kept = "the victim's own lines\n";
  for (const Writer& w : writers) {
    SCOPED_TRACE(w.name);
    WriteWholeFile(victim, kept);
    chmod(victim.c_str(), 0640);
    const std::string path = shared + w.file;
    std::filesystem::remove(path);
    std::filesystem::create_symlink(victim, path);
    const std::string said = w.write(path);
    EXPECT_EQ(ReadWholeFile(victim), kept);
    struct stat st {};
    ASSERT_EQ(stat(victim.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0640u);
    EXPECT_EQ(std::filesystem::read_symlink(path), victim);
    // Nothing beside the link's target: a temporary file there would be in
    // a folder the writer was never given.
    std::vector<std::string> there;
    for (const auto& e : std::filesystem::directory_iterator(own))
      there.push_back(e.path().filename());
    EXPECT_EQ(there, std::vector<std::string>{"victim.txt"});
    if (!said.empty() || std::string(w.name) == "trace" || std::string(w.name) == "report") {
      EXPECT_TRUE(Has(said, path)) << said;
      EXPECT_TRUE(Has(said, "symbolic link")) << said;
    }
  }
}

// ---- what a unit shows ----

TEST_F(HostileHost, EscapeCodesFromAUnitAreShownNotCarriedOut) {
  const int port = FreeTcpPort();
  TSimProcess sim({"--tcp", "127.0.0.1:" + std::to_string(port), "--mac", "00:20:4A:\x1b[2J\x07X"});
  ASSERT_TRUE(sim.Started()) << sim.Output();
  const std::string target = "127.0.0.1:" + std::to_string(port);
  const TRun table = RunCli({"--tcp", target, "show"});
  ASSERT_EQ(table.code, 0) << table.err;
  EXPECT_FALSE(Has(table.out, "\x1b")) << table.out;
  EXPECT_FALSE(Has(table.out, "\x07")) << table.out;
  EXPECT_TRUE(Has(table.out, "00:20:4A:?[2J?X\n")) << table.out;
  const TRun json = RunCli({"--tcp", target, "--json", "show"});
  ASSERT_EQ(json.code, 0) << json.err;
  EXPECT_TRUE(Has(json.out, R"("MacAddress": "00:20:4A:\u001b[2J\u0007X")")) << json.out;
}

}  // namespace
