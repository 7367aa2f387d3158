#pragma once
// When the simulated unit misbehaves: the faults asked for (Faults,
// sim/device.h) and how far those that count have got. The session and the
// restart ask it; nothing else knows the faults.
#include <string>
#include <vector>

#include "sim/device.h"

namespace qbsim {

class FaultState {
 public:
  // Takes effect at once; the drop fault counts commands from served on.
  void Set(const Faults& faults, int served);

  // Typed characters are echoed; while a line may still be the one dropped
  // before its echo, the echo is held back.
  bool Echoes() const { return !faults_.noEcho; }
  bool HoldsEcho() const { return !faults_.dropLine.empty() && !faults_.dropAfterEcho; }

  // The drop fault's count is reached at served commands: the next command
  // drops the link, once (DropDone).
  bool DropsAfter(int served) const;
  int Counted(int served) const { return served - dropBase_; }
  void DropDone() { faults_.dropAfter = -1; }

  // Where a line typed exactly as the drop fault's line drops the link;
  // once (LineDropDone).
  enum class LineDrop { None, BeforeEcho, AfterEcho };
  LineDrop DropOf(const std::string& line) const;
  void LineDropDone() { faults_.dropLine.clear(); }

  int PromptDelayMs() const { return faults_.slowPromptMs; }
  // The menu screen as the faults leave it: lines left out, garbage inside.
  std::vector<std::string> Screen(std::vector<std::string> lines) const;
  bool NeverReturns() const { return faults_.neverReturns; }
  const std::string& MacAfterRestart() const { return faults_.macAfterRestart; }
  const std::vector<std::string>& Refused() const { return faults_.refuse; }

 private:
  Faults faults_;
  int dropBase_ = 0;  // the commands served when the drop fault was armed
};

}  // namespace qbsim
