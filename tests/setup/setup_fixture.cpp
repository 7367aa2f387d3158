#include "setup/setup_fixture.h"

#include <cstdlib>

#include "config/app_settings.h"
#include "lang/lang.h"
#include "resources/modules.h"
#include "support/ui_test.h"
#include "ui/kit/message_dialog.h"
#include "ui/kit/progress_window.h"
#include "ui/lang/translate.h"
#include "util/startup.h"

void SetupTest::SetUpTestSuite() {
  TestApp();
  SetAppName("QBSetup");
  SetAppTitle("Quillbox Setup");
  SetProductName("Tarvon Pro");
  // Texts and pictures come from the program file as the build made it.
  const char* bin = std::getenv("QB_BIN_DIR");
  ASSERT_NE(bin, nullptr) << "QB_BIN_DIR is not set";
  SetRunningProgramFile(std::string(bin) + "/QBSetup");
  InstallLangHooks();
  SetLangFilePrefix(ProductName());
  SetMessageSoundPlayer([](const std::string&) {});
  // The progress window ends with its worker; closing it would not end it.
  ModalScript::SpareOnTimeout([](TCustomForm& f) { return dynamic_cast<TWTP*>(&f) != nullptr; });
}

void SetupTest::SetUp() {
  ResetAppSettingsForTest();
  SetProgramFolder(folder.path());
  AppSettings().Language = "en";
  SetLangCurrentCode("en");
  LangInit();
  ASSERT_EQ(LangText(760), "Quillbox Setup Guide") << "the English texts are not loaded";
}

void SetupTest::TearDown() {
  // An answer left unused is not the next test's, and it fails this one: the
  // message it was meant for never came.
  EXPECT_EQ(ForgetMessageAnswers(), 0u) << "a preset message answer was never used";
  Application().FreeAll();
  QCoreApplication::processEvents();
  ResetAppSettingsForTest();
}
