#pragma once
// One complete set of device settings and the rules that work on it alone:
// reading the device's menu screen, comparing two sets and the request
// derived from a set. The change script is device/change_scripts.h; the
// rules that need the whole connection (its three records and its mode)
// live in device/connection.h and call these.
//
// The menu screen is outside input: whatever bytes arrive, parsing only ever
// replaces a field with a value it could read and leaves the rest alone.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// The fields of the record as the menu shows them, one entry per line of
// the screen (a port pair is one line).
enum class TParamField : std::uint8_t {
  DownloadMethod,
  VirtualTerminal,
  Speed,
  DataBits,
  Parity,
  StopBits,
  FlowControl,
  DataPort,
  TcpSetup,
  Gateway,
  SubnetMask,
  IpAddress,
  XPorts,
  YPorts,
  AccessAddress,
  AccessMask,
  Firmware,
  MacAddress,
};
inline constexpr int kParamFieldCount = 18;

// A set of fields: those a screen showed, those a change touched.
class TFieldSet {
 public:
  constexpr TFieldSet() = default;
  static constexpr TFieldSet All() {
    TFieldSet s;
    s.bits_ = (1u << kParamFieldCount) - 1;
    return s;
  }
  constexpr bool Has(TParamField f) const { return (bits_ >> static_cast<unsigned>(f)) & 1u; }
  constexpr void Add(TParamField f) { bits_ |= 1u << static_cast<unsigned>(f); }
  constexpr void Remove(TParamField f) { bits_ &= ~(1u << static_cast<unsigned>(f)); }
  constexpr TFieldSet& operator|=(TFieldSet o) {
    bits_ |= o.bits_;
    return *this;
  }
  constexpr bool Empty() const { return bits_ == 0; }
  constexpr bool operator==(const TFieldSet&) const = default;

 private:
  std::uint32_t bits_ = 0;
};

struct TQuillboxParams {
  std::string Firmware;              // header line, from "HW " on; shown only
  std::string MacAddress;            // shown only
  std::uint8_t DownloadMethod = 0;   // kDownloadWords
  std::uint8_t VirtualTerminal = 0;  // kSwitchWords
  std::uint32_t Speed = 0;
  std::uint32_t DataBits = 0;
  char Parity = 0;  // N, O, E, M or S as the device shows it
  std::uint32_t StopBits = 0;
  std::uint8_t FlowControl = 0;  // kFlowWords
  std::string IpAddress;
  std::uint16_t DataPort = 0;
  std::string SubnetMask;
  std::string Gateway;
  std::string AccessAddress;  // "0.0.0.0": no IP filter
  std::string AccessMask;
  std::uint16_t XPortLow = 0, XPortHigh = 0;
  std::uint16_t YPortLow = 0, YPortHigh = 0;
  std::uint8_t TcpSetup = 0;  // kSwitchWords; 0: no administration over TCP

  // The device's terminal on the network only serves the RepBuf download;
  // every place that picks a download method picks the terminal with it.
  void SetDownloadMethod(std::uint8_t method);
  // The unit filters by one address, never by a range: the mask is always
  // the address itself.
  void SetAccessAddress(const std::string& address);

  bool operator==(const TQuillboxParams&) const = default;
};

// The device's own words for the enumerated fields, indexed by field value.
inline constexpr std::array<std::string_view, 3> kDownloadWords = {"Off", "RAW", "RepBuf"};
inline constexpr std::array<std::string_view, 2> kSwitchWords = {"Off", "On"};
inline constexpr std::array<std::string_view, 5> kFlowWords = {
    "none", "RTS/CTS", "XOn/XOff", "XOn/XOff with HeartBeat", "Enq/Ack (Rx only)"};
// What a value needs of the firmware: flow control's heartbeat and Enq/Ack
// are in the menu of some firmwares only.
enum class TFirmwareNeed : std::uint8_t { Nothing, HeartBeat, EnqAck };
// The speeds of the data input that are offered for choice (the settings
// window's list); a value outside them is refused before it reaches a unit.
inline constexpr std::array<std::uint32_t, 10> kSpeeds = {300,  600,   1200,  2400,  4800,
                                                          9600, 19200, 38400, 57600, 115200};

// Line starts of the menu screen.
namespace menu_label {
inline constexpr std::string_view Header = "*** ";
inline constexpr std::string_view MacAddress = "MAC Address";
inline constexpr std::string_view DownloadMethod = "&F: Flash buffer";
inline constexpr std::string_view VirtualTerminal = "V: NetworkVirtualTerminal";
inline constexpr std::string_view Speed = "&B: Speed";
inline constexpr std::string_view DataBits = "&D: Data bits";
inline constexpr std::string_view Parity = "&P: Parity";
inline constexpr std::string_view StopBits = "&S: Stop bits";
inline constexpr std::string_view FlowControl = "&C: Flow Control";
inline constexpr std::string_view IpAddress = "I: Address";
inline constexpr std::string_view DataPort = "J: Port";
inline constexpr std::string_view SubnetMask = "M: Mask";
inline constexpr std::string_view Gateway = "G: Gateway";
inline constexpr std::string_view AccessAddress = "W: Address";
inline constexpr std::string_view AccessMask = "N: Mask";
inline constexpr std::string_view XPorts = "X: Port";
inline constexpr std::string_view YPorts = "Y: Port Mask";
inline constexpr std::string_view TcpSetup = "%S: TCP/IP setup";
}  // namespace menu_label

inline constexpr std::string_view kPrompt = "VEV51> ";
inline constexpr std::string_view kContinueRequest = "Press <Enter> to continue";
inline constexpr std::string_view kFlowSubmenuMark = "[serial port flow control]";
inline constexpr std::string_view kFactoryResetConfirmation = "Reset config O.K.";
inline constexpr std::string_view kEraseFlashConfirmation = "Erasing Data Flash";
inline constexpr std::string_view kNoAddress = "0.0.0.0";

// The value that follows label on the first screen line (lines end at CR)
// that begins with label, without case; blanks trimmed from both ends.
std::optional<std::string> MenuValue(std::string_view screen, std::string_view label);

// Fills p from a menu screen; a field whose line is missing or whose value
// does not parse keeps its value. Returns the fields the screen showed with
// a value that parsed.
TFieldSet ParseMenuInto(std::string_view screen, TQuillboxParams& p);

// How two records differ: in no compared field; only in the data input's
// settings, or in anything in serial mode; in the network identity or
// access over TCP (sending such a request may cut the TCP link). Firmware
// and MAC address are never compared.
enum class TDifference : std::uint8_t { None, Settings, CutsLink };
TDifference CompareParams(const TQuillboxParams& a, const TQuillboxParams& b, bool serialMode);

// The request proposed from a record: a switched-off flash buffer becomes
// RepBuf, the virtual terminal follows RepBuf, the access mask follows the
// access address, and the X and Y pairs are cleared.
TQuillboxParams DerivedRequest(const TQuillboxParams& source);

// Four dotted decimal parts of one to three digits, none above 255; what
// follows the fourth part is not looked at.
bool IsIPv4(std::string_view text);

// What a unit says when it refuses a TCP session before its prompt: its IP
// filter keeps the computer out ("Access denied."), or remote administration
// is off (TCP/IP setup Off). Unknown when it said neither, or nothing.
enum class TRefusal : std::uint8_t { Unknown = 0, IpFilter = 1, TcpSetupOff = 2 };
TRefusal RefusalIn(std::string_view received);

// A decimal number of digits only that fits in max; nothing otherwise.
std::optional<std::uint32_t> ParseDecimal(std::string_view text, std::uint32_t max);
