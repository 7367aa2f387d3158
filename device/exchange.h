#pragma once
// The exchange engine: a worker thread types a script of command lines into
// the device's service menu one line at a time, waits for each echo and
// prompt, reconnects when a command restarts the device, and parses every
// screen into the connection's Current. RunExchange runs it behind the
// progress window and turns its outcome into one message.
#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>

#include "device/connection.h"
#include "device/exchange_ui.h"

enum class TExchangeMode : std::uint8_t {
  Load = 0,
  Apply = 1,
  FactoryDefaults = 4,
  EraseFlash = 5,
  Reboot = 6,
  Service = 7,
  // The menu screen once more, also over a serial port that is open: the
  // reading after a failed change, so that the user is told what the unit
  // holds now.
  Reread = 8,
};

enum class TEngineState : std::uint8_t {
  Done = 0,
  Disconnected = 1,
  Connecting = 2,
  Connected = 3,
  AwaitEcho = 4,
  AwaitRebootDrop = 5,
  AwaitPrompt = 6,
  SendFailed = 7,
  Failed = 8,
  // A line that restarts the unit was echoed, and the unit did not go: it
  // showed its prompt again, or kept the link open without a word (over
  // the cable: a unit that comes back by itself did not come back).
  NotRestarted = 9,
};

// Line kinds: 0 plain load, 1 plain change, 2 network change with reboot,
// 3 IP address change with reboot, 4 factory defaults, 5 erase flash,
// 6 reboot, 7 service line.
inline constexpr std::uint8_t kLinePlainLoad = 0, kLinePlainChange = 1, kLineNetworkReboot = 2,
                              kLineAddressReboot = 3, kLineFactoryDefaults = 4, kLineEraseFlash = 5,
                              kLineReboot = 6, kLineService = 7, kLineReread = 8;

// Deadlines and pauses of the engine, in ms.
namespace exchange_timing {
inline constexpr int SerialSend = 500;
inline constexpr int SerialOpen = 2000;
inline constexpr int SerialFactoryDefaults = 3000;
inline constexpr int RebootDrop = 10000;
inline constexpr int AfterDropPause = 3000;
inline constexpr int NewAddress = 20000;
inline constexpr int SerialLongPrompt = 15000;
inline constexpr int SerialRebootPrompt = 3000;
inline constexpr int SerialQueryPrompt = 1000;
inline constexpr int SerialPrompt = 2000;
inline constexpr int Pause = 100;
// Over the cable, before the first line of an exchange goes out, an idle
// line must stay quiet for this many character times at its speed (never
// less than SerialQuietFloorMs); once output arrives, for SerialFlowQuiet:
// adapters and busy machines hand bytes over in bursts with gaps between.
inline constexpr int SerialQuietChars = 8;
inline constexpr int SerialQuietFloorMs = 4;
inline constexpr int SerialFlowQuiet = 150;
// Over TCP, a prompt after the echo of a restarting line is given this long
// (at most the connection's time-out) for the drop that a restart is.
inline constexpr int PromptBeforeDrop = 2000;
// Over the cable a restart is a line that falls silent for at least this
// long after the echo, longer than any gap in a unit's own output.
inline constexpr int SerialRestartSilence = SerialFlowQuiet;
}  // namespace exchange_timing

// How long an idle cable must be quiet at baud before an exchange starts, ms.
// A pseudo-terminal has no speed of its own (its bytes are there as soon as
// the far side writes them): only the floor.
int SerialQuietMs(std::uint32_t baud, bool pseudoTerminal = false);

class TQBLoadSettingsThread : public TExchangeWork {
 public:
  TQBLoadSettingsThread(TQuillboxConnection& connection, TExchangeMode mode, std::string script,
                        TExchangeUi& ui);
  ~TQBLoadSettingsThread() override;

  // TExchangeWork
  void Start() override;
  bool WaitFinished(int timeoutMs) override;
  std::string TakePendingText() override;
  void RequestStop() override;
  // Whether Start has been called.
  bool Started();

  // Runs the whole script on the calling thread (Start does it on a thread
  // of its own). Returns the result: 1 success, -1 no connection, 0 other.
  int Execute();

  TQuillboxConnection& Connection;
  TExchangeMode Mode;
  std::string Script;
  std::string LastLine;
  std::uint8_t LineKind = 0;
  std::string Command;
  int DoneCount = 0;
  std::string RxBuffer;
  TEngineState State = TEngineState::Done;
  bool LinkLost = false;
  int ReturnValue = 0;
  bool PromptSeen = false;  // in any line of this exchange
  // Lines typed, and those confirmed by their echo (TExchangeReport).
  int TypedCount = 0;
  int EchoedCount = 0;
  // The fields the last screen that showed any showed.
  TFieldSet ScreenFields;
  // After a restart the unit that answered showed another MAC address than
  // the one read at the load (ShownMac), or none: see TExchangeReport.
  bool OtherUnit = false;
  bool IdentityUnknown = false;
  std::string ShownMac;
  std::string OtherHost;
  bool RefusedAfterRestart = false;
  bool LastRestartSeen = false;  // in the last line run (TExchangeReport)
  // A connection closed before its prompt, and what the unit said
  // (TExchangeReport).
  bool ClosedBeforePrompt = false;
  bool ResetBeforePrompt = false;  // reset instead (TExchangeReport)
  TRefusal Refusal = TRefusal::Unknown;
  std::string RefusalLine;
  // The restart that was asked for and did not happen (NotRestarted), and
  // the line that asked for it.
  TRestartMiss RestartMissed = TRestartMiss::None;
  std::string RestartLine;
  // Apply over TCP: the unit refused every line (its screen after them shows
  // every value as before), so the closing restart was not sent.
  bool RestartSkipped = false;

 private:
  // One script line from its start to its outcome; the steps of the loop
  // that RunLine drives (exchange.cpp).
  struct TLine;
  void SetPending(std::string text);
  void RunLine();
  bool StartLine(TLine& line);
  bool SendDueLine(TLine& line);
  void Reconnect(TLine& line);
  void AwaitConnection(TLine& line, int elapsed);
  bool TakeReceived(TLine& line);
  bool TakeRebootDrop(TLine& line);
  bool TakeScreen(TLine& line, std::size_t seen);
  bool TakeRestartPrompt(TLine& line);
  void TakeRefusal(const TLine& line);
  void SettleRestart(const TLine& line);
  bool Confirmed(const TLine& line, std::size_t seen) const;
  void CheckIdentity(TLine& line);
  void EndLine();
  void LetLineSettle(int deadlineMs);
  void Pause(int ms);
  bool SkipNeedlessRestart();

  TExchangeUi& ui_;
  std::string modeText_;
  // What the unit showed before this exchange.
  TQuillboxParams before_;
  std::thread thread_;
  std::atomic<bool> terminated_{false};
  // A pipe that becomes readable on RequestStop; the link's waits watch its
  // read end (the connection's StopFd), so a stop ends them at once.
  int stopPipe_[2] = {-1, -1};
  std::mutex mutex_;
  std::condition_variable finishedSignal_;
  bool finished_ = false;
  bool started_ = false;
  bool firstLine_ = true;
  std::string pending_;
};

// The message for a serial port that could not be opened, by the reason.
std::string PortFailureMessage(const TQuillboxConnection& c, TExchangeUi& ui);

// Assumes the line last sent took effect: copies its values into Current
// and, when it set any, counts the line once in the thread's DoneCount.
void ApplyLastLine(TQBLoadSettingsThread& thread);

// Runs script (lines separated by CR; an empty script still runs one empty
// line) in mode and tells the user about any failure. 1 success, -1 no
// connection could be made at all, 0 otherwise.
int RunExchange(TQuillboxConnection& connection, TExchangeUi& ui, TExchangeMode mode,
                const std::string& script);

// What RunExchange would have told the user, for a caller that tells it
// together with what it found out afterwards (the change check).
struct TExchangeMessage {
  // The message markup with its icon, or empty when there is none.
  std::string Markup;
  // The same behind the engine's guess of how much of a change was made
  // ("only some of the changes", "the last confirmation is missing"); what
  // RunExchange shows.
  std::string Counted;
};

// RunExchange without showing anything: the message is left in message.
int RunExchangeQuiet(TQuillboxConnection& connection, TExchangeUi& ui, TExchangeMode mode,
                     const std::string& script, TExchangeMessage& message);
