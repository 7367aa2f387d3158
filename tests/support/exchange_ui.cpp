/*
 * Runs an exchange to its end while gathering its progress texts, and records the icon list and
 * messages for the test to compare.
 */
#include "support/exchange_ui.h"

#include <gtest/gtest.h>

#include <chrono>

void TRecordingUi::RunProgress(TExchangeWork& work, std::string_view iconList) {
  Icons = std::string(iconList);
  work.Start();
  const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(giveUpSeconds_);
  bool stopped = false;
  while (!work.WaitFinished(50)) {
    Take(work);
    // stopped keeps the failure and the stop request to one each; the loop still waits until the
    // work has finished.
    if (!stopped && std::chrono::steady_clock::now() > giveUp) {
      stopped = true;
      ADD_FAILURE() << "the exchange outlasted its deadlines";
      work.RequestStop();
    }
  }
  // Picks up text that came after the last round.
  Take(work);
}

TExchangeAnswer TRecordingUi::ShowMessage(const std::string& markup) {
  Messages.push_back(markup);
  return Answer;
}

void TRecordingUi::Take(TExchangeWork& work) {
  std::string t = work.TakePendingText();
  if (!t.empty()) Progress.push_back(t);
}
