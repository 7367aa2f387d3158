/*
 * Holds one constant row per device setting and lets generic functions work from the row, so
 * reading a menu value, comparing records, writing a typed value and printing a command share one
 * description of each field. A row reaches its field either through a text member pointer or
 * through a Get and Set pair that passes a 32-bit number. Menu text enters through
 * TakeSettingValue, which accepts what the field can hold, while typed values go through
 * CheckSettingValue and WriteSettingValue, which are stricter and also update dependent fields.
 * Compile-time checks guard the table's shape, and ScriptOrderFaults reports inconsistent places
 * in the change script at run time.
 */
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

// Off (0) is left out, so it cannot be chosen with a word here. A unit may still report it:
// TakeSettingValue stores 0 and SettingKeyText then falls back to the menu word "Off".
constexpr TSettingChoice kDownloadChoices[] = {{"RAW", 1}, {"RepBuf", 2}};
constexpr TSettingChoice kDataBitsChoices[] = {{"7", 7}, {"8", 8}};
// The value is the character code itself, so Set stores exactly the letter that the menu shows and
// the command sends.
constexpr TSettingChoice kParityChoices[] = {
    {"N", 'N'}, {"O", 'O'}, {"E", 'E'}, {"M", 'M', "mark"}, {"S", 'S', "space"}};
constexpr TSettingChoice kStopBitsChoices[] = {{"1", 1}, {"2", 2}};
// Each value is an index into kFlowWords, whose words differ from these: "heartbeat" is 3, shown
// by the device as "XOn/XOff with HeartBeat". The firmware need is only recorded here;
// CheckSettingValue does not look at it.
constexpr TSettingChoice kFlowChoices[] = {{"none", 0},
                                           {"rts/cts", 1},
                                           {"xon/xoff", 2},
                                           {"heartbeat", 3, {}, TFirmwareNeed::HeartBeat},
                                           {"enqack", 4, {}, TFirmwareNeed::EnqAck}};
constexpr TSettingChoice kSwitchChoices[] = {{"on", 1}, {"off", 0}};

// Packs two ports into one number so that a pair fits the same Get and Set as a single value. The
// low port takes the upper 16 bits: 1 and 2 give 0x00010002. SettingsJson unpacks the same layout
// with its own shift and mask, so change them together.
constexpr std::uint32_t Pair(std::uint16_t low, std::uint16_t high) {
  return static_cast<std::uint32_t>(low) << 16 | high;
}
constexpr std::uint16_t Low(std::uint32_t v) { return static_cast<std::uint16_t>(v >> 16); }
constexpr std::uint16_t High(std::uint32_t v) { return static_cast<std::uint16_t>(v & 0xFFFF); }

// The accessors of a number field of the record, and the most it holds.
#define QB_NUMBER(member, type)                                                               \
  .Get =                                                                                      \
      [](const P& p) {                                                                        \
        return static_cast<std::uint32_t>(static_cast<std::make_unsigned_t<type>>(p.member)); \
      },                                                                                      \
  .Set = [](P& p, std::uint32_t v) { p.member = static_cast<type>(v); },                      \
  .StoredMax = std::numeric_limits<std::make_unsigned_t<type>>::max()
// No StoredMax is given: TakeSettingValue limits each half to 65535 before packing, so both fit
// their 16-bit fields.
#define QB_PAIR(low, high)                                                                  \
  .Get = [](const P& p) { return Pair(p.low, p.high); }, .Set = [](P& p, std::uint32_t v) { \
    p.low = Low(v);                                                                         \
    p.high = High(v);                                                                       \
  }

using S = TScriptPlace;
using W = TWindowPlace;

// In the order of the menu screen.
constexpr TSettingRow kRows[] = {
    {.Field = F::Firmware,
     .Group = G::Unit,
     .Kind = K::Text,
     .Label = menu_label::Header,
     .TextField = &P::Firmware,
     .JsonName = "Firmware",
     .Key = "firmware",
     .WindowLabel = "WQB_Lab_Firmware",
     .Window = W::General,
     .Sample = "Quillbox VEV51 fw 3.12 * HW 2.1 plastic case"},
    {.Field = F::MacAddress,
     .Group = G::Unit,
     .Kind = K::Text,
     .Label = menu_label::MacAddress,
     .TextField = &P::MacAddress,
     .JsonName = "MacAddress",
     .Key = "mac",
     .WindowLabel = "WQB_Lab_MAC",
     .Window = W::General,
     .Sample = "00:20:4A:8C:11:05"},
    {.Field = F::DownloadMethod,
     .Group = G::Serial,
     .Kind = K::Words,
     .Label = menu_label::DownloadMethod,
     .Command = "&F",
     .Words = kDownloadWords,
     QB_NUMBER(DownloadMethod, std::uint8_t),
     .Follow = [](P& p) { p.SetDownloadMethod(p.DownloadMethod); },
     .JsonName = "DownloadMethod",
     .Key = "download",
     .Settable = true,
     .Choices = kDownloadChoices,
     .HelpText = kTextHelpFirstKey + 0,
     .ScriptStep = 1,
     .OverCable = S::SettingsLine,
     .OverTcp = S::SettingsLine,
     .WindowLabel = "WQB_Lab_DLMethod",
     .Window = W::General,
     .Texts = {kTextFlashOff},
     .Sample = "RAW"},
    {.Field = F::VirtualTerminal,
     .Group = G::Serial,
     .Kind = K::Words,
     .Label = menu_label::VirtualTerminal,
     .Command = "V",
     .Words = kSwitchWords,
     QB_NUMBER(VirtualTerminal, std::uint8_t),
     .JsonName = "VirtualTerminal",
     .Key = "download",
     .ShowKey = "virtual-terminal",
     .ScriptStep = 2,
     .OverCable = S::SettingsLine,
     .OverTcp = S::SettingsLine,
     .WindowLabel = "WQB_Lab_DLMethod",
     .Window = W::Follows,
     .Sample = "Off"},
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
     .HelpText = kTextHelpFirstKey + 1,
     .ScriptStep = 3,
     .OverCable = S::SettingsLine,
     .OverTcp = S::SettingsLine,
     .WindowLabel = "WQB_Lab_BaudRate",
     .Window = W::SerialInput,
     .Sample = "9600"},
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
     .HelpText = kTextHelpFirstKey + 2,
     .ScriptStep = 4,
     .OverCable = S::SettingsLine,
     .OverTcp = S::SettingsLine,
     .WindowLabel = "WQB_Lab_DataBits",
     .Window = W::SerialInput,
     .Sample = "8"},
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
     .HelpText = kTextHelpFirstKey + 3,
     .ScriptStep = 5,
     .OverCable = S::SettingsLine,
     .OverTcp = S::SettingsLine,
     .WindowLabel = "WQB_Lab_Parity",
     .Window = W::SerialInput,
     .Texts = {kTextParityNone, kTextParityOdd, kTextParityEven},
     .Sample = "N"},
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
     .HelpText = kTextHelpFirstKey + 4,
     .ScriptStep = 6,
     .OverCable = S::SettingsLine,
     .OverTcp = S::SettingsLine,
     .WindowLabel = "WQB_Lab_StopBits",
     .Window = W::SerialInput,
     .Sample = "1"},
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
     .HelpText = kTextHelpFirstKey + 5,
     .ScriptStep = 7,
     .OverCable = S::SettingsLine,
     .OverTcp = S::SettingsLine,
     .WindowLabel = "WQB_Lab_FlowCtrl",
     .Window = W::SerialInput,
     .Texts = {kTextFlowNone, 0, kTextFlowXonXoffSingle, kTextFlowXonXoffHeartBeat},
     .Sample = "none"},
    {.Field = F::IpAddress,
     .Group = G::Network,
     .Kind = K::Address,
     .Label = menu_label::IpAddress,
     .Command = "I",
     .TextField = &P::IpAddress,
     .JsonName = "IpAddress",
     .Key = "ip",
     .Settable = true,
     .HelpText = kTextHelpFirstKey + 6,
     .ScriptStep = 11,
     .OverCable = S::OwnLine,
     .OverTcp = S::Restarting,
     .MovesLink = true,
     .WindowLabel = "WQB_Lab_IP",
     .Window = W::Network,
     .Texts = {kTextBadAddress},
     .Sample = "192.168.1.200"},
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
     .HelpText = kTextHelpFirstKey + 7,
     .ScriptStep = 8,
     .OverCable = S::SettingsLine,
     .OverTcp = S::SettingsLine,
     .WindowLabel = "WQB_Lab_DDLPort",
     .Window = W::Network,
     .Texts = {kTextBadPort},
     .Sample = "23"},
    {.Field = F::SubnetMask,
     .Group = G::Network,
     .Kind = K::Address,
     .Label = menu_label::SubnetMask,
     .Command = "M",
     .TextField = &P::SubnetMask,
     .JsonName = "SubnetMask",
     .Key = "mask",
     .Settable = true,
     .HelpText = kTextHelpFirstKey + 8,
     .ScriptStep = 10,
     .OverCable = S::OwnLine,
     .OverTcp = S::Restarting,
     .ClearedWith = F::Gateway,
     .WindowLabel = "WQB_Lab_SubnetMask",
     .Window = W::Network,
     .Texts = {kTextBadAddress},
     .Sample = "255.255.255.0"},
    {.Field = F::Gateway,
     .Group = G::Network,
     .Kind = K::Address,
     .Label = menu_label::Gateway,
     .Command = "G",
     .TextField = &P::Gateway,
     .JsonName = "Gateway",
     .Key = "gateway",
     .Settable = true,
     .HelpText = kTextHelpFirstKey + 9,
     .ScriptStep = 9,
     .OverCable = S::OwnLine,
     .OverTcp = S::Restarting,
     .ClearedWith = F::SubnetMask,
     .WindowLabel = "WQB_Lab_Gateway",
     .Window = W::Network,
     .Texts = {kTextBadAddress},
     .Sample = "0.0.0.0"},
    {.Field = F::AccessAddress,
     .Group = G::Access,
     .Kind = K::Address,
     .Label = menu_label::AccessAddress,
     .Command = "W",
     .TextField = &P::AccessAddress,
     .Follow = [](P& p) { p.SetAccessAddress(p.AccessAddress); },
     .JsonName = "AccessAddress",
     .Key = "access",
     .Settable = true,
     .HelpText = kTextHelpFirstKey + 10,
     .ScriptStep = 14,
     .OverCable = S::OwnLine,
     .OverTcp = S::OwnLine,
     .ClearedWith = F::AccessMask,
     .WindowLabel = "WQB_Lab_AcsAddr",
     .Window = W::Filter,
     .Texts = {kTextBadAddress},
     .Sample = "0.0.0.0"},
    {.Field = F::AccessMask,
     .Group = G::Access,
     .Kind = K::Address,
     .Label = menu_label::AccessMask,
     .Command = "N",
     .TextField = &P::AccessMask,
     .JsonName = "AccessMask",
     .Key = "access",
     .ShowKey = "access-mask",
     .ScriptStep = 15,
     .OverCable = S::OwnLine,
     .OverTcp = S::Restarting,
     .ClearedWith = F::AccessAddress,
     .WindowLabel = "WQB_Lab_AcsAddr",
     .Window = W::Follows,
     .Sample = "0.0.0.0"},
    {.Field = F::XPorts,
     .Group = G::Access,
     .Kind = K::PortPair,
     .Label = menu_label::XPorts,
     .Command = "x",
     QB_PAIR(XPortLow, XPortHigh),
     .JsonName = "XPort",
     .Key = "x-ports",
     .ScriptStep = 12,
     .OverCable = S::OwnLine,
     .OverTcp = S::OwnLine,
     .TakenWhenCut = false,
     .Window = W::NotOffered,
     .Sample = "0.0"},
    {.Field = F::YPorts,
     .Group = G::Access,
     .Kind = K::PortPair,
     .Label = menu_label::YPorts,
     .Command = "y",
     QB_PAIR(YPortLow, YPortHigh),
     .JsonName = "YPort",
     .Key = "y-ports",
     .ScriptStep = 13,
     .OverCable = S::OwnLine,
     .OverTcp = S::OwnLine,
     .TakenWhenCut = false,
     .Window = W::NotOffered,
     .Sample = "0.0"},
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
     .HelpText = kTextHelpFirstKey + 11,
     // Over TCP last, on its own: switched off, it ends remote administration
     // at the restart that follows.
     .ScriptStep = 16,
     .OverCable = S::SettingsLine,
     .OverTcp = S::OwnLine,
     .TakenWhenCut = false,
     .WindowLabel = "WQB_Lab_TCPSetup",
     .Window = W::Access,
     .Texts = {kTextTcpSetupIsDisabled, kTextTcpSetupIsEnabled, kTextTcpSetupDisable,
               kTextTcpSetupEnable},
     .Sample = "On"},
};

#undef QB_NUMBER
#undef QB_PAIR

// Works together with EveryFieldOnce, which only looks at fields below kParamFieldCount: a row
// added for a new field without raising the count is caught here.
static_assert(std::size(kRows) == kParamFieldCount);

// SettingRow depends on this: a missing field would make it return the first row, and of two rows
// for one field it would find only the first.
constexpr bool EveryFieldOnce() {
  for (int f = 0; f < kParamFieldCount; ++f) {
    int n = 0;
    for (const TSettingRow& r : kRows) n += static_cast<int>(r.Field) == f;
    if (n != 1) return false;
  }
  return true;
}
static_assert(EveryFieldOnce(), "every field of the record has one row");

// The two conditions refuse a row with both forms or neither, and a row with Get but no Set or the
// reverse. The functions below test TextField and otherwise call Get or Set without a null test.
constexpr bool EveryRowHeld() {
  for (const TSettingRow& r : kRows)
    if ((r.TextField != nullptr) == (r.Get != nullptr) || (r.Get != nullptr) != (r.Set != nullptr))
      return false;
  return true;
}
static_assert(EveryRowHeld(), "a row is held as text or as a number, never both");

// Key alone may repeat: VirtualTerminal shares "download" with DownloadMethod and AccessMask
// shares "access" with AccessAddress. Their ShowKey keeps the names apart, so the comparison uses
// the same fallback as SettingShowKey.
constexpr bool ShowKeysDiffer() {
  for (const TSettingRow& a : kRows)
    for (const TSettingRow& b : kRows) {
      const std::string_view ka = a.ShowKey.empty() ? a.Key : a.ShowKey;
      const std::string_view kb = b.ShowKey.empty() ? b.Key : b.ShowKey;
      if (&a != &b && ka == kb) return false;
    }
  return true;
}
static_assert(ShowKeysDiffer(), "show --json names every field once");

// A number that set takes needs its values: a value the row cannot check
// would otherwise reach the command as whatever it happens to be.
constexpr bool EverySettableNumberBounded() {
  for (const TSettingRow& r : kRows) {
    if (!r.Settable) continue;
    // Low equal to High counts as no range, the same test CheckSettingValue makes before it
    // compares a number with the limits.
    const bool bounded = !r.Choices.empty() || !r.Numbers.empty() || r.Low < r.High;
    if ((r.Kind == K::Number || r.Kind == K::Port) && !bounded) return false;
    // The port field is 16 bits wide and Set casts to it, so a larger upper limit would let a
    // value through that is stored as a different port.
    if (r.Kind == K::Port && r.Choices.empty() && r.High > 65535) return false;
  }
  return true;
}
static_assert(EverySettableNumberBounded(), "every number set takes has its choices or range");

// Counted at compile time because the array below needs its size as a constant; a new settable row
// enlarges it without further edits.
constexpr std::size_t kSettableCount = static_cast<std::size_t>(std::count_if(
    std::begin(kRows), std::end(kRows), [](const TSettingRow& r) { return r.Settable; }));

// Points into kRows in table order. Both have static storage, so the pointers and spans handed out
// stay valid for the whole run.
constexpr auto kSettable = [] {
  std::array<const TSettingRow*, kSettableCount> rows{};
  std::size_t n = 0;
  for (const TSettingRow& r : kRows)
    if (r.Settable) rows[n++] = &r;
  return rows;
}();

// Puts last before the final word and commas between the others: the switch choices with " or "
// give "on or off", the flow choices "none, rts/cts, xon/xoff, heartbeat or enqack". The first
// word is tested first, so a single choice gets no separator.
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

// The order matters to callers: BuildChangeScript walks these rows to fill its settings line, so
// the Serial group goes out in table order there, not by ScriptStep.
std::span<const TSettingRow> SettingRows() { return kRows; }

std::string_view SettingShowKey(const TSettingRow& row) {
  return row.ShowKey.empty() ? row.Key : row.ShowKey;
}

const TSettingRow& SettingRow(TParamField field) {
  for (const TSettingRow& r : kRows)
    if (r.Field == field) return r;
  return kRows[0];  // not reached: every field has its row
}

// Searches settable rows only, which makes a shared key unambiguous: "download" finds
// DownloadMethod, not VirtualTerminal, and "x-ports" finds nothing. Unlike choice words, keys are
// compared with case.
const TSettingRow* SettingByKey(std::string_view key) {
  for (const TSettingRow* r : kSettable)
    if (r->Key == key) return r;
  return nullptr;
}

std::span<const TSettingRow* const> SettableRows() { return kSettable; }

// Addresses are compared as text, so two spellings of one address count as different. A port pair
// is compared as one packed number, so a change in either half is seen.
bool SettingDiffers(const TSettingRow& row, const TQuillboxParams& a, const TQuillboxParams& b) {
  if (row.TextField) return a.*row.TextField != b.*row.TextField;
  return row.Get(a) != row.Get(b);
}

// Copies this one field and does not run Follow. Copying DownloadMethod leaves VirtualTerminal as
// it was, and copying AccessAddress leaves AccessMask; a caller that wants both must copy both
// rows.
void CopySetting(const TSettingRow& row, const TQuillboxParams& from, TQuillboxParams& to) {
  if (row.TextField)
    to.*row.TextField = from.*row.TextField;
  else
    row.Set(to, row.Get(from));
}

std::string SettingMenuText(const TSettingRow& row, const TQuillboxParams& p) {
  if (row.TextField) return p.*row.TextField;
  const std::uint32_t v = row.Get(p);
  switch (row.Kind) {
    case K::Words:
      // The field is a plain byte and can hold a value that has no word, so the index is tested
      // first and such a value is printed as its number.
      return v < row.Words.size() ? std::string(row.Words[v]) : std::to_string(v);
    case K::Letter:
      // Zero means no letter has been stored yet and gives an empty text rather than a string
      // holding a zero byte.
      return v ? std::string(1, static_cast<char>(v)) : std::string();
    case K::PortPair:
      return std::to_string(Low(v)) + "." + std::to_string(High(v));
    default:
      return std::to_string(v);
  }
}

// Takes what the device reports, not only what may be set: a speed outside kSpeeds is stored if it
// fits the field. Follow is not run, so VirtualTerminal and AccessMask keep what their own menu
// lines said. When it returns false, p is unchanged.
bool TakeSettingValue(const TSettingRow& row, std::string_view value, TQuillboxParams& p) {
  if (row.TextField) {
    // Only an empty text is refused; an address is stored as it came, without a look at its form.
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
      // Only the first character counts, and its case is kept: "Even" is stored as 'E'. The cast
      // to unsigned char keeps a byte above 127 from being sign-extended into a huge number.
      if (!value.empty()) v = static_cast<unsigned char>(value.front());
      break;
    case K::Port:
      v = ParseDecimal(value, 65535);
      break;
    case K::PortPair: {
      const std::size_t dot = value.find('.');
      // Leaving the switch with v still empty leads to the common refusal below, as does a half
      // that does not parse: "1.2.3" fails because its second half would be "2.3".
      if (dot == std::string_view::npos) break;
      auto low = ParseDecimal(value.substr(0, dot), 65535);
      auto high = ParseDecimal(value.substr(dot + 1), 65535);
      if (low && high)
        v = Pair(static_cast<std::uint16_t>(*low), static_cast<std::uint16_t>(*high));
      break;
    }
    default:
      // StoredMax is the most the field's type holds, so the narrowing cast in Set cannot change
      // the number.
      v = ParseDecimal(value, row.StoredMax);
      break;
  }
  if (!v) return false;
  row.Set(p, *v);
  return true;
}

// Commands carry a word setting as a number, moved by CommandBase where the device counts
// differently from the record: flow control "none" is held as 0 and sent as 1, "heartbeat" is held
// as 3 and sent as 4. Other kinds are sent as the menu shows them.
std::string SettingCommandValue(const TSettingRow& row, const TQuillboxParams& p) {
  if (row.Kind == K::Words)
    return std::to_string(static_cast<unsigned long>(row.Get(p)) + row.CommandBase);
  if (row.Kind == K::Letter) return std::string(1, static_cast<char>(row.Get(p)));
  return SettingMenuText(row, p);
}

// Gives the word that can be typed back for a setting, such as "heartbeat" where the menu text is
// longer. Only Words rows need the lookup: for letters and numbers the choice word equals the menu
// text.
std::string SettingKeyText(const TSettingRow& row, const TQuillboxParams& p) {
  if (row.TextField || row.Choices.empty() || row.Kind != K::Words) return SettingMenuText(row, p);
  const std::uint32_t v = row.Get(p);
  for (const TSettingChoice& c : row.Choices)
    if (c.Value == v) return std::string(c.Word);
  // A value that has a menu word but no choice, such as download Off, shows the menu word; one
  // with neither shows a question mark, where SettingMenuText would print the number.
  return v < row.Words.size() ? std::string(row.Words[v]) : "?";
}

// Null has two meanings for the caller: the row is held as text, or the record holds a value
// outside the row's choices, as a download method of 0 does.
const TSettingChoice* SettingChoiceHeld(const TSettingRow& row, const TQuillboxParams& p) {
  if (!row.Get) return nullptr;
  for (const TSettingChoice& c : row.Choices)
    if (c.Value == row.Get(p)) return &c;
  return nullptr;
}

const TSettingChoice* SettingChoice(const TSettingRow& row, std::string_view word) {
  for (const TSettingChoice& c : row.Choices)
    if (SameText(c.Word, word)) return &c;
  return nullptr;
}

// Tests choices, then the number list, then the range, in the order CheckSettingValue uses, so the
// message describes the rule that refused the value. Whatever is left is described as an address.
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

// Writes expected only when it returns false; on success the caller's string is untouched. Choices
// come first and decide alone, so a row that has them is not tested by its kind.
bool CheckSettingValue(const TSettingRow& row, std::string_view value, std::string& expected) {
  if (!row.Choices.empty()) {
    if (SettingChoice(row, value)) return true;
    expected = SettingExpected(row);
    return false;
  }
  switch (row.Kind) {
    case K::Number:
    case K::Port: {
      // Parsed over the full 32-bit range before the limits are applied, so a port of 70000 is
      // still seen as 70000 and refused, not cut down to a port that would pass.
      const auto n = ParseNumber(value, 0u, std::numeric_limits<std::uint32_t>::max());
      if (!row.Numbers.empty()) {
        if (n && std::find(row.Numbers.begin(), row.Numbers.end(), *n) != row.Numbers.end())
          return true;
      } else if (row.Low < row.High) {
        // Both ends belong to the range: for the data port 0 and 65535 are accepted.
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
      // Reached by text rows, port pairs and word or letter rows without choices, such as
      // VirtualTerminal, which is set through DownloadMethod.
      expected = "nothing: " + std::string(row.Key) + " cannot be written into a command";
      return false;
  }
}

// Checks first and stores afterwards, so a refused value leaves p unchanged. The reason for a
// refusal is dropped here; a caller that wants to show it calls CheckSettingValue itself.
bool WriteSettingValue(const TSettingRow& row, std::string_view value, TQuillboxParams& p) {
  std::string expected;
  if (!CheckSettingValue(row, value, expected)) return false;
  if (const TSettingChoice* choice = SettingChoice(row, value)) {
    row.Set(p, choice->Value);
  } else if (row.Kind == K::Address) {
    p.*row.TextField = std::string(value);
  } else if (row.Kind == K::Number || row.Kind == K::Port) {
    // The result can be dereferenced without a test because CheckSettingValue has just accepted
    // the same text through the same ParseNumber call.
    row.Set(p, *ParseNumber(value, 0u, std::numeric_limits<std::uint32_t>::max()));
  } else {
    return false;  // not reached: the check takes nothing else
  }
  // Must come after the store, since it reads the new value from p: "repbuf" sets DownloadMethod
  // to 2 and then VirtualTerminal to 1, and a new access address is copied to the mask.
  if (row.Follow) row.Follow(p);
  return true;
}

// Gives the short form for a help line, such as "on|off". A row with a number list, like the
// speed, shows just "N"; SettingExpected spells the list out.
std::string SettingHelpValues(const TSettingRow& row) {
  if (!row.Choices.empty()) {
    std::string out;
    for (const TSettingChoice& c : row.Choices)
      out += (out.empty() ? "" : "|") + std::string(c.Word);
    return out;
  }
  return row.Kind == K::Address ? "A.B.C.D" : "N";
}

// Returns one sentence per inconsistency and an empty list when there is none. The rows are a
// parameter, so a table other than kRows can be tested too. A command without a place over TCP is
// not reported, while one without a place over the cable is.
std::vector<std::string> ScriptOrderFaults(std::span<const TSettingRow> rows) {
  std::vector<std::string> faults;
  auto name = [](const TSettingRow& r) { return std::string(r.JsonName); };
  for (const TSettingRow& r : rows) {
    if (r.Command.empty()) {
      if (r.ScriptStep != 0 || r.OverCable != S::Never || r.OverTcp != S::Never)
        faults.push_back(name(r) + " has a place in the change script but no command");
      continue;
    }
    if (r.ScriptStep <= 0) faults.push_back(name(r) + " has a command but no step in the script");
    if (r.OverCable == S::Never)
      faults.push_back(name(r) + " has a command but no place in the script over the cable");
    // Comparing addresses within the one span looks only at earlier rows, so each clashing pair is
    // reported once and a row is not compared with itself.
    for (const TSettingRow& other : rows)
      if (&other < &r && !other.Command.empty() && other.ScriptStep == r.ScriptStep)
        faults.push_back(name(other) + " and " + name(r) + " share the script's step " +
                         std::to_string(r.ScriptStep));
    if (r.ClearedWith) {
      const TSettingRow* partner = nullptr;
      for (const TSettingRow& other : rows)
        if (other.Field == *r.ClearedWith) partner = &other;
      // The pairing must be mutual, as between Gateway and SubnetMask. An empty ClearedWith in the
      // partner also compares unequal, and the last test catches a row that names itself.
      if (!partner || partner->ClearedWith != r.Field || partner == &r)
        faults.push_back(name(r) + " is cleared with a row that is not cleared with it");
    }
  }
  return faults;
}

namespace {

// Built on the first call and kept for the whole run, so the span from ScriptRows stays valid.
// Firmware and MacAddress have no command and are left out.
const std::vector<const TSettingRow*>& ScriptRowList() {
  static const std::vector<const TSettingRow*> rows = [] {
    std::vector<const TSettingRow*> sent;
    for (const TSettingRow& row : kRows)
      if (!row.Command.empty()) sent.push_back(&row);
    // The script order differs from the menu order: the table lists address, mask, gateway, but
    // their steps 11, 10 and 9 put the gateway first. Rows with equal steps would keep their table
    // order.
    std::stable_sort(sent.begin(), sent.end(), [](const TSettingRow* x, const TSettingRow* y) {
      return x->ScriptStep < y->ScriptStep;
    });
    return sent;
  }();
  return rows;
}

}  // namespace

std::span<const TSettingRow* const> ScriptRows() { return ScriptRowList(); }

// Fills the record through the same parser as a real menu, but ignores the results: a sample that
// does not parse leaves its field at the default. The firmware sample is kept whole, without the
// cut at "HW " that ParseMenuInto makes.
TQuillboxParams SampleUnit() {
  TQuillboxParams p;
  for (const TSettingRow& row : kRows) TakeSettingValue(row, row.Sample, p);
  return p;
}

// Produces the same members in the same order whatever the screen showed: 20 of them, since the 18
// rows include two port pairs that give two each. A field not in shown becomes null with an empty
// text, so an unread number cannot be taken for a real 0.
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
      // The upper half is the low port, as Pair packs it; the JSON name "XPort" becomes "XPortLow"
      // and "XPortHigh".
      number(row, name + "Low", row.Get(p) >> 16);
      number(row, name + "High", row.Get(p) & 0xFFFF);
    } else if (row.Kind == TSettingKind::Number || row.Kind == TSettingKind::Port) {
      number(row, name, row.Get(p));
    } else {
      std::string text = SettingMenuText(row, p);
      // The record holds Windows-1250 bytes and JSON needs UTF-8, so the value is converted before
      // it is quoted. The separate text member keeps the record's own bytes.
      add(row, name, JsonQuoted(Cp1250ToUtf8(text)), text);
    }
  }
  return members;
}
