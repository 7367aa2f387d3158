// The screens of the simulated Quillbox.
//
// Every line ends in CR LF; the prompt "VEV51> " (one blank after ">") follows
// the last line without a line end. A menu screen, shown after an empty line
// or after a line of setting commands, is the echo's CR LF, then:
//
//   *** Quillbox VEV51 fw 3.12 * HW 2.1 plastic case ***
//   MAC Address                00:20:4A:8C:11:05
//   Records in flash           37
//   ---- data download -----------------------------
//   &F: Flash buffer           RAW          (Off | RAW | RepBuf)
//   V: NetworkVirtualTerminal  Off          (Off | On)
//   ---- serial input ------------------------------
//   &B: Speed                  9600
//   &D: Data bits              8
//   &P: Parity                 None         (None | Odd | Even | Mark | Space)
//   &S: Stop bits              1
//   &C: Flow Control           none         (a word of the flow-control list)
//   ---- network -----------------------------------
//   I: Address                 192.168.1.200
//   J: Port                    23
//   M: Mask                    255.255.255.0
//   G: Gateway                 0.0.0.0
//   ---- access security ---------------------------
//   W: Address                 0.0.0.0
//   N: Mask                    0.0.0.0
//   X: Port                    0.0          (low "." high)
//   Y: Port Mask               0.0          (low "." high)
//   %S: TCP/IP setup           On           (Off | On)
//   ------------------------------------------------
//   R restart, D0 factory defaults, F erase flash, ? help
//   VEV51> _
//
// Each setting line starts at column 1 with its label; the value begins at
// column 28 (at least one blank after the label). No other line starts with a
// label, and the text "*** " starts only the header line, whose firmware part
// begins with "HW ". The greeting (on a TCP connect and when the unit comes
// back in setup mode) has no header line, so that a reader can tell it from
// the menu. The flow-control submenu after "&C?" is "[serial port flow
// control]" followed by one line "&Cn: word" for each word the firmware
// offers (n = index + 1) and the current choice. "D0" answers "Reset config
// O.K." as the line after its echo, then the menu with the factory values;
// "F" answers "Erasing Data Flash" after its echo, then, when the erase is
// done, "Data Flash erased." and the prompt. Long output pauses after a
// set number of lines with "Press <Enter> to continue" (no line end) when
// pagination is on.
#include "sim/screen.h"

namespace qbsim {

namespace {
constexpr std::size_t kValueColumn = 27;  // 0-based: values start in column 28
}

std::string SettingLine(std::string_view label, std::string_view value) {
  std::string line(label);
  line += ' ';
  if (line.size() < kValueColumn) line.resize(kValueColumn, ' ');
  line += value;
  return line;
}

std::vector<std::string> GreetingLines(const Hardware& hardware) {
  return {
      "",
      "Quillbox call-record buffer, " +
          std::string(hardware.model == Model::Metal ? "metal" : "plastic") + " case",
      "Service menu, firmware " + hardware.firmwareVersion,
      "Press <Enter> for the settings, ? for help.",
      "",
  };
}

std::vector<std::string> MenuLines(const DeviceConfig& config, const Hardware& hardware,
                                   int flashRecords) {
  auto pair = [](unsigned low, unsigned high) {
    return std::to_string(low) + "." + std::to_string(high);
  };
  std::vector<std::string> lines;
  lines.push_back("*** " + FirmwareText(hardware) + " ***");
  lines.push_back(SettingLine("MAC Address", config.MacAddress));
  lines.push_back(SettingLine("Records in flash", std::to_string(flashRecords)));
  lines.push_back("---- data download -----------------------------");
  lines.push_back(SettingLine("&F: Flash buffer", kDownloadWords[config.DownloadMethod % 3]));
  lines.push_back(
      SettingLine("V: NetworkVirtualTerminal", kSwitchWords[config.VirtualTerminal % 2]));
  lines.push_back("---- serial input ------------------------------");
  lines.push_back(SettingLine("&B: Speed", std::to_string(config.Speed)));
  lines.push_back(SettingLine("&D: Data bits", std::to_string(config.DataBits)));
  lines.push_back(SettingLine("&P: Parity", ParityWord(config.Parity)));
  lines.push_back(SettingLine("&S: Stop bits", std::to_string(config.StopBits)));
  lines.push_back(SettingLine("&C: Flow Control", kFlowWords[config.FlowControl % kFlowCount]));
  lines.push_back("---- network -----------------------------------");
  lines.push_back(SettingLine("I: Address", config.IpAddress));
  lines.push_back(SettingLine("J: Port", std::to_string(config.DataPort)));
  lines.push_back(SettingLine("M: Mask", config.SubnetMask));
  lines.push_back(SettingLine("G: Gateway", config.Gateway));
  lines.push_back("---- access security ---------------------------");
  lines.push_back(SettingLine("W: Address", config.AccessAddress));
  lines.push_back(SettingLine("N: Mask", config.AccessMask));
  lines.push_back(SettingLine("X: Port", pair(config.XPortLow, config.XPortHigh)));
  lines.push_back(SettingLine("Y: Port Mask", pair(config.YPortLow, config.YPortHigh)));
  lines.push_back(SettingLine("%S: TCP/IP setup", kSwitchWords[config.TcpSetup % 2]));
  lines.push_back("------------------------------------------------");
  lines.push_back("R restart, D0 factory defaults, F erase flash, ? help");
  return lines;
}

std::vector<std::string> FlowMenuLines(const DeviceConfig& config, const Hardware& hardware) {
  std::vector<std::string> lines;
  lines.push_back(std::string(kFlowMenuTitle));
  for (int i = 0; i < kFlowCount; ++i) {
    if (FlowOffered(hardware, i)) {
      lines.push_back("&C" + std::to_string(i + 1) + ": " + std::string(kFlowWords[i]));
    }
  }
  lines.push_back("current choice: &C" + std::to_string(config.FlowControl % kFlowCount + 1));
  return lines;
}

std::vector<std::string> HelpLines() {
  return {
      "Commands (several may follow one another on one line):",
      "  <Enter>   show the settings",
      "  &Fn       flash buffer: 0 Off, 1 RAW, 2 RepBuf",
      "  Vn        network virtual terminal: 0 Off, 1 On",
      "  &Bn       speed: 300 ... 115200",
      "  &Dn       data bits: 7 or 8",
      "  &Pc       parity: N, O, E, M or S",
      "  &Sn       stop bits: 1 or 2",
      "  &Cn       flow control: 1 none ... 5 Enq/Ack; &C? lists them",
      "  Ia.b.c.d  IP address          Jn  data download port",
      "  Ma.b.c.d  subnet mask         Ga.b.c.d  gateway",
      "  Wa.b.c.d  access address      Na.b.c.d  access mask",
      "  Xn.m      port pair X         Yn.m      port pair Y",
      "  %Sn       TCP/IP setup: 0 Off, 1 On",
      "  R         restart (also at the end of any line)",
      "  D0        restore factory defaults",
      "  F         erase the data flash",
  };
}

}  // namespace qbsim
