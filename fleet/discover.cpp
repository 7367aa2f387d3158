// discover NETWORK: the search of the core (device/discovery.h), printed as
// a table or as JSON lines.
#include <cstdlib>
#include <nlohmann/json.hpp>

#include "device/discovery.h"
#include "tools/qbsetup-cli/fleet.h"
#include "util/number.h"
#include "util/text.h"

namespace cli {
namespace {

std::string Column(std::string text, std::size_t width) {
  if (text.size() < width) text.resize(width, ' ');
  return text + "  ";
}

// The engine's messages on one line, as a JSON "error" or a table row shows
// them.
std::string MessageLine(const std::vector<std::string>& messages) {
  std::string line;
  for (const std::string& m : messages) {
    std::string text = Cp1250ToUtf8(m);
    for (char& c : text)
      if (c == '\r' || c == '\n') c = ' ';
    line += (line.empty() ? "" : " ") + text;
  }
  return line;
}

// A block written with host bits set (127.0.1.0/16) is the block that
// holds it: say which one is searched.
void SayBlockSearched(const std::string& network) {
  const std::size_t slash = network.find('/');
  if (slash == std::string::npos) return;
  std::uint32_t base = 0;
  // ParseNetwork took it: one or two digits, 16 to 32.
  const int bits = ParseNumber(std::string_view(network).substr(slash + 1), 16, 32).value_or(32);
  std::uint32_t mask = bits >= 32 ? 0xffffffffu : ~(0xffffffffu >> bits);
  if (ParseDottedAddress(network.substr(0, slash), base) && (base & ~mask) != 0)
    std::fprintf(stderr, "qbsetup-cli: %s has host bits set; searching %s/%d\n", network.c_str(),
                 DottedAddress(base & mask).c_str(), bits);
}

// Why a unit refuses administration over TCP, said as the unit said it
// ("Access denied.", or a line about TCP/IP setup); a unit that said neither
// was judged by whether it said anything at all.
std::string RefusalWhy(const TDiscoveredUnit& f) {
  return f.Refusal == TRefusal::IpFilter
             ? "refuses administration over TCP: \"Access denied.\" (an IP filter that keeps "
               "this computer out)"
         : f.Refusal == TRefusal::TcpSetupOff
             ? "refuses administration over TCP: TCP/IP setup is Off"
         : f.State == TDiscoveryState::IpFilter
             ? "refuses administration over TCP: it closes the session at once (an IP filter "
               "that keeps this computer out)"
             : "refuses administration over TCP: it closes the session before its prompt "
               "(TCP/IP setup is Off)";
}

// One row of the table or one JSON line; state and why for a row that is
// no unit that answered.
std::string RowLine(const TDiscoveredUnit& f, const TOptions& o, const std::string& state,
                    const std::string& why) {
  const bool isUnit = f.State == TDiscoveryState::Unit;
  if (o.Json) {
    TUnit unit;
    unit.Host = f.Address;
    unit.Port = f.Port;
    TJson object = UnitObject(unit);
    if (isUnit) {
      TQuillboxConnection c;
      c.SerialMode = false;
      c.Current = f.Settings;
      c.CurrentShown = f.Shown;
      c.HeartBeatSupport = f.HeartBeatSupport;
      c.EnqAckSupport = f.EnqAckSupport;
      object.update(ShowObject(c));
    } else {
      if (!state.empty()) object["state"] = state;
      object["error"] = why;
    }
    return JsonLine(object);
  }
  if (isUnit)
    return Column(f.Address, 15) + Column(std::to_string(f.Port), 5) +
           Column(Cp1250ToUtf8(f.Settings.MacAddress), 17) +
           Column(Cp1250ToUtf8(f.Settings.IpAddress), 15) +
           Column(Cp1250ToUtf8(f.Settings.Firmware), 24) + (f.Settings.TcpSetup ? "On" : "Off");
  return Column(f.Address, 15) + Column(std::to_string(f.Port), 5) + "- " + why;
}

}  // namespace

int RunDiscover(const TOptions& o) {
  std::vector<std::uint32_t> addresses;
  std::string error;
  if (!ParseNetwork(o.Arguments[0], addresses, error)) {
    std::fprintf(stderr, "qbsetup-cli: %s\n", error.c_str());
    return kExitUsage;
  }
  if (!o.Quiet) SayBlockSearched(o.Arguments[0]);
  TDiscoveryOptions d;
  d.Port = o.DefaultPort ? o.DefaultPort : kDefaultServicePort;
  d.Parallel = o.Parallel;
  d.Timeout = o.Timeout;
  d.TraceFile = o.TraceFile;
  d.Text = CliText;
  d.Message = [](std::string_view m) { return LangMessage(m); };
  d.Cancelled = InterruptRequested;
  const std::vector<TDiscoveredUnit> rows = DiscoverUnits(addresses, d);

  int units_found = 0, refusing = 0;
  bool header = !o.Json;
  for (const TDiscoveredUnit& f : rows) {
    bool isUnit = f.State == TDiscoveryState::Unit;
    // A unit that refuses administration over TCP is a unit all the same:
    // its row always shows, with why.
    bool refuses = f.State == TDiscoveryState::IpFilter || f.State == TDiscoveryState::TcpSetupOff;
    std::string why, state;
    if (refuses) {
      state = f.State == TDiscoveryState::IpFilter ? "ip-filter" : "tcp-setup-off";
      why = RefusalWhy(f);
    } else if (!isUnit) {
      why = MessageLine(f.Messages);
      if (why.empty()) why = "no unit answered";
    }
    if (isUnit || refuses) ++units_found;
    if (refuses) ++refusing;
    if (!isUnit && !refuses && !o.Verbose) continue;
    if (header) {
      std::printf("%s\n", (Column("HOST", 15) + Column("PORT", 5) + Column("MAC", 17) +
                           Column("IP", 15) + Column("FIRMWARE", 24) + "TCPSETUP")
                              .c_str());
      header = false;
    }
    std::fprintf(stdout, "%s\n", Printable(RowLine(f, o, state, why)).c_str());
  }
  std::fflush(stdout);
  if (!o.Quiet)
    std::fprintf(
        stderr, "qbsetup-cli: %d unit%s found at %zu address%s%s\n", units_found,
        units_found == 1 ? "" : "s", addresses.size(), addresses.size() == 1 ? "" : "es",
        refusing ? (", " + std::to_string(refusing) + " refusing administration over TCP").c_str()
                 : "");
  return units_found > 0 ? kExitDone : kExitNoConnection;
}

}  // namespace cli
