#pragma once
// The service menu on one link of the simulated unit: the line being
// typed and its echo, the commands of a line carried out on the stored
// configuration, and what the unit answers, queued on the link. Over the
// cable in normal mode the link carries call records instead, which are
// counted and never answered.
#include <string>
#include <string_view>
#include <vector>

#include "sim/config.h"
#include "sim/device.h"
#include "sim/fault_state.h"
#include "sim/link.h"

namespace qbsim {

// What the unit is and holds, shared by its parts under the unit's lock.
struct UnitState {
  explicit UnitState(const SimOptions& options) : opt(options) {}
  const SimOptions& opt;
  DeviceConfig stored;
  DeviceConfig running;  // what the unit started with: network values in force
  // The lines of the state file of keys this simulator does not know,
  // written back as they were.
  std::vector<std::string> kept;
  Hardware hw;
  FaultState faults;
  bool setupMode = true;
  int commandsServed = 0;
  int flashRecords = 37;
};

// What the session tells the unit it runs on.
class SessionHost {
 public:
  virtual ~SessionHost() = default;
  // A line the unit received, as typed (without its line end).
  virtual void Receive(const Link& link, const std::string& text) = 0;
  virtual void Event(const std::string& channel, std::string_view text) = 0;
  // The stored configuration changed.
  virtual void SaveState() = 0;
};

class Session {
 public:
  Session(UnitState& unit, SessionHost& host) : unit_(unit), host_(host) {}

  // Handles input until one line has been dealt with. True when a byte was
  // taken.
  bool ProcessInput(Link& link);
  // At "Press <Enter> to continue": everything up to the line end is taken
  // as the answer. True when the line end came.
  bool ConsumeEnter(Link& link);
  void EmitGreeting(Link& link);
  // A peer that does not read what the unit sends: over TCP it is dropped;
  // on the terminal what waits is lost, as on a cable nobody listens to.
  void DropUnread(Link& link, const std::string& why);
  // TCP: closed; terminal: the unit goes silent, as with a pulled cable.
  void CutLink(Link& link);

 private:
  void Emit(Link& link, std::string_view bytes);
  void EmitLines(Link& link, const std::vector<std::string>& lines);
  void EmitPrompt(Link& link);
  void EmitMenu(Link& link);
  void Echo(Link& link, std::string_view bytes);
  bool TakeCallData(Link& link);
  void HandleLine(Link& link);
  void DropByFault(Link& link);

  UnitState& unit_;
  SessionHost& host_;
};

}  // namespace qbsim
