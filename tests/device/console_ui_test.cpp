// The console side of the exchange seam: what a message markup shows as text.
#include "device/console_ui.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <string>
#include <thread>

namespace {

TEST(MarkupPlainText, Table) {
  struct {
    std::string markup;
    std::string text;
    char icon;
  } cases[] = {
      {"Cannot open COM3|I:X", "Cannot open COM3", 'X'},
      {"|T:<B>Bold</B> and <C0000FF>red</C>|I:i-\xA6Oki", "Bold and red", 0},
      {"Line one\rLine two|I:!", "Line one\rLine two", '!'},
      {"a &lt; b &amp; c", "a < b & c", 0},
      {"x<y and z>w", "xw", 0},     // a tag runs to the next ">"
      {"x <y\rz>", "x <y\rz>", 0},  // ... but only within one line
      {"x<>y", "x<>y", 0},          // too short to be a tag
      {"up^down", "up down", 0},
      {"skipped|W:Title|T:shown|I:H", "shown", 'H'},
      {"|I:Oki|T:done", "done", 0},
      {"", "", 0},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(MarkupPlainText(c.markup), c.text) << c.markup;
    EXPECT_EQ(MarkupIconCode(c.markup), c.icon) << c.markup;
  }
  EXPECT_EQ(InlinePlainText("I:32x32_Buy\r<B>Connecting...</B>"), "Connecting...");
}

TEST(ConsoleExchangeUi, PrintsTitleWordTextAndUtf8) {
  std::FILE* out = std::tmpfile();
  ASSERT_NE(out, nullptr);
  TConsoleExchangeUi ui(
      [](int n) { return n == 168 ? std::string("chyba") : "#" + std::to_string(n); },
      [](std::string_view m) { return std::string(m); }, out);
  ui.ShowMessage(
      "Port \x8A"
      "COM1 nelze otev\xF8\xEDt\rdruh\xFD \xF8\xE1"
      "dek|I:X");
  ui.ShowMessage("");
  std::rewind(out);
  char buf[256] = {};
  std::size_t n = std::fread(buf, 1, sizeof buf - 1, out);
  std::fclose(out);
  EXPECT_EQ(std::string(buf, n),
            "chyba: Port \xC5\xA0"
            "COM1 nelze otev\xC5\x99\xC3\xADt\ndruh\xC3\xBD \xC5\x99\xC3\xA1"
            "dek\n");
  EXPECT_EQ(ui.LastIcon, 'X');
}

// Work that runs until it is asked to stop (or gives up after 20 s, so that
// a failing test ends), noting the order of the calls.
class TStoppableWork : public TExchangeWork {
 public:
  void Start() override {
    std::lock_guard lock(mutex_);
    calls += "start ";
    started_ = true;
    changed_.notify_all();
  }
  bool WaitFinished(int timeoutMs) override {
    std::unique_lock lock(mutex_);
    changed_.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] { return stopped_; });
    return stopped_ || std::chrono::steady_clock::now() > giveUp_;
  }
  std::string TakePendingText() override { return {}; }
  void RequestStop() override {
    std::lock_guard lock(mutex_);
    calls += "stop ";
    stopped_ = true;
    changed_.notify_all();
  }
  void AwaitStart() {
    std::unique_lock lock(mutex_);
    changed_.wait_for(lock, std::chrono::seconds(20), [&] { return started_; });
  }
  std::string calls;

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  bool started_ = false, stopped_ = false;
  std::chrono::steady_clock::time_point giveUp_ =
      std::chrono::steady_clock::now() + std::chrono::seconds(20);
};

TEST(ConsoleExchangeUi, StopRunningReachesTheRunningWorkFromAnotherThread) {
  // Only the stop from outside ends this work: nothing says Interrupted.
  TConsoleExchangeUi ui([](int) { return std::string(); },
                        [](std::string_view m) { return std::string(m); });
  TStoppableWork work;
  std::thread runner([&] { ui.RunProgress(work, "Buy"); });
  work.AwaitStart();
  TConsoleExchangeUi::StopRunning();
  runner.join();
  EXPECT_EQ(work.calls, "start stop ");
  // Ended work is off the list: a later stop reaches nothing.
  TConsoleExchangeUi::StopRunning();
  EXPECT_EQ(work.calls, "start stop ");
}

TEST(ConsoleExchangeUi, InterruptBeforeTheStartStopsTheWorkBeforeItStarts) {
  TConsoleExchangeUi ui([](int) { return std::string(); },
                        [](std::string_view m) { return std::string(m); });
  ui.Interrupted = [] { return true; };
  TStoppableWork work;
  ui.RunProgress(work, "Buy");
  EXPECT_EQ(work.calls, "stop start ");
}

}  // namespace
