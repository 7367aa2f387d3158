#include "device/comm_port_driver.h"

#include <fcntl.h>
#include <grp.h>
#include <linux/serial.h>
#include <poll.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>

#include "util/number.h"
#include "util/text.h"

// The terminal settings as Open found them, written back when the port is closed or a later step
// of Open fails.
struct TLumCommPortDriver::SavedState {
  termios original{};
};

namespace {

// termios takes speed codes, so only the listed rates work: 9600 gives B9600, while 14400 returns
// false with out untouched, and Open then fails with kSettingsRejected.
bool BaudConstant(std::uint32_t baud, speed_t& out) {
  struct Pair {
    std::uint32_t baud;
    speed_t code;
  };
  static const Pair table[] = {
      {50, B50},       {75, B75},         {110, B110},       {134, B134},       {150, B150},
      {200, B200},     {300, B300},       {600, B600},       {1200, B1200},     {1800, B1800},
      {2400, B2400},   {4800, B4800},     {9600, B9600},     {19200, B19200},   {38400, B38400},
      {57600, B57600}, {115200, B115200}, {230400, B230400}, {460800, B460800}, {921600, B921600},
  };
  for (const Pair& p : table)
    if (p.baud == baud) {
      out = p.code;
      return true;
    }
  return false;
}

// A modem-line or break request that the device does not know at all (a
// pseudo-terminal has no DTR, RTS or break) fails with one of these.
bool LineNotPresent(int err) { return err == ENOTTY || err == EINVAL; }

}  // namespace

// Values out of range are replaced, not reported: 9 data bits become 8, 3 stop bits become 1, and
// a parity other than E, N or O becomes N. DtrFunction and RtsFunction hold the wanted line states
// until Open applies them.
TLumCommPortDriver::TLumCommPortDriver(std::string portName, std::uint32_t baudRate, int dataBits,
                                       char parity, int stopBits, bool dtrOn, bool rtsOn)
    : BaudRate(baudRate),
      DataBits(static_cast<std::uint8_t>(dataBits >= 5 && dataBits <= 8 ? dataBits : 8)),
      Parity('N'),
      StopBits(static_cast<std::uint8_t>(stopBits == 2 ? 2 : 1)),
      PortName(std::move(portName)),
      DtrFunction(dtrOn ? kSetDtr : kClrDtr),
      RtsFunction(rtsOn ? kSetRts : kClrRts) {
  char p = static_cast<char>(UpperChar(static_cast<unsigned char>(parity)));
  if (p == 'E' || p == 'N' || p == 'O') Parity = p;
}

TLumCommPortDriver::~TLumCommPortDriver() { Close(); }

std::string TLumCommPortDriver::DevicePath(std::string_view portName) {
  if (!portName.empty() && portName.front() == '/') return std::string(portName);
  // COM numbers start at 1 and ttyS numbers at 0, so "COM3" gives /dev/ttyS2. With more than three
  // digits the name is used as it stands: "COM1000" gives /dev/COM1000.
  if (portName.size() > 3 && SameText(portName.substr(0, 3), "COM")) {
    const std::string_view digits = portName.substr(3);
    if (const auto n = digits.size() > 3 ? std::nullopt : ParseNumber(digits, 1, 999))
      return "/dev/ttyS" + std::to_string(*n - 1);
  }
  return "/dev/" + std::string(portName);
}

TLumCommPortDriver::TOpenFailure TLumCommPortDriver::OpenFailure() const {
  if (LastError != kOpenFailed) return TOpenFailure::None;
  struct stat st {};
  const bool found = ::stat(DevicePath(PortName).c_str(), &st) == 0;
  // The second errno is the one left by stat, read only when stat failed; a device that
  // disappeared after the failed Open thus counts as Missing too.
  if (LastErrno == ENOENT || (!found && errno == ENOENT)) return TOpenFailure::Missing;
  if (LastErrno == EACCES || LastErrno == EPERM) return TOpenFailure::Denied;
  // flock taken by another program, or its exclusive flag (EBUSY at open).
  if (LastErrno == EWOULDBLOCK || LastErrno == EBUSY) return TOpenFailure::Busy;
  if (found && S_ISDIR(st.st_mode)) return TOpenFailure::Folder;
  // A regular file can be opened and then fails isatty with ENOTTY, so the file type has to be
  // tested before the more general NotSerial.
  if (found && S_ISREG(st.st_mode)) return TOpenFailure::RegularFile;
  if (LastErrno == ENOTTY) return TOpenFailure::NotSerial;
  return TOpenFailure::Other;
}

std::string TLumCommPortDriver::DeniedGroup() const {
  if (OpenFailure() != TOpenFailure::Denied) return {};
  struct stat st {};
  if (::stat(DevicePath(PortName).c_str(), &st) != 0) return {};
  // Joining a group that may not both read and write the port lets nobody in.
  if ((st.st_mode & (S_IRGRP | S_IWGRP)) != (S_IRGRP | S_IWGRP)) return {};
  group entry{};
  group* found = nullptr;
  char buffer[4096];
  // getgrgid_r also returns 0 when the group has no entry, leaving found null; the group's number
  // is returned then.
  if (getgrgid_r(st.st_gid, &entry, buffer, sizeof buffer, &found) == 0 && found)
    return found->gr_name;
  return std::to_string(st.st_gid);
}

// Unlike DeniedGroup, this does not depend on how the last Open ended. It is empty when the path
// cannot be examined, and gives the number of an owner without a name.
std::string TLumCommPortDriver::DeviceOwner() const {
  struct stat st {};
  if (::stat(DevicePath(PortName).c_str(), &st) != 0) return {};
  passwd entry{};
  passwd* found = nullptr;
  char buffer[4096];
  if (getpwuid_r(st.st_uid, &entry, buffer, sizeof buffer, &found) == 0 && found)
    return found->pw_name;
  return std::to_string(st.st_uid);
}

bool TLumCommPortDriver::Open() {
  if (Handle != 0) return true;
  LastError = kNoError;
  LastErrno = 0;
  // errno is saved first because the cleanup calls may overwrite it. While saved_ is still null,
  // as when another program holds the lock, the terminal settings are left alone.
  auto fail = [this](std::uint8_t stage) {
    LastErrno = errno;
    LastError = stage;
    if (Handle != 0) {
      if (saved_) tcsetattr(Fd(), TCSANOW, &saved_->original);
      ReleaseExclusive();
      ::close(Fd());
    }
    Handle = 0;
    saved_.reset();
    return false;
  };

  std::string path = DevicePath(PortName);
  // O_NOCTTY keeps the port from becoming the controlling terminal, O_NONBLOCK keeps open from
  // waiting for a carrier, and O_CLOEXEC keeps the descriptor, and the lock with it, from programs
  // started later.
  int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return fail(kOpenFailed);
  // Stored plus one, since 0 is a valid descriptor but means closed in Handle.
  Handle = fd + 1;
  // Exclusive as on Windows: the lock first, before anything is changed.
  if (!isatty(fd) || flock(fd, LOCK_EX | LOCK_NB) != 0 || ioctl(fd, TIOCEXCL) != 0)
    return fail(kOpenFailed);
  exclusive_ = true;
  // Writes block until the bytes are handed to the driver; reads never wait
  // because of VMIN 0 and VTIME 0 below.
  int flags = fcntl(fd, F_GETFL);
  if (flags < 0 || fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) return fail(kOpenFailed);

  saved_ = std::make_unique<SavedState>();
  LastError = kSettingsRejected;
  if (tcgetattr(fd, &saved_->original) != 0) return fail(kSettingsRejected);
  termios t = saved_->original;
  cfmakeraw(&t);
  t.c_cflag |= CREAD | CLOCAL;
  // The old bits must go before new ones are ORed in: CS7 over a leftover CS8 would still read as
  // CS8. Without CRTSCTS the RTS line is left to SetRTS.
  t.c_cflag &= ~(CSIZE | PARENB | PARODD | CSTOPB | CRTSCTS);
  t.c_cflag |= DataBits == 5 ? CS5 : DataBits == 6 ? CS6 : DataBits == 7 ? CS7 : CS8;
  if (Parity == 'E') t.c_cflag |= PARENB;
  if (Parity == 'O') t.c_cflag |= PARENB | PARODD;
  if (StopBits == 2) t.c_cflag |= CSTOPB;
  // With software flow control off, the bytes 17 and 19 arrive as ordinary data.
  t.c_iflag &= ~tcflag_t{IXON | IXOFF | IXANY | INPCK};
  t.c_cc[VSTART] = 17;
  t.c_cc[VSTOP] = 19;
  t.c_cc[VMIN] = 0;
  t.c_cc[VTIME] = 0;
  speed_t speed;
  if (!BaudConstant(BaudRate, speed) || cfsetispeed(&t, speed) != 0 ||
      cfsetospeed(&t, speed) != 0 || tcsetattr(fd, TCSANOW, &t) != 0)
    return fail(kSettingsRejected);

  LastError = kSetupFailed;
  // Drops bytes queued before the new settings applied, so the first Read does not begin with
  // them.
  if (tcflush(fd, TCIOFLUSH) != 0) return fail(kSetupFailed);
  if (!ApplyModemLine(DtrFunction) || !ApplyModemLine(RtsFunction)) return fail(kSetupFailed);
  // A total kept from an earlier opening must not be compared with the new one, as errors may have
  // been counted in between.
  haveCounters_ = false;
  LineErrorPending();  // note the counters as they stand now
  LastError = kNoError;
  return true;
}

// The exclusive flag belongs to the terminal, not to the descriptor: left
// set, it outlives the close on a pseudo-terminal or on a line another
// process still holds, and the next open by an ordinary user fails as busy.
// Only a flag this driver set: a second program that fails on the lock must
// not take it from the one that holds the port.
void TLumCommPortDriver::ReleaseExclusive() {
  if (exclusive_) ioctl(Fd(), TIOCNXCL);
  exclusive_ = false;
}

// The settings go back while the lock is still held, before another program can take the port.
// Calling it on a closed port does nothing, so the destructor may follow an earlier Close.
void TLumCommPortDriver::Close() {
  if (Handle == 0) return;
  if (saved_) tcsetattr(Fd(), TCSANOW, &saved_->original);
  ReleaseExclusive();
  ::close(Fd());  // the lock goes with the descriptor
  Handle = 0;
  saved_.reset();
}

void TLumCommPortDriver::Vanished() { Close(); }

bool TLumCommPortDriver::IsPseudoTerminal() const {
  struct stat st {};
  if (Handle == 0 || fstat(Fd(), &st) != 0 || !S_ISCHR(st.st_mode)) return false;
  // The slaves of Unix 98 pseudo-terminals (/dev/pts/N) have majors 136 to
  // 143; the old BSD ones (/dev/ttyp0) major 3.
  const unsigned m = major(st.st_rdev);
  return (m >= 136 && m <= 143) || m == 3;
}

// TIOCMBIS and TIOCMBIC touch only the given bit, so DTR and RTS change independently. A line the
// device does not have counts as applied, which lets Open succeed on a pseudo-terminal.
bool TLumCommPortDriver::ApplyModemLine(std::uint32_t function) {
  int bits = (function == kSetDtr || function == kClrDtr) ? TIOCM_DTR : TIOCM_RTS;
  unsigned long request = (function == kSetDtr || function == kSetRts) ? TIOCMBIS : TIOCMBIC;
  if (ioctl(Fd(), request, &bits) == 0) return true;
  return LineNotPresent(errno);
}

// Sends all of data or returns false, possibly after part of it has gone out. If write takes 6 of
// 10 bytes, the loop goes on with the remaining 4. Empty data succeeds even on a closed port.
bool TLumCommPortDriver::Write(std::string_view data) {
  if (data.empty()) return true;
  if (Handle == 0) {
    LastError = kWriteFailed;
    return false;
  }
  std::size_t done = 0;
  while (done < data.size()) {
    ssize_t n = ::write(Fd(), data.data() + done, data.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      if (n < 0 && errno == EIO) Vanished();
      LastError = kWriteFailed;
      return false;
    }
    done += static_cast<std::size_t>(n);
  }
  LastError = kNoError;
  return true;
}

// Compares the error total with that of the previous call and stores the new one, so a change is
// reported once: totals of 5, 7 and 7 give true for the second call and false for the third. The
// first call after Open only records.
bool TLumCommPortDriver::LineErrorPending() {
  serial_icounter_struct c{};
  if (ioctl(Fd(), TIOCGICOUNT, &c) != 0) return false;  // no counters: no line errors
  // The kernel's counters are plain ints that only ever count up.
  auto count = [](int n) { return static_cast<std::uint64_t>(std::max(n, 0)); };
  const std::uint64_t sum =
      count(c.frame) + count(c.parity) + count(c.overrun) + count(c.brk) + count(c.buf_overrun);
  bool changed = haveCounters_ && sum != errorCount_;
  errorCount_ = sum;
  haveCounters_ = true;
  return changed;
}

std::string TLumCommPortDriver::Read() {
  if (Handle == 0) return {};
  pollfd p{Fd(), POLLIN, 0};
  // poll reports hangup and error without being asked for them; the zero timeout makes this a
  // check, not a wait.
  if (poll(&p, 1, 0) < 0 || (p.revents & (POLLHUP | POLLERR | POLLNVAL))) {
    Vanished();
    return {};
  }
  int waiting = 0;
  if (ioctl(Fd(), FIONREAD, &waiting) != 0) {
    if (errno == EIO) Vanished();
    return {};
  }
  // The counters are checked even when nothing is waiting, to keep the stored total current. After
  // a new line error the waiting bytes stay queued for a later Read.
  if (LineErrorPending() || waiting <= 0) return {};
  std::string out(static_cast<std::size_t>(waiting), '\0');
  ssize_t n = ::read(Fd(), out.data(), out.size());
  if (n <= 0) {
    if (n < 0 && errno == EIO) Vanished();
    return {};
  }
  out.resize(static_cast<std::size_t>(n));
  return out;
}

// True can also mean a hangup or error on the port, which the next Read then finds. A negative
// stopFd is left out of the wait; otherwise activity on it wins, even if the port has data too.
bool TLumCommPortDriver::WaitReadable(int timeoutMs, int stopFd) const {
  if (Handle == 0) return false;
  pollfd p[2] = {{Fd(), POLLIN, 0}, {stopFd, POLLIN, 0}};
  const nfds_t count = stopFd >= 0 ? 2 : 1;
  int r;
  do {
    r = poll(p, count, timeoutMs);
  } while (r < 0 && errno == EINTR);
  if (r > 0 && count == 2 && p[1].revents != 0) return false;
  return r > 0;
}

// DtrFunction changes only once the line has, so a failed request can be repeated, while one for
// the present state needs no ioctl. The next Open applies the remembered state again.
bool TLumCommPortDriver::SetDTR(bool on) {
  if (Handle == 0) return false;
  std::uint32_t want = on ? kSetDtr : kClrDtr;
  if (want == DtrFunction) return true;
  if (!ApplyModemLine(want)) return false;
  DtrFunction = want;
  return true;
}

bool TLumCommPortDriver::SetRTS(bool on) {
  if (Handle == 0) return false;
  std::uint32_t want = on ? kSetRts : kClrRts;
  if (want == RtsFunction) return true;
  if (!ApplyModemLine(want)) return false;
  RtsFunction = want;
  return true;
}

// No state is kept here: a break lasts until SetBreak(false). Unlike with DTR and RTS, a device
// without break gives false.
bool TLumCommPortDriver::SetBreak(bool on) {
  if (Handle == 0) return false;
  return ioctl(Fd(), on ? TIOCSBRK : TIOCCBRK) == 0;
}
