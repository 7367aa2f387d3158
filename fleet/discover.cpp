#include "fleet/discover.h"

#include <cstdlib>
#include <nlohmann/json.hpp>

#include "fleet/fleet.h"
#include "util/number.h"
#include "util/text.h"

namespace fleet {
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

// Why a unit refuses administration over TCP, said as the unit said it
// ("Access denied.", or a line about TCP/IP setup); a unit that said neither
// was judged by whether it said anything at all.
std::string RefusalWhy(const TDiscoveredUnit& f) {
  return TextOf(f.Refusal == TRefusal::IpFilter        ? kTextRefusesAccessDenied
                : f.Refusal == TRefusal::TcpSetupOff   ? kTextRefusesTcpSetupOff
                : f.State == TDiscoveryState::IpFilter ? kTextRefusesAtOnce
                                                       : kTextRefusesBeforePrompt);
}

}  // namespace

// A block written with host bits set (127.0.1.0/16) is the block that
// holds it: say which one is searched.
std::string BlockSearchedNote(const std::string& network) {
  const std::size_t slash = network.find('/');
  if (slash == std::string::npos) return "";
  std::uint32_t base = 0;
  // ParseNetwork took it: one or two digits, 16 to 32.
  const int bits = ParseNumber(std::string_view(network).substr(slash + 1), 16, 32).value_or(32);
  std::uint32_t mask = bits >= 32 ? 0xffffffffu : ~(0xffffffffu >> bits);
  if (ParseDottedAddress(network.substr(0, slash), base) && (base & ~mask) != 0)
    return TextOf(kTextHostBits,
                  {network, DottedAddress(base & mask) + "/" + std::to_string(bits)});
  return "";
}

TDiscoverRow DiscoverRowOf(const TDiscoveredUnit& f) {
  TDiscoverRow r;
  r.Unit = f.State == TDiscoveryState::Unit;
  // A unit that refuses administration over TCP is a unit all the same:
  // its row always shows, with why.
  r.Refuses = f.State == TDiscoveryState::IpFilter || f.State == TDiscoveryState::TcpSetupOff;
  if (r.Refuses) {
    r.State = f.State == TDiscoveryState::IpFilter ? "ip-filter" : "tcp-setup-off";
    r.Why = RefusalWhy(f);
  } else if (!r.Unit) {
    r.Why = MessageLine(f.Messages);
    if (r.Why.empty()) r.Why = TextOf(kTextNoUnitAnswered);
  }
  return r;
}

void HoldFound(TQuillboxConnection& c, const TDiscoveredUnit& f) {
  c.SerialMode = false;
  c.Current = f.Settings;
  c.CurrentShown = f.Shown;
  c.HeartBeatSupport = f.HeartBeatSupport;
  c.EnqAckSupport = f.EnqAckSupport;
}

std::string DiscoverHeader() {
  // The other headings are the names of the JSON keys, and so the same in
  // every language.
  return Column(TextOf(kTextDiscoverAddress), 15) + Column("PORT", 5) + Column("MAC", 17) +
         Column("IP", 15) + Column("FIRMWARE", 24) + "TCPSETUP";
}

std::string DiscoverLine(const TDiscoveredUnit& f, bool json, const std::string& state,
                         const std::string& why) {
  const bool isUnit = f.State == TDiscoveryState::Unit;
  if (json) {
    // Every key of docs/discover.schema.json, null where it is not known;
    // a unit's settings are its "device", and their record names stay at
    // the top too, where the first versions put them.
    TUnit unit;
    unit.Host = f.Address;
    unit.Port = f.Port;
    TJson object = UnitObject(unit);
    object["state"] = isUnit ? "found" : state.empty() ? "no-unit" : state;
    object["error"] = isUnit ? TJson() : TJson(why);
    object["mac"] = nullptr;
    object["firmware"] = nullptr;
    object["device"] = nullptr;
    if (isUnit) {
      TQuillboxConnection c;
      HoldFound(c, f);
      SetDevice(object, c);
      object.update(ShowAliases(c));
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

}  // namespace fleet
