#include "sim/device.h"

#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <mutex>
#include <optional>
#include <thread>

#include "sim/link.h"
#include "sim/ports.h"
#include "sim/session.h"
#include "sim/state_file.h"
#include "util/file_replace.h"

namespace qbsim {

namespace {

using std::chrono::milliseconds;

// Byte 0x1B becomes "\x1B" and a backslash is doubled, so the two cannot be confused. No raw line
// end is left, which keeps one log entry on one line.
std::string EscapeForLog(std::string_view text) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (char ch : text) {
    // With a signed char, bytes from 0x80 up would be negative and give a wrong index into kHex.
    const auto c = static_cast<unsigned char>(ch);
    if (c == '\\') {
      out += "\\\\";
    } else if (c < 0x20 || c >= 0x7F) {
      out += "\\x";
      out += kHex[c >> 4];
      out += kHex[c & 15];
    } else {
      out += ch;
    }
  }
  return out;
}

std::string LogStamp() {
  // The loop's Clock is steady and has no calendar date, so the log takes its time from the system
  // clock.
  auto now = std::chrono::system_clock::now();
  std::time_t seconds = std::chrono::system_clock::to_time_t(now);
  auto ms = std::chrono::duration_cast<milliseconds>(now.time_since_epoch()).count() % 1000;
  std::tm local{};
  localtime_r(&seconds, &local);
  char text[64];
  std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d.%03d", local.tm_year + 1900,
                local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec,
                static_cast<int>(ms));
  return text;
}

}  // namespace

// The unit itself: its one firmware loop over its links, its power (the
// restarts and coming back), and the record of what it heard. The menu is
// the session's, the links' bytes the links', the ports the ports', the
// misbehaviour the fault state's; everything here runs under the mutex.
struct SimDevice::Impl : SessionHost {
  SimOptions opt;
  mutable std::mutex mutex;
  mutable std::condition_variable changed;
  std::thread thread;
  bool started = false;
  bool stopping = false;
  int wakeRead = -1;
  int wakeWrite = -1;
  UnitState unit{opt};
  Session session{unit, *this};
  Listener listener;
  Terminal terminal;
  std::vector<std::unique_ptr<Link>> tcpLinks;
  bool away = false;
  bool gone = false;  // away for good (fault)
  Clock::time_point backAt;
  std::optional<bool> powerCycleRequest;  // handled by the loop thread
  std::optional<bool> forcedSetupMode;    // setup mode at the next power-on
  int restartCount = 0;
  int connections = 0;
  std::vector<ReceivedLine> received;
  std::vector<std::string> notes;  // what the start had to say (StartNotes)
  std::FILE* log = nullptr;

  // A bench unit's adapter: plugged (its terminal and link made) and
  // unplugged by the loop thread, which alone touches the links it polls.
  std::optional<std::string> plugRequest;
  bool unplugRequest = false;
  std::string plugError;
  int plugs = 0, unplugs = 0;  // done so far, for the callers waiting on them

  explicit Impl(SimOptions options) : opt(std::move(options)) {}

  std::string SimChannel() const { return "sim" + opt.unitName; }

  // ---- bookkeeping (mutex held) ----

  void Log(const std::string& channel, char marker, std::string_view text) {
    if (!log) return;
    std::string line = LogStamp() + " " + channel + " " + marker + " " + EscapeForLog(text) + "\n";
    // Flushed after each entry, so the log can be followed while the unit runs.
    std::fwrite(line.data(), 1, line.size(), log);
    std::fflush(log);
  }

  // SessionHost
  void Event(const std::string& channel, std::string_view text) override {
    Log(channel, '*', text);
  }
  void Receive(const Link& link, const std::string& text) override {
    received.push_back({link.name, text});
    Log(link.name, '<', text);
    changed.notify_all();
  }
  void SaveState() override {
    if (!opt.stateFile.empty() && !SaveStateFile(opt.stateFile, unit.stored, unit.kept)) {
      Event(SimChannel(), "cannot write the state file " + opt.stateFile);
    }
  }

  void Wake() {
    if (wakeWrite >= 0) {
      char byte = 1;
      // The result can be ignored: if the pipe is full, the bytes in it already make poll return.
      [[maybe_unused]] ssize_t n = ::write(wakeWrite, &byte, 1);
    }
  }

  // ---- a link's output, in the unit's one loop ----

  void Pump(Link& link, Clock::time_point now) {
    link.wantWrite = false;
    while (!link.dead && !link.muted) {
      if (link.out.empty()) {
        link.lineBusy = false;
        if (away || !session.ProcessInput(link)) return;
        continue;
      }
      OutItem& item = link.out.front();
      if (item.kind != OutItem::Text) link.lineBusy = false;
      switch (item.kind) {
        case OutItem::Text:
          if (link.serial && link.slaveAbsent) {
            // Nobody listens on the line: what the unit sends now is lost,
            // as on a real cable, and never reaches a terminal opened later.
            link.out.pop_front();
            link.outOffset = 0;
            break;
          }
          if (!link.WriteSome(now, opt.baud)) return;
          break;
        case OutItem::Delay:
          if (!link.delayStarted) {
            link.delayStarted = true;
            link.delayEnd = now + milliseconds(item.ms);
          }
          if (now < link.delayEnd) return;
          link.delayStarted = false;
          link.out.pop_front();
          break;
        case OutItem::WaitEnter:
          if (!session.ConsumeEnter(link)) return;
          link.out.pop_front();
          break;
        case OutItem::Restart:
          link.out.pop_front();
          BeginRestart(now);
          return;
        case OutItem::Drop:
          session.CutLink(link);
          return;
      }
    }
  }

  // ---- power: restarts and coming back ----

  // A restart by command, or a power cycle asked for through the API (back
  // at once, never counted, not subject to the no-return fault).
  void BeginRestart(Clock::time_point now, bool powerCycle = false) {
    if (!powerCycle) ++restartCount;
    away = true;
    gone = !powerCycle && unit.faults.NeverReturns();
    backAt = powerCycle ? now : now + milliseconds(opt.restartMs);
    Event(SimChannel(), powerCycle ? std::string("switched off and on")
                        : gone     ? "restarting; the unit will not come back (fault)"
                                   : "restarting for " + std::to_string(opt.restartMs) + " ms");
    listener.Close();
    for (auto& link : tcpLinks) link->dead = true;
    if (Link* pty = terminal.GetLink()) pty->ResetSession();
    changed.notify_all();
  }

  void ComeBack() {
    away = false;
    if (!unit.faults.MacAfterRestart().empty())
      unit.stored.MacAddress = unit.faults.MacAfterRestart();
    unit.running = unit.stored;
    unit.setupMode = forcedSetupMode.value_or(unit.hw.ReturnsToSetup());
    forcedSetupMode.reset();
    if (!opt.tcpAddress.empty()) {
      std::string error;
      std::string address = opt.tcpAddress;
      if (IsLoopbackAddress(unit.running.IpAddress)) address = unit.running.IpAddress;
      const std::uint16_t port = listener.Port();
      if (!listener.Open(address, port, &error) &&
          (address == opt.tcpAddress || !listener.Open(opt.tcpAddress, port, &error))) {
        Event(SimChannel(), "back, but cannot listen: " + error);
      }
    }
    if (Link* pty = terminal.GetLink()) {
      pty->muted = false;
      if (unit.setupMode) session.EmitGreeting(*pty);
    }
    Event(SimChannel(), std::string("back in ") + (unit.setupMode ? "setup" : "normal") + " mode" +
                            (listener.IsOpen() ? ", listening on " + listener.Address() + ":" +
                                                     std::to_string(listener.Port())
                                               : ""));
    changed.notify_all();
  }

  // ---- the links ----

  // The adapter plugged in: the unit waits at its prompt in setup mode, as
  // a technician plugs a unit put into it; its greeting went out long
  // before.
  void Plug(const std::string& linkPath) {
    plugError.clear();
    if (!terminal.Plug("pty" + opt.unitName, linkPath, &plugError)) return;
    if (!away) unit.setupMode = true;
    Event(terminal.GetLink()->name, "plugged: " + linkPath + " -> " + terminal.Path());
  }

  void Unplug() {
    if (!terminal.IsOpen()) return;
    const std::string name = terminal.GetLink()->name;
    const std::string at = terminal.PluggedAt();
    terminal.Unplug();
    Event(name, "unplugged: " + at);
  }

  void AcceptAll() {
    std::string peer;
    std::uint16_t peerPort = 0;
    for (int fd; (fd = listener.Accept(&peer, &peerPort)) >= 0;) {
      std::string name = "tcp" + std::to_string(++connections);
      Event(name, "connect from " + peer + ":" + std::to_string(peerPort));
      const DeviceConfig& running = unit.running;
      if (running.AccessAddress != "0.0.0.0" && running.AccessAddress != peer) {
        // The unit says so in one line, then closes.
        static const char kRefusal[] = "\r\nAccess denied.\r\n";
        [[maybe_unused]] ssize_t n = ::send(fd, kRefusal, sizeof kRefusal - 1, MSG_NOSIGNAL);
        Event(name, "refused by the IP filter (access address " + running.AccessAddress + ")");
        ::close(fd);
        continue;
      }
      if (running.TcpSetup == 0) {
        static const char kRefusal[] =
            "\r\nRemote administration is disabled (TCP/IP setup Off).\r\n";
        [[maybe_unused]] ssize_t n = ::send(fd, kRefusal, sizeof kRefusal - 1, MSG_NOSIGNAL);
        Event(name, "refused: TCP/IP setup is Off");
        ::close(fd);
        continue;
      }
      int one = 1;
      setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
      auto link = std::make_unique<Link>();
      link->fd = fd;
      link->name = name;
      session.EmitGreeting(*link);
      tcpLinks.push_back(std::move(link));
    }
  }

  void ReadLink(Link& link, Clock::time_point now) {
    if (!link.ReadInput(now, away, [&](std::string text) { Event(link.name, text); }))
      session.DropUnread(link, "it sends while its answers wait");
  }

  void SweepDeadLinks() {
    // erase returns the next element, so the iterator moves on only when the link is kept.
    for (auto it = tcpLinks.begin(); it != tcpLinks.end();) {
      if ((*it)->dead) {
        ::close((*it)->fd);
        Event((*it)->name, "link closed");
        it = tcpLinks.erase(it);
      } else {
        ++it;
      }
    }
  }

  // ---- the loop ----

  void Run() {
    std::unique_lock<std::mutex> lock(mutex);
    while (!stopping) {
      Clock::time_point now = Clock::now();
      if (powerCycleRequest) {
        forcedSetupMode = *powerCycleRequest;
        powerCycleRequest.reset();
        BeginRestart(now, true);
      }
      if (away && !gone && now >= backAt) ComeBack();
      if (plugRequest) {
        Plug(*plugRequest);
        plugRequest.reset();
        ++plugs;
        changed.notify_all();
      }
      if (unplugRequest) {
        Unplug();
        unplugRequest = false;
        ++unplugs;
        changed.notify_all();
      }
      Link* pty = terminal.GetLink();
      if (pty && terminal.CheckPresence(now)) Event(pty->name, "terminal opened");
      if (pty) Pump(*pty, now);
      for (std::size_t i = 0; i < tcpLinks.size(); ++i) Pump(*tcpLinks[i], now);
      SweepDeadLinks();

      std::vector<pollfd> fds;
      std::vector<Link*> polled;
      fds.push_back({wakeRead, POLLIN, 0});
      if (listener.IsOpen()) fds.push_back({listener.Fd(), POLLIN, 0});
      std::size_t firstLink = fds.size();
      auto addLink = [&](Link& link) {
        short events = POLLIN;
        if (link.wantWrite) events |= POLLOUT;
        fds.push_back({link.fd, events, 0});
        polled.push_back(&link);
      };
      pty = terminal.GetLink();
      if (pty && !pty->slaveAbsent) addLink(*pty);
      for (auto& link : tcpLinks) addLink(*link);

      Clock::time_point wakeAt = now + milliseconds(1000);
      auto earlier = [&](Clock::time_point t) { wakeAt = std::min(wakeAt, t); };
      auto considerLink = [&](Link& link) {
        if (link.out.empty()) return;
        if (link.out.front().kind == OutItem::Delay && link.delayStarted) earlier(link.delayEnd);
        if (link.out.front().kind == OutItem::Text && link.Throttled(opt.baud) && !link.wantWrite &&
            !link.slaveAbsent) {
          earlier(link.nextByteAt);
        }
      };
      if (pty) {
        considerLink(*pty);
        if (pty->slaveAbsent) earlier(pty->nextPresenceCheck);
      }
      for (auto& link : tcpLinks) considerLink(*link);
      if (away && !gone) earlier(backAt);
      auto wait = std::chrono::duration_cast<milliseconds>(wakeAt - now).count();
      int timeout = wait <= 0 ? 0 : static_cast<int>(wait) + 1;

      lock.unlock();
      ::poll(fds.data(), fds.size(), timeout);
      lock.lock();
      if (stopping) break;
      now = Clock::now();
      if (fds[0].revents & POLLIN) {
        char drain[64];
        while (::read(wakeRead, drain, sizeof drain) > 0) {
        }
      }
      // Links first: accepting adds to the list the poll set was built from.
      for (std::size_t i = 0; i < polled.size(); ++i) {
        if (fds[firstLink + i].revents & (POLLIN | POLLHUP | POLLERR)) ReadLink(*polled[i], now);
      }
      if (listener.IsOpen() && firstLink > 1 && (fds[1].revents & POLLIN)) AcceptAll();
    }
  }

  void CloseAll() {
    for (auto& link : tcpLinks) ::close(link->fd);
    tcpLinks.clear();
    if (!terminal.PluggedAt().empty()) Unplug();
    terminal.Close(opt.ptyLink);
    listener.Close();
    if (wakeRead >= 0) ::close(wakeRead);
    if (wakeWrite >= 0) ::close(wakeWrite);
    wakeRead = wakeWrite = -1;
    if (log) {
      Event(SimChannel(), "stopped");
      std::fclose(log);
      log = nullptr;
    }
  }
};

SimDevice::SimDevice(SimOptions options) : impl_(std::make_unique<Impl>(std::move(options))) {}

SimDevice::~SimDevice() { Stop(); }

bool SimDevice::Start(std::string* error) {
  std::string ignored;
  if (!error) error = &ignored;
  Impl& d = *impl_;
  std::lock_guard<std::mutex> lock(d.mutex);
  if (d.started) return true;
  UnitState& u = d.unit;
  u.stored = d.opt.config;
  u.hw = d.opt.hardware;
  u.faults.Set(d.opt.faults, u.commandsServed);
  u.setupMode = d.opt.startInSetupMode;
  d.stopping = false;
  if (!d.opt.logFile.empty()) {
    // A plain file only, never through a link: one planted where the log is
    // asked for would have the simulator append to a file of someone else's.
    const int fd =
        ::open(d.opt.logFile.c_str(),
               O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, 0644);
    const int why = errno;
    struct stat st {};
    const bool plain = fd >= 0 && ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
    d.log = plain ? ::fdopen(fd, "a") : nullptr;
    if (!d.log) {
      if (fd >= 0) ::close(fd);
      const std::string kind = NotPlainFileKind(d.opt.logFile);
      *error = "cannot open the log file " + d.opt.logFile + ": " +
               (!kind.empty() ? "it is " + kind + ", left alone" : std::strerror(why));
      return false;
    }
  }
  d.notes.clear();
  if (!d.opt.stateFile.empty()) {
    std::vector<std::string> skipped;
    if (LoadStateFile(d.opt.stateFile, u.stored, &u.kept, &skipped)) {
      d.Event(d.SimChannel(), "configuration loaded from " + d.opt.stateFile);
    }
    // A line not taken is said so, not lost without a word: one of a key
    // this simulator does not know stays in the file as it was.
    for (const std::string& why : skipped) {
      d.notes.push_back("state file " + d.opt.stateFile + ": " + why);
      d.Event(d.SimChannel(), d.notes.back());
    }
  }
  if (!d.opt.settings.empty()) ParseState(d.opt.settings, u.stored);
  d.SaveState();
  u.running = u.stored;
  int pipeFds[2];
  if (::pipe2(pipeFds, O_NONBLOCK | O_CLOEXEC) != 0) {
    *error = std::string("pipe: ") + std::strerror(errno);
    d.CloseAll();
    return false;
  }
  d.wakeRead = pipeFds[0];
  d.wakeWrite = pipeFds[1];
  if (!d.opt.tcpAddress.empty() && !d.listener.Open(d.opt.tcpAddress, d.opt.tcpPort, error)) {
    d.CloseAll();
    return false;
  }
  if (d.opt.pty && !d.opt.unplugged) {
    if (!d.terminal.Open("pty" + d.opt.unitName, d.opt.ptyLink, error)) {
      d.CloseAll();
      return false;
    }
    if (u.setupMode) d.session.EmitGreeting(*d.terminal.GetLink());
  }
  d.Event(d.SimChannel(),
          "started: " + std::string(u.hw.model == Model::Metal ? "metal" : "plastic") +
              (d.listener.IsOpen()
                   ? ", tcp " + d.listener.Address() + ":" + std::to_string(d.listener.Port())
                   : "") +
              (d.terminal.IsOpen() ? ", pty " + d.terminal.Path() : ""));
  d.started = true;
  d.thread = std::thread([&d] { d.Run(); });
  return true;
}

void SimDevice::Stop() {
  Impl& d = *impl_;
  {
    std::lock_guard<std::mutex> lock(d.mutex);
    if (!d.started) return;
    d.stopping = true;
    // Without this the loop could sleep for about another second before it sees stopping.
    d.Wake();
  }
  // Joined without the mutex: the loop has to lock it again after poll, so holding it here would
  // block both threads for good.
  d.thread.join();
  std::lock_guard<std::mutex> lock(d.mutex);
  d.CloseAll();
  d.started = false;
}

std::string SimDevice::TcpAddress() const {
  std::lock_guard<std::mutex> lock(impl_->mutex);
  return impl_->listener.Address();
}

std::uint16_t SimDevice::TcpPort() const {
  std::lock_guard<std::mutex> lock(impl_->mutex);
  return impl_->listener.Port();
}

std::string SimDevice::PtyPath() const {
  std::lock_guard<std::mutex> lock(impl_->mutex);
  return impl_->terminal.Path();
}

DeviceConfig SimDevice::Config() const {
  std::lock_guard<std::mutex> lock(impl_->mutex);
  return impl_->started ? impl_->unit.stored : impl_->opt.config;
}

void SimDevice::SetFaults(const Faults& faults) {
  std::lock_guard<std::mutex> lock(impl_->mutex);
  impl_->unit.faults.Set(faults, impl_->unit.commandsServed);
  impl_->opt.faults = faults;
  impl_->Wake();
}

Hardware SimDevice::GetHardware() const {
  std::lock_guard<std::mutex> lock(impl_->mutex);
  return impl_->opt.hardware;
}

int SimDevice::RestartCount() const {
  std::lock_guard<std::mutex> lock(impl_->mutex);
  return impl_->restartCount;
}

bool SimDevice::Away() const {
  std::lock_guard<std::mutex> lock(impl_->mutex);
  return impl_->away;
}

bool SimDevice::InSetupMode() const {
  std::lock_guard<std::mutex> lock(impl_->mutex);
  return impl_->unit.setupMode;
}

int SimDevice::FlashRecords() const {
  std::lock_guard<std::mutex> lock(impl_->mutex);
  return impl_->unit.flashRecords;
}

bool SimDevice::Plug(const std::string& linkPath, std::string* error) {
  std::unique_lock<std::mutex> lock(impl_->mutex);
  if (!impl_->started) return false;
  const int before = impl_->plugs;
  impl_->plugRequest = linkPath;
  impl_->Wake();
  impl_->changed.wait(lock, [&] { return impl_->plugs != before || !impl_->started; });
  if (error) *error = impl_->plugError;
  return impl_->plugError.empty() && impl_->terminal.IsOpen();
}

void SimDevice::Unplug() {
  std::unique_lock<std::mutex> lock(impl_->mutex);
  if (!impl_->started) return;
  const int before = impl_->unplugs;
  impl_->unplugRequest = true;
  impl_->Wake();
  impl_->changed.wait(lock, [&] { return impl_->unplugs != before || !impl_->started; });
}

void SimDevice::PowerCycle(bool setupMode) {
  std::lock_guard<std::mutex> lock(impl_->mutex);
  // Only a request; the loop thread carries it out. A second call before that replaces the first.
  impl_->powerCycleRequest = setupMode;
  impl_->Wake();
}

std::vector<std::string> SimDevice::StartNotes() const {
  std::lock_guard<std::mutex> lock(impl_->mutex);
  return impl_->notes;
}

std::vector<ReceivedLine> SimDevice::ReceivedLines() const {
  std::lock_guard<std::mutex> lock(impl_->mutex);
  return impl_->received;
}

void SimDevice::ClearReceivedLines() {
  std::lock_guard<std::mutex> lock(impl_->mutex);
  impl_->received.clear();
}

bool SimDevice::WaitForReceivedLines(std::size_t count, int timeoutMs) const {
  std::unique_lock<std::mutex> lock(impl_->mutex);
  // The condition is tested before waiting, so lines already received count. count is the total
  // since the last ClearReceivedLines; false means the time ran out.
  return impl_->changed.wait_for(lock, milliseconds(timeoutMs),
                                 [&] { return impl_->received.size() >= count; });
}

bool SimDevice::WaitForRestart(int count, int timeoutMs) const {
  std::unique_lock<std::mutex> lock(impl_->mutex);
  // count is the total of restarts by command, not of new ones, and power cycles do not add to it.
  // The unit must also be back, so a restart still under way keeps the caller waiting.
  return impl_->changed.wait_for(lock, milliseconds(timeoutMs),
                                 [&] { return impl_->restartCount >= count && !impl_->away; });
}

}  // namespace qbsim
