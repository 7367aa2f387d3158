#include "util/address.h"

#include <vector>

#include "util/number.h"
#include "util/text.h"

namespace {

bool IsDigit(char c) { return c >= '0' && c <= '9'; }
bool IsHexDigit(char c) { return HexDigit(c) >= 0; }

bool AllOf(std::string_view text, bool (*test)(char)) {
  if (text.empty()) return false;
  for (char c : text)
    if (!test(c)) return false;
  return true;
}

// A label a resolver takes for a number: decimal (an octal one included),
// or hexadecimal after "0x".
bool NumericLabel(std::string_view label) {
  if (label.size() > 2 && label[0] == '0' && (label[1] == 'x' || label[1] == 'X'))
    return AllOf(label.substr(2), IsHexDigit);
  if (label == "0x" || label == "0X") return true;
  return AllOf(label, IsDigit);
}

}  // namespace

bool ParseDottedAddress(std::string_view text, std::uint32_t& address) {
  const std::vector<std::string> parts = SplitAt(text, '.');
  if (parts.size() != 4) return false;
  std::uint32_t value = 0;
  for (const std::string& part : parts) {
    // "0" itself is a part; "00" and "010" are not (octal to some readers).
    if (part.size() > 3 || (part.size() > 1 && part.front() == '0')) return false;
    const auto n = ParseNumber(part, 0u, 255u);
    if (!n) return false;
    value = value << 8 | *n;
  }
  address = value;
  return true;
}

bool IsDottedAddress(std::string_view text) {
  std::uint32_t a;
  return ParseDottedAddress(text, a);
}

std::string DottedAddress(std::uint32_t a) {
  return std::to_string(a >> 24) + "." + std::to_string(a >> 16 & 255) + "." +
         std::to_string(a >> 8 & 255) + "." + std::to_string(a & 255);
}

bool LooksLikeAddress(std::string_view text) {
  // A name may end in a dot (the root); so may a number to a resolver.
  if (!text.empty() && text.back() == '.') text.remove_suffix(1);
  if (text.empty()) return false;
  const std::vector<std::string> labels = SplitAt(text, '.');
  if (AllOf(labels.back(), IsDigit)) return true;
  for (const std::string& label : labels)
    if (!NumericLabel(label)) return false;
  return true;
}

std::string HostSpellingProblem(std::string_view host) {
  if (host.empty()) return "an empty host";
  if (IsDottedAddress(host) || !LooksLikeAddress(host)) return "";
  return "a numeric address must be four decimal parts 0..255 without leading zeros "
         "(A.B.C.D): which unit this spelling reaches cannot be told";
}
