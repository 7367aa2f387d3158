#pragma once
// The connection to one device: the transport (serial cable or TCP to the
// service port), sending a line and taking what has arrived, the optional
// trace file, and the three settings records. The exchange engine
// (device/exchange.h) drives it; nothing here talks to the user.
//
// What the program's settings decide (Diag, the service port, the last
// serial port) is passed in by the caller, so that the link is the same for
// the window program, the command-line tool and the tests.
//
// Threads. The connection has one owner at a time and no lock. While an
// exchange runs (RunExchange), its worker thread owns it: the worker alone
// reads and writes the link, Current and the support values. Otherwise the
// thread that called RunExchange (the user-interface thread) owns it. So:
// - the worker starts only once the progress window is shown (before, a
//   focus change in the calling window could still run its handlers);
// - no handler of the calling window runs while the exchange runs: its
//   window holds them (THeldHandlers, ui/platform/forms.h) until the worker
//   has ended, and input cannot reach it behind the modal progress window;
// - the caller touches the connection again only after the worker has ended
//   (RunExchange returns after that).
// The worker hands its progress texts over under a lock of its own; that
// is all it shares while it runs.
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "device/quillbox_params.h"
#include "device/transport.h"

class TExchangeUi;

// How the last exchange on a connection ended, for callers that need more
// than its result (the command-line tool's exit codes).
struct TExchangeReport {
  int Result = 0;           // 1, 0 or -1 as RunExchange returned it
  std::uint8_t State = 0;   // the engine state it ended in (TEngineState)
  bool PromptSeen = false;  // the device showed its prompt at least once
  int DoneCount = 0;
  int LineCount = 0;
  bool PeerClosed = false;  // TCP: the last failed read found the link closed
  // Lines that went out to the unit, and those of them whose echo (or other
  // confirmation) came back: a line whose echo arrived counts as sent, also
  // when the link broke right after it.
  int TypedCount = 0;
  int EchoedCount = 0;
  // The fields the screen that ended the exchange showed (the last line's
  // menu); what a check after the exchange may rely on.
  TFieldSet ScreenFields;
  // TCP: after a restart the engine came back and the unit showed another
  // MAC address than the one read at the load (ShownMac), or none at all
  // (IdentityUnknown). The exchange stops there: nothing more goes to a unit
  // that may not be the one meant.
  // OtherHost is where it answered; the link points back at the address
  // the unit had before.
  bool OtherUnit = false;
  bool IdentityUnknown = false;
  std::string ShownMac;
  std::string OtherHost;
  // TCP: the line ending in a restart was echoed, the unit dropped the link,
  // and when the engine came back the unit closed the connection before its
  // prompt (an IP filter now in force, or TCP/IP setup off).
  bool RefusedAfterRestart = false;
  // TCP: the last line run asked for a restart, was echoed, and the unit
  // dropped the link after it: the restart that puts the values in force.
  bool LastRestartSeen = false;
  // TCP: a connection of the exchange was closed by the unit before its
  // prompt (at the load: it refuses administration over TCP). Refusal is
  // what its words mean (TRefusal), RefusalLine the words themselves, as
  // one line fit to quote; empty when it said nothing.
  bool ClosedBeforePrompt = false;
  std::uint8_t Refusal = 0;
  std::string RefusalLine;
  // A line that asks for a restart was echoed, but the unit did not go:
  // TRestartMiss (it showed its prompt again, or kept the link open and
  // silent; over the cable, a unit that comes back did not).
  std::uint8_t RestartMissed = 0;
  // TCP: a connection of the exchange was reset before the unit's prompt.
  // A unit that refuses administration closes the session; a reset is
  // something else (a stack that gave up, a firewall on the way).
  bool ResetBeforePrompt = false;
  // Serial: why the port did not open (TLumCommPortDriver::TOpenFailure),
  // for callers that sort failures by their cause (a busy port, a missing
  // one); None when it opened.
  std::uint8_t PortFailure = 0;
  // Why the last open of the link failed, when the exchange could not open
  // it (the connection's LastOpenFailure).
  TOpenFailure OpenFailure = TOpenFailure::None;
};

// How a restart that was asked for and echoed failed to happen.
enum class TRestartMiss : std::uint8_t { None = 0, PromptAgain = 1, Silent = 2 };

inline constexpr int kDefaultServicePort = 99;
inline constexpr const char* kTraceFileName = "test_qbc.txt";

class TQuillboxConnection {
 public:
  TQuillboxConnection() = default;
  ~TQuillboxConnection();
  TQuillboxConnection(const TQuillboxConnection&) = delete;
  TQuillboxConnection& operator=(const TQuillboxConnection&) = delete;

  TQuillboxParams Current;   // as the device last reported
  TQuillboxParams Required;  // what the user asks for
  TQuillboxParams Original;  // as first read in this run: the restore point
  // The fields of Current that a screen of the unit has shown; the others
  // are unknown (a firmware that lacks the line), never 0. A reading after a
  // failed change replaces the set with what that screen showed.
  TFieldSet CurrentShown;
  bool SerialMode = true;
  bool ManualReset = false;  // the device comes back in setup mode after a reboot
  bool TcpSetupOff = false;  // TCP only: the device refuses remote administration
  int Timeout = 2000;        // TCP connect and read time-out, ms
  int HeartBeatSupport = 0;  // 0 unknown, 1 offered, -1 not offered
  int EnqAckSupport = 0;
  bool NetChangesEnabled = false;
  bool Connected = false;
  std::uint8_t LinkHistory = 0;  // 0 never, 1 connected (TCP), 2 an exchange failed since
  // Every byte exchanged is appended here when not empty ("test_qbc.txt"
  // while Diag > 0, see TraceFileForDiag).
  std::string TraceFile;
  TExchangeReport LastExchange;
  // TCP: the last read that failed found the link closed by the device (not
  // a time-out); LastRead is what that read found.
  bool LastReadClosed = false;
  // Why the last open of the link failed (TOpenFailure::None once it worked).
  TOpenFailure LastOpenFailure = TOpenFailure::None;
  TLinkRead LastRead = TLinkRead::Data;
  // While an exchange runs: readable once it is asked to stop; every wait of
  // the link (connect, read, the pause between passes) ends then. -1: none.
  int StopFd = -1;
  // The demonstration's link never leaves this computer: a TCP link to an
  // address outside the loopback network is not opened, and after a restart
  // at such an address the link stays where the unit was (a simulated unit
  // goes on answering there).
  bool LoopbackOnly = false;

  // Points the link at the serial port portName, creating the port (9600
  // 8N1, DTR and RTS on) when the link is not one already.
  void UseSerial(const std::string& portName);
  // Creates a TCP link to host and port when the link is not one already; an
  // existing TCP link keeps its host and port.
  void UseTcp(const std::string& host, int port, int timeoutMs);

  bool OpenLink();
  void DropLink();
  bool SendLine(std::string_view text);
  // 1 bytes appended to buffer (LF removed), 0 nothing, -1 error. Serial
  // never waits; TCP waits up to Timeout and counts a time-out as an error.
  int ReceiveChunk(std::string& buffer);
  // Waits up to timeoutMs for the link to have bytes to read; the engine's
  // pause between passes ends as soon as the device answers.
  bool WaitReadable(int timeoutMs);
  // The transport is open (the port, or the socket).
  bool LinkOpen() const;

  // The port name (serial) or host (TCP) the link points at; empty without
  // a link. PointLinkAt moves it (TCP: to the unit's new address after a
  // restart), taking effect at the next OpenLink.
  std::string Address() const;
  void PointLinkAt(const std::string& address);
  // TCP: the dotted address the last connection reached; empty otherwise.
  std::string PeerAddress() const;
  // The serial port behind the link, for its speed and why it did not
  // open; null over TCP and without a link.
  const TLumCommPortDriver* SerialPort() const;
  // The TCP port the link was created for; 0 over the cable.
  int ServicePort() const { return link_ && link_->IsSession() ? servicePort_ : 0; }

 private:
  void Trace(std::string_view bytes) const;
  std::unique_ptr<TLinkTransport> link_;  // created by UseSerial or UseTcp
  int servicePort_ = 0;
};

// "test_qbc.txt" in the current folder while diag > 0, else empty.
std::string TraceFileForDiag(int diag);

// Told once per process, on the thread that traced, the first time a trace
// file does not take what it was given (a full disk, a folder that cannot be
// written, a path that is no plain file, which is left alone); error is the
// errno of the failure. The exchange goes on either way. The command-line
// tool names the file; without a notice (the window program) a trace that
// fails stays silent, as the log does.
using TTraceFailureNotice = void (*)(const std::string& file, int error);
void SetTraceFailureNotice(TTraceFailureNotice notice);

// The rules of the settings record on the connection's three records.
// ParseMenuScreen returns the fields the screen showed and adds them to
// CurrentShown.
TFieldSet ParseMenuScreen(std::string_view screen, TQuillboxConnection& c);
int RequestPending(const TQuillboxConnection& c);
bool ChangedSinceFirstRead(const TQuillboxConnection& c);
bool RequestIsOriginal(const TQuillboxConnection& c);
// Required from source as the guide proposes it (DerivedRequest), leaving
// out every proposal that rests on a field the unit's screen did not show
// (CurrentShown); returns those fields, each once, for the caller to name.
std::vector<TParamField> DeriveRequired(TQuillboxConnection& c, const TQuillboxParams& source);
std::string BuildChangeScript(const TQuillboxConnection& c);

// The wizard's choices for the first load.
struct TConnectChoices {
  int SetupMethod = 0;  // 0 serial cable, 1 TCP
  int Model = 0;        // 0 plastic, 1 metal cover (comes back in setup mode)
  std::string IpAddress;
  int DataPort = 23;
  int Timeout = 2000;
  int Download = 2;  // 1 RAW, 2 RepBuf
  int ServicePort = kDefaultServicePort;
  std::string TraceFile;
  // Where the serial port that worked is remembered (the application's
  // SerialSetupCommPort); null: nowhere.
  std::string* LastSerialPort = nullptr;
  // Receives how the load ended, also when the new connection is removed.
  TExchangeReport* Report = nullptr;
  bool LoopbackOnly = false;  // TQuillboxConnection::LoopbackOnly
};

// A numeric address of this computer's loopback network (127.0.0.0/8, ::1).
bool IsLoopbackAddress(std::string_view host);

// Creates the connection in slot when empty and loads the device's settings.
// 1 done; 0 failed after a message; -1 the serial port, -2 the TCP address
// could not be reached. A new connection that fails is removed again.
int ConnectAndLoad(TExchangeUi& ui, std::unique_ptr<TQuillboxConnection>& slot,
                   const TConnectChoices& choices, const std::string& comPort);
