#include "device/connection.h"

#include <arpa/inet.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <string>

#include "device/exchange.h"
#include "device/settings_table.h"
#include "lang/text_numbers.h"
#include "log/log.h"
#include "util/address.h"

TQuillboxConnection::~TQuillboxConnection() { DropLink(); }

namespace {

std::atomic<TTraceFailureNotice> gTraceFailureNotice{nullptr};
std::atomic<bool> gTraceFailureTold{false};

}  // namespace

void SetTraceFailureNotice(TTraceFailureNotice notice) { gTraceFailureNotice = notice; }

void TQuillboxConnection::Trace(std::string_view bytes) const {
  if (TraceFile.empty() || bytes.empty()) return;
  if (AppendToFile(bytes, TraceFile) == bytes.size()) return;
  const int error = errno;
  const TTraceFailureNotice notice = gTraceFailureNotice.load();
  if (notice && !gTraceFailureTold.exchange(true)) notice(TraceFile, error);
}

void TQuillboxConnection::UseSerial(const std::string& portName) {
  // A TCP link is replaced here, since SerialPort() is null for it; an existing port object is
  // kept and only given the new name.
  if (!SerialPort()) link_ = MakeSerialTransport(portName);
  link_->SetAddress(portName);
}

void TQuillboxConnection::UseTcp(const std::string& host, int port, int timeoutMs) {
  if (link_ && link_->IsSession()) return;
  link_ = MakeTcpTransport(host, port);
  servicePort_ = port;
  Timeout = timeoutMs;
}

// A TCP session's start and end go into the trace, and its first start into
// LinkHistory; a serial port's opening is no event of the unit's.
bool TQuillboxConnection::OpenLink() {
  if (!link_) return false;
  if (LoopbackOnly && link_->IsSession() && !IsLoopbackAddress(link_->Address())) {
    Connected = false;
    return false;
  }
  const bool wasOpen = link_->IsOpen();
  Connected = link_->Open(Timeout, StopFd);
  LastOpenFailure = Connected ? TOpenFailure::None : link_->OpenFailure();
  if (Connected && !wasOpen && link_->IsSession()) {
    Trace("*** QBC Connected ***\r\n");
    LinkHistory = TLinkHistory::Connected;
  }
  return Connected;
}

void TQuillboxConnection::DropLink() {
  Connected = false;
  if (!link_) return;
  // Must be read before Close. A session that was not open gets the "Forced" line but no
  // "Disconnected" one.
  const bool wasOpen = link_->IsOpen();
  if (link_->IsSession()) Trace("... QBC Forced to disconnect ...\r\n");
  link_->Close();
  if (wasOpen && link_->IsSession()) Trace("*** QBC Disconnected ***\r\n");
}

bool TQuillboxConnection::SendLine(std::string_view text) {
  std::string line = ">>>";
  line += text;
  line += "<Enter>\r\n";
  // Traced before the link is tried, so a line that fails to go out is recorded too. For "3" the
  // trace gets ">>>3<Enter>" and a line break, while the unit gets "3" and a CR.
  Trace(line);
  std::string bytes(text);
  bytes += '\r';
  if (!link_) return false;
  if (link_->Write(bytes)) return true;
  if (link_->IsSession()) Trace("!!! QBC WriteException !!!\r\n");
  return false;
}

int TQuillboxConnection::ReceiveChunk(std::string& buffer) {
  std::string chunk;
  const TLinkRead result = link_ ? link_->Read(chunk, Timeout, StopFd) : TLinkRead::Closed;
  if (result != TLinkRead::Data && result != TLinkRead::Nothing) {
    LastRead = result;
    // A reset ends the link as a close does (a unit that restarts may well
    // reset it); only what it says of a refusal differs.
    LastReadClosed = result == TLinkRead::Closed || result == TLinkRead::Reset;
    Trace("!!! QBC ReadException !!!\r\n");
    return -1;
  }
  Trace(chunk);
  chunk.erase(std::remove(chunk.begin(), chunk.end(), '\n'), chunk.end());
  if (chunk.empty()) return 0;
  buffer += chunk;
  return 1;
}

bool TQuillboxConnection::WaitReadable(int timeoutMs) {
  return link_ && link_->WaitReadable(timeoutMs, StopFd);
}

bool TQuillboxConnection::LinkOpen() const { return link_ && link_->IsOpen(); }

std::string TQuillboxConnection::Address() const { return link_ ? link_->Address() : ""; }

std::string TQuillboxConnection::PeerAddress() const { return link_ ? link_->PeerAddress() : ""; }

void TQuillboxConnection::PointLinkAt(const std::string& address) {
  if (LoopbackOnly && link_ && link_->IsSession() && !IsLoopbackAddress(address)) return;
  if (link_) link_->SetAddress(address);
}

bool IsLoopbackAddress(std::string_view host) {
  const std::string text(host);
  in_addr v4{};
  if (inet_pton(AF_INET, text.c_str(), &v4) == 1) return (ntohl(v4.s_addr) >> 24) == 127;
  in6_addr v6{};
  return inet_pton(AF_INET6, text.c_str(), &v6) == 1 && IN6_IS_ADDR_LOOPBACK(&v6);
}

const TLumCommPortDriver* TQuillboxConnection::SerialPort() const {
  return link_ ? link_->SerialPort() : nullptr;
}

std::string TraceFileForDiag(int diag) { return diag > 0 ? kTraceFileName : ""; }

TFieldSet ParseMenuScreen(std::string_view screen, TQuillboxConnection& c) {
  TFieldSet shown = ParseMenuInto(screen, c.Current);
  c.CurrentShown |= shown;
  // Uses the merged Current, so a screen without this field leaves the earlier value to decide.
  if (!c.SerialMode) c.TcpSetupOff = c.Current.TcpSetup == 0;
  return shown;
}

int OfferNumber(TOffer offer) {
  switch (offer) {
    case TOffer::NotOffered:
      return -1;
    case TOffer::Offered:
      return 1;
    case TOffer::Unknown:
      break;
  }
  return 0;
}

bool Offers(const TQuillboxConnection& c, TFirmwareNeed need) {
  switch (need) {
    case TFirmwareNeed::HeartBeat:
      return c.HeartBeatSupport != TOffer::NotOffered;
    case TFirmwareNeed::EnqAck:
      return c.EnqAckSupport != TOffer::NotOffered;
    case TFirmwareNeed::Nothing:
      break;
  }
  return true;
}

TDifference RequestPending(const TQuillboxConnection& c) {
  return CompareParams(c.Current, c.Required, c.SerialMode);
}

bool ChangedSinceFirstRead(const TQuillboxConnection& c) {
  return CompareParams(c.Current, c.Original, c.SerialMode) != TDifference::None;
}

bool RequestIsOriginal(const TQuillboxConnection& c) {
  return CompareParams(c.Original, c.Required, c.SerialMode) == TDifference::None;
}

std::vector<TParamField> DeriveRequired(TQuillboxConnection& c, const TQuillboxParams& source) {
  using F = TParamField;
  c.Required = DerivedRequest(source);
  // What each proposal rests on: the field it changes and the one it
  // follows. A field the unit's screen did not show holds no value of the
  // unit's (a default), and a proposal made from it types a command the
  // unit never asked for: RepBuf for a download line that was missing, the
  // IP filter cleared for a missing access address.
  struct TRests {
    F Proposed;
    F On[2];
  };
  static constexpr TRests kRests[] = {
      {F::DownloadMethod, {F::DownloadMethod, F::DownloadMethod}},
      {F::VirtualTerminal, {F::DownloadMethod, F::VirtualTerminal}},
      {F::AccessMask, {F::AccessAddress, F::AccessMask}},
      {F::XPorts, {F::XPorts, F::XPorts}},
      {F::YPorts, {F::YPorts, F::YPorts}},
  };
  std::vector<F> unseen;
  for (const TRests& rests : kRests) {
    const TSettingRow& row = SettingRow(rests.Proposed);
    if (!SettingDiffers(row, c.Required, source)) continue;
    bool leftOut = false;
    for (F f : rests.On) {
      if (c.CurrentShown.Has(f)) continue;
      leftOut = true;
      if (std::find(unseen.begin(), unseen.end(), f) == unseen.end()) unseen.push_back(f);
    }
    if (!leftOut) continue;
    CopySetting(row, source, c.Required);
  }
  return unseen;
}

int ConnectAndLoad(TExchangeUi& ui, std::unique_ptr<TQuillboxConnection>& slot,
                   const TConnectChoices& choices, const std::string& comPort) {
  // A numeric address in a spelling the resolver reads its own way ("127.1",
  // "010" as octal) reaches a unit nobody named: it is refused by name
  // before anything is contacted.
  if (choices.SetupMethod != 0 && !HostSpellingProblem(choices.IpAddress).empty()) {
    ui.ShowMessage(ui.Text(kTextBadHostAddress) + "|*:" + choices.IpAddress + "|I:X");
    if (choices.Report) *choices.Report = TExchangeReport{};
    return -2;
  }
  bool isNew = !slot;
  if (isNew) slot = std::make_unique<TQuillboxConnection>();
  TQuillboxConnection& c = *slot;
  c.SerialMode = choices.SetupMethod == 0;
  c.ManualReset = choices.Model == 1;
  c.TraceFile = choices.TraceFile;
  c.LoopbackOnly = choices.LoopbackOnly;
  if (c.SerialMode) {
    c.UseSerial(comPort);
    c.NetChangesEnabled = true;
  } else {
    c.UseTcp(choices.IpAddress, choices.ServicePort, choices.Timeout);
  }
  const TExchangeResult r = RunExchange(c, ui, TExchangeMode::Load, {});
  if (choices.Report) *choices.Report = c.LastExchange;
  if (r != TExchangeResult::Done) {
    // Answered before the connection, and c with it, may go.
    const int answer = r == TExchangeResult::NoConnection ? (c.SerialMode ? -1 : -2) : 0;
    if (isNew) slot.reset();
    return answer;
  }
  if (c.SerialMode && choices.LastSerialPort) *choices.LastSerialPort = comPort;
  if (!isNew) return 1;
  c.Original = c.Current;
  DeriveRequired(c, c.Current);
  c.Required.SetDownloadMethod(choices.Download == 2 ? 2 : 1);
  if (c.SerialMode && IsIPv4(choices.IpAddress)) c.Required.IpAddress = choices.IpAddress;
  c.Required.DataPort = static_cast<std::uint16_t>(std::clamp(choices.DataPort, 0, 65535));
  return 1;
}
