#pragma once
// Finding units on a network: every address of the given networks is tried
// on the service port at once under one poll loop (no thread per address);
// where the port accepts, the unit is loaded through the engine like any
// other, on a few threads of their own, while the search goes on. Used by
// the command-line tool's discover and by the settings guide's search.
//
// Texts are Windows-1250, as everywhere in the core.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "device/connection.h"
#include "device/quillbox_params.h"
#include "util/address.h"

// The addresses of NETWORK, ascending: one address, a range of last octets
// ("10.0.0.20-40") or a CIDR block of /16 ... /32. A block's network and
// broadcast addresses are left out, except for /31 and /32, which have none.
// False with an error that quotes the text, as a message of the engine: a
// text number and the text ("1704|*:\"10.0.0\"", for LangMessage).
bool ParseNetwork(std::string_view text, std::vector<std::uint32_t>& addresses, std::string& error);
// The most addresses a search of several networks takes: a /16.
inline constexpr std::size_t kMostSearchedAddresses = 65536;
// The addresses of several networks, ascending, each once; refused (with an
// error of the same kind) beyond kMostSearchedAddresses in all.
bool ParseNetworks(const std::vector<std::string>& networks, std::vector<std::uint32_t>& addresses,
                   std::string& error);

// "trace.txt" becomes "trace.10.0.0.5-99.txt": each unit's trace in a file of
// its own, since the bytes of units talked to at the same time would be of
// no use interleaved in one. host must be a plain name or address.
std::string PerUnitTraceFile(const std::string& file, const std::string& host, int port);

// What answered at an address whose service port accepted.
enum class TDiscoveryState : std::uint8_t {
  Unit,         // a unit, loaded: Settings hold its screen
  IpFilter,     // closed before its prompt saying "Access denied." (or without a word):
                // its IP filter keeps us out
  TcpSetupOff,  // closed before its prompt saying TCP/IP setup is Off (or something else)
  Other,        // accepted, but no unit answered (Messages say why)
};

struct TDiscoveredUnit {
  std::string Address;  // dotted
  int Port = kDefaultServicePort;
  TDiscoveryState State = TDiscoveryState::Other;
  TQuillboxParams Settings;  // Unit: as loaded (MacAddress, Firmware, ...)
  TFieldSet Shown;           // Unit: the fields its screen showed; the rest are unknown
  // IpFilter or TcpSetupOff: what the unit said of why it closed; Unknown
  // when it said neither (State is then the guess by whether it said
  // anything).
  TRefusal Refusal = TRefusal::Unknown;
  TOffer HeartBeatSupport = TOffer::Unknown;  // as TQuillboxConnection's
  TOffer EnqAckSupport = TOffer::Unknown;
  // What the engine told while loading, one message each (plain text, the
  // icon's title first, as a console shows it); empty when it told nothing.
  std::vector<std::string> Messages;
};

struct TDiscoveryProgress {
  std::size_t Total = 0;    // addresses to try
  std::size_t Tried = 0;    // addresses whose port was tried to the end
  std::size_t Loading = 0;  // accepted, being loaded now
  std::size_t Found = 0;    // rows ended so far (units, refusals, others)
};

struct TDiscoveryOptions {
  int Port = kDefaultServicePort;
  // Connects in flight at most (bounded further by the descriptor limit).
  int Parallel = 256;
  int Timeout = 2000;     // connect and read time-out, ms
  std::string TraceFile;  // empty: none; else one file per unit (PerUnitTraceFile)
  // The language layer's LangText and LangMessage, for the engine's messages;
  // empty: the bare text number and the markup as it is.
  std::function<std::string(int)> Text;
  std::function<std::string(std::string_view)> Message;
  // Asked often: once true, no address is tried any more, the connects in
  // flight are dropped and running loads are asked to stop. Asked on the load
  // threads as well as on the caller's, so what it reads must be thread-safe.
  std::function<bool()> Cancelled;
  // Both called on the thread that called DiscoverUnits, between its waits:
  // the counts when they change, and each row as it ends.
  std::function<void(const TDiscoveryProgress&)> Progress;
  std::function<void(const TDiscoveredUnit&)> Found;
};

// Tries every address; returns a row for each address whose port accepted,
// in the order of addresses. Addresses that refused, were unreachable or did
// not answer in time have no row.
// How many files this process may hold open, its soft limit raised to its
// hard one first: a search or a run of many units holds a few descriptors
// for every unit in flight. 0 when the limit cannot be read.
std::size_t OpenFileLimit();

std::vector<TDiscoveredUnit> DiscoverUnits(const std::vector<std::uint32_t>& addresses,
                                           const TDiscoveryOptions& options);
