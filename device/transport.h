#pragma once
// The one shape in which the connection moves bytes over its link, whatever
// the link is: the serial driver behind the cable or the TCP client to the
// service port. The connection holds one of these and never asks which.
//
// What the two links really differ in is said here, once:
// - a TCP read waits for bytes up to its time-out; a serial read hands over
//   what the port holds and never waits (Nothing), since the engine paces
//   the cable itself (its pause between passes, the quiet line counted in
//   character times);
// - a TCP link is a session that either side may end: its start and its
//   end, and its failed reads and writes, are events worth a line in the
//   trace (IsSession); a serial port is a line that is simply there;
// - only a serial port has a speed and reasons of its own for failing to
//   open (SerialPort).
//
// Every wait also ends as soon as stopFd (when not -1) is readable: the
// caller's stop request.
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

class TLumCommPortDriver;

// What one read found. A serial read gives only Data or Nothing: a line
// error or a port that vanished reads as Nothing, and IsOpen turns false
// when the port is gone. Reset: TCP, the peer (or something on the way)
// reset the connection instead of closing it.
enum class TLinkRead { Data, Nothing, Timeout, Closed, Reset, Error, Stopped };

// Why the last open of a TCP link failed, as far as it matters to whom: the
// unit (nothing answered, nothing listens) or this computer (it ran out of
// open files).
enum class TOpenFailure : std::uint8_t { None, NoAnswer, Refused, LocalLimit };

class TLinkTransport {
 public:
  virtual ~TLinkTransport() = default;

  // True when open afterwards, at once when it already was. A TCP connect
  // waits up to timeoutMs; a serial open does not wait.
  virtual bool Open(int timeoutMs, int stopFd) = 0;
  virtual void Close() = 0;
  virtual bool IsOpen() const = 0;
  // The whole of data, or false.
  virtual bool Write(std::string_view data) = 0;
  // Appends what has arrived to out (see TLinkRead).
  virtual TLinkRead Read(std::string& out, int timeoutMs, int stopFd) = 0;
  // True when bytes (or the peer's close, or the port's loss) can be read
  // within timeoutMs.
  virtual bool WaitReadable(int timeoutMs, int stopFd) const = 0;

  // Where the link points, for messages: the port name, or the host.
  // SetAddress points it elsewhere; an open link moves at its next open.
  virtual std::string Address() const = 0;
  virtual void SetAddress(const std::string& address) = 0;

  virtual bool IsSession() const = 0;
  // TCP: the dotted address the last open reached (the host resolved);
  // empty for a serial port.
  virtual std::string PeerAddress() const { return {}; }
  // The serial port behind the link; null over TCP.
  virtual const TLumCommPortDriver* SerialPort() const { return nullptr; }
  // Why the last Open failed (None after one that worked, and for a serial
  // port, which says its own reasons through SerialPort).
  virtual TOpenFailure OpenFailure() const { return TOpenFailure::None; }
};

// A serial port at 9600 8N1 with DTR and RTS on, closed.
std::unique_ptr<TLinkTransport> MakeSerialTransport(const std::string& portName);
// A TCP client for host and port, not connected.
std::unique_ptr<TLinkTransport> MakeTcpTransport(const std::string& host, int port);
