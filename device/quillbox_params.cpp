#include "device/quillbox_params.h"

#include <limits>

#include "util/number.h"
#include "util/text.h"

namespace {

bool IsBlank(char c) { return static_cast<unsigned char>(c) <= ' '; }

template <std::size_t N>
std::optional<std::uint8_t> WordIndex(const std::array<std::string_view, N>& words,
                                      std::string_view value) {
  for (std::size_t i = 0; i < N; ++i)
    if (SameText(words[i], value)) return static_cast<std::uint8_t>(i);
  return std::nullopt;
}

template <std::size_t N>
bool TakeWord(std::string_view screen, std::string_view label,
              const std::array<std::string_view, N>& words, std::uint8_t& field) {
  if (auto v = MenuValue(screen, label))
    if (auto i = WordIndex(words, *v)) {
      field = *i;
      return true;
    }
  return false;
}

bool TakeNumber(std::string_view screen, std::string_view label, std::uint32_t& field) {
  if (auto v = MenuValue(screen, label))
    if (auto n = ParseDecimal(*v, std::numeric_limits<std::uint32_t>::max())) {
      field = *n;
      return true;
    }
  return false;
}

bool TakeText(std::string_view screen, std::string_view label, std::string& field) {
  if (auto v = MenuValue(screen, label); v && !v->empty()) {
    field = *v;
    return true;
  }
  return false;
}

bool TakePair(std::string_view screen, std::string_view label, std::uint16_t& low,
              std::uint16_t& high) {
  auto v = MenuValue(screen, label);
  if (!v) return false;
  auto dot = v->find('.');
  if (dot == std::string::npos) return false;
  auto a = ParseDecimal(std::string_view(*v).substr(0, dot), 65535);
  auto b = ParseDecimal(std::string_view(*v).substr(dot + 1), 65535);
  if (!a || !b) return false;
  low = static_cast<std::uint16_t>(*a);
  high = static_cast<std::uint16_t>(*b);
  return true;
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
  namespace L = menu_label;
  using F = TParamField;
  TFieldSet shown;
  auto mark = [&](bool taken, F f) {
    if (taken) shown.Add(f);
  };
  if (TakeText(screen, L::Header, p.Firmware)) shown.Add(F::Firmware);
  {
    std::size_t hw = FindLastNoCase("HW ", p.Firmware);
    std::string_view rest =
        hw == std::string::npos ? std::string_view() : std::string_view(p.Firmware).substr(hw);
    auto strip = [](char c) { return c == '*' || IsBlank(c); };
    while (!rest.empty() && strip(rest.front())) rest.remove_prefix(1);
    while (!rest.empty() && strip(rest.back())) rest.remove_suffix(1);
    p.Firmware = std::string(rest);
  }
  mark(TakeText(screen, L::MacAddress, p.MacAddress), F::MacAddress);
  mark(TakeWord(screen, L::DownloadMethod, kDownloadWords, p.DownloadMethod), F::DownloadMethod);
  mark(TakeWord(screen, L::VirtualTerminal, kSwitchWords, p.VirtualTerminal), F::VirtualTerminal);
  mark(TakeWord(screen, L::FlowControl, kFlowWords, p.FlowControl), F::FlowControl);
  mark(TakeWord(screen, L::TcpSetup, kSwitchWords, p.TcpSetup), F::TcpSetup);
  mark(TakeNumber(screen, L::Speed, p.Speed), F::Speed);
  mark(TakeNumber(screen, L::DataBits, p.DataBits), F::DataBits);
  mark(TakeNumber(screen, L::StopBits, p.StopBits), F::StopBits);
  if (auto v = MenuValue(screen, L::Parity); v && !v->empty()) {
    p.Parity = v->front();
    shown.Add(F::Parity);
  }
  mark(TakeText(screen, L::IpAddress, p.IpAddress), F::IpAddress);
  mark(TakeText(screen, L::SubnetMask, p.SubnetMask), F::SubnetMask);
  mark(TakeText(screen, L::Gateway, p.Gateway), F::Gateway);
  mark(TakeText(screen, L::AccessAddress, p.AccessAddress), F::AccessAddress);
  mark(TakeText(screen, L::AccessMask, p.AccessMask), F::AccessMask);
  if (auto v = MenuValue(screen, L::DataPort))
    if (auto n = ParseDecimal(*v, 65535)) {
      p.DataPort = static_cast<std::uint16_t>(*n);
      shown.Add(F::DataPort);
    }
  mark(TakePair(screen, L::XPorts, p.XPortLow, p.XPortHigh), F::XPorts);
  mark(TakePair(screen, L::YPorts, p.YPortLow, p.YPortHigh), F::YPorts);
  return shown;
}

int CompareParams(const TQuillboxParams& a, const TQuillboxParams& b, bool serialMode) {
  bool first = a.DownloadMethod != b.DownloadMethod || a.VirtualTerminal != b.VirtualTerminal ||
               a.Speed != b.Speed || a.DataBits != b.DataBits || a.Parity != b.Parity ||
               a.StopBits != b.StopBits || a.FlowControl != b.FlowControl ||
               a.DataPort != b.DataPort;
  bool network = a.IpAddress != b.IpAddress || a.SubnetMask != b.SubnetMask ||
                 a.Gateway != b.Gateway || a.AccessAddress != b.AccessAddress ||
                 a.AccessMask != b.AccessMask || a.XPortLow != b.XPortLow ||
                 a.XPortHigh != b.XPortHigh || a.YPortLow != b.YPortLow ||
                 a.YPortHigh != b.YPortHigh || a.TcpSetup != b.TcpSetup;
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
    switch (token[keyAt]) {
      case 'B':
        current.Speed = required.Speed;
        break;
      case 'C':
        current.FlowControl = required.FlowControl;
        break;
      case 'D':
        current.DataBits = required.DataBits;
        break;
      case 'F':
        current.DownloadMethod = required.DownloadMethod;
        break;
      case 'J':
        current.DataPort = required.DataPort;
        break;
      case 'P':
        current.Parity = required.Parity;
        break;
      case 'S':
        current.StopBits = required.StopBits;
        break;
      case 'V':
        current.VirtualTerminal = required.VirtualTerminal;
        break;
      case 'G':
      case 'I':
      case 'M':
      case 'N':
      case 'W': {
        std::string_view value = token.substr(keyAt + 1);
        if (!value.empty() && value.back() == 'R') value.remove_suffix(1);
        if (IsIPv4(value)) {
          std::string& field = token[keyAt] == 'G'   ? current.Gateway
                               : token[keyAt] == 'I' ? current.IpAddress
                               : token[keyAt] == 'M' ? current.SubnetMask
                               : token[keyAt] == 'N' ? current.AccessMask
                                                     : current.AccessAddress;
          field = std::string(value);
        }
        break;
      }
      default:
        continue;  // "%S", the lower-case clearing keys, x and y
    }
    ++count;
  }
  return count;
}

TRefusal RefusalIn(std::string_view received) {
  if (FindText("Access denied", received) > 0) return TRefusal::IpFilter;
  if (FindText("TCP/IP setup", received) > 0 || FindText("Remote administration", received) > 0)
    return TRefusal::TcpSetupOff;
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

std::string BuildChangeScript(const TQuillboxParams& cur, const TQuillboxParams& req,
                              bool serialMode, bool netChangesEnabled) {
  auto num = [](auto v) { return std::to_string(static_cast<unsigned long>(v)); };
  std::string settings;
  auto setting = [&](bool differs, std::string_view key, const std::string& value) {
    if (differs) (settings += key) += value + '\t';
  };
  setting(req.DownloadMethod != cur.DownloadMethod, "&F", num(req.DownloadMethod));
  setting(req.VirtualTerminal != cur.VirtualTerminal, "V", num(req.VirtualTerminal));
  setting(req.Speed != cur.Speed, "&B", num(req.Speed));
  setting(req.DataBits != cur.DataBits, "&D", num(req.DataBits));
  setting(req.Parity != cur.Parity, "&P", std::string(1, req.Parity));
  setting(req.StopBits != cur.StopBits, "&S", num(req.StopBits));
  setting(req.FlowControl != cur.FlowControl, "&C", num(req.FlowControl + 1));
  setting(req.DataPort != cur.DataPort, "J", num(req.DataPort));
  if (serialMode) setting(req.TcpSetup != cur.TcpSetup, "%S", num(req.TcpSetup));

  std::string net;
  auto line = [&](std::string_view key, std::string_view value, bool restart) {
    ((net += key) += value) += restart ? "R\r" : "\r";
  };
  const std::string clearMaskGateway = "m0.0.0.0g0.0.0.0";
  const std::string clearAccess = "n0.0.0.0w0.0.0.0";
  if (serialMode) {
    if (req.Gateway != cur.Gateway) line("G", req.Gateway, false);
    if (req.SubnetMask != cur.SubnetMask) line("M", req.SubnetMask, false);
    if (req.IpAddress != cur.IpAddress) line("I", req.IpAddress, false);
  } else if (netChangesEnabled) {
    if (req.Gateway != cur.Gateway || req.SubnetMask != cur.SubnetMask) {
      line(clearMaskGateway, "", false);
      if (req.Gateway != kNoAddress) line("G", req.Gateway, true);
      if (req.SubnetMask != kNoAddress) line("M", req.SubnetMask, true);
    }
    if (req.IpAddress != cur.IpAddress) line("I", req.IpAddress, true);
  }
  if (req.XPortLow != cur.XPortLow || req.XPortHigh != cur.XPortHigh)
    line("x", num(req.XPortLow) + "." + num(req.XPortHigh), false);
  if (req.YPortLow != cur.YPortLow || req.YPortHigh != cur.YPortHigh)
    line("y", num(req.YPortLow) + "." + num(req.YPortHigh), false);
  if (serialMode) {
    if (req.AccessAddress != cur.AccessAddress) line("W", req.AccessAddress, false);
    if (req.AccessMask != cur.AccessMask) line("N", req.AccessMask, false);
  } else {
    if (req.AccessAddress != cur.AccessAddress || req.AccessMask != cur.AccessMask) {
      line(clearAccess, "", false);
      if (req.AccessAddress != kNoAddress) line("W", req.AccessAddress, false);
      if (req.AccessMask != kNoAddress) line("N", req.AccessMask, true);
    }
    if (req.TcpSetup != cur.TcpSetup) line("%S", num(req.TcpSetup), false);
  }

  if (!settings.empty()) {
    settings += '\r';
    if (!serialMode && net.empty()) settings += "R\r";
  }
  if (!serialMode && !net.empty() && !net.ends_with("R\r")) net += "R\r";
  return settings + net;
}

int ScriptLineCount(std::string_view script) {
  if (script.empty()) return 0;
  int count = 1;
  for (std::size_t i = 0; i + 1 < script.size(); ++i)
    if (script[i] == '\r') ++count;
  return count;
}
