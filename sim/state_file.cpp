/*
 * Converts a DeviceConfig to text and back through one ordered table, kStateKeys, whose rows pair
 * a key with a function that checks and stores its value and one that writes it. FormatState walks
 * the table and ParseState looks up each line's key in it, so both directions follow from a single
 * row per setting. LoadStateFile and SaveStateFile put these two around the file helpers. Lines
 * with unknown keys survive a save only if the caller passes what parsing collected back as kept.
 */
#include "sim/state_file.h"

#include "sim/commands.h"
#include "util/file_replace.h"
#include "util/number.h"
#include "util/text.h"

namespace qbsim {

namespace {

using C = DeviceConfig;

// Text over nine characters is refused before parsing; nine digits reach at most 999999999, which
// fits a 32-bit unsigned long. The length counts leading zeros too, so 0000009600 is refused. On
// failure value is left untouched.
bool ParseUnsigned(std::string_view text, unsigned long low, unsigned long max,
                   unsigned long* value) {
  const auto v = text.size() > 9 ? std::nullopt : ParseNumber(text, low, max);
  if (v) *value = *v;
  return v.has_value();
}

// A number of the record from low to high (and, with accept, one it takes).
template <typename T, T C::*Member, unsigned long Low, unsigned long High,
          bool (*Accept)(unsigned long) = nullptr>
struct Number {
  // The member is assigned last, so a refused value leaves the record as it was. Low and High must
  // lie within the member's type, or the cast would cut the number.
  static bool Read(std::string_view value, C& c) {
    unsigned long n = 0;
    if (!ParseUnsigned(value, Low, High, &n)) return false;
    // Without an Accept function the call is not compiled in at all. Speed uses it: a number may
    // lie within 0 to 115200 and still be refused as unsupported.
    if constexpr (Accept != nullptr)
      if (!Accept(n)) return false;
    c.*Member = static_cast<T>(n);
    return true;
  }
  static std::string Write(const C& c) {
    return std::to_string(static_cast<unsigned long>(c.*Member));
  }
};

// Stores the canonical form ParseAddress gives, not the text of the file, so a save may spell a
// hand-edited address differently.
template <std::string C::*Member>
struct Address {
  static bool Read(std::string_view value, C& c) {
    std::string canonical;
    if (!ParseAddress(value, &canonical)) return false;
    c.*Member = canonical;
    return true;
  }
  static std::string Write(const C& c) { return c.*Member; }
};

// Two ports in one value, split at the first dot: 1024.2047 gives 1024 and 2047. Both halves are
// parsed before either is stored, so a bad second half cannot leave a half-changed pair.
template <std::uint16_t C::*Low, std::uint16_t C::*High>
struct Pair {
  static bool Read(std::string_view value, C& c) {
    const std::size_t dot = value.find('.');
    unsigned long low = 0, high = 0;
    if (dot == std::string_view::npos || !ParseUnsigned(value.substr(0, dot), 0, 65535, &low) ||
        !ParseUnsigned(value.substr(dot + 1), 0, 65535, &high))
      return false;
    c.*Low = static_cast<std::uint16_t>(low);
    c.*High = static_cast<std::uint16_t>(high);
    return true;
  }
  static std::string Write(const C& c) {
    return std::to_string(c.*Low) + "." + std::to_string(c.*High);
  }
};

// Gives the speed check exactly the signature that Number's Accept parameter takes.
bool SupportedSpeed(unsigned long n) { return IsSupportedSpeed(n); }

// Plain function pointers, which static members and lambdas without captures both convert to. Read
// must leave the record alone when it returns false, since ParseState then reports that the value
// before was kept.
struct TStateKey {
  std::string_view Key;
  bool (*Read)(std::string_view value, C& c);
  std::string (*Write)(const C& c);
};

template <typename Field>
constexpr TStateKey Key(std::string_view key) {
  return {key, &Field::Read, &Field::Write};
}

// In the order of the file.
const TStateKey kStateKeys[] = {
    {"MacAddress",
     [](std::string_view v, C& c) {
       // Only the length is checked, 1 to 40 characters; the text is stored as given.
       if (v.empty() || v.size() > 40) return false;
       c.MacAddress = std::string(v);
       return true;
     },
     [](const C& c) { return c.MacAddress; }},
    Key<Number<std::uint8_t, &C::DownloadMethod, 0, 2>>("DownloadMethod"),
    Key<Number<std::uint8_t, &C::VirtualTerminal, 0, 1>>("VirtualTerminal"),
    Key<Number<std::uint32_t, &C::Speed, 0, 115200, SupportedSpeed>>("Speed"),
    Key<Number<std::uint32_t, &C::DataBits, 7, 8>>("DataBits"),
    {"Parity",
     [](std::string_view v, C& c) {
       // The size test comes first so that v[0] exists. Letters are matched in upper case only: E
       // is taken, e is refused.
       if (v.size() != 1 || std::string_view("NOEMS").find(v[0]) == std::string_view::npos)
         return false;
       c.Parity = v[0];
       return true;
     },
     [](const C& c) { return std::string(1, c.Parity); }},
    Key<Number<std::uint32_t, &C::StopBits, 1, 2>>("StopBits"),
    Key<Number<std::uint8_t, &C::FlowControl, 0, kFlowCount - 1>>("FlowControl"),
    Key<Address<&C::IpAddress>>("IpAddress"),
    Key<Number<std::uint16_t, &C::DataPort, 1, 65535>>("DataPort"),
    Key<Address<&C::SubnetMask>>("SubnetMask"),
    Key<Address<&C::Gateway>>("Gateway"),
    Key<Address<&C::AccessAddress>>("AccessAddress"),
    Key<Address<&C::AccessMask>>("AccessMask"),
    Key<Pair<&C::XPortLow, &C::XPortHigh>>("XPort"),
    Key<Pair<&C::YPortLow, &C::YPortHigh>>("YPort"),
    Key<Number<std::uint8_t, &C::TcpSetup, 0, 1>>("TcpSetup"),
};

// The match is exact, including case. The pointer leads into the static table, so it stays valid;
// null means an unknown key.
const TStateKey* KeyNamed(std::string_view key) {
  for (const TStateKey& k : kStateKeys)
    if (k.Key == key) return &k;
  return nullptr;
}

}  // namespace

std::vector<std::string_view> StateKeys() {
  std::vector<std::string_view> keys;
  for (const TStateKey& k : kStateKeys) keys.push_back(k.Key);
  return keys;
}

// The heading lines start with #, which ParseState passes over, so they are written once per save
// and do not pile up.
std::string FormatState(const DeviceConfig& c, const std::vector<std::string>& kept) {
  std::string out = "# Quillbox simulator: configuration memory\n";
  for (const TStateKey& k : kStateKeys) out += std::string(k.Key) + "=" + k.Write(c) + "\n";
  if (!kept.empty()) out += "# Kept as found: keys this simulator does not know\n";
  for (const std::string& line : kept) out += line + "\n";
  return out;
}

// Values go into config one by one as they are read, and a later line for the same key replaces an
// earlier one: Speed=9600 followed by Speed=19200 leaves 19200 and counts 2. If the second were
// unusable, 9600 would stay and the count be 1.
int ParseState(const std::string& text, DeviceConfig& config, std::vector<std::string>* unknown,
               std::vector<std::string>* skipped) {
  int taken = 0;
  for (const std::string& raw : SplitLines(text)) {
    std::string line(Trim(raw));
    if (line.empty() || line[0] == '#') continue;
    // Splitting at the first equals sign leaves any further ones in the value.
    std::size_t eq = line.find('=');
    if (eq == std::string::npos) {
      if (skipped) skipped->push_back("not KEY=VALUE, skipped: " + QuotedText(line, 60));
      continue;
    }
    const std::string key(Trim(std::string_view(line).substr(0, eq)));
    // A view into line, so it is good only until this pass of the loop ends; the readers copy what
    // they keep.
    const std::string_view value = Trim(std::string_view(line).substr(eq + 1));
    const TStateKey* k = KeyNamed(key);
    if (!k) {
      // The whole trimmed line is collected, ready to be written back. Comments and lines without
      // an equals sign do not get here, so a save does not restore them.
      if (unknown) unknown->push_back(line);
      if (skipped)
        skipped->push_back("unknown key " + QuotedText(key, 60) +
                           (unknown ? ", kept as it was" : ", skipped"));
    } else if (k->Read(value, config)) {
      ++taken;
    } else if (skipped) {
      skipped->push_back("unusable value for " + key + ": " + QuotedText(value, 60) +
                         ", the value before kept");
    }
  }
  return taken;
}

// True means the file was read, not that any value was taken: an empty file succeeds and changes
// nothing.
bool LoadStateFile(const std::string& path, DeviceConfig& config, std::vector<std::string>* unknown,
                   std::vector<std::string>* skipped) {
  const std::optional<std::string> text = ReadFileContent(path);
  if (!text) return false;
  ParseState(*text, config, unknown, skipped);
  return true;
}

// The file is replaced as a whole, so lines not passed in kept are gone from it afterwards.
bool SaveStateFile(const std::string& path, const DeviceConfig& config,
                   const std::vector<std::string>& kept) {
  return ReplaceFileContent(path, FormatState(config, kept));
}

}  // namespace qbsim
