#pragma once
// Reads a menu screen the way the program does (lines split at CR, LF
// dropped, a value is the rest of the first line that begins with its
// label, trimmed), kept apart from both the simulator and the program so
// that the tests check the screen against the rules, not against either.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "util/text.h"

inline std::vector<std::string> ScreenLines(std::string_view text) {
  return SplitLines(text, true);
}

inline std::optional<std::string> LabelValue(std::string_view screen, std::string_view label) {
  for (const std::string& line : ScreenLines(screen)) {
    if (line.compare(0, label.size(), label) == 0) {
      return std::string(Trim(std::string_view(line).substr(label.size())));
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
      "MAC Address",   "&F: Flash buffer", "V: NetworkVirtualTerminal",
      "&B: Speed",     "&D: Data bits",    "&P: Parity",
      "&S: Stop bits", "&C: Flow Control", "I: Address",
      "J: Port",       "M: Mask",          "G: Gateway",
      "W: Address",    "N: Mask",          "X: Port",
      "Y: Port Mask",  "%S: TCP/IP setup"};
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
