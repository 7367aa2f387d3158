#pragma once
// The engine's seam (device/exchange_ui.h) as the tests see it: messages
// and progress texts recorded, language texts shown as their numbers
// ("[764]") so that a test checks which text was chosen, and a watchdog
// that stops an exchange outlasting every deadline it has.
#include <string>
#include <vector>

#include "device/exchange_ui.h"

class TRecordingUi : public TExchangeUi {
 public:
  explicit TRecordingUi(int giveUpSeconds = 60) : giveUpSeconds_(giveUpSeconds) {}

  void RunProgress(TExchangeWork& work, std::string_view iconList) override;
  TExchangeAnswer ShowMessage(const std::string& markup) override;
  std::string Text(int n) override { return "[" + std::to_string(n) + "]"; }

  // The last message, or empty when none was shown.
  std::string Message() const { return Messages.empty() ? "" : Messages.back(); }

  std::vector<std::string> Messages;
  std::vector<std::string> Progress;  // every pending text taken, in order
  std::string Icons;                  // the icon list of the last progress window
  TExchangeAnswer Answer{1, 0, 0};    // how every message is closed

 private:
  void Take(TExchangeWork& work);
  int giveUpSeconds_;
};
