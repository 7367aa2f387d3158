// The fault drill: every fault a technician meets in the field, played
// against the real simulator (or the real program file and settings file),
// with what the user is shown and what is kept. The README's fault table
// names these tests row by row.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "device/change_scripts.h"
#include "device/connection.h"
#include "device/exchange.h"
#include "sim/device.h"
#include "support/temp_dir.h"

namespace {

using Clock = std::chrono::steady_clock;

// The engine's seam, recorded; texts appear as their numbers ("[764]"). A
// watchdog stops an exchange that outlasts every deadline it has.
class TDrillUi : public TExchangeUi {
 public:
  void RunProgress(TExchangeWork& work, std::string_view) override {
    work.Start();
    const auto giveUp = Clock::now() + std::chrono::seconds(90);
    while (!work.WaitFinished(50)) {
      (void)work.TakePendingText();
      if (Clock::now() > giveUp) {
        ADD_FAILURE() << "the exchange outlasted its deadlines";
        work.RequestStop();
      }
    }
  }
  TExchangeAnswer ShowMessage(const std::string& markup) override {
    Messages.push_back(markup);
    return {1, 0, 0};
  }
  std::string Text(int n) override { return "[" + std::to_string(n) + "]"; }
  std::string Message() const { return Messages.empty() ? "" : Messages.back(); }

  std::vector<std::string> Messages;
};

// The command lines of a script as the device receives them: TABs removed,
// empty lines left out.
std::vector<std::string> ScriptCommands(const std::string& script) {
  std::vector<std::string> out;
  std::size_t from = 0;
  while (from < script.size()) {
    std::size_t end = script.find('\r', from);
    if (end == std::string::npos) end = script.size();
    std::string line = script.substr(from, end - from);
    std::erase(line, '\t');
    if (!line.empty()) out.push_back(line);
    from = end + 1;
  }
  return out;
}

std::vector<std::string> DeviceCommands(const qbsim::SimDevice& dev) {
  std::vector<std::string> out;
  for (const auto& l : dev.ReceivedLines())
    if (!l.text.empty()) out.push_back(l.text);
  return out;
}

// Current against what the device holds, field by field the menu shows.
void ExpectCurrentIsDevice(const TQuillboxParams& p, const qbsim::DeviceConfig& d) {
  EXPECT_EQ(p.DownloadMethod, d.DownloadMethod);
  EXPECT_EQ(p.VirtualTerminal, d.VirtualTerminal);
  EXPECT_EQ(p.Speed, d.Speed);
  EXPECT_EQ(p.DataBits, d.DataBits);
  EXPECT_EQ(p.Parity, d.Parity);
  EXPECT_EQ(p.StopBits, d.StopBits);
  EXPECT_EQ(p.FlowControl, d.FlowControl);
  EXPECT_EQ(p.DataPort, d.DataPort);
  EXPECT_EQ(p.AccessAddress, d.AccessAddress);
  EXPECT_EQ(p.AccessMask, d.AccessMask);
  EXPECT_EQ(p.TcpSetup, d.TcpSetup);
}

enum class TLink { Tcp, Serial };

class FaultDrill : public ::testing::Test {
 protected:
  void StartSim(TLink link, qbsim::Faults faults = {}, int baud = 0) {
    qbsim::SimOptions o;
    if (link == TLink::Tcp) {
      o.tcpAddress = "127.0.0.1";
      o.config.IpAddress = "127.0.0.1";
    } else {
      o.pty = true;
      o.baud = baud;
    }
    o.restartMs = 300;
    o.eraseMs = 200;
    o.faults = faults;
    link_ = link;
    dev = std::make_unique<qbsim::SimDevice>(std::move(o));
    std::string error;
    ASSERT_TRUE(dev->Start(&error)) << error;
  }
  TConnectChoices Choices() const {
    TConnectChoices ch;
    ch.SetupMethod = link_ == TLink::Tcp ? 1 : 0;
    ch.IpAddress = "127.0.0.1";
    ch.ServicePort = dev->TcpPort();
    ch.Timeout = 2000;
    return ch;
  }
  int Load() {
    const auto t0 = Clock::now();
    const int r = ConnectAndLoad(ui, slot, Choices(), link_ == TLink::Serial ? dev->PtyPath() : "");
    EXPECT_LT(Clock::now() - t0, std::chrono::seconds(30));
    return r;
  }
  void LoadAndArm(qbsim::Faults faults) {
    ASSERT_EQ(Load(), 1) << ui.Message();
    DeriveRequired(*slot, slot->Current);
    dev->ClearReceivedLines();
    dev->SetFaults(faults);
  }
  // A request with a change in every group the link may send: several
  // lines over TCP, each with its own reconnect.
  void RequestChanges() {
    slot->NetChangesEnabled = true;
    slot->Required.Speed = 19200;
    slot->Required.Parity = 'E';
    slot->Required.DataPort = 2101;
    slot->Required.AccessAddress = slot->Required.AccessMask = "127.0.0.1";
  }
  bool Send() {
    const auto t0 = Clock::now();
    const bool ok = SendChanges(*slot, ui);
    EXPECT_LT(Clock::now() - t0, std::chrono::seconds(60));
    return ok;
  }

  TLink link_ = TLink::Tcp;
  std::unique_ptr<qbsim::SimDevice> dev;
  TDrillUi ui;
  std::unique_ptr<TQuillboxConnection> slot;
};

// ---- Dropped link at every step of a change script ------------------------

struct DropCase {
  TLink link;
  int step;  // the command line (from 0) at which the link drops
};

class DropDuringChanges : public FaultDrill, public ::testing::WithParamInterface<DropCase> {};

TEST_P(DropDuringChanges, StopsAtTheLineNotDoneAndKeepsWhatTheDeviceShowed) {
  const DropCase c = GetParam();
  StartSim(c.link);
  qbsim::Faults f;
  f.dropAfter = c.step;
  LoadAndArm(f);
  RequestChanges();
  const std::vector<std::string> lines = ScriptCommands(BuildChangeScript(*slot));
  ASSERT_LT(c.step, static_cast<int>(lines.size()));

  const bool restartLine = c.link == TLink::Tcp && lines[c.step].back() == 'R';
  EXPECT_EQ(Send(), restartLine) << ::testing::PrintToString(lines);
  // The line that was cut is the last the device saw the start of; nothing
  // after it was sent.
  const std::vector<std::string> sent = DeviceCommands(*dev);
  EXPECT_EQ(sent, std::vector<std::string>(lines.begin(), lines.begin() + c.step + 1));
  ExpectCurrentIsDevice(slot->Current, dev->Config());
  if (restartLine) {
    // Over TCP the device drops the link to restart after such a line, so
    // a cut there looks like the restart: the engine comes back, reads the
    // menu, and the value the device never took shows as still requested.
    EXPECT_EQ(ui.Message(), "");
    EXPECT_NE(RequestPending(*slot), 0);
    return;
  }
  const std::string why = c.link == TLink::Tcp ? "[776]" : "[764]";
  EXPECT_EQ(ui.Message(), c.step == 0 ? why + "|I:X" : "[774]" + why + "|I:X\xA6!");
}

std::string DropName(const ::testing::TestParamInfo<DropCase>& info) {
  return std::string(info.param.link == TLink::Tcp ? "Tcp" : "Serial") + "Line" +
         std::to_string(info.param.step);
}

INSTANTIATE_TEST_SUITE_P(Steps, DropDuringChanges,
                         ::testing::Values(DropCase{TLink::Tcp, 0}, DropCase{TLink::Tcp, 1},
                                           DropCase{TLink::Tcp, 2}, DropCase{TLink::Tcp, 3},
                                           DropCase{TLink::Serial, 0},
                                           DropCase{TLink::Serial, 1}),
                         DropName);

}  // namespace
