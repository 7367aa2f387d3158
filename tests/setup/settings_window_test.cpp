// The settings window on a connection filled by hand: what is marked, what
// Apply and Restore Original Values offer, the lists, and what a wrong
// address in a request field does.
#include "ui/setup/settings_window.h"

#include <QApplication>
#include <QKeyEvent>
#include <cstdio>

#include "device/console_ui.h"
#include "device/exchange.h"
#include "lang/lang.h"
#include "setup/setup_fixture.h"
#include "sim/device.h"
#include "ui/kit/message_dialog.h"
#include "ui/kit/progress_window.h"

namespace {

TQuillboxParams DeviceValues() {
  TQuillboxParams p;
  p.Firmware = "HW 2.1 plastic case";
  p.MacAddress = "00:20:4A:8C:11:05";
  p.DownloadMethod = 2;
  p.VirtualTerminal = 1;
  p.Speed = 9600;
  p.DataBits = 8;
  p.Parity = 'N';
  p.StopBits = 1;
  p.FlowControl = 0;
  p.IpAddress = "192.168.1.200";
  p.DataPort = 23;
  p.SubnetMask = "255.255.255.0";
  p.Gateway = "0.0.0.0";
  p.AccessAddress = "0.0.0.0";
  p.AccessMask = "0.0.0.0";
  p.TcpSetup = 1;
  return p;
}

struct SettingsWindowTest : SetupTest {
  TQuillboxConnection c;
  void Prepare(bool serial) {
    c.SerialMode = serial;
    c.Current = c.Original = DeviceValues();
    DeriveRequired(c, c.Current);
    c.HeartBeatSupport = 1;
  }
};

}  // namespace

TEST_F(SettingsWindowTest, MarksRequestsAndDifferencesSinceTheFirstRead) {
  Prepare(true);
  // The device already runs at 19200 (an earlier Apply of this run).
  c.Current.Speed = 19200;
  DeriveRequired(c, c.Current);
  auto* w = new TWQB(nullptr, c);

  EXPECT_EQ(w->WQB_Edi_Cur_BaudRate->Text(), "19200");
  EXPECT_EQ(w->WQB_Edi_Cur_BaudRate->Font().Color(), clMaroon);
  EXPECT_EQ(w->WQB_Edi_Cur_DataBits->Font().Color(), clWindowText);
  EXPECT_EQ(w->WQB_Edi_Cur->Font().Color(), clMaroon);
  EXPECT_EQ(w->WQB_Edi_Cur_Parity->Text().substr(0, 3), "N (");
  EXPECT_FALSE(w->WQB_FOK->FOK_Act_Apply->Enabled());
  EXPECT_EQ(w->WQB_Edi_Req->Font().Style(), 0u);
  EXPECT_TRUE(w->WQB_Btn_RestoreOrig->Enabled());
  EXPECT_FALSE(w->WQB_Chb_ReqNetEnable->Visible())
      << "serial cable: network changes always allowed";
  EXPECT_TRUE(w->WQB_Edi_Req_IP->Enabled());
  ASSERT_TRUE(w->WQB_Btn_EraseFlash);
  ASSERT_TRUE(w->WQB_Btn_FactoryDefaults);
  EXPECT_FALSE(w->WQB_Btn_EraseFlash->Visible()) << "hidden until the mouse finds it";
  EXPECT_NE(w->Caption().find("RS232"), std::string::npos) << w->Caption();

  // A request: red in its field, bold red in the header, Apply offered.
  w->WQB_FCE_roReq_Parity->FCE_Edi->SetText(w->WQB_FCE_roReq_Parity->FCE_Cbx->Items()[2]);
  EXPECT_EQ(c.Required.Parity, 'E');
  EXPECT_EQ(w->WQB_FCE_roReq_Parity->FCE_Edi->Font().Color(), clRed);
  EXPECT_EQ(w->WQB_FCE_Req_BaudRate->FCE_Edi->Font().Color(), clWindowText);
  EXPECT_TRUE(w->WQB_FOK->FOK_Act_Apply->Enabled());
  EXPECT_EQ(w->WQB_Edi_Req->Font().Style(), static_cast<unsigned>(fsBold));
  EXPECT_EQ(w->WQB_Edi_Req->Font().Color(), clRed);

  // Restore Original Values asks for what was read first.
  w->WQB_Btn_RestoreOrig->Click();
  EXPECT_EQ(c.Required.Speed, 9600u);
  EXPECT_EQ(c.Required.Parity, 'N');
  EXPECT_EQ(w->WQB_FCE_Req_BaudRate->Value(), "9600");
  EXPECT_EQ(w->WQB_FCE_Req_BaudRate->FCE_Edi->Font().Color(), clRed);
  EXPECT_FALSE(w->WQB_Btn_RestoreOrig->Enabled()) << "the request is the original already";

  // Cancel forgets what was asked since the window opened.
  w->FOK_CancelExecute(w);
  EXPECT_EQ(c.Required.Speed, 19200u);
  delete w;
}

TEST_F(SettingsWindowTest, NothingChangedYetOffersNoRestore) {
  Prepare(true);
  auto* w = new TWQB(nullptr, c);
  EXPECT_FALSE(w->WQB_Btn_RestoreOrig->Enabled());
  EXPECT_EQ(w->WQB_Edi_Cur->Font().Color(), clWindowText);
  delete w;
}

TEST_F(SettingsWindowTest, OverTcpNetworkRequestsNeedEnableChanges) {
  Prepare(false);
  c.HeartBeatSupport = -1;
  auto* w = new TWQB(nullptr, c);
  EXPECT_FALSE(w->WQB_Btn_EraseFlash);
  EXPECT_FALSE(w->WQB_Btn_FactoryDefaults);
  EXPECT_TRUE(w->WQB_Chb_ReqNetEnable->Visible());
  EXPECT_FALSE(w->WQB_Chb_ReqNetEnable->Checked());
  EXPECT_FALSE(w->WQB_Edi_Req_IP->Enabled());
  EXPECT_EQ(w->WQB_FCE_roReq_FlowCtrl->FCE_Cbx->Items().size(), 4u)
      << "no HeartBeat reported: four flow-control items";

  // Enabling asks first; OK lets the fields be edited.
  ModalScript script;
  script.When<TWRN>("the network warning", [](TWRN& d) { d.Buttons().front()->Click(); });
  w->WQB_Chb_ReqNetEnable->SetChecked(true);
  EXPECT_TRUE(script.Finished());
  EXPECT_TRUE(c.NetChangesEnabled);
  EXPECT_TRUE(w->WQB_Edi_Req_IP->Enabled());

  w->WQB_Edi_Req_Gateway->SetText("192.168.1.1");
  EXPECT_EQ(c.Required.Gateway, "192.168.1.1");
  EXPECT_EQ(RequestPending(c), 2);
  EXPECT_EQ(w->WQB_Edi_Req->Color(), clRed) << "a change that may cut the link: white on red";
  EXPECT_EQ(w->WQB_Edi_Req->Font().Color(), clWhite);

  // Unchecking takes the network requests back to the device's values.
  w->WQB_Chb_ReqNetEnable->SetChecked(false);
  EXPECT_EQ(c.Required.Gateway, "0.0.0.0");
  EXPECT_EQ(BuildChangeScript(c).find('G'), std::string::npos);
  delete w;
}

TEST_F(SettingsWindowTest, WrongAddressNeverReachesTheRequest) {
  Prepare(true);
  auto* w = new TWQB(nullptr, c);
  w->Show();
  struct Row {
    TEdit* edit;
    const char* typed;
    std::string TQuillboxParams::*field;
  } rows[] = {
      {w->WQB_Edi_Req_IP, "300.1.1.1", &TQuillboxParams::IpAddress},
      {w->WQB_Edi_Req_SubnetMask, "255.255.255", &TQuillboxParams::SubnetMask},
      {w->WQB_Edi_Req_Gateway, "gateway", &TQuillboxParams::Gateway},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.typed);
    const std::string before = c.Required.*row.field;
    row.edit->SetText(row.typed);
    EXPECT_EQ(c.Required.*row.field, before);
    bool told = false;
    ModalScript script;
    script.When<TWRN>("the message about the address", [&](TWRN& d) {
      told = true;
      d.Buttons().front()->Click();
    });
    w->AddressExit(row.edit);
    EXPECT_EQ(row.edit->Text(), before) << "the current value is put back";
    EXPECT_TRUE(WaitUntil([&] { return script.Finished(); }));
    EXPECT_TRUE(told);
  }
  // A port outside 0 ... 65535 is ignored, and said so.
  w->WQB_Edi_Req_DDLPort->SetText("70000");
  EXPECT_EQ(c.Required.DataPort, 23);
  ModalScript script;
  script.When<TWRN>("the message about the port", [](TWRN& d) { d.Buttons().front()->Click(); });
  w->DataPortExit(w->WQB_Edi_Req_DDLPort);
  EXPECT_EQ(w->WQB_Edi_Req_DDLPort->Text(), "23");
  EXPECT_TRUE(WaitUntil([&] { return script.Finished(); }));
  // A good one is taken.
  w->WQB_Edi_Req_IP->SetText("10.0.0.7");
  EXPECT_EQ(c.Required.IpAddress, "10.0.0.7");
  delete w;
}

TEST_F(SettingsWindowTest, DisablingTcpSetupOverTcpIsConfirmed) {
  Prepare(false);
  auto* w = new TWQB(nullptr, c);
  const std::string disable = LangText(778);
  struct Case {
    const char* what;
    int button;   // 1 OK, 2 Cancel
    bool untick;  // untick "Disable TCP Setup remote administration"
    int expected;
  } cases[] = {{"OK with the box ticked", 1, false, 0},
               {"OK with the box unticked", 1, true, 1},
               {"Cancel", 2, false, 1}};
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    ModalScript script;
    script.When<TWRN>("the TCP setup warning", [&](TWRN& d) {
      ASSERT_FALSE(d.CheckBoxes().empty());
      if (k.untick) d.CheckBoxes().front()->SetChecked(false);
      d.Buttons()[static_cast<size_t>(k.button - 1)]->Click();
    });
    w->WQB_FCE_roReq_TCPSetup->FCE_Edi->SetText(disable);
    EXPECT_TRUE(script.Finished());
    EXPECT_EQ(c.Required.TcpSetup, k.expected);
    if (k.expected == 0) {
      EXPECT_EQ(RequestPending(c), 2);
      const std::string script_text = BuildChangeScript(c);
      EXPECT_NE(script_text.find("%S0"), std::string::npos) << script_text;
      c.Required.TcpSetup = 1;
      w->FillRequest();
    }
  }
  delete w;
}

TEST_F(SettingsWindowTest, ValueTheDeviceKeepsIsWarnedAndStaysRequested) {
  qbsim::SimOptions options;
  options.tcpAddress = "127.0.0.1";
  options.restartMs = 200;
  options.faults.refuse = {"&B"};
  qbsim::SimDevice device(options);
  std::string error;
  ASSERT_TRUE(device.Start(&error)) << error;
  c.SerialMode = false;
  c.UseTcp("127.0.0.1", device.TcpPort(), 2000);
  std::FILE* quiet = std::fopen("/dev/null", "w");
  ASSERT_TRUE(quiet);
  TConsoleExchangeUi load(
      LangText, [](std::string_view m) { return LangMessage(m); }, quiet);
  ASSERT_EQ(RunExchange(c, load, TExchangeMode::Load, ""), 1);
  std::fclose(quiet);
  c.Original = c.Current;
  DeriveRequired(c, c.Current);

  auto* w = new TWQB(nullptr, c);
  w->Show();
  w->WQB_FCE_Req_BaudRate->FCE_Edi->SetText("19200");
  w->WQB_FCE_roReq_Parity->FCE_Edi->SetText(w->WQB_FCE_roReq_Parity->FCE_Cbx->Items()[2]);
  std::string shown;
  ModalScript script;
  script.When<TWRN>("the message after Apply", [&](TWRN& d) {
    shown = PendingMessage();
    d.Buttons().front()->Click();
  });
  w->FOK_ApplyExecute(w);
  EXPECT_TRUE(script.Finished()) << "still waiting for " << script.Waiting();

  EXPECT_EQ(device.Config().Speed, 9600u);
  EXPECT_EQ(shown.find(LangText(769)), std::string::npos) << shown;
  std::string name = w->WQB_Lab_BaudRate->Caption();
  name = name.substr(0, name.find(':'));
  EXPECT_NE(shown.find(name), std::string::npos) << shown;
  EXPECT_NE(shown.find("|I:!"), std::string::npos) << shown;
  // Both the refused speed and the parity after it on the same line are
  // still requested, and marked.
  EXPECT_EQ(c.Required.Speed, 19200u);
  EXPECT_EQ(c.Required.Parity, 'E');
  EXPECT_EQ(w->WQB_FCE_Req_BaudRate->FCE_Edi->Font().Color(), clRed);
  EXPECT_EQ(w->WQB_FCE_roReq_Parity->FCE_Edi->Font().Color(), clRed);
  EXPECT_TRUE(w->WQB_FOK->FOK_Act_Apply->Enabled());
  delete w;
}

// Enter in an address field with a wrong address presses OK, and the
// exchange starts while the focus is still in the field. The progress
// window taking the focus must not run the field's exit handler beside the
// worker (it reads the values the worker writes and shows a message over
// the progress window); it runs, if at all, once the exchange has ended.
TEST_F(SettingsWindowTest, EnterOnOkLeavesTheAddressFieldOnlyAfterTheExchange) {
  qbsim::SimOptions options;
  options.tcpAddress = "127.0.0.1";
  options.restartMs = 200;
  qbsim::SimDevice device(options);
  std::string error;
  ASSERT_TRUE(device.Start(&error)) << error;
  c.SerialMode = false;
  c.UseTcp("127.0.0.1", device.TcpPort(), 2000);
  std::FILE* quiet = std::fopen("/dev/null", "w");
  ASSERT_TRUE(quiet);
  TConsoleExchangeUi load(
      LangText, [](std::string_view m) { return LangMessage(m); }, quiet);
  ASSERT_EQ(RunExchange(c, load, TExchangeMode::Load, ""), 1);
  std::fclose(quiet);
  c.Original = c.Current;
  DeriveRequired(c, c.Current);
  c.NetChangesEnabled = true;

  auto* w = new TWQB(nullptr, c);
  w->Show();
  w->Activate();
  ASSERT_TRUE(WaitUntil([&] { return w->Active(); }));
  w->WQB_FCE_Req_BaudRate->FCE_Edi->SetText("19200");
  TEdit* field = w->WQB_Edi_Req_IP;
  field->SetFocus();
  ASSERT_TRUE(WaitUntil([&] { return field->Focused(); }));
  field->SetText("300.1.1.1");

  bool exitBesideWorker = false, messageOverProgress = false;
  int messages = 0;
  const TNotifyEvent exit = field->OnExit;
  field->OnExit = [&, exit](TComponent* s) {
    if (OpenModal<TWTP>()) exitBesideWorker = true;
    exit(s);
  };
  QTimer answer;
  QObject::connect(&answer, &QTimer::timeout, [&] {
    // The newest message first: one may open over another.
    TWRN* top = nullptr;
    for (TCustomForm* f : Screen().Forms())
      if (auto* d = dynamic_cast<TWRN*>(f); d && d->Modal() && d->Showing()) top = d;
    if (!top) return;
    if (OpenModal<TWTP>()) messageOverProgress = true;
    ++messages;
    top->Buttons().front()->Click();
  });
  answer.start(5);
  const ModalScript watchdog;  // no steps: it only ends a hang
  QKeyEvent press(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
  QApplication::sendEvent(field->Widget(), &press);
  answer.stop();
  EXPECT_FALSE(watchdog.TimedOut());

  EXPECT_EQ(device.Config().Speed, 19200u) << "the change was sent";
  EXPECT_GE(messages, 1) << "the result was shown";
  EXPECT_FALSE(exitBesideWorker);
  EXPECT_FALSE(messageOverProgress);
  EXPECT_EQ(c.Required.IpAddress, c.Current.IpAddress) << "the wrong address was never taken";
  delete w;
  QCoreApplication::processEvents();
}
