#pragma once
// The far side of a link for the targets that run an exchange: a device
// that answers with the fuzzer's input, over a real loopback socket or a
// real pseudo-terminal, and an exchange UI that shows nothing.
//
// The device's input is a list of pieces. It sends the next piece each time
// the engine has sent something or stays silent for a moment. Over TCP it
// sends its first piece when the engine connects and hangs up after the
// last; every later connection is closed at once (Done() then holds for a
// target that has the UI stop what is left). Over the terminal it
// waits for the engine's first bytes (its purge at the open would drop
// anything earlier) and goes silent after the last piece, as a unit whose
// cable is pulled; Done() then tells the UI to ask the exchange to stop, so
// that no run sits out the cable's deadlines.
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "device/exchange.h"
#include "fuzz/fuzz_support.h"

namespace fuzz {

// Pieces of text separated by an empty line ("\n\n"), at most 32.
inline std::vector<std::string> DevicePieces(std::string_view rest) {
  std::vector<std::string> pieces;
  while (!rest.empty() && pieces.size() < 32) {
    auto [piece, after] = SplitOnce(rest, "\n\n");
    pieces.emplace_back(piece);
    rest = after;
  }
  return pieces;
}

class TQuietUi : public TExchangeUi {
 public:
  // stopWhen: once it holds, the running exchange is asked to stop.
  explicit TQuietUi(std::function<bool()> stopWhen = {}) : stopWhen_(std::move(stopWhen)) {}
  void RunProgress(TExchangeWork& work, std::string_view) override {
    work.Start();
    bool asked = false;
    while (!work.WaitFinished(5)) {
      (void)work.TakePendingText();
      if (!asked && stopWhen_ && stopWhen_()) {
        work.RequestStop();
        asked = true;
      }
    }
  }
  TExchangeAnswer ShowMessage(const std::string& markup) override {
    ++messages;
    QB_FUZZ_REQUIRE(!markup.empty());
    return {};
  }
  std::string Text(int n) override { return "T" + std::to_string(n); }
  int messages = 0;

 private:
  std::function<bool()> stopWhen_;
};

inline bool WaitReadable(int fd, int ms) {
  pollfd p{fd, POLLIN, 0};
  return ::poll(&p, 1, ms) > 0 && (p.revents & POLLIN);
}

class TTcpDevice {
 public:
  explicit TTcpDevice(std::vector<std::string> pieces) : pieces_(std::move(pieces)) {
    listener_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    if (listener_ < 0 || ::bind(listener_, reinterpret_cast<sockaddr*>(&a), len) != 0 ||
        ::listen(listener_, 4) != 0 ||
        ::getsockname(listener_, reinterpret_cast<sockaddr*>(&a), &len) != 0)
      std::abort();
    port_ = ntohs(a.sin_port);
    thread_ = std::thread([this] { Serve(); });
  }
  ~TTcpDevice() {
    stop_ = true;
    thread_.join();
    ::close(listener_);
  }
  TTcpDevice(const TTcpDevice&) = delete;
  TTcpDevice& operator=(const TTcpDevice&) = delete;
  int Port() const { return port_; }
  // Every piece has gone out and the device has hung up.
  bool Done() const { return done_; }

 private:
  void Serve() {
    while (!stop_) {
      if (!WaitReadable(listener_, 20)) continue;
      const int fd = ::accept(listener_, nullptr, nullptr);
      if (fd < 0) continue;
      while (!stop_ && next_ < pieces_.size()) {
        const std::string& piece = pieces_[next_++];
        if (!piece.empty() && ::send(fd, piece.data(), piece.size(), MSG_NOSIGNAL) < 0) break;
        // The next piece follows what the engine sends, or a short silence.
        if (WaitReadable(fd, 3)) {
          char buffer[512];
          if (::recv(fd, buffer, sizeof buffer, 0) <= 0) break;
        }
      }
      ::close(fd);
      if (next_ >= pieces_.size()) done_ = true;
    }
  }

  std::vector<std::string> pieces_;
  std::size_t next_ = 0;
  int listener_ = -1;
  int port_ = 0;
  std::atomic<bool> stop_{false};
  std::atomic<bool> done_{false};
  std::thread thread_;
};

class TPtyDevice {
 public:
  explicit TPtyDevice(std::vector<std::string> pieces) : pieces_(std::move(pieces)) {
    master_ = ::posix_openpt(O_RDWR | O_NOCTTY);
    char name[128] = {};
    if (master_ < 0 || ::grantpt(master_) != 0 || ::unlockpt(master_) != 0 ||
        ::ptsname_r(master_, name, sizeof name) != 0)
      std::abort();
    termios raw{};
    if (::tcgetattr(master_, &raw) == 0) {
      ::cfmakeraw(&raw);
      ::tcsetattr(master_, TCSANOW, &raw);
    }
    path_ = name;
    thread_ = std::thread([this] { Serve(); });
  }
  ~TPtyDevice() {
    stop_ = true;
    thread_.join();
    ::close(master_);
  }
  TPtyDevice(const TPtyDevice&) = delete;
  TPtyDevice& operator=(const TPtyDevice&) = delete;
  const std::string& Path() const { return path_; }
  // Every piece has gone out and the engine has had a moment to read it.
  bool Done() const { return done_; }

 private:
  // What the engine sent; false once nothing came within ms.
  bool Take(int ms) {
    if (!WaitReadable(master_, ms)) return false;
    char buffer[512];
    return ::read(master_, buffer, sizeof buffer) > 0;
  }
  void Serve() {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(3);
    while (!stop_ && !Take(5) && std::chrono::steady_clock::now() < until) {
    }
    for (const std::string& piece : pieces_) {
      if (stop_) break;
      if (!piece.empty() && ::write(master_, piece.data(), piece.size()) < 0) break;
      Take(3);
    }
    while (!stop_ && Take(20)) {
    }
    done_ = true;
    // Read what the engine still sends, so that its writes never block.
    while (!stop_) Take(20);
  }

  std::vector<std::string> pieces_;
  int master_ = -1;
  std::string path_;
  std::atomic<bool> stop_{false};
  std::atomic<bool> done_{false};
  std::thread thread_;
};

// The device over the link a target's input chose, a pseudo-terminal or a
// loopback socket, with the connection c set up to reach it.
class TDevice {
 public:
  TDevice(bool serial, std::vector<std::string> pieces, TQuillboxConnection& c) {
    if (serial) {
      pty_ = std::make_unique<TPtyDevice>(std::move(pieces));
      c.UseSerial(pty_->Path());
    } else {
      tcp_ = std::make_unique<TTcpDevice>(std::move(pieces));
      c.SerialMode = false;
      c.UseTcp("127.0.0.1", tcp_->Port(), 50);
    }
  }
  bool Done() const { return pty_ ? pty_->Done() : tcp_->Done(); }

 private:
  std::unique_ptr<TTcpDevice> tcp_;
  std::unique_ptr<TPtyDevice> pty_;
};

}  // namespace fuzz
