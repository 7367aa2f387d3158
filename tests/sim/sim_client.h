#pragma once
// A small client for the simulator's tests: a TCP connection on loopback or
// the simulator's pseudo-terminal opened like a serial port. Every wait has
// a deadline.
#include <string>
#include <string_view>

class SimClient {
 public:
  SimClient() = default;
  ~SimClient();
  SimClient(const SimClient&) = delete;
  SimClient& operator=(const SimClient&) = delete;

  // Connects to host:port, optionally from a given local address (any
  // 127.x.x.x works on loopback). False when the connection fails.
  bool ConnectTcp(const std::string& host, int port, const std::string& from = "");
  // Opens a terminal path in raw mode, as the program opens a serial port.
  bool OpenTerminal(const std::string& path);
  void Close();
  bool IsOpen() const { return fd_ >= 0; }

  bool Send(std::string_view bytes);
  // Reads until the received text contains marker; returns the text up to
  // and including the marker and keeps the rest. Empty at the deadline or
  // when the link closed (what arrived stays in Pending()).
  std::string ReadUntil(std::string_view marker, int timeoutMs = 5000);
  // Everything that arrives within the time, without waiting for a marker.
  std::string ReadFor(int ms);
  // True when the peer closes the link within the time.
  bool WaitClosed(int timeoutMs = 5000);
  const std::string& Pending() const { return buffer_; }

 private:
  bool ReadSome(int timeoutMs);
  int fd_ = -1;
  bool closed_ = false;
  std::string buffer_;
};

// Connects, retrying until the deadline (the unit may be restarting).
bool ConnectWithin(SimClient& client, const std::string& host, int port, int timeoutMs);
