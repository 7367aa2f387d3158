#pragma once
// Support of the widget tests: one application for the whole binary, the
// shown modal window of a type, and the one driver for modal windows. A
// message box a test only answers needs no driver: AnswerNextMessage
// (ui/kit/message_dialog.h) says beforehand what it returns. The driver is
// for windows a test must really work in while the code under test waits
// in their modal loop.
#include <QApplication>
#include <QTimer>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "support/wait.h"
#include "ui/platform/forms.h"

// Made before the first test and never freed (components may outlive a
// test's scope until the application object frees them). Waits (WaitFor)
// then run the event loop between their checks.
QApplication& TestApp();

// The shown modal window of type T, or null.
template <typename T>
T* OpenModal() {
  for (TCustomForm* f : Screen().Forms())
    if (auto* t = dynamic_cast<T*>(f); t && f->Modal() && f->Showing()) return t;
  return nullptr;
}

// Steps run in order, each once its condition holds. The action of a step
// runs from a timer of its own, so that a modal loop it opens does not stop
// the next steps. After the deadline, when a step is still waited for or a
// modal window is still open, the test fails and every modal window the
// watchdog may close is closed.
class ModalScript {
 public:
  explicit ModalScript(int deadline_ms = 60000);
  ~ModalScript();
  ModalScript(const ModalScript&) = delete;
  ModalScript& operator=(const ModalScript&) = delete;

  // A step that waits for the shown modal window of type T and acts on it.
  template <typename T>
  void When(std::string what, std::function<void(T&)> act) {
    Add(
        std::move(what), [] { return OpenModal<T>() != nullptr; },
        [act] {
          if (T* t = OpenModal<T>()) act(*t);
        });
  }
  void Add(std::string what, std::function<bool()> ready, std::function<void()> act);
  bool Finished() const { return next_ >= steps_.size(); }
  // The step still waited for, or empty.
  std::string Waiting() const;
  bool TimedOut() const { return timed_out_; }

  // Modal windows the watchdog leaves open (a progress window that waits
  // for its worker ends with it); for the whole test binary.
  static void SpareOnTimeout(std::function<bool(TCustomForm&)> spare);

 private:
  struct Step {
    std::string what;
    std::function<bool()> ready;
    std::function<void()> act;
  };
  void Poll();
  void Timeout();
  std::vector<Step> steps_;
  size_t next_ = 0;
  bool timed_out_ = false;
  bool waiting_start_ = false;  // an action is posted and has not begun
  std::unique_ptr<QTimer> poll_, watchdog_;
};
