#pragma once
// The real simulator as a child process for the integration tests: started
// with the arguments given, its first output line read (the pseudo-terminal
// path, or the address it listens on), stopped with SIGTERM (SIGKILL after
// a deadline) when the object goes away.
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "support/process.h"

class TSimProcess {
 public:
  // Starts $QB_BIN_DIR/qbsim with args; waits up to 10 s for its first line.
  explicit TSimProcess(std::vector<std::string> args);

  bool Started() const { return child_.Started() && !firstLine_.empty(); }
  const std::string& FirstLine() const { return firstLine_; }
  pid_t Pid() const { return child_.Pid(); }
  // Every output line read so far plus what arrives within waitMs.
  std::string Output(int waitMs = 0) { return child_.Output(1, waitMs); }
  void Stop() { child_.Stop(); }
  void Signal(int sig) { child_.Signal(sig); }

 private:
  TChildProcess child_;
  std::string firstLine_;
};

// The simulator queues its setup-mode greeting until a terminal opens its
// pseudo-terminal; on a real cable those bytes are long gone when the
// program opens the port. Reads them away (up to the prompt, 2 s at most).
void DrainGreeting(const std::string& ptyPath);

// Simulators on loopback addresses that share one port, as a fleet of units
// does: argsFor(i, port) are the i-th one's arguments. The first binds port 0
// and the others take the port it got; when one of those is taken on its
// address, all start again on a new port. Empty when they did not start.
std::vector<std::unique_ptr<TSimProcess>> StartSimsOnOnePort(
    std::size_t count, const std::function<std::vector<std::string>(std::size_t, int)>& argsFor,
    int& port);
