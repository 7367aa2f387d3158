#include "sim/commands.h"

#include <algorithm>
#include <cctype>

#include "sim/screen.h"
#include "util/number.h"

namespace qbsim {

namespace {

constexpr unsigned long kSpeeds[] = {300,   600,   1200,  2400,  4800,  9600,
                                     14400, 19200, 38400, 57600, 115200};

char Upper(char c) { return static_cast<char>(std::toupper(static_cast<unsigned char>(c))); }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }

class LineReader {
 public:
  explicit LineReader(std::string_view text) : text_(text) {}

  void SkipBlanks() {
    while (pos_ < text_.size() && (text_[pos_] == ' ' || text_[pos_] == '\t')) ++pos_;
  }
  bool AtEnd() {
    SkipBlanks();
    return pos_ >= text_.size();
  }
  char Next() { return text_[pos_++]; }
  bool Peek(char c) const { return pos_ < text_.size() && Upper(text_[pos_]) == c; }
  // Digits only; false when there are none or the number is too large.
  bool Number(unsigned long* value) {
    SkipBlanks();
    const std::string_view digits = LeadingDigits(text_.substr(pos_));
    pos_ += digits.size();
    const auto v = ParseNumber(digits, 0UL, 99999999UL);
    if (v) *value = *v;
    return v.has_value();
  }
  // Digits and dots.
  std::string_view Dotted() {
    SkipBlanks();
    std::size_t start = pos_;
    while (pos_ < text_.size() && (IsDigit(text_[pos_]) || text_[pos_] == '.')) ++pos_;
    return text_.substr(start, pos_ - start);
  }
  std::string_view Taken(std::size_t from) const { return text_.substr(from, pos_ - from); }
  std::size_t Position() const { return pos_; }

 private:
  std::string_view text_;
  std::size_t pos_ = 0;
};

bool ParsePair(std::string_view text, std::uint16_t* low, std::uint16_t* high) {
  std::size_t dot = text.find('.');
  if (dot == std::string_view::npos || dot == 0 || dot + 1 >= text.size()) return false;
  unsigned long parts[2] = {0, 0};
  std::string_view pieces[2] = {text.substr(0, dot), text.substr(dot + 1)};
  for (int i = 0; i < 2; ++i) {
    if (pieces[i].size() > 5) return false;
    const auto part = ParseNumber(pieces[i], 0UL, 65535UL);
    if (!part) return false;
    parts[i] = *part;
  }
  *low = static_cast<std::uint16_t>(parts[0]);
  *high = static_cast<std::uint16_t>(parts[1]);
  return true;
}

}  // namespace

bool IsSupportedSpeed(unsigned long speed) {
  for (unsigned long s : kSpeeds) {
    if (s == speed) return true;
  }
  return false;
}

std::string RefusableKey(std::string_view name) {
  static const char* const kKeys[][2] = {
      {"&F", "download"}, {"V", "terminal"}, {"&B", "speed"}, {"&D", "databits"},  {"&P", "parity"},
      {"&S", "stopbits"}, {"&C", "flow"},    {"J", "port"},   {"%S", "tcpsetup"},  {"I", "ip"},
      {"M", "mask"},      {"G", "gateway"},  {"W", "access"}, {"N", "accessmask"}, {"X", "xport"},
      {"Y", "yport"},     {"D", "defaults"}, {"F", "erase"}};
  std::string upper;
  for (char c : name) upper += Upper(c);
  for (const auto& key : kKeys) {
    std::string word;
    for (const char* c = key[1]; *c; ++c) word += Upper(*c);
    if (upper == key[0] || upper == word) return key[0];
  }
  return {};
}

LineOutcome RunCommandLine(std::string_view line, DeviceConfig& config, const Hardware& hardware,
                           const std::vector<std::string>& refused) {
  LineOutcome out;
  LineReader in(line);
  auto fail = [&](std::string message) { out.error = std::move(message); };

  while (out.error.empty() && !in.AtEnd()) {
    std::size_t start = in.Position();
    char key = Upper(in.Next());
    std::string name(1, key);
    bool prefixed = key == '&' || key == '%';
    if (prefixed) {
      if (in.AtEnd()) {
        fail("Error: incomplete command \"" + name + "\"");
        break;
      }
      key = Upper(in.Next());
      name += key;
    }
    auto badValue = [&]() {
      fail("Error: bad value in \"" + std::string(in.Taken(start)) + "\" for " + name);
    };
    unsigned long n = 0;

    if (name == "&C" && in.Peek('?')) {
      in.Next();
      out.replies.push_back({Reply::FlowMenu, {}});
      continue;
    }
    if (std::find(refused.begin(), refused.end(), name) != refused.end()) {
      // The value is taken so that the error shows it, as for a bad one.
      if (name == "&P") {
        if (!in.AtEnd()) in.Next();
      } else {
        in.Dotted();
      }
      badValue();
      break;
    }
    if (name == "&F" || name == "V" || name == "&B" || name == "&D" || name == "&S" ||
        name == "&C" || name == "J" || name == "%S") {
      if (!in.Number(&n)) {
        badValue();
        break;
      }
      if (name == "&F" && n <= 2) {
        config.DownloadMethod = static_cast<std::uint8_t>(n);
      } else if (name == "V" && n <= 1) {
        config.VirtualTerminal = static_cast<std::uint8_t>(n);
      } else if (name == "&B" && IsSupportedSpeed(n)) {
        config.Speed = static_cast<std::uint32_t>(n);
      } else if (name == "&D" && (n == 7 || n == 8)) {
        config.DataBits = static_cast<std::uint32_t>(n);
      } else if (name == "&S" && (n == 1 || n == 2)) {
        config.StopBits = static_cast<std::uint32_t>(n);
      } else if (name == "&C" && n >= 1 && FlowOffered(hardware, static_cast<int>(n) - 1)) {
        config.FlowControl = static_cast<std::uint8_t>(n - 1);
      } else if (name == "J" && n >= 1 && n <= 65535) {
        config.DataPort = static_cast<std::uint16_t>(n);
      } else if (name == "%S" && n <= 1) {
        config.TcpSetup = static_cast<std::uint8_t>(n);
      } else {
        badValue();
        break;
      }
      out.settingsApplied = true;
    } else if (name == "&P") {
      in.SkipBlanks();
      char p = in.AtEnd() ? '\0' : Upper(in.Next());
      if (p != 'N' && p != 'O' && p != 'E' && p != 'M' && p != 'S') {
        badValue();
        break;
      }
      config.Parity = p;
      out.settingsApplied = true;
    } else if (name == "I" || name == "M" || name == "G" || name == "W" || name == "N") {
      // Upper and lower case keys both set the address; the program uses the
      // lower-case form to clear a value before it sets its partner.
      std::string address;
      if (!ParseAddress(in.Dotted(), &address)) {
        badValue();
        break;
      }
      std::string& field = name == "I"   ? config.IpAddress
                           : name == "M" ? config.SubnetMask
                           : name == "G" ? config.Gateway
                           : name == "W" ? config.AccessAddress
                                         : config.AccessMask;
      field = address;
      out.settingsApplied = true;
    } else if (name == "X" || name == "Y") {
      std::uint16_t low = 0;
      std::uint16_t high = 0;
      if (!ParsePair(in.Dotted(), &low, &high)) {
        badValue();
        break;
      }
      (name == "X" ? config.XPortLow : config.YPortLow) = low;
      (name == "X" ? config.XPortHigh : config.YPortHigh) = high;
      out.settingsApplied = true;
    } else if (name == "R") {
      out.restart = true;
    } else if (name == "D") {
      if (!in.Number(&n) || n != 0) {
        badValue();
        break;
      }
      // The menu follows the confirmation, so the reader sees the factory
      // values at once.
      config = FactoryConfig(config.MacAddress);
      out.replies.push_back({Reply::Line, std::string(kResetConfirm)});
      out.settingsApplied = true;
    } else if (name == "F") {
      out.replies.push_back({Reply::EraseFlash, {}});
    } else if (name == "?") {
      out.replies.push_back({Reply::Help, {}});
    } else {
      fail("Error: unknown command \"" + std::string(in.Taken(start)) + "\"");
    }
  }
  return out;
}

}  // namespace qbsim
