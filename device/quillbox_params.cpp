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
  // Built by appending, so the NUL byte counts as one of the 34 characters; static, so the
  // returned view stays valid.
  static const std::string padding = [] {
    std::string bytes = "*";
    for (int c = 0; c <= ' '; ++c) bytes += static_cast<char>(c);
    return bytes;
  }();
  return padding;
}

// Last occurrence of needle in text without case, or npos.
std::size_t FindLastNoCase(std::string_view needle, std::string_view text) {
  // The position found here is used on the original text, so upper-casing must not change its
  // length.
  std::string up = UpperText(text);
  return up.rfind(UpperText(needle));
}

}  // namespace

std::optional<std::uint32_t> ParseDecimal(std::string_view text, std::uint32_t max) {
  // Ten characters hold the largest 32-bit value, 4294967295; longer text is refused even if it
  // only has leading zeros.
  if (text.size() > 10) return std::nullopt;
  return ParseNumber<std::uint32_t>(text, 0, max);
}

std::optional<std::string> MenuValue(std::string_view screen, std::string_view label) {
  for (const std::string& text : SplitLines(screen)) {
    const std::string_view line = text;
    // The first line that begins with the label decides, even when nothing follows it: the result
    // is then an empty string, not nullopt.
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
  // This also runs when the screen had no header line; a text cut earlier, such as "HW 2.1", comes
  // out unchanged.
  p.Firmware = hw == std::string::npos
                   ? std::string()
                   : std::string(Trim(std::string_view(p.Firmware).substr(hw), HeaderPadding()));
  return shown;
}

int CompareParams(const TQuillboxParams& a, const TQuillboxParams& b, bool serialMode) {
  bool first = false, network = false;
  for (const TSettingRow& row : SettingRows()) {
    if (row.Group == TSettingGroup::Unit || !SettingDiffers(row, a, b)) continue;
    (row.Group == TSettingGroup::Serial ? first : network) = true;
  }
  // Network and access rows outrank the serial ones: a new gateway together with a new speed gives
  // 2 over TCP and 1 over the cable.
  if (network) return serialMode ? 1 : 2;
  return first ? 1 : 0;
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
  // Off (0) becomes RepBuf (2), which turns the terminal on; RAW (1) stays and turns it off.
  r.SetDownloadMethod(r.DownloadMethod == 0 ? 2 : r.DownloadMethod);
  r.SetAccessAddress(r.AccessAddress);
  r.XPortLow = r.XPortHigh = r.YPortLow = r.YPortHigh = 0;
  return r;
}

int ApplyLastLineTo(std::string_view lastLine, const TQuillboxParams& required,
                    TQuillboxParams& current) {
  int count = 0;
  std::size_t pos = 0;
  while (pos < lastLine.size()) {
    std::size_t end = lastLine.find('\t', pos);
    if (end == std::string_view::npos) end = lastLine.size();
    std::string_view token = lastLine.substr(pos, end - pos);
    pos = end + 1;
    if (token.empty()) continue;
    std::size_t keyAt = token[0] == '&' ? 1 : 0;
    if (keyAt >= token.size()) continue;
    // A command of one upper-case letter, with or without its "&"; "%S",
    // the lower-case clearing commands, x and y are not taken.
    const TSettingRow* row = nullptr;
    for (const TSettingRow& r : SettingRows()) {
      std::string_view command = r.Command;
      if (command.starts_with('&')) command.remove_prefix(1);
      if (command.size() == 1 && command[0] == token[keyAt] && r.Kind != TSettingKind::PortPair)
        row = &r;
    }
    if (!row) continue;
    if (row->Kind == TSettingKind::Address) {
      // The address is the one the line sent, without its restart.
      std::string_view value = token.substr(keyAt + 1);
      if (!value.empty() && value.back() == 'R') value.remove_suffix(1);
      if (IsIPv4(value)) current.*row->TextField = std::string(value);
    } else {
      row->Set(current, row->Get(required));
    }
    ++count;
  }
  return count;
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

// Over TCP without netChangesEnabled, differing gateway, mask and IP address are left out and
// nothing in the result tells so; the other changes still go out.
std::string BuildChangeScript(const TQuillboxParams& cur, const TQuillboxParams& req,
                              bool serialMode, bool netChangesEnabled) {
  using F = TParamField;
  auto differs = [&](F f) { return SettingDiffers(SettingRow(f), cur, req); };
  auto command = [](F f) { return SettingRow(f).Command; };
  // The settings of the data input go out together on one line, with TCP
  // setup among them over the cable.
  std::string settings;
  auto setting = [&](const TSettingRow& row) {
    if (SettingDiffers(row, cur, req))
      ((settings += row.Command) += SettingCommandValue(row, req)) += '\t';
  };
  for (const TSettingRow& row : SettingRows())
    if (row.Group == TSettingGroup::Serial) setting(row);
  if (serialMode) setting(SettingRow(F::TcpSetup));

  std::string net;
  auto line = [&](F f, bool restart) {
    ((net += command(f)) += SettingCommandValue(SettingRow(f), req)) += restart ? "R\r" : "\r";
  };
  // The lower-case commands clear a value: over TCP a mask and a gateway
  // that do not fit together, or a filter half changed, would cut the link.
  auto clear = [&](F first, F second) {
    for (F f : {first, second}) net += LowerText(std::string(command(f))) + std::string(kNoAddress);
    net += "\r";
  };
  if (serialMode) {
    for (F f : {F::Gateway, F::SubnetMask, F::IpAddress})
      if (differs(f)) line(f, false);
  } else if (netChangesEnabled) {
    if (differs(F::Gateway) || differs(F::SubnetMask)) {
      clear(F::SubnetMask, F::Gateway);
      if (req.Gateway != kNoAddress) line(F::Gateway, true);
      if (req.SubnetMask != kNoAddress) line(F::SubnetMask, true);
    }
    if (differs(F::IpAddress)) line(F::IpAddress, true);
  }
  for (F f : {F::XPorts, F::YPorts})
    if (differs(f)) line(f, false);
  if (serialMode) {
    for (F f : {F::AccessAddress, F::AccessMask})
      if (differs(f)) line(f, false);
  } else {
    if (differs(F::AccessAddress) || differs(F::AccessMask)) {
      clear(F::AccessMask, F::AccessAddress);
      // The address goes out without a restart and the mask with one, so the unit does not restart
      // between the two halves of the filter.
      if (req.AccessAddress != kNoAddress) line(F::AccessAddress, false);
      if (req.AccessMask != kNoAddress) line(F::AccessMask, true);
    }
    if (differs(F::TcpSetup)) line(F::TcpSetup, false);
  }

  if (!settings.empty()) {
    settings += '\r';
    // With no network line behind it, the settings line needs a restart of its own: a new speed
    // gives "&B9600", TAB, CR, "R", CR.
    if (!serialMode && net.empty()) settings += "R\r";
  }
  if (!serialMode && !net.empty() && !net.ends_with("R\r")) net += "R\r";
  return settings + net;
}

int ScriptLineCount(std::string_view script) {
  if (script.empty()) return 0;
  int count = 1;
  // Stopping before the last character leaves out the closing CR: "&B9600", TAB, CR is one line,
  // and with "R", CR behind it two.
  for (std::size_t i = 0; i + 1 < script.size(); ++i)
    if (script[i] == '\r') ++count;
  return count;
}
