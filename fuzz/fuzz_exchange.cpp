// The stream a device sends during an exchange. A device on the other end of
// a real loopback socket answers with the input, whatever it holds: the
// engine ends within its deadlines with one of its results, and what it
// keeps of the device's settings stays within their ranges.
//
// Input: the first byte chooses the exchange (load, a change without
// restart, factory defaults, erase flash); the rest is what the device
// sends, in pieces separated by an empty line ("\n\n"). The device sends
// its first piece when the engine connects and each further piece when the
// engine has sent something or stays silent for a moment; after the last
// piece it hangs up, and every later connection is closed at once.
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "device/exchange.h"
#include "fuzz/fuzz_support.h"

namespace {

class TQuietUi : public TExchangeUi {
 public:
  void RunProgress(TExchangeWork& work, std::string_view) override {
    work.Start();
    while (!work.WaitFinished(1000)) (void)work.TakePendingText();
  }
  TExchangeAnswer ShowMessage(const std::string& markup) override {
    ++messages;
    QB_FUZZ_REQUIRE(!markup.empty());
    return {};
  }
  std::string Text(int n) override { return "T" + std::to_string(n); }
  int messages = 0;
};

class TDevice {
 public:
  explicit TDevice(std::vector<std::string> pieces) : pieces_(std::move(pieces)) {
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
  ~TDevice() {
    stop_ = true;
    thread_.join();
    ::close(listener_);
  }
  int Port() const { return port_; }

 private:
  static bool Wait(int fd, int ms) {
    pollfd p{fd, POLLIN, 0};
    return ::poll(&p, 1, ms) > 0;
  }
  void Serve() {
    while (!stop_) {
      if (!Wait(listener_, 20)) continue;
      const int fd = ::accept(listener_, nullptr, nullptr);
      if (fd < 0) continue;
      while (!stop_ && next_ < pieces_.size()) {
        const std::string& piece = pieces_[next_++];
        if (!piece.empty() && ::send(fd, piece.data(), piece.size(), MSG_NOSIGNAL) < 0) break;
        // The next piece follows what the engine sends, or a short silence.
        if (Wait(fd, 3)) {
          char buffer[512];
          if (::recv(fd, buffer, sizeof buffer, 0) <= 0) break;
        }
      }
      ::close(fd);
    }
  }

  std::vector<std::string> pieces_;
  std::size_t next_ = 0;
  int listener_ = -1;
  int port_ = 0;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0 || size > 8192) return 0;
  std::vector<std::string> pieces;
  std::string_view rest = fuzz::Bytes(data + 1, size - 1);
  while (!rest.empty() && pieces.size() < 32) {
    auto [piece, after] = fuzz::SplitOnce(rest, "\n\n");
    pieces.emplace_back(piece);
    rest = after;
  }

  // Lines without a restart: a restart waits seconds for the device to come
  // back, which only slows the search down.
  static const struct {
    TExchangeMode mode;
    const char* script;
  } kExchanges[] = {{TExchangeMode::Load, ""},
                    {TExchangeMode::Apply, "&B19200\t&PE\t\rJ2101\t"},
                    {TExchangeMode::FactoryDefaults, ""},
                    {TExchangeMode::EraseFlash, ""}};
  const auto& exchange = kExchanges[data[0] % 4];

  TDevice device(std::move(pieces));
  TQuillboxConnection c;
  c.SerialMode = false;
  c.UseTcp("127.0.0.1", device.Port(), 50);
  TQuietUi ui;
  const int result = RunExchange(c, ui, exchange.mode, exchange.script);
  QB_FUZZ_REQUIRE(result >= -1 && result <= 1);
  QB_FUZZ_REQUIRE(ui.messages <= 1);
  QB_FUZZ_REQUIRE(result != 1 || ui.messages == 0 || exchange.mode != TExchangeMode::Load);
  QB_FUZZ_REQUIRE(c.Current.DownloadMethod < kDownloadWords.size());
  QB_FUZZ_REQUIRE(c.Current.FlowControl < kFlowWords.size());
  QB_FUZZ_REQUIRE(c.HeartBeatSupport >= -1 && c.HeartBeatSupport <= 1);
  return 0;
}
