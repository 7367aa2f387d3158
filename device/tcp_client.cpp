#include "device/tcp_client.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <system_error>

namespace {

// strerror may share one buffer between threads; several units are talked to
// at once from one process.
std::string ErrorText(int error) { return std::generic_category().message(error); }

// This process or the system is out of descriptors or buffers: this
// computer's limit, not the unit's fault.
bool LocalShortage(int error) {
  return error == EMFILE || error == ENFILE || error == ENOBUFS || error == ENOMEM;
}

TOpenFailure FailureOf(int error) {
  if (LocalShortage(error)) return TOpenFailure::LocalLimit;
  return error == ECONNREFUSED ? TOpenFailure::Refused : TOpenFailure::NoAnswer;
}

// Polls p for up to timeoutMs, and stopFd (when not -1) for a stop request:
// > 0 p is ready, 0 time-out, -1 error, -2 stopped.
int PollRetry(pollfd& p, int timeoutMs, int stopFd) {
  using Clock = std::chrono::steady_clock;
  auto end = Clock::now() + std::chrono::milliseconds(timeoutMs < 0 ? 0 : timeoutMs);
  pollfd fds[2] = {p, {stopFd, POLLIN, 0}};
  const nfds_t count = stopFd >= 0 ? 2 : 1;
  for (;;) {
    int left = static_cast<int>(
        std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now()).count());
    int r = poll(fds, count, left < 0 ? 0 : left);
    if (r < 0 && errno == EINTR) continue;
    if (r > 0 && count == 2 && fds[1].revents != 0) return -2;
    p.revents = fds[0].revents;
    return r;
  }
}

}  // namespace

TLumTcpClient::~TLumTcpClient() {
  // No notification from a destructor: its handlers may be gone already.
  if (fd_ >= 0) ::close(fd_);
}

bool TLumTcpClient::Connect(int timeoutMs, int stopFd) {
  if (fd_ >= 0) return true;
  lastError_.clear();
  openFailure_ = TOpenFailure::NoAnswer;
  addrinfo hints{};
  hints.ai_family = AF_INET;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  std::string port = std::to_string(Port);
  errno = 0;
  const int looked =
      Host.empty() ? EAI_NONAME : getaddrinfo(Host.c_str(), port.c_str(), &hints, &found);
  if (looked != 0 || !found) {
    // The lookup reads files (/etc/hosts): without a descriptor left it fails
    // as if the host were unknown.
    if ((looked == EAI_SYSTEM && LocalShortage(errno)) || looked == EAI_MEMORY) {
      openFailure_ = TOpenFailure::LocalLimit;
      lastError_ = "no descriptor left for the lookup of the host";
    } else {
      lastError_ = "unknown host";
    }
    return false;
  }
  sockaddr_in address{};
  std::memcpy(&address, found->ai_addr, sizeof address);
  freeaddrinfo(found);
  char dotted[INET_ADDRSTRLEN] = {};
  inet_ntop(AF_INET, &address.sin_addr, dotted, sizeof dotted);

  int fd = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (fd < 0) {
    openFailure_ = FailureOf(errno);
    lastError_ = ErrorText(errno);
    return false;
  }
  int r = ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address);
  if (r != 0 && errno != EINPROGRESS) {
    openFailure_ = FailureOf(errno);
    lastError_ = ErrorText(errno);
    ::close(fd);
    return false;
  }
  if (r != 0) {
    pollfd p{fd, POLLOUT, 0};
    r = PollRetry(p, timeoutMs, stopFd);
    int soError = 0;
    socklen_t len = sizeof soError;
    if (r == 0) {
      lastError_ = "connect timed out";
    } else if (r == -2) {
      lastError_ = "stopped";
    } else if (r < 0 || getsockopt(fd, SOL_SOCKET, SO_ERROR, &soError, &len) != 0 || soError != 0) {
      openFailure_ = FailureOf(soError ? soError : errno);
      lastError_ = ErrorText(soError ? soError : errno);
      r = -1;
    }
    if (r <= 0) {
      ::close(fd);
      return false;
    }
  }
  // Blocking from here on; every read is awaited with poll first.
  int flags = fcntl(fd, F_GETFL);
  fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
  int one = 1;
  setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  fd_ = fd;
  resetPending_ = false;
  openFailure_ = TOpenFailure::None;
  peer_ = dotted;
  if (OnConnected) OnConnected();
  return true;
}

void TLumTcpClient::Disconnect() {
  if (fd_ < 0) return;
  shutdown(fd_, SHUT_RDWR);
  ::close(fd_);
  fd_ = -1;
  if (OnDisconnected) OnDisconnected();
}

TLumTcpClient::TReadResult TLumTcpClient::Read(std::string& out, int timeoutMs, int stopFd) {
  if (fd_ < 0) return TReadResult::Closed;
  if (resetPending_) {
    resetPending_ = false;
    return TReadResult::Reset;
  }
  pollfd p{fd_, POLLIN, 0};
  int r = PollRetry(p, timeoutMs, stopFd);
  if (r == -2) return TReadResult::Stopped;
  if (r == 0) return TReadResult::Timeout;
  if (r < 0) return TReadResult::Error;
  char chunk[4096];
  ssize_t n;
  do {
    n = ::recv(fd_, chunk, sizeof chunk, MSG_DONTWAIT);
  } while (n < 0 && errno == EINTR);
  if (n == 0) return TReadResult::Closed;
  if (n < 0) return errno == ECONNRESET ? TReadResult::Reset : TReadResult::Error;
  out.append(chunk, static_cast<std::size_t>(n));
  // Take what else is already there in the same call, up to kReadLimit: a
  // peer that floods faster than this loop drains kept one read going for
  // ever, its buffer growing past a gigabyte and past every deadline.
  std::size_t taken = static_cast<std::size_t>(n);
  while (taken < kReadLimit) {
    n = ::recv(fd_, chunk, std::min(sizeof chunk, kReadLimit - taken), MSG_DONTWAIT);
    if (n < 0 && errno == ECONNRESET) resetPending_ = true;
    if (n <= 0) break;
    out.append(chunk, static_cast<std::size_t>(n));
    taken += static_cast<std::size_t>(n);
  }
  return TReadResult::Data;
}

bool TLumTcpClient::Write(std::string_view data) {
  if (fd_ < 0) return false;
  std::size_t done = 0;
  while (done < data.size()) {
    ssize_t n = ::send(fd_, data.data() + done, data.size() - done, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<std::size_t>(n);
  }
  return true;
}

bool TLumTcpClient::WaitReadable(int timeoutMs, int stopFd) const {
  if (fd_ < 0) return false;
  pollfd p{fd_, POLLIN, 0};
  return PollRetry(p, timeoutMs, stopFd) > 0;
}
