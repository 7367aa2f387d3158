// The qbsim command run the way a person runs it.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <vector>

#include "screen_reader.h"
#include "sim_client.h"
#include "support/temp_dir.h"

namespace {

constexpr char kPrompt[] = "VEV51> ";

// QB_BIN_DIR when set, else build/bin beside this binary's build/tests.
std::string QbsimPath() {
  if (const char* dir = std::getenv("QB_BIN_DIR"); dir && *dir) return std::string(dir) + "/qbsim";
  char self[4096] = {};
  ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
  std::string folder = n > 0 ? std::string(self, static_cast<std::size_t>(n)) : std::string();
  folder = folder.substr(0, folder.rfind('/'));
  return folder + "/../bin/qbsim";
}

// A child process with its standard output and error in one pipe.
class Process {
 public:
  explicit Process(std::vector<std::string> args) {
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) return;
    pid_ = fork();
    if (pid_ == 0) {
      dup2(fds[1], 1);
      dup2(fds[1], 2);
      std::vector<char*> argv;
      std::string path = QbsimPath();
      argv.push_back(path.data());
      for (auto& a : args) argv.push_back(a.data());
      argv.push_back(nullptr);
      execv(path.c_str(), argv.data());
      _exit(127);
    }
    close(fds[1]);
    out_ = fds[0];
  }
  ~Process() {
    if (pid_ > 0 && !exited_) {
      kill(pid_, SIGKILL);
      Wait(5000);
    }
    if (out_ >= 0) close(out_);
  }
  // The next line of output (without its end); empty at the deadline.
  std::string Line(int timeoutMs = 5000) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
      std::size_t nl = text_.find('\n');
      if (nl != std::string::npos) {
        std::string line = text_.substr(0, nl);
        text_.erase(0, nl + 1);
        return line;
      }
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                      deadline - std::chrono::steady_clock::now())
                      .count();
      if (left <= 0 || !ReadMore(static_cast<int>(left))) return {};
    }
  }
  std::string Rest(int timeoutMs = 5000) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                      deadline - std::chrono::steady_clock::now())
                      .count();
      if (left <= 0 || !ReadMore(static_cast<int>(left))) break;
    }
    return text_;
  }
  void Signal(int sig) { kill(pid_, sig); }
  // Exit code, or -1 when it did not end in time.
  int Wait(int timeoutMs) {
    for (int waited = 0; waited <= timeoutMs; waited += 20) {
      int status = 0;
      if (waitpid(pid_, &status, WNOHANG) == pid_) {
        exited_ = true;
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
      }
      usleep(20000);
    }
    return -1;
  }

 private:
  bool ReadMore(int timeoutMs) {
    pollfd p{out_, POLLIN, 0};
    if (poll(&p, 1, timeoutMs) <= 0) return false;
    char chunk[4096];
    ssize_t n = read(out_, chunk, sizeof chunk);
    if (n <= 0) return false;
    text_.append(chunk, static_cast<std::size_t>(n));
    return true;
  }
  pid_t pid_ = -1;
  int out_ = -1;
  bool exited_ = false;
  std::string text_;
};

TEST(QbsimProcess, HelpAndBadArguments) {
  Process help({"--help"});
  std::string text = help.Rest();
  EXPECT_EQ(help.Wait(5000), 0);
  for (const char* word : {"--tcp", "--pty", "--model", "--state", "--log", "--page", "no-echo",
                           "drop-after", "garbage", "slow-prompt", "no-return"}) {
    EXPECT_NE(text.find(word), std::string::npos) << word;
  }
  const std::vector<std::vector<std::string>> bad = {
      {},
      {"--tcp", "127.0.0.1"},
      {"--tcp", "127.0.0.1:70000"},
      {"--model", "wood"},
      {"--fault", "fire"},
      {"--frobnicate"},
      {"--tcp", "127.0.0.1:0", "--set", "Speed=12345"},
      {"--tcp", "127.0.0.1:0", "--set", "Colour=red"},
      {"--tcp", "127.0.0.1:0", "--page", "x"}};
  for (const auto& args : bad) {
    Process p(args);
    std::string message = p.Rest();
    EXPECT_EQ(p.Wait(5000), 2) << message;
    EXPECT_NE(message.find("qbsim: "), std::string::npos);
  }
}

TEST(QbsimProcess, ServesTcpAndPtyAndEndsOnSigterm) {
  TempDir dir;
  Process sim({"--pty", "--tcp", "127.0.0.1:0", "--log", dir.file("sim.log")});
  std::string ptyPath = sim.Line();
  ASSERT_EQ(ptyPath.rfind("/dev/", 0), 0u) << ptyPath;
  std::string tcp = sim.Line();
  ASSERT_EQ(tcp.rfind("tcp 127.0.0.1:", 0), 0u) << tcp;
  int port = std::atoi(tcp.c_str() + 14);
  ASSERT_GT(port, 0);

  SimClient net;
  ASSERT_TRUE(net.ConnectTcp("127.0.0.1", port));
  ASSERT_NE(net.ReadUntil(kPrompt), "");
  net.Send("&B19200\r");
  std::string answer = net.ReadUntil(kPrompt);
  EXPECT_EQ(ScreenLines(answer).front(), "&B19200");
  EXPECT_EQ(LabelValue(answer, "&B: Speed"), "19200");

  SimClient serial;
  ASSERT_TRUE(serial.OpenTerminal(ptyPath));
  serial.Send("&PO\r");
  std::string fromPty = serial.ReadUntil("&PO\r\n");
  ASSERT_NE(fromPty, "");
  std::string menu = serial.ReadUntil(kPrompt);
  EXPECT_EQ(LabelValue(menu, "&P: Parity"), "Odd");
  EXPECT_EQ(LabelValue(menu, "&B: Speed"), "19200");  // one unit behind both

  sim.Signal(SIGTERM);
  EXPECT_EQ(sim.Wait(10000), 0);
  std::string log = ReadWholeFile(dir.file("sim.log"));
  EXPECT_NE(log.find(" tcp1 < &B19200\n"), std::string::npos) << log;
  EXPECT_NE(log.find(" pty < &PO\n"), std::string::npos) << log;
}

TEST(QbsimProcess, PortInUseIsReported) {
  Process first({"--tcp", "127.0.0.1:0"});
  std::string tcp = first.Line();
  ASSERT_EQ(tcp.rfind("tcp 127.0.0.1:", 0), 0u);
  Process second({"--tcp", tcp.substr(4)});
  std::string message = second.Rest();
  EXPECT_EQ(second.Wait(5000), 1);
  EXPECT_NE(message.find("cannot listen"), std::string::npos) << message;
  first.Signal(SIGINT);
  EXPECT_EQ(first.Wait(10000), 0);
}

}  // namespace
