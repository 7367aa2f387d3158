#pragma once
// The framework's thread class as a thin class over std::thread: created
// suspended, started by Resume, asked to stop by Terminate (Execute polls
// Terminated), and its end handler (OnTerminate) runs on the user-interface
// thread once Execute has returned (within a few milliseconds, while the
// event loop runs). With FreeOnTerminate the object frees itself after that
// handler. Resume and the destructor belong to the user-interface thread.
#include <atomic>
#include <functional>
#include <memory>
#include <thread>

class TThread {
 public:
  explicit TThread(bool create_suspended = true);
  virtual ~TThread();  // asks to terminate and waits for the end
  TThread(const TThread&) = delete;
  TThread& operator=(const TThread&) = delete;

  void Resume();  // starts the thread; further calls do nothing
  void Terminate() { terminated_ = true; }
  bool Terminated() const { return terminated_; }
  // True once Execute has returned.
  bool Finished() const { return finished_; }
  // Waits for the end of Execute; returns ReturnValue.
  int WaitFor();
  bool FreeOnTerminate = false;
  // Runs on the user-interface thread after Execute has returned.
  std::function<void(TThread*)> OnTerminate;
  std::atomic<int> ReturnValue{0};

 protected:
  virtual void Execute() = 0;

 private:
  friend void TThreadCollectEnded();
  void Ended();
  std::thread thread_;
  std::atomic<bool> terminated_{false}, finished_{false}, started_{false};
};

// Runs the end handlers of threads that have ended (the poll timer does it;
// exposed for the event loop of tests that wait by hand).
void TThreadCollectEnded();
