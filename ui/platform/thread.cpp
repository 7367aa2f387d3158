#include "ui/platform/thread.h"

#include <QCoreApplication>
#include <QMetaObject>

TThread::TThread(bool create_suspended) : alive_(std::make_shared<std::atomic<bool>>(true)) {
  if (!create_suspended) Resume();
}

TThread::~TThread() {
  *alive_ = false;
  terminated_ = true;
  if (thread_.joinable()) {
    if (thread_.get_id() == std::this_thread::get_id()) thread_.detach();
    else thread_.join();
  }
}

void TThread::Resume() {
  if (started_.exchange(true)) return;
  thread_ = std::thread([this, alive = alive_] {
    Execute();
    finished_ = true;
    // The end handler belongs to the user-interface thread.
    if (QCoreApplication* app = QCoreApplication::instance())
      QMetaObject::invokeMethod(app, [this, alive] {
        if (*alive) Ended();
      }, Qt::QueuedConnection);
  });
}

void TThread::Ended() {
  if (OnTerminate) OnTerminate(this);
  if (FreeOnTerminate) delete this;
}

int TThread::WaitFor() {
  if (thread_.joinable() && thread_.get_id() != std::this_thread::get_id()) thread_.join();
  return ReturnValue;
}
