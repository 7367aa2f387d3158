// A shared machine that is not on the tool's side: a reader of standard
// output that goes away, links planted in a folder others may write to, a
// named pipe where a file was expected, a signal while the tool waits on one.
// Whatever of it happens, every line and file is left as it was and the
// tool says why it stopped.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "log/log.h"
#include "settings/lum_ini_file.h"
#include "settings/mem_ini_file.h"
#include "support/loopback.h"
#include "support/process.h"
#include "support/sim_process.h"
#include "support/temp_dir.h"
#include "support/wait.h"
#include "util/file_replace.h"
#include "util/startup.h"
#include "util/text.h"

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

// How the reader of the tool's standard output lets it down.
enum class TReader {
  Closed,   // gone before the tool starts: the read end of its pipe is closed
  Stalled,  // there but never reading: the pipe is full from the start
};

// Whether the main thread of pid waits to write (in the write itself, or in
// a poll before it).
bool WaitsToWrite(pid_t pid) {
  const std::string wchan = ReadWholeFile("/proc/" + std::to_string(pid) + "/wchan");
  return Has(wchan, "pipe_write") || Has(wchan, "poll");
}

// Runs qbsetup-cli with such a standard output; a stalled one is sent
// SIGTERM once the tool waits to write to it.
TRun RunWithReader(const std::vector<std::string>& args, TReader reader) {
  int out[2];
  if (pipe2(out, O_CLOEXEC | O_NONBLOCK) != 0) return {};
  if (reader == TReader::Closed) {
    close(out[0]);
    out[0] = -1;
  } else {
    const std::string block(65536, 'x');
    while (write(out[1], block.data(), block.size()) > 0) {
    }
  }
  fcntl(out[1], F_SETFL, fcntl(out[1], F_GETFL) & ~O_NONBLOCK);
  TChildOptions options;
  options.env = {"LANG=en_US.UTF-8"};
  options.caught = {2};
  options.given = {{1, out[1]}};
  TChildProcess cli(BinPath("qbsetup-cli"), args, options);
  close(out[1]);
  TRun run;
  if (cli.Started() && reader == TReader::Stalled) {
    if (WaitFor([&] { return WaitsToWrite(cli.Pid()) || !cli.Running(); }, 30000, 20))
      cli.Signal(SIGTERM);
  }
  if (cli.Started() && cli.ReadToEnd(30000)) run.code = cli.WaitExit(10000).value_or(-1);
  run.err = cli.Output(2);
  if (out[0] >= 0) close(out[0]);
  return run;
}

TEST_F(HostileHost, StandardOutputClosedOrNeverReadEndsTheToolTheOrdinaryWay) {
  struct Command {
    const char* name;
    bool serial;                    // the one unit on the cable; else two units of a hosts file
    std::vector<std::string> args;  // after --serial PORT, or --hosts FILE --report FILE
    const char* done;               // fleet: the state of a unit that ran to its end
  };
  const std::string desired = dir_.file("want.json");
  WriteWholeFile(desired, "{\"speed\": 19200}");
  const Command commands[] = {
      {"show", true, {"show"}, nullptr},
      {"set", true, {"--no-reboot", "set", "speed=19200"}, nullptr},
      {"backup", false, {"backup", dir_.file("backups")}, "unchanged"},
      {"apply", false, {"apply", desired}, "changed"},
  };
  const std::string& port = PtySim();
  ASSERT_FALSE(port.empty());
  // Held open throughout, so that what the tool leaves on the line stays
  // there to be seen.
  const int held = open(port.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  ASSERT_GE(held, 0);
  const std::string before = SttySaved(port);
  ASSERT_FALSE(before.empty());
  int round = 0;
  for (const Command& c : commands) {
    for (TReader reader : {TReader::Closed, TReader::Stalled}) {
      const bool closed = reader == TReader::Closed;
      SCOPED_TRACE(std::string(c.name) + (closed ? ", output closed" : ", output never read"));
      std::vector<std::unique_ptr<TSimProcess>> units;
      std::vector<std::string> args;
      const std::string tag = std::to_string(++round);
      const std::string report = dir_.file("report" + tag + ".jsonl");
      if (c.serial) {
        args = {"--serial", port};
      } else {
        std::string hosts;
        for (int u = 0; u < 2; ++u) {
          const int unitPort = FreeTcpPort();
          units.push_back(std::make_unique<TSimProcess>(std::vector<std::string>{
              "--tcp", "127.0.0.1:" + std::to_string(unitPort), "--restart-ms", "300", "--log",
              dir_.file("unit" + tag + "-" + std::to_string(u) + ".log"), "--mac",
              "00:20:4A:00:0" + tag.substr(0, 1) + ":0" + std::to_string(u)}));
          ASSERT_TRUE(units.back()->Started()) << units.back()->Output();
          hosts += "127.0.0.1:" + std::to_string(unitPort) + "\n";
        }
        WriteWholeFile(dir_.file("hosts" + tag + ".txt"), hosts);
        args = {"--hosts", dir_.file("hosts" + tag + ".txt"), "--parallel", "1", "--report",
                report};
      }
      args.insert(args.end(), c.args.begin(), c.args.end());
      const TRun run = RunWithReader(args, reader);
      EXPECT_EQ(run.code, closed ? 141 : 128 + SIGTERM) << run.err;
      EXPECT_TRUE(Has(run.err, closed ? "standard output was closed" : "interrupted")) << run.err;
      if (c.serial) {
        EXPECT_EQ(SttySaved(port), before);
        int exclusive = -1;
        EXPECT_EQ(ioctl(held, TIOCGEXCL, &exclusive), 0);
        EXPECT_EQ(exclusive, 0);
        const int again = open(port.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
        ASSERT_GE(again, 0);
        EXPECT_EQ(flock(again, LOCK_EX | LOCK_NB), 0);
        close(again);
        continue;
      }
      // A row for every unit, also when nobody read the results.
      const std::vector<std::string> rows = SplitLines(ReadWholeFile(report));
      ASSERT_EQ(rows.size(), 2u) << ReadWholeFile(report);
      if (closed) {
        // Nobody would see what the units did: none is contacted.
        for (std::size_t u = 0; u < 2; ++u) {
          EXPECT_TRUE(Has(rows[u], "\"state\": \"not-contacted\"")) << rows[u];
          EXPECT_TRUE(Has(rows[u], "standard output was closed")) << rows[u];
          EXPECT_FALSE(
              Has(ReadWholeFile(dir_.file("unit" + tag + "-" + std::to_string(u) + ".log")),
                  "connect from"));
        }
      } else {
        // The first unit had ended before the output stood still.
        EXPECT_TRUE(Has(rows[0], std::string("\"state\": \"") + c.done + "\"")) << rows[0];
      }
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
      {"simulator's log", "sim.log",
       [](const std::string& path) {
         TSimProcess sim({"--tcp", "127.0.0.1:0", "--log", path});
         EXPECT_FALSE(sim.Started());
         return sim.Output(2000);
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

// ---- inputs that never end ----

TEST_F(HostileHost, InputThatIsANamedPipeIsRefusedByNameAndStandardInputYieldsToASignal) {
  const std::string fifo = dir_.file("planted.fifo");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0666), 0);
  const std::string backups = dir_.file("backups/");
  std::filesystem::create_directories(backups);
  WriteWholeFile(backups + "00-20-4A-00-00-01.json", "{\"speed\": 19200}");
  const std::string plantedBackup = backups + "00-20-4A-8C-11-05.json";
  ASSERT_EQ(mkfifo(plantedBackup.c_str(), 0666), 0);
  const std::string& unit = TcpSim();
  struct Input {
    const char* name;
    std::vector<std::string> args;
    std::string refused;  // the path named in the refusal; empty: standard input, ended by sig
    int sig = 0;
  };
  const Input inputs[] = {
      {"hosts file", {"--hosts", fifo, "show"}, fifo},
      {"desired configuration", {"--tcp", unit, "apply", fifo}, fifo},
      {"a backup in the folder restored from", {"--tcp", unit, "apply", backups}, plantedBackup},
      {"hosts on standard input", {"--hosts", "-", "show"}, "", SIGINT},
      {"desired configuration on standard input", {"--tcp", unit, "apply", "-"}, "", SIGTERM},
  };
  for (const Input& in : inputs) {
    SCOPED_TRACE(in.name);
    // Standard input: a pipe the test holds open and never writes to.
    int input[2];
    ASSERT_EQ(pipe2(input, O_CLOEXEC), 0);
    TChildOptions options;
    options.env = {"LANG=en_US.UTF-8"};
    options.given = {{0, input[0]}};
    TChildProcess cli(BinPath("qbsetup-cli"), in.args, options);
    close(input[0]);
    ASSERT_TRUE(cli.Started());
    if (in.sig) {
      EXPECT_TRUE(WaitFor(
          [&] {
            const std::string wchan =
                ReadWholeFile("/proc/" + std::to_string(cli.Pid()) + "/wchan");
            return Has(wchan, "pipe_read") || Has(wchan, "poll") || !cli.Running();
          },
          20000, 20));
      cli.Signal(in.sig);
    }
    const bool ended = cli.ReadToEnd(in.sig ? 10000 : 20000);
    EXPECT_TRUE(ended) << "still waiting on the input";
    if (!ended) cli.Signal(SIGKILL);
    const std::optional<int> code = cli.WaitExit(10000);
    close(input[1]);
    const std::string err = cli.Output(2);
    if (in.sig) {
      EXPECT_EQ(code, 128 + in.sig) << err;
      EXPECT_TRUE(Has(err, "interrupted")) << err;
    } else {
      EXPECT_EQ(code, 2) << err;
      EXPECT_TRUE(Has(err, in.refused + ": is a named pipe")) << err;
    }
  }
  // The settings file and the simulator's state file alike: taken as none,
  // never waited on.
  TMemIniFile ini(fifo);
  EXPECT_TRUE(ini.SectionNames().empty());
  TSimProcess sim({"--tcp", "127.0.0.1:0", "--state", fifo});
  EXPECT_TRUE(sim.Started()) << sim.Output();
}

// ---- failures told, and told once ----

// A far side of the tool's TCP link played by the test: each connection is
// handed to serve on a thread of its own, then closed.
class TFakeUnit {
 public:
  explicit TFakeUnit(std::function<void(int fd)> serve) : serve_(std::move(serve)) {
    listener_ = ListenTcp(port_);
    thread_ = std::thread([this] {
      while (!stop_) {
        pollfd p{listener_, POLLIN, 0};
        if (poll(&p, 1, 20) <= 0) continue;
        const int fd = accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) continue;
        serve_(fd);
        close(fd);
      }
    });
  }
  ~TFakeUnit() {
    stop_ = true;
    thread_.join();
    close(listener_);
  }
  std::string Target() const { return "127.0.0.1:" + std::to_string(port_); }

 private:
  std::function<void(int)> serve_;
  int listener_ = -1, port_ = 0;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

std::size_t Count(const std::string& text, const std::string& part) {
  std::size_t n = 0;
  for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

TEST_F(HostileHost, FailuresAreToldOnceAndBadValuesShortly) {
  const std::string& unit = TcpSim();
  {
    SCOPED_TRACE("a trace that cannot be written");
    const std::string hosts = dir_.file("two.txt");
    TSimProcess other({"--tcp", "127.0.0.2:" + unit.substr(unit.find(':') + 1)});
    WriteWholeFile(hosts, unit + "\n127.0.0.2:" + unit.substr(unit.find(':') + 1) + "\n");
    const TRun run =
        RunCli({"--hosts", hosts, "--trace", dir_.file("gone/trace.txt"), "--quiet", "show"});
    EXPECT_EQ(run.code, other.Started() ? 0 : 1) << run.err;
    EXPECT_EQ(Count(run.err, "qbsetup-cli: the trace "), 1u) << run.err;
    EXPECT_TRUE(Has(run.err, "cannot be written (no such file or folder)")) << run.err;
  }
  {
    SCOPED_TRACE("a cell of a megabyte");
    const std::string hosts = dir_.file("huge.csv");
    WriteWholeFile(hosts, "host,speed\n" + unit + "," + std::string(1 << 20, '9') + "\n");
    const TRun run = RunCli({"--hosts", hosts, "apply", dir_.file("none.json")});
    EXPECT_EQ(run.code, 2) << run.err.substr(0, 300);
    EXPECT_TRUE(Has(run.err, "bad value for speed")) << run.err.substr(0, 300);
    EXPECT_LT(run.err.size(), 400u);
  }
  {
    SCOPED_TRACE("a hundred thousand repeated lines");
    std::string lines;
    for (int i = 0; i < 100000; ++i) lines += unit + "\n";
    const std::string hosts = dir_.file("repeated.txt");
    WriteWholeFile(hosts, lines);
    const TRun run = RunCli({"--hosts", hosts, "show"});
    EXPECT_EQ(run.code, 0) << run.err.substr(0, 300);
    EXPECT_EQ(Count(run.err, "listed before"), 1u) << run.err.substr(0, 300);
    EXPECT_TRUE(Has(run.err, "99999 lines skipped: listed before")) << run.err.substr(0, 300);
  }
  {
    SCOPED_TRACE("an address with more behind it");
    const TRun run = RunCli({"--tcp", "127.0.78.31;touch " + dir_.file("touched"), "show"});
    EXPECT_EQ(run.code, 2) << run.err;
    EXPECT_TRUE(Has(run.err, "bad address in --tcp")) << run.err;
  }
  {
    SCOPED_TRACE("a prompt for every bare CR, each just before the deadline");
    // The gap is the pattern of the fault: each answer comes late, but in
    // time, and so counts as progress.
    TFakeUnit late([](int fd) {
      const std::string prompt = "\r\nVEV51> ";
      send(fd, prompt.data(), prompt.size(), MSG_NOSIGNAL);
      char b[256];
      for (;;) {
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, 5000) <= 0) return;
        const ssize_t n = recv(fd, b, sizeof b, 0);
        if (n <= 0) return;
        std::this_thread::sleep_for(std::chrono::milliseconds(250));
        send(fd, prompt.data(), prompt.size(), MSG_NOSIGNAL);
      }
    });
    const auto start = std::chrono::steady_clock::now();
    const TRun run = RunCli({"--tcp", late.Target(), "--timeout", "300", "--quiet", "show"});
    EXPECT_NE(run.code, 0);
    // One load, four deadlines at most; it was thirty-two of them.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5)) << run.err;
  }
  {
    SCOPED_TRACE("a reset in the middle of the greeting");
    TFakeUnit reset([](int fd) {
      const std::string half = "\r\n*** Quillbox serial buf";
      send(fd, half.data(), half.size(), MSG_NOSIGNAL);
      const linger abort{1, 0};
      setsockopt(fd, SOL_SOCKET, SO_LINGER, &abort, sizeof abort);
    });
    const TRun run = RunCli({"--tcp", reset.Target(), "show"});
    EXPECT_EQ(run.code, 1) << run.err;
    EXPECT_TRUE(Has(run.err, "was reset")) << run.err;
    EXPECT_FALSE(Has(run.err, "administration over TCP")) << run.err;
  }
}

}  // namespace
