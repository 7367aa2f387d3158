/*
 * Keeps one QApplication for the binary and drives modal windows from timers, which still fire
 * while the code under test is blocked in a modal loop. The poll timer tries the current step
 * every 10 ms and posts its action; the watchdog aborts windows still open after the deadline,
 * except spared ones. Both need a running event loop.
 */
#include "support/ui_test.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QEventLoop>
#include <QThread>
#include <chrono>
#include <thread>

namespace {

std::function<bool(TCustomForm&)>& Spare() {
  static std::function<bool(TCustomForm&)> spare;
  return spare;
}

}  // namespace

QApplication& TestApp() {
  // QApplication keeps references to argc and argv, so they must live as long as it does.
  static int argc = 1;
  static char name[] = "qb_ui_test";
  static char* argv[] = {name, nullptr};
  static QApplication* app = [] {
    auto* a = new QApplication(argc, argv);
    SetUiFontFamily("DejaVu Sans");
    SetWaitIdle([a](int maxMs) {
      // Only the application's thread has the loop; another waits plainly.
      if (QThread::currentThread() == a->thread())
        QCoreApplication::processEvents(QEventLoop::AllEvents, maxMs);
      else
        std::this_thread::sleep_for(std::chrono::milliseconds(maxMs));
    });
    return a;
  }();
  return *app;
}

ModalScript::ModalScript(int deadline_ms) : poll_(new QTimer), watchdog_(new QTimer) {
  poll_->setInterval(10);
  QObject::connect(poll_.get(), &QTimer::timeout, [this] { Poll(); });
  poll_->start();
  watchdog_->setInterval(deadline_ms);
  QObject::connect(watchdog_.get(), &QTimer::timeout, [this] { Timeout(); });
  watchdog_->start();
}

ModalScript::~ModalScript() {
  poll_->stop();
  watchdog_->stop();
}

void ModalScript::SpareOnTimeout(std::function<bool(TCustomForm&)> spare) {
  Spare() = std::move(spare);
}

void ModalScript::Add(std::string what, std::function<bool()> ready, std::function<void()> act) {
  steps_.push_back(Step{std::move(what), std::move(ready), std::move(act)});
}

std::string ModalScript::Waiting() const { return Finished() ? std::string() : steps_[next_].what; }

void ModalScript::Poll() {
  if (waiting_start_ || Finished() || !steps_[next_].ready()) return;
  // A copy, since an action that calls Add may reallocate steps_ while it runs.
  std::function<void()> act = steps_[next_].act;
  ++next_;
  waiting_start_ = true;
  QTimer::singleShot(0, poll_.get(), [this, act] {
    // Cleared before the action, which may not return until its modal window closes; Poll must
    // start the next steps meanwhile.
    waiting_start_ = false;
    act();
  });
}

void ModalScript::Timeout() {
  std::vector<TCustomForm*> open;
  for (TCustomForm* f : Screen().Forms())
    if (f->Modal() && !(Spare() && Spare()(*f))) open.push_back(f);
  // The timer goes on repeating, so a window left open later is still caught.
  if (Finished() && open.empty()) return;
  if (!timed_out_)
    ADD_FAILURE() << "the watchdog closed the modal windows"
                  << (Finished() ? std::string() : " waiting for " + Waiting());
  timed_out_ = true;
  // Again soon: a window the closed one returned to may be modal too.
  watchdog_->setInterval(500);
  for (TCustomForm* f : open) f->SetModalResult(mrAbort);
}
