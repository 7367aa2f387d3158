// The two transports on real parts: the serial driver on a pseudo-terminal,
// the TCP client on loopback sockets.
#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <string>
#include <thread>

#include "device/comm_port_driver.h"
#include "device/tcp_client.h"
#include "settings/run_unprivileged.h"
#include "support/loopback.h"

namespace {

// Exercises the two transports end to end, each against a peer the test itself holds. Pty keeps
// the master side of a pseudo-terminal and gives the driver the path of the other side, so what
// one end writes the other reads. Listener plays the remote unit for the TCP client. Bytes may
// arrive in pieces, so Receive and ReadFor gather them until the wanted count or a five second
// deadline, and a lost byte shows as a failed comparison instead of a hang.
class Pty {
 public:
  // The other side can be opened only after grantpt and unlockpt, so both come before the path is
  // given out. ptsname returns a shared static buffer, hence the copy into path_.
  Pty() {
    master_ = posix_openpt(O_RDWR | O_NOCTTY);
    grantpt(master_);
    unlockpt(master_);
    path_ = ptsname(master_);
  }
  ~Pty() { Close(); }
  // The -1 makes a second call do nothing, so a test may hang up early and the destructor still
  // runs.
  void Close() {
    if (master_ >= 0) ::close(master_);
    master_ = -1;
  }
  const std::string& path() const { return path_; }
  void Send(const std::string& s) {
    // The whole string must go in one write. A failed ASSERT leaves only Send, not the calling
    // test.
    ASSERT_EQ(::write(master_, s.data(), s.size()), (ssize_t)s.size());
  }
  std::string Receive(std::size_t want) {
    std::string got;
    auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (got.size() < want && std::chrono::steady_clock::now() < end) {
      pollfd p{master_, POLLIN, 0};
      // Waits in slices of 100 ms so that the deadline is looked at again while nothing arrives.
      if (poll(&p, 1, 100) > 0) {
        char b[256];
        ssize_t n = ::read(master_, b, sizeof b);
        if (n > 0) got.append(b, static_cast<std::size_t>(n));
      }
    }
    return got;
  }

 private:
  int master_ = -1;
  std::string path_;
};

std::string ReadFor(TLumCommPortDriver& d, std::size_t want) {
  std::string got;
  auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (got.size() < want && std::chrono::steady_clock::now() < end) {
    d.WaitReadable(100);
    got += d.Read();
  }
  return got;
}

TEST(CommPortDriver, CorrectsSettingsOnCreate) {
  struct {
    int dataBits;
    char parity;
    int stopBits;
    int wantBits;
    char wantParity;
    int wantStop;
  } cases[] = {{8, 'e', 1, 8, 'E', 1}, {9, 'M', 0, 8, 'N', 1}, {4, 'S', 3, 8, 'N', 1},
               {7, 'o', 2, 7, 'O', 2}, {5, 'N', 1, 5, 'N', 1}, {6, 'x', 2, 6, 'N', 2}};
  // The port is never opened, so COM1 need not exist. Fields are corrected one by one: 6, 'x', 2
  // keeps its 6 and 2 and only the parity becomes 'N', while 9, 'M', 0 falls back to 8, 'N', 1.
  for (const auto& c : cases) {
    TLumCommPortDriver d("COM1", 9600, c.dataBits, c.parity, c.stopBits, false, true);
    EXPECT_EQ(d.DataBits, c.wantBits);
    EXPECT_EQ(d.Parity, c.wantParity);
    EXPECT_EQ(d.StopBits, c.wantStop);
    EXPECT_EQ(d.DtrFunction, TLumCommPortDriver::kClrDtr);
    EXPECT_EQ(d.RtsFunction, TLumCommPortDriver::kSetRts);
    EXPECT_FALSE(d.IsOpen());
  }
}

TEST(CommPortDriver, PortNames) {
  // COM ports count from 1 and ttyS devices from 0, so com12 becomes ttyS11. The prefix matches in
  // either case.
  EXPECT_EQ(TLumCommPortDriver::DevicePath("COM1"), "/dev/ttyS0");
  EXPECT_EQ(TLumCommPortDriver::DevicePath("com12"), "/dev/ttyS11");
  EXPECT_EQ(TLumCommPortDriver::DevicePath("/dev/pts/7"), "/dev/pts/7");
  EXPECT_EQ(TLumCommPortDriver::DevicePath("ttyUSB0"), "/dev/ttyUSB0");
}

TEST(CommPortDriver, ClosedPortBehaviour) {
  TLumCommPortDriver d("/dev/qb-no-such-port", 9600, 8, 'N', 1, true, true);
  // Nothing to send counts as sent even on a closed port; one byte is enough to fail.
  EXPECT_TRUE(d.Write(""));
  EXPECT_FALSE(d.Write("x"));
  EXPECT_EQ(d.LastError, TLumCommPortDriver::kWriteFailed);
  EXPECT_EQ(d.Read(), "");
  EXPECT_FALSE(d.SetDTR(false));
  EXPECT_FALSE(d.SetBreak(true));
  EXPECT_FALSE(d.Open());
  EXPECT_EQ(d.LastError, TLumCommPortDriver::kOpenFailed);
  EXPECT_FALSE(d.IsOpen());
}

TEST(CommPortDriver, NotATerminalIsRefused) {
  // The device exists and can be opened as a file, but it takes no terminal settings. That must
  // count as a failed open, not as rejected settings.
  TLumCommPortDriver d("/dev/null", 9600, 8, 'N', 1, true, true);
  EXPECT_FALSE(d.Open());
  EXPECT_EQ(d.LastError, TLumCommPortDriver::kOpenFailed);
}

TEST(CommPortDriver, UnsupportedSpeedIsASettingsError) {
  Pty pty;
  // 12345 is none of the standard termios speeds, while the port itself is good, so the error must
  // differ from kOpenFailed.
  TLumCommPortDriver d(pty.path(), 12345, 8, 'N', 1, true, true);
  EXPECT_FALSE(d.Open());
  EXPECT_EQ(d.LastError, TLumCommPortDriver::kSettingsRejected);
  EXPECT_FALSE(d.IsOpen());
}

TEST(CommPortDriver, MovesBytesBothWays) {
  Pty pty;
  TLumCommPortDriver d(pty.path(), 9600, 8, 'N', 1, true, true);
  ASSERT_TRUE(d.Open()) << int(d.LastError);
  EXPECT_EQ(d.Read(), "");  // nothing waiting: empty at once
  ASSERT_TRUE(d.Write("&B19200\r"));
  EXPECT_EQ(pty.Receive(8), "&B19200\r");  // raw: CR stays CR
  // The length is given because the text starts with a zero byte, where a plain C string would
  // end. CR, LF and the XON and XOFF codes 0x11 and 0x13 are what a line not in raw mode would
  // translate or swallow.
  std::string bin("\0\xff\r\n\x11\x13 end", 10);
  pty.Send(bin);
  EXPECT_EQ(ReadFor(d, bin.size()), bin);
  EXPECT_TRUE(d.SetDTR(false));
  EXPECT_TRUE(d.SetDTR(false));
  EXPECT_TRUE(d.SetRTS(false));
}

TEST(CommPortDriver, OpenTwiceKeepsQueueAndSecondDriverIsLockedOut) {
  Pty pty;
  TLumCommPortDriver d(pty.path(), 9600, 8, 'N', 1, true, true);
  ASSERT_TRUE(d.Open());
  pty.Send("kept");
  // Queued at the port before the second open, which must not purge it.
  ASSERT_TRUE(d.WaitReadable(5000));
  EXPECT_TRUE(d.Open());  // no purge
  EXPECT_EQ(ReadFor(d, 4), "kept");
  TLumCommPortDriver other(pty.path(), 9600, 8, 'N', 1, true, true);
  EXPECT_FALSE(other.Open());
  EXPECT_EQ(other.LastError, TLumCommPortDriver::kOpenFailed);
  // The lock must go with the close: the same second driver that was refused now gets the port.
  d.Close();
  EXPECT_TRUE(other.Open());
}

TEST(CommPortDriver, ClosedPortOpensAgainForAnOrdinaryUser) {
  // Root may open a terminal that is marked exclusive; an ordinary user gets
  // "busy", so the port is tried as nobody.
  Pty pty;
  RunUnprivileged(pty.path(), [&] {
    TLumCommPortDriver d(pty.path(), 9600, 8, 'N', 1, true, true);
    // The Pty keeps its master open throughout, so the terminal lives on between the runs. A mark
    // left by one Close would make the next Open fail.
    for (int run = 1; run <= 3; ++run) {
      EXPECT_TRUE(d.Open()) << "open " << run << ": " << std::strerror(d.LastErrno);
      d.Close();
    }
    // A port that failed inside its open leaves no flag behind either.
    TLumCommPortDriver unsupported(pty.path(), 12345, 8, 'N', 1, true, true);
    EXPECT_FALSE(unsupported.Open());
    EXPECT_TRUE(d.Open()) << std::strerror(d.LastErrno);
  });
}

TEST(CommPortDriver, VanishedPortClosesItself) {
  Pty pty;
  TLumCommPortDriver d(pty.path(), 9600, 8, 'N', 1, true, true);
  ASSERT_TRUE(d.Open());
  // Closing the master hangs up the line. The driver learns of it in Read, which must close the
  // port without a call to Close.
  pty.Close();
  EXPECT_EQ(d.Read(), "");
  EXPECT_FALSE(d.IsOpen());
}

// A listening socket on a free loopback port.
class Listener {
 public:
  Listener() { fd_ = ListenTcp(port_); }
  ~Listener() {
    if (peer_ >= 0) ::close(peer_);
    if (fd_ >= 0) ::close(fd_);
  }
  int port() const { return port_; }
  // The kernel finishes the handshake for a listening socket by itself, so a test can call Connect
  // first and Accept afterwards on the same thread.
  void Accept() { peer_ = accept(fd_, nullptr, nullptr); }
  // Without MSG_NOSIGNAL, sending to a closed connection would raise SIGPIPE and end the whole
  // test program.
  void Send(const std::string& s) { ::send(peer_, s.data(), s.size(), MSG_NOSIGNAL); }
  void ClosePeer() {
    ::close(peer_);
    peer_ = -1;
  }
  std::string Receive() {
    char b[256];
    ssize_t n = recv(peer_, b, sizeof b, 0);
    return n > 0 ? std::string(b, static_cast<std::size_t>(n)) : "";
  }

 private:
  int fd_ = -1, peer_ = -1, port_ = 0;
};

TEST(TcpClient, ConnectReadWriteClose) {
  Listener l;
  TLumTcpClient c;
  int connected = 0, disconnected = 0;
  c.OnConnected = [&] { ++connected; };
  c.OnDisconnected = [&] { ++disconnected; };
  c.Host = "127.0.0.1";
  c.Port = l.port();
  ASSERT_TRUE(c.Connect(2000));
  l.Accept();
  EXPECT_EQ(connected, 1);
  std::string got;
  EXPECT_EQ(c.Read(got, 50), TLumTcpClient::TReadResult::Timeout);
  l.Send("VEV51> ");
  EXPECT_EQ(c.Read(got, 2000), TLumTcpClient::TReadResult::Data);
  EXPECT_EQ(got, "VEV51> ");
  EXPECT_TRUE(c.Write("\r"));
  EXPECT_EQ(l.Receive(), "\r");
  l.ClosePeer();
  EXPECT_EQ(c.Read(got, 2000), TLumTcpClient::TReadResult::Closed);
  // The peer's close and two calls to Disconnect together must give just one OnDisconnected.
  c.Disconnect();
  c.Disconnect();
  EXPECT_EQ(disconnected, 1);
  EXPECT_FALSE(c.Connected());
}

TEST(TcpClient, RefusedAndUnknownHost) {
  int port;
  {
    // The listener lives only long enough to find a port number. Once it is gone nobody listens
    // there, and loopback refuses at once instead of using up the 2000 ms.
    Listener l;
    port = l.port();
  }
  TLumTcpClient c;
  c.Host = "127.0.0.1";
  c.Port = port;
  auto t0 = std::chrono::steady_clock::now();
  EXPECT_FALSE(c.Connect(2000));
  EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(2));
  EXPECT_EQ(c.OpenFailure(), TOpenFailure::Refused);
  c.Host = "no such host.invalid";
  EXPECT_FALSE(c.Connect(500));
  EXPECT_FALSE(c.LastErrorText().empty());
  EXPECT_EQ(c.OpenFailure(), TOpenFailure::NoAnswer);
}

// A process without a descriptor left cannot make the socket: that is this
// computer's limit, and said so, never the unit's silence. The soft limit
// is lowered to where the socket would go for the one try, then put back.
TEST(TcpClient, NoDescriptorLeftIsThisComputersLimit) {
  Listener l;
  TLumTcpClient c;
  c.Host = "127.0.0.1";
  c.Port = l.port();
  rlimit kept{};
  ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &kept), 0);
  // A new descriptor takes the lowest free number, and the limit is one above the highest number
  // allowed. With 0 to 4 open, lowest is 5, and a limit of 5 leaves no number to give.
  int lowest = 0;
  while (fcntl(lowest, F_GETFD) != -1) ++lowest;
  rlimit low = kept;
  low.rlim_cur = static_cast<rlim_t>(lowest);
  ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &low), 0);
  const bool connected = c.Connect(500);
  // Put back before the result is judged, as the second Connect and later tests need descriptors.
  // The hard limit was never lowered, so raising the soft one again is permitted.
  ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &kept), 0);
  EXPECT_FALSE(connected);
  EXPECT_EQ(c.OpenFailure(), TOpenFailure::LocalLimit) << c.LastErrorText();
  EXPECT_TRUE(c.Connect(2000)) << "with the limit back the unit is reached";
}

}  // namespace
