#include "device/discovery.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <thread>

#include "device/console_ui.h"
#include "device/exchange.h"
#include "lang/text_numbers.h"
#include "util/number.h"
#include "util/text.h"

namespace {

using Clock = std::chrono::steady_clock;

// Loads of units found run at most this many at a time.
constexpr std::size_t kMaxLoads = 64;
// Descriptors kept free for the loads and everything else the process opens.
constexpr rlim_t kReservedFds = 3 * kMaxLoads + 32;

bool AllDigits(std::string_view text) {
  return !text.empty() &&
         std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// How many connects may be in flight: what was asked for, within the
// process's descriptor limit (raised to its hard limit first).
std::size_t ConnectBudget(int asked) {
  // At least one connect, or nothing would ever be tried.
  const auto wanted = static_cast<std::size_t>(std::max(asked, 1));
  const std::size_t limit = OpenFileLimit();
  if (limit == 0) return std::min<std::size_t>(wanted, 256);
  const std::size_t room = limit > kReservedFds + 16 ? limit - kReservedFds : 16;
  return std::min(wanted, room);
}

// The engine's side of a load nobody watches: progress is not shown, each
// message is kept as the plain text a console would print.
class TCollectingUi : public TExchangeUi {
 public:
  explicit TCollectingUi(const TDiscoveryOptions& o) : o_(o) {}

  void RunProgress(TExchangeWork& work, std::string_view) override {
    work.Start();
    bool stopAsked = false;
    for (;;) {
      bool finished = work.WaitFinished(100);
      if (!stopAsked && Cancelled()) {
        work.RequestStop();
        stopAsked = true;
      }
      work.TakePendingText();
      if (finished) return;
    }
  }

  TExchangeAnswer ShowMessage(const std::string& markup) override {
    TExchangeAnswer answer;
    if (markup.empty() || Cancelled()) return answer;
    std::string m = o_.Message ? o_.Message(markup) : markup;
    std::string shown = MarkupPlainText(m);
    char icon = MarkupIconCode(m);
    static const char kCodes[] = "I?!XH";
    for (int i = 0; i < 5; ++i)
      if (icon == kCodes[i]) shown = Text(kTextFirstIconTitle + i) + ": " + shown;
    shown = std::string(TrimEnd(shown, "\r\n"));
    if (!shown.empty()) Messages.push_back(shown);
    answer.Button = 1;
    return answer;
  }

  std::string Text(int n) override { return o_.Text ? o_.Text(n) : std::to_string(n); }

  bool Cancelled() const { return o_.Cancelled && o_.Cancelled(); }

  std::vector<std::string> Messages;

 private:
  const TDiscoveryOptions& o_;
};

TDiscoveredUnit LoadUnit(const std::string& address, bool sawBytes, const TDiscoveryOptions& o) {
  TDiscoveredUnit row;
  row.Address = address;
  row.Port = o.Port;
  TCollectingUi ui(o);
  std::unique_ptr<TQuillboxConnection> slot;
  TConnectChoices choices;
  choices.SetupMethod = 1;
  choices.IpAddress = address;
  choices.ServicePort = o.Port;
  choices.Timeout = o.Timeout;
  if (!o.TraceFile.empty()) choices.TraceFile = PerUnitTraceFile(o.TraceFile, address, o.Port);
  TExchangeReport load;
  choices.Report = &load;
  int r = ConnectAndLoad(ui, slot, choices, "");
  if (r == 1 && slot) {
    row.State = TDiscoveryState::Unit;
    row.Settings = slot->Current;
    row.Shown = slot->CurrentShown;
    row.HeartBeatSupport = slot->HeartBeatSupport;
    row.EnqAckSupport = slot->EnqAckSupport;
  } else if (r == 0 && load.State == TEngineState::Failed && !load.PromptSeen && load.PeerClosed &&
             !load.ResetBeforePrompt) {
    // Accepted and closed before any prompt: the unit refuses administration
    // over TCP. What it said decides why; without those words, one that
    // closes without a word is taken to keep this computer out by its IP
    // filter, one that says something to have TCP/IP setup Off.
    row.Refusal = load.Refusal;
    if (row.Refusal == TRefusal::IpFilter)
      row.State = TDiscoveryState::IpFilter;
    else if (row.Refusal == TRefusal::TcpSetupOff)
      row.State = TDiscoveryState::TcpSetupOff;
    else
      row.State = sawBytes ? TDiscoveryState::TcpSetupOff : TDiscoveryState::IpFilter;
  }
  slot.reset();
  row.Messages = std::move(ui.Messages);
  return row;
}

// The loads of the units found, on a few threads of their own. A load's end
// is told through a pipe so that the search loop wakes for it.
class TLoader {
 public:
  TLoader(const TDiscoveryOptions& o, int wakeFd) : o_(o), wakeFd_(wakeFd) {}
  ~TLoader() { Finish(); }

  void Add(std::size_t index, std::string address, bool sawBytes) {
    std::lock_guard g(lock_);
    queue_.push_back({index, std::move(address), sawBytes});
    ++pending_;
    if (idle_ == 0 && threads_.size() < kMaxLoads)
      threads_.emplace_back([this] { Work(); });
    else
      wake_.notify_one();
  }

  std::size_t Pending() {
    std::lock_guard g(lock_);
    return pending_;
  }

  // The rows ended since the last call.
  std::vector<std::pair<std::size_t, TDiscoveredUnit>> TakeEnded() {
    std::lock_guard g(lock_);
    std::vector<std::pair<std::size_t, TDiscoveredUnit>> out;
    out.swap(ended_);
    return out;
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
  struct TJob {
    std::size_t Index;
    std::string Address;
    bool SawBytes;
  };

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
      TJob job = std::move(queue_.front());
      queue_.pop_front();
      g.unlock();
      TDiscoveredUnit row = LoadUnit(job.Address, job.SawBytes, o_);
      g.lock();
      ended_.emplace_back(job.Index, std::move(row));
      --pending_;
      char byte = 1;
      [[maybe_unused]] ssize_t n = write(wakeFd_, &byte, 1);
    }
  }

  const TDiscoveryOptions& o_;
  int wakeFd_;
  std::mutex lock_;
  std::condition_variable wake_;
  std::deque<TJob> queue_;
  std::vector<std::pair<std::size_t, TDiscoveredUnit>> ended_;
  std::vector<std::thread> threads_;
  std::size_t idle_ = 0;
  std::size_t pending_ = 0;
  bool closing_ = false;
};

struct TProbe {
  int Fd;
  std::size_t Index;
  Clock::time_point Deadline;
  bool Connected = false;  // connected; now waiting for the unit's first bytes
};

}  // namespace

bool ParseNetwork(std::string_view text, std::vector<std::uint32_t>& addresses,
                  std::string& error) {
  addresses.clear();
  // The message as the engine's are: a text number and the network.
  auto bad = [&](int why) {
    std::string quoted = QuotedText(text);
    std::replace(quoted.begin(), quoted.end(), '|', '?');  // the markup's own separator
    error = std::to_string(why) + "|*:" + quoted;
    return false;
  };
  std::uint32_t first = 0, last = 0;
  if (std::size_t slash = text.find('/'); slash != std::string_view::npos) {
    std::uint32_t base;
    std::string_view b = text.substr(slash + 1);
    if (!ParseDottedAddress(text.substr(0, slash), base)) return bad(kTextBadNetworkBlock);
    if (b.size() > 2 || !AllDigits(b)) return bad(kTextBadNetworkBlock);
    const int bits = *ParseNumber(b, 0, 99);
    if (bits < 16 || bits > 32) return bad(kTextBadNetworkBits);
    std::uint32_t mask = bits == 32 ? 0xffffffffu : ~(0xffffffffu >> bits);
    first = base & mask;
    last = first | ~mask;
    if (bits <= 30) {
      ++first;
      --last;
    }
  } else if (std::size_t dash = text.find('-'); dash != std::string_view::npos) {
    std::string_view end = text.substr(dash + 1);
    // The last octet is spelt as the address's own parts are: no leading zero.
    if (!ParseDottedAddress(text.substr(0, dash), first) || end.size() > 3 || !AllDigits(end) ||
        (end.size() > 1 && end.front() == '0'))
      return bad(kTextBadNetworkRange);
    const int e = *ParseNumber(end, 0, 999);
    if (e > 255 || static_cast<std::uint32_t>(e) < (first & 255)) return bad(kTextBadNetworkEnd);
    last = (first & ~0xffu) | static_cast<std::uint32_t>(e);
  } else {
    if (!ParseDottedAddress(text, first)) return bad(kTextBadNetwork);
    last = first;
  }
  for (std::uint64_t a = first; a <= last; ++a) addresses.push_back(static_cast<std::uint32_t>(a));
  return true;
}

bool ParseNetworks(const std::vector<std::string>& networks, std::vector<std::uint32_t>& addresses,
                   std::string& error) {
  std::set<std::uint32_t> all;
  for (const std::string& network : networks) {
    std::vector<std::uint32_t> some;
    if (!ParseNetwork(network, some, error)) return false;
    all.insert(some.begin(), some.end());
    // A list of many blocks (QBSETUP_FIND_NETWORKS) would otherwise hold
    // gigabytes and a search of days: a search is for a site's segments.
    if (all.size() > kMostSearchedAddresses) {
      error = std::to_string(kTextBadNetworkList) + "|*:" + std::to_string(kMostSearchedAddresses);
      return false;
    }
  }
  addresses.assign(all.begin(), all.end());
  return true;
}

std::string PerUnitTraceFile(const std::string& file, const std::string& host, int port) {
  std::size_t slash = file.rfind('/');
  std::size_t dot = file.rfind('.');
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash) ||
      dot == (slash == std::string::npos ? 0 : slash + 1))
    dot = file.size();
  return file.substr(0, dot) + "." + host + "-" + std::to_string(port) + file.substr(dot);
}

namespace {

// The probes of one search: at most budget connects at a time, each address
// tried to the end, those that accept handed to the loader; the rows come
// back by address index.
class TProbeRun {
 public:
  TProbeRun(const std::vector<std::uint32_t>& addresses, const TDiscoveryOptions& o,
            TLoader& loader, int wakeRead, std::map<std::size_t, TDiscoveredUnit>& rows)
      : addresses_(addresses),
        o_(o),
        loader_(loader),
        wakeRead_(wakeRead),
        rows_(rows),
        budget_(ConnectBudget(o.Parallel)) {
    progress_.Total = addresses.size();
  }

  void Run() {
    for (;;) {
      if (o_.Cancelled && o_.Cancelled()) CancelAll();
      StartProbes();
      for (auto& [index, row] : loader_.TakeEnded()) {
        --progress_.Loading;
        ++progress_.Found;
        Keep(index, std::move(row));
      }
      ShowProgress();
      const bool loading = loader_.Pending() > 0 || progress_.Loading > 0;
      if (probes_.empty() && !loading) {
        if (next_ >= addresses_.size()) break;
        continue;
      }
      std::vector<pollfd> fds;
      if (!Wait(fds)) break;
      Settle(fds);
    }
    loader_.Finish();
    for (auto& [index, row] : loader_.TakeEnded()) Keep(index, std::move(row));
  }

 private:
  void Keep(std::size_t index, TDiscoveredUnit row) {
    if (o_.Found) o_.Found(row);
    rows_[index] = std::move(row);
  }

  // Nothing more is tried; the probes under way end untried.
  void CancelAll() {
    next_ = addresses_.size();
    for (const TProbe& p : probes_) close(p.Fd);
    progress_.Tried += probes_.size();
    probes_.clear();
  }

  void StartProbes() {
    while (next_ < addresses_.size() && probes_.size() < budget_) {
      const std::size_t i = next_;
      const int fd = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
      if (fd < 0) break;  // out of descriptors for now: wait for probes to end
      ++next_;
      sockaddr_in a{};
      a.sin_family = AF_INET;
      a.sin_port = htons(static_cast<std::uint16_t>(o_.Port));
      a.sin_addr.s_addr = htonl(addresses_[i]);
      const int r = connect(fd, reinterpret_cast<const sockaddr*>(&a), sizeof a);
      TProbe p{fd, i, Clock::now() + std::chrono::milliseconds(o_.Timeout)};
      if (r == 0) {
        p.Connected = true;
        probes_.push_back(p);
      } else if (errno == EINPROGRESS) {
        probes_.push_back(p);
      } else {
        close(fd);  // refused or unreachable at once
        ++progress_.Tried;
      }
    }
  }

  // The first call and every change.
  void ShowProgress() {
    if (!o_.Progress) return;
    if (!first_ && progress_.Tried == shown_.Tried && progress_.Loading == shown_.Loading &&
        progress_.Found == shown_.Found)
      return;
    o_.Progress(progress_);
    shown_ = progress_;
    first_ = false;
  }

  // Until a probe is ready, the loader wakes the run, or the soonest
  // deadline; false when polling fails.
  bool Wait(std::vector<pollfd>& fds) {
    fds.resize(probes_.size() + 1);
    fds[0] = {wakeRead_, POLLIN, 0};
    Clock::time_point soonest = Clock::now() + std::chrono::seconds(1);
    for (std::size_t k = 0; k < probes_.size(); ++k) {
      fds[k + 1] = {probes_[k].Fd, static_cast<short>(probes_[k].Connected ? POLLIN : POLLOUT), 0};
      soonest = std::min(soonest, probes_[k].Deadline);
    }
    const auto wait = std::chrono::duration_cast<std::chrono::milliseconds>(soonest - Clock::now());
    // A cancel is looked at a few times a second.
    const int limit = o_.Cancelled ? 200 : 1000;
    const int n = poll(fds.data(), fds.size(),
                       static_cast<int>(std::clamp<long long>(wait.count() + 1, 0, limit)));
    if (n < 0 && errno != EINTR) return false;
    if (fds[0].revents) {
      char drain[256];
      while (read(wakeRead_, drain, sizeof drain) > 0) {
      }
    }
    return true;
  }

  // Each probe after the wait: connected, greeted, refused or out of time.
  void Settle(const std::vector<pollfd>& fds) {
    const Clock::time_point now = Clock::now();
    std::vector<TProbe> still;
    for (std::size_t k = 0; k < probes_.size(); ++k) {
      TProbe p = probes_[k];
      const short revents = fds[k + 1].revents;
      if (!p.Connected && revents) {
        int soError = 0;
        socklen_t len = sizeof soError;
        const bool accepted =
            getsockopt(p.Fd, SOL_SOCKET, SO_ERROR, &soError, &len) == 0 && soError == 0;
        if (!accepted) {
          Drop(p);
          continue;
        }
        // The unit greets at once; one that closes without a word is told
        // apart from one that says why it refuses by these first bytes.
        p.Connected = true;
        p.Deadline = now + std::chrono::milliseconds(o_.Timeout);
        still.push_back(p);
      } else if (p.Connected && revents) {
        char byte[256];
        const ssize_t got = recv(p.Fd, byte, sizeof byte, MSG_DONTWAIT);
        if (got < 0 && (errno == EAGAIN || errno == EINTR)) {
          still.push_back(p);
          continue;
        }
        HandOver(p, got > 0);
      } else if (now >= p.Deadline) {
        if (p.Connected)
          HandOver(p, false);  // silent so far: the load tells what it is
        else
          Drop(p);
      } else {
        still.push_back(p);
      }
    }
    probes_.swap(still);
  }

  void HandOver(const TProbe& p, bool sawBytes) {
    close(p.Fd);
    loader_.Add(p.Index, DottedAddress(addresses_[p.Index]), sawBytes);
    ++progress_.Loading;
    ++progress_.Tried;
  }

  void Drop(const TProbe& p) {
    close(p.Fd);
    ++progress_.Tried;
  }

  const std::vector<std::uint32_t>& addresses_;
  const TDiscoveryOptions& o_;
  TLoader& loader_;
  const int wakeRead_;  // the loader writes to the pipe when a load ends
  std::map<std::size_t, TDiscoveredUnit>& rows_;
  const std::size_t budget_;
  std::vector<TProbe> probes_;
  std::size_t next_ = 0;
  TDiscoveryProgress progress_, shown_;
  bool first_ = true;
};

}  // namespace

std::size_t OpenFileLimit() {
  rlimit limit{};
  if (getrlimit(RLIMIT_NOFILE, &limit) != 0) return 0;
  if (limit.rlim_cur < limit.rlim_max) {
    rlimit raised = limit;
    raised.rlim_cur = limit.rlim_max;
    if (setrlimit(RLIMIT_NOFILE, &raised) == 0) limit = raised;
  }
  return limit.rlim_cur == RLIM_INFINITY ? static_cast<std::size_t>(1) << 20
                                         : static_cast<std::size_t>(limit.rlim_cur);
}

std::vector<TDiscoveredUnit> DiscoverUnits(const std::vector<std::uint32_t>& addresses,
                                           const TDiscoveryOptions& o) {
  // By address index; only the few addresses that accepted have one.
  std::map<std::size_t, TDiscoveredUnit> rows;
  int wake[2] = {-1, -1};
  if (pipe2(wake, O_CLOEXEC | O_NONBLOCK) != 0) return {};
  {
    TLoader loader(o, wake[1]);
    TProbeRun(addresses, o, loader, wake[0], rows).Run();
  }
  close(wake[0]);
  close(wake[1]);
  std::vector<TDiscoveredUnit> out;
  for (auto& [index, row] : rows) out.push_back(std::move(row));
  return out;
}
