// The engine against peers that no real device would be: floods without line
// ends, NUL and high bytes, screens cut off in the middle, endless prompts
// and pages. Nothing may crash or hang, and fields the bytes do not hold
// stay as they were.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <fstream>
#include <functional>
#include <string>
#include <thread>

#include "device/connection.h"
#include "device/exchange.h"
#include "support/exchange_ui.h"
#include "support/loopback.h"

namespace {

using Clock = std::chrono::steady_clock;

// A loopback peer: greets each connection, then answers every CR it
// receives with answer(); runs until destroyed.
class TPeer {
 public:
  TPeer(std::string greeting, std::function<std::string()> answer)
      : greeting_(std::move(greeting)), answer_(std::move(answer)) {
    listener_ = ListenTcp(port_);
    thread_ = std::thread([this] { Serve(); });
  }
  ~TPeer() {
    stop_ = true;
    thread_.join();
    close(listener_);
  }
  int port() const { return port_; }
  // Lines received with nothing before their CR.
  int bareLines() const { return bareLines_; }

 private:
  void Send(int fd, const std::string& s) { send(fd, s.data(), s.size(), MSG_NOSIGNAL); }
  void Serve() {
    int peer = -1;
    while (!stop_) {
      pollfd p[2] = {{listener_, POLLIN, 0}, {peer, POLLIN, 0}};
      if (poll(p, peer >= 0 ? 2 : 1, 20) <= 0) continue;
      if (p[0].revents & POLLIN) {
        if (peer >= 0) close(peer);
        peer = accept(listener_, nullptr, nullptr);
        Send(peer, greeting_);
      } else if (peer >= 0 && (p[1].revents & (POLLIN | POLLHUP))) {
        char b[256];
        ssize_t n = recv(peer, b, sizeof b, 0);
        if (n <= 0) {
          close(peer);
          peer = -1;
          continue;
        }
        for (ssize_t i = 0; i < n; ++i) {
          if (b[i] != '\r') {
            line_ += b[i];
            continue;
          }
          if (line_.empty()) ++bareLines_;
          line_.clear();
          Send(peer, answer_());
        }
      }
    }
    if (peer >= 0) close(peer);
  }

  std::string greeting_;
  std::function<std::string()> answer_;
  int listener_ = -1, port_ = 0;
  std::atomic<bool> stop_{false};
  std::atomic<int> bareLines_{0};
  std::string line_;
  std::thread thread_;
};

struct Case {
  const char* name;
  std::string greeting;
  std::string answer;
  const char* message;
  // Also right when the machine is slow (a sanitizer build): a flood that
  // takes longer to read than the line's deadline ends by that deadline.
  const char* slowMessage = nullptr;
};

class HostilePeer : public ::testing::TestWithParam<Case> {};

TEST_P(HostilePeer, EndsByItsDeadlineAndKeepsWhatItCannotRead) {
  TPeer peer(GetParam().greeting, [a = GetParam().answer] { return a; });
  TQuillboxConnection c;
  c.SerialMode = false;
  c.UseTcp("127.0.0.1", peer.port(), 500);
  c.Current.Speed = 9600;
  c.Current.DataBits = 8;
  c.Current.IpAddress = "10.0.0.1";
  TRecordingUi ui(30);
  ui.Answer = {};  // closed without a button
  auto t0 = Clock::now();
  EXPECT_EQ(RunExchange(c, ui, TExchangeMode::Load, {}), TExchangeResult::Failed);
  EXPECT_LT(Clock::now() - t0, std::chrono::seconds(10));
  if (GetParam().slowMessage == nullptr || ui.Message() != GetParam().slowMessage) {
    EXPECT_EQ(ui.Message(), GetParam().message);
  }
  EXPECT_EQ(c.Current.DataBits, 8u);
  EXPECT_EQ(c.Current.IpAddress, "10.0.0.1");
}

std::string Flood() {
  std::string s;
  for (int i = 0; i < 200000; ++i) s += static_cast<char>(i % 7 == 0 ? 0 : 0x80 + i % 128);
  return s;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, HostilePeer,
    ::testing::Values(
        Case{"FloodWithoutLineEnds", Flood(), "", "[776]|I:X"},
        Case{"CutOffScreen", "hi\r\nVEV51> ", "\r\n*** box HW 9 ***\r\n&B: Speed 1200\r\n&D: Da",
             "[776]|I:X"},
        Case{"EndlessPrompts", "\r\nVEV51> ", "\r\nVEV51> ", "[764]|I:X"},
        Case{"EndlessPages", "\r\nVEV51> ", "\r\nPress <Enter> to continue", "[764]|I:X"},
        Case{"FloodOfMegabytes", "\r\nVEV51> ", std::string(3 << 20, 'x'), "[776]|I:X",
             "[764]|I:X"},
        Case{"OverlongLineThenPrompt", "\r\nVEV51> ",
             std::string(70000, 'x') + std::string("\0\xff\r\nVEV51> ", 11), "[764]|I:X"}),
    [](const auto& test) { return std::string(test.param.name); });

// The one line that asks for another speed, as the change script has it.
TChangeScript SpeedLine() {
  TQuillboxParams current, required;
  required.Speed = 19200;
  return BuildChangeScript(current, required, true, true);
}

TEST(HostilePeer, DeviceAnsweringEveryCrAtOnceGetsFewBareOnes) {
  struct {
    const char* name;
    TExchangeMode mode;
    TChangeScript script;
    std::string answer;
  } cases[] = {
      // The typed line is never echoed: every prompt while the echo is
      // awaited asks for the screen again.
      {"no echo", TExchangeMode::Apply, SpeedLine(),
       "\r\n*** box HW 9 ***\r\n&B: Speed 9600\r\nVEV51> "},
      // The menu never shows its header mark, so it never counts as read.
      {"header without its mark",
       TExchangeMode::Load,
       {},
       "\r\nbox HW 9\r\n&B: Speed 9600\r\nVEV51> "},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.name);
    TPeer peer("\r\nVEV51> ", [a = k.answer] { return a; });
    TQuillboxConnection c;
    c.SerialMode = false;
    c.UseTcp("127.0.0.1", peer.port(), 500);
    TRecordingUi ui(30);
    ui.Answer = {};  // closed without a button
    EXPECT_EQ(RunExchange(c, ui, k.mode, k.script), TExchangeResult::Failed);
    EXPECT_NE(ui.Message().find("[764]"), std::string::npos) << ui.Message();
    // One per pause of the loop: the 500 ms deadline, renewed by the first
    // few requests for a screen, holds a few dozen at most (it was
    // thousands).
    EXPECT_LE(peer.bareLines(), 60);
  }
}

// A loopback peer that streams bytes without a line end from its accept on,
// as fast as the link takes them, and never answers. It stops at limit
// bytes, so that a client that keeps everything cannot take the machine's
// memory with it.
class TStreamingPeer {
 public:
  explicit TStreamingPeer(std::uint64_t limit) : limit_(limit) {
    listener_ = ListenTcp(port_);
    thread_ = std::thread([this] { Serve(); });
  }
  ~TStreamingPeer() {
    stop_ = true;
    thread_.join();
    close(listener_);
  }
  int port() const { return port_; }
  std::uint64_t sent() const { return sent_; }

 private:
  void Serve() {
    const std::string block(64 << 10, '\x81');
    int peer = -1;
    while (!stop_) {
      if (peer < 0) {
        pollfd p{listener_, POLLIN, 0};
        if (poll(&p, 1, 20) > 0) peer = accept(listener_, nullptr, nullptr);
        continue;
      }
      pollfd p{peer, POLLOUT, 0};
      if (sent_ >= limit_ || poll(&p, 1, 20) <= 0) {
        if (sent_ >= limit_) poll(nullptr, 0, 20);
        continue;
      }
      ssize_t n = send(peer, block.data(), block.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
      if (n > 0) sent_ += static_cast<std::uint64_t>(n);
    }
    if (peer >= 0) close(peer);
  }

  std::uint64_t limit_;
  int listener_ = -1, port_ = 0;
  std::atomic<bool> stop_{false};
  std::atomic<std::uint64_t> sent_{0};
  std::thread thread_;
};

// A line of /proc/self/status in kB ("VmHWM", "VmRSS").
#if defined(__SANITIZE_ADDRESS__)
constexpr bool kAddressSanitizer = true;
#else
constexpr bool kAddressSanitizer = false;
#endif

std::uint64_t StatusKb(const std::string& name) {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind(name + ":", 0) == 0) return std::stoull(line.substr(name.size() + 1));
  return 0;
}

TEST(HostilePeerStream, EndlessStreamEndsByTheDeadlineInLittleMemory) {
  TStreamingPeer peer(std::uint64_t{256} << 20);
  TQuillboxConnection c;
  c.SerialMode = false;
  c.UseTcp("127.0.0.1", peer.port(), 500);
  TRecordingUi ui(30);
  ui.Answer = {};  // closed without a button
  // The peak of this process's memory from here on.
  { std::ofstream("/proc/self/clear_refs") << "5"; }
  const std::uint64_t before = StatusKb("VmRSS");
  auto t0 = Clock::now();
  EXPECT_EQ(RunExchange(c, ui, TExchangeMode::Load, {}), TExchangeResult::Failed);
  const auto took = Clock::now() - t0;
  const std::uint64_t peak = StatusKb("VmHWM");
  // Still streaming when the line's deadline came.
  EXPECT_LT(peer.sent(), std::uint64_t{256} << 20);
  EXPECT_LT(took, std::chrono::seconds(5));
  EXPECT_EQ(ui.Message(), "[764]|I:X");
  // What a line may hold (a megabyte) and a few copies of it, nothing more.
  // Under the address sanitizer freed memory waits in its quarantine, so the
  // process's peak counts every byte ever read, not what is held at once.
  if (kAddressSanitizer) return;
  EXPECT_LT(peak - std::min(peak, before), std::uint64_t{48} << 10)
      << "peak " << peak << " kB, before " << before << " kB; streamed " << (peer.sent() >> 20)
      << " MiB in " << std::chrono::duration_cast<std::chrono::milliseconds>(took).count() << " ms";
}

TEST(HostilePeerScreen, CutOffScreenKeepsTheLinesItHas) {
  TPeer peer("\r\nVEV51> ",
             [] { return std::string("\r\n*** box HW 9 ***\r\n&B: Speed 1200\r\n&D: Da"); });
  TQuillboxConnection c;
  c.SerialMode = false;
  c.UseTcp("127.0.0.1", peer.port(), 500);
  c.Current.DataBits = 8;
  TRecordingUi ui(30);
  ui.Answer = {};  // closed without a button
  RunExchange(c, ui, TExchangeMode::Load, {});
  EXPECT_EQ(c.Current.Speed, 1200u);
  EXPECT_EQ(c.Current.Firmware, "HW 9");
  EXPECT_EQ(c.Current.DataBits, 8u);
}

}  // namespace
