#pragma once
// Shared set-up of the kit's widget tests: one application, a resource
// container with the test pictures, a language table with the texts the
// dialogs use, a sound player that records, and helpers that act on a modal
// dialog once it is shown, with a watchdog so that no test can hang.
#include <gtest/gtest.h>

#include <QTimer>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "ui/kit/message_dialog.h"
#include "ui/platform/forms.h"

// Sounds played since the last Reset.
std::vector<std::string>& PlayedSounds();
// Notes shown by the help button since the last Reset.
std::vector<std::string>& ShownNotes();

struct KitTest : ::testing::Test {
  static void SetUpTestSuite();
  void SetUp() override;
  void TearDown() override;
};

// The open modal form of type T, or null.
template <typename T>
T* OpenModal() {
  for (TCustomForm* f : Screen().Forms())
    if (auto* t = dynamic_cast<T*>(f); t && f->Modal() && f->Showing()) return t;
  return nullptr;
}

// Runs act on the message dialog as soon as it is open; a watchdog closes
// every modal form after deadline_ms. The returned guard stops both.
class DialogActor {
 public:
  DialogActor(std::function<void(TWRN&)> act, int deadline_ms = 15000);
  ~DialogActor();
  bool Acted() const { return acted_; }

 private:
  std::unique_ptr<QTimer> poll_, watchdog_;
  bool acted_ = false;
  int waits_ = 0;
};

// Shows markup, acts on the dialog, returns the result.
TMessageResult ShowAndAct(const std::string& markup, std::function<void(TWRN&)> act);

// Key presses as the user makes them, to the window's focused widget.
void PressKey(TWRN& dialog, int qtKey);
