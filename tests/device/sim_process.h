#pragma once
// The real simulator as a child process for the integration tests: started
// with the arguments given, its first output line read (the pseudo-terminal
// path, or the address it listens on), stopped with SIGTERM (SIGKILL after
// a deadline) when the object goes away.
#include <string>
#include <vector>

class TSimProcess {
 public:
  // Starts $QB_BIN_DIR/qbsim with args; waits up to 10 s for its first line.
  explicit TSimProcess(std::vector<std::string> args);
  ~TSimProcess();
  TSimProcess(const TSimProcess&) = delete;
  TSimProcess& operator=(const TSimProcess&) = delete;

  bool Started() const { return pid_ > 0 && !firstLine_.empty(); }
  const std::string& FirstLine() const { return firstLine_; }
  // Every output line read so far plus what arrives within waitMs.
  std::string Output(int waitMs = 0);
  void Stop();

 private:
  int pid_ = -1;
  int out_ = -1;
  std::string output_;
  std::string firstLine_;
};

// A loopback TCP port that was free a moment ago.
int FreeTcpPort();
// Path of a program in the build's bin folder.
std::string BinPath(const std::string& name);

// The simulator queues its setup-mode greeting until a terminal opens its
// pseudo-terminal; on a real cable those bytes are long gone when the
// program opens the port. Reads them away (up to the prompt, 2 s at most).
void DrainGreeting(const std::string& ptyPath);
