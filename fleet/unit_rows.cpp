/*
 * Turns what searches, hosts files, backup files and result lines say about units into TUnitRow
 * values, folds these into one vector, and renders the rows as cells, sort keys, CSV or JSON
 * lines. A source function first builds a row and marks it with its Action; MergeRow then finds
 * the matching row, and TakeRow reads that Action to decide whether new values replace old ones or
 * only fill gaps. A unit's settings travel as JSON text in Device and are parsed again when cells
 * or JSON lines are made. The functions share no changing state, only the constant column table,
 * so the vector belongs to the caller.
 */
#include "fleet/unit_rows.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <system_error>

#include "fleet/backup.h"
#include "fleet/discover.h"
#include "fleet/hosts.h"
#include "fleet/json.h"
#include "fleet/unit.h"
#include "lang/text_numbers.h"
#include "util/text.h"

namespace fleet {
namespace {

struct TColumnInfo {
  TUnitColumn Column;
  const char* Key;
  const char* Field;  // the show object's name of a setting; null for the others
};

// Info indexes this table by the enum's value, so entries must stand in the order of TUnitColumn.
// A new column needs its entry at the same position and a higher kUnitColumnCount, or keys and
// cells shift against each other.
constexpr TColumnInfo kColumns[kUnitColumnCount] = {
    {TUnitColumn::Address, "address", nullptr},
    {TUnitColumn::Mac, "mac", nullptr},
    {TUnitColumn::Firmware, "firmware", nullptr},
    {TUnitColumn::Model, "model", nullptr},
    {TUnitColumn::Speed, "speed", "Speed"},
    {TUnitColumn::DataBits, "databits", "DataBits"},
    {TUnitColumn::Parity, "parity", "Parity"},
    {TUnitColumn::StopBits, "stopbits", "StopBits"},
    {TUnitColumn::Flow, "flow", "FlowControl"},
    {TUnitColumn::Ip, "ip", "IpAddress"},
    {TUnitColumn::Mask, "mask", "SubnetMask"},
    {TUnitColumn::Gateway, "gateway", "Gateway"},
    {TUnitColumn::DataPort, "dataport", "DataPort"},
    {TUnitColumn::TcpSetup, "tcpsetup", "TcpSetup"},
    {TUnitColumn::IpFilter, "ipfilter", "AccessAddress"},
    {TUnitColumn::State, "state", nullptr},
    {TUnitColumn::Reason, "reason", nullptr},
    {TUnitColumn::Action, "action", nullptr},
    {TUnitColumn::Time, "time", nullptr},
};

const TColumnInfo& Info(TUnitColumn column) { return kColumns[static_cast<int>(column)]; }

const char* ActionKey(TRowAction action) {
  switch (action) {
    case TRowAction::None:
      return "";
    case TRowAction::Search:
      return "search";
    case TRowAction::Hosts:
      return "hosts";
    case TRowAction::BackupFile:
      return "backup-file";
    case TRowAction::Read:
      return "read";
    case TRowAction::Backup:
      return "backup";
    case TRowAction::Apply:
      return "apply";
    case TRowAction::Restore:
      return "restore";
    case TRowAction::Check:
      return "check";
    case TRowAction::Settings:
      return "settings";
  }
  // Reached only by a value outside the enumerators. Without a default in the switch, a compiler
  // can warn when a new action has no key.
  return "";
}

// A number becomes its JSON digits, 9600 giving "9600". Booleans, arrays and objects give an empty
// text, which UnitCells turns into an unknown cell.
std::string Text(const TJson& v) {
  if (v.is_string()) return v.get<std::string>();
  if (v.is_number()) return v.dump();
  return "";
}

// A member of another type counts as missing: {"mac": 5} gives an empty text instead of the
// exception that get would throw.
std::string StringOr(const TJson& object, const char* name) {
  if (!object.is_object()) return "";
  auto at = object.find(name);
  return at != object.end() && at->is_string() ? at->get<std::string>() : "";
}

std::string LocalTime(std::time_t when) {
  std::tm tm{};
  localtime_r(&when, &tm);
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &tm);
  return text;
}

// "2027-01-03T14:05:09Z" as backup writes it; 0 for anything else.
std::time_t UtcTime(const std::string& text) {
  std::tm tm{};
  int y, mo, d, h, mi, s;
  char z = 0;
  // All seven conversions must succeed, so a time without its zone letter stops at six and gives
  // 0.
  if (std::sscanf(text.c_str(), "%4d-%2d-%2dT%2d:%2d:%2d%c", &y, &mo, &d, &h, &mi, &s, &z) != 7 ||
      z != 'Z')
    return 0;
  // tm counts years from 1900 and months from 0: 2027-01 becomes 127 and 0.
  tm.tm_year = y - 1900;
  tm.tm_mon = mo - 1;
  tm.tm_mday = d;
  tm.tm_hour = h;
  tm.tm_min = mi;
  tm.tm_sec = s;
  // timegm reads the fields as UTC; mktime would shift the time by the local zone.
  return timegm(&tm);
}

// Zero-padded to 20 digits, the length of the largest 64-bit number, so that comparing texts
// compares values. Unpadded, "9600" would sort after "115200".
std::string Padded(unsigned long long n) {
  char text[24];
  std::snprintf(text, sizeof text, "%020llu", n);
  return text;
}

// Tells results that come from a unit or a search from values read out of files. TakeRow lets the
// first kind overwrite and the second mostly fill in, so a new action must be put on the right
// side here.
bool IsLive(TRowAction action) {
  return action != TRowAction::None && action != TRowAction::Hosts &&
         action != TRowAction::BackupFile;
}

}  // namespace

void TakeRow(TUnitRow& into, TUnitRow from) {
  if (IsLive(from.Action)) {
    // The settings from a hosts file and the BackupFile already in the row stay, since a live
    // result does not carry them over. An empty MAC or firmware text does not erase a known one
    // either.
    into.Unit.Host = from.Unit.Host;
    into.Unit.Port = from.Unit.Port;
    if (!from.Mac.empty()) into.Mac = from.Mac;
    if (!from.Firmware.empty()) into.Firmware = from.Firmware;
    // A change sent whose outcome was not seen leaves what the unit holds
    // unknown; any other result without a screen touched nothing.
    if (!from.Device.empty())
      into.Device = std::move(from.Device);
    else if (from.State == "unverified")
      into.Device.clear();
    // The outcome is replaced as a whole, empty texts included, so that an old error never stands
    // beside a new state. A search brings no Line and so clears the old one, after which
    // UnitsJsonLines builds a line from the row.
    into.Action = from.Action;
    into.State = std::move(from.State);
    into.Reason = std::move(from.Reason);
    into.Error = std::move(from.Error);
    into.Changes = std::move(from.Changes);
    into.Time = from.Time;
    into.Line = std::move(from.Line);
    return;
  }
  // Values from a file leave the row's host and port alone. A non-empty settings list replaces the
  // earlier list whole, not key by key.
  if (!from.Unit.Settings.empty()) into.Unit.Settings = from.Unit.Settings;
  if (!from.BackupFile.empty()) into.BackupFile = from.BackupFile;
  if (into.Mac.empty()) into.Mac = from.Mac;
  if (into.Firmware.empty()) into.Firmware = from.Firmware;
  if (into.Device.empty()) into.Device = std::move(from.Device);
  // State and time are taken only by a row that had no action yet. A backup merged into a hosts
  // file row may supply its MAC and Device, but the row keeps the Hosts action and its time.
  if (into.Action == TRowAction::None) {
    into.Action = from.Action;
    into.State = std::move(from.State);
    into.Time = from.Time;
  }
}

const char* UnitColumnKey(TUnitColumn column) { return Info(column).Key; }

// Case is ignored and "plastic" is looked for first, so a text with both words gives "plastic".
std::string ModelOfFirmware(std::string_view firmware) {
  const std::string lower = LowerText(std::string(firmware));
  if (lower.find("plastic") != std::string::npos) return "plastic";
  if (lower.find("metal") != std::string::npos) return "metal";
  return "";
}

std::vector<std::optional<std::string>> UnitCells(const TUnitRow& row) {
  auto known = [](std::string text) -> std::optional<std::string> {
    if (text.empty()) return std::nullopt;
    return text;
  };
  std::vector<std::optional<std::string>> cells(kUnitColumnCount);
  auto cell = [&](TUnitColumn c) -> std::optional<std::string>& {
    return cells[static_cast<std::size_t>(c)];
  };
  cell(TUnitColumn::Address) = row.Unit.Label();
  cell(TUnitColumn::Mac) = known(row.Mac);
  cell(TUnitColumn::Firmware) = known(row.Firmware);
  cell(TUnitColumn::Model) = known(ModelOfFirmware(row.Firmware));
  cell(TUnitColumn::State) = known(row.State);
  cell(TUnitColumn::Reason) = known(row.Reason);
  cell(TUnitColumn::Action) = known(ActionKey(row.Action));
  if (row.Time != 0) cell(TUnitColumn::Time) = LocalTime(row.Time);
  TJson device;
  std::string why;
  // Without a readable Device the setting cells stay nullopt, while those filled above are still
  // returned.
  if (row.Device.empty() || !ParseJsonObject(row.Device, device, why)) return cells;
  for (const TColumnInfo& info : kColumns) {
    if (!info.Field) continue;
    auto at = device.find(info.Field);
    if (at == device.end() || at->is_null()) continue;
    std::string text = Text(*at);
    // No filter is the address 0.0.0.0; the unit's menu calls it off.
    if (info.Column == TUnitColumn::IpFilter && text == "0.0.0.0") text = "Off";
    cell(info.Column) = known(text);
  }
  return cells;
}

// Builds the whole row, parsing Device, to return one cell; for several columns call UnitCells
// once.
std::optional<std::string> UnitCell(const TUnitRow& row, TUnitColumn column) {
  return UnitCells(row)[static_cast<std::size_t>(column)];
}

// The leading "0" puts parsed values before the "1" of plain texts, and an unknown cell's empty
// key sorts before both. A filter shown as "Off" becomes "1off" and follows the addresses.
std::string UnitSortKey(const TUnitRow& row, TUnitColumn column,
                        const std::optional<std::string>& cell) {
  if (!cell) return "";
  std::uint32_t address = 0;
  switch (column) {
    case TUnitColumn::Address:
      // Addresses before host names, each by value, then by port.
      if (ParseDottedAddress(row.Unit.Host, address))
        return "0" + Padded(address) + Padded(static_cast<unsigned>(row.Unit.Port));
      return "1" + LowerText(row.Unit.Host) + Padded(static_cast<unsigned>(row.Unit.Port));
    case TUnitColumn::Ip:
    case TUnitColumn::Mask:
    case TUnitColumn::Gateway:
    case TUnitColumn::IpFilter:
      if (ParseDottedAddress(*cell, address)) return "0" + Padded(address);
      return "1" + LowerText(*cell);
    case TUnitColumn::Speed:
    case TUnitColumn::DataBits:
    case TUnitColumn::StopBits:
    case TUnitColumn::DataPort:
      // At most 19 digits pass, and 9999999999999999999 still fits 64 bits, so stoull cannot
      // throw. Longer digit strings sort as text.
      if (!cell->empty() &&
          std::all_of(cell->begin(), cell->end(), [](char c) { return c >= '0' && c <= '9'; }) &&
          cell->size() < 20)
        return "0" + Padded(std::stoull(*cell));
      return "1" + LowerText(*cell);
    case TUnitColumn::Time:
      // Taken from the row, because local time text repeats an hour when clocks go back.
      return Padded(static_cast<unsigned long long>(row.Time));
    default:
      return LowerText(*cell);
  }
}

bool RowFromDiscovery(const TDiscoveredUnit& found, TUnitRow& row) {
  const TDiscoverRow d = DiscoverRowOf(found);
  // Leaves the caller's row untouched when nothing answered.
  if (!d.Unit && !d.Refuses) return false;
  row = TUnitRow{};
  row.Unit.Host = found.Address;
  row.Unit.Port = found.Port;
  row.Action = TRowAction::Search;
  row.Time = std::time(nullptr);
  // A refusal has no screen. Its state goes into Reason and State stays empty, so TakeRow keeps a
  // Device seen earlier.
  if (d.Refuses) {
    row.Reason = d.State;
    row.Error = d.Why;
    return true;
  }
  TQuillboxConnection c;
  HoldFound(c, found);
  row.Device = JsonLine(ShowObject(c));
  row.Mac = Cp1250ToUtf8(found.Settings.MacAddress);
  row.Firmware = Cp1250ToUtf8(found.Settings.Firmware);
  return true;
}

TUnitRow RowFromResult(const TUnit& unit, const std::string& line, TRowAction action,
                       std::time_t when) {
  TUnitRow row;
  row.Unit = unit;
  row.Action = action;
  row.Time = when;
  // The line is kept even if it does not parse; such a row has no state, but still exports the
  // line as it came.
  row.Line = line;
  TJson object;
  std::string why;
  if (!ParseJsonObject(line, object, why)) return row;
  row.State = StringOr(object, "state");
  row.Reason = StringOr(object, "reason");
  row.Error = StringOr(object, "error");
  // A warning fills Error only when the result has no error text.
  if (row.Error.empty()) row.Error = StringOr(object, "warning");
  if (auto c = object.find("changes"); c != object.end() && c->is_object())
    row.Changes = JsonLine(*c);
  row.Mac = StringOr(object, "mac");
  row.Firmware = StringOr(object, "firmware");
  if (auto d = object.find("device"); d != object.end() && d->is_object())
    row.Device = JsonLine(*d);
  return row;
}

bool RowsFromHostsFile(const std::string& fileName, int defaultPort, std::vector<TUnitRow>& rows,
                       std::vector<std::string>& notes, std::string& error) {
  std::vector<TUnit> units;
  if (!ReadHostsFile(fileName, defaultPort, units, notes, error)) return false;
  const std::time_t now = std::time(nullptr);
  for (TUnit& unit : units) {
    TUnitRow row;
    row.State = unit.State;  // a result line of the tool keeps its state
    // Moved only after State was copied from it, since a moved-from text has no certain content.
    row.Unit = std::move(unit);
    row.Action = TRowAction::Hosts;
    row.Time = now;
    rows.push_back(std::move(row));
  }
  return true;
}

bool RowsFromBackupDir(const std::string& dir, std::vector<TUnitRow>& rows,
                       std::vector<std::string>& notes, std::string& error) {
  std::error_code ec;
  std::vector<std::filesystem::path> files;
  for (const auto& entry : std::filesystem::directory_iterator(dir, ec)) {
    const std::string name = entry.path().filename().string();
    // Cuts the five characters of ".json": "00-20-4A-12-34-56.json" leaves the MAC address. The
    // size test keeps the subtraction from wrapping on shorter names.
    std::string mac = name.size() > 5 ? name.substr(0, name.size() - 5) : "";
    std::string canonical;
    // Only the files backup names (by a MAC address) are backups.
    if (name.ends_with(".json") && BackupFileName(mac, canonical) && canonical == name)
      files.push_back(entry.path());
  }
  // A folder that cannot be opened sets ec and gives an empty loop, so this test must precede the
  // one for no files, which would report the wrong reason.
  if (ec) {
    error = dir + ": " + SystemReason(ec.value());
    return false;
  }
  if (files.empty()) {
    error = TextOf(kTextNoBackups, {dir});
    return false;
  }
  // Directory order is unspecified; sorting makes rows and notes come out the same each time.
  std::sort(files.begin(), files.end());
  for (const std::filesystem::path& path : files) {
    std::string content, why;
    TUnitRow row;
    // A file that fails either step becomes a note and the others go on, so the result can be true
    // with no row added.
    if (!ReadInputFile(path.string(), 1 << 20, content, why) ||
        !RowFromBackupText(content, path.string(), row, why)) {
      notes.push_back(path.string() + ": " + why);
      continue;
    }
    rows.push_back(std::move(row));
  }
  return true;
}

bool RowFromBackupText(std::string_view text, const std::string& path, TUnitRow& row,
                       std::string& why) {
  TJson object;
  if (!ParseJsonObject(text, object, why)) return false;
  row = TUnitRow{};
  const std::string host = StringOr(object, "host");
  // Where the unit was reached is service-port; a backup of the first
  // versions has it as port, which now is the unit's data port.
  const bool service = object.contains("service-port");
  auto port = object.find(service ? "service-port" : "port");
  // The checks run in this order because each needs the one before. Negative numbers, fractions
  // and texts are refused by type, then 0 and 65536 by range in 64 bits, before the value is
  // narrowed to int.
  if (!IsHostText(host) || port == object.end() || !port->is_number_unsigned() ||
      port->get<std::uint64_t>() < 1 || port->get<std::uint64_t>() > 65535) {
    why = TextOf(kTextNoUnitAddress);
    return false;
  }
  row.Unit.Host = host;
  row.Unit.Port = port->get<int>();
  row.Time = UtcTime(StringOr(object, "time"));
  row.Mac = StringOr(object, "mac");
  if (row.Mac.empty()) row.Mac = StringOr(object, "MacAddress");
  row.Firmware = StringOr(object, "firmware");
  if (row.Firmware.empty()) row.Firmware = StringOr(object, "Firmware");
  // Removes what is not a setting, so Device holds the rest. With service-port present, a port
  // member stays in it. The erasing comes last because host, port and time are read from the same
  // object.
  object.erase("host");
  object.erase(service ? "service-port" : "port");
  object.erase("time");
  row.Device = JsonLine(object);
  row.Action = TRowAction::BackupFile;
  row.BackupFile = path;
  return true;
}

// "00:20:4a:12:34:56" and "00-20-4A-12-34-56" both give the latter.
std::string MacKey(std::string_view mac) {
  std::string key;
  for (char c : mac)
    key += c == ':' ? '-' : static_cast<char>(UpperChar(static_cast<unsigned char>(c)));
  return key;
}

std::size_t MergeRow(std::vector<TUnitRow>& rows, TUnitRow row) {
  const std::string mac = MacKey(row.Mac);
  const std::string label = row.Unit.Label();
  std::size_t at = rows.size();
  // The whole table is searched by MAC before any address is compared, so a unit that moved finds
  // its own row even if an earlier row has its new address. Here at == rows.size() means not found
  // and ends both loops.
  for (std::size_t i = 0; i < rows.size() && at == rows.size(); ++i)
    if (!mac.empty() && MacKey(rows[i].Mac) == mac) at = i;
  // Two different known MACs at one address stay separate rows, as when another unit has taken
  // over the address.
  for (std::size_t i = 0; i < rows.size() && at == rows.size(); ++i)
    if ((mac.empty() || rows[i].Mac.empty()) && rows[i].Unit.Label() == label) at = i;
  if (at == rows.size()) {
    rows.push_back(std::move(row));
    return at;
  }
  TakeRow(rows[at], std::move(row));
  return at;
}

std::string UnitsCsv(const std::vector<TUnitRow>& rows, const std::vector<TUnitColumn>& columns) {
  std::string out;
  for (std::size_t c = 0; c < columns.size(); ++c)
    out += std::string(c ? "," : "") + UnitColumnKey(columns[c]);
  out += "\r\n";
  for (const TUnitRow& row : rows) {
    // Made once per row, so Device is parsed once however many columns are asked for.
    const std::vector<std::optional<std::string>> cells = UnitCells(row);
    for (std::size_t c = 0; c < columns.size(); ++c)
      out += std::string(c ? "," : "") +
             CsvCell(cells[static_cast<std::size_t>(columns[c])].value_or(""));
    out += "\r\n";
  }
  return out;
}

std::string UnitsJsonLines(const std::vector<TUnitRow>& rows) {
  std::string out;
  for (const TUnitRow& row : rows) {
    if (!row.Line.empty()) {
      out += row.Line + "\n";
      continue;
    }
    TJson line = UnitObject(row.Unit);
    if (!row.Mac.empty()) line["mac"] = row.Mac;
    if (!row.Firmware.empty()) line["firmware"] = row.Firmware;
    TJson device;
    std::string why;
    // Parsed so that it nests as an object and not as quoted text; a Device that does not parse is
    // left out.
    if (!row.Device.empty() && ParseJsonObject(row.Device, device, why)) line["device"] = device;
    if (!row.Unit.Settings.empty()) {
      TJson own = TJson::object();
      // For a key given twice the later value stands.
      for (const TSetting& s : row.Unit.Settings) own[s.Key] = Cp1250ToUtf8(s.Value);
      line["settings"] = own;
    }
    out += JsonLine(line) + "\n";
  }
  return out;
}

}  // namespace fleet
