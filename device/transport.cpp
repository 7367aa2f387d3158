/*
 * Puts the serial port driver and the TCP client behind the one link interface, so that the caller
 * picks the link once, through a factory, and then works through the base class. Each adapter owns
 * its driver or client and forwards calls to it; neither keeps any state of its own beside that.
 */
#include "device/transport.h"

#include "device/comm_port_driver.h"
#include "device/tcp_client.h"

namespace {

class TSerialTransport final : public TLinkTransport {
 public:
  explicit TSerialTransport(const std::string& portName)
      : port_(portName, 9600, 8, 'N', 1, true, true) {}

  bool Open(int, int) override { return port_.Open(); }
  void Close() override { port_.Close(); }
  bool IsOpen() const override { return port_.IsOpen(); }
  bool Write(std::string_view data) override { return port_.Write(data); }
  // Ignores the time-out and stopFd: a caller that wants to wait calls WaitReadable first. On
  // Nothing, out keeps what it held.
  TLinkRead Read(std::string& out, int, int) override {
    std::string got = port_.Read();
    if (got.empty()) return TLinkRead::Nothing;
    out += got;
    return TLinkRead::Data;
  }
  bool WaitReadable(int timeoutMs, int stopFd) const override {
    return port_.WaitReadable(timeoutMs, stopFd);
  }
  std::string Address() const override { return port_.PortName; }
  void SetAddress(const std::string& address) override { port_.PortName = address; }
  bool IsSession() const override { return false; }
  // Points into this object, so it must not be used after the transport is destroyed.
  const TLumCommPortDriver* SerialPort() const override { return &port_; }

 private:
  TLumCommPortDriver port_;
};

class TTcpTransport final : public TLinkTransport {
 public:
  // Nothing is resolved here: Connect looks the host up at each new connection, so an unknown or
  // empty host shows only as a failed Open.
  TTcpTransport(const std::string& host, int port) {
    client_.Host = host;
    client_.Port = port;
  }

  bool Open(int timeoutMs, int stopFd) override { return client_.Connect(timeoutMs, stopFd); }
  void Close() override { client_.Disconnect(); }
  bool IsOpen() const override { return client_.Connected(); }
  bool Write(std::string_view data) override { return client_.Write(data); }
  TLinkRead Read(std::string& out, int timeoutMs, int stopFd) override {
    return client_.Read(out, timeoutMs, stopFd);
  }
  bool WaitReadable(int timeoutMs, int stopFd) const override {
    return client_.WaitReadable(timeoutMs, stopFd);
  }
  std::string Address() const override { return client_.Host; }
  // An open socket stays with the old host, and Connect returns true at once while it is open:
  // Close must come before Open for the new address to count.
  void SetAddress(const std::string& address) override { client_.Host = address; }
  bool IsSession() const override { return true; }
  TOpenFailure OpenFailure() const override { return client_.OpenFailure(); }
  std::string PeerAddress() const override { return client_.PeerAddress(); }

 private:
  TLumTcpClient client_;
};

}  // namespace

std::unique_ptr<TLinkTransport> MakeSerialTransport(const std::string& portName) {
  return std::make_unique<TSerialTransport>(portName);
}

std::unique_ptr<TLinkTransport> MakeTcpTransport(const std::string& host, int port) {
  return std::make_unique<TTcpTransport>(host, port);
}
