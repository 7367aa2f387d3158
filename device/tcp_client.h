#pragma once
// A small blocking TCP client on POSIX sockets: connect with a time-out,
// reads that wait a given time, whole writes, an explicit close, and
// notifications on connect and disconnect, run on the calling thread.
#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

#include "device/transport.h"

// Every wait below also ends as soon as stopFd (when not -1) is readable: the
// caller's stop request (a pipe it writes to), so that a signal does not wait
// for a connect or read time-out.
class TLumTcpClient {
 public:
  // Never Nothing: a read that finds nothing waits, and times out.
  using TReadResult = TLinkRead;

  TLumTcpClient() = default;
  ~TLumTcpClient();
  TLumTcpClient(const TLumTcpClient&) = delete;
  TLumTcpClient& operator=(const TLumTcpClient&) = delete;

  std::string Host;  // dotted address or host name (IPv4)
  int Port = 99;

  std::function<void()> OnConnected;
  std::function<void()> OnDisconnected;

  // Resolves Host and connects within timeoutMs. False on any failure (an
  // unknown host, refused, no answer in time) with LastErrorText telling
  // which; true at once when already connected.
  bool Connect(int timeoutMs, int stopFd = -1);
  // Closes the socket; OnDisconnected runs when it was connected.
  void Disconnect();
  bool Connected() const { return fd_ >= 0; }

  // The most one Read appends, as a serial read takes at most what the
  // terminal holds.
  static constexpr std::size_t kReadLimit = 64 << 10;

  // Waits up to timeoutMs for bytes and appends what arrived, at most
  // kReadLimit bytes.
  TReadResult Read(std::string& out, int timeoutMs, int stopFd = -1);
  bool Write(std::string_view data);
  // True when bytes (or the peer's close) can be read within timeoutMs.
  bool WaitReadable(int timeoutMs, int stopFd = -1) const;

  const std::string& LastErrorText() const { return lastError_; }
  // Whose the last failed Connect was: nothing answered in time or the host
  // is unknown (NoAnswer), the host refused (Refused), or this process had
  // no descriptor left for the socket or the lookup (LocalLimit).
  TOpenFailure OpenFailure() const { return openFailure_; }
  // The dotted address the last connect reached (Host resolved); empty
  // before any.
  const std::string& PeerAddress() const { return peer_; }

 private:
  int fd_ = -1;
  std::string peer_;
  std::string lastError_;
  // A reset met while taking what else was there: the next read tells it
  // (the socket itself reports it only once, and then reads as closed).
  bool resetPending_ = false;
  TOpenFailure openFailure_ = TOpenFailure::None;
};
