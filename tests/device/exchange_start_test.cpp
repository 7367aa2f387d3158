// The worker of an exchange starts exactly once (TExchangeWork::Start): by
// the progress side, or by the engine when the progress side returned
// without starting it. A port that cannot be opened ends the exchange at
// once, so no unit is needed.
#include <gtest/gtest.h>

#include "device/connection.h"
#include "device/exchange.h"
#include "support/exchange_ui.h"

namespace {

// A progress window closed before it was shown: RunProgress returns
// without starting the work.
class TNeverStartingUi : public TRecordingUi {
 public:
  void RunProgress(TExchangeWork&, std::string_view) override {}
};

// A faulty progress side that starts the work twice.
class TTwiceStartingUi : public TRecordingUi {
 public:
  void RunProgress(TExchangeWork& work, std::string_view icons) override {
    work.Start();
    TRecordingUi::RunProgress(work, icons);
  }
};

std::unique_ptr<TQuillboxConnection> NoPort() {
  auto c = std::make_unique<TQuillboxConnection>();
  c->UseSerial("/nonexistent/qbsetup-test-port");
  return c;
}

TEST(ExchangeStart, UnstartedWorkIsRunByTheEngineOnce) {
  auto c = NoPort();
  TNeverStartingUi ui;
  RunExchange(*c, ui, TExchangeMode::Load, {});
  ASSERT_EQ(ui.Messages.size(), 1u) << "the exchange ran and told its failure once";
  EXPECT_NE(ui.Messages[0].find("/nonexistent/qbsetup-test-port"), std::string::npos)
      << "the port that could not be opened: " << ui.Messages[0];
}

TEST(ExchangeStartDeathTest, SecondStartIsAFault) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  auto c = NoPort();
  TTwiceStartingUi ui;
  EXPECT_DEBUG_DEATH(RunExchange(*c, ui, TExchangeMode::Load, {}), "called exactly once");
}

}  // namespace
