/*
 * Opens and closes the two ways in to the unit, a TCP listening socket and a pseudo-terminal, and
 * reports failures as text. Listener hands accepted sockets to its caller, who then owns them,
 * while Terminal keeps its one Link and closes that descriptor itself. A terminal comes from Open,
 * or from Plug, which builds on Open and also holds the slave side. After an Open, CheckPresence
 * has to be called repeatedly to notice that somebody has opened the slave.
 */
#include "sim/ports.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace qbsim {

namespace {

using std::chrono::milliseconds;

void SetNonBlocking(int fd) {
  int flags = fcntl(fd, F_GETFL);
  if (flags >= 0) fcntl(fd, F_SETFL, flags | O_NONBLOCK);
  fcntl(fd, F_SETFD, FD_CLOEXEC);
}

// Takes a dotted address or exactly "localhost"; no name lookup is done, so this cannot block on a
// resolver.
bool ResolveIpv4(const std::string& host, in_addr* address) {
  std::string name = host == "localhost" ? "127.0.0.1" : host;
  return inet_pton(AF_INET, name.c_str(), address) == 1;
}

}  // namespace

bool Listener::Open(const std::string& address, std::uint16_t port, std::string* error) {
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
  // Without this, bind can fail on the same port while connections of an earlier listener linger
  // in TIME_WAIT.
  setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  if (::bind(fd, reinterpret_cast<sockaddr*>(&where), sizeof where) != 0 || ::listen(fd, 8) != 0) {
    *error =
        "cannot listen on " + address + ":" + std::to_string(port) + ": " + std::strerror(errno);
    ::close(fd);
    return false;
  }
  socklen_t size = sizeof where;
  // Port 0 was only a request: the port the kernel picked has to be read back before it can be
  // reported.
  getsockname(fd, reinterpret_cast<sockaddr*>(&where), &size);
  char text[INET_ADDRSTRLEN] = {};
  inet_ntop(AF_INET, &where.sin_addr, text, sizeof text);
  fd_ = fd;
  address_ = text;
  port_ = ntohs(where.sin_port);
  return true;
}

// Resetting fd_ makes a second call, such as the destructor's, do nothing.
void Listener::Close() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

// Any failure of accept4 gives -1 as well, and peer and peerPort are then left untouched.
int Listener::Accept(std::string* peer, std::uint16_t* peerPort) const {
  if (fd_ < 0) return -1;
  sockaddr_in from{};
  socklen_t size = sizeof from;
  int fd = ::accept4(fd_, reinterpret_cast<sockaddr*>(&from), &size, SOCK_NONBLOCK | SOCK_CLOEXEC);
  if (fd < 0) return -1;
  char text[INET_ADDRSTRLEN] = {};
  inet_ntop(AF_INET, &from.sin_addr, text, sizeof text);
  *peer = text;
  *peerPort = ntohs(from.sin_port);
  return fd;
}

bool Terminal::Open(const std::string& name, const std::string& linkPath, std::string* error) {
  int master = posix_openpt(O_RDWR | O_NOCTTY);
  if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) {
    *error = std::string("cannot create a pseudo-terminal: ") + std::strerror(errno);
    if (master >= 0) ::close(master);
    return false;
  }
  char ptsName[128] = {};
  if (ptsname_r(master, ptsName, sizeof ptsName) != 0) {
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
  path_ = ptsName;
  link_ = std::make_unique<Link>();
  link_->fd = master;
  link_->serial = true;
  link_->name = name;
  // Counts as absent until CheckPresence has probed it; nextPresenceCheck is still at the clock's
  // epoch, so the first call probes at once.
  link_->slaveAbsent = true;
  if (!linkPath.empty()) {
    ::unlink(linkPath.c_str());
    if (::symlink(path_.c_str(), linkPath.c_str()) != 0) {
      *error = "cannot create the link " + linkPath + ": " + std::strerror(errno);
      return false;
    }
  }
  return true;
}

bool Terminal::Plug(const std::string& name, const std::string& linkPath, std::string* error) {
  if (link_) {
    *error = "already plugged";
    return false;
  }
  if (!Open(name, "", error)) return false;
  // While this descriptor is open the master sees no hang-up, even when a program closes its own
  // side. If the open fails, the terminal falls back to being probed by CheckPresence.
  heldSlave_ = ::open(path_.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  link_->slaveAbsent = heldSlave_ < 0;
  // The link last: whoever watches the folder finds a terminal ready.
  const std::size_t slash = linkPath.rfind('/');
  // For "/tmp/qb0" base is 5 and the temporary name "/tmp/.qb0.plug": in the same folder, since
  // rename cannot cross file systems, and it replaces an old link in one step.
  const std::size_t base = slash == std::string::npos ? 0 : slash + 1;
  std::string tmp = linkPath.substr(0, base) + "." + linkPath.substr(base) + ".plug";
  ::unlink(tmp.c_str());
  if (::symlink(path_.c_str(), tmp.c_str()) != 0 || ::rename(tmp.c_str(), linkPath.c_str())) {
    *error = "cannot create the link " + linkPath + ": " + std::strerror(errno);
    ::unlink(tmp.c_str());
    CloseTerminal();
    return false;
  }
  plugLinkPath_ = linkPath;
  return true;
}

void Terminal::Unplug() {
  if (!link_) return;
  CloseTerminal();
  if (!plugLinkPath_.empty()) ::unlink(plugLinkPath_.c_str());
  plugLinkPath_.clear();
}

void Terminal::Close(const std::string& linkPath) {
  // A plugged terminal removes the link it remembers and ignores linkPath; only one made by Open
  // relies on the caller to name its link.
  if (!plugLinkPath_.empty()) {
    Unplug();
  } else if (link_) {
    CloseTerminal();
    if (!linkPath.empty()) ::unlink(linkPath.c_str());
  }
}

void Terminal::CloseTerminal() {
  if (heldSlave_ >= 0) ::close(heldSlave_);
  heldSlave_ = -1;
  // Link does not close its descriptor when destroyed, so this must come before the reset.
  if (link_) ::close(link_->fd);
  link_.reset();
  path_.clear();
}

bool Terminal::CheckPresence(Clock::time_point now) {
  Link& link = *link_;
  if (!link.slaveAbsent || now < link.nextPresenceCheck) return false;
  pollfd probe{link.fd, POLLIN, 0};
  // The zero timeout makes this a mere look that never blocks the loop; while the hang-up lasts,
  // the next look is 100 ms away.
  if (::poll(&probe, 1, 0) >= 0 && !(probe.revents & POLLHUP)) {
    link.slaveAbsent = false;
    return true;
  }
  link.nextPresenceCheck = now + milliseconds(100);
  return false;
}

}  // namespace qbsim
