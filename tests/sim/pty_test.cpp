// The simulated unit over a real pseudo-terminal, opened like a serial port.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>

#include "screen_reader.h"
#include "sim/device.h"
#include "sim_client.h"
#include "support/temp_dir.h"

namespace qbsim {
namespace {

constexpr char kPrompt[] = "VEV51> ";

class SimPty : public ::testing::Test {
 protected:
  void StartDevice() {
    options_.pty = true;
    options_.restartMs = 200;
    device_ = std::make_unique<SimDevice>(options_);
    std::string error;
    ASSERT_TRUE(device_->Start(&error)) << error;
    ASSERT_FALSE(device_->PtyPath().empty());
    ASSERT_TRUE(port_.OpenTerminal(device_->PtyPath()));
    // The greeting printed at power-on waits in the terminal until someone
    // opens it (the program purges it; a person sees it).
    ASSERT_NE(port_.ReadUntil(kPrompt), "");
  }
  std::string Ask(const std::string& line) {
    port_.Send(line + "\r");
    return port_.ReadUntil(kPrompt);
  }

  SimOptions options_;
  std::unique_ptr<SimDevice> device_;
  SimClient port_;
};

TEST_F(SimPty, MenuAndEchoLikeOverTheCable) {
  StartDevice();
  std::string menu = Ask("");
  ASSERT_TRUE(HasMenuHeader(menu));
  EXPECT_EQ(ScreenLines(menu).back(), kPrompt);
  std::string answer = Ask("&B19200&D7");
  std::size_t echo = answer.find("&B19200&D7\r\n");
  ASSERT_NE(echo, std::string::npos);
  EXPECT_EQ(LabelValue(answer.substr(echo), "&B: Speed"), "19200");
  EXPECT_EQ(device_->Config().DataBits, 7u);
  // Nothing of what the unit wrote came back to it as input.
  std::vector<ReceivedLine> lines = device_->ReceivedLines();
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[1].channel, "pty");
  EXPECT_EQ(lines[1].text, "&B19200&D7");
}

TEST_F(SimPty, PlasticUnitRestartsIntoNormalModeAndStaysSilent) {
  StartDevice();
  ASSERT_NE(Ask(""), "");
  port_.Send("R\r");
  ASSERT_NE(port_.ReadUntil("R\r\n"), "");
  ASSERT_TRUE(device_->WaitForRestart(1, 5000));
  EXPECT_FALSE(device_->InSetupMode());
  EXPECT_EQ(port_.ReadFor(400).find(kPrompt), std::string::npos);
  // In normal mode the line carries call records: stored, never answered.
  int before = device_->FlashRecords();
  port_.Send("\r");
  port_.Send("CALL 0042 12:01 00:03:15\r");
  EXPECT_TRUE(device_->WaitForReceivedLines(4, 5000));
  EXPECT_EQ(port_.ReadFor(300), "");
  EXPECT_EQ(device_->FlashRecords(), before + 2);
  // Held setup button at power-on: the menu is back.
  device_->PowerCycle(true);
  EXPECT_NE(port_.ReadUntil(kPrompt), "");
  EXPECT_TRUE(device_->InSetupMode());
}

TEST_F(SimPty, MetalUnitComesBackWithItsPrompt) {
  options_.hardware.model = Model::Metal;
  StartDevice();
  ASSERT_NE(Ask(""), "");
  port_.Send("R\r");
  std::string all = port_.ReadUntil("Restarting...\r\n");
  ASSERT_NE(all, "");
  EXPECT_EQ(ScreenLines(all).front(), "R");
  std::string back = port_.ReadUntil(kPrompt);
  ASSERT_NE(back, "");
  EXPECT_FALSE(HasMenuHeader(back));  // the greeting, then the menu on request
  EXPECT_TRUE(HasMenuHeader(Ask("")));
  EXPECT_EQ(device_->RestartCount(), 1);
}

TEST_F(SimPty, ThrottledOutputTakesTheTimeOfItsBaudRate) {
  options_.baud = 9600;  // 960 bytes per second
  StartDevice();
  auto start = std::chrono::steady_clock::now();
  std::string menu = Ask("");
  ASSERT_NE(menu, "");
  auto took = std::chrono::steady_clock::now() - start;
  // A lower bound only: a busy machine can make it slower, never faster.
  EXPECT_GE(took, std::chrono::milliseconds(menu.size() * 1000 / 960 * 9 / 10));
}

TEST_F(SimPty, DropFaultSilencesTheLineAndTheTerminalCanBeReopened) {
  options_.faults.dropAfter = 0;
  StartDevice();
  port_.Send("&B4800\r");
  EXPECT_EQ(port_.ReadFor(400), "");
  EXPECT_EQ(device_->Config().Speed, 9600u);
  device_->PowerCycle(true);
  ASSERT_NE(port_.ReadUntil(kPrompt), "");
  // Closing and opening the terminal again, as the program does between
  // runs, keeps the menu working.
  port_.Close();
  ASSERT_TRUE(port_.OpenTerminal(device_->PtyPath()));
  EXPECT_TRUE(HasMenuHeader(Ask("")));
  EXPECT_NE(Ask("&B4800"), "");
  EXPECT_EQ(device_->Config().Speed, 4800u);
}

TEST_F(SimPty, LinkNameFollowsThePty) {
  TempDir dir;
  options_.ptyLink = dir.file("ttyQB0");
  StartDevice();
  char target[256] = {};
  ASSERT_GT(readlink(options_.ptyLink.c_str(), target, sizeof target - 1), 0);
  EXPECT_EQ(device_->PtyPath(), target);
  device_->Stop();
  EXPECT_FALSE(FileExists(options_.ptyLink));
}

}  // namespace
}  // namespace qbsim
