#include "setup/setup_fixture.h"

#include <cstdlib>

#include "app/app_settings.h"
#include "lang/lang.h"
#include "resources/modules.h"
#include "ui/kit/message_dialog.h"
#include "ui/kit/progress_window.h"
#include "ui/lang/translate.h"
#include "ui/ui_test_app.h"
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
  Application().FreeAll();
  QCoreApplication::processEvents();
  ResetAppSettingsForTest();
}

ModalScript::ModalScript(int deadline_ms) : poll_(new QTimer), watchdog_(new QTimer) {
  poll_->setInterval(20);
  QObject::connect(poll_.get(), &QTimer::timeout, [this] { Poll(); });
  poll_->start();
  watchdog_->setInterval(deadline_ms);
  QObject::connect(watchdog_.get(), &QTimer::timeout, [this] {
    timed_out_ = true;
    watchdog_->setInterval(500);
    for (TCustomForm* f : Screen().Forms())
      if (f->Modal() && !dynamic_cast<TWTP*>(f)) f->SetModalResult(mrAbort);
  });
  watchdog_->start();
}

ModalScript::~ModalScript() {
  poll_->stop();
  watchdog_->stop();
}

void ModalScript::Add(std::string what, std::function<bool()> ready, std::function<void()> act) {
  steps_.push_back(Step{std::move(what), std::move(ready), std::move(act)});
}

std::string ModalScript::Waiting() const { return Finished() ? std::string() : steps_[next_].what; }

void ModalScript::Poll() {
  if (waiting_start_ || Finished() || !steps_[next_].ready()) return;
  std::function<void()> act = steps_[next_].act;
  ++next_;
  waiting_start_ = true;
  QTimer::singleShot(0, poll_.get(), [this, act] {
    waiting_start_ = false;
    act();
  });
}

bool WaitUntil(const std::function<bool()>& pred, int deadline_ms) {
  return WaitFor(pred, deadline_ms);
}
