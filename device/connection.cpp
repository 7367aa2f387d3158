#include "device/connection.h"

#include <algorithm>

#include "device/exchange.h"
#include "log/log.h"

TQuillboxConnection::~TQuillboxConnection() {
  DropLink();
  // The client's handlers point at this object; nothing may call them now.
  if (Client) Client->OnConnected = Client->OnDisconnected = nullptr;
}

void TQuillboxConnection::Trace(std::string_view bytes) const {
  if (!TraceFile.empty()) AppendToFile(bytes, TraceFile);
}

void TQuillboxConnection::UseSerial(const std::string& portName) {
  if (!Driver) Driver = std::make_unique<TLumCommPortDriver>(portName, 9600, 8, 'N', 1, true, true);
  Driver->PortName = portName;
}

void TQuillboxConnection::UseTcp(const std::string& host, int port, int timeoutMs) {
  if (Client) return;
  Client = std::make_unique<TLumTcpClient>();
  Client->OnConnected = [this] { OnTcpConnected(); };
  Client->OnDisconnected = [this] { OnTcpDisconnected(); };
  Client->Host = host;
  Client->Port = port;
  Timeout = timeoutMs;
}

void TQuillboxConnection::OnTcpConnected() {
  Trace("*** QBC Connected ***\r\n");
  Connected = true;
  LinkHistory = 1;
}

void TQuillboxConnection::OnTcpDisconnected() {
  Trace("*** QBC Disconnected ***\r\n");
  Connected = false;
}

bool TQuillboxConnection::OpenLink() {
  if (SerialMode) {
    if (!Driver) return false;
    Driver->Open();
    Connected = Driver->IsOpen();
    return Connected;
  }
  if (!Client) return false;
  return Client->Connect(Timeout, StopFd);
}

void TQuillboxConnection::DropLink() {
  if (SerialMode) {
    if (Driver) Driver->Close();
    Connected = false;
    return;
  }
  if (!Client) return;
  Trace("... QBC Forced to disconnect ...\r\n");
  Client->Disconnect();
}

bool TQuillboxConnection::SendLine(std::string_view text) {
  std::string line = ">>>";
  line += text;
  line += "<Enter>\r\n";
  Trace(line);
  std::string bytes(text);
  bytes += '\r';
  if (SerialMode) return Driver && Driver->Write(bytes);
  if (Client && Client->Write(bytes)) return true;
  Trace("!!! QBC WriteException !!!\r\n");
  return false;
}

int TQuillboxConnection::ReceiveChunk(std::string& buffer) {
  std::string chunk;
  if (SerialMode) {
    if (Driver) chunk = Driver->Read();
  } else {
    auto result =
        Client ? Client->Read(chunk, Timeout, StopFd) : TLumTcpClient::TReadResult::Closed;
    if (result != TLumTcpClient::TReadResult::Data) {
      LastReadClosed = result == TLumTcpClient::TReadResult::Closed;
      Trace("!!! QBC ReadException !!!\r\n");
      return -1;
    }
  }
  Trace(chunk);
  chunk.erase(std::remove(chunk.begin(), chunk.end(), '\n'), chunk.end());
  if (chunk.empty()) return 0;
  buffer += chunk;
  return 1;
}

bool TQuillboxConnection::WaitReadable(int timeoutMs) {
  if (SerialMode) return Driver && Driver->WaitReadable(timeoutMs, StopFd);
  return Client && Client->WaitReadable(timeoutMs, StopFd);
}

bool TQuillboxConnection::LinkOpen() const {
  if (SerialMode) return Driver && Driver->IsOpen();
  return Client && Client->Connected();
}

std::string TQuillboxConnection::PortName() const { return Driver ? Driver->PortName : ""; }
std::string TQuillboxConnection::Host() const { return Client ? Client->Host : ""; }

std::string TraceFileForDiag(int diag) { return diag > 0 ? kTraceFileName : ""; }

TFieldSet ParseMenuScreen(std::string_view screen, TQuillboxConnection& c) {
  TFieldSet shown = ParseMenuInto(screen, c.Current);
  c.CurrentShown |= shown;
  if (!c.SerialMode) c.TcpSetupOff = c.Current.TcpSetup == 0;
  return shown;
}

int RequestPending(const TQuillboxConnection& c) {
  return CompareParams(c.Current, c.Required, c.SerialMode);
}

bool ChangedSinceFirstRead(const TQuillboxConnection& c) {
  return CompareParams(c.Current, c.Original, c.SerialMode) != 0;
}

bool RequestIsOriginal(const TQuillboxConnection& c) {
  return CompareParams(c.Original, c.Required, c.SerialMode) == 0;
}

void DeriveRequired(TQuillboxConnection& c, const TQuillboxParams& source) {
  c.Required = DerivedRequest(source);
}

std::string BuildChangeScript(const TQuillboxConnection& c) {
  return BuildChangeScript(c.Current, c.Required, c.SerialMode, c.NetChangesEnabled);
}

int ConnectAndLoad(TExchangeUi& ui, std::unique_ptr<TQuillboxConnection>& slot,
                   const TConnectChoices& choices, const std::string& comPort) {
  bool isNew = !slot;
  if (isNew) slot = std::make_unique<TQuillboxConnection>();
  TQuillboxConnection& c = *slot;
  c.SerialMode = choices.SetupMethod == 0;
  c.ManualReset = choices.Model == 1;
  c.TraceFile = choices.TraceFile;
  if (c.SerialMode) {
    c.UseSerial(comPort);
    c.NetChangesEnabled = true;
  } else {
    c.UseTcp(choices.IpAddress, choices.ServicePort, choices.Timeout);
  }
  int r = RunExchange(c, ui, TExchangeMode::Load, "");
  if (choices.Report) *choices.Report = c.LastExchange;
  if (r != 1) {
    if (r < 0) r = c.SerialMode ? -1 : -2;
    if (isNew) slot.reset();
    return r;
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
