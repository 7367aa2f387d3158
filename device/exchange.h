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
#include <vector>

#include "device/change_scripts.h"
#include "device/connection.h"
#include "device/exchange_ui.h"

// What an exchange is for. Apply and Service run the script they are given;
// the others run their one fixed line (an empty script for Apply runs a
// bare line too).
enum class TExchangeMode : std::uint8_t {
  Load,
  Apply,
  FactoryDefaults,
  EraseFlash,
  Reboot,
  Service,
  // The menu screen once more, also over a serial port that is open: the
  // reading after a failed change, so that the user is told what the unit
  // holds now.
  Reread,
};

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
  TQBLoadSettingsThread(TQuillboxConnection& connection, TExchangeMode mode, TChangeScript script,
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
  // of its own) and returns its result.
  TExchangeResult Execute();

  TQuillboxConnection& Connection;
  const TExchangeMode Mode;
  // What the exchange saw, as it goes; its Result is what Execute returns.
  TExchangeReport Report;
  // What the last line received (its screen).
  std::string RxBuffer;
  // The line running or last run.
  TScriptLine Line;
  // The line whose values a break of the link after it is taken to have
  // set: the last one run, or for a restart the line before it.
  const TScriptLine& LineTaken() const { return lineTaken_; }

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
  bool Is(TLineKind kind) const { return Line.Kind == kind; }

  TExchangeUi& ui_;
  std::string modeText_;
  // The lines still to run, the next first.
  std::vector<TScriptLine> lines_;
  std::size_t nextLine_ = 0;
  // What is typed for the line running: its text without the TABs (the
  // echo it waits for), or the flow-control query.
  std::string command_;
  bool linkLost_ = false;
  TScriptLine lineTaken_;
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

// Runs script in mode (an empty script runs the mode's one line) and tells
// the user about any failure.
TExchangeResult RunExchange(TQuillboxConnection& connection, TExchangeUi& ui, TExchangeMode mode,
                            const TChangeScript& script);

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
TExchangeResult RunExchangeQuiet(TQuillboxConnection& connection, TExchangeUi& ui,
                                 TExchangeMode mode, const TChangeScript& script,
                                 TExchangeMessage& message);
