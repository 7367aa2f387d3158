/*
 * Converts a unit's configuration to "Key=Value" text and back, and moves that text to and from
 * disk. Saving formats the whole record and hands it to ReplaceFileContent; loading reads the
 * whole file and lets ParseState lay its values over the record it is given. Each key that
 * FormatState writes has a branch in ParseState, so a new setting needs both, or it is lost on the
 * next load. The parser also checks the --set option of qbsim, so its ranges apply there too.
 */
#include "sim/state_file.h"

#include <cstdio>
#include <fstream>
#include <sstream>

#include "sim/commands.h"
#include "util/file_replace.h"
#include "util/number.h"
#include "util/text.h"

namespace qbsim {

namespace {

// The limit of nine characters keeps the number within 32 bits. On failure *value is untouched, so
// the caller's n stays 0.
bool ParseUnsigned(const std::string& text, unsigned long max, unsigned long* value) {
  const auto v = text.size() > 9 ? std::nullopt : ParseNumber(text, 0UL, max);
  if (v) *value = *v;
  return v.has_value();
}

}  // namespace

std::string FormatState(const DeviceConfig& c) {
  std::ostringstream out;
  // The "#" makes ParseState skip this line. The unsigned() casts below print byte-wide members as
  // digits, where a plain stream would write a raw character; Parity has no cast because its
  // letter is wanted.
  out << "# Quillbox simulator: configuration memory\n"
      << "MacAddress=" << c.MacAddress << "\n"
      << "DownloadMethod=" << unsigned(c.DownloadMethod) << "\n"
      << "VirtualTerminal=" << unsigned(c.VirtualTerminal) << "\n"
      << "Speed=" << c.Speed << "\n"
      << "DataBits=" << c.DataBits << "\n"
      << "Parity=" << c.Parity << "\n"
      << "StopBits=" << c.StopBits << "\n"
      << "FlowControl=" << unsigned(c.FlowControl) << "\n"
      << "IpAddress=" << c.IpAddress << "\n"
      << "DataPort=" << c.DataPort << "\n"
      << "SubnetMask=" << c.SubnetMask << "\n"
      << "Gateway=" << c.Gateway << "\n"
      << "AccessAddress=" << c.AccessAddress << "\n"
      << "AccessMask=" << c.AccessMask << "\n"
      << "XPort=" << c.XPortLow << "." << c.XPortHigh << "\n"
      << "YPort=" << c.YPortLow << "." << c.YPortHigh << "\n"
      << "TcpSetup=" << unsigned(c.TcpSetup) << "\n";
  return out.str();
}

// Values are stored as they are met, with no way back: good lines before or after a bad one still
// count. When a key occurs twice, both are counted and the later one stays.
int ParseState(const std::string& text, DeviceConfig& config) {
  int taken = 0;
  for (const std::string& raw : SplitLines(text)) {
    std::string line(Trim(raw));
    if (line.empty() || line[0] == '#') continue;
    std::size_t eq = line.find('=');
    if (eq == std::string::npos) continue;
    std::string key(Trim(std::string_view(line).substr(0, eq)));
    std::string value(Trim(std::string_view(line).substr(eq + 1)));
    unsigned long n = 0;
    std::string address;
    bool ok = true;
    // Each condition tests key and value together, so a known key with a bad value falls through
    // to the last else. "DataBits=6" parses but fails n >= 7, and the record keeps its old value.
    if (key == "MacAddress" && !value.empty() && value.size() <= 40) {
      config.MacAddress = value;
    } else if (key == "DownloadMethod" && ParseUnsigned(value, 2, &n)) {
      config.DownloadMethod = static_cast<std::uint8_t>(n);
    } else if (key == "VirtualTerminal" && ParseUnsigned(value, 1, &n)) {
      config.VirtualTerminal = static_cast<std::uint8_t>(n);
    } else if (key == "Speed" && ParseUnsigned(value, 115200, &n) && IsSupportedSpeed(n)) {
      config.Speed = static_cast<std::uint32_t>(n);
    } else if (key == "DataBits" && ParseUnsigned(value, 8, &n) && n >= 7) {
      config.DataBits = static_cast<std::uint32_t>(n);
    } else if (key == "Parity" && value.size() == 1 &&
               std::string_view("NOEMS").find(value[0]) != std::string_view::npos) {
      config.Parity = value[0];
    } else if (key == "StopBits" && ParseUnsigned(value, 2, &n) && n >= 1) {
      config.StopBits = static_cast<std::uint32_t>(n);
    } else if (key == "FlowControl" && ParseUnsigned(value, kFlowCount - 1, &n)) {
      // Stored from 0, while the menu counts from 1: FlowControl=0 is shown as &C1.
      config.FlowControl = static_cast<std::uint8_t>(n);
    } else if (key == "DataPort" && ParseUnsigned(value, 65535, &n) && n >= 1) {
      config.DataPort = static_cast<std::uint16_t>(n);
    } else if (key == "TcpSetup" && ParseUnsigned(value, 1, &n)) {
      config.TcpSetup = static_cast<std::uint8_t>(n);
    } else if ((key == "IpAddress" || key == "SubnetMask" || key == "Gateway" ||
                key == "AccessAddress" || key == "AccessMask") &&
               ParseAddress(value, &address)) {
      (key == "IpAddress"       ? config.IpAddress
       : key == "SubnetMask"    ? config.SubnetMask
       : key == "Gateway"       ? config.Gateway
       : key == "AccessAddress" ? config.AccessAddress
                                : config.AccessMask) = address;
    } else if (key == "XPort" || key == "YPort") {
      std::size_t dot = value.find('.');
      unsigned long low = 0;
      unsigned long high = 0;
      // Both halves are parsed before either is stored, so "1024.x" changes neither, while
      // "1024.65535" sets low to 1024 and high to 65535.
      if (dot != std::string::npos && ParseUnsigned(value.substr(0, dot), 65535, &low) &&
          ParseUnsigned(value.substr(dot + 1), 65535, &high)) {
        (key == "XPort" ? config.XPortLow : config.YPortLow) = static_cast<std::uint16_t>(low);
        (key == "XPort" ? config.XPortHigh : config.YPortHigh) = static_cast<std::uint16_t>(high);
      } else {
        // This branch is entered on the key alone, so a bad pair has to clear ok itself.
        ok = false;
      }
    } else {
      ok = false;
    }
    if (ok) ++taken;
  }
  return taken;
}

bool LoadStateFile(const std::string& path, DeviceConfig& config) {
  const std::optional<std::string> text = ReadFileContent(path);
  if (!text) return false;
  // The count is ignored: a readable file without one usable line still gives true.
  ParseState(*text, config);
  return true;
}

bool SaveStateFile(const std::string& path, const DeviceConfig& config) {
  return ReplaceFileContent(path, FormatState(config));
}

}  // namespace qbsim
