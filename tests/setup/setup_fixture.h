#pragma once
// Shared set-up of the wizard and settings-window tests: the application,
// the real language texts and pictures from the built program file, a
// program folder of the test's own (the settings file lands there), and a
// script of actions on modal windows that runs while the code under test
// waits in its modal loops, with a watchdog so that no test can hang.
#include <gtest/gtest.h>

#include <QTimer>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "support/temp_dir.h"
#include "ui/platform/forms.h"

struct SetupTest : ::testing::Test {
  static void SetUpTestSuite();
  void SetUp() override;
  void TearDown() override;
  TempDir folder;
};

// The shown modal window of type T, or null.
template <typename T>
T* OpenModal() {
  for (TCustomForm* f : Screen().Forms())
    if (auto* t = dynamic_cast<T*>(f); t && f->Modal() && f->Showing()) return t;
  return nullptr;
}

// Steps run in order, each once its condition holds. The action of a step
// runs from a timer of its own, so that a modal loop it opens does not stop
// the next steps. After the deadline every modal window but the progress
// window (which waits for its worker) is closed, and the test fails.
class ModalScript {
 public:
  explicit ModalScript(int deadline_ms = 60000);
  ~ModalScript();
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

 private:
  struct Step {
    std::string what;
    std::function<bool()> ready;
    std::function<void()> act;
  };
  void Poll();
  std::vector<Step> steps_;
  size_t next_ = 0;
  bool timed_out_ = false;
  bool waiting_start_ = false;  // an action is posted and has not begun
  std::unique_ptr<QTimer> poll_, watchdog_;
};

// Runs the event loop until pred holds or the deadline passes.
bool WaitUntil(const std::function<bool()>& pred, int deadline_ms = 10000);
