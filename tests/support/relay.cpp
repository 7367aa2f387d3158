#include "support/relay.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>

#include "support/loopback.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr std::string_view kPrompt = "VEV51> ";
constexpr std::string_view kRestarting = "Restarting...\r\n";
// A part of a line from the unit waits this long for the rest before it
// goes on as it is (a prompt has no line end).
constexpr auto kTailWait = std::chrono::milliseconds(5);

void WriteAll(int fd, std::string_view data) {
  while (!data.empty()) {
    const ssize_t n = ::write(fd, data.data(), data.size());
    if (n <= 0) return;
    data.remove_prefix(static_cast<std::size_t>(n));
  }
}

int ConnectTo(const std::string& host, int port) {
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(static_cast<std::uint16_t>(port));
  if (inet_pton(AF_INET, host.c_str(), &a.sin_addr) != 1) return -1;
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd >= 0 && connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0) return fd;
  if (fd >= 0) close(fd);
  return -1;
}

void MakeRaw(int fd) {
  termios t{};
  if (tcgetattr(fd, &t) != 0) return;
  cfmakeraw(&t);
  t.c_cflag |= CLOCAL | CREAD;
  tcsetattr(fd, TCSANOW, &t);
}

std::string_view Trimmed(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\r' || s.front() == '\n'))
    s.remove_prefix(1);
  return s;
}

}  // namespace

// One link through the relay: the program's side and the unit's, what each
// has sent that is not passed on yet, and whether the link is held silent.
struct TRelay::TPair {
  int Program = -1;
  int Unit = -1;
  std::string FromProgram;
  std::string FromUnit;
  Clock::time_point TailSince;
  bool Held = false;
  // SwallowAfterEcho: the unit's answer is lost (after its first line, while
  // EchoDue) until the program's next line.
  bool Swallowing = false;
  bool EchoDue = false;
  bool Serial = false;
  bool Dead = false;
};

std::unique_ptr<TRelay> TRelay::Tcp(const std::string& host, int port, TRelayRules rules) {
  std::unique_ptr<TRelay> relay(new TRelay);
  relay->rules_ = std::move(rules);
  relay->upstreamHost_ = host;
  relay->upstreamPort_ = port;
  int own = 0;
  relay->listener_ = ListenTcp(own);
  if (relay->listener_ < 0) return relay;
  relay->target_ = "127.0.0.1:" + std::to_string(own);
  relay->started_ = true;
  relay->thread_ = std::thread([r = relay.get()] { r->Serve(); });
  return relay;
}

std::unique_ptr<TRelay> TRelay::Pty(const std::string& path, TRelayRules rules) {
  std::unique_ptr<TRelay> relay(new TRelay);
  relay->rules_ = std::move(rules);
  const int unit = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
  const int master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (unit < 0 || master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) {
    if (unit >= 0) close(unit);
    if (master >= 0) close(master);
    return relay;
  }
  MakeRaw(unit);
  relay->master_ = master;
  relay->target_ = ptsname(master);
  relay->slave_ = ::open(relay->target_.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
  MakeRaw(relay->slave_);
  // The simulator greets whoever opens its terminal first; on a cable that
  // greeting is long gone when the program opens the port.
  std::string greeting;
  const auto end = Clock::now() + std::chrono::seconds(2);
  while (Clock::now() < end && !greeting.ends_with(kPrompt)) {
    pollfd p{unit, POLLIN, 0};
    if (poll(&p, 1, 50) <= 0) continue;
    char b[512];
    const ssize_t n = ::read(unit, b, sizeof b);
    if (n > 0) greeting.append(b, static_cast<std::size_t>(n));
  }
  auto pair = std::make_unique<TPair>();
  pair->Program = master;
  pair->Unit = unit;
  pair->Serial = true;
  relay->pairs_.push_back(std::move(pair));
  relay->started_ = true;
  relay->thread_ = std::thread([r = relay.get()] { r->Serve(); });
  return relay;
}

TRelay::~TRelay() {
  stop_ = true;
  if (thread_.joinable()) thread_.join();
  for (auto& pair : pairs_) Close(*pair);
  for (int fd : {listener_, slave_})
    if (fd >= 0) close(fd);
}

void TRelay::Close(TPair& pair) {
  // The pseudo-terminal's master is the relay's own; a cut cable is silence.
  if (pair.Serial) {
    pair.Held = true;
    if (pair.Unit >= 0 && stop_) {
      close(pair.Unit);
      close(pair.Program);
      pair.Unit = pair.Program = -1;
    }
    return;
  }
  if (pair.Program >= 0) close(pair.Program);
  if (pair.Unit >= 0) close(pair.Unit);
  pair.Program = pair.Unit = -1;
  pair.Dead = true;
}

void TRelay::Accept() {
  const int program = accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
  if (program < 0) return;
  // A unit that is restarting has no listener for a moment: the relay waits
  // for it as the program would, rather than turn it into a refusal.
  int unit = -1;
  const auto end = Clock::now() + std::chrono::seconds(5);
  while (unit < 0 && !stop_ && Clock::now() < end) {
    unit = ConnectTo(upstreamHost_, upstreamPort_);
    if (unit < 0) poll(nullptr, 0, 20);
  }
  if (unit < 0) {
    close(program);
    return;
  }
  auto pair = std::make_unique<TPair>();
  pair->Program = program;
  pair->Unit = unit;
  pairs_.push_back(std::move(pair));
}

// The program's lines: each passes to the unit whole, unless it triggers.
bool TRelay::FromProgram(TPair& pair) {
  char b[4096];
  const ssize_t n = ::read(pair.Program, b, sizeof b);
  if (n <= 0) return false;
  pair.FromProgram.append(b, static_cast<std::size_t>(n));
  for (std::size_t cr; (cr = pair.FromProgram.find('\r')) != std::string::npos;) {
    const std::string line = pair.FromProgram.substr(0, cr);
    pair.FromProgram.erase(0, cr + 1);
    if (pair.Held) continue;
    pair.Swallowing = false;
    const bool matches =
        rules_.Trigger.empty() ? line.empty() : !line.empty() && line.ends_with(rules_.Trigger);
    const bool triggers = rules_.OnTrigger != TRelayRules::TAction::Pass && matches &&
                          (rules_.Times < 0 || triggered_ < rules_.Times);
    if (!triggers) {
      WriteAll(pair.Unit, line + "\r");
      continue;
    }
    ++triggered_;
    using A = TRelayRules::TAction;
    switch (rules_.OnTrigger) {
      case A::EchoAndHold:
        WriteAll(pair.Program, line + "\r\n" + std::string(kRestarting));
        pair.Held = true;
        break;
      case A::EchoAndPrompt:
        WriteAll(pair.Program, line + "\r\n" + std::string(kRestarting) + std::string(kPrompt));
        break;
      case A::Drop:
        Close(pair);
        return true;
      case A::DropAfterEcho:
        WriteAll(pair.Program, line + "\r\n");
        Close(pair);
        return true;
      case A::SwallowAfterEcho:
        WriteAll(pair.Unit, line + "\r");
        pair.Swallowing = pair.EchoDue = true;
        break;
      case A::Pass:
        break;
    }
  }
  return true;
}

// The unit's lines, rewritten as told. A part of a line waits for the rest
// (kTailWait at most), so that a rule sees the line whole.
bool TRelay::FromUnit(TPair& pair, bool flushTail) {
  if (!flushTail) {
    char b[4096];
    const ssize_t n = ::read(pair.Unit, b, sizeof b);
    if (n <= 0) return false;
    if (pair.Held) return true;
    if (pair.Swallowing) {
      std::string_view got(b, static_cast<std::size_t>(n));
      if (pair.EchoDue) {
        const std::size_t lf = got.find('\n');
        WriteAll(pair.Program, got.substr(0, lf == std::string_view::npos ? got.size() : lf + 1));
        pair.EchoDue = lf == std::string_view::npos;
      }
      return true;
    }
    if (rules_.Rewrites.empty() && rules_.Removed.empty()) {
      WriteAll(pair.Program, std::string_view(b, static_cast<std::size_t>(n)));
      return true;
    }
    if (pair.FromUnit.empty()) pair.TailSince = Clock::now();
    pair.FromUnit.append(b, static_cast<std::size_t>(n));
  }
  std::string out;
  auto take = [&](std::string line) {
    for (const std::string& removed : rules_.Removed)
      if (Trimmed(line).starts_with(removed)) return;
    for (const auto& [from, to] : rules_.Rewrites)
      for (std::size_t at = 0; (at = line.find(from, at)) != std::string::npos; at += to.size())
        line.replace(at, from.size(), to);
    out += line;
  };
  for (std::size_t lf; (lf = pair.FromUnit.find('\n')) != std::string::npos;) {
    take(pair.FromUnit.substr(0, lf + 1));
    pair.FromUnit.erase(0, lf + 1);
    pair.TailSince = Clock::now();
  }
  if (flushTail && !pair.FromUnit.empty()) {
    take(pair.FromUnit);
    pair.FromUnit.clear();
  }
  WriteAll(pair.Program, out);
  return true;
}

void TRelay::Serve() {
  while (!stop_) {
    std::vector<pollfd> fds;
    std::vector<std::pair<TPair*, bool>> owners;  // the pair, and whether its program side
    if (listener_ >= 0) fds.push_back({listener_, POLLIN, 0});
    bool tails = false;
    for (auto& pair : pairs_) {
      if (pair->Dead) continue;
      fds.push_back({pair->Program, POLLIN, 0});
      owners.push_back({pair.get(), true});
      fds.push_back({pair->Unit, POLLIN, 0});
      owners.push_back({pair.get(), false});
      tails = tails || !pair->FromUnit.empty();
    }
    if (poll(fds.data(), fds.size(), tails ? 2 : 20) < 0) continue;
    const std::size_t first = listener_ >= 0 ? 1 : 0;
    for (std::size_t i = 0; i < owners.size(); ++i) {
      auto [pair, program] = owners[i];
      if (pair->Dead || !(fds[first + i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
      const bool alive = program ? FromProgram(*pair) : FromUnit(*pair, false);
      // The program hanging up its terminal is no end of the cable.
      if (!alive && !(pair->Serial && program)) Close(*pair);
    }
    for (auto& pair : pairs_)
      if (!pair->Dead && !pair->FromUnit.empty() && Clock::now() - pair->TailSince >= kTailWait)
        FromUnit(*pair, true);
    std::erase_if(pairs_, [](const auto& pair) { return pair->Dead; });
    if (listener_ >= 0 && (fds[0].revents & POLLIN)) Accept();
  }
}
