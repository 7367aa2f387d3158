#include "app/instance.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstddef>
#include <cstring>
#include <thread>

#include "log/log.h"
#include "util/checksum.h"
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

enum class Probe { NoneRunning, Running };

// Looks for a running instance and, when there is one, sends it the message.
// The connect does not block: a running instance whose queue is full still
// counts as running.
Probe ProbeAndNotify(unsigned lParam) {
  const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) return Probe::NoneRunning;
  sockaddr_un address;
  const socklen_t length = InstanceAddress(address);
  Probe result = Probe::NoneRunning;
  if (connect(fd, reinterpret_cast<const sockaddr*>(&address), length) == 0) {
    const std::string message = InstanceMessageText(0, lParam);
    // Posted, not sent: what the other side does with it is not waited for.
    (void)send(fd, message.data(), message.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
    result = Probe::Running;
  } else if (errno == EAGAIN || errno == EINPROGRESS) {
    result = Probe::Running;
  }
  close(fd);
  return result;
}

enum class Claim { Held, TakenByAnother, SocketFailed, ListenFailed };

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
  if (ProbeAndNotify(halt ? 255 : 1) == Probe::Running) return false;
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
      for (int attempt = 0; attempt < 50; ++attempt) {
        if (ProbeAndNotify(1) == Probe::Running) return false;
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

void AcceptInstanceMessages() {
  const int listener = HeldSocket();
  if (listener < 0) return;
  for (;;) {
    const int fd = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
    if (fd < 0) {
      if (errno == EINTR) continue;
      return;
    }
    close(fd);
  }
}
