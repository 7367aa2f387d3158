#pragma once
// TCP sockets on loopback addresses for the tests that play the far side of
// a link themselves: one way of making a listener and of finding a port
// that refuses.
#include <string>

// A socket listening on address:port; with port 0 the kernel picks a free
// one and port then holds it. -1 when it could not listen. The caller
// closes it.
int ListenTcp(int& port, const std::string& address = "127.0.0.1");

// A TCP port of address that was free a moment ago, for a peer that is to
// listen on it next.
int FreeTcpPort(const std::string& address = "127.0.0.1");

// A TCP port of address that refuses (nobody listens) for as long as this
// lives: it stays bound without listening, so no other socket of the machine
// takes it meanwhile, as one of the tests run beside could once a port given
// back is handed out again.
class TRefusingPort {
 public:
  explicit TRefusingPort(const std::string& address = "127.0.0.1");
  ~TRefusingPort();
  TRefusingPort(const TRefusingPort&) = delete;
  TRefusingPort& operator=(const TRefusingPort&) = delete;
  int Port() const { return port_; }

 private:
  int fd_ = -1;
  int port_ = 0;
};

// A listener on address:port that accepts (the kernel does, without accept)
// and never says a word: a port that is open but no unit. -1 when it could
// not listen.
int SilentListener(const std::string& address, int port);
