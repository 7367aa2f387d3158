// discover NETWORK: every address is tried at once under one poll loop (no
// thread per address); where the service port accepts, the unit is loaded
// through the engine like any other, while the search goes on.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <optional>
#include <thread>

#include "tools/qbsetup-cli/fleet.h"
#include "util/text.h"

namespace cli {
namespace {

using Clock = std::chrono::steady_clock;

// Loads of units found run at most this many at a time.
constexpr std::size_t kMaxLoads = 64;
// Descriptors kept free for the loads and everything else the tool opens.
constexpr rlim_t kReservedFds = 3 * kMaxLoads + 32;

struct TFound {
  bool Unit = false;
  std::string Error;  // the port accepted, but no unit answered
  TJson Show;
  std::string Row;
};

struct TProbe {
  int Fd;
  std::size_t Index;
  Clock::time_point Deadline;
};

// How many connects may be in flight: what was asked for, within the
// process's descriptor limit (raised to its hard limit first).
std::size_t ConnectBudget(int asked) {
  // At least one connect, or nothing would ever be tried.
  const auto wanted = static_cast<std::size_t>(std::max(asked, 1));
  rlimit limit{};
  if (getrlimit(RLIMIT_NOFILE, &limit) != 0) return std::min<std::size_t>(wanted, 256);
  if (limit.rlim_cur < limit.rlim_max) {
    rlimit raised = limit;
    raised.rlim_cur = limit.rlim_max;
    if (setrlimit(RLIMIT_NOFILE, &raised) == 0) limit = raised;
  }
  rlim_t room = limit.rlim_cur > kReservedFds + 16 ? limit.rlim_cur - kReservedFds : 16;
  return static_cast<std::size_t>(std::min<rlim_t>(wanted, room));
}

std::string Column(std::string text, std::size_t width) {
  if (text.size() < width) text.resize(width, ' ');
  return text + "  ";
}

// The loads of the units found, on a few threads of their own.
class TLoader {
 public:
  TLoader(const TOptions& o, std::vector<TUnit>& units, std::vector<TFound>& found)
      : o_(o), units_(units), found_(found) {}
  ~TLoader() { Finish(); }

  void Add(std::size_t index) {
    std::lock_guard g(lock_);
    queue_.push_back(index);
    if (idle_ == 0 && threads_.size() < kMaxLoads)
      threads_.emplace_back([this] { Work(); });
    else
      wake_.notify_one();
  }

  void Finish() {
    {
      std::lock_guard g(lock_);
      closing_ = true;
      wake_.notify_all();
    }
    for (std::thread& t : threads_)
      if (t.joinable()) t.join();
  }

 private:
  void Work() {
    std::unique_lock g(lock_);
    for (;;) {
      if (queue_.empty()) {
        if (closing_) return;
        ++idle_;
        wake_.wait(g, [this] { return closing_ || !queue_.empty(); });
        --idle_;
        continue;
      }
      std::size_t i = queue_.front();
      queue_.pop_front();
      g.unlock();
      TFound f = Load(units_[i]);
      g.lock();
      found_[i] = std::move(f);
    }
  }

  TFound Load(const TUnit& unit) {
    TFound f;
    TUnitSession session(unit, o_);
    if (!session.Load()) {
      f.Error = session.MessageLine();
      if (f.Error.empty()) f.Error = "no unit answered";
      return f;
    }
    const TQuillboxConnection& c = session.Connection();
    f.Unit = true;
    f.Show = ShowObject(c);
    f.Row = Column(unit.Host, 15) + Column(std::to_string(unit.Port), 5) +
            Column(Cp1250ToUtf8(c.Current.MacAddress), 17) +
            Column(Cp1250ToUtf8(c.Current.IpAddress), 15) +
            Column(Cp1250ToUtf8(c.Current.Firmware), 24) + (c.Current.TcpSetup ? "On" : "Off");
    return f;
  }

  const TOptions& o_;
  std::vector<TUnit>& units_;
  std::vector<TFound>& found_;
  std::mutex lock_;
  std::condition_variable wake_;
  std::deque<std::size_t> queue_;
  std::vector<std::thread> threads_;
  std::size_t idle_ = 0;
  bool closing_ = false;
};

}  // namespace

int RunDiscover(const TOptions& o) {
  std::vector<std::uint32_t> addresses;
  std::string error;
  if (!ParseNetwork(o.Arguments[0], addresses, error)) {
    std::fprintf(stderr, "qbsetup-cli: %s\n", error.c_str());
    return kExitUsage;
  }
  const int port = o.DefaultPort ? o.DefaultPort : kDefaultServicePort;
  std::vector<TUnit> units(addresses.size());
  for (std::size_t i = 0; i < addresses.size(); ++i) {
    units[i].Host = DottedAddress(addresses[i]);
    units[i].Port = port;
  }
  std::vector<TFound> found(addresses.size());
  const std::size_t budget = ConnectBudget(o.Parallel);
  {
    TLoader loader(o, units, found);
    std::vector<TProbe> probes;
    std::size_t next = 0;
    while (next < addresses.size() || !probes.empty()) {
      if (InterruptRequested()) next = addresses.size();
      while (next < addresses.size() && probes.size() < budget) {
        std::size_t i = next++;
        int fd = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        if (fd < 0) {
          --next;  // out of descriptors for now: wait for probes to end
          break;
        }
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(static_cast<std::uint16_t>(port));
        a.sin_addr.s_addr = htonl(addresses[i]);
        int r = connect(fd, reinterpret_cast<const sockaddr*>(&a), sizeof a);
        if (r == 0) {
          close(fd);
          loader.Add(i);
        } else if (errno == EINPROGRESS) {
          probes.push_back({fd, i, Clock::now() + std::chrono::milliseconds(o.Timeout)});
        } else {
          close(fd);  // refused or unreachable at once
        }
      }
      if (probes.empty()) {
        if (next < addresses.size()) continue;
        break;
      }
      std::vector<pollfd> fds(probes.size());
      Clock::time_point soonest = probes.front().Deadline;
      for (std::size_t k = 0; k < probes.size(); ++k) {
        fds[k] = {probes[k].Fd, POLLOUT, 0};
        soonest = std::min(soonest, probes[k].Deadline);
      }
      auto wait = std::chrono::duration_cast<std::chrono::milliseconds>(soonest - Clock::now());
      int n = poll(fds.data(), fds.size(),
                   static_cast<int>(std::clamp<long long>(wait.count() + 1, 0, 1000)));
      if (n < 0 && errno != EINTR) break;
      Clock::time_point now = Clock::now();
      std::vector<TProbe> still;
      for (std::size_t k = 0; k < probes.size(); ++k) {
        const TProbe& p = probes[k];
        if (fds[k].revents) {
          int soError = 0;
          socklen_t len = sizeof soError;
          bool accepted =
              getsockopt(p.Fd, SOL_SOCKET, SO_ERROR, &soError, &len) == 0 && soError == 0;
          close(p.Fd);
          if (accepted) loader.Add(p.Index);
        } else if (now >= p.Deadline) {
          close(p.Fd);
        } else {
          still.push_back(p);
        }
      }
      probes.swap(still);
    }
    loader.Finish();
  }

  int units_found = 0;
  bool header = !o.Json;
  for (std::size_t i = 0; i < found.size(); ++i) {
    const TFound& f = found[i];
    if (f.Unit) ++units_found;
    if (!f.Unit && (f.Error.empty() || !o.Verbose)) continue;
    if (header) {
      std::printf("%s\n", (Column("HOST", 15) + Column("PORT", 5) + Column("MAC", 17) +
                           Column("IP", 15) + Column("FIRMWARE", 24) + "TCPSETUP")
                              .c_str());
      header = false;
    }
    std::string line;
    if (o.Json) {
      TJson object = UnitObject(units[i]);
      if (f.Unit)
        object.update(f.Show);
      else
        object["error"] = f.Error;
      line = JsonLine(object);
    } else {
      line = f.Unit ? f.Row
                    : Column(units[i].Host, 15) + Column(std::to_string(port), 5) + "- " + f.Error;
    }
    std::fprintf(stdout, "%s\n", Printable(line).c_str());
  }
  std::fflush(stdout);
  if (!o.Quiet)
    std::fprintf(stderr, "qbsetup-cli: %d unit%s found at %zu address%s\n", units_found,
                 units_found == 1 ? "" : "s", addresses.size(), addresses.size() == 1 ? "" : "es");
  return units_found > 0 ? kExitDone : kExitNoConnection;
}

}  // namespace cli
