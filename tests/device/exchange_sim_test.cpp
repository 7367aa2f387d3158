// The exchange engine against the real simulator: over TCP on loopback and
// over its pseudo-terminal. Messages are recorded with their text numbers
// ("[764]") so that each failure is checked for the text and icon it shows.
#include <grp.h>
#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/stat.h>

#include <chrono>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "device/change_scripts.h"
#include "device/comm_port_driver.h"
#include "device/connection.h"
#include "device/exchange.h"
#include "settings/run_unprivileged.h"
#include "sim/device.h"
#include "support/exchange_ui.h"
#include "support/sim_process.h"
#include "support/temp_dir.h"
#include "util/text.h"

namespace {

using Clock = std::chrono::steady_clock;

// The lines the device received, empty lines (menu requests) left out.
std::vector<std::string> Commands(const qbsim::SimDevice& dev) {
  // Keeps the order of arrival, so a test that compares the whole list also checks that no line
  // was added, lost or moved. A CR that only continues a page arrives as an empty line and does
  // not count either.
  std::vector<std::string> out;
  for (const auto& l : dev.ReceivedLines())
    if (!l.text.empty()) out.push_back(l.text);
  return out;
}

// Port 0 lets the system pick a free port, so test runs do not collide. The port in use is known
// only once the simulator runs, and TcpChoices asks it for that. The configured address equals the
// one listened on, so an untouched request asks for no move.
qbsim::SimOptions TcpOptions() {
  qbsim::SimOptions o;
  o.tcpAddress = "127.0.0.1";
  o.tcpPort = 0;
  o.restartMs = 300;
  o.config.IpAddress = "127.0.0.1";
  return o;
}

// Offers the pseudo-terminal alone. A test that needs both links starts from TcpOptions and sets
// pty there.
qbsim::SimOptions PtyOptions() {
  qbsim::SimOptions o;
  o.pty = true;
  o.restartMs = 300;
  o.eraseMs = 200;
  return o;
}

// Most tests follow one order: StartSim, then LoadTcp or LoadSerial, which creates slot_, then
// edits to slot_->Required, then a request such as SendChanges. The outcome is read from three
// sides: the lines dev_ received, the messages ui_ recorded and the values slot_ now holds.
class SimFixture : public ::testing::Test {
 protected:
  // May be called again within a test: the new simulator is built first, and then the assignment
  // destroys the old one. A test that does so resets slot_ beforehand. The function returns void
  // because ASSERT_TRUE leaves it with a bare return.
  void StartSim(qbsim::SimOptions options) {
    dev_ = std::make_unique<qbsim::SimDevice>(std::move(options));
    std::string error;
    ASSERT_TRUE(dev_->Start(&error)) << error;
    // An empty path means that there is no pseudo-terminal to read from, as with TcpOptions.
    if (!dev_->PtyPath().empty()) DrainGreeting(dev_->PtyPath());
  }
  // Call it only after StartSim, since the port is read from the running simulator. SetupMethod 1
  // picks TCP and 0 the cable.
  TConnectChoices TcpChoices() const {
    TConnectChoices ch;
    ch.SetupMethod = 1;
    ch.IpAddress = "127.0.0.1";
    ch.ServicePort = dev_->TcpPort();
    ch.DataPort = 23;
    ch.Timeout = 2000;
    return ch;
  }
  // Loads over TCP and makes the request from what was read.
  void LoadTcp() {
    ASSERT_EQ(ConnectAndLoad(ui_, slot_, TcpChoices(), ""), 1) << ui_.Message();
    // The first load fills the request from the wizard's choices, data port 23 among them. Copying
    // what was read over it leaves no difference, so the script later holds just what the test
    // itself changes. The lines of the load are then cleared, which keeps its option query out of
    // the lists compared.
    DeriveRequired(*slot_, slot_->Current);
    dev_->ClearReceivedLines();
  }
  // The model is what the user claims, 0 for plastic and 1 for metal. It need not match the
  // simulator's hardware, and some tests make the two differ on purpose.
  void LoadSerial(int model = 0) {
    TConnectChoices ch;
    ch.SetupMethod = 0;
    ch.Model = model;
    ASSERT_EQ(ConnectAndLoad(ui_, slot_, ch, dev_->PtyPath()), 1) << ui_.Message();
    DeriveRequired(*slot_, slot_->Current);
    dev_->ClearReceivedLines();
  }
  // Runs f and checks it ended within a generous bound.
  template <typename F>
  auto Within(int seconds, F f) {
    // The time is checked after f has returned, so a call that hangs is not cut short here. EXPECT
    // rather than ASSERT lets the result still reach the caller, which checks it as well.
    auto t0 = Clock::now();
    auto r = f();
    EXPECT_LT(Clock::now() - t0, std::chrono::seconds(seconds));
    return r;
  }

  // Members are destroyed in reverse order, so the connection in slot_ goes before the ui and the
  // simulator it talks to. Keep slot_ last.
  std::unique_ptr<qbsim::SimDevice> dev_;
  TRecordingUi ui_;
  std::unique_ptr<TQuillboxConnection> slot_;
};

// ---- Loading ---------------------------------------------------------------

TEST_F(SimFixture, TcpLoadReadsEverySettingAndBothOptions) {
  qbsim::SimOptions o = TcpOptions();
  o.config.Speed = 19200;
  o.config.Parity = 'E';
  o.config.FlowControl = 2;
  o.config.DataPort = 2101;
  o.config.XPortLow = 7;
  o.config.XPortHigh = 9;
  StartSim(o);
  TConnectChoices ch = TcpChoices();
  // Differs from the 2101 set in the unit, to tell the two records apart: Current must show 2101
  // as read, Required the 4001 chosen here.
  ch.DataPort = 4001;
  ch.Download = 1;
  ASSERT_EQ(ConnectAndLoad(ui_, slot_, ch, ""), 1) << ui_.Message();
  const TQuillboxParams& p = slot_->Current;
  EXPECT_TRUE(p.Firmware.starts_with("HW ")) << p.Firmware;
  EXPECT_EQ(p.MacAddress, "00:20:4A:8C:11:05");
  EXPECT_EQ(p.Speed, 19200u);
  EXPECT_EQ(p.Parity, 'E');
  EXPECT_EQ(p.FlowControl, 2);
  EXPECT_EQ(p.DataPort, 2101);
  EXPECT_EQ(p.IpAddress, "127.0.0.1");
  EXPECT_EQ(p.SubnetMask, "255.255.255.0");
  EXPECT_EQ(p.XPortLow, 7);
  EXPECT_EQ(p.XPortHigh, 9);
  EXPECT_EQ(p.TcpSetup, 1);
  EXPECT_FALSE(slot_->TcpSetupOff);
  // Support is 1 when the unit has the option and -1 when it lacks it, as
  // DeviceWithoutTheTwoOptions shows.
  EXPECT_EQ(slot_->HeartBeatSupport, 1);
  EXPECT_EQ(slot_->EnqAckSupport, 1);
  // One query line settles both options. The settings come from the menu screen, which is
  // requested with an empty line and so does not appear in this list.
  EXPECT_EQ(Commands(*dev_), (std::vector<std::string>{"&C?"}));
  // The first load prepares the records from the wizard's choices.
  EXPECT_EQ(slot_->Original, slot_->Current);
  EXPECT_EQ(slot_->Required.DataPort, 4001);
  EXPECT_EQ(slot_->Required.DownloadMethod, 1);
  // The range 7 to 9 read from the unit stays in Current and is not carried into the request.
  EXPECT_EQ(slot_->Required.XPortLow, 0);
  EXPECT_EQ(ui_.Icons, "Buy");
  ASSERT_FALSE(ui_.Progress.empty());
  EXPECT_EQ(ui_.Progress.front(), "[783]");
  EXPECT_TRUE(ui_.Messages.empty());

  // A second load on the same connection keeps host and request.
  slot_->Required.Speed = 300;
  // Cleared so that the check below sees the second load alone. The speed of 300 was neither read
  // nor chosen, so it survives only if the load leaves Required untouched.
  dev_->ClearReceivedLines();
  ASSERT_EQ(ConnectAndLoad(ui_, slot_, ch, ""), 1);
  EXPECT_EQ(slot_->Required.Speed, 300u);
  EXPECT_TRUE(Commands(*dev_).empty());  // both options known: no query
}

TEST_F(SimFixture, DeviceWithoutTheTwoOptions) {
  qbsim::SimOptions o = TcpOptions();
  o.hardware.heartBeat = false;
  o.hardware.enqAck = false;
  StartSim(o);
  ASSERT_EQ(ConnectAndLoad(ui_, slot_, TcpChoices(), ""), 1) << ui_.Message();
  EXPECT_EQ(slot_->HeartBeatSupport, -1);
  EXPECT_EQ(slot_->EnqAckSupport, -1);
}

TEST_F(SimFixture, PaginatedScreensAreContinued) {
  qbsim::SimOptions o = TcpOptions();
  o.pageLines = 4;
  o.config.Speed = 57600;
  o.config.Gateway = "127.0.0.254";
  StartSim(o);
  ASSERT_EQ(ConnectAndLoad(ui_, slot_, TcpChoices(), ""), 1) << ui_.Message();
  EXPECT_EQ(slot_->Current.Speed, 57600u);
  EXPECT_EQ(slot_->Current.Gateway, "127.0.0.254");
  EXPECT_EQ(slot_->Current.TcpSetup, 1);
  EXPECT_EQ(slot_->HeartBeatSupport, 1);
}

TEST_F(SimFixture, PaginatedGreetingKeepsTheLineDue) {
  // The greeting itself pauses: its page is answered with a bare CR, and the
  // change line still goes out at the prompt after it.
  qbsim::SimOptions o = TcpOptions();
  o.pageLines = 3;
  StartSim(o);
  LoadTcp();
  slot_->Required.Speed = 19200;
  EXPECT_TRUE(Within(30, [&] { return SendChanges(*slot_, ui_); })) << ui_.Message();
  // The bare CRs that continue the pages are empty lines and are left out here. What remains
  // proves that the change line went out once and was not used up as the answer to a pause.
  EXPECT_EQ(Commands(*dev_), (std::vector<std::string>{"&B19200", "R"}));
  EXPECT_EQ(slot_->Current.Speed, 19200u);
  EXPECT_EQ(dev_->Config().Speed, 19200u);
}

TEST_F(SimFixture, GarbageInsideTheScreenNeverHurts) {
  qbsim::SimOptions o = TcpOptions();
  o.faults.garbage = true;
  o.config.Speed = 4800;
  StartSim(o);
  // The result is deliberately not checked: a load disturbed by garbage may fail. It must end in
  // time, and if it leaves a connection, the speed in it must be the true one and not a damaged
  // number.
  Within(20, [&] { return ConnectAndLoad(ui_, slot_, TcpChoices(), ""); });
  if (slot_) {
    EXPECT_EQ(slot_->Current.Speed, 4800u);
  }
}

// The guide keeps its connection when the user goes back and picks the
// other link: the next load runs over that link, and the port the cable
// load opened is no longer held.
TEST_F(SimFixture, KeptConnectionLoadsOverTheOtherLink) {
  qbsim::SimOptions o = TcpOptions();
  o.pty = true;
  StartSim(o);
  TConnectChoices serial;
  serial.SetupMethod = 0;
  ASSERT_EQ(ConnectAndLoad(ui_, slot_, serial, dev_->PtyPath()), 1) << ui_.Message();
  ASSERT_EQ(Within(10, [&] { return ConnectAndLoad(ui_, slot_, TcpChoices(), ""); }), 1)
      << ui_.Message();
  // Opening succeeds only when nobody else holds the port; SerialPortThatCannotBeOpenedSaysWhy
  // shows the busy case. A connection that kept its cable port after the switch to TCP would fail
  // here.
  TLumCommPortDriver other(dev_->PtyPath(), 9600, 8, 'N', 1, true, true);
  EXPECT_TRUE(other.Open());
}

TEST_F(SimFixture, SerialLoadThenNothingToSendWhileOpen) {
  qbsim::SimOptions o = PtyOptions();
  o.config.Speed = 38400;
  StartSim(o);
  std::string lastPort;
  TConnectChoices ch;
  ch.SetupMethod = 0;
  ch.IpAddress = "10.1.2.3";
  // The load writes the port's path through this pointer, so the string has to outlive the call.
  ch.LastSerialPort = &lastPort;
  ASSERT_EQ(ConnectAndLoad(ui_, slot_, ch, dev_->PtyPath()), 1) << ui_.Message();
  EXPECT_EQ(slot_->Current.Speed, 38400u);
  EXPECT_EQ(slot_->HeartBeatSupport, 1);
  EXPECT_EQ(lastPort, dev_->PtyPath());
  EXPECT_TRUE(slot_->NetChangesEnabled);
  EXPECT_EQ(slot_->Required.IpAddress, "10.1.2.3");  // proposed over the cable
  dev_->ClearReceivedLines();
  // With an empty script and the port still open there is nothing to do, and the exchange reports
  // success. The next check uses ReceivedLines rather than Commands, so even a bare menu request
  // would fail it.
  EXPECT_EQ(Within(2, [&] { return RunExchange(*slot_, ui_, TExchangeMode::Load, ""); }), 1);
  EXPECT_TRUE(dev_->ReceivedLines().empty());
}

// ---- Change scripts over TCP ---------------------------------------------

struct TcpChange {
  // Becomes part of the test's name, so it has to be unique and made of letters, digits and
  // underscores.
  const char* name;
  // Copied to NetChangesEnabled. When false, a changed gateway is left out of the script, while
  // the data port and the access filter are still sent.
  bool netChanges;
  // Edits Required in place after the load. It is a plain function pointer, so the lambdas in the
  // table cannot capture anything.
  void (*change)(TQuillboxParams&);
  std::vector<std::string> received;  // by the device, without empty lines
  // Gets Current after the exchange, that is, what the connection now believes the unit holds.
  void (*check)(const TQuillboxParams&);
};

// SimFixture is a plain test fixture, so the parameter comes in through WithParamInterface;
// TestWithParam would bring in a second ::testing::Test base.
class TcpChanges : public SimFixture, public ::testing::WithParamInterface<TcpChange> {};

TEST_P(TcpChanges, ScriptReachesTheDevice) {
  StartSim(TcpOptions());
  LoadTcp();
  // Has to follow LoadTcp, which creates slot_.
  slot_->NetChangesEnabled = GetParam().netChanges;
  GetParam().change(slot_->Required);
  EXPECT_TRUE(Within(60, [&] { return SendChanges(*slot_, ui_); })) << ui_.Message();
  EXPECT_TRUE(ui_.Messages.empty()) << ui_.Message();
  EXPECT_EQ(Commands(*dev_), GetParam().received);
  GetParam().check(slot_->Current);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, TcpChanges,
    ::testing::Values(TcpChange{"SpeedAndParity",
                                false,
                                [](TQuillboxParams& r) {
                                  // Both values travel in a single line, &B19200&PE, and the
                                  // restart follows as a line of its own.
                                  r.Speed = 19200;
                                  r.Parity = 'E';
                                },
                                {"&B19200&PE", "R"},
                                [](const TQuillboxParams& p) {
                                  EXPECT_EQ(p.Speed, 19200u);
                                  EXPECT_EQ(p.Parity, 'E');
                                }},
                      TcpChange{"FlowRtsCts",
                                false,
                                [](TQuillboxParams& r) { r.FlowControl = 1; },
                                {"&C2", "R"},
                                [](const TQuillboxParams& p) { EXPECT_EQ(p.FlowControl, 1); }},
                      TcpChange{"Gateway",
                                true,
                                [](TQuillboxParams& r) { r.Gateway = "127.0.0.254"; },
                                {"m0.0.0.0g0.0.0.0", "G127.0.0.254R", "M255.255.255.0R"},
                                [](const TQuillboxParams& p) {
                                  EXPECT_EQ(p.Gateway, "127.0.0.254");
                                  // The request never touched the mask, yet the script zeroes it
                                  // together with the old gateway and sends it again after the new
                                  // one. This check proves that it came back unchanged.
                                  EXPECT_EQ(p.SubnetMask, "255.255.255.0");
                                }},
                      TcpChange{"NetworkNotEnabled",
                                false,
                                [](TQuillboxParams& r) {
                                  r.Gateway = "127.0.0.254";
                                  r.DataPort = 2101;
                                },
                                {"J2101", "R"},
                                [](const TQuillboxParams& p) {
                                  // The gateway was requested but not enabled, so it keeps its old
                                  // value, while the data port in the same request goes through as
                                  // J2101.
                                  EXPECT_EQ(p.Gateway, "0.0.0.0");
                                  EXPECT_EQ(p.DataPort, 2101);
                                }},
                      TcpChange{"AccessFilter",
                                false,
                                [](TQuillboxParams& r) { r.SetAccessAddress("127.0.0.1"); },
                                {"n0.0.0.0w0.0.0.0", "W127.0.0.1", "N127.0.0.1R"},
                                [](const TQuillboxParams& p) {
                                  // The filter admits the very address this test connects from, so
                                  // the unit can still be reached after its restart. The single
                                  // address set in the request yields both the W and the N line.
                                  EXPECT_EQ(p.AccessAddress, "127.0.0.1");
                                }}),
    [](const auto& test) { return std::string(test.param.name); });

TEST_F(SimFixture, TcpAddressChangeReconnectsToTheNewAddress) {
  StartSim(TcpOptions());
  LoadTcp();
  slot_->NetChangesEnabled = true;
  slot_->Required.IpAddress = "127.0.0.2";
  EXPECT_TRUE(Within(60, [&] { return SendChanges(*slot_, ui_); })) << ui_.Message();
  EXPECT_EQ(Commands(*dev_), (std::vector<std::string>{"I127.0.0.2R"}));
  EXPECT_EQ(slot_->Address(), "127.0.0.2");
  EXPECT_EQ(slot_->Current.IpAddress, "127.0.0.2");
  EXPECT_EQ(dev_->TcpAddress(), "127.0.0.2");
  // The next exchange goes to the new address too.
  EXPECT_EQ(RunExchange(*slot_, ui_, TExchangeMode::Load, ""), 1) << ui_.Message();
}

TEST_F(SimFixture, TcpSetupOffEndsDoneAndThenRefusesBeforeContact) {
  StartSim(TcpOptions());
  LoadTcp();
  slot_->Required.TcpSetup = 0;
  EXPECT_EQ(BuildChangeScript(*slot_), "%S0\rR\r");
  EXPECT_TRUE(Within(60, [&] { return SendChanges(*slot_, ui_); })) << ui_.Message();
  EXPECT_TRUE(slot_->TcpSetupOff);
  EXPECT_EQ(Commands(*dev_), (std::vector<std::string>{"%S0", "R"}));
  dev_->ClearReceivedLines();
  // Result 0 stands for a unit whose TCP/IP setup is off; failed links give -1 or -2. The
  // TcpSetupOff flag kept from the change above is enough to decide it, so the unit receives not
  // even a menu request.
  EXPECT_EQ(RunExchange(*slot_, ui_, TExchangeMode::Load, ""), 0);
  EXPECT_EQ(ui_.Message(), "[777]|I:H");
  EXPECT_TRUE(dev_->ReceivedLines().empty());
}

TEST_F(SimFixture, TcpRebootComesBack) {
  StartSim(TcpOptions());
  LoadTcp();
  EXPECT_TRUE(Within(30, [&] { return RebootDevice(*slot_, ui_); })) << ui_.Message();
  // Exactly one: a reboot request that was repeated while waiting for the unit would count twice.
  EXPECT_EQ(dev_->RestartCount(), 1);
}

// ---- Serial requests -------------------------------------------------------

TEST_F(SimFixture, SerialChangesFactoryDefaultsAndEraseFlash) {
  StartSim(PtyOptions());
  LoadSerial();
  slot_->Required.Speed = 19200;
  slot_->Required.TcpSetup = 0;
  slot_->Required.IpAddress = "10.0.0.7";
  // The tabs belong to the script only: the unit receives &B19200%S0 without them, and each CR
  // ends a line. Unlike over TCP, no R closes the script. The address is included although the
  // test does not enable network changes, because a load over the cable does that itself.
  EXPECT_EQ(BuildChangeScript(*slot_), "&B19200\t%S0\t\rI10.0.0.7\r");
  EXPECT_TRUE(Within(30, [&] { return SendChanges(*slot_, ui_); })) << ui_.Message();
  EXPECT_EQ(Commands(*dev_), (std::vector<std::string>{"&B19200%S0", "I10.0.0.7"}));
  EXPECT_EQ(slot_->Current.Speed, 19200u);
  EXPECT_EQ(slot_->Current.IpAddress, "10.0.0.7");
  EXPECT_EQ(dev_->Config().TcpSetup, 0);

  // Cleared before each request, so each list below holds the lines of that request alone.
  dev_->ClearReceivedLines();
  EXPECT_TRUE(Within(30, [&] { return RestoreFactoryDefaults(*slot_, ui_); })) << ui_.Message();
  EXPECT_EQ(Commands(*dev_), (std::vector<std::string>{"D0"}));
  // The speed was 19200 after the changes above, so 9600 shows that the defaults really replaced
  // it.
  EXPECT_EQ(dev_->Config().Speed, 9600u);

  dev_->ClearReceivedLines();
  EXPECT_TRUE(Within(30, [&] { return EraseFlash(*slot_, ui_); })) << ui_.Message();
  EXPECT_EQ(Commands(*dev_), (std::vector<std::string>{"F"}));
  EXPECT_TRUE(ui_.Messages.empty()) << ui_.Message();
}

TEST_F(SimFixture, SerialRebootPlasticGoesAwayMetalComesBack) {
  StartSim(PtyOptions());
  LoadSerial();
  EXPECT_TRUE(Within(30, [&] { return RebootDevice(*slot_, ui_); })) << ui_.Message();
  EXPECT_FALSE(slot_->ManualReset);

  qbsim::SimOptions metal = PtyOptions();
  metal.hardware.model = qbsim::Model::Metal;
  // The old connection has to go before the new simulator starts. It belongs to the old terminal,
  // and if it were kept, the next load would count as a second one and hold on to the earlier
  // request.
  slot_.reset();
  StartSim(metal);
  LoadSerial(0);  // chosen as plastic, behaves as metal
  EXPECT_TRUE(Within(30, [&] { return RebootDevice(*slot_, ui_); })) << ui_.Message();
  EXPECT_TRUE(slot_->ManualReset);
}

// The finish over the cable restarts a unit unless it is known to stay in
// its setup mode, or always when forced; a unit that comes back in setup
// mode is left to the hand.
TEST_F(SimFixture, FinishOverCableRestartsUnlessTheUnitStaysInSetup) {
  struct Case {
    qbsim::Model model;
    int chosen;  // the model the user chose
    bool force;
    TCableFinish expected;
    // An empty list means that nothing was sent at all, not even the restart.
    std::vector<std::string> sent;
  };
  // A unit chosen as metal is not restarted unless forced, which is the difference between the
  // second and third rows. The last row is metal but chosen as plastic: R is tried, and the unit's
  // return in setup mode leads to ByHand all the same.
  const Case cases[] = {
      {qbsim::Model::Plastic, 0, false, TCableFinish::Restarted, {"R"}},
      {qbsim::Model::Metal, 1, false, TCableFinish::ByHand, {}},
      {qbsim::Model::Metal, 1, true, TCableFinish::ByHand, {"R"}},
      {qbsim::Model::Metal, 0, false, TCableFinish::ByHand, {"R"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "chosen " << c.chosen << " force " << c.force);
    qbsim::SimOptions o = PtyOptions();
    o.hardware.model = c.model;
    slot_.reset();
    StartSim(o);
    LoadSerial(c.chosen);
    EXPECT_EQ(Within(30, [&] { return FinishOverCable(*slot_, ui_, c.force); }), c.expected)
        << ui_.Message();
    EXPECT_EQ(Commands(*dev_), c.sent);
    EXPECT_TRUE(slot_->ManualReset == (c.expected == TCableFinish::ByHand));
  }
}

TEST_F(SimFixture, ServiceLinesAreTypedAndConfirmed) {
  StartSim(PtyOptions());
  LoadSerial();
  EXPECT_TRUE(SendServiceLines(*slot_, ui_)) << ui_.Message();
  EXPECT_EQ(Commands(*dev_), (std::vector<std::string>{"x0.0", "y0.0"}));
  EXPECT_EQ(ui_.Progress.back(), "<B>Velcor \"!K\" TEA...<B>");
}

// ---- Failures --------------------------------------------------------------

TEST_F(SimFixture, NoDeviceListeningOverTcp) {
  TConnectChoices ch;
  ch.SetupMethod = 1;
  ch.IpAddress = "127.0.0.1";
  ch.ServicePort = 1;  // nothing listens there
  ch.Timeout = 500;
  // A TCP connection that cannot be made gives -2, a serial port that cannot be opened -1. Either
  // way a failed first load leaves slot_ empty.
  EXPECT_EQ(Within(10, [&] { return ConnectAndLoad(ui_, slot_, ch, ""); }), -2);
  EXPECT_EQ(slot_, nullptr);
  // A recorded message holds the text numbers, then after "*:" the values filled into the text,
  // separated by CR when there are several, and after "I:" the icon.
  EXPECT_EQ(ui_.Message(), "[761][763]|*:127.0.0.1|I:X");
}

TEST_F(SimFixture, BadAddressIsNamed) {
  TConnectChoices ch;
  ch.SetupMethod = 1;
  ch.IpAddress = "999.1.1.1";
  ch.Timeout = 300;
  EXPECT_EQ(Within(10, [&] { return ConnectAndLoad(ui_, slot_, ch, ""); }), -2);
  // Refused before any lookup: no resolver decides what it meant.
  EXPECT_EQ(ui_.Message(), "[971]|*:999.1.1.1|I:X");
}

TEST_F(SimFixture, SerialPortThatCannotBeOpenedSaysWhy) {
  TempDir dir;
  const std::string file = dir.file("port.txt");
  { std::ofstream(file) << "not a port"; }
  // Four ways a path can fail to be a port: nothing there, a directory, a regular file, and a
  // device that is no terminal. Each has its own text, with the path filled in twice.
  struct {
    std::string path;
    const char* text;
  } cases[] = {
      {"/dev/qb-no-such-port", "[962]"},
      {dir.path(), "[963]"},
      {file, "[964]"},
      {"/dev/null", "[965]"},
  };
  TConnectChoices ch;
  ch.SetupMethod = 0;
  for (const auto& k : cases) {
    SCOPED_TRACE(k.path);
    EXPECT_EQ(Within(10, [&] { return ConnectAndLoad(ui_, slot_, ch, k.path); }), -1);
    EXPECT_EQ(slot_, nullptr);
    EXPECT_EQ(ui_.Message(), std::string(k.text) + "|*:" + k.path + "\r" + k.path + "|I:X");
  }

  // A port another program holds is busy, not missing.
  StartSim(PtyOptions());
  // Must stay open until the load below has failed, as the port is busy only while this driver
  // holds it.
  TLumCommPortDriver holder(dev_->PtyPath(), 9600, 8, 'N', 1, true, true);
  ASSERT_TRUE(holder.Open());
  EXPECT_EQ(ConnectAndLoad(ui_, slot_, ch, dev_->PtyPath()), -1);
  EXPECT_EQ(ui_.Message(), "[966]|*:" + dev_->PtyPath() + "|I:X");
}

TEST_F(SimFixture, SerialPortWithoutRightsNamesAGroupOnlyWhenJoiningItHelps) {
#if defined(__SANITIZE_THREAD__)
  // The exchange runs a worker thread, and the thread sanitizer cannot start
  // threads in a child forked from a process that has them.
  GTEST_SKIP() << "no threads in a forked child under the thread sanitizer";
#endif
  StartSim(PtyOptions());
  const std::string path = dev_->PtyPath();
  struct stat st {};
  ASSERT_EQ(stat(path.c_str(), &st), 0);
  const group* g = getgrgid(st.st_gid);
  // An id without a name in the system's database falls back to its number. The names are copied
  // into strings at once, because the records belong to the C library and later lookups may
  // overwrite them.
  const std::string groupName = g ? g->gr_name : std::to_string(st.st_gid);
  const passwd* owner = getpwuid(st.st_uid);
  const std::string ownerName = owner ? owner->pw_name : std::to_string(st.st_uid);
  struct {
    mode_t mode;
    std::string message;
  } cases[] = {
      // The group may read and write: joining it is the way in.
      {0660, "[787]|*:" + path + "\r" + path + "\r" + groupName + "\r" + groupName + "|I:X"},
      // A terminal's group may only write to it; a port of its owner alone.
      // Joining the group would not help, so none is named.
      {0620, "[967]|*:" + path + "\r" + path + "\r" + ownerName + "|I:X"},
      {0600, "[967]|*:" + path + "\r" + path + "\r" + ownerName + "|I:X"},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.mode);
    ASSERT_EQ(chmod(path.c_str(), k.mode), 0);
    TempDir home;
    // Root may open a port whatever its mode, so the attempt is made without those rights. It runs
    // in a forked child, whose changes to memory never reach this process; hence it uses its own
    // ui and connection instead of the fixture's.
    RunUnprivileged(home.path(), [&] {
      TConnectChoices ch;
      ch.SetupMethod = 0;
      TRecordingUi denied;
      std::unique_ptr<TQuillboxConnection> none;
      EXPECT_EQ(ConnectAndLoad(denied, none, ch, path), -1);
      EXPECT_EQ(denied.Message(), k.message);
    });
  }
}

TEST_F(SimFixture, NoEchoEndsByItsDeadlineTcp) {
  StartSim(TcpOptions());
  LoadTcp();
  qbsim::Faults f;
  f.noEcho = true;
  // Set only after the load, which has to succeed first. From here on the typed change line is not
  // echoed, and the exchange must give up by itself.
  dev_->SetFaults(f);
  slot_->Required.Speed = 19200;
  EXPECT_FALSE(Within(15, [&] { return SendChanges(*slot_, ui_); }));
  EXPECT_EQ(ui_.Message(), "[764]|I:X");
}

TEST_F(SimFixture, NoEchoEndsByItsDeadlineSerial) {
  StartSim(PtyOptions());
  LoadSerial();
  qbsim::Faults f;
  f.noEcho = true;
  dev_->SetFaults(f);
  slot_->Required.Speed = 19200;
  EXPECT_FALSE(Within(10, [&] { return SendChanges(*slot_, ui_); }));
  EXPECT_EQ(ui_.Message(), "[764]|I:X");
}

TEST_F(SimFixture, LinkDroppedInTheMiddle) {
  StartSim(TcpOptions());
  LoadTcp();
  qbsim::Faults f;
  f.dropAfter = 1;  // the settings line is answered, the next one is cut
  dev_->SetFaults(f);
  slot_->NetChangesEnabled = true;
  slot_->Required.Speed = 19200;
  // The speed makes one line and the filter three (n and w zeroed, then W, then N), four in all.
  // With dropAfter at 1 the link breaks after the speed line, which makes this a partial success.
  slot_->Required.SetAccessAddress("127.0.0.1");
  EXPECT_FALSE(Within(30, [&] { return SendChanges(*slot_, ui_); }));
  // One of four lines done: the partial prefix and the link error.
  EXPECT_EQ(ui_.Message(), "[774][776]|I:X\xA6!");
  EXPECT_EQ(slot_->LinkHistory, 2);
}

TEST_F(SimFixture, DeviceThatNeverComesBack) {
  qbsim::SimOptions o = TcpOptions();
  // Can be set from the start, since it takes effect only when the unit restarts; the load before
  // that works normally.
  o.faults.neverReturns = true;
  StartSim(o);
  LoadTcp();
  slot_->Required.Speed = 19200;
  EXPECT_FALSE(Within(40, [&] { return SendChanges(*slot_, ui_); }));
  // The settings line was done and the restart was asked for: both count.
  EXPECT_EQ(ui_.Message(), "[775][780]|I:Oki\xA6!(-40,51)");
  // No reload could confirm the speed, as the unit never returned. The record is updated because
  // the line itself was completed.
  EXPECT_EQ(slot_->Current.Speed, 19200u);
  // The next attempt finds no device and says that the link was lost before.
  EXPECT_EQ(Within(20, [&] { return RunExchange(*slot_, ui_, TExchangeMode::Load, ""); }), -1);
  // The first text is 762 here, where a unit that was never reached gives 761, as in
  // NoDeviceListeningOverTcp.
  EXPECT_EQ(ui_.Message(), "[762][763]|*:127.0.0.1|I:X");
}

TEST_F(SimFixture, TcpAdministrationOffRefusesTheConnection) {
  qbsim::SimOptions o = TcpOptions();
  o.config.TcpSetup = 0;
  StartSim(o);
  TExchangeReport report;
  TConnectChoices ch = TcpChoices();
  // The exchange fills the report through this pointer, so the report must live until the load
  // returns.
  ch.Report = &report;
  EXPECT_EQ(Within(10, [&] { return ConnectAndLoad(ui_, slot_, ch, ""); }), 0);
  // One message, which quotes the unit.
  EXPECT_EQ(ui_.Messages, std::vector<std::string>{
                              "[948]|*:Remote administration is disabled (TCP/IP setup Off).|I:H"});
  // The unit sends its refusal and closes without ever showing a prompt. The three flags together
  // tell this from a link lost in the middle of the dialogue.
  EXPECT_FALSE(report.PromptSeen);
  EXPECT_TRUE(report.PeerClosed);
  EXPECT_TRUE(report.ClosedBeforePrompt);
}

// Over TCP the session's own events are noted beside the bytes; a serial
// port has no session, and its trace holds the dialogue alone.
TEST_F(SimFixture, TraceFileHoldsEveryByte) {
  const std::vector<std::string> session = {"... QBC Forced to disconnect ...\r\n",
                                            "*** QBC Connected ***\r\n"};
  for (const bool serial : {false, true}) {
    SCOPED_TRACE(serial ? "serial" : "tcp");
    slot_.reset();
    StartSim(serial ? PtyOptions() : TcpOptions());
    TempDir dir;
    TConnectChoices ch = serial ? TConnectChoices{} : TcpChoices();
    ch.TraceFile = dir.file("test_qbc.txt");
    ASSERT_EQ(ConnectAndLoad(ui_, slot_, ch, serial ? dev_->PtyPath() : ""), 1) << ui_.Message();
    // The connection in slot_ still exists here, so the trace must be in the file by the end of
    // the load and not just when the connection is destroyed.
    std::string trace = ReadWholeFile(ch.TraceFile);
    // What was sent is marked with >>> and its CR is written as <Enter>. The last part is the
    // unit's own prompt, so both directions are covered.
    for (const char* part : {">>><Enter>\r\n", ">>>&C?<Enter>\r\n", "VEV51> "})
      EXPECT_NE(trace.find(part), std::string::npos) << part;
    // One check for both links: over TCP each session line must be found, over the cable it must
    // be absent.
    for (const std::string& part : session)
      EXPECT_EQ(trace.find(part) != std::string::npos, !serial) << part;
  }
  // Without diagnosis the name is empty. With it the name has no directory, so the trace goes to
  // the working directory.
  EXPECT_EQ(TraceFileForDiag(0), "");
  EXPECT_EQ(TraceFileForDiag(1), "test_qbc.txt");
}

}  // namespace
