#pragma once
// Where the simulated unit is reached: its TCP listener and the
// pseudo-terminal that stands in for the serial cable (held open on the
// unit's side while a bench unit's adapter is plugged in). They open,
// accept and close; what goes over them is the links' and the session's.
#include <cstdint>
#include <memory>
#include <string>

#include "sim/link.h"

namespace qbsim {

class Listener {
 public:
  ~Listener() { Close(); }
  // Listens on address and port (0: a free one); false with a message.
  bool Open(const std::string& address, std::uint16_t port, std::string* error);
  void Close();
  bool IsOpen() const { return fd_ >= 0; }
  int Fd() const { return fd_; }
  // Where it listens (the last place it did, once closed).
  const std::string& Address() const { return address_; }
  std::uint16_t Port() const { return port_; }
  // A connection waiting to be accepted, non-blocking, with its peer's
  // address and port; -1 when none waits.
  int Accept(std::string* peer, std::uint16_t* peerPort) const;

 private:
  int fd_ = -1;
  std::string address_;
  std::uint16_t port_ = 0;
};

class Terminal {
 public:
  ~Terminal() { Close(); }
  // A new pseudo-terminal, raw, its link named name; linkPath (optional) a
  // symbolic link to it, replaced if present. False with a message.
  bool Open(const std::string& name, const std::string& linkPath, std::string* error);
  // A bench unit's adapter plugged in: a new terminal whose unit side stays
  // connected (so the unit hears the first byte typed), then linkPath, made
  // last by a rename so that it appears whole. False with a message.
  bool Plug(const std::string& name, const std::string& linkPath, std::string* error);
  // The adapter pulled out: the terminal hangs up under whoever holds it,
  // and the link Plug made goes.
  void Unplug();
  // Closes the terminal (and removes linkPath, the link Open made).
  void Close(const std::string& linkPath = {});
  bool IsOpen() const { return link_ != nullptr; }
  const std::string& Path() const { return path_; }
  const std::string& PluggedAt() const { return plugLinkPath_; }
  Link* GetLink() const { return link_.get(); }
  // A pty master reports a hang-up for as long as nobody holds the other
  // side open; it then stays out of the poll set and is looked at now and
  // then, so the loop does not spin. True when the other side was just
  // opened.
  bool CheckPresence(Clock::time_point now);

 private:
  void CloseTerminal();

  std::string path_;
  std::unique_ptr<Link> link_;
  int heldSlave_ = -1;  // the unit's end of the cable, always connected
  std::string plugLinkPath_;
};

}  // namespace qbsim
