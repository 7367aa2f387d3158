#pragma once
// One link of the simulated unit, a TCP connection or the terminal standing
// in for the cable: the bytes received and not yet looked at, the command
// line being typed, and what the unit still has to send, in order. It moves
// bytes and keeps their bounds; what they mean is the session's.
#include <chrono>
#include <cstddef>
#include <deque>
#include <functional>
#include <string>
#include <string_view>

namespace qbsim {

using Clock = std::chrono::steady_clock;

// What a link still has to do, in order. Text goes out as fast as the line
// allows; the other kinds hold everything behind them, as the unit's single
// firmware loop does: input typed meanwhile waits in the receive buffer.
struct OutItem {
  enum Kind { Text, Delay, WaitEnter, Restart, Drop };
  Kind kind = Text;
  std::string bytes;
  int ms = 0;
};

// What a link may have waiting to go out; a TCP peer whose answers pile up
// past it is dropped, a terminal's are lost as on a cable nobody reads.
inline constexpr std::size_t kOutputLimit = 1024 * 1024;
// What is kept of input not yet looked at: like a receive buffer that
// overflows while the unit is busy printing.
inline constexpr std::size_t kInputLimit = 64 * 1024;
// What is kept of one received line for the log and the received lines: a
// peer that never ends its line must not grow it without end.
inline constexpr std::size_t kKeptLineLimit = 4096;

struct Link {
  int fd = -1;
  bool serial = false;
  std::string name;
  std::string input;  // received, not yet looked at
  std::size_t inputPos = 0;
  std::string line;      // the command line as edited
  std::string rawLine;   // the line as received, for the log
  std::string heldEcho;  // the echo of a line that may be dropped before it
  bool lineBad = false;
  bool lineLong = false;
  bool afterCr = false;
  std::deque<OutItem> out;
  std::size_t outOffset = 0;
  bool delayStarted = false;
  Clock::time_point delayEnd;
  Clock::time_point nextByteAt;
  // Sending without a break since nextByteAt was last taken from the clock:
  // the line keeps its speed through a late wake-up of the loop.
  bool lineBusy = false;
  bool wantWrite = false;
  bool dead = false;
  bool muted = false;        // serial: the drop fault pulled the cable
  bool slaveAbsent = false;  // pty: nobody holds the terminal open
  Clock::time_point nextPresenceCheck;

  // Appends text to what goes out; false (nothing queued) when more than
  // kOutputLimit would then wait.
  bool Queue(std::string_view bytes);
  void Hold(OutItem::Kind kind, int ms = 0) { out.push_back({kind, {}, ms}); }
  // Forgets what waits to go out.
  void ClearOutput();

  // The next byte of the input; a LF or NUL right after a CR is part of the
  // same line end (terminals send CR LF or CR NUL for Enter).
  bool NextByte(unsigned char* byte);
  bool InputPending() const { return inputPos < input.size(); }
  // Whether the next byte ends a line (without taking it).
  bool AtLineEnd() const;
  // Appends to the line as received, within kKeptLineLimit.
  void KeepRaw(unsigned char byte);

  // A restart: everything typed and waiting goes.
  void ResetSession();

  // Writes from the text at the front, at most at baud (0: as fast as the
  // link takes it); true when the text went out completely. A write that
  // fails marks the link: a terminal nobody holds open, a TCP peer gone.
  bool WriteSome(Clock::time_point now, int baud);
  // Whether the writes are paced by a baud rate.
  bool Throttled(int baud) const { return serial && baud > 0; }

  // Reads what the link has into the input, within kInputLimit, telling
  // note what is worth a line of the log; marks the link dead when a TCP
  // peer closed it or failed. away: the unit is restarting and loses what
  // arrives. False when a TCP peer keeps sending while its answers cannot
  // go out: it does not read, and is to be dropped.
  bool ReadInput(Clock::time_point now, bool away, const std::function<void(std::string)>& note);
};

}  // namespace qbsim
