#include "ui/platform/thread.h"

#include <QCoreApplication>
#include <QTimer>
#include <algorithm>
#include <cassert>
#include <vector>

// Ended threads are collected by a timer on the user-interface thread rather
// than by posting from the worker: the worker only sets its finished flag,
// and the join before the end handler orders everything the worker did
// before everything the handler does.
void TThreadCollectEnded();

namespace {
std::vector<TThread*>& Running() {
  static std::vector<TThread*> running;
  return running;
}

QTimer* PollTimer() {
  static QTimer* timer = nullptr;
  if (!timer && QCoreApplication::instance()) {
    timer = new QTimer(QCoreApplication::instance());
    timer->setInterval(5);
    QObject::connect(timer, &QTimer::timeout, timer, [] { TThreadCollectEnded(); });
  }
  return timer;
}
}  // namespace

void TThreadCollectEnded() {
  std::vector<TThread*> ended;
  for (TThread* t : Running())
    if (t->Finished()) ended.push_back(t);
  for (TThread* t : ended) {
    auto& r = Running();
    r.erase(std::remove(r.begin(), r.end(), t), r.end());
  }
  if (Running().empty())
    if (QTimer* timer = PollTimer()) timer->stop();
  for (TThread* t : ended) t->Ended();
}

TThread::~TThread() {
  auto& r = Running();
  r.erase(std::remove(r.begin(), r.end(), this), r.end());
  // Execute has returned (the derived destructor saw to it); what is left
  // is the join. An object freed from its own thread cannot join itself.
  assert(!started_ || finished_ || thread_.get_id() == std::this_thread::get_id());
  if (thread_.joinable()) {
    if (thread_.get_id() == std::this_thread::get_id())
      thread_.detach();
    else
      thread_.join();
  }
}

void TThread::Resume() {
  if (started_.exchange(true)) return;
  Running().push_back(this);
  if (QTimer* timer = PollTimer(); timer && !timer->isActive()) timer->start();
  thread_ = std::thread([this] {
    Execute();
    finished_ = true;
  });
}

void TThread::Ended() {
  if (thread_.joinable()) thread_.join();
  if (OnTerminate) OnTerminate(this);
  if (FreeOnTerminate) delete this;
}

int TThread::WaitFor() {
  if (thread_.joinable() && thread_.get_id() != std::this_thread::get_id()) thread_.join();
  return ReturnValue;
}
