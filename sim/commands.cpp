/*
 * Runs one typed command line against a device configuration. RunCommandLine reads a command key
 * and passes the reader on to RunCommand, which takes the value and changes the configuration
 * through two tables or a chain of special cases. Each change is made at once, so an error further
 * along the line does not undo it. Printing menus and restarting are left to the caller, who finds
 * them recorded in the LineOutcome.
 */
#include "sim/commands.h"

#include <algorithm>
#include <cctype>
#include <type_traits>
#include <utility>

#include "sim/screen.h"
#include "util/number.h"

namespace qbsim {

namespace {

constexpr unsigned long kSpeeds[] = {300,   600,   1200,  2400,  4800,  9600,
                                     14400, 19200, 38400, 57600, 115200};

// The cast matters: toupper is undefined for negative values, which a plain char above 0x7F can
// have.
char Upper(char c) { return static_cast<char>(std::toupper(static_cast<unsigned char>(c))); }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// A cursor over the line that only moves forward. It does not own the text, so the line must
// outlive it.
class LineReader {
 public:
  explicit LineReader(std::string_view text) : text_(text) {}

  void SkipBlanks() {
    while (pos_ < text_.size() && (text_[pos_] == ' ' || text_[pos_] == '\t')) ++pos_;
  }
  // Moves past blanks as a side effect, so after a false result Next returns a character that is
  // not a blank.
  bool AtEnd() {
    SkipBlanks();
    return pos_ >= text_.size();
  }
  // Has no bounds check: call it only after AtEnd gave false or Peek gave true.
  char Next() { return text_[pos_++]; }
  // Only the text is raised to upper case, so c must be given in upper case. Blanks are not
  // skipped: "&C?" asks for the menu, but "&C ?" is a bad value.
  bool Peek(char c) const { return pos_ < text_.size() && Upper(text_[pos_]) == c; }
  // Digits only; false when there are none or the number is too large.
  bool Number(unsigned long* value) {
    SkipBlanks();
    const std::string_view digits = LeadingDigits(text_.substr(pos_));
    // The digits are passed over even when the number turns out too large, so that the error
    // message can quote them.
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

// "12.34" gives low 12 and high 34, while "12", ".5" and "5." fail. The outputs are written only
// when both halves are valid.
bool ParsePair(std::string_view text, std::uint16_t* low, std::uint16_t* high) {
  std::size_t dot = text.find('.');
  if (dot == std::string_view::npos || dot == 0 || dot + 1 >= text.size()) return false;
  unsigned long parts[2] = {0, 0};
  std::string_view pieces[2] = {text.substr(0, dot), text.substr(dot + 1)};
  for (int i = 0; i < 2; ++i) {
    // The length counts leading zeros too, so "000080.1" is refused although 80 is in range.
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

// Needs an exact match: 19200 passes, 19201 does not. The "&B" row of the number table relies on
// this, because its range alone would let 1000 through.
bool IsSupportedSpeed(unsigned long speed) {
  for (unsigned long s : kSpeeds) {
    if (s == speed) return true;
  }
  return false;
}

// Both "&f" and "Download" give "&F". The result is in upper case because RunCommandLine compares
// it exactly with the key it has read.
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

namespace {

// n into a field of the configuration, whatever its width.
template <auto Field>
void StoreIn(DeviceConfig& c, unsigned long n) {
  c.*Field = static_cast<std::remove_reference_t<decltype(c.*Field)>>(n);
}

// The commands that take a number: the values the unit takes, and where
// they go. A value outside them is refused and the setting stays.
struct NumberCommand {
  std::string_view name;
  // Both limits are allowed values, counted as the user types them, before store converts
  // anything.
  unsigned long low, high;
  bool (*also)(const Hardware& h, unsigned long n);  // a further condition, or null
  void (*store)(DeviceConfig& c, unsigned long n);
};

const NumberCommand kNumberCommands[] = {
    {"&F", 0, 2, nullptr, StoreIn<&DeviceConfig::DownloadMethod>},
    {"V", 0, 1, nullptr, StoreIn<&DeviceConfig::VirtualTerminal>},
    {"&B", 300, 115200, [](const Hardware&, unsigned long n) { return IsSupportedSpeed(n); },
     StoreIn<&DeviceConfig::Speed>},
    {"&D", 7, 8, nullptr, StoreIn<&DeviceConfig::DataBits>},
    {"&S", 1, 2, nullptr, StoreIn<&DeviceConfig::StopBits>},
    // The menu numbers the flow controls from 1, as it lists those the
    // firmware offers.
    {"&C", 1, 99999999,
     [](const Hardware& h, unsigned long n) { return FlowOffered(h, static_cast<int>(n) - 1); },
     [](DeviceConfig& c, unsigned long n) { c.FlowControl = static_cast<std::uint8_t>(n - 1); }},
    {"J", 1, 65535, nullptr, StoreIn<&DeviceConfig::DataPort>},
    {"%S", 0, 1, nullptr, StoreIn<&DeviceConfig::TcpSetup>},
};

// The commands that take an address. Upper and lower case keys both set
// it; the program uses the lower-case form to clear a value before it sets
// its partner.
const std::pair<std::string_view, std::string DeviceConfig::*> kAddressCommands[] = {
    {"I", &DeviceConfig::IpAddress},  {"M", &DeviceConfig::SubnetMask},
    {"G", &DeviceConfig::Gateway},    {"W", &DeviceConfig::AccessAddress},
    {"N", &DeviceConfig::AccessMask},
};

// RunCommand only reports the verdict; RunCommandLine words the error, because it knows where the
// command started.
enum class Verdict { Done, BadValue, Unknown };

// One command of a line, its name read, its value still to read.
Verdict RunCommand(const std::string& name, LineReader& in, DeviceConfig& config,
                   const Hardware& hardware, LineOutcome& out) {
  for (const NumberCommand& command : kNumberCommands) {
    if (command.name != name) continue;
    unsigned long n = 0;
    // The order of the tests counts. The range check comes before the further condition, so for
    // "&C" n is at least 1 and n - 1 cannot wrap round. It also keeps the number within the width
    // of its field before store narrows it.
    if (!in.Number(&n) || n < command.low || n > command.high ||
        (command.also && !command.also(hardware, n)))
      return Verdict::BadValue;
    command.store(config, n);
    out.settingsApplied = true;
    return Verdict::Done;
  }
  for (const auto& [key, field] : kAddressCommands) {
    if (key != name) continue;
    std::string address;
    if (!ParseAddress(in.Dotted(), &address)) return Verdict::BadValue;
    config.*field = address;
    out.settingsApplied = true;
    return Verdict::Done;
  }
  if (name == "&P") {
    in.SkipBlanks();
    // At the end of the line p becomes NUL, which the next test refuses, so a bare "&P" is a bad
    // value.
    const char p = in.AtEnd() ? '\0' : Upper(in.Next());
    if (p != 'N' && p != 'O' && p != 'E' && p != 'M' && p != 'S') return Verdict::BadValue;
    config.Parity = p;
    out.settingsApplied = true;
  } else if (name == "X" || name == "Y") {
    std::uint16_t low = 0;
    std::uint16_t high = 0;
    if (!ParsePair(in.Dotted(), &low, &high)) return Verdict::BadValue;
    (name == "X" ? config.XPortLow : config.YPortLow) = low;
    (name == "X" ? config.XPortHigh : config.YPortHigh) = high;
    out.settingsApplied = true;
  } else if (name == "R") {
    // Only noted here; the rest of the line still runs, so in "R&PE" the parity is set before the
    // caller restarts.
    out.restart = true;
  } else if (name == "D") {
    unsigned long n = 0;
    // Only a zero confirms the reset: "D0" works, while "D" and "D1" are bad values and change
    // nothing.
    if (!in.Number(&n) || n != 0) return Verdict::BadValue;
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
    return Verdict::Unknown;
  }
  return Verdict::Done;
}

}  // namespace

LineOutcome RunCommandLine(std::string_view line, DeviceConfig& config, const Hardware& hardware,
                           const std::vector<std::string>& refused) {
  LineOutcome out;
  LineReader in(line);
  // An empty or blank line never enters the loop and returns an outcome with nothing set. Blanks
  // between commands are skipped here.
  while (out.error.empty() && !in.AtEnd()) {
    const std::size_t start = in.Position();
    std::string name(1, Upper(in.Next()));
    if (name == "&" || name == "%") {
      if (in.AtEnd()) {
        out.error = "Error: incomplete command \"" + name + "\"";
        break;
      }
      name += Upper(in.Next());
    }
    // Comes before the refusal check, so the menu can be shown even when "&C" itself is refused.
    if (name == "&C" && in.Peek('?')) {
      in.Next();
      out.replies.push_back({Reply::FlowMenu, {}});
      continue;
    }
    Verdict verdict;
    if (std::find(refused.begin(), refused.end(), name) != refused.end()) {
      // The value is taken so that the error shows it, as for a bad one.
      if (name == "&P") {
        if (!in.AtEnd()) in.Next();
      } else {
        in.Dotted();
      }
      verdict = Verdict::BadValue;
    } else {
      verdict = RunCommand(name, in, config, hardware, out);
    }
    // Taken(start) quotes the command up to where reading stopped, for example "&B1000" for a
    // speed that is not in the list. The text set here also ends the loop.
    if (verdict == Verdict::BadValue)
      out.error = "Error: bad value in \"" + std::string(in.Taken(start)) + "\" for " + name;
    else if (verdict == Verdict::Unknown)
      out.error = "Error: unknown command \"" + std::string(in.Taken(start)) + "\"";
  }
  return out;
}

}  // namespace qbsim
