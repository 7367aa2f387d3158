#include "device/exchange.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cassert>
#include <chrono>
#include <optional>

#include "device/comm_port_driver.h"
#include "lang/text_numbers.h"
#include "util/text.h"

namespace {

using Clock = std::chrono::steady_clock;

// Bare CRs per line that restart its deadline: far more than any screen with
// its pages needs.
constexpr int kMaxBareRequests = 32;
// A load (and the reading after a failed change) ends, whatever progress it
// makes, once it has taken this many times its first deadline: a peer that
// answers every bare CR with a prompt just before the deadline held a load
// of 2 s for 32 deadlines, over a minute. A real unit's load, its pages and
// the flow query at 9600 baud included, takes a fraction of it.
constexpr int kLoadDeadlines = 4;

// What the engine types for the lines it rewrites, and the query it adds to
// a load.
constexpr std::string_view kRebootCommand = "R";
constexpr std::string_view kFactoryDefaultsCommand = "D0";
constexpr std::string_view kEraseFlashCommand = "F";
constexpr std::string_view kFlowQueryCommand = "&C?";
// The menu screen's header line, as it starts after a line end.
constexpr std::string_view kMenuHeaderMark = "\r*** ";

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
    : Connection(connection),
      Mode(mode),
      Script(std::move(script)),
      ui_(ui),
      before_(connection.Current) {
  if (::pipe(stopPipe_) == 0) {
    for (int fd : stopPipe_) fcntl(fd, F_SETFD, FD_CLOEXEC);
    fcntl(stopPipe_[1], F_SETFL, O_NONBLOCK);
  } else {
    stopPipe_[0] = stopPipe_[1] = -1;  // stops at the next pass, as before
  }
  // Texts are fetched here, on the caller's thread, never by the worker.
  switch (Mode) {
    case TExchangeMode::Load:
    case TExchangeMode::Reread:
      modeText_ = ui_.Text(kTextConnecting);
      break;
    case TExchangeMode::Apply:
      modeText_ = ui_.Text(kTextSendingChanges);
      break;
    case TExchangeMode::FactoryDefaults:
      modeText_ = ui_.Text(kTextSendingFactoryDefaults);
      break;
    case TExchangeMode::EraseFlash:
      modeText_ = ui_.Text(kTextSendingEraseFlash);
      break;
    case TExchangeMode::Reboot:
      modeText_ = ui_.Text(kTextSendingReboot);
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
  for (int fd : stopPipe_)
    if (fd >= 0) ::close(fd);
}

void TQBLoadSettingsThread::Start() {
  {
    std::lock_guard lock(mutex_);
    // A second start is a fault (TExchangeWork::Start); a build without
    // assertions ignores it rather than start a second thread.
    assert(!started_ && "TExchangeWork::Start is called exactly once");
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

bool TQBLoadSettingsThread::Started() {
  std::lock_guard lock(mutex_);
  return started_;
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
  if (!terminated_.exchange(true) && stopPipe_[1] >= 0) {
    const char byte = 1;
    [[maybe_unused]] ssize_t n = ::write(stopPipe_[1], &byte, 1);
  }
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
  Connection.StopFd = stopPipe_[0];
  do {
    if (SkipNeedlessRestart() && Script.empty()) break;
    RunLine();
  } while (!terminated_ && !Script.empty() && ReturnValue == 1 && !OtherUnit);
  Connection.StopFd = -1;
  return ReturnValue;
}

// Over TCP a change ends with a restart that puts it in force. When the
// screen read after the change lines still shows every value as it was (the
// unit answered each line with its error text), there is nothing to put in
// force: the restart is left out rather than cutting the unit off for
// nothing. True when it was.
bool TQBLoadSettingsThread::SkipNeedlessRestart() {
  const TQuillboxConnection& c = Connection;
  if (Mode != TExchangeMode::Apply || c.SerialMode || DoneCount == 0 || ScreenFields.Empty())
    return false;
  std::size_t cr = Script.find('\r');
  if (Script.substr(0, cr) != kRebootCommand) return false;
  if (CompareParams(before_, c.Current, c.SerialMode) != 0) return false;
  Script.erase(0, cr == std::string::npos ? std::string::npos : cr + 1);
  RestartSkipped = true;
  return true;
}

// One line of the script on its way: what it waits for, by when, and what
// it has seen so far. The engine state itself (State, RxBuffer, Command,
// LineKind) stays on the thread, where RunExchange reads the outcome.
struct TQBLoadSettingsThread::TLine {
  // After an IP address change (kLineAddressReboot): where the device comes
  // back after its restart, and where it was before.
  std::string newAddress;
  std::string oldAddress;
  // The next line to go out, and whether it is due; empty sends a bare CR,
  // which makes the device show its menu screen again.
  std::string toSend;
  bool sendDue = false;
  // Ms allowed from start, and start: the last progress (connection made,
  // line sent, confirmation, prompt or continue request seen).
  int deadline = 0;
  Clock::time_point start;
  // A load's whole time (kLoadDeadlines): from begun, at most budget ms;
  // 0 for other lines, whose waits (a restart, an erase) are their own.
  Clock::time_point begun;
  int budget = 0;
  bool headerSeen = false;  // the menu's "*** " header, at any time in the line
  bool query = false;       // the flow-control query "&C?" went out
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
  // The CR that is due answers "Press <Enter> to continue": the device asked
  // for it and shows its next page, so it goes out at once (a screen that
  // pauses every few lines took a pause of the loop per page), and toSend
  // stays due for the prompt after the last page (answering a page of the
  // greeting with the line's own text lost that text: the line ended Done
  // without it). Only the first kMaxBareRequests pages of a line go out at
  // once: a peer that pages without end is paced like any other.
  bool pageAnswer = false;
  // This pass made progress that wants the next pass at once.
  bool skipPause = false;
  // The device echoed the line that restarts it. Only a drop after the echo
  // is the restart: one before it is a line lost on the way, and the unit
  // may never have taken it.
  bool echoSeen = false;
  // The device restarted and the engine came back: the unit now answering
  // must be the one read at the load.
  bool reconnected = false;
  // Over TCP the unit showed its prompt after the echo of its restarting
  // line; it has until the (shortened) deadline to drop the link after all.
  bool promptAfterEcho = false;
  // Over the cable, after the echo of a restart: when bytes last came, and
  // whether the line then fell silent long enough to be a restart, with
  // where in RxBuffer the output after the silence begins; cameBack once
  // that output is a greeting ending in the prompt.
  std::optional<Clock::time_point> lastBytesAt;
  bool wentSilent = false;
  std::size_t backFrom = 0;
  bool cameBack = false;
  // Where RxBuffer stood when the link was made: a close before the prompt
  // quotes what came after it.
  std::size_t connectedAt = 0;
};

void TQBLoadSettingsThread::RunLine() {
  TLine line;
  bool goesOn = StartLine(line);
  // A stop asked for before the first pass sends nothing.
  while (goesOn && !terminated_) {
    line.skipPause = false;
    const int elapsed = MsSince(line.start);
    if (line.sendDue)
      goesOn = SendDueLine(line);
    else if (State == TEngineState::Disconnected)
      Reconnect(line);
    else if (State == TEngineState::Connecting)
      AwaitConnection(line, elapsed);
    else
      goesOn = TakeReceived(line);
    if (!goesOn) break;
    // The pause between passes ends as soon as the link has bytes to read.
    if (!line.skipPause && !line.sendDue) {
      if (Connection.LinkOpen())
        Connection.WaitReadable(exchange_timing::Pause);
      else
        Pause(exchange_timing::Pause);
    }
    // Measured again here: progress in this pass (an echo, a prompt) moved
    // start and may have set a shorter deadline, which counts from now, not
    // from the top of the pass.
    if (terminated_ || MsSince(line.start) >= line.deadline) break;
    if (line.budget > 0 && MsSince(line.begun) >= line.budget) break;
  }
  firstLine_ = false;
  SettleRestart(line);
  EndLine();
}

// Takes the next line of the script, decides its kind and the text that goes
// out, and opens the link as the transport needs. False when the line is
// over before anything is sent (a load over an open port is Done at once;
// a port that cannot be opened ends it in Connecting).
bool TQBLoadSettingsThread::StartLine(TLine& line) {
  namespace T = exchange_timing;
  TQuillboxConnection& c = Connection;
  RxBuffer.clear();
  LinkLost = false;
  LastRestartSeen = false;
  LineKind = static_cast<std::uint8_t>(Mode);
  std::size_t cr = Script.find('\r');
  std::string text = Script.substr(0, cr);
  Script.erase(0, cr == std::string::npos ? std::string::npos : cr + 1);
  Command = text;
  if (Command == kRebootCommand) {
    LineKind = kLineReboot;
  } else {
    LastLine = text;
    Command.erase(std::remove(Command.begin(), Command.end(), '\t'), Command.end());
    if (!Command.empty() && Command.back() == 'R') {
      if (Command.front() == 'I') LineKind = kLineAddressReboot;
      if (std::string_view("GMNW").find(Command.front()) != std::string_view::npos)
        LineKind = kLineNetworkReboot;
    }
  }
  switch (LineKind) {
    case kLineAddressReboot: {
      std::size_t i = Command.rfind('I');
      line.newAddress = Command.substr(i + 1, Command.size() - i - 2);
      break;
    }
    case kLineFactoryDefaults:
      Command = kFactoryDefaultsCommand;
      break;
    case kLineEraseFlash:
      Command = kEraseFlashCommand;
      break;
    case kLineReboot:
      Command = kRebootCommand;
      break;
    default:
      break;
  }

  bool goesOn = true;
  if (c.SerialMode) {
    line.deadline = T::SerialSend;
    State = TEngineState::Connecting;
    line.sendDue = true;
    if (LineKind == kLineReread) {
      if (!c.LinkOpen() && !c.OpenLink()) goesOn = false;
      line.deadline = T::SerialOpen;
    } else if (LineKind == kLinePlainLoad) {
      if (c.Connected && c.LinkOpen()) {
        State = TEngineState::Done;
        goesOn = false;
      } else if (!c.OpenLink()) {
        goesOn = false;
      }
      line.deadline = T::SerialOpen;
    } else if (!c.LinkOpen() && !c.OpenLink()) {
      // The port went away since the last exchange (an adapter pulled out
      // and put back): it is opened again, and reported when it cannot be.
      goesOn = false;
    }
    if (LineKind == kLineFactoryDefaults) line.deadline = T::SerialFactoryDefaults;
    if (goesOn && firstLine_) LetLineSettle(line.deadline);
  } else {
    line.deadline = c.Timeout;
    State = TEngineState::Disconnected;
    c.DropLink();
    line.sendDue = false;
  }
  line.start = line.begun = Clock::now();
  if (LineKind == kLinePlainLoad || LineKind == kLineReread)
    line.budget = kLoadDeadlines * line.deadline;
  line.toSend = Command;
  return goesOn;
}

// Sends the line that is due and says what it waits for next. False when
// the write failed (SendFailed) or the thread was asked to stop.
bool TQBLoadSettingsThread::SendDueLine(TLine& line) {
  namespace T = exchange_timing;
  TQuillboxConnection& c = Connection;
  // A page answer is a bare CR too, but the line's own text stays due: the
  // greeting's pages come before the command goes out.
  const std::string out = line.pageAnswer ? std::string() : line.toSend;
  const bool paced = out.empty() && (!line.pageAnswer || line.bareRequests > kMaxBareRequests);
  if (paced && line.lastBare) {
    int since = MsSince(*line.lastBare);
    if (since < T::Pause) Pause(T::Pause - since);
    if (terminated_) return false;
  }
  if (!c.SendLine(out)) {
    State = TEngineState::SendFailed;
    return false;
  }
  if (paced) line.lastBare = Clock::now();
  if (!line.pageAnswer && !line.toSend.empty() && !line.query) ++TypedCount;
  if (line.pageAnswer) {
    // The next page of the same screen: awaited as before (the greeting,
    // the echo, the prompt, the restart's drop).
  } else if (!line.toSend.empty()) {
    if (!c.SerialMode && line.toSend.back() == 'R') {
      State = TEngineState::AwaitRebootDrop;
      line.deadline = T::RebootDrop;
    } else {
      State = TEngineState::AwaitEcho;
    }
  } else if (State != TEngineState::AwaitEcho && State != TEngineState::AwaitRebootDrop) {
    // A bare CR while the restart's drop is awaited asks for the menu again;
    // the wait for the drop goes on (answered with the menu, it made a
    // restart that never happened look done).
    State = TEngineState::AwaitPrompt;
  }
  if (!line.pageAnswer) line.toSend.clear();
  line.sendDue = false;
  line.pageAnswer = false;
  line.sentAt = RxBuffer.size();
  if (!line.keepDeadline) line.start = Clock::now();
  line.keepDeadline = false;
  return true;
}

// TCP, the link dropped (at the start of every line, or by the device's
// restart): connects again.
void TQBLoadSettingsThread::Reconnect(TLine& line) {
  TQuillboxConnection& c = Connection;
  if (c.Connected) return;  // until the drop has been seen
  c.OpenLink();
  State = TEngineState::Connecting;
  line.start = Clock::now();
  line.skipPause = c.Connected;
}

void TQBLoadSettingsThread::AwaitConnection(TLine& line, int elapsed) {
  TQuillboxConnection& c = Connection;
  if (!c.Connected) {
    // Never wait for a connection beyond the line's deadline.
    int saved = c.Timeout;
    c.Timeout = std::clamp(line.deadline - elapsed, 1, saved);
    c.OpenLink();
    c.Timeout = saved;
  }
  if (c.Connected) {
    LinkLost = false;
    State = TEngineState::Connected;
    line.start = Clock::now();
    line.skipPause = true;
    line.connectedAt = RxBuffer.size();
  }
}

// Takes what has arrived. False when the line is over: a read error outside
// the wait for the restart's drop (Failed), a restart over TCP with remote
// administration off (Done), or what the data said (Done).
bool TQBLoadSettingsThread::TakeReceived(TLine& line) {
  namespace T = exchange_timing;
  TQuillboxConnection& c = Connection;
  std::size_t seen = RxBuffer.size();
  int r = c.ReceiveChunk(RxBuffer);
  if (r < 0) {
    if (State == TEngineState::AwaitRebootDrop && line.echoSeen) {
      // Only the unit's close (or reset) of the link is its restart. A read
      // that timed out finds the link open and the unit silent: the wait
      // goes on to the line's deadline, where it is no restart.
      if (c.LastRead == TLinkRead::Closed || c.LastRead == TLinkRead::Reset)
        return TakeRebootDrop(line);
      if (c.LastRead == TLinkRead::Timeout) return true;
    }
    // Closed by the unit before its prompt: it refuses this computer (right
    // after its restart: it refuses it now).
    // A reset before the prompt is no refusal: a unit refuses by closing
    // the session, a reset comes from a stack that gave up or something on
    // the way.
    if (State == TEngineState::Connected && c.LastRead == TLinkRead::Reset) {
      ResetBeforePrompt = true;
    } else if (State == TEngineState::Connected && c.LastReadClosed) {
      TakeRefusal(line);
      // After the restart that puts TCP setup Off in force, the refusal is
      // that switch seen working (unless the unit names its IP filter).
      if (line.reconnected && c.TcpSetupOff && Refusal != TRefusal::IpFilter) {
        State = TEngineState::Done;
        return false;
      }
    }
    State = TEngineState::Failed;
    return false;
  }
  if (r == 0) return true;
  // Over the cable, after the echo of a restart: a silence long enough is
  // the unit going away; what comes after it is the unit coming back.
  if (c.SerialMode && LineKind == kLineReboot && State == TEngineState::AwaitPrompt &&
      !line.wentSilent) {
    const Clock::time_point now = Clock::now();
    if (line.lastBytesAt &&
        now - *line.lastBytesAt >= std::chrono::milliseconds(T::SerialRestartSilence)) {
      line.wentSilent = true;
      line.backFrom = seen;
    }
    line.lastBytesAt = now;
  }
  if (!TakeScreen(line, seen)) return false;
  BoundRxBuffer(RxBuffer, line.sentAt);
  line.skipPause = line.sendDue;
  return true;
}

// The device restarted as asked and dropped the link: after a pause the
// engine connects again (to the new address after an IP address change) and
// asks for the menu with an empty line.
bool TQBLoadSettingsThread::TakeRebootDrop(TLine& line) {
  namespace T = exchange_timing;
  TQuillboxConnection& c = Connection;
  LinkLost = true;
  LastRestartSeen = true;
  line.reconnected = true;
  c.DropLink();
  State = TEngineState::Disconnected;
  Command.clear();
  // Also after TCP setup was switched off: the unit that comes back must
  // refuse this computer, or the switch is not in force.
  if (LineKind == kLineAddressReboot) {
    line.oldAddress = c.Address();
    c.PointLinkAt(line.newAddress);
    line.deadline = T::NewAddress;
  } else {
    line.deadline = c.Timeout;
  }
  Pause(T::AfterDropPause);
  line.start = Clock::now();
  line.skipPause = true;
  return true;
}

// What the screen received so far says, from seen on: the menu header, a
// prompt or continue request at its end, the flow-control options, the
// confirmation of the line. False when the line is Done.
bool TQBLoadSettingsThread::TakeScreen(TLine& line, std::size_t seen) {
  namespace T = exchange_timing;
  TQuillboxConnection& c = Connection;
  if (!line.headerSeen && ContainsSince(RxBuffer, kMenuHeaderMark, seen)) line.headerSeen = true;
  std::string_view last;
  bool haveLast = LastReceivedLine(std::string_view(RxBuffer).substr(line.sentAt), last);
  bool prompt = haveLast && SameText(last, kPrompt);
  PromptSeen = PromptSeen || prompt;
  bool continueRequest = haveLast && SameText(last, kContinueRequest);
  if (c.HeartBeatSupport == 0) {
    if (ContainsSince(RxBuffer, kFlowWords[3], seen))
      c.HeartBeatSupport = 1;
    else if (line.query && prompt)
      c.HeartBeatSupport = -1;
  }
  if (c.EnqAckSupport == 0) {
    if (ContainsSince(RxBuffer, kFlowWords[4], seen))
      c.EnqAckSupport = 1;
    else if (line.query && prompt)
      c.EnqAckSupport = -1;
  }
  if (State == TEngineState::AwaitRebootDrop && !line.echoSeen &&
      FirstReceivedLine(RxBuffer) == Command && RxBuffer.size() > Command.size()) {
    line.echoSeen = true;
    ++EchoedCount;
  }
  if (State == TEngineState::AwaitEcho && Confirmed(line, seen)) {
    if (!line.query) ++EchoedCount;
    State = TEngineState::AwaitPrompt;
    line.lastBytesAt = Clock::now();
    if (c.SerialMode) {
      if (LineKind == kLineFactoryDefaults || LineKind == kLineEraseFlash)
        line.deadline = T::SerialLongPrompt;
      else if (LineKind == kLineReboot)
        line.deadline = T::SerialRebootPrompt;
      else
        line.deadline = line.query ? T::SerialQueryPrompt : T::SerialPrompt;
    }
    line.start = Clock::now();
  }
  if (continueRequest) {
    line.pageAnswer = true;
    line.sendDue = true;
    if (++line.bareRequests > kMaxBareRequests)
      line.keepDeadline = true;
    else
      line.start = Clock::now();
  } else if (prompt && !TakeRestartPrompt(line)) {
    return false;
  } else if (prompt && (line.promptAfterEcho)) {
    // Nothing more is asked: the unit has had its chance to drop the link.
  } else if (prompt) {
    if (State == TEngineState::Connected) {
      RxBuffer.clear();  // the greeting screen
      line.sentAt = 0;
    } else if (line.headerSeen && State != TEngineState::AwaitEcho &&
               State != TEngineState::AwaitRebootDrop) {
      if (!line.query && LineKind == kLinePlainLoad &&
          (c.HeartBeatSupport == 0 || c.EnqAckSupport == 0)) {
        Command = line.toSend = kFlowQueryCommand;
        line.query = true;
      } else {
        State = TEngineState::Done;
        if (line.reconnected || LineKind == kLineReread) CheckIdentity(line);
        return false;
      }
    } else if (!line.headerSeen &&
               (LineKind == kLineFactoryDefaults || LineKind == kLineEraseFlash)) {
      State = TEngineState::Done;
      return false;
    }
    line.sendDue = true;
    bool bare = line.toSend.empty() && State != TEngineState::Connected;
    if (State == TEngineState::AwaitEcho || State == TEngineState::AwaitRebootDrop ||
        (bare && ++line.bareRequests > kMaxBareRequests))
      line.keepDeadline = true;
    else
      line.start = Clock::now();
  }
  return true;
}

// A prompt while a restart is awaited. Over TCP, after the echo of the
// restarting line, the unit should drop the link rather than prompt: it is
// given a moment to drop it after all, and nothing more is typed. Over the
// cable, a prompt counts only as the unit coming back: after the line fell
// silent, at the end of a greeting; right after the echo it is the unit
// still in its menu. False when the line ends here (NotRestarted).
bool TQBLoadSettingsThread::TakeRestartPrompt(TLine& line) {
  namespace T = exchange_timing;
  TQuillboxConnection& c = Connection;
  if (!c.SerialMode && State == TEngineState::AwaitRebootDrop && line.echoSeen) {
    if (!line.promptAfterEcho) {
      line.promptAfterEcho = true;
      line.start = Clock::now();
      line.deadline = std::min(T::PromptBeforeDrop, std::max(c.Timeout, 1));
    }
    return true;
  }
  if (c.SerialMode && LineKind == kLineReboot && State == TEngineState::AwaitPrompt &&
      !line.cameBack) {
    bool greeting = false;
    if (line.wentSilent) {
      std::vector<std::string> lines = SplitLines(std::string_view(RxBuffer).substr(line.backFrom));
      if (!lines.empty()) lines.pop_back();  // the prompt
      for (const std::string& l : lines) greeting = greeting || !Trim(l).empty();
    }
    if (!greeting) {
      State = TEngineState::NotRestarted;
      RestartMissed = TRestartMiss::PromptAgain;
      RestartLine = Command;
      return false;
    }
    line.cameBack = true;
  }
  return true;
}

// The unit closed a connection before its prompt. Its words say why; they
// are kept as one line to quote, without what would read as markup.
void TQBLoadSettingsThread::TakeRefusal(const TLine& line) {
  ClosedBeforePrompt = true;
  if (line.reconnected) RefusedAfterRestart = true;
  const std::string_view said =
      std::string_view(RxBuffer).substr(std::min(line.connectedAt, RxBuffer.size()));
  Refusal = RefusalIn(said);
  std::string words;
  for (const std::string& l : SplitLines(said)) {
    const std::string_view t = Trim(l);
    if (!t.empty()) words += (words.empty() ? "" : " ") + std::string(t);
  }
  for (char& ch : words) {
    const unsigned char u = static_cast<unsigned char>(ch);
    if (u < 0x20 || u == 0x7f || ch == '|' || ch == '\xA6' || ch == '<' || ch == '>') ch = '?';
  }
  constexpr std::size_t kMostQuoted = 160;
  if (words.size() > kMostQuoted) words = words.substr(0, kMostQuoted) + "...";
  RefusalLine = words;
}

// The restart the line asked for, at the line's end: over TCP an echo that
// the drop never followed is no restart; over the cable, a unit that falls
// silent has gone, but one that comes back by itself (ManualReset) must
// have come back.
void TQBLoadSettingsThread::SettleRestart(const TLine& line) {
  TQuillboxConnection& c = Connection;
  if (!c.SerialMode && State == TEngineState::AwaitRebootDrop && line.echoSeen) {
    State = TEngineState::NotRestarted;
    RestartMissed = line.promptAfterEcho ? TRestartMiss::PromptAgain : TRestartMiss::Silent;
    RestartLine = Command;
  } else if (c.SerialMode && LineKind == kLineReboot && State == TEngineState::AwaitPrompt) {
    if (line.cameBack) {
      State = TEngineState::Done;  // back in its setup mode; the menu was late
    } else if (c.ManualReset) {
      State = TEngineState::NotRestarted;
      RestartMissed = TRestartMiss::Silent;
      RestartLine = Command;
    }
  }
}

// After a restart the engine reconnects, to the new address after an address
// change: whoever answers there is not necessarily the unit that was read at
// the load (another unit may already hold that address). The menu it shows
// must carry the same MAC address.
void TQBLoadSettingsThread::CheckIdentity(TLine& line) {
  TQuillboxConnection& c = Connection;
  const std::string& expected = c.Original.MacAddress;
  std::optional<std::string> shown = MenuValue(RxBuffer, menu_label::MacAddress);
  if (!shown || shown->empty() || expected.empty()) {
    IdentityUnknown = true;
  } else if (!SameText(*shown, expected)) {
    OtherUnit = true;
    ShownMac = *shown;
    OtherHost = c.Address();
    // The next exchange must not type its first line into the other unit
    // (a line goes out before any screen can be looked at): the link points
    // where the unit was before.
    if (!line.oldAddress.empty()) c.PointLinkAt(line.oldAddress);
  }
}

// Whether the device has confirmed the line it was sent: the flow-control
// submenu for the query, its own words for factory defaults and erase
// flash, else the echo of the command.
bool TQBLoadSettingsThread::Confirmed(const TLine& line, std::size_t seen) const {
  if (line.query) return ContainsSince(RxBuffer, kFlowSubmenuMark, seen);
  if (LineKind == kLineFactoryDefaults)
    return SecondReceivedLine(RxBuffer) == kFactoryResetConfirmation;
  if (LineKind == kLineEraseFlash) return SecondReceivedLine(RxBuffer) == kEraseFlashConfirmation;
  return FirstReceivedLine(RxBuffer) == Command;
}

// The outcome of the line, also when it ended with an error: the return
// value, the count of lines done, and Current from the last screen.
void TQBLoadSettingsThread::EndLine() {
  TQuillboxConnection& c = Connection;
  if (c.SerialMode && LineKind == kLineReboot) {
    if (State == TEngineState::Done)
      c.ManualReset = true;  // the device came back in its setup mode
    else if (State == TEngineState::AwaitPrompt)
      State = TEngineState::Done;  // it confirmed the reboot and went away
  }
  if (State == TEngineState::Done) {
    ReturnValue = OtherUnit ? 0 : 1;
    ++DoneCount;
  } else if (State == TEngineState::Connecting && !LinkLost && c.LinkHistory != 1) {
    ReturnValue = -1;
  } else {
    ReturnValue = 0;
  }
  // Another unit's screen is not this unit's settings. The fields of the
  // last screen that showed any are what the exchange ended with: after the
  // restart that switches TCP setup off the unit shows nothing more.
  if (!OtherUnit)
    if (TFieldSet shown = ParseMenuScreen(RxBuffer, c); !shown.Empty()) ScreenFields = shown;
}

int SerialQuietMs(std::uint32_t baud, bool pseudoTerminal) {
  namespace T = exchange_timing;
  // Ten bits a character: start, eight data bits, stop.
  const std::uint64_t bits = std::uint64_t{10} * T::SerialQuietChars;
  const std::uint64_t ms = baud == 0 || pseudoTerminal ? 0 : (bits * 1000 + baud - 1) / baud;
  return static_cast<int>(std::max<std::uint64_t>(ms, T::SerialQuietFloorMs));
}

// Output that is still arriving when an exchange starts over the cable (a
// greeting at 9600 baud right after a restart) outlives the purge of the
// open: its prompt drew an extra CR, and the menu that answered it arrived
// ahead of the next echo, so the line ran out of time. It is let end first:
// a prompt with nothing after it, or the line quiet: for a few character
// times while nothing has come (a fixed 150 ms cost every run over the cable
// as much), for longer once output is on its way, since it comes in bursts.
void TQBLoadSettingsThread::LetLineSettle(int deadlineMs) {
  namespace T = exchange_timing;
  TQuillboxConnection& c = Connection;
  const Clock::time_point start = Clock::now();
  Clock::time_point lastByte = start;
  const TLumCommPortDriver* port = c.SerialPort();
  int quietMs = SerialQuietMs(port ? port->BaudRate : 9600, port && port->IsPseudoTerminal());
  std::string tail;
  while (!terminated_ && MsSince(start) < deadlineMs) {
    int r = c.ReceiveChunk(tail);
    if (r < 0) return;
    if (r > 0) {
      if (tail.size() > kPrompt.size()) tail.erase(0, tail.size() - kPrompt.size());
      if (SameText(tail, kPrompt)) return;
      lastByte = Clock::now();
      quietMs = std::max(quietMs, T::SerialFlowQuiet);
      continue;
    }
    int quiet = MsSince(lastByte);
    if (quiet >= quietMs || !c.LinkOpen()) return;
    c.WaitReadable(std::min(quietMs - quiet, deadlineMs - MsSince(start)));
  }
}

// Why the port did not open, said so that the user knows what to do: a
// wrong name, something that is no port, a port another program holds, or
// the rights (with the group to join, when joining one lets the user in).
std::string PortFailureMessage(const TQuillboxConnection& c, TExchangeUi& ui) {
  using F = TLumCommPortDriver::TOpenFailure;
  const TLumCommPortDriver* driver = c.SerialPort();
  const std::string port = c.Address();
  const std::string path = TLumCommPortDriver::DevicePath(port);
  const F why = driver ? driver->OpenFailure() : F::Other;
  auto withPath = [&](int text) { return ui.Text(text) + "|*:" + port + "\r" + path + "|I:X"; };
  switch (why) {
    case F::Missing:
      return withPath(kTextPortMissing);
    case F::Folder:
      return withPath(kTextPortIsFolder);
    case F::RegularFile:
      return withPath(kTextPortIsFile);
    case F::NotSerial:
      return withPath(kTextPortNotSerial);
    case F::Busy:
      return ui.Text(kTextPortBusy) + "|*:" + port + "|I:X";
    case F::Denied: {
      const std::string group = driver->DeniedGroup();
      if (!group.empty())
        return ui.Text(kTextPortDenied) + "|*:" + port + "\r" + path + "\r" + group + "\r" + group +
               "|I:X";
      return ui.Text(kTextPortDeniedNoGroup) + "|*:" + port + "\r" + path + "\r" +
             driver->DeviceOwner() + "|I:X";
    }
    default:
      return ui.Text(kTextCannotOpenPort) + "|*:" + port + "|I:X";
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

namespace {

// The unit closed a connection before its prompt: at the start it refuses
// administration over TCP, after its restart it refuses this computer now.
// Its own words decide which reason is named, and are quoted.
std::string RefusalMessage(const TQBLoadSettingsThread& thread, TExchangeUi& ui) {
  const std::string& said = thread.RefusalLine;
  if (thread.RefusedAfterRestart) {
    const int text = said.empty()                              ? kTextRestartedRefusesSilently
                     : thread.Refusal == TRefusal::IpFilter    ? kTextRestartedRefusesFilter
                     : thread.Refusal == TRefusal::TcpSetupOff ? kTextRestartedRefusesTcpSetup
                                                               : kTextRestartedRefuses;
    return ui.Text(text) + (said.empty() ? "" : "|*:" + said) + "|I:!";
  }
  if (said.empty()) return ui.Text(kTextClosedBeforePrompt) + "|I:H";
  const int text = thread.Refusal == TRefusal::IpFilter      ? kTextAccessDenied
                   : thread.Refusal == TRefusal::TcpSetupOff ? kTextRefusedTcpSetupOff
                                                             : kTextClosedBeforePromptSaying;
  return ui.Text(text) + "|*:" + said + "|I:H";
}

}  // namespace

// The message for how the exchange ended, empty for an exchange that ended
// well. After a link lost or a prompt missing, the last line typed counts
// as taken (ApplyLastLine). A link that could not be made is told in out
// at once.
std::string EndMessage(TQBLoadSettingsThread& thread, TQuillboxConnection& c, TExchangeUi& ui,
                       TExchangeMode mode, int lineCount, TExchangeMessage& out) {
  std::string message;
  switch (thread.State) {
    case TEngineState::Done:
      if (thread.OtherUnit)
        message = ui.Text(kTextOtherUnit) + "|*:" + thread.OtherHost + "\r" + thread.ShownMac +
                  "\r" + c.Original.MacAddress + "|I:!";
      break;
    case TEngineState::Connecting:
      if (c.SerialMode) {
        out.Markup = PortFailureMessage(c, ui);
      } else if (thread.ReturnValue == -1) {
        out.Markup = ui.Text(c.LinkHistory == 2 ? kTextCannotConnectAgain : kTextCannotConnect) +
                     ui.Text(kTextCheckAddress) + "|*:" + c.Address() + "|I:X";
      } else {
        ApplyLastLine(thread);
        bool rebooted =
            thread.LineKind == kLineNetworkReboot || thread.LineKind == kLineAddressReboot;
        message = ui.Text(thread.DoneCount > 0 && rebooted ? kTextLinkLostAfterNetworkChange
                                                           : kTextLinkLost);
        message += thread.DoneCount == lineCount ? "|I:Oki"
                   : thread.DoneCount > 0        ? "|I:!"
                                                 : "|I:X";
      }
      out.Counted = out.Markup;
      break;
    case TEngineState::Failed:
      if (thread.ClosedBeforePrompt) {
        message = RefusalMessage(thread, ui);
        break;
      }
      [[fallthrough]];
    case TEngineState::SendFailed:
      message = ui.Text(kTextCommunicationFailed) + "|I:X";
      break;
    case TEngineState::NotRestarted:
      message =
          ui.Text(thread.RestartMissed == TRestartMiss::PromptAgain ? kTextPromptInsteadOfRestart
                  : c.SerialMode                                    ? kTextNotBackAfterRestart
                                                                    : kTextSilentInsteadOfRestart) +
          "|*:" + thread.RestartLine + "|I:!";
      break;
    default:
      message = ui.Text(kTextNoAnswer);
      if (mode != TExchangeMode::Load && thread.State == TEngineState::AwaitPrompt) {
        ApplyLastLine(thread);
        message += "|I:!";
      } else {
        message += "|I:X";
      }
      break;
  }
  return message;
}

// What the exchange saw, for the callers that judge it.
TExchangeReport ReportOf(const TQBLoadSettingsThread& thread, const TQuillboxConnection& c,
                         int lineCount) {
  TExchangeReport report{thread.ReturnValue,
                         static_cast<std::uint8_t>(thread.State),
                         thread.PromptSeen,
                         thread.DoneCount,
                         lineCount,
                         c.LastReadClosed,
                         thread.TypedCount,
                         thread.EchoedCount,
                         thread.ScreenFields,
                         thread.OtherUnit,
                         thread.IdentityUnknown,
                         thread.ShownMac,
                         thread.OtherHost,
                         thread.RefusedAfterRestart,
                         thread.LastRestartSeen,
                         thread.ClosedBeforePrompt,
                         static_cast<std::uint8_t>(thread.Refusal),
                         thread.RefusalLine,
                         static_cast<std::uint8_t>(thread.RestartMissed),
                         thread.ResetBeforePrompt};
  report.OpenFailure = c.LastOpenFailure;
  if (const TLumCommPortDriver* port = c.SerialPort())
    report.PortFailure = static_cast<std::uint8_t>(port->OpenFailure());
  return report;
}

int RunExchangeQuiet(TQuillboxConnection& c, TExchangeUi& ui, TExchangeMode mode,
                     const std::string& script, TExchangeMessage& out) {
  out = {};
  if (c.TcpSetupOff) {
    out.Markup = out.Counted = ui.Text(kTextTcpSetupDisabled) + "|I:H";
    c.LastExchange = TExchangeReport{};
    c.LastExchange.State = static_cast<std::uint8_t>(TEngineState::Done);
    c.LastExchange.LineCount = ScriptLineCount(script);
    return 0;
  }
  int lineCount = ScriptLineCount(script);
  c.LastReadClosed = false;
  TQBLoadSettingsThread thread(c, mode, script, ui);
  ui.RunProgress(thread, "Buy");
  // A window closed before it was shown returns without starting the worker;
  // the exchange then runs here, unseen, so it runs exactly once either way.
  if (!thread.Started()) thread.Start();
  thread.WaitFinished(-1);
  ui.RestoreFocus();

  const int result = thread.ReturnValue;
  const std::string message = EndMessage(thread, c, ui, mode, lineCount, out);
  if (!message.empty()) {
    out.Markup = out.Counted = message;
    // A change cut short says how much of it the unit took. A fixed request
    // (a restart, erasing the flash) has no lines of a change to count: "all
    // changes have been sent" would tell of changes nobody asked for.
    if (mode != TExchangeMode::Load && mode != TExchangeMode::Reread && !thread.OtherUnit &&
        lineCount > 0) {
      if (thread.DoneCount == lineCount)
        out.Counted = ui.Text(kTextLastConfirmationMissing) + message + "\xA6!(-40,51)";
      else if (thread.DoneCount > 0)
        out.Counted = ui.Text(kTextSomeChangesMade) + message + "\xA6!";
    }
  }
  if (result != 1) c.LinkHistory = 2;
  c.LastExchange = ReportOf(thread, c, lineCount);
  // Another unit's screen is not this unit's settings.
  if (!thread.OtherUnit) ParseMenuScreen(thread.RxBuffer, c);
  return result;
}

int RunExchange(TQuillboxConnection& c, TExchangeUi& ui, TExchangeMode mode,
                const std::string& script) {
  TExchangeMessage message;
  int result = RunExchangeQuiet(c, ui, mode, script, message);
  if (!message.Counted.empty()) ui.ShowMessage(message.Counted);
  return result;
}
