#include "device/quillbox_params.h"

#include <algorithm>
#include <initializer_list>
#include <limits>

#include "device/settings_table.h"
#include "util/number.h"
#include "util/text.h"

namespace {

// What pads the firmware in the header line: its stars and every byte up to
// the space, as Trim counts blanks.
std::string_view HeaderPadding() {
  static const std::string padding = [] {
    std::string bytes = "*";
    for (int c = 0; c <= ' '; ++c) bytes += static_cast<char>(c);
    return bytes;
  }();
  return padding;
}

// Last occurrence of needle in text without case, or npos.
std::size_t FindLastNoCase(std::string_view needle, std::string_view text) {
  std::string up = UpperText(text);
  return up.rfind(UpperText(needle));
}

}  // namespace

std::optional<std::uint32_t> ParseDecimal(std::string_view text, std::uint32_t max) {
  if (text.size() > 10) return std::nullopt;
  return ParseNumber<std::uint32_t>(text, 0, max);
}

std::optional<std::string> MenuValue(std::string_view screen, std::string_view label) {
  for (const std::string& text : SplitLines(screen)) {
    const std::string_view line = text;
    if (line.size() >= label.size() && SameText(line.substr(0, label.size()), label))
      return std::string(Trim(line.substr(label.size())));
  }
  return std::nullopt;
}

TFieldSet ParseMenuInto(std::string_view screen, TQuillboxParams& p) {
  TFieldSet shown;
  for (const TSettingRow& row : SettingRows())
    if (auto v = MenuValue(screen, row.Label); v && TakeSettingValue(row, *v, p))
      shown.Add(row.Field);
  // The header line carries more than the firmware: it is kept from "HW " on.
  std::size_t hw = FindLastNoCase("HW ", p.Firmware);
  p.Firmware = hw == std::string::npos
                   ? std::string()
                   : std::string(Trim(std::string_view(p.Firmware).substr(hw), HeaderPadding()));
  return shown;
}

TDifference CompareParams(const TQuillboxParams& a, const TQuillboxParams& b, bool serialMode) {
  bool first = false, network = false;
  for (const TSettingRow& row : SettingRows()) {
    if (row.Group == TSettingGroup::Unit || !SettingDiffers(row, a, b)) continue;
    (row.Group == TSettingGroup::Serial ? first : network) = true;
  }
  if (network) return serialMode ? TDifference::Settings : TDifference::CutsLink;
  return first ? TDifference::Settings : TDifference::None;
}

void TQuillboxParams::SetDownloadMethod(std::uint8_t method) {
  DownloadMethod = method;
  VirtualTerminal = method == 2 ? 1 : 0;
}

void TQuillboxParams::SetAccessAddress(const std::string& address) {
  AccessAddress = address;
  AccessMask = address;
}

TQuillboxParams DerivedRequest(const TQuillboxParams& source) {
  TQuillboxParams r = source;
  r.SetDownloadMethod(r.DownloadMethod == 0 ? 2 : r.DownloadMethod);
  r.SetAccessAddress(r.AccessAddress);
  r.XPortLow = r.XPortHigh = r.YPortLow = r.YPortHigh = 0;
  return r;
}

// Units word their refusal in their own way ("Access denied.", "ACCESS
// DENIED", "Remote setup via TCP/IP is disabled.", "Remote administration
// is disabled (TCP/IP setup Off)."): the meaning is read, without case.
TRefusal RefusalIn(std::string_view received) {
  auto has = [&](std::string_view word) { return FindText(word, received) > 0; };
  auto anyOf = [&](std::initializer_list<std::string_view> words) {
    return std::any_of(words.begin(), words.end(), has);
  };
  const bool refused = anyOf({"denied", "refused", "not allowed", "not permitted", "forbidden",
                              "not admitted", "rejected"});
  const bool switchedOff =
      anyOf({"disabled", " off", "not enabled", "not allowed", "not permitted"});
  const bool filter = (has("access") && refused) || anyOf({"ip filter", "not admitted"});
  const bool setup =
      anyOf({"setup", "set-up", "set up", "administration", "configuration", "config"}) &&
      (switchedOff || refused);
  if (filter && !setup) return TRefusal::IpFilter;
  if (setup && !filter) return TRefusal::TcpSetupOff;
  return TRefusal::Unknown;
}

bool IsIPv4(std::string_view text) {
  std::string rest(text);
  rest += '.';
  for (int part = 0; part < 4; ++part) {
    std::size_t dot = rest.find('.');
    if (dot == std::string::npos || dot < 1 || dot > 3) return false;
    auto n = ParseDecimal(std::string_view(rest).substr(0, dot), 255);
    if (!n) return false;
    rest.erase(0, dot + 1);
  }
  return true;
}
