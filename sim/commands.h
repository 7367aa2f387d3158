#pragma once
// The device's command interpreter: one typed line, holding one or more
// commands one after another ("&B19200&PE", "I10.0.0.5R"), applied in order
// to the stored configuration. The first command that cannot be understood
// stops the line; the commands before it stay applied, as on the unit.
#include <string>
#include <string_view>
#include <vector>

#include "sim/config.h"

namespace qbsim {

// What the session shows after the echo, in order.
struct Reply {
  enum Kind { Line, EraseFlash, FlowMenu, Help };
  Kind kind = Line;
  std::string text;  // for Line
};

struct LineOutcome {
  std::vector<Reply> replies;
  bool settingsApplied = false;  // a setting command was applied: show the menu
  bool restart = false;          // "R" was typed: restart once the line is done
  std::string error;             // non-empty: the line stopped here
};

inline constexpr std::size_t kMaxLineLength = 80;

// Applies a line (without its line end) to config. Does nothing for an
// empty line; the caller shows the menu for that. A command whose key is in
// refused ("&B", "J", "I", upper case) is answered with the error of a bad
// value whatever its value, as a firmware does that will not take it.
LineOutcome RunCommandLine(std::string_view line, DeviceConfig& config, const Hardware& hardware,
                           const std::vector<std::string>& refused = {});

// The command key a refuse fault names: a menu key ("&B", "%s", "J") or the
// name of a setting ("speed", "ip"); empty when it is neither.
std::string RefusableKey(std::string_view name);

// Baud rates the serial input accepts.
bool IsSupportedSpeed(unsigned long speed);

}  // namespace qbsim
