#include "device/exchange.h"

#include <algorithm>
#include <chrono>
#include <optional>

#include "util/text.h"

namespace {

using Clock = std::chrono::steady_clock;

// Bare CRs per line that restart its deadline: far more than any screen with
// its pages needs.
constexpr int kMaxBareRequests = 32;

int MsSince(Clock::time_point t) {
  return static_cast<int>(
      std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - t).count());
}

// Whether needle occurs in text (without case) in a place that reaches past
// from: what was there before has been looked at already. Keeps the cost
// of a long screen arriving in many pieces linear.
bool ContainsSince(std::string_view text, std::string_view needle, std::size_t from) {
  std::size_t start = from >= needle.size() ? from - needle.size() + 1 : 0;
  if (start >= text.size()) return false;
  return FindText(needle, text.substr(start)) > 0;
}

// The most a line keeps of what it receives. A device screen is a few
// kilobytes; a peer that floods the link must not exhaust the memory. The
// start (the echo and the lines after it) and the latest part (the screen
// being shown) are kept.
constexpr std::size_t kRxLimit = 1 << 20;
constexpr std::size_t kRxKeepHead = 64 << 10;
constexpr std::size_t kRxKeepTail = 512 << 10;

// mark is a position in rx that must keep pointing at the same byte (or, when
// that byte is cut away, at the line break that stands for the cut).
void BoundRxBuffer(std::string& rx, std::size_t& mark) {
  if (rx.size() <= kRxLimit) return;
  const std::size_t cutFrom = kRxKeepHead;
  const std::size_t cutTo = rx.size() - kRxKeepTail;
  rx = rx.substr(0, cutFrom) + '\r' + rx.substr(cutTo);
  if (mark >= cutTo)
    mark = mark - cutTo + cutFrom + 1;
  else if (mark > cutFrom)
    mark = cutFrom;
}

// The last line of a screen being received: the text after its last CR, or
// between the last two CRs when it ends with one; none without any CR.
bool LastReceivedLine(std::string_view rx, std::string_view& line) {
  std::size_t last = rx.rfind('\r');
  if (last == std::string_view::npos) return false;
  if (last + 1 < rx.size()) {
    line = rx.substr(last + 1);
    return true;
  }
  std::size_t before = last == 0 ? std::string_view::npos : rx.rfind('\r', last - 1);
  std::size_t from = before == std::string_view::npos ? 0 : before + 1;
  line = rx.substr(from, last - from);
  return true;
}

std::string_view FirstReceivedLine(std::string_view rx) { return rx.substr(0, rx.find('\r')); }

std::string_view SecondReceivedLine(std::string_view rx) {
  std::size_t first = rx.find('\r');
  if (first == std::string_view::npos) return {};
  std::size_t second = rx.find('\r', first + 1);
  if (second == std::string_view::npos) return {};
  return rx.substr(first + 1, second - first - 1);
}

}  // namespace

TQBLoadSettingsThread::TQBLoadSettingsThread(TQuillboxConnection& connection, TExchangeMode mode,
                                             std::string script, TExchangeUi& ui)
    : Connection(connection), Mode(mode), Script(std::move(script)), ui_(ui) {
  // Texts are fetched here, on the caller's thread, never by the worker.
  switch (Mode) {
    case TExchangeMode::Load:
      modeText_ = ui_.Text(783);
      break;
    case TExchangeMode::Apply:
      modeText_ = ui_.Text(784);
      break;
    case TExchangeMode::FactoryDefaults:
      modeText_ = ui_.Text(933);
      break;
    case TExchangeMode::EraseFlash:
      modeText_ = ui_.Text(785);
      break;
    case TExchangeMode::Reboot:
      modeText_ = ui_.Text(786);
      break;
    case TExchangeMode::Service:
      modeText_ = "<B>Velcor \"!K\" TEA...<B>";
      break;
  }
}

TQBLoadSettingsThread::~TQBLoadSettingsThread() {
  if (thread_.joinable()) {
    RequestStop();
    thread_.join();
  }
}

void TQBLoadSettingsThread::Start() {
  {
    std::lock_guard lock(mutex_);
    if (started_) return;
    started_ = true;
  }
  thread_ = std::thread([this] {
    Execute();
    std::lock_guard lock(mutex_);
    finished_ = true;
    finishedSignal_.notify_all();
  });
}

bool TQBLoadSettingsThread::WaitFinished(int timeoutMs) {
  std::unique_lock lock(mutex_);
  auto done = [this] { return finished_; };
  if (timeoutMs < 0)
    finishedSignal_.wait(lock, done);
  else
    finishedSignal_.wait_for(lock, std::chrono::milliseconds(timeoutMs), done);
  return finished_;
}

void TQBLoadSettingsThread::RequestStop() {
  terminated_ = true;
  std::lock_guard lock(mutex_);
  finishedSignal_.notify_all();
}

std::string TQBLoadSettingsThread::TakePendingText() {
  std::lock_guard lock(mutex_);
  std::string text;
  text.swap(pending_);
  return text;
}

void TQBLoadSettingsThread::SetPending(std::string text) {
  std::lock_guard lock(mutex_);
  pending_ = std::move(text);
}

void TQBLoadSettingsThread::Pause(int ms) {
  std::unique_lock lock(mutex_);
  finishedSignal_.wait_for(lock, std::chrono::milliseconds(ms),
                           [this] { return terminated_.load(); });
}

int TQBLoadSettingsThread::Execute() {
  SetPending(modeText_);
  do {
    RunLine();
  } while (!terminated_ && !Script.empty() && ReturnValue == 1);
  return ReturnValue;
}

void TQBLoadSettingsThread::RunLine() {
  namespace T = exchange_timing;
  TQuillboxConnection& c = Connection;

  // Step 1 and 2: the line and its kind.
  RxBuffer.clear();
  LinkLost = false;
  bool headerSeen = false;
  LineKind = static_cast<std::uint8_t>(Mode);
  bool query = false;
  std::size_t cr = Script.find('\r');
  std::string line = Script.substr(0, cr);
  Script.erase(0, cr == std::string::npos ? std::string::npos : cr + 1);
  Command = line;
  if (Command == "R") {
    LineKind = kLineReboot;
  } else {
    LastLine = line;
    Command.erase(std::remove(Command.begin(), Command.end(), '\t'), Command.end());
    if (!Command.empty() && Command.back() == 'R') {
      if (Command.front() == 'I') LineKind = kLineAddressReboot;
      if (std::string_view("GMNW").find(Command.front()) != std::string_view::npos)
        LineKind = kLineNetworkReboot;
    }
  }
  std::string newAddress;
  switch (LineKind) {
    case kLineAddressReboot: {
      std::size_t i = Command.rfind('I');
      newAddress = Command.substr(i + 1, Command.size() - i - 2);
      break;
    }
    case kLineFactoryDefaults:
      Command = "D0";
      break;
    case kLineEraseFlash:
      Command = "F";
      break;
    case kLineReboot:
      Command = "R";
      break;
    default:
      break;
  }

  // Step 4 and 5: how the line starts.
  int deadline;
  bool sendDue;
  bool ended = false;
  if (c.SerialMode) {
    deadline = T::SerialSend;
    State = TEngineState::Connecting;
    sendDue = true;
    if (LineKind == kLinePlainLoad) {
      if (c.Connected && c.LinkOpen()) {
        State = TEngineState::Done;
        ended = true;
      } else if (!c.OpenLink()) {
        ended = true;
      }
      deadline = T::SerialOpen;
    } else if (!c.LinkOpen() && !c.OpenLink()) {
      // The port went away since the last exchange (an adapter pulled out
      // and put back): it is opened again, and reported when it cannot be.
      ended = true;
    }
    if (LineKind == kLineFactoryDefaults) deadline = T::SerialFactoryDefaults;
    if (!ended && firstLine_) LetLineSettle(deadline);
  } else {
    deadline = c.Timeout;
    State = TEngineState::Disconnected;
    c.DropLink();
    sendDue = false;
  }
  Clock::time_point start = Clock::now();
  std::string toSend = Command;
  // A prompt while the echo is awaited asks the device for its menu again,
  // but does not count as progress: a device that never echoes would
  // otherwise keep the line alive for ever.
  bool keepDeadline = false;
  // Likewise, only so many bare CRs (for a continue request or a prompt
  // without the menu) count as progress: a peer that answers every CR with
  // another prompt must not hold the line open for ever either.
  int bareRequests = 0;
  // Where RxBuffer stood when the last line went out. A prompt or continue
  // request is looked for only in what came after it: the device echoes the
  // Enter with a line end, and "VEV51> " followed by that CR would otherwise
  // count as a new prompt and make the engine send again and again. On a
  // 9600-baud cable every such extra menu takes a second and the load ran
  // out of time.
  std::size_t sentAt = 0;
  // When the last bare CR went out. A device that answers every CR with a
  // prompt at once (one that does not echo, or whose menu lacks its header
  // mark) got thousands of them a second until the deadline; one per pause
  // of the loop is as fast as a screen can be asked for. Typed lines are
  // not held.
  std::optional<Clock::time_point> lastBare;

  // Step 6: the loop.
  while (!ended) {
    int elapsed = MsSince(start);
    bool skipPause = false;
    if (sendDue) {
      if (toSend.empty() && lastBare) {
        int since = MsSince(*lastBare);
        if (since < T::Pause) Pause(T::Pause - since);
        if (terminated_) break;
      }
      if (!c.SendLine(toSend)) {
        State = TEngineState::SendFailed;
        break;
      }
      if (toSend.empty()) lastBare = Clock::now();
      if (!toSend.empty()) {
        if (!c.SerialMode && toSend.back() == 'R') {
          State = TEngineState::AwaitRebootDrop;
          deadline = T::RebootDrop;
        } else {
          State = TEngineState::AwaitEcho;
        }
      } else if (State != TEngineState::AwaitEcho) {
        State = TEngineState::AwaitPrompt;
      }
      toSend.clear();
      sendDue = false;
      sentAt = RxBuffer.size();
      if (!keepDeadline) start = Clock::now();
      keepDeadline = false;
    } else if (State == TEngineState::Disconnected) {
      if (!c.Connected) {
        c.OpenLink();
        State = TEngineState::Connecting;
        start = Clock::now();
        skipPause = c.Connected;
      }
    } else if (State == TEngineState::Connecting) {
      if (!c.Connected) {
        // Never wait for a connection beyond the line's deadline.
        int saved = c.Timeout;
        c.Timeout = std::clamp(deadline - elapsed, 1, saved);
        c.OpenLink();
        c.Timeout = saved;
      }
      if (c.Connected) {
        LinkLost = false;
        State = TEngineState::Connected;
        start = Clock::now();
        skipPause = true;
      }
    } else {
      std::size_t seen = RxBuffer.size();
      int r = c.ReceiveChunk(RxBuffer);
      if (r < 0) {
        if (State != TEngineState::AwaitRebootDrop) {
          State = TEngineState::Failed;
          break;
        }
        // The device restarted as asked and dropped the link.
        LinkLost = true;
        c.DropLink();
        State = TEngineState::Disconnected;
        Command.clear();
        if (c.TcpSetupOff) {
          State = TEngineState::Done;
          break;
        }
        if (LineKind == kLineAddressReboot) {
          if (c.Client) c.Client->Host = newAddress;
          deadline = T::NewAddress;
        } else {
          deadline = c.Timeout;
        }
        Pause(T::AfterDropPause);
        start = Clock::now();
        skipPause = true;
      } else if (r > 0) {
        // Step 7: what the data says.
        if (!headerSeen && ContainsSince(RxBuffer, "\r*** ", seen)) headerSeen = true;
        std::string_view last;
        bool haveLast = LastReceivedLine(std::string_view(RxBuffer).substr(sentAt), last);
        bool prompt = haveLast && SameText(last, kPrompt);
        PromptSeen = PromptSeen || prompt;
        bool continueRequest = haveLast && SameText(last, kContinueRequest);
        if (c.HeartBeatSupport == 0) {
          if (ContainsSince(RxBuffer, kFlowWords[3], seen))
            c.HeartBeatSupport = 1;
          else if (query && prompt)
            c.HeartBeatSupport = -1;
        }
        if (c.EnqAckSupport == 0) {
          if (ContainsSince(RxBuffer, kFlowWords[4], seen))
            c.EnqAckSupport = 1;
          else if (query && prompt)
            c.EnqAckSupport = -1;
        }
        if (State == TEngineState::AwaitEcho) {
          bool confirmed;
          if (query)
            confirmed = ContainsSince(RxBuffer, kFlowSubmenuMark, seen);
          else if (LineKind == kLineFactoryDefaults)
            confirmed = SecondReceivedLine(RxBuffer) == kFactoryResetConfirmation;
          else if (LineKind == kLineEraseFlash)
            confirmed = SecondReceivedLine(RxBuffer) == kEraseFlashConfirmation;
          else
            confirmed = FirstReceivedLine(RxBuffer) == Command;
          if (confirmed) {
            State = TEngineState::AwaitPrompt;
            if (c.SerialMode) {
              if (LineKind == kLineFactoryDefaults || LineKind == kLineEraseFlash)
                deadline = T::SerialLongPrompt;
              else if (LineKind == kLineReboot)
                deadline = T::SerialRebootPrompt;
              else
                deadline = query ? T::SerialQueryPrompt : T::SerialPrompt;
            }
            start = Clock::now();
          }
        }
        if (continueRequest) {
          toSend.clear();
          sendDue = true;
          if (++bareRequests > kMaxBareRequests)
            keepDeadline = true;
          else
            start = Clock::now();
        } else if (prompt) {
          if (State == TEngineState::Connected) {
            RxBuffer.clear();  // the greeting screen
            sentAt = 0;
          } else if (headerSeen && State != TEngineState::AwaitEcho) {
            if (!query && LineKind == kLinePlainLoad &&
                (c.HeartBeatSupport == 0 || c.EnqAckSupport == 0)) {
              Command = toSend = "&C?";
              query = true;
            } else {
              State = TEngineState::Done;
              break;
            }
          } else if (!headerSeen &&
                     (LineKind == kLineFactoryDefaults || LineKind == kLineEraseFlash)) {
            State = TEngineState::Done;
            break;
          }
          sendDue = true;
          bool bare = toSend.empty() && State != TEngineState::Connected;
          if (State == TEngineState::AwaitEcho || (bare && ++bareRequests > kMaxBareRequests))
            keepDeadline = true;
          else
            start = Clock::now();
        }
        BoundRxBuffer(RxBuffer, sentAt);
        skipPause = sendDue;
      }
    }
    // The pause between passes ends as soon as the link has bytes to read.
    if (!skipPause && !sendDue) {
      if (c.LinkOpen())
        c.WaitReadable(T::Pause);
      else
        Pause(T::Pause);
    }
    // Measured again here: progress in this pass (an echo, a prompt) moved
    // start and may have set a shorter deadline, which counts from now, not
    // from the top of the pass.
    if (terminated_ || MsSince(start) >= deadline) break;
  }

  firstLine_ = false;

  // Step 8: the outcome of the line.
  if (c.SerialMode && LineKind == kLineReboot) {
    if (State == TEngineState::Done)
      c.ManualReset = true;
    else if (State == TEngineState::AwaitPrompt)
      State = TEngineState::Done;
  }
  if (State == TEngineState::Done) {
    ReturnValue = 1;
    ++DoneCount;
  } else if (State == TEngineState::Connecting && !LinkLost && c.LinkHistory != 1) {
    ReturnValue = -1;
  } else {
    ReturnValue = 0;
  }
  ParseMenuScreen(RxBuffer, c);
}

// Output that is still arriving when an exchange starts over the cable (a
// greeting at 9600 baud right after a restart) outlives the purge of the
// open: its prompt drew an extra CR, and the menu that answered it arrived
// ahead of the next echo, so the line ran out of time. It is let end first:
// the line quiet for a moment, or a prompt with nothing after it.
void TQBLoadSettingsThread::LetLineSettle(int deadlineMs) {
  namespace T = exchange_timing;
  TQuillboxConnection& c = Connection;
  const Clock::time_point start = Clock::now();
  Clock::time_point lastByte = start;
  std::string tail;
  while (!terminated_ && MsSince(start) < deadlineMs) {
    int r = c.ReceiveChunk(tail);
    if (r < 0) return;
    if (r > 0) {
      if (tail.size() > kPrompt.size()) tail.erase(0, tail.size() - kPrompt.size());
      if (SameText(tail, kPrompt)) return;
      lastByte = Clock::now();
      continue;
    }
    int quiet = MsSince(lastByte);
    if (quiet >= T::SerialQuiet || !c.LinkOpen()) return;
    c.WaitReadable(std::min(T::SerialQuiet - quiet, deadlineMs - MsSince(start)));
  }
}

void ApplyLastLine(TQBLoadSettingsThread& thread) {
  // DoneCount is held against the script's number of lines: a line that set
  // three values is still one line done. Counting its values made a cut
  // script with a long first line look complete ("all sent") and a complete
  // one look partial.
  if (ApplyLastLineTo(thread.LastLine, thread.Connection.Required, thread.Connection.Current) > 0)
    ++thread.DoneCount;
}

int RunExchange(TQuillboxConnection& c, TExchangeUi& ui, TExchangeMode mode,
                const std::string& script) {
  if (c.TcpSetupOff) {
    ui.ShowMessage(ui.Text(777) + "|I:H");
    c.LastExchange = {0, static_cast<std::uint8_t>(TEngineState::Done), false, 0,
                      ScriptLineCount(script)};
    return 0;
  }
  int lineCount = ScriptLineCount(script);
  c.LastReadClosed = false;
  TQBLoadSettingsThread thread(c, mode, script, ui);
  ui.RunProgress(thread, "Buy");
  thread.Start();  // harmless when the window started it already
  thread.WaitFinished(-1);
  ui.RestoreFocus();

  std::string message;
  int result = thread.ReturnValue;
  switch (thread.State) {
    case TEngineState::Done:
      break;
    case TEngineState::Connecting:
      if (c.SerialMode) {
        // A port refused for lack of rights gets the way in instead of the
        // usual guesses (no such port, another program uses it).
        const std::string group = c.Driver ? c.Driver->DeniedGroup() : std::string();
        if (group.empty())
          ui.ShowMessage(ui.Text(782) + "|*:" + c.PortName() + "|I:X");
        else
          ui.ShowMessage(ui.Text(787) + "|*:" + c.PortName() + "\r" +
                         TLumCommPortDriver::DevicePath(c.PortName()) + "\r" + group + "\r" +
                         group + "|I:X");
      } else if (result == -1) {
        ui.ShowMessage(ui.Text(c.LinkHistory == 2 ? 762 : 761) + ui.Text(763) + "|*:" + c.Host() +
                       "|I:X");
      } else {
        ApplyLastLine(thread);
        bool rebooted =
            thread.LineKind == kLineNetworkReboot || thread.LineKind == kLineAddressReboot;
        message = ui.Text(thread.DoneCount > 0 && rebooted ? 781 : 780);
        message += thread.DoneCount == lineCount ? "|I:Oki"
                   : thread.DoneCount > 0        ? "|I:!"
                                                 : "|I:X";
      }
      break;
    case TEngineState::SendFailed:
    case TEngineState::Failed:
      message = ui.Text(776) + "|I:X";
      break;
    default:
      message = ui.Text(764);
      if (mode != TExchangeMode::Load && thread.State == TEngineState::AwaitPrompt) {
        ApplyLastLine(thread);
        message += "|I:!";
      } else {
        message += "|I:X";
      }
      break;
  }
  if (!message.empty()) {
    if (mode != TExchangeMode::Load) {
      if (thread.DoneCount == lineCount)
        message = ui.Text(775) + message + "\xA6!(-40,51)";
      else if (thread.DoneCount > 0)
        message = ui.Text(774) + message + "\xA6!";
    }
    ui.ShowMessage(message);
  }
  if (result != 1) c.LinkHistory = 2;
  c.LastExchange = {result,
                    static_cast<std::uint8_t>(thread.State),
                    thread.PromptSeen,
                    thread.DoneCount,
                    lineCount,
                    c.LastReadClosed};
  ParseMenuScreen(thread.RxBuffer, c);
  return result;
}
