#pragma once
// Shared set-up of the kit's widget tests: one application, a resource
// container with the test pictures, a language table with the texts the
// dialogs use, a sound player that records, and helpers that act on the
// message dialog once it is shown.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "support/ui_test.h"
#include "ui/kit/message_dialog.h"

// Sounds played since the last Reset.
std::vector<std::string>& PlayedSounds();
// Notes shown by the help button since the last Reset.
std::vector<std::string>& ShownNotes();

struct KitTest : ::testing::Test {
  static void SetUpTestSuite();
  void SetUp() override;
  void TearDown() override;
};

// A step of script that acts on the message dialog once it is open and has
// the focus where keys go.
void WhenMessageReady(ModalScript& script, std::function<void(TWRN&)> act);

// Shows markup, acts on the dialog, returns the result.
TMessageResult ShowAndAct(const std::string& markup, std::function<void(TWRN&)> act);

// Key presses as the user makes them, to the window's focused widget.
void PressKey(TWRN& dialog, int qtKey);
