#include "device/settings_table.h"

#include <algorithm>
#include <array>
#include <limits>
#include <optional>
#include <type_traits>

#include "lang/text_numbers.h"
#include "util/address.h"
#include "util/number.h"
#include "util/text.h"

namespace {

using F = TParamField;
using G = TSettingGroup;
using K = TSettingKind;
using P = TQuillboxParams;

constexpr TSettingChoice kDownloadChoices[] = {{"RAW", 1}, {"RepBuf", 2}};
constexpr TSettingChoice kDataBitsChoices[] = {{"7", 7}, {"8", 8}};
constexpr TSettingChoice kParityChoices[] = {
    {"N", 'N'}, {"O", 'O'}, {"E", 'E'}, {"M", 'M', "mark"}, {"S", 'S', "space"}};
constexpr TSettingChoice kStopBitsChoices[] = {{"1", 1}, {"2", 2}};
constexpr TSettingChoice kFlowChoices[] = {
    {"none", 0}, {"rts/cts", 1}, {"xon/xoff", 2}, {"heartbeat", 3}, {"enqack", 4}};
constexpr TSettingChoice kSwitchChoices[] = {{"on", 1}, {"off", 0}};

constexpr std::uint32_t Pair(std::uint16_t low, std::uint16_t high) {
  return static_cast<std::uint32_t>(low) << 16 | high;
}
constexpr std::uint16_t Low(std::uint32_t v) { return static_cast<std::uint16_t>(v >> 16); }
constexpr std::uint16_t High(std::uint32_t v) { return static_cast<std::uint16_t>(v & 0xFFFF); }

// The accessors of a number field of the record.
#define QB_NUMBER(member, type)                                                               \
  .Get =                                                                                      \
      [](const P& p) {                                                                        \
        return static_cast<std::uint32_t>(static_cast<std::make_unsigned_t<type>>(p.member)); \
      },                                                                                      \
  .Set = [](P& p, std::uint32_t v) { p.member = static_cast<type>(v); }
#define QB_PAIR(low, high)                                                                  \
  .Get = [](const P& p) { return Pair(p.low, p.high); }, .Set = [](P& p, std::uint32_t v) { \
    p.low = Low(v);                                                                         \
    p.high = High(v);                                                                       \
  }

// In the order of the menu screen.
constexpr TSettingRow kRows[] = {
    {.Field = F::Firmware,
     .Group = G::Unit,
     .Kind = K::Text,
     .Label = menu_label::Header,
     .TextField = &P::Firmware,
     .JsonName = "Firmware",
     .Key = "firmware",
     .WindowLabel = "WQB_Lab_Firmware"},
    {.Field = F::MacAddress,
     .Group = G::Unit,
     .Kind = K::Text,
     .Label = menu_label::MacAddress,
     .TextField = &P::MacAddress,
     .JsonName = "MacAddress",
     .Key = "mac",
     .WindowLabel = "WQB_Lab_MAC"},
    {.Field = F::DownloadMethod,
     .Group = G::Serial,
     .Kind = K::Words,
     .Label = menu_label::DownloadMethod,
     .Command = "&F",
     .Words = kDownloadWords,
     QB_NUMBER(DownloadMethod, std::uint8_t),
     .JsonName = "DownloadMethod",
     .Key = "download",
     .Settable = true,
     .Choices = kDownloadChoices,
     .Help = "flash buffer download method (RepBuf switches the network virtual terminal on, RAW "
             "off)",
     .ScriptStep = 1,
     .WindowLabel = "WQB_Lab_DLMethod",
     .Texts = {kTextFlashOff}},
    {.Field = F::VirtualTerminal,
     .Group = G::Serial,
     .Kind = K::Words,
     .Label = menu_label::VirtualTerminal,
     .Command = "V",
     .Words = kSwitchWords,
     QB_NUMBER(VirtualTerminal, std::uint8_t),
     .JsonName = "VirtualTerminal",
     .Key = "download",
     .ScriptStep = 2,
     .WindowLabel = "WQB_Lab_DLMethod"},
    {.Field = F::Speed,
     .Group = G::Serial,
     .Kind = K::Number,
     .Label = menu_label::Speed,
     .Command = "&B",
     QB_NUMBER(Speed, std::uint32_t),
     .JsonName = "Speed",
     .Key = "speed",
     .Settable = true,
     .Numbers = kSpeeds,
     .Help = "baud rate of the data input",
     .ScriptStep = 3,
     .WindowLabel = "WQB_Lab_BaudRate"},
    {.Field = F::DataBits,
     .Group = G::Serial,
     .Kind = K::Number,
     .Label = menu_label::DataBits,
     .Command = "&D",
     QB_NUMBER(DataBits, std::uint32_t),
     .JsonName = "DataBits",
     .Key = "databits",
     .Settable = true,
     .Choices = kDataBitsChoices,
     .Help = "data bits of the data input",
     .ScriptStep = 4,
     .WindowLabel = "WQB_Lab_DataBits"},
    {.Field = F::Parity,
     .Group = G::Serial,
     .Kind = K::Letter,
     .Label = menu_label::Parity,
     .Command = "&P",
     QB_NUMBER(Parity, char),
     .JsonName = "Parity",
     .Key = "parity",
     .Settable = true,
     .Choices = kParityChoices,
     .Help = "parity of the data input: none, odd, even, mark or space",
     .ScriptStep = 5,
     .WindowLabel = "WQB_Lab_Parity",
     .Texts = {kTextParityNone, kTextParityOdd, kTextParityEven}},
    {.Field = F::StopBits,
     .Group = G::Serial,
     .Kind = K::Number,
     .Label = menu_label::StopBits,
     .Command = "&S",
     QB_NUMBER(StopBits, std::uint32_t),
     .JsonName = "StopBits",
     .Key = "stopbits",
     .Settable = true,
     .Choices = kStopBitsChoices,
     .Help = "stop bits of the data input",
     .ScriptStep = 6,
     .WindowLabel = "WQB_Lab_StopBits"},
    {.Field = F::FlowControl,
     .Group = G::Serial,
     .Kind = K::Words,
     .Label = menu_label::FlowControl,
     .Command = "&C",
     .Words = kFlowWords,
     .CommandBase = 1,
     QB_NUMBER(FlowControl, std::uint8_t),
     .JsonName = "FlowControl",
     .Key = "flow",
     .Settable = true,
     .Choices = kFlowChoices,
     .Help = "flow control of the data input (heartbeat and enqack where the device offers them)",
     .ScriptStep = 7,
     .WindowLabel = "WQB_Lab_FlowCtrl",
     .Texts = {kTextFlowNone, kTextFlowXonXoffSingle, kTextFlowXonXoffHeartBeat}},
    {.Field = F::IpAddress,
     .Group = G::Network,
     .Kind = K::Address,
     .Label = menu_label::IpAddress,
     .Command = "I",
     .TextField = &P::IpAddress,
     .JsonName = "IpAddress",
     .Key = "ip",
     .Settable = true,
     .Help = "the unit's IP address; network identity: over TCP only with --net-changes; "
             "addresses are written without leading zeros",
     .ScriptStep = 11,
     .WindowLabel = "WQB_Lab_IP"},
    {.Field = F::DataPort,
     .Group = G::Serial,
     .Kind = K::Port,
     .Label = menu_label::DataPort,
     .Command = "J",
     QB_NUMBER(DataPort, std::uint16_t),
     .JsonName = "DataPort",
     .Key = "port",
     .Settable = true,
     .Low = 0,
     .High = 65535,
     .Help = "data download port (0 ... 65535)",
     .ScriptStep = 8,
     .WindowLabel = "WQB_Lab_DDLPort"},
    {.Field = F::SubnetMask,
     .Group = G::Network,
     .Kind = K::Address,
     .Label = menu_label::SubnetMask,
     .Command = "M",
     .TextField = &P::SubnetMask,
     .JsonName = "SubnetMask",
     .Key = "mask",
     .Settable = true,
     .Help = "its subnet mask; network identity, as ip",
     .ScriptStep = 10,
     .WindowLabel = "WQB_Lab_SubnetMask"},
    {.Field = F::Gateway,
     .Group = G::Network,
     .Kind = K::Address,
     .Label = menu_label::Gateway,
     .Command = "G",
     .TextField = &P::Gateway,
     .JsonName = "Gateway",
     .Key = "gateway",
     .Settable = true,
     .Help = "its gateway; network identity, as ip",
     .ScriptStep = 9,
     .WindowLabel = "WQB_Lab_Gateway"},
    {.Field = F::AccessAddress,
     .Group = G::Access,
     .Kind = K::Address,
     .Label = menu_label::AccessAddress,
     .Command = "W",
     .TextField = &P::AccessAddress,
     .JsonName = "AccessAddress",
     .Key = "access",
     .Settable = true,
     .Help = "IP filter: the only client address allowed; the access mask follows it; 0.0.0.0 "
             "switches the filter off; turning a filter on over TCP needs --yes",
     .ScriptStep = 14,
     .WindowLabel = "WQB_Lab_AcsAddr"},
    {.Field = F::AccessMask,
     .Group = G::Access,
     .Kind = K::Address,
     .Label = menu_label::AccessMask,
     .Command = "N",
     .TextField = &P::AccessMask,
     .JsonName = "AccessMask",
     .Key = "access",
     .ScriptStep = 15,
     .WindowLabel = "WQB_Lab_AcsAddr"},
    {.Field = F::XPorts,
     .Group = G::Access,
     .Kind = K::PortPair,
     .Label = menu_label::XPorts,
     .Command = "x",
     QB_PAIR(XPortLow, XPortHigh),
     .JsonName = "XPort",
     .Key = "x-ports",
     .ScriptStep = 12},
    {.Field = F::YPorts,
     .Group = G::Access,
     .Kind = K::PortPair,
     .Label = menu_label::YPorts,
     .Command = "y",
     QB_PAIR(YPortLow, YPortHigh),
     .JsonName = "YPort",
     .Key = "y-ports",
     .ScriptStep = 13},
    {.Field = F::TcpSetup,
     .Group = G::Access,
     .Kind = K::Words,
     .Label = menu_label::TcpSetup,
     .Command = "%S",
     .Words = kSwitchWords,
     QB_NUMBER(TcpSetup, std::uint8_t),
     .JsonName = "TcpSetup",
     .Key = "tcpsetup",
     .Settable = true,
     .Choices = kSwitchChoices,
     .Help = "remote administration over TCP; switching it off over TCP ends remote "
             "administration and needs --yes",
     .ScriptStep = 16,
     .WindowLabel = "WQB_Lab_TCPSetup",
     .Texts = {kTextTcpSetupIsDisabled, kTextTcpSetupIsEnabled, kTextTcpSetupDisable,
               kTextTcpSetupEnable}},
};

#undef QB_NUMBER
#undef QB_PAIR

static_assert(std::size(kRows) == kParamFieldCount);

constexpr bool EveryFieldOnce() {
  for (int f = 0; f < kParamFieldCount; ++f) {
    int n = 0;
    for (const TSettingRow& r : kRows) n += static_cast<int>(r.Field) == f;
    if (n != 1) return false;
  }
  return true;
}
static_assert(EveryFieldOnce(), "every field of the record has one row");

constexpr bool EveryRowHeld() {
  for (const TSettingRow& r : kRows)
    if ((r.TextField != nullptr) == (r.Get != nullptr) || (r.Get != nullptr) != (r.Set != nullptr))
      return false;
  return true;
}
static_assert(EveryRowHeld(), "a row is held as text or as a number, never both");

// A number that set takes needs its values: a value the row cannot check
// would otherwise reach the command as whatever it happens to be.
constexpr bool EverySettableNumberBounded() {
  for (const TSettingRow& r : kRows) {
    if (!r.Settable) continue;
    const bool bounded = !r.Choices.empty() || !r.Numbers.empty() || r.Low < r.High;
    if ((r.Kind == K::Number || r.Kind == K::Port) && !bounded) return false;
    if (r.Kind == K::Port && r.Choices.empty() && r.High > 65535) return false;
  }
  return true;
}
static_assert(EverySettableNumberBounded(), "every number set takes has its choices or range");

constexpr std::size_t kSettableCount = static_cast<std::size_t>(std::count_if(
    std::begin(kRows), std::end(kRows), [](const TSettingRow& r) { return r.Settable; }));

constexpr auto kSettable = [] {
  std::array<const TSettingRow*, kSettableCount> rows{};
  std::size_t n = 0;
  for (const TSettingRow& r : kRows)
    if (r.Settable) rows[n++] = &r;
  return rows;
}();

std::string Joined(std::span<const TSettingChoice> choices, std::string_view last) {
  std::string out;
  for (std::size_t i = 0; i < choices.size(); ++i)
    out += std::string(i == 0                    ? ""
                       : i + 1 == choices.size() ? last
                                                 : std::string_view(", ")) +
           std::string(choices[i].Word);
  return out;
}

std::string Range(const TSettingRow& row) {
  return std::to_string(row.Low) + ".." + std::to_string(row.High);
}

}  // namespace

std::span<const TSettingRow> SettingRows() { return kRows; }

const TSettingRow& SettingRow(TParamField field) {
  for (const TSettingRow& r : kRows)
    if (r.Field == field) return r;
  return kRows[0];  // not reached: every field has its row
}

const TSettingRow* SettingByKey(std::string_view key) {
  for (const TSettingRow* r : kSettable)
    if (r->Key == key) return r;
  return nullptr;
}

std::span<const TSettingRow* const> SettableRows() { return kSettable; }

bool SettingDiffers(const TSettingRow& row, const TQuillboxParams& a, const TQuillboxParams& b) {
  if (row.TextField) return a.*row.TextField != b.*row.TextField;
  return row.Get(a) != row.Get(b);
}

std::string SettingMenuText(const TSettingRow& row, const TQuillboxParams& p) {
  if (row.TextField) return p.*row.TextField;
  const std::uint32_t v = row.Get(p);
  switch (row.Kind) {
    case K::Words:
      return v < row.Words.size() ? std::string(row.Words[v]) : std::to_string(v);
    case K::Letter:
      return v ? std::string(1, static_cast<char>(v)) : std::string();
    case K::PortPair:
      return std::to_string(Low(v)) + "." + std::to_string(High(v));
    default:
      return std::to_string(v);
  }
}

bool TakeSettingValue(const TSettingRow& row, std::string_view value, TQuillboxParams& p) {
  if (row.TextField) {
    if (value.empty()) return false;
    p.*row.TextField = std::string(value);
    return true;
  }
  std::optional<std::uint32_t> v;
  switch (row.Kind) {
    case K::Words:
      for (std::size_t i = 0; i < row.Words.size() && !v; ++i)
        if (SameText(row.Words[i], value)) v = static_cast<std::uint32_t>(i);
      break;
    case K::Letter:
      if (!value.empty()) v = static_cast<unsigned char>(value.front());
      break;
    case K::Port:
      v = ParseDecimal(value, 65535);
      break;
    case K::PortPair: {
      const std::size_t dot = value.find('.');
      if (dot == std::string_view::npos) break;
      auto low = ParseDecimal(value.substr(0, dot), 65535);
      auto high = ParseDecimal(value.substr(dot + 1), 65535);
      if (low && high)
        v = Pair(static_cast<std::uint16_t>(*low), static_cast<std::uint16_t>(*high));
      break;
    }
    default:
      v = ParseDecimal(value, std::numeric_limits<std::uint32_t>::max());
      break;
  }
  if (!v) return false;
  row.Set(p, *v);
  return true;
}

std::string SettingCommandValue(const TSettingRow& row, const TQuillboxParams& p) {
  if (row.Kind == K::Words)
    return std::to_string(static_cast<unsigned long>(row.Get(p)) + row.CommandBase);
  if (row.Kind == K::Letter) return std::string(1, static_cast<char>(row.Get(p)));
  return SettingMenuText(row, p);
}

std::string SettingKeyText(const TSettingRow& row, const TQuillboxParams& p) {
  if (row.TextField || row.Choices.empty() || row.Kind != K::Words) return SettingMenuText(row, p);
  const std::uint32_t v = row.Get(p);
  for (const TSettingChoice& c : row.Choices)
    if (c.Value == v) return std::string(c.Word);
  return v < row.Words.size() ? std::string(row.Words[v]) : "?";
}

const TSettingChoice* SettingChoice(const TSettingRow& row, std::string_view word) {
  for (const TSettingChoice& c : row.Choices)
    if (SameText(c.Word, word)) return &c;
  return nullptr;
}

std::string SettingExpected(const TSettingRow& row) {
  if (!row.Choices.empty()) return Joined(row.Choices, " or ");
  if (!row.Numbers.empty()) {
    std::string list;
    for (std::uint32_t n : row.Numbers) list += (list.empty() ? "" : ", ") + std::to_string(n);
    return "one of " + list;
  }
  if (row.Kind == K::Port) return "a port number " + Range(row);
  if (row.Kind == K::Number) return "a number " + Range(row);
  return "a dotted IPv4 address";
}

bool CheckSettingValue(const TSettingRow& row, std::string_view value, std::string& expected) {
  if (!row.Choices.empty()) {
    if (SettingChoice(row, value)) return true;
    expected = SettingExpected(row);
    return false;
  }
  switch (row.Kind) {
    case K::Number:
    case K::Port: {
      const auto n = ParseNumber(value, 0u, std::numeric_limits<std::uint32_t>::max());
      if (!row.Numbers.empty()) {
        if (n && std::find(row.Numbers.begin(), row.Numbers.end(), *n) != row.Numbers.end())
          return true;
      } else if (row.Low < row.High) {
        if (n && *n >= row.Low && *n <= row.High) return true;
      } else {
        expected = "nothing: " + std::string(row.Key) + " has no values to check a number against";
        return false;
      }
      expected = SettingExpected(row);
      return false;
    }
    case K::Address:
      if (IsDottedAddress(value)) return true;
      expected = IsIPv4(value) && std::count(value.begin(), value.end(), '.') == 3
                     ? "a dotted IPv4 address without leading zeros"
                     : "a dotted IPv4 address";
      return false;
    default:
      expected = "nothing: " + std::string(row.Key) + " cannot be written into a command";
      return false;
  }
}

std::string SettingHelpValues(const TSettingRow& row) {
  if (!row.Choices.empty()) {
    std::string out;
    for (const TSettingChoice& c : row.Choices)
      out += (out.empty() ? "" : "|") + std::string(c.Word);
    return out;
  }
  return row.Kind == K::Address ? "A.B.C.D" : "N";
}

std::vector<TSettingJson> SettingsJson(const TQuillboxParams& p, const TFieldSet& shown) {
  std::vector<TSettingJson> members;
  auto add = [&](const TSettingRow& row, std::string name, std::string value, std::string text) {
    if (shown.Has(row.Field))
      members.push_back({std::move(name), std::move(value), std::move(text)});
    else
      members.push_back({std::move(name), "null", ""});
  };
  auto number = [&](const TSettingRow& row, std::string name, std::uint32_t v) {
    add(row, std::move(name), std::to_string(v), std::to_string(v));
  };
  for (const TSettingRow& row : SettingRows()) {
    const std::string name(row.JsonName);
    if (row.Kind == TSettingKind::PortPair) {
      number(row, name + "Low", row.Get(p) >> 16);
      number(row, name + "High", row.Get(p) & 0xFFFF);
    } else if (row.Kind == TSettingKind::Number || row.Kind == TSettingKind::Port) {
      number(row, name, row.Get(p));
    } else {
      std::string text = SettingMenuText(row, p);
      add(row, name, JsonQuoted(Cp1250ToUtf8(text)), text);
    }
  }
  return members;
}
