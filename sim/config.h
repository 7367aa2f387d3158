#pragma once
// What the simulated Quillbox stores and what it is built as. The device side
// keeps its own record, apart from the program's settings record, so that a
// mistake in one is not copied into the other.
#include <cstdint>
#include <string>
#include <string_view>

namespace qbsim {

enum class Model { Plastic = 0, Metal = 1 };

// The settings the device keeps in its configuration memory, with the
// factory values. The firmware text is not stored: it comes from the
// hardware (see FirmwareText).
struct DeviceConfig {
  std::string MacAddress = "00:20:4A:8C:11:05";
  std::uint8_t DownloadMethod = 1;   // 0 Off, 1 RAW, 2 RepBuf
  std::uint8_t VirtualTerminal = 0;  // 0 Off, 1 On
  std::uint32_t Speed = 9600;
  std::uint32_t DataBits = 8;
  char Parity = 'N';  // N, O, E, M or S
  std::uint32_t StopBits = 1;
  std::uint8_t FlowControl = 0;  // index into FlowWord
  std::string IpAddress = "192.168.1.200";
  std::uint16_t DataPort = 23;
  std::string SubnetMask = "255.255.255.0";
  std::string Gateway = "0.0.0.0";
  std::string AccessAddress = "0.0.0.0";  // "0.0.0.0": the IP filter is off
  std::string AccessMask = "0.0.0.0";
  std::uint16_t XPortLow = 0;
  std::uint16_t XPortHigh = 0;
  std::uint16_t YPortLow = 0;
  std::uint16_t YPortHigh = 0;
  std::uint8_t TcpSetup = 1;  // 0: no administration over TCP

  bool operator==(const DeviceConfig&) const = default;
};

// How the unit is built: this does not change by menu commands.
struct Hardware {
  Model model = Model::Plastic;
  std::string firmwareVersion = "3.12";
  bool heartBeat = true;  // firmware offers "XOn/XOff with HeartBeat"
  bool enqAck = true;     // firmware offers "Enq/Ack (Rx only)"
  // A plastic unit restarts into normal mode unless its setup button is
  // still held; a metal unit follows its DIP switch, which stays on while it
  // is being configured. True: the unit comes back in setup mode.
  bool staysInSetup = false;

  bool ReturnsToSetup() const { return model == Model::Metal || staysInSetup; }
};

// Factory values; the MAC address is part of the unit and survives a reset.
DeviceConfig FactoryConfig(const std::string& macAddress);

// The header text after "*** ", for example
// "Quillbox VEV51 fw 3.12 * HW 2.1 plastic case".
std::string FirmwareText(const Hardware& hardware);

// Word lists shown on the screen.
inline constexpr std::string_view kDownloadWords[] = {"Off", "RAW", "RepBuf"};
inline constexpr std::string_view kSwitchWords[] = {"Off", "On"};
inline constexpr std::string_view kFlowWords[] = {"none", "RTS/CTS", "XOn/XOff",
                                                  "XOn/XOff with HeartBeat", "Enq/Ack (Rx only)"};
inline constexpr int kFlowCount = 5;
inline constexpr int kFlowHeartBeat = 3;
inline constexpr int kFlowEnqAck = 4;

std::string_view ParityWord(char parity);  // "None", "Odd", ...

// Whether the firmware of this hardware offers a flow-control index.
bool FlowOffered(const Hardware& hardware, int index);

// Dotted IPv4 address with four parts 0..255 of one to three digits and
// nothing else; on success *canonical gets the address without leading zeros.
bool ParseAddress(std::string_view text, std::string* canonical);

bool IsLoopbackAddress(std::string_view address);

}  // namespace qbsim
