/*
 * Supplies the factory configuration, the texts shown for hardware and parity, and the checks that
 * the command interpreter and the listener use for flow controls and addresses. The functions keep
 * no state.
 */
#include "sim/config.h"

#include <optional>

#include "util/number.h"

namespace qbsim {

DeviceConfig FactoryConfig(const std::string& macAddress) {
  DeviceConfig config;
  config.MacAddress = macAddress;
  return config;
}

std::string FirmwareText(const Hardware& hardware) {
  return "Quillbox VEV51 fw " + hardware.firmwareVersion + " * HW " +
         (hardware.model == Model::Metal ? "2.4 metal case" : "2.1 plastic case");
}

std::string_view ParityWord(char parity) {
  switch (parity) {
    case 'O':
      return "Odd";
    case 'E':
      return "Even";
    case 'M':
      return "Mark";
    case 'S':
      return "Space";
    default:
      return "None";
  }
}

bool FlowOffered(const Hardware& hardware, int index) {
  // Indexes 0 to 4 exist; of these only 3 and 4 depend on the unit.
  if (index < 0 || index >= kFlowCount) return false;
  if (index == kFlowHeartBeat) return hardware.heartBeat;
  if (index == kFlowEnqAck) return hardware.enqAck;
  return true;
}

bool ParseAddress(std::string_view text, std::string* canonical) {
  std::string result;
  std::size_t pos = 0;
  for (int part = 0; part < 4; ++part) {
    const std::string_view digits = LeadingDigits(text.substr(pos));
    pos += digits.size();
    // Length is checked before value, so "0001.2.3.4" fails although 1 is in range.
    const auto value = digits.size() > 3 ? std::nullopt : ParseNumber(digits, 0, 255);
    if (!value) return false;
    if (part > 0) result += '.';
    result += std::to_string(*value);
    if (part < 3) {
      if (pos >= text.size() || text[pos] != '.') return false;
      ++pos;
    }
  }
  // Refuses "1.2.3.4.5": after the fourth part the position is at a dot, not at the end.
  if (pos != text.size()) return false;
  if (canonical) *canonical = result;
  return true;
}

bool IsLoopbackAddress(std::string_view address) {
  std::string canonical;
  return ParseAddress(address, &canonical) && canonical.rfind("127.", 0) == 0;
}

}  // namespace qbsim
