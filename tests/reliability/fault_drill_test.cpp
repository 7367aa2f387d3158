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

#include "config/app_settings.h"
#include "device/change_check.h"
#include "device/change_scripts.h"
#include "device/connection.h"
#include "device/exchange.h"
#include "lang/lang.h"
#include "resources/container.h"
#include "resources/modules.h"
#include "settings/run_unprivileged.h"
#include "sim/device.h"
#include "support/exchange_ui.h"
#include "support/process.h"
#include "support/sim_process.h"
#include "support/temp_dir.h"
#include "support/wait.h"
#include "util/startup.h"
#include "util/text.h"

namespace {

using Clock = std::chrono::steady_clock;

// The command lines of a script as the device receives them: TABs removed,
// empty lines left out.
std::vector<std::string> ScriptCommands(const std::string& script) {
  std::vector<std::string> out;
  for (std::string line : SplitLines(script)) {
    std::erase(line, '\t');
    if (!line.empty()) out.push_back(line);
  }
  return out;
}

std::vector<std::string> DeviceCommands(const qbsim::SimDevice& dev_) {
  std::vector<std::string> out;
  for (const auto& l : dev_.ReceivedLines())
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
    dev_ = std::make_unique<qbsim::SimDevice>(std::move(o));
    std::string error;
    ASSERT_TRUE(dev_->Start(&error)) << error;
    // The simulator sends its greeting when the port is first opened; on a
    // cable it is long gone by then. Left for the engine, it raced the
    // engine's wait for a quiet line: a simulator thread that a loaded
    // machine held up for a moment looked quiet, and the first request went
    // into the middle of the greeting. At the real speed the greeting still
    // arriving is part of the case under test.
    if (link == TLink::Serial && baud == 0) DrainGreeting(dev_->PtyPath());
  }
  TConnectChoices Choices() const {
    TConnectChoices ch;
    ch.SetupMethod = link_ == TLink::Tcp ? 1 : 0;
    ch.IpAddress = "127.0.0.1";
    ch.ServicePort = dev_->TcpPort();
    ch.Timeout = 2000;
    // QB_DRILL_TRACE=FILE keeps every byte of a case, to see why it failed.
    if (const char* t = std::getenv("QB_DRILL_TRACE")) ch.TraceFile = t;
    return ch;
  }
  int Load() {
    const auto t0 = Clock::now();
    const int r =
        ConnectAndLoad(ui_, slot_, Choices(), link_ == TLink::Serial ? dev_->PtyPath() : "");
    EXPECT_LT(Clock::now() - t0, std::chrono::seconds(30));
    return r;
  }
  void LoadAndArm(qbsim::Faults faults) {
    ASSERT_EQ(Load(), 1) << ui_.Message();
    DeriveRequired(*slot_, slot_->Current);
    dev_->ClearReceivedLines();
    dev_->SetFaults(faults);
  }
  // A request with a change in every group the link may send: several
  // lines over TCP, each with its own reconnect.
  void RequestChanges() {
    slot_->NetChangesEnabled = true;
    slot_->Required.Speed = 19200;
    slot_->Required.Parity = 'E';
    slot_->Required.DataPort = 2101;
    slot_->Required.SetAccessAddress("127.0.0.1");
  }
  bool Send() {
    const auto t0 = Clock::now();
    const bool ok = SendChanges(*slot_, ui_);
    EXPECT_LT(Clock::now() - t0, std::chrono::seconds(60));
    return ok;
  }

  TLink link_ = TLink::Tcp;
  std::unique_ptr<qbsim::SimDevice> dev_;
  TRecordingUi ui_{90};
  std::unique_ptr<TQuillboxConnection> slot_;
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
  const std::vector<std::string> lines = ScriptCommands(BuildChangeScript(*slot_).Text());
  ASSERT_LT(c.step, static_cast<int>(lines.size()));

  ASSERT_GE(c.step, 0);
  // A drop before the line's echo is a lost line, also on a line that
  // restarts the unit: only a drop after that echo is the restart.
  EXPECT_FALSE(Send()) << ::testing::PrintToString(lines);
  // The line that was cut is the last the device saw the start of; nothing
  // after it was sent.
  const std::vector<std::string> sent = DeviceCommands(*dev_);
  EXPECT_EQ(sent, std::vector<std::string>(lines.begin(), lines.begin() + c.step + 1));
  ExpectCurrentIsDevice(slot_->Current, dev_->Config());
  const std::string why = c.link == TLink::Tcp ? "[776]" : "[764]";
  EXPECT_EQ(ui_.Message(), c.step == 0 ? why + "|I:X" : "[774]" + why + "|I:X\xA6!");
}

std::string DropName(const ::testing::TestParamInfo<DropCase>& info) {
  return std::string(info.param.link == TLink::Tcp ? "Tcp" : "Serial") + "Line" +
         std::to_string(info.param.step);
}

INSTANTIATE_TEST_SUITE_P(Steps, DropDuringChanges,
                         ::testing::Values(DropCase{TLink::Tcp, 0}, DropCase{TLink::Tcp, 1},
                                           DropCase{TLink::Tcp, 2}, DropCase{TLink::Tcp, 3},
                                           DropCase{TLink::Serial, 0}, DropCase{TLink::Serial, 1}),
                         DropName);

// ---- The check after a change, with the link dropped at every line ---------

// The device's record in the program's form, to hold against a request.
TQuillboxParams AsParams(const qbsim::DeviceConfig& d) {
  TQuillboxParams p;
  p.MacAddress = d.MacAddress;
  p.DownloadMethod = d.DownloadMethod;
  p.VirtualTerminal = d.VirtualTerminal;
  p.Speed = d.Speed;
  p.DataBits = d.DataBits;
  p.Parity = d.Parity;
  p.StopBits = d.StopBits;
  p.FlowControl = d.FlowControl;
  p.IpAddress = d.IpAddress;
  p.DataPort = d.DataPort;
  p.SubnetMask = d.SubnetMask;
  p.Gateway = d.Gateway;
  p.AccessAddress = d.AccessAddress;
  p.AccessMask = d.AccessMask;
  p.XPortLow = d.XPortLow;
  p.XPortHigh = d.XPortHigh;
  p.YPortLow = d.YPortLow;
  p.YPortHigh = d.YPortHigh;
  p.TcpSetup = d.TcpSetup;
  return p;
}

struct CheckDropCase {
  TLink link;
  int step;        // the command line (from 0) on which the link drops
  bool afterEcho;  // the line was carried out and echoed first
};

class CheckAfterDrop : public FaultDrill, public ::testing::WithParamInterface<CheckDropCase> {};

// Whatever the line, the result says what the unit holds or that it is not
// known: never a success the unit's screen did not show, never the old
// values after the unit took some, never the engine's guess of how many
// changes were made.
TEST_P(CheckAfterDrop, TellsWhatTheUnitHoldsOrThatItIsUnknown) {
  const CheckDropCase c = GetParam();
  StartSim(c.link);
  LoadAndArm({});
  RequestChanges();
  slot_->Required.Gateway = "127.0.0.254";  // the mask and gateway are cleared on the way
  const std::vector<std::string> lines = ScriptCommands(BuildChangeScript(*slot_).Text());
  ASSERT_LT(c.step, static_cast<int>(lines.size())) << ::testing::PrintToString(lines);
  const std::string& dropped = lines[static_cast<std::size_t>(c.step)];
  qbsim::Faults f;
  f.dropLine = dropped;
  f.dropAfterEcho = c.afterEcho;
  dev_->SetFaults(f);
  const TQuillboxParams requested = slot_->Required;

  const TChangeResult r =
      SendAndCheckChanges(*slot_, ui_, [](const std::vector<TParamField>& fields) {
        std::string names;
        for (TParamField field : fields) names += std::to_string(static_cast<int>(field)) + ";";
        return names;
      });
  const TQuillboxParams device = AsParams(dev_->Config());
  const std::vector<TParamField> differ = FieldsNotTaken(ComparedFields(), requested, device);
  SCOPED_TRACE(dropped + " " + r.Message);
  EXPECT_EQ(r.Message.find("[774]"), std::string::npos);
  EXPECT_EQ(r.Message.find("[775]"), std::string::npos);

  // Over TCP a drop after the echo of a restarting line is the restart
  // itself: the change goes on to its end.
  if (c.link == TLink::Tcp && c.afterEcho && dropped.back() == 'R') {
    EXPECT_EQ(r.Verdict, TChangeVerdict::Verified);
    EXPECT_TRUE(differ.empty()) << ::testing::PrintToString(differ);
    EXPECT_FALSE(r.ExchangeFailed);
    return;
  }
  EXPECT_TRUE(r.ExchangeFailed);
  EXPECT_EQ(DeviceCommands(*dev_),
            std::vector<std::string>(lines.begin(), lines.begin() + c.step + 1));
  // The line whose echo came is sent; the one lost before it is not.
  EXPECT_EQ(r.LinesSent, c.step + (c.afterEcho ? 1 : 0));
  if (c.link == TLink::Serial) {
    // The unit went silent: what it holds cannot be read.
    EXPECT_EQ(r.Verdict, TChangeVerdict::Unverified);
    EXPECT_TRUE(r.ReadFailed);
    EXPECT_NE(r.Message.find("[953]"), std::string::npos);
    return;
  }
  // The unit is read again: Current is what it holds, and every requested
  // field it holds otherwise is named.
  ASSERT_TRUE(r.ReadAfterFailure);
  ExpectCurrentIsDevice(slot_->Current, dev_->Config());
  EXPECT_EQ(slot_->Current.Gateway, device.Gateway);
  EXPECT_EQ(slot_->Current.SubnetMask, device.SubnetMask);
  EXPECT_EQ(r.Differ, differ);
  ASSERT_FALSE(differ.empty());
  const bool nothingTaken = c.step == 0 && !c.afterEcho;
  EXPECT_EQ(r.Verdict, nothingTaken ? TChangeVerdict::Failed : TChangeVerdict::NotTaken);
  EXPECT_NE(r.Message.find(nothingTaken ? "[956]" : "[954]"), std::string::npos);
}

std::vector<CheckDropCase> CheckDropCases() {
  // TCP: the settings line, the clearing of mask and gateway, G..R, M..R,
  // the clearing of the filter, W, N..R. Serial: the settings line, G, W, N.
  std::vector<CheckDropCase> cases;
  for (bool afterEcho : {false, true}) {
    for (int step = 0; step < 7; ++step) cases.push_back({TLink::Tcp, step, afterEcho});
    for (int step = 0; step < 4; ++step) cases.push_back({TLink::Serial, step, afterEcho});
  }
  return cases;
}

std::string CheckDropName(const ::testing::TestParamInfo<CheckDropCase>& info) {
  return std::string(info.param.link == TLink::Tcp ? "Tcp" : "Serial") + "Line" +
         std::to_string(info.param.step) + (info.param.afterEcho ? "AfterEcho" : "BeforeEcho");
}

INSTANTIATE_TEST_SUITE_P(Lines, CheckAfterDrop, ::testing::ValuesIn(CheckDropCases()),
                         CheckDropName);

// The settings line went through; the restart after it was lost before its
// echo. The unit shows the new values, but nothing says they are in force.
TEST_F(FaultDrill, RestartLostAfterTheSettingsLineIsNotASuccess) {
  StartSim(TLink::Tcp);
  LoadAndArm({});
  slot_->Required.Speed = 19200;
  ASSERT_EQ(ScriptCommands(BuildChangeScript(*slot_).Text()),
            (std::vector<std::string>{"&B19200", "R"}));
  qbsim::Faults f;
  f.dropLine = "R";
  dev_->SetFaults(f);
  const TChangeResult r = SendAndCheckChanges(*slot_, ui_, {});
  EXPECT_EQ(r.Verdict, TChangeVerdict::Unverified) << r.Message;
  EXPECT_TRUE(r.ReadAfterFailure);
  EXPECT_TRUE(r.Differ.empty());
  EXPECT_EQ(r.LinesSent, 1);
  EXPECT_EQ(slot_->Current.Speed, 19200u);
  EXPECT_EQ(dev_->RestartCount(), 0);
  EXPECT_NE(r.Message.find("[955]"), std::string::npos) << r.Message;
  EXPECT_EQ(r.Message.find("[769]"), std::string::npos) << r.Message;
}

// ---- Dropped link while loading --------------------------------------------

// A load asks the menu with empty lines, which the fault lets through, and
// then the flow-control submenu: that is where the link is cut.
TEST_F(FaultDrill, LinkCutWhileLoadingOverTcp) {
  qbsim::Faults f;
  f.dropAfter = 0;
  StartSim(TLink::Tcp, f);
  EXPECT_EQ(Load(), 0);
  EXPECT_EQ(ui_.Message(), "[776]|I:X");
  EXPECT_EQ(slot_, nullptr);  // a first load that fails leaves no connection behind
}

TEST_F(FaultDrill, LinkCutWhileLoadingOverSerial) {
  qbsim::Faults f;
  f.dropAfter = 0;
  StartSim(TLink::Serial, f);
  EXPECT_EQ(Load(), 0);
  EXPECT_EQ(ui_.Message(), "[764]|I:X");
  EXPECT_EQ(slot_, nullptr);
}

// ---- No echo, garbage, slow prompts, slow lines ----------------------------

TEST_F(FaultDrill, NoEchoStopsAtTheFirstLine) {
  for (TLink link : {TLink::Tcp, TLink::Serial}) {
    SCOPED_TRACE(link == TLink::Tcp ? "tcp" : "serial");
    slot_.reset();
    ui_.Messages.clear();
    StartSim(link);
    qbsim::Faults f;
    f.noEcho = true;
    LoadAndArm(f);
    RequestChanges();
    const std::vector<std::string> lines = ScriptCommands(BuildChangeScript(*slot_).Text());
    EXPECT_FALSE(Send());
    EXPECT_EQ(ui_.Message(), "[764]|I:X");
    EXPECT_EQ(DeviceCommands(*dev_), std::vector<std::string>(lines.begin(), lines.begin() + 1));
    ExpectCurrentIsDevice(slot_->Current, dev_->Config());
  }
}

TEST_F(FaultDrill, GarbageInTheScreenStillReadsTheDevice) {
  for (TLink link : {TLink::Tcp, TLink::Serial}) {
    SCOPED_TRACE(link == TLink::Tcp ? "tcp" : "serial");
    slot_.reset();
    qbsim::Faults f;
    f.garbage = true;
    StartSim(link, f);
    ASSERT_EQ(Load(), 1) << ui_.Message();
    ExpectCurrentIsDevice(slot_->Current, dev_->Config());
    DeriveRequired(*slot_, slot_->Current);
    slot_->Required.Speed = 38400;
    EXPECT_TRUE(Send()) << ui_.Message();
    EXPECT_EQ(dev_->Config().Speed, 38400u);
    ExpectCurrentIsDevice(slot_->Current, dev_->Config());
  }
}

TEST_F(FaultDrill, PromptLateButWithinTheDeadline) {
  for (TLink link : {TLink::Tcp, TLink::Serial}) {
    SCOPED_TRACE(link == TLink::Tcp ? "tcp" : "serial");
    slot_.reset();
    qbsim::Faults f;
    f.slowPromptMs = 700;  // the shortest wait is 1000 ms (serial, after the flow query)
    StartSim(link, f);
    ASSERT_EQ(Load(), 1) << ui_.Message();
    ExpectCurrentIsDevice(slot_->Current, dev_->Config());
  }
}

TEST_F(FaultDrill, PromptLaterThanTheDeadline) {
  for (TLink link : {TLink::Tcp, TLink::Serial}) {
    SCOPED_TRACE(link == TLink::Tcp ? "tcp" : "serial");
    slot_.reset();
    StartSim(link);
    LoadAndArm({});
    qbsim::Faults f;
    f.slowPromptMs = 3500;
    dev_->SetFaults(f);
    slot_->Required.Speed = 19200;
    EXPECT_FALSE(Send());
    // Over TCP a read that waits longer than the time-out is a link error;
    // over the cable the echo came, so the line is taken as done but its
    // confirmation as missing.
    EXPECT_EQ(ui_.Message(), link == TLink::Tcp ? "[776]|I:X" : "[775][764]|I:!\xA6!(-40,51)");
    // Over TCP the menu that would have shown the new speed never came;
    // over the cable the echoed line is assumed to have taken effect.
    EXPECT_EQ(slot_->Current.Speed, link == TLink::Tcp ? 9600u : 19200u);
  }
}

// The cable runs at 9600 baud, the setup mode's only speed: a menu takes a
// second to arrive, and every extra Enter the engine sends (it answers each
// prompt with one) queues another second of output. Each step still ends
// within its deadline; what is read or sent is what the device showed.
TEST_F(FaultDrill, SerialLineAtItsRealSpeed) {
  StartSim(TLink::Serial, {}, 9600);
  const int loaded = Load();
  if (loaded != 1) {
    EXPECT_EQ(loaded, 0);
    EXPECT_EQ(ui_.Message(), "[764]|I:X");
    return;
  }
  ExpectCurrentIsDevice(slot_->Current, dev_->Config());
  DeriveRequired(*slot_, slot_->Current);
  slot_->Required.Speed = 19200;
  const std::vector<std::string> lines = ScriptCommands(BuildChangeScript(*slot_).Text());
  if (Send()) {
    EXPECT_EQ(DeviceCommands(*dev_).back(), lines.back());
    EXPECT_EQ(dev_->Config().Speed, 19200u);
  } else {
    EXPECT_EQ(ui_.Message().substr(0, 5), "[764]");
  }
  EXPECT_EQ(slot_->Current.Speed, dev_->Config().Speed);
}

// ---- A device that never comes back, a port that disappears ----------------

TEST_F(FaultDrill, DeviceThatNeverComesBackAfterItsRestart) {
  qbsim::Faults f;
  f.neverReturns = true;
  StartSim(TLink::Tcp, f);
  LoadAndArm(f);
  slot_->Required.Speed = 19200;
  EXPECT_FALSE(Send());
  // The settings line was answered and the restart asked for: both count.
  EXPECT_EQ(ui_.Message(), "[775][780]|I:Oki\xA6!(-40,51)");
  EXPECT_EQ(slot_->Current.Speed, 19200u);
  EXPECT_EQ(dev_->Config().Speed, 19200u);
}

// The link goes away in the middle of an exchange: the simulator is switched
// off while the engine waits for the prompt of the first line. Whether the
// echo of that line came before the link went decides the outcome, so the
// test decides it: with the echo read (the engine's trace holds it) or with
// a device that echoes nothing.
TEST_F(FaultDrill, PortDisappearsInTheMiddle) {
  struct Case {
    TLink link;
    bool echo;
    const char* message;
  } cases[] = {
      // Over TCP the link error ends the line at once, not done.
      {TLink::Tcp, true, "[776]|I:X"},
      {TLink::Tcp, false, "[776]|I:X"},
      // The cable just goes quiet: with the echo in, the line counts as done
      // (one of several) and its values are assumed in Current.
      {TLink::Serial, true, "[774][764]|I:!\xA6!"},
      {TLink::Serial, false, "[764]|I:X"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.link == TLink::Tcp ? "tcp" : "serial") +
                 (c.echo ? ", echo read" : ", no echo"));
    slot_.reset();
    ui_.Messages.clear();
    StartSim(c.link);
    qbsim::Faults f;
    f.slowPromptMs = 1000;
    f.noEcho = !c.echo;
    LoadAndArm(f);
    RequestChanges();
    TempDir dir;
    slot_->TraceFile = dir.file("trace.txt");
    const std::vector<std::string> lines = ScriptCommands(BuildChangeScript(*slot_).Text());
    std::thread pull([&] {
      // A bare CR (a menu request) may come first; the link goes once the
      // command is there, and with an echo once the engine has read it.
      const std::string echo = lines.front() + "\r\n";
      EXPECT_TRUE(WaitFor([&] {
        return !DeviceCommands(*dev_).empty() &&
               (!c.echo || ReadWholeFile(slot_->TraceFile).find(echo) != std::string::npos);
      }));
      dev_->Stop();
    });
    EXPECT_FALSE(Send());
    pull.join();
    // The first line reached the device; nothing after it was sent.
    EXPECT_EQ(DeviceCommands(*dev_), std::vector<std::string>(lines.begin(), lines.begin() + 1));
    EXPECT_EQ(ui_.Message(), c.message);
    if (c.link == TLink::Serial && c.echo) {
      EXPECT_EQ(slot_->Current.Speed, 19200u);
    }
  }
}

// A line that sets several values counts once among the lines done.
TEST_F(FaultDrill, DeviceGoneAfterALongLineAndItsRestart) {
  qbsim::Faults f;
  f.neverReturns = true;
  StartSim(TLink::Tcp, f);
  LoadAndArm(f);
  slot_->Required.Speed = 19200;
  slot_->Required.Parity = 'E';
  slot_->Required.DataPort = 2101;
  EXPECT_FALSE(Send());
  EXPECT_EQ(ui_.Message(), "[775][780]|I:Oki\xA6!(-40,51)");
  ExpectCurrentIsDevice(slot_->Current, dev_->Config());
}

// ---- Files -------------------------------------------------------------------

// The settings folder turns read-only while the program runs: saving at the
// end fails quietly and leaves the old file whole, with nothing beside it.
TEST(FaultDrillFiles, SettingsFolderTurnsReadOnly) {
  TempDir dir;
  RunUnprivileged(dir.path(), [&] {
    const std::string folder = dir.file("prog/");
    ASSERT_TRUE(std::filesystem::create_directory(folder));
    const std::string ini = folder + "QBSetup.INI";
    const std::string old = "[Quillbox]\r\nQuillboxIP=192.168.1.50\r\n\r\n";
    WriteWholeFile(ini, old);
    SetProgramFolder(folder);
    SetAppName("QBSetup");
    ResetAppSettingsForTest();
    LoadAppSettings();
    EXPECT_EQ(AppSettings().QuillboxIP, "192.168.1.50");
    AppSettings().QuillboxIP = "10.0.0.7";

    chmod(folder.c_str(), 0555);
    SaveAppSettings(true);
    chmod(folder.c_str(), 0755);
    EXPECT_EQ(ReadWholeFile(ini), old);
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(folder))
      names.push_back(e.path().filename().string());
    EXPECT_EQ(names, std::vector<std::string>{"QBSetup.INI"});
    ResetAppSettingsForTest();
  });
}

// A program file whose appended block was cut off (a copy that stopped
// early): no entry of the block is taken, not even one that is whole, and
// the program still runs, naming what it lacks.
TEST(FaultDrillFiles, ProgramFileWithItsBlockCutOff) {
  const char* bin = std::getenv("QB_BIN_DIR");
  ASSERT_NE(bin, nullptr);
  const std::string program = std::string(bin) + "/qbsetup-cli";
  const std::string whole = ReadWholeFile(program);
  const TContainerInfo info = InspectContainer(whole);
  ASSERT_TRUE(info.CatalogueValid);
  ASSERT_GE(info.Lines.size(), 2u);
  const TCatalogueLine& last = info.Lines.back();

  TempDir dir;
  const std::string copy = dir.file("qbsetup-cli");
  const std::size_t cuts[] = {whole.size() - 1, whole.size() - kTrailerSize,
                              info.CatalogueOffset + info.CatalogueSize / 2,
                              static_cast<std::size_t>(last.Offset + last.Size / 2),
                              static_cast<std::size_t>(info.ImageSize)};
  for (std::size_t cut : cuts) {
    SCOPED_TRACE("cut at " + std::to_string(cut));
    WriteWholeFile(copy, whole.substr(0, cut));
    ResetModuleTable();
    SetRunningProgramFile(copy);
    EXPECT_FALSE(LoadContainer(copy));
    for (std::size_t i = 1; i < info.Lines.size(); ++i)
      EXPECT_EQ(ModuleText(info.Lines[i].Name), "") << info.Lines[i].Name;
  }
  ResetModuleTable();
  SetRunningProgramFile("");

  // The cut program itself, against the simulator.
  chmod(copy.c_str(), 0755);
  qbsim::SimOptions o;
  o.tcpAddress = "127.0.0.1";
  qbsim::SimDevice dev(o);
  std::string error;
  ASSERT_TRUE(dev.Start(&error)) << error;
  const TRun run =
      RunProgram(copy, {"--tcp", "127.0.0.1:" + std::to_string(dev.TcpPort()), "show"});
  const std::string out = run.out + run.err;
  EXPECT_EQ(run.code, 0) << out;
  EXPECT_NE(out.find("texts of language"), std::string::npos) << out;
  EXPECT_NE(out.find("speed              9600"), std::string::npos) << out;
}

}  // namespace
