// The guide's pages against the simulated device over TCP on loopback: the
// load, a change of speed applied from the settings window, the
// confirmation, the finish page and what is remembered; and what a wrong
// address does.
#include "ui/setup/wizard.h"

#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QKeyEvent>
#include <QTest>
#include <QTreeWidget>
#include <QWindow>
#include <cstdlib>
#include <functional>

#include "config/app_settings.h"
#include "lang/lang.h"
#include "setup/setup_fixture.h"
#include "sim/device.h"
#include "support/loopback.h"
#include "support/wait.h"
#include "ui/kit/message_dialog.h"
#include "ui/kit/progress_window.h"
#include "ui/lang/translate.h"
#include "ui/setup/find_units.h"
#include "ui/setup/settings_window.h"
#include "ui/setup/units_window.h"
#include "util/text.h"

namespace {

// Adds the simulated unit to SetupTest. The pointer stays null until a test starts a device, so
// the tests that only page through the guide run without one.
struct WizardTest : SetupTest {
  std::unique_ptr<qbsim::SimDevice> device;

  // Leaves the TCP port unset in the options. Callers have to ask the running device for it
  // through TcpPort() and hand it to the wizard along with the address.
  void StartDevice() {
    qbsim::SimOptions options;
    options.tcpAddress = "127.0.0.1";
    options.restartMs = 200;
    device = std::make_unique<qbsim::SimDevice>(options);
    std::string error;
    ASSERT_TRUE(device->Start(&error)) << error;
  }
  // The base goes first: it frees the windows and runs the pending Qt events while the simulated
  // unit still exists. Resetting the device before that would take the far end away from a wizard
  // that a failed test left connected.
  void TearDown() override {
    SetupTest::TearDown();
    device.reset();
  }
};

}  // namespace

TEST_F(WizardTest, TcpSetupLoadsChangesTheSpeedAndFinishes) {
  StartDevice();
  auto* wizard = new TWPG(nullptr);
  wizard->Show();
  wizard->UseTcpDevice("127.0.0.1", device->TcpPort());
  EXPECT_EQ(wizard->Page, 1);
  EXPECT_TRUE(wizard->WPG_FPN->FPN_Act_Next->Enabled());
  EXPECT_FALSE(wizard->WPG_Pnl_COM->Enabled());

  std::string confirmation;
  bool wizard_hidden = false;
  ModalScript script;
  script.When<TWQB>("the settings window", [&](TWQB& w) {
    wizard_hidden = !wizard->Visible();
    EXPECT_EQ(w.CurrentOf(TParamField::Speed)->Text(), "9600");
    EXPECT_EQ(w.CurrentOf(TParamField::IpAddress)->Text(), "192.168.1.200");
    EXPECT_FALSE(w.WQB_Btn_EraseFlash) << "no special requests over TCP";
    EXPECT_TRUE(w.WQB_Chb_ReqNetEnable->Visible());
    w.ListOf(TParamField::Speed)->FCE_Edi->SetText("19200");
    EXPECT_EQ(w.Connection().Required.Speed, 19200u);
    EXPECT_EQ(w.ListOf(TParamField::Speed)->FCE_Edi->Font().Color(), clRed);
    EXPECT_TRUE(w.WQB_FOK->FOK_Act_Apply->Enabled());
    w.WQB_FOK->FOK_Btn_OK->Click();
  });
  AnswerNextMessage({1, 0, 0});
  wizard->WPG_FPN->FPN_Btn_Next->Click();

  EXPECT_TRUE(script.Finished()) << "still waiting for " << script.Waiting();
  EXPECT_FALSE(script.TimedOut());
  const std::vector<std::string> answered = TakeAnsweredMessages();
  ASSERT_EQ(answered.size(), 1u) << "the confirmation";
  confirmation = answered.front();
  EXPECT_TRUE(wizard_hidden);
  EXPECT_NE(confirmation.find(LangText(769)), std::string::npos) << confirmation;
  EXPECT_EQ(device->Config().Speed, 19200u);
  EXPECT_GE(device->RestartCount(), 1) << "over TCP the change script restarts the device";

  // Page 4: the change is reported, Finish closes without another restart.
  ASSERT_EQ(wizard->Page, 4);
  EXPECT_TRUE(wizard->Visible());
  EXPECT_TRUE(wizard->WPG_Gbx_SetupDone->Visible());
  EXPECT_TRUE(wizard->WPG_FPN->FPN_Btn_Finish->Visible());
  EXPECT_FALSE(wizard->WPG_FPN->FPN_Btn_Next->Visible());
  EXPECT_FALSE(wizard->WPG_Chb_Reboot->Visible());
  ASSERT_TRUE(wizard->Connection);
  EXPECT_TRUE(ChangedSinceFirstRead(*wizard->Connection));
  // Prev on page 4 loads again and reopens the settings window on the same
  // connection; Cancel there keeps page 4.
  TQuillboxConnection* first = wizard->Connection.get();
  ModalScript again;
  again.When<TWQB>("the settings window again", [&](TWQB& w) {
    EXPECT_EQ(w.CurrentOf(TParamField::Speed)->Text(), "19200");
    EXPECT_EQ(w.CurrentOf(TParamField::Speed)->Font().Color(), clMaroon)
        << "changed since the first read";
    w.WQB_FOK->FOK_Btn_Cancel->Click();
  });
  wizard->WPG_FPN->FPN_Btn_Prev->Click();
  EXPECT_TRUE(again.Finished()) << "still waiting for " << again.Waiting();
  EXPECT_EQ(wizard->Connection.get(), first);
  EXPECT_EQ(wizard->Page, 4);

  const int restarts = device->RestartCount();
  wizard->WPG_FPN->FPN_Btn_Finish->Click();
  EXPECT_FALSE(wizard->Visible());
  EXPECT_FALSE(wizard->Connection);
  EXPECT_EQ(device->RestartCount(), restarts);

  // Remembered for the next run: the method and the address, but never the
  // service port.
  EXPECT_EQ(AppSettings().QuillboxSetup, 1);
  EXPECT_EQ(AppSettings().QuillboxIP, "127.0.0.1");
  const std::string ini = ReadWholeFile(folder.file("QBSetup.INI"));
  EXPECT_NE(ini.find("QuillboxSetup=TCP"), std::string::npos) << ini;
  EXPECT_EQ(ini.find("QuillboxServicePort"), std::string::npos) << ini;
}

TEST_F(WizardTest, CloseRequestWhileTheSettingsWindowIsOpenWaitsForIt) {
  StartDevice();
  auto* wizard = new TWPG(nullptr);
  wizard->Show();
  wizard->UseTcpDevice("127.0.0.1", device->TcpPort());
  ModalScript script;
  script.When<TWQB>("the settings window", [&](TWQB& w) {
    w.ListOf(TParamField::Speed)->FCE_Edi->SetText("19200");
    wizard->RequestClose();  // as SIGTERM does
  });
  wizard->WPG_FPN->FPN_Btn_Next->Click();
  EXPECT_TRUE(script.Finished());
  EXPECT_FALSE(wizard->Visible());
  EXPECT_FALSE(wizard->Connection) << "the link is dropped";
  EXPECT_EQ(device->Config().Speed, 9600u) << "the request was given up, not sent";
  EXPECT_TRUE(FileExists(folder.file("QBSetup.INI")));
}

TEST_F(WizardTest, UnreachableAddressReportsAndReturnsToTheAddress) {
  AppSettings().QuillboxSetup = 1;
  AppSettings().QuillboxIP = "10.1.2.3";
  AppSettings().QuillboxTCPTimeout = 500;
  auto* wizard = new TWPG(nullptr);
  wizard->Show();
  EXPECT_TRUE(wizard->WPG_Rbt_TCP->Checked());
  EXPECT_EQ(wizard->WPG_Edi_IP->Text(), "10.1.2.3");

  // Blanks only: there is nothing to connect to.
  wizard->WPG_Edi_IP->SetText("   ");
  EXPECT_FALSE(wizard->WPG_FPN->FPN_Act_Next->Enabled());
  wizard->WPG_Edi_IP->SetText(" 127.0.0.1 ");
  EXPECT_TRUE(wizard->WPG_FPN->FPN_Act_Next->Enabled());
  EXPECT_EQ(wizard->TypedIp, "127.0.0.1");
  const TRefusingPort refusing;
  wizard->ServicePort = refusing.Port();

  AnswerNextMessage({1, 0, 0});
  wizard->WPG_FPN->FPN_Btn_Next->Click();
  EXPECT_EQ(TakeAnsweredMessages().size(), 1u) << "the failure message";
  EXPECT_FALSE(OpenModal<TWQB>());
  EXPECT_EQ(wizard->Page, 1);
  EXPECT_FALSE(wizard->Connection) << "a failed first load leaves no connection";
  EXPECT_EQ(wizard->ActiveControl(), wizard->WPG_Edi_IP);
  EXPECT_EQ(wizard->Choices.IpAddress, "10.1.2.3") << "a typed address is kept only when it works";
}

TEST_F(WizardTest, AddressInASpellingTheResolverReadsItsOwnWayIsRefusedByName) {
  // Each would reach 127.0.0.1, where a port listens: none may be tried.
  AppSettings().QuillboxSetup = 1;
  AppSettings().QuillboxTCPTimeout = 500;
  int port = 0;
  const int listener = ListenTcp(port);
  ASSERT_GE(listener, 0);
  auto* wizard = new TWPG(nullptr);
  wizard->Show();
  wizard->ServicePort = port;
  for (const char* typed : {"127.1", "127.0.0.01", "0x7f.0.0.1", "2130706433"}) {
    SCOPED_TRACE(typed);
    wizard->WPG_Edi_IP->SetText(typed);
    AnswerNextMessage({1, 0, 0});
    wizard->WPG_FPN->FPN_Btn_Next->Click();
    const std::vector<std::string> shown = TakeAnsweredMessages();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_NE(LangMessage(shown[0]).find(std::string(typed) + " is not an address to connect to"),
              std::string::npos)
        << shown[0];
    EXPECT_EQ(wizard->Page, 1);
    EXPECT_EQ(wizard->ActiveControl(), wizard->WPG_Edi_IP);
    EXPECT_FALSE(wizard->Connection);
  }
  pollfd p{listener, POLLIN, 0};
  EXPECT_EQ(poll(&p, 1, 0), 0) << "nothing connected";
  close(listener);
}

TEST_F(WizardTest, SerialPagesAndRemembers) {
  AppSettings().SerialSetupCommPort = "COM999";
  AppSettings().QuillboxModel = 1;
  auto* wizard = new TWPG(nullptr);
  wizard->Show();
  EXPECT_EQ(wizard->ComPort, "COM1") << "an unknown port falls back to COM1";
  EXPECT_EQ(wizard->WPG_Cbx_COM->Text(), "COM1 (/dev/ttyS0)") << "the list names the device";
  EXPECT_TRUE(wizard->WPG_Rbt_Serial->Checked());
  EXPECT_TRUE(wizard->WPG_Pnl_COM->Enabled());
  EXPECT_FALSE(wizard->WPG_Pnl_IP->Enabled());
  EXPECT_TRUE(wizard->WPG_Bib_Language->Visible());
  EXPECT_FALSE(wizard->WPG_FPN->FPN_Act_Prev->Enabled());

  wizard->WPG_FPN->FPN_Btn_Next->Click();
  EXPECT_EQ(wizard->Page, 2);
  EXPECT_TRUE(wizard->WPG_Rbt_MetalModel->Checked());
  EXPECT_EQ(wizard->WPG_Img_ModelCircle->Top(), wizard->WPG_Rbt_MetalModel->Top() - 46);
  EXPECT_FALSE(wizard->WPG_Bib_Language->Visible());
  wizard->WPG_Rbt_PlastModel->Click();
  EXPECT_EQ(wizard->Choices.Model, 0);
  EXPECT_EQ(wizard->WPG_Img_ModelCircle->Top(), wizard->WPG_Rbt_PlastModel->Top() - 46);
  wizard->WPG_FPN->FPN_Btn_Next->Click();
  EXPECT_EQ(wizard->Page, 3);
  EXPECT_FALSE(wizard->WPG_Img_LIH->Picture().Empty());
  wizard->WPG_FPN->FPN_Btn_Prev->Click();
  EXPECT_EQ(wizard->Page, 2);
  wizard->WPG_FPN->FPN_Btn_Cancel->Click();
  EXPECT_FALSE(wizard->Visible());
  EXPECT_EQ(AppSettings().QuillboxModel, 0);
  EXPECT_EQ(AppSettings().QuillboxSetup, 0);
}

// Only the first page is built with the window; each later one comes when
// it is first shown, as it would have been with the window: in the language
// of that moment, with the model chosen so far.
TEST_F(WizardTest, LaterPagesComeWhenFirstShownInTheLanguageOfThatMoment) {
  AppSettings().QuillboxModel = 1;
  auto* wizard = new TWPG(nullptr);
  wizard->Show();
  // A null pointer is the sign that a page has not been built. Code that touches the controls of a
  // later page has to show that page first or check for null.
  EXPECT_EQ(wizard->WPG_Gbx_Model, nullptr);
  EXPECT_EQ(wizard->WPG_Gbx_SerialSetupInit, nullptr);
  EXPECT_EQ(wizard->WPG_Gbx_SetupDone, nullptr);
  const std::string english = LangText(716);
  ASSERT_TRUE(LangLoad("cz"));  // as the language menu switches
  LangRetranslateAll();
  // Guards the caption checks below. If both languages had the same text here, a page built in the
  // wrong language would pass unnoticed.
  ASSERT_NE(LangText(716), english);

  // ShowPage goes straight to a page without the work that Next does, so no connection is made and
  // page 4 can be reached without a device.
  wizard->ShowPage(2);
  ASSERT_NE(wizard->WPG_Gbx_Model, nullptr);
  EXPECT_TRUE(wizard->WPG_Gbx_Model->Visible());
  EXPECT_FALSE(wizard->WPG_Gbx_SetupMethod->Visible());
  EXPECT_TRUE(wizard->WPG_Gbx_Model->Caption().starts_with(LangText(716)));
  EXPECT_TRUE(wizard->WPG_Act_MetalModel->Caption().starts_with(LangText(718)));
  EXPECT_TRUE(wizard->WPG_Rbt_MetalModel->Checked());
  EXPECT_EQ(wizard->WPG_Img_ModelCircle->Top(), wizard->WPG_Rbt_MetalModel->Top() - 46);
  EXPECT_FALSE(wizard->WPG_Img_MetalModel->Picture().Empty());
  wizard->ShowPage(3);
  ASSERT_NE(wizard->WPG_Gbx_SerialSetupInit, nullptr);
  EXPECT_TRUE(wizard->WPG_Gbx_SerialSetupInit->Caption().starts_with(LangText(719)));
  EXPECT_FALSE(wizard->WPG_Img_LIH->Picture().Empty());
  // Showing page 3 builds page 3 alone; page 4 must still be missing until its own turn.
  EXPECT_EQ(wizard->WPG_Gbx_SetupDone, nullptr);
  wizard->ShowPage(4);
  ASSERT_NE(wizard->WPG_Gbx_SetupDone, nullptr);
  EXPECT_TRUE(wizard->WPG_Chb_Reboot->Caption().starts_with(LangText(757)));
  // Going back shows the page built earlier and hides the current one, so pages are kept once they
  // exist.
  wizard->ShowPage(2);
  EXPECT_TRUE(wizard->WPG_Gbx_Model->Visible());
  EXPECT_FALSE(wizard->WPG_Gbx_SetupDone->Visible());
  wizard->OnClose = nullptr;  // nothing to save
  delete wizard;
}

// Method 2, UDP, is disabled, so the guide checks Serial instead. What is checked and what is
// saved therefore differ: left alone, the file must still say UDP, not Serial, and only a click by
// the user replaces it.
TEST_F(WizardTest, RemembersAMethodItCannotRunUntilTheUserChoosesAnother) {
  struct Case {
    const char* what;
    bool chooseTcp;
    const char* saved;
  } cases[] = {
      {"left alone", false, "QuillboxSetup=UDP"},
      {"TCP chosen", true, "QuillboxSetup=TCP"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Each case starts from fresh settings, as the first one saved its own on Cancel. The reset
    // also drops the language that SetUp chose, so it is set again before the wizard is created.
    ResetAppSettingsForTest();
    AppSettings().Language = "en";
    AppSettings().QuillboxSetup = 2;
    auto* wizard = new TWPG(nullptr);
    wizard->Show();
    EXPECT_TRUE(wizard->WPG_Rbt_Serial->Checked()) << "the cable is offered in its place";
    EXPECT_FALSE(wizard->WPG_Act_UDP->Enabled());
    if (c.chooseTcp) wizard->WPG_Rbt_TCP->Click();
    wizard->WPG_FPN->FPN_Btn_Cancel->Click();
    EXPECT_FALSE(wizard->Visible());
    const std::string ini = ReadWholeFile(folder.file("QBSetup.INI"));
    EXPECT_NE(ini.find(c.saved), std::string::npos) << ini;
    // Clears away this round's wizard before the next is created, in the same two steps as
    // TearDown, which runs only once after both cases.
    Application().FreeAll();
    QCoreApplication::processEvents();
  }
}

namespace {

// The guide over the serial cable against a simulated unit on a
// pseudo-terminal: pages 1 to 3, the load, OK in the settings window (which
// applies the proposed download method), page 4 and Finish.
struct SerialWizardTest : WizardTest {
  // Not owned here. Tests reach the wizard through it after StartSerial, and SetupTest::TearDown
  // frees the window.
  TWPG* wizard = nullptr;
  // Brings the guide to page 3, ready to load. Returns false if the device does not start, so that
  // the test can leave; an ASSERT would not do, as it cannot be used in a function that returns a
  // value.
  bool StartSerial(qbsim::Model model) {
    qbsim::SimOptions options;
    options.pty = true;
    options.restartMs = 200;
    options.hardware.model = model;
    device = std::make_unique<qbsim::SimDevice>(options);
    std::string error;
    if (!device->Start(&error)) {
      ADD_FAILURE() << error;
      return false;
    }
    AppSettings().SerialSetupCommPort = device->PtyPath();
    // The user's choice is plastic whatever model was passed in, which goes to the simulated
    // hardware only. StartSerial(Metal) therefore makes the choice and the unit disagree.
    AppSettings().QuillboxModel = 0;
    wizard = new TWPG(nullptr);
    wizard->Show();
    EXPECT_EQ(wizard->ComPort, device->PtyPath());
    wizard->WPG_FPN->FPN_Btn_Next->Click();
    wizard->WPG_FPN->FPN_Btn_Next->Click();
    EXPECT_EQ(wizard->Page, 3);
    return true;
  }
  // Next on page 3: load, OK in the settings window, the confirmation.
  void LoadAndApply() {
    ModalScript script;
    script.When<TWQB>("the settings window", [](TWQB& w) {
      // The reverse of the TCP case: over the cable the erase button exists, and the
      // network-enable box is hidden.
      EXPECT_TRUE(w.WQB_Btn_EraseFlash);
      EXPECT_FALSE(w.WQB_Chb_ReqNetEnable->Visible());
      w.WQB_FOK->FOK_Btn_OK->Click();
    });
    AnswerNextMessage({1, 0, 0});
    wizard->WPG_FPN->FPN_Btn_Next->Click();
    EXPECT_TRUE(script.Finished()) << "still waiting for " << script.Waiting();
    EXPECT_EQ(TakeAnsweredMessages().size(), 1u) << "the confirmation";
    ASSERT_EQ(wizard->Page, 4);
    EXPECT_EQ(device->Config().DownloadMethod, 2);
    EXPECT_EQ(device->RestartCount(), 0) << "over the cable the script holds no restart";
  }
};

}  // namespace

// Page 4 has one way forward here, Finish with the reboot ticked. Unticking the box disables
// Finish, so it is ticked again before the click; the click restarts the unit once, shows one
// message and closes the guide.
TEST_F(SerialWizardTest, PlasticUnitIsRebootedAndTheGuideCloses) {
  if (!StartSerial(qbsim::Model::Plastic)) return;
  LoadAndApply();
  EXPECT_TRUE(wizard->WPG_Chb_Reboot->Visible());
  wizard->WPG_Chb_Reboot->SetChecked(false);
  EXPECT_FALSE(wizard->WPG_FPN->FPN_Act_Finish->Enabled());
  wizard->WPG_Chb_Reboot->SetChecked(true);
  EXPECT_TRUE(wizard->WPG_FPN->FPN_Act_Finish->Enabled());

  AnswerNextMessage({1, 0, 0});
  wizard->WPG_FPN->FPN_Btn_Finish->Click();
  EXPECT_EQ(TakeAnsweredMessages().size(), 1u) << "the reboot message";
  EXPECT_EQ(device->RestartCount(), 1);
  EXPECT_FALSE(wizard->Visible());
  EXPECT_EQ(AppSettings().QuillboxDownload, 2);
  EXPECT_EQ(AppSettings().SerialSetupCommPort, device->PtyPath());
}

// Finish means two things in turn. The first click restarts the unit, finds that it is metal,
// corrects Choices.Model from 0 to 1 and stays on page 4 without the reboot box. The second only
// closes the guide, so the restart count stays at 1.
TEST_F(SerialWizardTest, UnitBackInSetupModeGetsTheManualInstructions) {
  if (!StartSerial(qbsim::Model::Metal)) return;  // chosen as plastic, built as metal
  LoadAndApply();
  AnswerNextMessage({1, 0, 0});  // so that an unexpected message cannot hang the test
  wizard->WPG_FPN->FPN_Btn_Finish->Click();
  EXPECT_EQ(TakeAnsweredMessages(), std::vector<std::string>{}) << "no message is expected";
  // Has to come before the test ends, because SetupTest::TearDown counts the answers left over and
  // fails the test if there are any.
  ForgetMessageAnswers();  // the safety answer stays unused, as it should
  EXPECT_EQ(device->RestartCount(), 1);
  EXPECT_TRUE(wizard->Visible()) << "the guide stays open with the manual instructions";
  EXPECT_EQ(wizard->Page, 4);
  EXPECT_EQ(wizard->Choices.Model, 1);
  EXPECT_FALSE(wizard->WPG_Chb_Reboot->Visible());
  wizard->WPG_FPN->FPN_Btn_Finish->Click();
  EXPECT_FALSE(wizard->Visible());
  EXPECT_EQ(device->RestartCount(), 1) << "no second restart";
}

TEST_F(SerialWizardTest, CloseButtonClosesPage4WithTheRebootUnticked) {
  if (!StartSerial(qbsim::Model::Plastic)) return;
  LoadAndApply();
  wizard->WPG_Chb_Reboot->SetChecked(false);
  // With the box unticked, both Finish and Cancel are disabled, which leaves the window's own
  // close button as the only way out. If either were enabled, the test would no longer cover that
  // situation.
  ASSERT_FALSE(wizard->WPG_FPN->FPN_Act_Finish->Enabled());
  ASSERT_FALSE(wizard->WPG_FPN->FPN_Act_Cancel->Enabled());
  // What the window manager's close button sends.
  ASSERT_TRUE(wizard->Widget()->windowHandle());
  wizard->Widget()->windowHandle()->close();
  // The close may be carried out after the call returns, so the test waits for the guide to
  // disappear before it looks at the connection and the file.
  EXPECT_TRUE(WaitFor([&] { return !wizard->Visible(); }));
  EXPECT_FALSE(wizard->Connection) << "the link is dropped";
  EXPECT_EQ(device->RestartCount(), 0) << "closing is not Finish: no restart";
  const std::string ini = ReadWholeFile(folder.file("QBSetup.INI"));
  EXPECT_NE(ini.find("QuillboxSetup=Serial"), std::string::npos) << ini;
}

// The arrows in a group of radio buttons choose, as on every desktop; the
// disabled UDP method is passed over and the ends of a group stay put.
TEST_F(WizardTest, ArrowsInARadioGroupChoose) {
  auto* wizard = new TWPG(nullptr);
  wizard->Show();
  wizard->Activate();
  // Keyboard focus needs an active window, and activation comes from the window system some time
  // after the request. Without this wait the focus checks below could fail at random.
  ASSERT_TRUE(WaitFor([&] { return wizard->Active(); }));
  // Sends the key directly to the button's widget and returns when it has been handled, so the
  // result can be checked on the next line without waiting.
  auto press = [](TRadioButton* on, Qt::Key key) {
    QKeyEvent e(QEvent::KeyPress, key, Qt::NoModifier);
    QCoreApplication::sendEvent(on->Widget(), &e);
  };
  // The buttons are taken once their page is shown (the model page is built
  // then).
  const struct {
    // The buttons are given as pointers to members, not as buttons, because those of the model
    // page are still null when this table is made. They are looked up in the loop, after ShowPage
    // has built the page.
    const char* what;
    int page;
    TRadioButton* TWPG::*firstButton;
    TRadioButton* TWPG::*secondButton;
    std::function<int()> chosen;
  } groups[] = {
      {"model", 2, &TWPG::WPG_Rbt_PlastModel, &TWPG::WPG_Rbt_MetalModel,
       [&] { return int{wizard->Choices.Model}; }},
      {"method", 1, &TWPG::WPG_Rbt_Serial, &TWPG::WPG_Rbt_TCP,
       [&] { return int{wizard->Choices.SetupMethod}; }},
  };
  for (const auto& group : groups) {
    SCOPED_TRACE(group.what);
    wizard->WPG_Act_Serial->Execute();
    wizard->ShowPage(group.page);
    const struct {
      TRadioButton *first, *second;
      const std::function<int()>& chosen;
    } g{wizard->*group.firstButton, wizard->*group.secondButton, group.chosen};
    g.first->Click();
    g.first->SetFocus();
    ASSERT_TRUE(WaitFor([&] { return g.first->Focused(); }));
    EXPECT_EQ(g.chosen(), 0);
    // The choice runs 0, Down to 1, Down again still 1, Up back to 0. Focus and check mark must
    // move together with it at each step.
    press(g.first, Qt::Key_Down);
    EXPECT_EQ(g.chosen(), 1);
    EXPECT_TRUE(g.second->Checked());
    EXPECT_FALSE(g.first->Checked());
    EXPECT_TRUE(g.second->Focused());
    press(g.second, Qt::Key_Down);  // the last (or the disabled UDP after it)
    EXPECT_EQ(g.chosen(), 1);
    EXPECT_TRUE(g.second->Focused());
    press(g.second, Qt::Key_Up);
    EXPECT_EQ(g.chosen(), 0);
    EXPECT_TRUE(g.first->Checked());
    EXPECT_TRUE(g.first->Focused());
  }
  delete wizard;
}

// "Find units..." against two simulated units on loopback addresses named
// from outside (never this machine's own networks): one that answers and one
// whose IP filter keeps this computer out. The list shows both; the row
// chosen fills the address field, Cancel leaves the field as it was.
TEST_F(WizardTest, FindUnitsListsWhatAnsweredAndTheRowChosenFillsTheAddress) {
  StartDevice();
  qbsim::SimOptions options;
  options.tcpAddress = "127.0.0.2";
  options.tcpPort = device->TcpPort();
  options.config.AccessAddress = "127.0.0.99";
  qbsim::SimDevice refusing(options);
  std::string error;
  ASSERT_TRUE(refusing.Start(&error)) << error;
  setenv(kFindNetworksVariable, "127.0.0.0/30", 1);
  EXPECT_EQ(NetworksToSearch({}), std::vector<std::string>{"127.0.0.0/30"});
  EXPECT_EQ(NetworksToSearch({"127.0.0.1"}), std::vector<std::string>{"127.0.0.1"})
      << "the demonstration's unit comes first";

  const struct {
    const char* what;
    std::function<void(TWFU&)> act;
    const char* expected;
  } cases[] = {
      {"OK on the first row",
       [](TWFU& f) {
         f.WFU_Lvw_Units->SetItemIndex(0);
         f.WFU_FOK->FOK_Btn_OK->Click();
       },
       "127.0.0.1"},
      {"Enter on the refusing row",
       [](TWFU& f) {
         f.WFU_Lvw_Units->SetItemIndex(1);
         QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
         QCoreApplication::sendEvent(f.WFU_Lvw_Units->Tree(), &enter);
       },
       "127.0.0.2"},
      {"Cancel", [](TWFU& f) { f.WFU_FOK->FOK_Btn_Cancel->Click(); }, "10.0.0.1"},
      // A click below the rows leaves the second row chosen and marked.
      {"a click on the empty space, then OK",
       [](TWFU& f) {
         f.WFU_Lvw_Units->SetItemIndex(1);
         QWidget* rowsArea = f.WFU_Lvw_Units->Tree()->viewport();
         QTest::mouseClick(rowsArea, Qt::LeftButton, {}, QPoint(20, rowsArea->height() - 4));
         const auto marked = f.WFU_Lvw_Units->Tree()->selectedItems();
         EXPECT_EQ(marked.size(), 1);
         EXPECT_TRUE(!marked.empty() && marked.front() == f.WFU_Lvw_Units->Tree()->currentItem());
         f.WFU_FOK->FOK_Btn_OK->Click();
       },
       "127.0.0.2"},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.what);
    auto* wizard = new TWPG(nullptr);
    wizard->Show();
    wizard->UseTcpDevice("10.0.0.1", device->TcpPort());
    ASSERT_TRUE(wizard->WPG_Btn_FindUnits->Enabled()) << "offered with TCP Setup";
    std::vector<std::vector<std::string>> rows;
    ModalScript script;
    script.When<TWFU>("the list of units", [&](TWFU& f) {
      // A dialog of the guide, which the window system keeps above it.
      ASSERT_TRUE(f.Widget()->windowHandle());
      EXPECT_EQ(f.Widget()->windowHandle()->transientParent(), wizard->Widget()->windowHandle());
      EXPECT_TRUE(f.Widget()->windowFlags() & Qt::Dialog);
      EXPECT_EQ(f.WFU_Lab_Found->Caption(),
                "Answered on port " + std::to_string(device->TcpPort()) + " in 127.0.0.0/30:");
      for (int r = 0; r < f.WFU_Lvw_Units->RowCount(); ++r)
        rows.push_back({f.WFU_Lvw_Units->Cell(r, 0), f.WFU_Lvw_Units->Cell(r, 1),
                        f.WFU_Lvw_Units->Cell(r, 2)});
      k.act(f);
    });
    wizard->WPG_Btn_FindUnits->Click();
    EXPECT_TRUE(script.Finished()) << script.Waiting();
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0][0], "127.0.0.1");
    EXPECT_EQ(rows[0][1], device->Config().MacAddress);
    // The firmware field as the settings window shows it, from the unit's line.
    EXPECT_FALSE(rows[0][2].empty());
    EXPECT_NE(qbsim::FirmwareText(device->GetHardware()).find(rows[0][2]), std::string::npos)
        << rows[0][2];
    EXPECT_EQ(rows[1][0], "127.0.0.2");
    EXPECT_EQ(rows[1][1], "");
    EXPECT_EQ(rows[1][2], LangText(993)) << "why it refused";
    EXPECT_EQ(wizard->WPG_Edi_IP->Text(), k.expected);
    EXPECT_EQ(wizard->TypedIp, k.expected);
    delete wizard;
  }
  unsetenv(kFindNetworksVariable);
}

// A search the user cancels ends without a list; one that finds nothing
// says so. Neither touches the address field. A close request stops a
// search as the Cancel button does.
TEST_F(WizardTest, FindUnitsCancelledOrFindingNothingLeavesTheAddress) {
  qbsim::SimOptions options;
  options.tcpAddress = "127.0.0.1";
  options.faults.slowPromptMs = 10000;
  qbsim::SimDevice slow(options);
  std::string error;
  ASSERT_TRUE(slow.Start(&error)) << error;
  auto* wizard = new TWPG(nullptr);
  wizard->Show();
  wizard->UseTcpDevice("10.0.0.1", slow.TcpPort());
  wizard->SearchNetworks = {"127.0.0.1"};
  bool cancel_offered = false;
  ModalScript script;
  script.When<TWTP>("the progress window", [&](TWTP& p) {
    cancel_offered = p.WTP_Btn_Cancel->Enabled();
    p.WTP_Btn_Cancel->Click();
  });
  wizard->WPG_Btn_FindUnits->Click();
  EXPECT_TRUE(script.Finished()) << script.Waiting();
  EXPECT_TRUE(cancel_offered);
  EXPECT_EQ(OpenModal<TWFU>(), nullptr);
  EXPECT_TRUE(TakeAnsweredMessages().empty());
  EXPECT_EQ(wizard->WPG_Edi_IP->Text(), "10.0.0.1");

  // Nobody on the port.
  const TRefusingPort refusing;
  wizard->ServicePort = refusing.Port();
  AnswerNextMessage({1, 0, 0});
  wizard->WPG_Btn_FindUnits->Click();
  const std::vector<std::string> told = TakeAnsweredMessages();
  ASSERT_EQ(told.size(), 1u);
  const std::string shown = LangMessage(told[0]);
  EXPECT_NE(shown.find("port " + std::to_string(wizard->ServicePort) + " in 127.0.0.1"),
            std::string::npos)
      << shown;
  EXPECT_EQ(shown.find('*'), std::string::npos) << shown;
  EXPECT_EQ(wizard->WPG_Edi_IP->Text(), "10.0.0.1");

  // A close request (SIGTERM) during a search stops it, and the guide closes.
  // A time-out far beyond the watchdog's: the search ends only if stopped.
  wizard->ServicePort = slow.TcpPort();
  wizard->Choices.TimeoutMs = 120000;
  ModalScript closing(20000);
  closing.When<TWTP>("the progress window again", [&](TWTP&) { wizard->RequestClose(); });
  wizard->WPG_Btn_FindUnits->Click();
  EXPECT_TRUE(closing.Finished()) << closing.Waiting();
  EXPECT_FALSE(closing.TimedOut());
  EXPECT_FALSE(wizard->Visible()) << "closed once the search had stopped";
  delete wizard;
}

// A later start with --units (the desktop entry's Units action) reaches the
// running guide as UnitsRequested: an idle guide opens its Units window, an
// open one comes forward and is not opened twice, and a guide in the middle
// of other work (a search) keeps to it and starts nothing afterwards.
TEST_F(WizardTest, ALaterStartsUnitsRequestBringsOneUnitsWindow) {
  qbsim::SimOptions options;
  options.tcpAddress = "127.0.0.1";
  options.faults.slowPromptMs = 10000;
  qbsim::SimDevice slow(options);
  std::string error;
  ASSERT_TRUE(slow.Start(&error)) << error;
  auto* wizard = new TWPG(nullptr);
  wizard->Show();
  auto unitsWindows = [] {
    int n = 0;
    for (TCustomForm* f : Screen().Forms())
      if (dynamic_cast<TWUN*>(f) && f->Visible()) ++n;
    return n;
  };
  ModalScript script;
  script.When<TWUN>("the Units window", [&](TWUN& w) {
    wizard->UnitsRequested();  // asked for again while it shows
    EXPECT_EQ(unitsWindows(), 1);
    EXPECT_EQ(FrontModalForm(), &w);
    w.Close();
  });
  wizard->UnitsRequested();
  EXPECT_TRUE(WaitFor([&] { return script.Finished() && !FrontModalForm(); }, 30000))
      << script.Waiting();
  EXPECT_EQ(unitsWindows(), 0);

  wizard->UseTcpDevice("10.0.0.1", slow.TcpPort());
  wizard->SearchNetworks = {"127.0.0.1"};
  ModalScript busy;
  busy.When<TWTP>("the search", [&](TWTP& p) {
    wizard->UnitsRequested();
    EXPECT_EQ(FrontModalForm(), &p);
    EXPECT_EQ(unitsWindows(), 0);
    p.WTP_Btn_Cancel->Click();
  });
  wizard->WPG_Btn_FindUnits->Click();
  EXPECT_TRUE(busy.Finished()) << busy.Waiting();
  QCoreApplication::processEvents();  // nothing was left to start later
  EXPECT_EQ(unitsWindows(), 0);
  EXPECT_EQ(FrontModalForm(), nullptr);
  delete wizard;
}
