#pragma once
// Reads a menu screen the way the program does (lines split at CR, LF
// dropped, a value is the rest of the first line that begins with its
// label, trimmed), kept apart from both the simulator and the program so
// that the tests check the screen against the rules, not against either.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

inline std::vector<std::string> ScreenLines(std::string_view text) {
  std::string clean;
  for (char c : text) {
    if (c != '\n') clean += c;
  }
  std::vector<std::string> lines;
  std::size_t start = 0;
  for (;;) {
    std::size_t cr = clean.find('\r', start);
    if (cr == std::string::npos) {
      lines.push_back(clean.substr(start));
      return lines;
    }
    lines.push_back(clean.substr(start, cr - start));
    start = cr + 1;
  }
}

inline std::optional<std::string> LabelValue(std::string_view screen, std::string_view label) {
  for (const std::string& line : ScreenLines(screen)) {
    if (line.compare(0, label.size(), label) == 0) {
      std::string value = line.substr(label.size());
      std::size_t b = value.find_first_not_of(' ');
      if (b == std::string::npos) return std::string();
      std::size_t e = value.find_last_not_of(' ');
      return value.substr(b, e - b + 1);
    }
  }
  return std::nullopt;
}

inline std::size_t CountLinesStartingWith(std::string_view screen, std::string_view label) {
  std::size_t n = 0;
  for (const std::string& line : ScreenLines(screen)) {
    if (line.compare(0, label.size(), label) == 0) ++n;
  }
  return n;
}

// The labels of the menu screen, in the order of the settings record.
inline const std::vector<std::string_view>& MenuLabels() {
  static const std::vector<std::string_view> labels = {
      "MAC Address", "&F: Flash buffer", "V: NetworkVirtualTerminal", "&B: Speed",
      "&D: Data bits", "&P: Parity", "&S: Stop bits", "&C: Flow Control", "I: Address",
      "J: Port", "M: Mask", "G: Gateway", "W: Address", "N: Mask", "X: Port", "Y: Port Mask",
      "%S: TCP/IP setup"};
  return labels;
}

// The program recognises a menu screen by a CR followed by "*** " once LF is
// removed.
inline bool HasMenuHeader(std::string_view text) {
  std::string clean;
  for (char c : text) {
    if (c != '\n') clean += c;
  }
  return clean.find("\r*** ") != std::string::npos;
}
