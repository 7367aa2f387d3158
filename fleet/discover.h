#pragma once
// discover NETWORK: what the core's search (device/discovery.h) found at each
// address, as a row of the table or a JSON line that a hosts file reads back.
#include <string>

#include "device/connection.h"
#include "device/discovery.h"

namespace fleet {

// How one address answered: a unit, a unit that refuses administration over
// TCP (State "ip-filter" or "tcp-setup-off", and Why in the unit's own
// words), or no unit (Why: the engine's messages on one line).
struct TDiscoverRow {
  bool Unit = false;
  bool Refuses = false;
  std::string State;
  std::string Why;
};
TDiscoverRow DiscoverRowOf(const TDiscoveredUnit& f);

// What a unit that answered showed, held by c as after a load over TCP: for
// the writers of a unit's settings (ShowObject, SetDevice).
void HoldFound(TQuillboxConnection& c, const TDiscoveredUnit& f);

// The table's heading: HOST, PORT, MAC, IP, FIRMWARE, TCPSETUP.
std::string DiscoverHeader();
// One row of the table, or one JSON line (json); state and why for a row
// that is no unit that answered. No line end.
std::string DiscoverLine(const TDiscoveredUnit& f, bool json, const std::string& state,
                         const std::string& why);

// A block written with host bits set ("127.0.1.0/16") is the block that
// holds it: the note that says which one is searched; empty for any other.
std::string BlockSearchedNote(const std::string& network);

}  // namespace fleet
