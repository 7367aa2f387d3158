#include "sim/device.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <deque>
#include <mutex>
#include <optional>
#include <thread>

#include "sim/commands.h"
#include "sim/screen.h"
#include "sim/state_file.h"
#include "util/file_replace.h"

namespace qbsim {

namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// What a link still has to do, in order. Text goes out as fast as the line
// allows; the other kinds hold everything behind them, as the unit's single
// firmware loop does: input typed meanwhile waits in the receive buffer.
struct OutItem {
  enum Kind { Text, Delay, WaitEnter, Restart, Drop };
  Kind kind = Text;
  std::string bytes;
  int ms = 0;
};

struct Link {
  int fd = -1;
  bool serial = false;
  std::string name;
  std::string input;  // received, not yet looked at
  std::size_t inputPos = 0;
  std::string line;      // the command line as edited
  std::string rawLine;   // the line as received, for the log
  std::string heldEcho;  // the echo of a line that may be dropped before it
  bool lineBad = false;
  bool lineLong = false;
  bool afterCr = false;
  std::deque<OutItem> out;
  std::size_t outOffset = 0;
  bool delayStarted = false;
  Clock::time_point delayEnd;
  Clock::time_point nextByteAt;
  // Sending without a break since nextByteAt was last taken from the clock:
  // the line keeps its speed through a late wake-up of the loop.
  bool lineBusy = false;
  bool wantWrite = false;
  bool dead = false;
  bool muted = false;        // serial: the drop fault pulled the cable
  bool slaveAbsent = false;  // pty: nobody holds the terminal open
  Clock::time_point nextPresenceCheck;
};

std::string EscapeForLog(std::string_view text) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (char ch : text) {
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

void SetNonBlocking(int fd) {
  int flags = fcntl(fd, F_GETFL);
  if (flags >= 0) fcntl(fd, F_SETFL, flags | O_NONBLOCK);
  fcntl(fd, F_SETFD, FD_CLOEXEC);
}

bool ResolveIpv4(const std::string& host, in_addr* address) {
  std::string name = host == "localhost" ? "127.0.0.1" : host;
  return inet_pton(AF_INET, name.c_str(), address) == 1;
}

constexpr std::size_t kInputLimit = 64 * 1024;
// What is kept of one received line for the log and the received lines: a
// peer that never ends its line must not grow it without end.
constexpr std::size_t kKeptLineLimit = 4096;
// What a link may have waiting to go out; a TCP peer whose answers pile up
// past it is dropped, a terminal's are lost as on a cable nobody reads.
constexpr std::size_t kOutputLimit = 1024 * 1024;

const std::string kGarbageLine("\x00\x07\x1b[2J\x8f\xff\xc3(\x7f#", 12);
const std::string kGarbageLine2("\x15\x91~\xfe\x01 \x80", 7);

}  // namespace

struct SimDevice::Impl {
  SimOptions opt;
  mutable std::mutex mutex;
  mutable std::condition_variable changed;
  std::thread thread;
  bool started = false;
  bool stopping = false;
  int wakeRead = -1;
  int wakeWrite = -1;
  int listener = -1;
  std::string listenAddress;
  std::uint16_t listenPort = 0;
  std::string ptyPath;
  std::unique_ptr<Link> ptyLink;
  std::vector<std::unique_ptr<Link>> tcpLinks;
  DeviceConfig stored;
  DeviceConfig running;  // what the unit started with: network values in force
  Faults faults;
  Hardware hw;
  bool away = false;
  bool gone = false;  // away for good (fault)
  Clock::time_point backAt;
  std::optional<bool> powerCycleRequest;  // handled by the loop thread
  std::optional<bool> forcedSetupMode;    // setup mode at the next power-on
  bool setupMode = true;
  int restartCount = 0;
  int commandsServed = 0;
  int dropBase = 0;  // commandsServed when the drop fault was armed
  int flashRecords = 37;
  int connections = 0;
  std::vector<ReceivedLine> received;
  std::FILE* log = nullptr;

  // A bench unit's adapter: plugged (its terminal and link made) and
  // unplugged by the loop thread, which alone touches the links it polls.
  int heldSlave = -1;  // the unit's end of the cable, always connected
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
    std::fwrite(line.data(), 1, line.size(), log);
    std::fflush(log);
  }

  void Event(const std::string& channel, std::string_view text) { Log(channel, '*', text); }

  void SaveState() {
    if (!opt.stateFile.empty() && !SaveStateFile(opt.stateFile, stored)) {
      Event(SimChannel(), "cannot write the state file " + opt.stateFile);
    }
  }

  void Wake() {
    if (wakeWrite >= 0) {
      char byte = 1;
      [[maybe_unused]] ssize_t n = ::write(wakeWrite, &byte, 1);
    }
  }

  // ---- output ----

  void Emit(Link& link, std::string_view bytes) {
    if (bytes.empty()) return;
    std::size_t queued = bytes.size();
    for (const OutItem& item : link.out) queued += item.bytes.size();
    if (queued - std::min(queued, link.outOffset) > kOutputLimit) {
      DropUnread(link, "more than " + std::to_string(kOutputLimit) + " bytes wait to go out");
      return;
    }
    if (!link.out.empty() && link.out.back().kind == OutItem::Text) {
      link.out.back().bytes += bytes;
    } else {
      link.out.push_back({OutItem::Text, std::string(bytes), 0});
    }
  }

  void EmitLines(Link& link, const std::vector<std::string>& lines) {
    int shown = 0;
    for (const std::string& line : lines) {
      if (opt.pageLines > 0 && shown > 0 && shown % opt.pageLines == 0) {
        Emit(link, kContinueRequest);
        link.out.push_back({OutItem::WaitEnter, {}, 0});
        Emit(link, "\r\n");
      }
      Emit(link, line);
      Emit(link, "\r\n");
      ++shown;
    }
  }

  void EmitPrompt(Link& link) {
    if (faults.slowPromptMs > 0) link.out.push_back({OutItem::Delay, {}, faults.slowPromptMs});
    Emit(link, kPrompt);
  }

  void EmitMenu(Link& link) {
    std::vector<std::string> lines = MenuLines(stored, hw, flashRecords);
    for (const std::string& omit : faults.omitLines)
      std::erase_if(lines, [&](const std::string& l) { return l.starts_with(omit); });
    if (faults.garbage) {
      lines.insert(lines.begin() + 1, kGarbageLine);
      lines.insert(lines.begin() + 12, kGarbageLine2);
    }
    EmitLines(link, lines);
  }

  void EmitGreeting(Link& link) {
    EmitLines(link, GreetingLines(hw));
    EmitPrompt(link);
  }

  // ---- input ----

  // The next byte of the link's input; a LF or NUL right after a CR is part
  // of the same line end (terminals send CR LF or CR NUL for Enter).
  bool NextByte(Link& link, unsigned char* byte) {
    while (link.inputPos < link.input.size()) {
      unsigned char c = static_cast<unsigned char>(link.input[link.inputPos++]);
      bool wasCr = link.afterCr;
      link.afterCr = c == '\r';
      if (wasCr && (c == '\n' || c == 0)) continue;
      *byte = c;
      return true;
    }
    link.input.clear();
    link.inputPos = 0;
    return false;
  }

  bool InputPending(const Link& link) const { return link.inputPos < link.input.size(); }

  void Receive(Link& link, const std::string& text) {
    received.push_back({link.name, text});
    Log(link.name, '<', text);
    changed.notify_all();
  }

  // Serial input while the unit runs in normal mode: call records from the
  // exchange, stored and never answered.
  bool TakeCallData(Link& link) {
    bool any = false;
    unsigned char c = 0;
    while (NextByte(link, &c)) {
      any = true;
      if (c == '\r' || c == '\n') {
        Receive(link, link.rawLine);
        link.rawLine.clear();
        ++flashRecords;
      } else if (link.rawLine.size() < 4096) {
        link.rawLine += static_cast<char>(c);
      }
    }
    return any;
  }

  // Handles input until one line has been dealt with. True when a byte was
  // taken.
  bool ProcessInput(Link& link) {
    if (!InputPending(link)) return false;
    if (link.serial && !setupMode) return TakeCallData(link);
    bool any = false;
    unsigned char c = 0;
    while (InputPending(link)) {
      if (link.line.empty() && link.rawLine.empty() && faults.dropAfter >= 0 &&
          commandsServed - dropBase >= faults.dropAfter) {
        // Peek: only a command starts the fault, not an empty line.
        unsigned char next = static_cast<unsigned char>(link.input[link.inputPos]);
        bool lineEnd = next == '\r' || next == '\n' || (link.afterCr && next == 0);
        if (!lineEnd) {
          DropByFault(link);
          return true;
        }
      }
      if (!NextByte(link, &c)) break;
      any = true;
      if (c == '\r' || c == '\n') {
        HandleLine(link);
        return true;
      }
      if (link.rawLine.size() < kKeptLineLimit) link.rawLine += static_cast<char>(c);
      if (c == 8 || c == 127) {
        if (!link.line.empty()) {
          link.line.pop_back();
          if (!faults.noEcho) Echo(link, "\b \b");
        }
      } else if (c < 0x20 || c > 0x7E) {
        link.lineBad = true;
      } else if (link.line.size() >= kMaxLineLength) {
        link.lineLong = true;
      } else {
        link.line += static_cast<char>(c);
        if (!faults.noEcho) Echo(link, std::string(1, static_cast<char>(c)));
      }
    }
    return any;
  }

  // The echo of typed characters; held back while a line may still be the
  // one to drop before its echo.
  void Echo(Link& link, std::string_view bytes) {
    if (!faults.dropLine.empty() && !faults.dropAfterEcho)
      link.heldEcho += bytes;
    else
      Emit(link, bytes);
  }

  // At "Press <Enter> to continue": everything up to the line end is taken
  // as the answer. True when the line end came.
  bool ConsumeEnter(Link& link) {
    unsigned char c = 0;
    while (NextByte(link, &c)) {
      if (c == '\r' || c == '\n') {
        Receive(link, link.rawLine);
        link.rawLine.clear();
        return true;
      }
      if (link.rawLine.size() < 4096) link.rawLine += static_cast<char>(c);
    }
    return false;
  }

  void HandleLine(Link& link) {
    std::string line = std::move(link.line);
    bool bad = link.lineBad;
    bool tooLong = link.lineLong;
    Receive(link, link.rawLine);
    link.line.clear();
    link.rawLine.clear();
    link.lineBad = false;
    link.lineLong = false;
    std::string held = std::move(link.heldEcho);
    link.heldEcho.clear();
    const bool dropHere = !faults.dropLine.empty() && line == faults.dropLine;
    if (dropHere && !faults.dropAfterEcho) {
      faults.dropLine.clear();
      Event(link.name, "fault: link dropped before the echo of " + line);
      CutLink(link);
      return;
    }
    Emit(link, held);
    Emit(link, "\r\n");

    if (bad || tooLong) {
      Emit(link, bad ? "Error: invalid character\r\n"
                     : "Error: line too long (at most " + std::to_string(kMaxLineLength) +
                           " characters)\r\n");
      EmitPrompt(link);
      return;
    }
    if (line.find_first_not_of(" \t") == std::string::npos) {
      EmitMenu(link);
      EmitPrompt(link);
      return;
    }
    ++commandsServed;
    DeviceConfig before = stored;
    LineOutcome outcome = RunCommandLine(line, stored, hw, faults.refuse);
    if (!(stored == before)) SaveState();
    for (const Reply& reply : outcome.replies) {
      switch (reply.kind) {
        case Reply::Line:
          Emit(link, reply.text + "\r\n");
          break;
        case Reply::EraseFlash:
          Emit(link, std::string(kEraseConfirm) + "\r\n");
          link.out.push_back({OutItem::Delay, {}, opt.eraseMs});
          flashRecords = 0;
          Emit(link, "Data Flash erased.\r\n");
          break;
        case Reply::FlowMenu:
          EmitLines(link, FlowMenuLines(stored, hw));
          break;
        case Reply::Help:
          EmitLines(link, HelpLines());
          break;
      }
    }
    if (dropHere && !outcome.restart) {
      faults.dropLine.clear();
      Event(link.name, "fault: link dropped after the echo of " + line);
      link.out.push_back({OutItem::Drop, {}, 0});
      return;
    }
    if (dropHere) faults.dropLine.clear();
    if (!outcome.error.empty()) {
      Emit(link, outcome.error + "\r\n");
    } else if (outcome.restart) {
      Emit(link, "Restarting...\r\n");
      link.out.push_back({OutItem::Restart, {}, 0});
      return;
    } else if (outcome.settingsApplied && opt.menuAfterCommand) {
      EmitMenu(link);
    }
    EmitPrompt(link);
  }

  void DropByFault(Link& link) {
    faults.dropAfter = -1;
    // Take the rest of the line so the log shows what the program typed.
    std::string rest;
    unsigned char c = 0;
    while (NextByte(link, &c) && c != '\r' && c != '\n') rest += static_cast<char>(c);
    if (!rest.empty()) Receive(link, rest);
    Event(link.name,
          "fault: link dropped after " + std::to_string(commandsServed - dropBase) + " commands");
    CutLink(link);
  }

  // A peer that does not read what the unit sends: over TCP it is dropped;
  // on the terminal what waits is lost, as on a cable nobody listens to.
  void DropUnread(Link& link, const std::string& why) {
    link.out.clear();
    link.outOffset = 0;
    link.delayStarted = false;
    if (link.serial) {
      Event(link.name, "output lost: " + why);
    } else {
      Event(link.name, "dropped, the peer does not read: " + why);
      link.dead = true;
    }
  }

  // TCP: closed; terminal: the unit goes silent, as with a pulled cable.
  void CutLink(Link& link) {
    link.out.clear();
    link.outOffset = 0;
    if (link.serial) {
      link.muted = true;
    } else {
      link.dead = true;
    }
  }

  // ---- writing ----

  // Writes from the text at the front; true when it went out completely.
  bool WriteSome(Link& link, Clock::time_point now) {
    OutItem& item = link.out.front();
    std::size_t left = item.bytes.size() - link.outOffset;
    std::size_t count = left;
    auto perByte = std::chrono::microseconds(opt.baud > 0 ? 10'000'000 / opt.baud : 0);
    bool throttled = link.serial && opt.baud > 0;
    if (throttled) {
      // No credit for the time the line stood idle. While it sends, the
      // bytes are due at the line's speed however late the loop wakes (a
      // busy machine): they then go out at once, as from an adapter's
      // buffer. Dropping the time lost to late wake-ups slowed a menu at
      // 9600 baud (1.2 s) past the 2 s the program gives a prompt on a
      // loaded machine, and a unit that keeps its times looked like one that
      // does not answer.
      if (!link.lineBusy) {
        link.nextByteAt = std::max(link.nextByteAt, now);
        link.lineBusy = true;
      }
      if (now < link.nextByteAt) return false;
      std::size_t allowed = 1 + static_cast<std::size_t>((now - link.nextByteAt) / perByte);
      count = std::min(count, allowed);
    }
    const char* data = item.bytes.data() + link.outOffset;
    ssize_t written =
        link.serial ? ::write(link.fd, data, count) : ::send(link.fd, data, count, MSG_NOSIGNAL);
    if (written < 0) {
      if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) {
        link.wantWrite = true;
      } else if (link.serial) {
        // Try again once somebody holds the terminal open.
        link.slaveAbsent = true;
        link.nextPresenceCheck = now + milliseconds(100);
      } else {
        link.dead = true;
      }
      return false;
    }
    link.outOffset += static_cast<std::size_t>(written);
    if (throttled) link.nextByteAt += perByte * written;
    if (link.outOffset < item.bytes.size()) {
      if (static_cast<std::size_t>(written) < count) link.wantWrite = true;
      return false;
    }
    link.out.pop_front();
    link.outOffset = 0;
    return true;
  }

  void Pump(Link& link, Clock::time_point now) {
    link.wantWrite = false;
    while (!link.dead && !link.muted) {
      if (link.out.empty()) {
        link.lineBusy = false;
        if (away || !ProcessInput(link)) return;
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
          if (!WriteSome(link, now)) return;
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
          if (!ConsumeEnter(link)) return;
          link.out.pop_front();
          break;
        case OutItem::Restart:
          link.out.pop_front();
          BeginRestart(now);
          return;
        case OutItem::Drop:
          CutLink(link);
          return;
      }
    }
  }

  // ---- restart ----

  void ResetSession(Link& link) {
    link.input.clear();
    link.inputPos = 0;
    link.line.clear();
    link.rawLine.clear();
    link.heldEcho.clear();
    link.lineBad = link.lineLong = link.afterCr = false;
    link.out.clear();
    link.outOffset = 0;
    link.delayStarted = false;
  }

  // A restart by command, or a power cycle asked for through the API (back
  // at once, never counted, not subject to the no-return fault).
  void BeginRestart(Clock::time_point now, bool powerCycle = false) {
    if (!powerCycle) ++restartCount;
    away = true;
    gone = !powerCycle && faults.neverReturns;
    backAt = powerCycle ? now : now + milliseconds(opt.restartMs);
    Event(SimChannel(), powerCycle ? std::string("switched off and on")
                        : gone     ? "restarting; the unit will not come back (fault)"
                                   : "restarting for " + std::to_string(opt.restartMs) + " ms");
    if (listener >= 0) {
      ::close(listener);
      listener = -1;
    }
    for (auto& link : tcpLinks) link->dead = true;
    if (ptyLink) ResetSession(*ptyLink);
    changed.notify_all();
  }

  void ComeBack() {
    away = false;
    if (!faults.macAfterRestart.empty()) stored.MacAddress = faults.macAfterRestart;
    running = stored;
    setupMode = forcedSetupMode.value_or(hw.ReturnsToSetup());
    forcedSetupMode.reset();
    if (!opt.tcpAddress.empty()) {
      std::string error;
      std::string address = opt.tcpAddress;
      if (IsLoopbackAddress(running.IpAddress)) address = running.IpAddress;
      if (!OpenListener(address, listenPort, &error) &&
          (address == opt.tcpAddress || !OpenListener(opt.tcpAddress, listenPort, &error))) {
        Event(SimChannel(), "back, but cannot listen: " + error);
      }
    }
    if (ptyLink) {
      ptyLink->muted = false;
      if (setupMode) EmitGreeting(*ptyLink);
    }
    Event(SimChannel(),
          std::string("back in ") + (setupMode ? "setup" : "normal") + " mode" +
              (listener >= 0 ? ", listening on " + listenAddress + ":" + std::to_string(listenPort)
                             : ""));
    changed.notify_all();
  }

  // ---- transports ----

  bool OpenListener(const std::string& address, std::uint16_t port, std::string* error) {
    sockaddr_in where{};
    where.sin_family = AF_INET;
    where.sin_port = htons(port);
    if (!ResolveIpv4(address, &where.sin_addr)) {
      *error = "not an IPv4 address: " + address;
      return false;
    }
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0) {
      *error = std::string("socket: ") + std::strerror(errno);
      return false;
    }
    int one = 1;
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    if (::bind(fd, reinterpret_cast<sockaddr*>(&where), sizeof where) != 0 ||
        ::listen(fd, 8) != 0) {
      *error =
          "cannot listen on " + address + ":" + std::to_string(port) + ": " + std::strerror(errno);
      ::close(fd);
      return false;
    }
    socklen_t size = sizeof where;
    getsockname(fd, reinterpret_cast<sockaddr*>(&where), &size);
    char text[INET_ADDRSTRLEN] = {};
    inet_ntop(AF_INET, &where.sin_addr, text, sizeof text);
    listener = fd;
    listenAddress = text;
    listenPort = ntohs(where.sin_port);
    return true;
  }

  bool OpenPty(std::string* error, const std::string& linkPath) {
    int master = posix_openpt(O_RDWR | O_NOCTTY);
    if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) {
      *error = std::string("cannot create a pseudo-terminal: ") + std::strerror(errno);
      if (master >= 0) ::close(master);
      return false;
    }
    char name[128] = {};
    if (ptsname_r(master, name, sizeof name) != 0) {
      *error = "cannot name the pseudo-terminal";
      ::close(master);
      return false;
    }
    // Raw from the start: with the line discipline's echo on, what the unit
    // writes would come straight back to it as input.
    termios settings{};
    if (tcgetattr(master, &settings) == 0) {
      cfmakeraw(&settings);
      settings.c_cflag |= CLOCAL | CREAD;
      cfsetispeed(&settings, B9600);
      cfsetospeed(&settings, B9600);
      tcsetattr(master, TCSANOW, &settings);
    }
    SetNonBlocking(master);
    ptyPath = name;
    ptyLink = std::make_unique<Link>();
    ptyLink->fd = master;
    ptyLink->serial = true;
    ptyLink->name = "pty" + opt.unitName;
    ptyLink->slaveAbsent = true;
    if (!linkPath.empty()) {
      ::unlink(linkPath.c_str());
      if (::symlink(ptyPath.c_str(), linkPath.c_str()) != 0) {
        *error = "cannot create the link " + linkPath + ": " + std::strerror(errno);
        return false;
      }
    }
    return true;
  }

  // The adapter plugged in: a new terminal whose unit side stays connected
  // (so the unit hears the first byte typed), then its link. The unit waits
  // at its prompt in setup mode, as a technician plugs a unit put into it;
  // its greeting went out long before.
  void Plug(const std::string& linkPath) {
    plugError.clear();
    if (ptyLink) {
      plugError = "already plugged";
      return;
    }
    if (!OpenPty(&plugError, "")) return;
    heldSlave = ::open(ptyPath.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    ptyLink->slaveAbsent = heldSlave < 0;
    // The link last: whoever watches the folder finds a terminal ready.
    const std::size_t slash = linkPath.rfind('/');
    const std::size_t base = slash == std::string::npos ? 0 : slash + 1;
    std::string tmp = linkPath.substr(0, base) + "." + linkPath.substr(base) + ".plug";
    ::unlink(tmp.c_str());
    if (::symlink(ptyPath.c_str(), tmp.c_str()) != 0 || ::rename(tmp.c_str(), linkPath.c_str())) {
      plugError = "cannot create the link " + linkPath + ": " + std::strerror(errno);
      ::unlink(tmp.c_str());
      ClosePty();
      return;
    }
    plugLinkPath = linkPath;
    if (!away) setupMode = true;
    Event(ptyLink->name, "plugged: " + linkPath + " -> " + ptyPath);
  }

  // The adapter pulled out: the terminal hangs up under whoever holds it,
  // and its link goes.
  void Unplug() {
    if (!ptyLink) return;
    const std::string name = ptyLink->name;
    ClosePty();
    if (!plugLinkPath.empty()) ::unlink(plugLinkPath.c_str());
    Event(name, "unplugged: " + plugLinkPath);
    plugLinkPath.clear();
  }

  void ClosePty() {
    if (heldSlave >= 0) ::close(heldSlave);
    heldSlave = -1;
    if (ptyLink) ::close(ptyLink->fd);
    ptyLink.reset();
    ptyPath.clear();
  }
  std::string plugLinkPath;

  // A pty master reports a hang-up for as long as nobody holds the other
  // side open; it then stays out of the poll set and is looked at now and
  // then, so the loop does not spin.
  void CheckPtyPresence(Clock::time_point now) {
    Link& link = *ptyLink;
    if (!link.slaveAbsent || now < link.nextPresenceCheck) return;
    pollfd probe{link.fd, POLLIN, 0};
    if (::poll(&probe, 1, 0) >= 0 && !(probe.revents & POLLHUP)) {
      link.slaveAbsent = false;
      Event(link.name, "terminal opened");
    } else {
      link.nextPresenceCheck = now + milliseconds(100);
    }
  }

  void AcceptAll() {
    while (listener >= 0) {
      sockaddr_in peer{};
      socklen_t size = sizeof peer;
      int fd = ::accept4(listener, reinterpret_cast<sockaddr*>(&peer), &size,
                         SOCK_NONBLOCK | SOCK_CLOEXEC);
      if (fd < 0) return;
      char text[INET_ADDRSTRLEN] = {};
      inet_ntop(AF_INET, &peer.sin_addr, text, sizeof text);
      std::string name = "tcp" + std::to_string(++connections);
      Event(name, "connect from " + std::string(text) + ":" + std::to_string(ntohs(peer.sin_port)));
      if (running.AccessAddress != "0.0.0.0" && running.AccessAddress != text) {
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
      EmitGreeting(*link);
      tcpLinks.push_back(std::move(link));
    }
  }

  void ReadLink(Link& link, Clock::time_point now) {
    // What has been looked at goes: the buffer holds only what waits, else a
    // peer that sends without end grew it by all it ever sent.
    if (link.inputPos > 0) {
      link.input.erase(0, link.inputPos);
      link.inputPos = 0;
    }
    char buffer[4096];
    for (;;) {
      ssize_t n = link.serial ? ::read(link.fd, buffer, sizeof buffer)
                              : ::recv(link.fd, buffer, sizeof buffer, 0);
      if (n > 0) {
        if (away) {
          Event(link.name, std::to_string(n) + " bytes lost: the unit is restarting");
        } else if (link.muted) {
          // The cable is pulled: nothing arrives.
        } else if (link.input.size() - link.inputPos > kInputLimit) {
          // Like a receive buffer that overflows while the unit is busy
          // printing; a peer that never reads cannot grow it without end.
          // One that keeps sending while its answers cannot go out does not
          // read at all: kept, it would hold the link for ever.
          if (!link.serial && link.wantWrite) {
            DropUnread(link, "it sends while its answers wait");
            return;
          }
          Event(link.name, std::to_string(n) + " bytes lost: receive buffer full");
        } else {
          link.input.append(buffer, static_cast<std::size_t>(n));
        }
        if (static_cast<std::size_t>(n) < sizeof buffer) return;
        continue;
      }
      if (n == 0) {
        if (!link.serial) {
          Event(link.name, "closed by the peer");
          link.dead = true;
        }
        return;
      }
      if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) return;
      if (link.serial) {
        if (!link.slaveAbsent) Event(link.name, "terminal closed");
        link.slaveAbsent = true;
        link.nextPresenceCheck = now + milliseconds(100);
      } else {
        Event(link.name, std::string("link error: ") + std::strerror(errno));
        link.dead = true;
      }
      return;
    }
  }

  void SweepDeadLinks() {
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
      if (ptyLink) CheckPtyPresence(now);
      if (ptyLink) Pump(*ptyLink, now);
      for (std::size_t i = 0; i < tcpLinks.size(); ++i) Pump(*tcpLinks[i], now);
      SweepDeadLinks();

      std::vector<pollfd> fds;
      std::vector<Link*> polled;
      fds.push_back({wakeRead, POLLIN, 0});
      if (listener >= 0) fds.push_back({listener, POLLIN, 0});
      std::size_t firstLink = fds.size();
      auto addLink = [&](Link& link) {
        short events = POLLIN;
        if (link.wantWrite) events |= POLLOUT;
        fds.push_back({link.fd, events, 0});
        polled.push_back(&link);
      };
      if (ptyLink && !ptyLink->slaveAbsent) addLink(*ptyLink);
      for (auto& link : tcpLinks) addLink(*link);

      Clock::time_point wakeAt = now + milliseconds(1000);
      auto earlier = [&](Clock::time_point t) { wakeAt = std::min(wakeAt, t); };
      auto considerLink = [&](Link& link) {
        if (link.out.empty()) return;
        if (link.out.front().kind == OutItem::Delay && link.delayStarted) earlier(link.delayEnd);
        bool throttled = link.serial && opt.baud > 0;
        if (link.out.front().kind == OutItem::Text && throttled && !link.wantWrite &&
            !link.slaveAbsent) {
          earlier(link.nextByteAt);
        }
      };
      if (ptyLink) {
        considerLink(*ptyLink);
        if (ptyLink->slaveAbsent) earlier(ptyLink->nextPresenceCheck);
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
      if (listener >= 0 && firstLink > 1 && (fds[1].revents & POLLIN)) AcceptAll();
    }
  }

  void CloseAll() {
    for (auto& link : tcpLinks) ::close(link->fd);
    tcpLinks.clear();
    if (!plugLinkPath.empty()) {
      Unplug();
    } else if (ptyLink) {
      ClosePty();
      if (!opt.ptyLink.empty()) ::unlink(opt.ptyLink.c_str());
    }
    if (listener >= 0) ::close(listener);
    listener = -1;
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
  d.stored = d.opt.config;
  d.hw = d.opt.hardware;
  d.faults = d.opt.faults;
  d.setupMode = d.opt.startInSetupMode;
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
  if (!d.opt.stateFile.empty()) {
    if (LoadStateFile(d.opt.stateFile, d.stored)) {
      d.Event(d.SimChannel(), "configuration loaded from " + d.opt.stateFile);
    }
  }
  if (!d.opt.settings.empty()) ParseState(d.opt.settings, d.stored);
  d.SaveState();
  d.running = d.stored;
  int pipeFds[2];
  if (::pipe2(pipeFds, O_NONBLOCK | O_CLOEXEC) != 0) {
    *error = std::string("pipe: ") + std::strerror(errno);
    d.CloseAll();
    return false;
  }
  d.wakeRead = pipeFds[0];
  d.wakeWrite = pipeFds[1];
  if (!d.opt.tcpAddress.empty() && !d.OpenListener(d.opt.tcpAddress, d.opt.tcpPort, error)) {
    d.CloseAll();
    return false;
  }
  if (d.opt.pty && !d.opt.unplugged) {
    if (!d.OpenPty(error, d.opt.ptyLink)) {
      d.CloseAll();
      return false;
    }
    if (d.setupMode) d.EmitGreeting(*d.ptyLink);
  }
  d.Event(
      d.SimChannel(),
      "started: " + std::string(d.hw.model == Model::Metal ? "metal" : "plastic") +
          (d.listener >= 0 ? ", tcp " + d.listenAddress + ":" + std::to_string(d.listenPort) : "") +
          (d.ptyLink ? ", pty " + d.ptyPath : ""));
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
    d.Wake();
  }
  d.thread.join();
  std::lock_guard<std::mutex> lock(d.mutex);
  d.CloseAll();
  d.started = false;
}

std::string SimDevice::TcpAddress() const {
  std::lock_guard<std::mutex> lock(impl_->mutex);
  return impl_->listenAddress;
}

std::uint16_t SimDevice::TcpPort() const {
  std::lock_guard<std::mutex> lock(impl_->mutex);
  return impl_->listenPort;
}

std::string SimDevice::PtyPath() const {
  std::lock_guard<std::mutex> lock(impl_->mutex);
  return impl_->ptyPath;
}

DeviceConfig SimDevice::Config() const {
  std::lock_guard<std::mutex> lock(impl_->mutex);
  return impl_->started ? impl_->stored : impl_->opt.config;
}

void SimDevice::SetFaults(const Faults& faults) {
  std::lock_guard<std::mutex> lock(impl_->mutex);
  impl_->faults = faults;
  impl_->opt.faults = faults;
  impl_->dropBase = impl_->commandsServed;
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
  return impl_->setupMode;
}

int SimDevice::FlashRecords() const {
  std::lock_guard<std::mutex> lock(impl_->mutex);
  return impl_->flashRecords;
}

bool SimDevice::Plug(const std::string& linkPath, std::string* error) {
  std::unique_lock<std::mutex> lock(impl_->mutex);
  if (!impl_->started) return false;
  const int before = impl_->plugs;
  impl_->plugRequest = linkPath;
  impl_->Wake();
  impl_->changed.wait(lock, [&] { return impl_->plugs != before || !impl_->started; });
  if (error) *error = impl_->plugError;
  return impl_->plugError.empty() && impl_->ptyLink != nullptr;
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
  impl_->powerCycleRequest = setupMode;
  impl_->Wake();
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
  return impl_->changed.wait_for(lock, milliseconds(timeoutMs),
                                 [&] { return impl_->received.size() >= count; });
}

bool SimDevice::WaitForRestart(int count, int timeoutMs) const {
  std::unique_lock<std::mutex> lock(impl_->mutex);
  return impl_->changed.wait_for(lock, milliseconds(timeoutMs),
                                 [&] { return impl_->restartCount >= count && !impl_->away; });
}

}  // namespace qbsim
