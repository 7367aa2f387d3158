// The fault drill's faults of a relay in front of the simulator, which
// misbehaves as units written apart from this project do: a restart line
// echoed and then the prompt again, or silence on a link left open;
// refusals in other words; lines missing from the menu. Messages are
// recorded by text number.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "device/change_check.h"
#include "device/change_scripts.h"
#include "device/connection.h"
#include "device/exchange.h"
#include "sim/device.h"
#include "support/exchange_ui.h"
#include "support/relay.h"
#include "support/sim_process.h"

namespace {

using A = TRelayRules::TAction;

class FaultDrillRelay : public ::testing::Test {
 protected:
  // The simulator (over TCP, or over its terminal as the given model) and
  // the relay in front of it.
  void Start(bool serial, TRelayRules rules, qbsim::SimOptions o = {}) {
    o.restartMs = 300;
    if (serial) {
      o.pty = true;
    } else {
      o.tcpAddress = "127.0.0.1";
      o.config.IpAddress = "127.0.0.1";
    }
    dev_ = std::make_unique<qbsim::SimDevice>(std::move(o));
    std::string error;
    ASSERT_TRUE(dev_->Start(&error)) << error;
    relay_ = serial ? TRelay::Pty(dev_->PtyPath(), std::move(rules))
                    : TRelay::Tcp("127.0.0.1", dev_->TcpPort(), std::move(rules));
    ASSERT_TRUE(relay_->Started());
    serial_ = serial;
  }
  int Load(int model = 0) {
    TConnectChoices ch;
    ch.SetupMethod = serial_ ? 0 : 1;
    ch.Model = model;
    const std::string& target = relay_->Target();
    if (!serial_) {
      ch.IpAddress = target.substr(0, target.rfind(':'));
      ch.ServicePort = std::stoi(target.substr(target.rfind(':') + 1));
    }
    ch.Report = &load_;
    return ConnectAndLoad(ui_, slot_, ch, serial_ ? target : "");
  }

  std::unique_ptr<qbsim::SimDevice> dev_;
  std::unique_ptr<TRelay> relay_;
  bool serial_ = false;
  TRecordingUi ui_{90};
  std::unique_ptr<TQuillboxConnection> slot_;
  TExchangeReport load_;
};

// ---- A restart is the unit going away ---------------------------------------

struct TRestartCase {
  const char* name;
  bool serial;
  qbsim::Model model;
  A action;
  bool restarted;       // what the engine may say
  const char* message;  // the reboot's message when it did not restart
};

class FaultDrillRestart : public FaultDrillRelay,
                          public ::testing::WithParamInterface<TRestartCase> {};

TEST_P(FaultDrillRestart, IsSeenOnlyWhenTheUnitGoes) {
  const TRestartCase& k = GetParam();
  qbsim::SimOptions o;
  o.hardware.model = k.model;
  TRelayRules rules;
  rules.OnTrigger = k.action;
  Start(k.serial, rules, o);
  const int model = k.model == qbsim::Model::Metal ? 1 : 0;
  ASSERT_EQ(Load(model), 1) << ui_.Message();
  ui_.Messages.clear();
  const bool manualBefore = slot_->ManualReset;
  EXPECT_EQ(RebootDevice(*slot_, ui_), k.restarted) << ui_.Message();
  if (k.restarted) {
    EXPECT_TRUE(ui_.Messages.empty()) << ui_.Message();
  } else {
    // One message, and no "all changes have been sent" for a restart.
    EXPECT_EQ(ui_.Messages, std::vector<std::string>{k.message});
    EXPECT_EQ(slot_->LastExchange.State, static_cast<std::uint8_t>(TEngineState::NotRestarted));
    EXPECT_EQ(slot_->ManualReset, manualBefore);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Restarts, FaultDrillRestart,
    ::testing::Values(
        TRestartCase{"TcpRestarts", false, qbsim::Model::Plastic, A::Pass, true, ""},
        // A drop after the echo is what a restart looks like on the link.
        TRestartCase{"TcpDropAfterEcho", false, qbsim::Model::Plastic, A::DropAfterEcho, true, ""},
        TRestartCase{"TcpPromptAgain", false, qbsim::Model::Plastic, A::EchoAndPrompt, false,
                     "[968]|*:R|I:!"},
        TRestartCase{"TcpSilentLinkOpen", false, qbsim::Model::Plastic, A::EchoAndHold, false,
                     "[969]|*:R|I:!"},
        TRestartCase{"SerialMetalComesBack", true, qbsim::Model::Metal, A::Pass, true, ""},
        TRestartCase{"SerialMetalPromptAgain", true, qbsim::Model::Metal, A::EchoAndPrompt, false,
                     "[968]|*:R|I:!"},
        TRestartCase{"SerialMetalNeverBack", true, qbsim::Model::Metal, A::EchoAndHold, false,
                     "[970]|*:R|I:!"},
        TRestartCase{"SerialPlasticPromptAgain", true, qbsim::Model::Plastic, A::EchoAndPrompt,
                     false, "[968]|*:R|I:!"},
        // A plastic unit goes silent after its restart: silence is all the
        // cable can show of it.
        TRestartCase{"SerialPlasticSilent", true, qbsim::Model::Plastic, A::EchoAndHold, true, ""}),
    [](const auto& test) { return std::string(test.param.name); });

TEST_F(FaultDrillRelay, ChangeWhoseRestartNeverHappensIsNotVerified) {
  // Over TCP every change ends with the restart that puts it in force.
  struct {
    const char* name;
    void (*request)(TQuillboxParams&);
  } cases[] = {
      {"speed", [](TQuillboxParams& r) { r.Speed = 19200; }},
      {"tcp setup off", [](TQuillboxParams& r) { r.TcpSetup = 0; }},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.name);
    slot_.reset();
    TRelayRules rules;
    rules.OnTrigger = A::EchoAndPrompt;
    Start(false, rules);
    ASSERT_EQ(Load(), 1) << ui_.Message();
    DeriveRequired(*slot_, slot_->Current);
    k.request(slot_->Required);
    const TChangeResult r = SendAndCheckChanges(*slot_, ui_, {});
    EXPECT_NE(r.Verdict, TChangeVerdict::Verified) << r.Message;
    EXPECT_EQ(r.Message.find("[968]"), 0u) << r.Message;
    // What the unit shows is read again; that it is in force is not known.
    EXPECT_EQ(r.Verdict, TChangeVerdict::Unverified) << r.Message;
    EXPECT_NE(r.Message.find("[955]"), std::string::npos) << r.Message;
    EXPECT_EQ(r.Message.find("[769]"), std::string::npos) << r.Message;
    EXPECT_EQ(dev_->RestartCount(), 0);
  }
}

TEST_F(FaultDrillRelay, TcpSetupOffIsVerifiedByTheRefusalAfterTheRestart) {
  Start(false, {});
  ASSERT_EQ(Load(), 1) << ui_.Message();
  DeriveRequired(*slot_, slot_->Current);
  slot_->Required.TcpSetup = 0;
  const TChangeResult r = SendAndCheckChanges(*slot_, ui_, {});
  EXPECT_EQ(r.Verdict, TChangeVerdict::Verified) << r.Message;
  EXPECT_NE(r.Message.find("[769][767]"), std::string::npos) << r.Message;
  EXPECT_NE(r.Message.find("[777]"), std::string::npos) << r.Message;
  EXPECT_EQ(dev_->RestartCount(), 1);
  EXPECT_TRUE(slot_->LastExchange.RefusedAfterRestart);
}

// An IP filter set over the cable waits for the restart; a restart over TCP
// puts it in force, and the unit no longer admits this computer.
TEST_F(FaultDrillRelay, RestartAfterWhichTheUnitRefusesThisComputer) {
  qbsim::SimOptions o;
  o.restartMs = 300;
  o.pty = true;
  o.tcpAddress = "127.0.0.1";
  o.config.IpAddress = "127.0.0.1";
  dev_ = std::make_unique<qbsim::SimDevice>(std::move(o));
  std::string error;
  ASSERT_TRUE(dev_->Start(&error)) << error;
  DrainGreeting(dev_->PtyPath());
  std::unique_ptr<TQuillboxConnection> cable;
  ASSERT_EQ(ConnectAndLoad(ui_, cable, TConnectChoices{}, dev_->PtyPath()), 1) << ui_.Message();
  cable->Required = cable->Current;
  cable->Required.SetAccessAddress("10.9.9.9");
  ASSERT_TRUE(SendChanges(*cable, ui_)) << ui_.Message();
  TConnectChoices tcp;
  tcp.SetupMethod = 1;
  tcp.IpAddress = "127.0.0.1";
  tcp.ServicePort = dev_->TcpPort();
  ASSERT_EQ(ConnectAndLoad(ui_, slot_, tcp, ""), 1) << ui_.Message();
  ui_.Messages.clear();
  EXPECT_FALSE(RebootDevice(*slot_, ui_));
  EXPECT_EQ(dev_->RestartCount(), 1);
  // It restarted, and it now refuses: not "the last confirmation is
  // missing", nor a broken connection.
  EXPECT_EQ(ui_.Messages, std::vector<std::string>{"[973]|*:Access denied.|I:!"});
  EXPECT_TRUE(slot_->LastExchange.RefusedAfterRestart);
}

// ---- A refusal in the unit's own words ---------------------------------------

TEST_F(FaultDrillRelay, RefusalIsToldInTheUnitsOwnWordsAsOneMessage) {
  const std::string tcpOff = "Remote administration is disabled (TCP/IP setup Off).";
  const std::string denied = "Access denied.";
  struct {
    bool filter;  // the unit's IP filter keeps this computer out, else TCP setup is off
    std::string said;
    std::string message;
    TRefusal refusal;
  } cases[] = {
      {false, "Remote setup via TCP/IP is disabled.",
       "[948]|*:Remote setup via TCP/IP is disabled.|I:H", TRefusal::TcpSetupOff},
      {false, "TCP SETUP OFF", "[948]|*:TCP SETUP OFF|I:H", TRefusal::TcpSetupOff},
      {false, "Configuration over the network not allowed",
       "[948]|*:Configuration over the network not allowed|I:H", TRefusal::TcpSetupOff},
      {true, "ACCESS DENIED", "[961]|*:ACCESS DENIED|I:H", TRefusal::IpFilter},
      {true, "Access is denied for 127.0.0.1", "[961]|*:Access is denied for 127.0.0.1|I:H",
       TRefusal::IpFilter},
      {true, "Not admitted by the IP filter.", "[961]|*:Not admitted by the IP filter.|I:H",
       TRefusal::IpFilter},
      {true, "Go away <now> | later", "[949]|*:Go away ?now? ? later|I:H", TRefusal::Unknown},
      {true, "", "[947]|I:H", TRefusal::Unknown},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.said);
    slot_.reset();
    ui_.Messages.clear();
    qbsim::SimOptions o;
    if (k.filter)
      o.config.AccessAddress = o.config.AccessMask = "10.9.9.9";
    else
      o.config.TcpSetup = 0;
    TRelayRules rules;
    const std::string& original = k.filter ? denied : tcpOff;
    if (k.said.empty())
      rules.Removed = {original};
    else
      rules.Rewrites = {{original, k.said}};
    Start(false, rules, o);
    EXPECT_EQ(Load(), 0);
    EXPECT_EQ(ui_.Messages, std::vector<std::string>{k.message});
    EXPECT_TRUE(load_.ClosedBeforePrompt);
    EXPECT_EQ(static_cast<TRefusal>(load_.Refusal), k.refusal);
  }
}

// ---- Lines the menu did not show ---------------------------------------------

TEST_F(FaultDrillRelay, GuidesProposalsRestOnlyOnLinesTheUnitShowed) {
  TRelayRules rules;
  rules.Removed = {"W: Address", "&F: Flash buffer"};
  qbsim::SimOptions o;
  o.config.DownloadMethod = 1;                                 // RAW
  o.config.AccessAddress = o.config.AccessMask = "127.0.0.1";  // the relay's address
  o.config.XPortLow = 5;
  Start(false, rules, o);
  ASSERT_EQ(Load(), 1) << ui_.Message();
  const std::vector<TParamField> unseen = DeriveRequired(*slot_, slot_->Current);
  EXPECT_EQ(unseen,
            (std::vector<TParamField>{TParamField::DownloadMethod, TParamField::AccessAddress}));
  slot_->Required.Speed = 19200;
  // No RepBuf for a download line never shown, no IP filter cleared for an
  // access address never shown; the X pair the unit showed is still cleared.
  EXPECT_EQ(BuildChangeScript(*slot_), "&B19200\t\rx0.0\rR\r");
}

}  // namespace
