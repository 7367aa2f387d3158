// The qbsim command run the way a person runs it.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <string>
#include <vector>

#include "screen_reader.h"
#include "sim_client.h"
#include "support/process.h"
#include "support/sim_process.h"
#include "support/temp_dir.h"

namespace {

// Starts the built qbsim program as a child process and checks what a user sees: its output, its
// exit code and its log. The Process class gathers normal output and errors in one stream, read by
// line while the program serves or as a whole once it ends. SimClient then talks to the addresses
// the program printed, so those lines must be read before connecting.
constexpr char kPrompt[] = "VEV51> ";

// qbsim of this build with its standard output and error in one catch.
class Process : public TChildProcess {
 public:
  explicit Process(std::vector<std::string> args)
      : TChildProcess(BinPath("qbsim"), std::move(args), Merged()) {}
  // The next line of output (without its end); empty at the deadline.
  std::string Line() { return NextLine(5000); }
  // Everything it wrote once it has closed its output (5 s at most).
  std::string Rest() {
    ReadToEnd(5000);
    return Output();
  }

 private:
  // Static, because it runs before the base class is constructed. Only descriptor 1 is caught, and
  // errors are sent into it.
  static TChildOptions Merged() {
    TChildOptions o;
    o.caught = {1};
    o.errorsWithOutput = true;
    return o;
  }
};

TEST(QbsimProcess, HelpAndBadArguments) {
  Process help({"--help"});
  std::string text = help.Rest();
  EXPECT_EQ(help.WaitExit(5000), 0);
  for (const char* word : {"--tcp", "--pty", "--model", "--state", "--log", "--page", "no-echo",
                           "drop-after", "garbage", "slow-prompt", "no-return"}) {
    EXPECT_NE(text.find(word), std::string::npos) << word;
  }
  // An empty command line is an error too. The last three cases give a valid --tcp, so only the
  // option after it can cause the failure.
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
    EXPECT_EQ(p.WaitExit(5000), 2) << message;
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
  // Takes the greeting's prompt off the stream; otherwise the read after &B19200 would stop at it
  // instead of at the answer.
  ASSERT_NE(net.ReadUntil(kPrompt), "");
  net.Send("&B19200\r");
  std::string answer = net.ReadUntil(kPrompt);
  EXPECT_EQ(ScreenLines(answer).front(), "&B19200");
  EXPECT_EQ(LabelValue(answer, "&B: Speed"), "19200");

  SimClient serial;
  ASSERT_TRUE(serial.OpenTerminal(ptyPath));
  serial.Send("&PO\r");
  // Reading up to the echo also skips the greeting, so the next read holds only the menu.
  std::string fromPty = serial.ReadUntil("&PO\r\n");
  ASSERT_NE(fromPty, "");
  std::string menu = serial.ReadUntil(kPrompt);
  EXPECT_EQ(LabelValue(menu, "&P: Parity"), "Odd");
  EXPECT_EQ(LabelValue(menu, "&B: Speed"), "19200");  // one unit behind both

  sim.Signal(SIGTERM);
  // The log is read only after the process has ended, when nothing more can be written to it.
  EXPECT_EQ(sim.WaitExit(10000), 0);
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
  EXPECT_EQ(second.WaitExit(5000), 1);
  EXPECT_NE(message.find("cannot listen"), std::string::npos) << message;
  first.Signal(SIGINT);
  EXPECT_EQ(first.WaitExit(10000), 0);
}

// The address sanitizer keeps freed memory in quarantine for a while, the
// thread sanitizer a shadow of all of it: there the resident size says
// nothing of what the simulator holds.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool kResidentSizeTells = false;
#else
constexpr bool kResidentSizeTells = true;
#endif

// Resident memory of a process in KiB; 0 when it cannot be read.
long ResidentKiB(pid_t pid) {
  const std::string status = ReadWholeFile("/proc/" + std::to_string(pid) + "/status");
  const std::size_t at = status.find("VmRSS:");
  return at == std::string::npos ? 0 : std::atol(status.c_str() + at + 6);
}

// A peer that sends without end and never reads: what the simulator keeps of
// it stays small, and one whose answers pile up unread is dropped rather
// than held for ever.
TEST(QbsimProcess, PeerThatNeverReadsCostsLittleAndIsDroppedWhenItsAnswersPileUp) {
  struct Case {
    const char* name;
    std::string pattern;
    bool dropped;
  } const cases[] = {
      {"one endless line, never answered", "x", false},
      {"short lines, each answered", "a\r", true},
  };
  constexpr std::size_t kSent = 64 * 1024 * 1024;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TSimProcess sim({"--tcp", "127.0.0.1:0"});
    ASSERT_TRUE(sim.Started()) << sim.Output();
    const std::string where = sim.FirstLine().substr(4);  // "tcp HOST:PORT"
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(fd, 0);
    int small = 4096;
    setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(static_cast<std::uint16_t>(std::stoi(where.substr(where.find(':') + 1))));
    inet_pton(AF_INET, "127.0.0.1", &to.sin_addr);
    ASSERT_EQ(connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to), 0);
    std::string chunk;
    while (chunk.size() < 65536) chunk += c.pattern;
    std::size_t sent = 0;
    bool cut = false;
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (sent < kSent && !cut && std::chrono::steady_clock::now() < until) {
      pollfd p{fd, POLLOUT, 0};
      if (poll(&p, 1, 100) <= 0) continue;
      const ssize_t n = send(fd, chunk.data(), chunk.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
      if (n > 0) sent += static_cast<std::size_t>(n);
      cut = n < 0 && (errno == EPIPE || errno == ECONNRESET);
    }
    close(fd);
    EXPECT_EQ(cut, c.dropped) << sent << " bytes sent";
    if (!c.dropped) {
      EXPECT_GE(sent, kSent);
    }
    if (kResidentSizeTells) {
      EXPECT_LT(ResidentKiB(sim.Pid()), 32 * 1024);
    }
  }
}

}  // namespace
