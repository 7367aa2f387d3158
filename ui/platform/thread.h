#pragma once
// The framework's thread class as a thin class over std::thread: created
// suspended, started by Resume, asked to stop by Terminate (Execute polls
// Terminated), and its end handler (OnTerminate) runs on the user-interface
// thread once Execute has returned. With FreeOnTerminate the object frees
// itself after that handler.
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
  void Ended();
  std::thread thread_;
  std::atomic<bool> terminated_{false}, finished_{false}, started_{false};
  std::shared_ptr<std::atomic<bool>> alive_;
};
