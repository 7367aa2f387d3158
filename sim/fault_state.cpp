/*
 * Holds the faults in force and applies them: Set notes the served count at which they were armed,
 * DropsAfter measures from it, and Screen filters a menu before it adds garbage.
 */
#include "sim/fault_state.h"

namespace qbsim {

namespace {

// The explicit length keeps the leading NUL, which would otherwise end the string.
const std::string kGarbageLine("\x00\x07\x1b[2J\x8f\xff\xc3(\x7f#", 12);
const std::string kGarbageLine2("\x15\x91~\xfe\x01 \x80", 7);

}  // namespace

void FaultState::Set(const Faults& faults, int served) {
  faults_ = faults;
  dropBase_ = served;
}

// With dropAfter 2 armed at served 5, this is false at 5 and 6 and true from 7; 0 drops at the
// next command.
bool FaultState::DropsAfter(int served) const {
  return faults_.dropAfter >= 0 && served - dropBase_ >= faults_.dropAfter;
}

FaultState::LineDrop FaultState::DropOf(const std::string& line) const {
  if (faults_.dropLine.empty() || line != faults_.dropLine) return LineDrop::None;
  return faults_.dropAfterEcho ? LineDrop::AfterEcho : LineDrop::BeforeEcho;
}

std::vector<std::string> FaultState::Screen(std::vector<std::string> lines) const {
  for (const std::string& omit : faults_.omitLines)
    std::erase_if(lines, [&](const std::string& l) { return l.starts_with(omit); });
  if (faults_.garbage) {
    lines.insert(lines.begin() + 1, kGarbageLine);
    lines.insert(lines.begin() + 12, kGarbageLine2);
  }
  return lines;
}

}  // namespace qbsim
