#include "sim/link.h"

#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace qbsim {

using std::chrono::milliseconds;

bool Link::Queue(std::string_view bytes) {
  if (bytes.empty()) return true;
  std::size_t queued = bytes.size();
  for (const OutItem& item : out) queued += item.bytes.size();
  if (queued - std::min(queued, outOffset) > kOutputLimit) return false;
  if (!out.empty() && out.back().kind == OutItem::Text)
    out.back().bytes += bytes;
  else
    out.push_back({OutItem::Text, std::string(bytes), 0});
  return true;
}

void Link::ClearOutput() {
  out.clear();
  outOffset = 0;
  delayStarted = false;
}

bool Link::NextByte(unsigned char* byte) {
  while (inputPos < input.size()) {
    unsigned char c = static_cast<unsigned char>(input[inputPos++]);
    bool wasCr = afterCr;
    afterCr = c == '\r';
    if (wasCr && (c == '\n' || c == 0)) continue;
    *byte = c;
    return true;
  }
  input.clear();
  inputPos = 0;
  return false;
}

bool Link::AtLineEnd() const {
  const unsigned char next = static_cast<unsigned char>(input[inputPos]);
  return next == '\r' || next == '\n' || (afterCr && next == 0);
}

void Link::KeepRaw(unsigned char byte) {
  if (rawLine.size() < kKeptLineLimit) rawLine += static_cast<char>(byte);
}

void Link::ResetSession() {
  input.clear();
  inputPos = 0;
  line.clear();
  rawLine.clear();
  heldEcho.clear();
  lineBad = lineLong = afterCr = false;
  ClearOutput();
}

bool Link::WriteSome(Clock::time_point now, int baud) {
  OutItem& item = out.front();
  std::size_t left = item.bytes.size() - outOffset;
  std::size_t count = left;
  auto perByte = std::chrono::microseconds(baud > 0 ? 10'000'000 / baud : 0);
  const bool throttled = Throttled(baud);
  if (throttled) {
    // No credit for the time the line stood idle. While it sends, the
    // bytes are due at the line's speed however late the loop wakes (a
    // busy machine): they then go out at once, as from an adapter's
    // buffer. Dropping the time lost to late wake-ups slowed a menu at
    // 9600 baud (1.2 s) past the 2 s the program gives a prompt on a
    // loaded machine, and a unit that keeps its times looked like one that
    // does not answer.
    if (!lineBusy) {
      nextByteAt = std::max(nextByteAt, now);
      lineBusy = true;
    }
    if (now < nextByteAt) return false;
    std::size_t allowed = 1 + static_cast<std::size_t>((now - nextByteAt) / perByte);
    count = std::min(count, allowed);
  }
  const char* data = item.bytes.data() + outOffset;
  ssize_t written = serial ? ::write(fd, data, count) : ::send(fd, data, count, MSG_NOSIGNAL);
  if (written < 0) {
    if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) {
      wantWrite = true;
    } else if (serial) {
      // Try again once somebody holds the terminal open.
      slaveAbsent = true;
      nextPresenceCheck = now + milliseconds(100);
    } else {
      dead = true;
    }
    return false;
  }
  outOffset += static_cast<std::size_t>(written);
  if (throttled) nextByteAt += perByte * written;
  if (outOffset < item.bytes.size()) {
    if (static_cast<std::size_t>(written) < count) wantWrite = true;
    return false;
  }
  out.pop_front();
  outOffset = 0;
  return true;
}

bool Link::ReadInput(Clock::time_point now, bool away,
                     const std::function<void(std::string)>& note) {
  // What has been looked at goes: the buffer holds only what waits, else a
  // peer that sends without end grew it by all it ever sent.
  if (inputPos > 0) {
    input.erase(0, inputPos);
    inputPos = 0;
  }
  char buffer[4096];
  for (;;) {
    ssize_t n = serial ? ::read(fd, buffer, sizeof buffer) : ::recv(fd, buffer, sizeof buffer, 0);
    if (n > 0) {
      if (away) {
        note(std::to_string(n) + " bytes lost: the unit is restarting");
      } else if (muted) {
        // The cable is pulled: nothing arrives.
      } else if (input.size() - inputPos > kInputLimit) {
        // A peer that never reads cannot grow it without end. One that
        // keeps sending while its answers cannot go out does not read at
        // all: kept, it would hold the link for ever.
        if (!serial && wantWrite) return false;
        note(std::to_string(n) + " bytes lost: receive buffer full");
      } else {
        input.append(buffer, static_cast<std::size_t>(n));
      }
      if (static_cast<std::size_t>(n) < sizeof buffer) return true;
      continue;
    }
    if (n == 0) {
      if (!serial) {
        note("closed by the peer");
        dead = true;
      }
      return true;
    }
    if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) return true;
    if (serial) {
      if (!slaveAbsent) note("terminal closed");
      slaveAbsent = true;
      nextPresenceCheck = now + milliseconds(100);
    } else {
      note(std::string("link error: ") + std::strerror(errno));
      dead = true;
    }
    return true;
  }
}

}  // namespace qbsim
