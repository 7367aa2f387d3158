/*
 * Drives one descriptor, a TCP socket or a terminal, and collects what arrives in buffer_. The
 * waiting methods turn their timeout into a fixed deadline and hand ReadSome the milliseconds
 * left, so many small reads do not stretch the wait. Opening either kind of link first closes the
 * old one and empties the buffer, so one object can serve several connections in turn. closed_
 * records an end or error met while reading; the descriptor itself stays open until Close.
 */
#include "sim_client.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>

#include "support/wait.h"

namespace {
using Clock = std::chrono::steady_clock;

// Rounds down to whole milliseconds: with 0.9 ms left it gives 0 and the callers take the deadline
// as reached. Never negative, because poll would take that as a wait without end.
int RemainingMs(Clock::time_point deadline) {
  auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
  return left.count() < 0 ? 0 : static_cast<int>(left.count());
}
}  // namespace

SimClient::~SimClient() { Close(); }

void SimClient::Close() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

bool SimClient::ConnectTcp(const std::string& host, int port, const std::string& from) {
  Close();
  closed_ = false;
  buffer_.clear();
  fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd_ < 0) return false;
  // Only the local address is fixed; the port stays 0, so the kernel picks one.
  if (!from.empty()) {
    sockaddr_in local{};
    local.sin_family = AF_INET;
    inet_pton(AF_INET, from.c_str(), &local.sin_addr);
    if (::bind(fd_, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0) {
      Close();
      return false;
    }
  }
  sockaddr_in where{};
  where.sin_family = AF_INET;
  where.sin_port = htons(static_cast<uint16_t>(port));
  inet_pton(AF_INET, host.c_str(), &where.sin_addr);
  if (::connect(fd_, reinterpret_cast<sockaddr*>(&where), sizeof where) != 0) {
    Close();
    return false;
  }
  return true;
}

bool SimClient::OpenTerminal(const std::string& path) {
  Close();
  closed_ = false;
  buffer_.clear();
  fd_ = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (fd_ < 0) return false;
  termios settings{};
  if (tcgetattr(fd_, &settings) == 0) {
    // Raw mode stops the line discipline from echoing, editing or translating bytes. CLOCAL
    // ignores the modem lines and CREAD enables receiving.
    cfmakeraw(&settings);
    settings.c_cflag |= CLOCAL | CREAD;
    tcsetattr(fd_, TCSANOW, &settings);
  }
  return true;
}

bool SimClient::Send(std::string_view bytes) {
  if (fd_ < 0) return false;
  while (!bytes.empty()) {
    ssize_t n = ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    // send works on sockets only; on a terminal it fails with ENOTSOCK and the same bytes go
    // through write.
    if (n < 0 && errno == ENOTSOCK) n = ::write(fd_, bytes.data(), bytes.size());
    if (n <= 0) return false;
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

bool SimClient::ReadSome(int timeoutMs) {
  if (fd_ < 0 || closed_) return false;
  pollfd p{fd_, POLLIN, 0};
  if (::poll(&p, 1, timeoutMs) <= 0) return false;
  char chunk[4096];
  ssize_t n = ::read(fd_, chunk, sizeof chunk);
  // Zero is the end of the stream and a negative value an error; both count as closed, and buffer_
  // keeps what came before.
  if (n <= 0) {
    closed_ = true;
    return false;
  }
  buffer_.append(chunk, static_cast<std::size_t>(n));
  return true;
}

std::string SimClient::ReadUntil(std::string_view marker, int timeoutMs) {
  auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
  for (;;) {
    std::size_t at = buffer_.find(marker);
    if (at != std::string::npos) {
      std::string text = buffer_.substr(0, at + marker.size());
      buffer_.erase(0, at + marker.size());
      return text;
    }
    int left = RemainingMs(deadline);
    // Checked after the search, so a marker that came with the last bytes before the close is
    // still found.
    if (left == 0 || closed_) return {};
    ReadSome(left);
  }
}

std::string SimClient::ReadFor(int ms) {
  auto deadline = Clock::now() + std::chrono::milliseconds(ms);
  while (int left = RemainingMs(deadline)) {
    // A false result without closed_ is only a timeout, which the loop condition then ends.
    if (!ReadSome(left) && closed_) break;
  }
  std::string text;
  text.swap(buffer_);
  return text;
}

bool SimClient::WaitClosed(int timeoutMs) {
  auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
  while (!closed_) {
    int left = RemainingMs(deadline);
    if (left == 0) return false;
    ReadSome(left);
  }
  return true;
}

bool ConnectWithin(SimClient& client, const std::string& host, int port, int timeoutMs) {
  return WaitFor([&] { return client.ConnectTcp(host, port); }, timeoutMs, 50);
}
