#include "app/instance.h"

#include <fcntl.h>
#include <poll.h>
#include <pwd.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string_view>
#include <thread>

#include "log/log.h"
#include "util/checksum.h"
#include "util/number.h"
#include "util/startup.h"

namespace {

int& HeldSocket() {
  static int fd = -1;
  return fd;
}

// Address of the abstract name: sun_path starts with a zero byte and the
// length counts exactly the name, so no file is ever created.
socklen_t InstanceAddress(sockaddr_un& address) {
  std::memset(&address, 0, sizeof address);
  address.sun_family = AF_UNIX;
  const std::string name = InstanceSocketName();
  const std::size_t size = std::min(name.size(), sizeof address.sun_path - 1);
  std::memcpy(address.sun_path + 1, name.data(), size);
  return static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + size);
}

// Foreign: a process of another user listens under the name. Abstract
// names have no owner and anyone may bind any of them, so only the
// listener's credentials tell this copy's instance from a squatter.
enum class Probe { NoneRunning, Running, Foreign };

// Looks for a running instance and, when there is one of this user, sends
// it the message; holder is the listener's user. The connect does not
// block; a queue that stays full for a moment counts as nobody answering,
// since nobody whose credentials can be read.
Probe ProbeAndNotify(unsigned lParam, uid_t& holder) {
  const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) return Probe::NoneRunning;
  sockaddr_un address;
  const socklen_t length = InstanceAddress(address);
  int connected = -1;
  for (int attempt = 0; attempt < 20; ++attempt) {
    connected = connect(fd, reinterpret_cast<const sockaddr*>(&address), length);
    if (connected == 0 || errno != EAGAIN) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  Probe result = Probe::NoneRunning;
  ucred peer{};
  socklen_t size = sizeof peer;
  if (connected == 0 && getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &size) == 0) {
    holder = peer.uid;
    if (peer.uid != getuid()) {
      result = Probe::Foreign;
    } else {
      const std::string message = InstanceMessageText(0, lParam);
      // Posted, not sent: what the other side does with it is not waited for.
      (void)send(fd, message.data(), message.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
      result = Probe::Running;
    }
  }
  close(fd);
  return result;
}

std::string UserName(uid_t uid) {
  passwd entry{};
  passwd* found = nullptr;
  char buffer[1024];
  if (getpwuid_r(uid, &entry, buffer, sizeof buffer, &found) == 0 && found)
    return std::string(found->pw_name) + " (" + std::to_string(uid) + ")";
  return "with id " + std::to_string(uid);
}

// This copy then runs without the name: a second start of it is not
// noticed, but the user can work.
void TellForeignHolder(uid_t holder) {
  const std::string text = "The instance name \"" + InstanceSocketName() +
                           "\" is held by a process of user " + UserName(holder) +
                           "; this copy runs without it";
  std::fprintf(stderr, "QBSetup: %s\n", text.c_str());
  LogLine(text);
}

enum class Claim { Held, TakenByAnother, SocketFailed, ListenFailed };

// The lParam of one message: "WM_<id> <wParam> <lParam>" and LF, of this
// copy's name; nothing for anything else.
std::optional<unsigned> MessageRequest(std::string_view text) {
  const std::string name = InstanceMessageName() + " ";
  if (!text.starts_with(name) || !text.ends_with("\n")) return std::nullopt;
  text.remove_prefix(name.size());
  text.remove_suffix(1);
  const std::size_t blank = text.find(' ');
  if (blank == std::string_view::npos) return std::nullopt;
  if (!ParseNumber<unsigned>(text.substr(0, blank), 0, 0xFFFFFFFFu)) return std::nullopt;
  return ParseNumber<unsigned>(text.substr(blank + 1), 0, 0xFFFFFFFFu);
}

// What one accepted connection says, read until its line ends, it closes
// or the deadline passes. Only a process of this user is listened to.
std::optional<unsigned> ReadRequest(int fd, std::chrono::steady_clock::time_point deadline) {
  ucred peer{};
  socklen_t size = sizeof peer;
  if (getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &size) != 0 || peer.uid != getuid())
    return std::nullopt;
  std::string text;
  while (text.size() < 128 && !text.ends_with("\n")) {
    char buffer[128];
    const ssize_t n = read(fd, buffer, sizeof buffer);
    if (n > 0) {
      text.append(buffer, static_cast<std::size_t>(n));
      continue;
    }
    if (n == 0 || (errno != EAGAIN && errno != EINTR)) break;
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    pollfd p{fd, POLLIN, 0};
    if (left.count() <= 0 || poll(&p, 1, static_cast<int>(left.count())) <= 0) break;
  }
  return MessageRequest(text);
}

Claim ClaimInstance() {
  const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) return Claim::SocketFailed;
  sockaddr_un address;
  const socklen_t length = InstanceAddress(address);
  if (bind(fd, reinterpret_cast<const sockaddr*>(&address), length) != 0) {
    const int error = errno;
    close(fd);
    return error == EADDRINUSE ? Claim::TakenByAnother : Claim::SocketFailed;
  }
  if (listen(fd, 16) != 0) {
    close(fd);
    return Claim::ListenFailed;
  }
  HeldSocket() = fd;
  return Claim::Held;
}

}  // namespace

std::string InstanceId() { return Crc32Hex(ProgramFolder() + AppName()); }

std::string InstanceMessageName() { return "WM_" + InstanceId(); }

std::string InstanceSocketName() {
  return "QBSetup." + std::to_string(getuid()) + "." + InstanceId();
}

std::string InstanceMessageText(unsigned wParam, unsigned lParam) {
  return InstanceMessageName() + " " + std::to_string(wParam) + " " + std::to_string(lParam) + "\n";
}

bool InstanceControl() {
  const bool halt = ParamPresent("Halt");
  const unsigned request = halt                      ? kInstanceHalt
                           : ParamPresent("--units") ? kInstanceUnits
                                                     : kInstanceStarted;
  uid_t holder = 0;
  const Probe found = ProbeAndNotify(request, holder);
  if (found == Probe::Running) return false;
  if (found == Probe::Foreign) TellForeignHolder(holder);
  if (halt) {
    LogLine("Halted from param.");
    return false;
  }
  switch (ClaimInstance()) {
    case Claim::Held:
      return true;
    case Claim::TakenByAnother:
      // Another copy claimed the name between the probe and the claim: it
      // is the running instance now, so this start behaves as a second one.
      // Give it a moment to start listening; a name that stays taken without
      // anyone answering is a socket this start cannot have.
      for (int attempt = 0; attempt < 50 && found != Probe::Foreign; ++attempt) {
        const Probe again = ProbeAndNotify(request, holder);
        if (again == Probe::Running) return false;
        if (again == Probe::Foreign) {
          TellForeignHolder(holder);
          break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
      }
      [[fallthrough]];
    case Claim::SocketFailed:
      LogLine("Could not create shared memory pointer \"" + InstanceId() + "\"");
      [[fallthrough]];
    case Claim::ListenFailed:
      LogLine("Could not create an instance handle pointer shared memory");
      return true;
  }
  return true;
}

int InstanceSocket() { return HeldSocket(); }

std::vector<unsigned> AcceptInstanceMessages() {
  std::vector<unsigned> requests;
  const int listener = HeldSocket();
  if (listener < 0) return requests;
  // One moment for all of them: a start that connects and says nothing
  // holds the window's thread no longer than that.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(250);
  for (;;) {
    const int fd = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
    if (fd < 0) {
      if (errno == EINTR) continue;
      return requests;
    }
    if (const std::optional<unsigned> request = ReadRequest(fd, deadline))
      requests.push_back(*request);
    close(fd);
  }
}
