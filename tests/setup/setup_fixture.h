#pragma once
// Shared set-up of the wizard and settings-window tests: the application,
// the real language texts and pictures from the built program file, and a
// program folder of the test's own (the settings file lands there). Modal
// windows are driven by ModalScript and answered by AnswerNextMessage.
#include <gtest/gtest.h>

#include "support/temp_dir.h"
#include "support/ui_test.h"

struct SetupTest : ::testing::Test {
  static void SetUpTestSuite();
  void SetUp() override;
  void TearDown() override;
  TempDir folder;
};
