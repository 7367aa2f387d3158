#include "device/change_check.h"

namespace {

bool Differs(const TQuillboxParams& a, const TQuillboxParams& b, TParamField f) {
  switch (f) {
    case TParamField::DownloadMethod:
      return a.DownloadMethod != b.DownloadMethod;
    case TParamField::VirtualTerminal:
      return a.VirtualTerminal != b.VirtualTerminal;
    case TParamField::Speed:
      return a.Speed != b.Speed;
    case TParamField::DataBits:
      return a.DataBits != b.DataBits;
    case TParamField::Parity:
      return a.Parity != b.Parity;
    case TParamField::StopBits:
      return a.StopBits != b.StopBits;
    case TParamField::FlowControl:
      return a.FlowControl != b.FlowControl;
    case TParamField::DataPort:
      return a.DataPort != b.DataPort;
    case TParamField::TcpSetup:
      return a.TcpSetup != b.TcpSetup;
    case TParamField::Gateway:
      return a.Gateway != b.Gateway;
    case TParamField::SubnetMask:
      return a.SubnetMask != b.SubnetMask;
    case TParamField::IpAddress:
      return a.IpAddress != b.IpAddress;
    case TParamField::XPorts:
      return a.XPortLow != b.XPortLow || a.XPortHigh != b.XPortHigh;
    case TParamField::YPorts:
      return a.YPortLow != b.YPortLow || a.YPortHigh != b.YPortHigh;
    case TParamField::AccessAddress:
      return a.AccessAddress != b.AccessAddress;
    case TParamField::AccessMask:
      return a.AccessMask != b.AccessMask;
  }
  return false;
}

template <std::size_t N>
std::string Word(std::uint8_t index, const std::array<std::string_view, N>& words) {
  return index < N ? std::string(words[index]) : std::to_string(index);
}

}  // namespace

std::vector<TParamField> FieldsToSend(const TQuillboxParams& current,
                                      const TQuillboxParams& required, bool serialMode,
                                      bool netChangesEnabled) {
  using F = TParamField;
  std::vector<F> order = {F::DownloadMethod, F::VirtualTerminal, F::Speed,       F::DataBits,
                          F::Parity,         F::StopBits,        F::FlowControl, F::DataPort};
  if (serialMode || netChangesEnabled)
    order.insert(order.end(), {F::Gateway, F::SubnetMask, F::IpAddress});
  order.insert(order.end(), {F::XPorts, F::YPorts, F::AccessAddress, F::AccessMask, F::TcpSetup});
  std::vector<F> sent;
  for (F f : order)
    if (Differs(current, required, f)) sent.push_back(f);
  return sent;
}

std::vector<TParamField> FieldsNotTaken(const std::vector<TParamField>& fields,
                                        const TQuillboxParams& required,
                                        const TQuillboxParams& shown) {
  std::vector<TParamField> refused;
  for (TParamField f : fields)
    if (Differs(required, shown, f)) refused.push_back(f);
  return refused;
}

std::string FieldText(const TQuillboxParams& p, TParamField field) {
  auto pair = [](unsigned low, unsigned high) {
    return std::to_string(low) + "." + std::to_string(high);
  };
  switch (field) {
    case TParamField::DownloadMethod:
      return Word(p.DownloadMethod, kDownloadWords);
    case TParamField::VirtualTerminal:
      return Word(p.VirtualTerminal, kSwitchWords);
    case TParamField::Speed:
      return std::to_string(p.Speed);
    case TParamField::DataBits:
      return std::to_string(p.DataBits);
    case TParamField::Parity:
      return p.Parity ? std::string(1, p.Parity) : std::string();
    case TParamField::StopBits:
      return std::to_string(p.StopBits);
    case TParamField::FlowControl:
      return Word(p.FlowControl, kFlowWords);
    case TParamField::DataPort:
      return std::to_string(p.DataPort);
    case TParamField::TcpSetup:
      return Word(p.TcpSetup, kSwitchWords);
    case TParamField::Gateway:
      return p.Gateway;
    case TParamField::SubnetMask:
      return p.SubnetMask;
    case TParamField::IpAddress:
      return p.IpAddress;
    case TParamField::XPorts:
      return pair(p.XPortLow, p.XPortHigh);
    case TParamField::YPorts:
      return pair(p.YPortLow, p.YPortHigh);
    case TParamField::AccessAddress:
      return p.AccessAddress;
    case TParamField::AccessMask:
      return p.AccessMask;
  }
  return {};
}
