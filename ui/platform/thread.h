#pragma once
// The framework's thread class as a thin class over std::thread: created
// suspended, started by Resume, asked to stop by Terminate (Execute polls
// Terminated), and its end handler (OnTerminate) runs on the user-interface
// thread once Execute has returned (within a few milliseconds, while the
// event loop runs). With FreeOnTerminate the object frees itself after that
// handler. Resume and the destructor belong to the user-interface thread.
//
// The thread runs Execute of the derived class, so it may run only while the
// derived object is whole: it is never started from a constructor (the base
// one runs before the derived members exist), with one exception: a final
// class may call Resume as the last step of its own constructor, when every
// member is set and no further class can derive (TLumWormBar, which asserts
// that it is final). A derived class that can be destroyed while its thread
// runs stops it in its own destructor (Terminate, then WaitFor). By the time the base destructor
// runs, the thread has ended.
#include <atomic>
#include <functional>
#include <memory>
#include <thread>

class TThread {
 public:
  TThread() = default;
  virtual ~TThread();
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
