/*
 * Makes real loopback sockets by binding first and then asking the kernel which port it gave. The
 * listeners and the refusing port share one binding helper and differ in whether listen follows
 * and whether address reuse is set.
 */
#include "support/loopback.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>

namespace {

// A socket bound to address:port, the port it got written back; -1 when it
// could not be bound. Without reuse the port is the socket's alone.
int Bound(int& port, const std::string& address, bool reuse = true) {
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(static_cast<std::uint16_t>(port));
  int one = 1;
  if (reuse) setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  socklen_t length = sizeof a;
  // With port 0 only getsockname can tell the number the kernel picked.
  if (inet_pton(AF_INET, address.c_str(), &a.sin_addr) != 1 ||
      bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
      getsockname(fd, reinterpret_cast<sockaddr*>(&a), &length) != 0) {
    close(fd);
    return -1;
  }
  port = ntohs(a.sin_port);
  return fd;
}

}  // namespace

int ListenTcp(int& port, const std::string& address) {
  const int fd = Bound(port, address);
  // A failed bind passes through as -1; only a failed listen leaves a descriptor to close.
  if (fd < 0 || listen(fd, 8) == 0) return fd;
  close(fd);
  return -1;
}

int FreeTcpPort(const std::string& address) {
  // Still 0 on return when the bind failed.
  int port = 0;
  const int fd = Bound(port, address);
  if (fd >= 0) close(fd);
  return port;
}

TRefusingPort::TRefusingPort(const std::string& address) { fd_ = Bound(port_, address, false); }

TRefusingPort::~TRefusingPort() {
  if (fd_ >= 0) close(fd_);
}

int SilentListener(const std::string& address, int port) { return ListenTcp(port, address); }
