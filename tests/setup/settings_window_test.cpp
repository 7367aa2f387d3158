// The settings window on a connection filled by hand: what is marked, what
// Apply and Restore Original Values offer, the lists, and what a wrong
// address in a request field does.
#include "ui/setup/settings_window.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QCoreApplication>
#include <QKeyEvent>
#include <QKeySequence>
#include <QLineEdit>
#include <QMenu>
#include <QMouseEvent>
#include <QTest>
#include <QWindow>
#include <algorithm>
#include <cstdio>
#include <filesystem>

#include "device/change_log.h"
#include "device/console_ui.h"
#include "device/exchange.h"
#include "lang/lang.h"
#include "lang/text_numbers.h"
#include "setup/setup_fixture.h"
#include "sim/device.h"
#include "support/relay.h"
#include "support/temp_dir.h"
#include "ui/kit/message_dialog.h"
#include "ui/kit/note.h"
#include "ui/kit/progress_window.h"
#include "ui/kit/whatsit.h"
#include "ui/lang/translate.h"
#include "ui/setup/wizard.h"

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

// The colour a field's text is drawn in, from the widget as it paints: the
// pixel that stands out most from the background, judged by how far it is
// from the background's colour.
QColor TextInk(QWidget* w) {
  const QImage img = w->grab().toImage().convertToFormat(QImage::Format_RGB32);
  const QColor back = img.pixelColor(img.width() - 2, img.height() / 2);
  QColor ink = back;
  int best = 0;
  for (int y = 0; y < img.height(); ++y)
    for (int x = 0; x < img.width(); ++x) {
      const QColor c = img.pixelColor(x, y);
      const int d = std::abs(c.red() - back.red()) + std::abs(c.green() - back.green()) +
                    std::abs(c.blue() - back.blue());
      if (d > best) best = d, ink = c;
    }
  return ink;
}
bool IsRed(const QColor& c) { return c.red() > 150 && c.green() < 90 && c.blue() < 90; }
bool IsDark(const QColor& c) { return std::max({c.red(), c.green(), c.blue()}) < 90; }

struct SettingsWindowTest : SetupTest {
  TQuillboxConnection c;
  void Prepare(bool serial) {
    c.SerialMode = serial;
    c.Current = c.Original = DeviceValues();
    c.CurrentShown = TFieldSet::All();  // as a screen of the unit showed them
    DeriveRequired(c, c.Current);
    c.HeartBeatSupport = 1;
  }
  // Loads c from a simulated unit over TCP, as the guide does before it opens
  // the window.
  void LoadOverTcp(const qbsim::SimDevice& device) { LoadOverTcp(device.TcpPort()); }
  void LoadOverTcp(int port) {
    c.SerialMode = false;
    c.UseTcp("127.0.0.1", port, 2000);
    std::FILE* quiet = std::fopen("/dev/null", "w");
    ASSERT_TRUE(quiet);
    TConsoleExchangeUi load(
        LangText, [](std::string_view m) { return LangMessage(m); }, quiet);
    const int loaded = RunExchange(c, load, TExchangeMode::Load, "");
    std::fclose(quiet);
    ASSERT_EQ(loaded, 1);
    c.Original = c.Current;
  }
};

}  // namespace

TEST_F(SettingsWindowTest, FieldTheUnitDidNotShowIsUnknownNotZero) {
  Prepare(true);
  c.Current.Speed = 0;
  c.CurrentShown.Remove(TParamField::Speed);
  c.CurrentShown.Remove(TParamField::IpAddress);
  auto* w = new TWQB(nullptr, c);
  EXPECT_EQ(w->WQB_Edi_Cur_BaudRate->Text(), LangText(kTextUnknownValue));
  EXPECT_EQ(w->WQB_Edi_Cur_IP->Text(), LangText(kTextUnknownValue));
  EXPECT_EQ(w->WQB_Edi_Cur_DataBits->Text(), "8");
  // A bad address typed over an unknown one gets the last valid request
  // back, never the word.
  w->WQB_Edi_Req_IP->SetText("300.1.1.1");
  w->AddressExit(w->WQB_Edi_Req_IP);
  EXPECT_EQ(w->WQB_Edi_Req_IP->Text(), c.Required.IpAddress);
  delete w;
}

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
  EXPECT_TRUE(w->WQB_Btn_EraseFlash->Concealed()) << "drawn once the mouse or the focus finds it";
  EXPECT_TRUE(w->WQB_Btn_EraseFlash->Visible()) << "there for Tab";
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
  AnswerNextMessage({1, 0, 0});
  w->WQB_Chb_ReqNetEnable->SetChecked(true);
  EXPECT_EQ(TakeAnsweredMessages().size(), 1u) << "the network warning";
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
    std::vector<std::string> told;
    AnswerNextMessage({1, 0, 0});
    w->AddressExit(row.edit);
    EXPECT_EQ(row.edit->Text(), before) << "the current value is put back";
    EXPECT_TRUE(WaitFor([&] { return !(told = TakeAnsweredMessages()).empty(); }))
        << "the message about the address";
    told.resize(1);
    EXPECT_NE(told[0].find("The field holds the device's value again: " + before + "."),
              std::string::npos)
        << told[0];
  }
  // A port outside 0 ... 65535 is ignored while typed, and leaving the field
  // puts the device's value back, not what typing passed on its way.
  for (const char* typed : {"7", "70", "700", "7000", "70000"})
    w->WQB_Edi_Req_DDLPort->SetText(typed);
  EXPECT_EQ(c.Required.DataPort, 7000);
  std::vector<std::string> told;
  AnswerNextMessage({1, 0, 0});
  w->DataPortExit(w->WQB_Edi_Req_DDLPort);
  EXPECT_EQ(w->WQB_Edi_Req_DDLPort->Text(), "23");
  EXPECT_EQ(c.Required.DataPort, 23);
  EXPECT_EQ(w->WQB_Edi_Req_DDLPort->Font().Color(), clWindowText) << "nothing is pending";
  EXPECT_TRUE(WaitFor([&] { return !(told = TakeAnsweredMessages()).empty(); }))
      << "the message about the port";
  told.resize(1);
  EXPECT_NE(told[0].find("The field holds the device's value again: 23."), std::string::npos)
      << told[0];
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

TEST_F(SettingsWindowTest, ReadOnlyListsLookLikeFieldsAndShowTheirMark) {
  Prepare(true);
  auto* w = new TWQB(nullptr, c);
  w->Show();
  struct Row {
    const char* what;
    TFCE* frame;
    std::function<void(TQuillboxParams&)> change;
  } rows[] = {
      {"download method", w->WQB_FCE_roReq_DLMethod,
       [](TQuillboxParams& p) { p.SetDownloadMethod(1); }},
      {"data bits", w->WQB_FCE_roReq_DataBits, [](TQuillboxParams& p) { p.DataBits = 7; }},
      {"parity", w->WQB_FCE_roReq_Parity, [](TQuillboxParams& p) { p.Parity = 'E'; }},
      {"stop bits", w->WQB_FCE_roReq_StopBits, [](TQuillboxParams& p) { p.StopBits = 2; }},
      {"flow control", w->WQB_FCE_roReq_FlowCtrl, [](TQuillboxParams& p) { p.FlowControl = 1; }},
      {"TCP setup", w->WQB_FCE_roReq_TCPSetup, [](TQuillboxParams& p) { p.TcpSetup = 0; }},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    QWidget* edit = row.frame->FCE_Edi->Widget();
    EXPECT_TRUE(IsDark(TextInk(edit)))
        << "drawn like a field, not greyed: " << TextInk(edit).name().toStdString();
    row.change(c.Required);
    w->FillRequest();
    EXPECT_NE(RequestPending(c), 0);
    EXPECT_TRUE(IsRed(TextInk(edit))) << TextInk(edit).name().toStdString();

    // Still only picked from the list: a click on the text reaches the list,
    // and the edit takes no keys.
    const QPoint centre = edit->mapTo(w->Widget(), edit->rect().center());
    EXPECT_EQ(w->Widget()->childAt(centre), row.frame->FCE_Cbx->Widget());
    const std::string before = row.frame->Value();
    QKeyEvent key(QEvent::KeyPress, Qt::Key_X, Qt::NoModifier, "x");
    QCoreApplication::sendEvent(edit, &key);
    EXPECT_EQ(row.frame->Value(), before);
    DeriveRequired(c, c.Current);
    w->FillRequest();
  }
  delete w;
}

// A switch from the window's own language actions (the shortcuts of a
// program with a three-letter name): the walk puts the window's design
// caption back, and the lists are of the window's own making.
TEST_F(SettingsWindowTest, LanguageSwitchKeepsTheCaptionsParameterAndRebuildsTheLists) {
  Prepare(false);
  c.Required.Parity = 'E';
  c.Required.FlowControl = 2;
  const TQuillboxParams requested = c.Required;
  auto* w = new TWQB(nullptr, c);
  w->Show();
  auto* lal = dynamic_cast<TLumLAL*>(FindInTree(w, "Acl_DYN_Lang"));
  ASSERT_NE(lal, nullptr);
  const std::string english_none = LangText(356);
  ASSERT_EQ(lal->LanguageAction(0)->Name(), "cz");
  lal->LanguageAction(0)->Execute();
  ASSERT_EQ(LangCurrentCode(), "cz");
  ASSERT_NE(LangText(356), english_none) << "the Czech texts are loaded";

  EXPECT_EQ(w->Caption(), " QBSetup - " + LangMessage("818|*:TCP"));
  EXPECT_EQ(w->Caption().find('*'), std::string::npos) << w->Caption();
  const auto& parity = w->WQB_FCE_roReq_Parity->FCE_Cbx->Items();
  ASSERT_GE(parity.size(), 3u);
  EXPECT_EQ(parity[0], "N (" + LangText(356) + ")");
  EXPECT_EQ(parity[2], "E (" + LangText(358) + ")");
  EXPECT_EQ(parity,
            (std::vector<std::string>{"N (" + LangText(356) + ")", "O (" + LangText(357) + ")",
                                      "E (" + LangText(358) + ")", "M (mark)", "S (space)"}));
  EXPECT_EQ(w->WQB_FCE_roReq_Parity->Value(), parity[2]);
  EXPECT_EQ(w->WQB_Edi_Cur_Parity->Text(), parity[0]);
  const auto& flow = w->WQB_FCE_roReq_FlowCtrl->FCE_Cbx->Items();
  ASSERT_GE(flow.size(), 3u);
  EXPECT_EQ(flow[0], LangText(734));
  EXPECT_EQ(flow[2], LangText(735));
  EXPECT_EQ(w->WQB_FCE_roReq_FlowCtrl->Value(), LangText(735));
  EXPECT_EQ(w->WQB_Edi_Cur_FlowCtrl->Text(), LangText(734));
  const auto& tcp = w->WQB_FCE_roReq_TCPSetup->FCE_Cbx->Items();
  ASSERT_GE(tcp.size(), 2u);
  EXPECT_EQ(tcp[0], LangText(778));
  EXPECT_EQ(tcp[1], LangText(779));
  EXPECT_EQ(w->WQB_FCE_roReq_TCPSetup->Value(), LangText(749));
  EXPECT_EQ(w->WQB_Edi_Cur_TCPSetup->Text(), LangText(749));
  EXPECT_EQ(w->WQB_Btn_TEA->Caption(), "Velcor \"!K\" TEA...");
  // The request is what it was, still marked.
  EXPECT_EQ(c.Required, requested);
  EXPECT_EQ(w->WQB_FCE_roReq_Parity->FCE_Edi->Font().Color(), clRed);
  EXPECT_EQ(w->WQB_FCE_roReq_TCPSetup->FCE_Edi->Font().Color(), clWindowText);
  delete w;
}

TEST_F(SettingsWindowTest, EditsWithAWhatsitTextHaveTheEditorMenu) {
  Prepare(true);
  auto* wizard = new TWPG(nullptr);
  auto* w = new TWQB(nullptr, c);
  std::vector<std::string> shown;
  TPopupMenu::TestPopupHook = [&](TPopupMenu&, QMenu& menu) -> TMenuItem* {
    for (QAction* a : menu.actions())
      shown.push_back(a->isSeparator() ? "-" : a->text().toStdString());
    return nullptr;
  };
  const std::vector<std::string> editor = {"Undo",  "-",      "Cut", "Copy",
                                           "Paste", "Delete", "-",   "Select All"};
  std::vector<std::string> with_whatsit = editor;
  with_whatsit.insert(with_whatsit.end(), {"-", LangText(2)});
  ASSERT_EQ(with_whatsit.back(), "What's it?");
  for (TEdit* e :
       {wizard->WPG_Edi_IP, w->WQB_Edi_Req_IP, w->WQB_Edi_Req_DDLPort, w->WQB_Edi_Req_SubnetMask,
        w->WQB_Edi_Req_Gateway, w->WQB_Edi_Req_AcsAddr, w->WQB_FCE_Req_BaudRate->FCE_Edi,
        w->WQB_Edi_Cur_IP, w->WQB_Edi_Cur, wizard->WPG_Edi_MAC}) {
    SCOPED_TRACE(e->Name());
    shown.clear();
    QContextMenuEvent right_click(QContextMenuEvent::Mouse, QPoint(4, 4),
                                  e->Widget()->mapToGlobal(QPoint(4, 4)));
    QCoreApplication::sendEvent(e->Widget(), &right_click);
    EXPECT_EQ(shown, FindWhatsit(e) >= 0 ? with_whatsit : editor);
  }
  EXPECT_GE(FindWhatsit(wizard->WPG_Edi_IP), 0) << "the case the menu went missing for";
  EXPECT_GE(FindWhatsit(w->WQB_Edi_Req_IP), 0);
  EXPECT_GE(FindWhatsit(w->WQB_FCE_Req_BaudRate->FCE_Edi), 0);
  TPopupMenu::TestPopupHook = nullptr;
  delete w;
  delete wizard;
}

// Events as the window system delivers them: to the window, where modality
// decides whether they go on to its widgets.
void SendToWindow(QWidget* widget, QEvent& e) {
  QCoreApplication::sendEvent(widget->windowHandle(), &e);
}
void ClickWindow(QWidget* widget, QPoint at) {
  for (QEvent::Type type : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease}) {
    QMouseEvent e(type, at, widget->mapToGlobal(at), Qt::LeftButton,
                  type == QEvent::MouseButtonPress ? Qt::LeftButton : Qt::NoButton, Qt::NoModifier);
    SendToWindow(widget, e);
  }
}

TEST_F(SettingsWindowTest, NotesOverModalWindowsClose) {
  Prepare(true);
  enum How { kKey, kClickOnIt, kClickOutside, kWindowCloses };
  const struct {
    const char* what;
    How how;
  } ways[] = {{"a key released", kKey},
              {"a click on it", kClickOnIt},
              {"a click on the window below", kClickOutside},
              {"the window closing", kWindowCloses}};
  // Opens the note over a modal window, closes it one way, and ends the
  // window; whether the note went is looked at afterwards.
  auto close_note = [](TCustomForm& host, How how) {
    TTHW* note = OpenNote();
    ASSERT_NE(note, nullptr);
    ASSERT_TRUE(WaitFor([&] { return note->Showing() && note->Active(); }))
        << "the note never got the input";
    QWidget* nw = note->Widget();
    switch (how) {
      case kKey: {
        QKeyEvent up(QEvent::KeyRelease, Qt::Key_A, Qt::NoModifier, "a");
        SendToWindow(nw, up);
        break;
      }
      case kClickOnIt:
        ClickWindow(nw, QPoint(20, 10));
        break;
      case kClickOutside:
        host.Activate();
        break;
      case kWindowCloses:
        break;
    }
    if (how != kWindowCloses) WaitFor([] { return OpenNote() == nullptr; }, 3000);
    host.SetModalResult(mrCancel);
  };
  for (const auto& way : ways) {
    SCOPED_TRACE(way.what);
    {
      SCOPED_TRACE("F1 in the settings window");
      auto* w = new TWQB(nullptr, c);
      ModalScript script;
      script.When<TWQB>("the settings window", [&](TWQB& shown) {
        ASSERT_GE(FindWhatsit(shown.WQB_Edi_Req_IP), 0);
        QKeyEvent f1(QEvent::KeyPress, Qt::Key_F1, Qt::NoModifier);
        QCoreApplication::sendEvent(shown.WQB_Edi_Req_IP->Widget(), &f1);
        close_note(shown, way.how);
      });
      w->Execute();
      EXPECT_TRUE(script.Finished()) << script.Waiting();
      EXPECT_TRUE(WaitFor([] { return OpenNote() == nullptr; }, 3000));
      delete w;
    }
    {
      SCOPED_TRACE("the Help button of a message");
      ModalScript script;
      script.When<TWRN>("the message", [&](TWRN& d) {
        ASSERT_NE(d.HelpButton(), nullptr);
        d.HelpButton()->Click();
        close_note(d, way.how);
      });
      ShowMessageBox("A question|H:What the question means");
      EXPECT_TRUE(script.Finished()) << script.Waiting();
      EXPECT_TRUE(WaitFor([] { return OpenNote() == nullptr; }, 3000));
    }
  }
}

TEST_F(SettingsWindowTest, FocusGoesToRequestFieldsNeverToReadOnlyOnes) {
  Prepare(true);
  auto* w = new TWQB(nullptr, c);
  // The control that has the focus, as the user sees it, and whether a
  // read-only field has it (or shows a selection as if it had).
  auto focus_on_read_only = [&] {
    auto* edit = dynamic_cast<TEdit*>(TControl::FromWidget(QApplication::focusWidget()));
    return edit && edit->ReadOnly() ? WhatsitNamePath(edit) : std::string();
  };
  std::string first_focus, on_read_only_after, header_selection;
  ModalScript script;
  script.When<TWQB>("the settings window", [&](TWQB& shown) {
    WaitFor([&] { return shown.Active() && QApplication::focusWidget(); });
    if (TControl* f = TControl::FromWidget(QApplication::focusWidget()))
      first_focus = WhatsitNamePath(f);
    // The factory-defaults button hides itself once pressed, and the focus
    // it had moves on.
    shown.WQB_Btn_FactoryDefaults->Show();
    shown.WQB_Btn_FactoryDefaults->SetFocus();
    WaitFor([&] { return shown.WQB_Btn_FactoryDefaults->Focused(); });
    shown.WQB_Btn_FactoryDefaults->Click();
  });
  script.When<TWRN>("the factory-defaults question", [](TWRN& d) { d.Buttons()[1]->Click(); });
  script.Add(
      "the settings window again", [] { return OpenModal<TWRN>() == nullptr; },
      [&] {
        WaitFor([&] { return w->Active() && QApplication::focusWidget(); });
        on_read_only_after = focus_on_read_only();
        header_selection = w->WQB_Edi_Cur->SelText() + w->WQB_Edi_Req->SelText();
        w->SetModalResult(mrCancel);
      });
  w->Execute();
  EXPECT_TRUE(script.Finished()) << script.Waiting();
  EXPECT_EQ(first_focus, "WQB.WQB_FCE_REQ_BAUDRATE.FCE_EDI")
      << "the first request field the user can type into";
  EXPECT_EQ(on_read_only_after, "");
  EXPECT_EQ(header_selection, "");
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
  ASSERT_NO_FATAL_FAILURE(LoadOverTcp(device));
  DeriveRequired(c, c.Current);

  auto* w = new TWQB(nullptr, c);
  w->Show();
  w->WQB_FCE_Req_BaudRate->FCE_Edi->SetText("19200");
  w->WQB_FCE_roReq_Parity->FCE_Edi->SetText(w->WQB_FCE_roReq_Parity->FCE_Cbx->Items()[2]);
  AnswerNextMessage({1, 0, 0});
  w->FOK_ApplyExecute(w);
  const std::vector<std::string> answered = TakeAnsweredMessages();
  ASSERT_EQ(answered.size(), 1u) << "the message after Apply";
  const std::string& shown = answered.front();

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

// The unit (a relay in front of it) echoes the restart that puts the change
// in force and shows its prompt again: the warning, not the confirmation.
TEST_F(SettingsWindowTest, RestartThatNeverHappensIsWarnedNotConfirmed) {
  qbsim::SimOptions options;
  options.tcpAddress = "127.0.0.1";
  options.restartMs = 200;
  qbsim::SimDevice device(options);
  std::string error;
  ASSERT_TRUE(device.Start(&error)) << error;
  TRelayRules rules;
  rules.OnTrigger = TRelayRules::TAction::EchoAndPrompt;
  auto relay = TRelay::Tcp("127.0.0.1", device.TcpPort(), rules);
  ASSERT_TRUE(relay->Started());
  const std::string& target = relay->Target();
  ASSERT_NO_FATAL_FAILURE(LoadOverTcp(std::stoi(target.substr(target.rfind(':') + 1))));
  DeriveRequired(c, c.Current);

  auto* w = new TWQB(nullptr, c);
  w->Show();
  w->WQB_FCE_Req_BaudRate->FCE_Edi->SetText("19200");
  AnswerNextMessage({1, 0, 0});
  w->FOK_ApplyExecute(w);
  const std::vector<std::string> answered = TakeAnsweredMessages();
  ASSERT_EQ(answered.size(), 1u) << "the message after Apply";
  const std::string& shown = answered.front();
  EXPECT_EQ(shown.find(LangText(769)), std::string::npos) << shown;
  EXPECT_NE(shown.find(LangText(968).substr(0, 20)), std::string::npos) << shown;
  EXPECT_NE(shown.find("|I:!"), std::string::npos) << shown;
  EXPECT_EQ(device.RestartCount(), 0);
  EXPECT_EQ(c.Required.Speed, 19200u) << "still requested";
  delete w;
}

// The line that sets the gateway again after the script cleared it is lost
// on the way: the warning takes the place of the confirmation, names the
// gateway, and Current shows the unit as read again after the failure.
TEST_F(SettingsWindowTest, LostLineLeavesTheGatewayClearedAndTheWindowShowsIt) {
  qbsim::SimOptions options;
  options.tcpAddress = "127.0.0.1";
  options.restartMs = 200;
  options.config.Gateway = "127.0.0.254";
  options.faults.dropLine = "G127.0.0.254R";
  qbsim::SimDevice device(options);
  std::string error;
  ASSERT_TRUE(device.Start(&error)) << error;
  ASSERT_NO_FATAL_FAILURE(LoadOverTcp(device));
  DeriveRequired(c, c.Current);
  c.NetChangesEnabled = true;

  auto* w = new TWQB(nullptr, c);
  w->Show();
  w->WQB_Edi_Req_SubnetMask->SetText("255.255.0.0");
  ASSERT_EQ(c.Required.SubnetMask, "255.255.0.0");
  AnswerNextMessage({1, 0, 0});
  w->FOK_ApplyExecute(w);
  const std::vector<std::string> answered = TakeAnsweredMessages();
  ASSERT_EQ(answered.size(), 1u) << "one message after Apply";
  const std::string& shown = answered.front();
  EXPECT_EQ(shown.find(LangText(769)), std::string::npos) << shown;
  std::string name = w->WQB_Lab_Gateway->Caption();
  name = name.substr(0, name.find(':'));
  EXPECT_NE(shown.find(name), std::string::npos) << shown;
  EXPECT_EQ(device.Config().Gateway, "0.0.0.0");
  EXPECT_EQ(w->WQB_Edi_Cur_Gateway->Text(), "0.0.0.0") << "the screen read after the failure";
  EXPECT_EQ(w->WQB_Edi_Cur_SubnetMask->Text(), "0.0.0.0");
  EXPECT_EQ(c.Required.Gateway, "127.0.0.254") << "still requested";
  EXPECT_TRUE(w->WQB_FOK->FOK_Act_Apply->Enabled());
  delete w;
}

// Another unit already holds the new address: after the restart it answers
// there with its own MAC address, and the window warns instead of
// confirming.
TEST_F(SettingsWindowTest, AnotherUnitAtTheNewAddressIsWarnedAbout) {
  qbsim::SimOptions a;
  a.tcpAddress = "127.0.0.1";
  a.restartMs = 200;
  a.config.MacAddress = "00:20:4A:00:00:A1";
  qbsim::SimDevice unitA(a);
  std::string error;
  ASSERT_TRUE(unitA.Start(&error)) << error;
  qbsim::SimOptions b;
  b.tcpAddress = "127.0.0.2";
  b.tcpPort = unitA.TcpPort();
  b.config.MacAddress = "00:20:4A:00:00:B2";
  b.config.IpAddress = "127.0.0.2";
  qbsim::SimDevice unitB(b);
  ASSERT_TRUE(unitB.Start(&error)) << error;
  ASSERT_NO_FATAL_FAILURE(LoadOverTcp(unitA));
  DeriveRequired(c, c.Current);
  c.NetChangesEnabled = true;

  auto* w = new TWQB(nullptr, c);
  w->Show();
  w->WQB_Edi_Req_IP->SetText("127.0.0.2");
  ASSERT_EQ(c.Required.IpAddress, "127.0.0.2");
  AnswerNextMessage({1, 0, 0});
  w->FOK_ApplyExecute(w);
  const std::vector<std::string> answered = TakeAnsweredMessages();
  ASSERT_EQ(answered.size(), 1u) << "one message after Apply";
  const std::string& shown = answered.front();
  EXPECT_EQ(shown.find(LangText(769)), std::string::npos) << shown;
  EXPECT_NE(shown.find("00:20:4A:00:00:B2"), std::string::npos) << shown;
  EXPECT_NE(shown.find("|I:!"), std::string::npos) << shown;
  EXPECT_NE(shown.find("127.0.0.2"), std::string::npos) << shown;
  EXPECT_EQ(w->WQB_Edi_MAC->Text(), "00:20:4A:00:00:A1") << "B's screen is not A's";
  EXPECT_EQ(c.Required.IpAddress, "127.0.0.2") << "still requested";
  // B got nothing but the empty line that asked for its menu, and the next
  // exchange goes where A was, not to B.
  for (const qbsim::ReceivedLine& line : unitB.ReceivedLines()) EXPECT_EQ(line.text, "");
  EXPECT_EQ(c.Address(), "127.0.0.1");
  delete w;
}

// A wrong address in a field, and an exchange asked for while the field is
// still being left: Enter in the field presses OK with the focus still in
// it, or Apply comes before the message about the address has been shown.
// The field's check comes first and stops the exchange: nothing is sent, no
// progress window opens, and the message never comes on top of a result.
// Asked again, the exchange runs with the field's good value.
TEST_F(SettingsWindowTest, WrongFieldStopsTheExchangeBeforeItStarts) {
  qbsim::SimOptions options;
  options.tcpAddress = "127.0.0.1";
  options.restartMs = 200;
  qbsim::SimDevice device(options);
  std::string error;
  ASSERT_TRUE(device.Start(&error)) << error;
  ASSERT_NO_FATAL_FAILURE(LoadOverTcp(device));
  c.NetChangesEnabled = true;

  const struct {
    const char* what;
    unsigned speed;
    bool enterOnOk;  // else the field is left and Apply follows at once
    bool port;       // the data port field, else the gateway
  } cases[] = {{"Enter on OK in the gateway field", 19200, true, false},
               {"Apply right after leaving the gateway field", 38400, false, false},
               {"Apply right after leaving the port field", 57600, false, true}};
  for (const auto& k : cases) {
    SCOPED_TRACE(k.what);
    DeriveRequired(c, c.Current);
    const unsigned before = device.Config().Speed;
    auto* w = new TWQB(nullptr, c);
    w->Show();
    w->Activate();
    ASSERT_TRUE(WaitFor([&] { return w->Active(); }));
    w->WQB_FCE_Req_BaudRate->FCE_Edi->SetText(std::to_string(k.speed));
    TEdit* field = k.port ? w->WQB_Edi_Req_DDLPort : w->WQB_Edi_Req_Gateway;
    field->SetFocus();
    ASSERT_TRUE(WaitFor([&] { return field->Focused(); }));
    field->SetText(k.port ? "70000" : "300.1.1.1");

    bool progressSeen = false, messageOverProgress = false;
    std::vector<std::string> messages;
    QTimer answer;
    QObject::connect(&answer, &QTimer::timeout, [&] {
      if (OpenModal<TWTP>()) progressSeen = true;
      // The newest message first: one may open over another.
      TWRN* top = nullptr;
      for (TCustomForm* f : Screen().Forms())
        if (auto* d = dynamic_cast<TWRN*>(f); d && d->Modal() && d->Showing()) top = d;
      if (!top) return;
      if (OpenModal<TWTP>()) messageOverProgress = true;
      messages.push_back(top->MessageText());
      top->Buttons().front()->Click();
    });
    answer.start(5);
    const ModalScript watchdog;  // no steps: it only ends a hang
    if (k.enterOnOk) {
      QKeyEvent press(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
      QApplication::sendEvent(field->Widget(), &press);
    } else if (k.port) {
      w->DataPortExit(field);
      w->FOK_ApplyExecute(w);
    } else {
      w->AddressExit(field);
      w->FOK_ApplyExecute(w);
    }
    EXPECT_TRUE(WaitFor([&] { return !messages.empty(); })) << "the field was told about";
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_NE(messages[0].find(k.port ? "70000" : "300.1.1.1"), std::string::npos) << messages[0];
    EXPECT_FALSE(progressSeen) << "no exchange began";
    EXPECT_EQ(device.Config().Speed, before) << "nothing was sent";
    EXPECT_TRUE(w->Showing()) << "OK stopped too";
    EXPECT_EQ(c.Required.Gateway, c.Current.Gateway) << "the wrong address was never taken";
    EXPECT_EQ(c.Required.DataPort, c.Current.DataPort);

    // Asked again: the field holds the device's value, the change goes out,
    // and its result is the only message.
    messages.clear();
    w->FOK_ApplyExecute(w);
    QCoreApplication::processEvents();
    answer.stop();
    EXPECT_FALSE(watchdog.TimedOut());
    EXPECT_EQ(device.Config().Speed, k.speed) << "the change was sent";
    EXPECT_TRUE(progressSeen);
    EXPECT_FALSE(messageOverProgress);
    ASSERT_EQ(messages.size(), 1u) << "the result alone";
    EXPECT_EQ(messages[0].find(k.port ? "70000" : "300.1.1.1"), std::string::npos) << messages[0];
    delete w;
    QCoreApplication::processEvents();
  }
}

// Escape on an open list closes only the list and keeps what was typed and
// picked; with no list open, Escape is Cancel as before.
TEST_F(SettingsWindowTest, EscapeOnAnOpenListClosesOnlyTheList) {
  Prepare(true);
  struct Row {
    const char* what;
    TFCE* TWQB::*frame;
  } rows[] = {
      {"download method", &TWQB::WQB_FCE_roReq_DLMethod},
      {"baud rate", &TWQB::WQB_FCE_Req_BaudRate},
      {"data bits", &TWQB::WQB_FCE_roReq_DataBits},
      {"parity", &TWQB::WQB_FCE_roReq_Parity},
      {"stop bits", &TWQB::WQB_FCE_roReq_StopBits},
      {"flow control", &TWQB::WQB_FCE_roReq_FlowCtrl},
      {"TCP setup", &TWQB::WQB_FCE_roReq_TCPSetup},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    DeriveRequired(c, c.Current);
    auto* w = new TWQB(nullptr, c);
    bool list_closed = false, window_still_open = false;
    std::string parity_after;
    unsigned speed_after = 0;
    ModalScript script;
    script.When<TWQB>("the settings window", [&](TWQB& shown) {
      WaitFor([&] { return shown.Active(); });
      // Edits of this run that Escape must not lose.
      shown.WQB_FCE_Req_BaudRate->FCE_Edi->SetText("19200");
      shown.WQB_FCE_roReq_Parity->FCE_Edi->SetText(shown.WQB_FCE_roReq_Parity->FCE_Cbx->Items()[2]);
      TComboBox* list = (shown.*row.frame)->FCE_Cbx;
      list->SetFocus();
      list->SetDroppedDown(true);
      WaitFor([&] { return QApplication::activePopupWidget() != nullptr; });
      QWidget* popup = QApplication::activePopupWidget();
      ASSERT_TRUE(popup);
      QTest::keyClick(popup->focusWidget() ? popup->focusWidget() : popup, Qt::Key_Escape);
      WaitFor([&] { return !list->DroppedDown(); });
      list_closed = !list->DroppedDown();
      window_still_open = shown.Showing() && shown.ModalResult() == mrNone;
      parity_after = std::string(1, static_cast<char>(c.Required.Parity));
      speed_after = c.Required.Speed;
      // No list open: Escape is Cancel.
      QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
    });
    const int result = w->Execute();
    EXPECT_TRUE(script.Finished()) << script.Waiting();
    EXPECT_TRUE(list_closed);
    EXPECT_TRUE(window_still_open) << "Escape on the list closed the window";
    EXPECT_EQ(parity_after, "E");
    EXPECT_EQ(speed_after, 19200u);
    EXPECT_EQ(result, mrCancel);
    EXPECT_EQ(c.Required.Parity, 'N') << "Cancel forgets the edits";
    delete w;
  }
}

// Every list that only picks is reached with Tab and worked with the keys of
// a desktop list; what a pick changes is marked as a mouse pick marks it.
TEST_F(SettingsWindowTest, ReadOnlyListsAreTabStopsWorkedFromTheKeyboard) {
  Prepare(true);
  auto* w = new TWQB(nullptr, c);
  w->Show();
  w->Activate();
  ASSERT_TRUE(WaitFor([&] { return w->Active(); }));
  w->WQB_FCE_Req_BaudRate->FCE_Edi->SetFocus();
  ASSERT_TRUE(WaitFor([&] { return w->WQB_FCE_Req_BaudRate->FCE_Edi->Focused(); }));
  // The tab order once round the window.
  std::vector<QWidget*> reached;
  for (int i = 0; i < 60; ++i) {
    QWidget* f = QApplication::focusWidget();
    ASSERT_NE(f, nullptr);
    reached.push_back(f);
    QKeyEvent tab(QEvent::KeyPress, Qt::Key_Tab, Qt::NoModifier);
    QApplication::sendEvent(f, &tab);
  }
  const struct {
    const char* what;
    TFCE* frame;
    Qt::Key key;    // a key that picks another value
    size_t picked;  // the item it picks
  } rows[] = {
      {"download method", w->WQB_FCE_roReq_DLMethod, Qt::Key_Up, 0},
      {"data bits", w->WQB_FCE_roReq_DataBits, Qt::Key_Up, 0},
      {"parity", w->WQB_FCE_roReq_Parity, Qt::Key_Down, 1},
      {"stop bits", w->WQB_FCE_roReq_StopBits, Qt::Key_Down, 1},
      {"flow control", w->WQB_FCE_roReq_FlowCtrl, Qt::Key_Down, 1},
      // The current state's word follows the two requests: Home is the first.
      {"TCP setup", w->WQB_FCE_roReq_TCPSetup, Qt::Key_Home, 0},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    QWidget* combo = row.frame->FCE_Cbx->Widget();
    EXPECT_NE(std::find(reached.begin(), reached.end(), combo), reached.end())
        << "Tab stops on the list";
    combo->setFocus();
    ASSERT_TRUE(WaitFor([&] { return combo->hasFocus(); }));
    EXPECT_TRUE(IsDark(TextInk(row.frame->FCE_Edi->Widget()))) << "the field's colours";

    // Alt+Down and F4 open the list; closing it changes nothing.
    const std::string before = row.frame->Value();
    for (const QKeyCombination open :
         {Qt::AltModifier | Qt::Key_Down, QKeyCombination(Qt::Key_F4)}) {
      QKeyEvent press(QEvent::KeyPress, open.key(), open.keyboardModifiers());
      QApplication::sendEvent(combo, &press);
      EXPECT_TRUE(WaitFor([&] { return row.frame->FCE_Cbx->DroppedDown(); }))
          << QKeySequence(open).toString().toStdString();
      row.frame->FCE_Cbx->SetDroppedDown(false);
      ASSERT_TRUE(WaitFor([&] { return !row.frame->FCE_Cbx->DroppedDown(); }));
    }
    EXPECT_EQ(row.frame->Value(), before);

    // An arrow (or Home) picks, as a click in the list does.
    const std::string expected = row.frame->FCE_Cbx->Items().at(row.picked);
    QKeyEvent pick(QEvent::KeyPress, row.key, Qt::NoModifier);
    QApplication::sendEvent(combo, &pick);
    EXPECT_EQ(row.frame->Value(), expected);
    EXPECT_NE(RequestPending(c), 0) << "the pick is requested";
    EXPECT_TRUE(IsRed(TextInk(row.frame->FCE_Edi->Widget())))
        << TextInk(row.frame->FCE_Edi->Widget()).name().toStdString();
    DeriveRequired(c, c.Current);
    w->FillRequest();
  }
  delete w;
}

// The keys that pick from an open list and close it, in the guide's port
// list and in every list of the settings window: Enter, keypad Enter and
// Space take the highlighted item, F4 and Alt+Up close the list taking it
// as well. The typed speed list opens from its edit with Alt+Down, F4 and
// Down.
TEST_F(SettingsWindowTest, OpenListsPickAndCloseWithTheirKeys) {
  Prepare(true);
  auto* guide = new TWPG(nullptr);
  guide->Show();
  auto* w = new TWQB(nullptr, c);
  w->Show();
  w->Activate();
  ASSERT_TRUE(WaitFor([&] { return w->Active(); }));
  struct List {
    const char* what;
    TComboBox* combo;
    std::function<std::string()> value;  // what the pick puts in the field
  };
  auto frame = [](TFCE* f) {
    return List{f->Name().c_str(), f->FCE_Cbx, [f] { return f->Value(); }};
  };
  const std::vector<List> lists = {
      {"port list", guide->WPG_Cbx_COM, [guide] { return guide->WPG_Cbx_COM->Text(); }},
      frame(w->WQB_FCE_roReq_DLMethod),
      frame(w->WQB_FCE_Req_BaudRate),
      frame(w->WQB_FCE_roReq_DataBits),
      frame(w->WQB_FCE_roReq_Parity),
      frame(w->WQB_FCE_roReq_StopBits),
      frame(w->WQB_FCE_roReq_FlowCtrl),
      frame(w->WQB_FCE_roReq_TCPSetup)};
  const QKeyCombination keys[] = {QKeyCombination(Qt::Key_Return),
                                  QKeyCombination(Qt::KeypadModifier, Qt::Key_Enter),
                                  QKeyCombination(Qt::Key_Space), QKeyCombination(Qt::Key_F4),
                                  QKeyCombination(Qt::AltModifier, Qt::Key_Up)};
  for (const List& list : lists) {
    for (const QKeyCombination key : keys) {
      SCOPED_TRACE(std::string(list.what) + " " + QKeySequence(key).toString().toStdString());
      list.combo->SetFocus();
      list.combo->SetDroppedDown(true);
      ASSERT_TRUE(WaitFor([&] { return QApplication::activePopupWidget() != nullptr; }));
      QWidget* popup = QApplication::activePopupWidget();
      QWidget* view = popup->focusWidget() ? popup->focusWidget() : popup;
      // One item further down than the one shown, or the first.
      QTest::keyClick(view, Qt::Key_Down);
      const QModelIndex highlighted =
          qobject_cast<QComboBox*>(list.combo->Widget())->view()->currentIndex();
      ASSERT_TRUE(highlighted.isValid());
      const std::string expected = list.combo->Items().at(static_cast<size_t>(highlighted.row()));
      QTest::keyClick(view, key.key(), key.keyboardModifiers());
      EXPECT_TRUE(WaitFor([&] { return !list.combo->DroppedDown(); })) << "the list closed";
      EXPECT_EQ(list.value(), expected);
      EXPECT_TRUE(w->Showing() && w->ModalResult() == mrNone) << "the window stays";
      EXPECT_TRUE(guide->Showing());
    }
  }
  // The typed list opens from its edit.
  TFCE* speed = w->WQB_FCE_Req_BaudRate;
  for (const QKeyCombination key : {QKeyCombination(Qt::AltModifier, Qt::Key_Down),
                                    QKeyCombination(Qt::Key_F4), QKeyCombination(Qt::Key_Down)}) {
    SCOPED_TRACE(QKeySequence(key).toString().toStdString());
    speed->FCE_Edi->SetFocus();
    ASSERT_TRUE(WaitFor([&] { return speed->FCE_Edi->Focused(); }));
    QTest::keyClick(speed->FCE_Edi->Widget(), key.key(), key.keyboardModifiers());
    EXPECT_TRUE(WaitFor([&] { return speed->FCE_Cbx->DroppedDown(); })) << "the list opened";
    speed->FCE_Cbx->SetDroppedDown(false);
    ASSERT_TRUE(WaitFor([&] { return !speed->FCE_Cbx->DroppedDown(); }));
  }
  delete w;
  delete guide;
  QCoreApplication::processEvents();
}

// The message after Apply belongs to the settings window: it is centred on
// the window (not on the screen, although no window is active the moment
// the progress window has closed) and is a dialog of it.
TEST_F(SettingsWindowTest, MessageAfterApplyIsCentredOnTheWindow) {
  qbsim::SimOptions options;
  options.tcpAddress = "127.0.0.1";
  options.restartMs = 200;
  qbsim::SimDevice device(options);
  std::string error;
  ASSERT_TRUE(device.Start(&error)) << error;
  ASSERT_NO_FATAL_FAILURE(LoadOverTcp(device));
  DeriveRequired(c, c.Current);
  auto* w = new TWQB(nullptr, c);
  // Off the middle of the screen, so that the screen's centre is elsewhere.
  const TRect wa = Screen().WorkAreaRect();
  w->SetBounds(wa.Left + 10, wa.Top + 10, w->Width(), w->Height());
  w->Show();
  w->Activate();
  ASSERT_TRUE(WaitFor([&] { return w->Active(); }));
  w->WQB_FCE_Req_BaudRate->FCE_Edi->SetText("19200");
  QPoint windowCentre, messageCentre;
  bool dialogOfTheWindow = false;
  ModalScript script;
  script.When<TWRN>("the message after Apply", [&](TWRN& m) {
    windowCentre = w->Widget()->geometry().center();
    messageCentre = m.Widget()->geometry().center();
    dialogOfTheWindow =
        m.Widget()->windowHandle() &&
        m.Widget()->windowHandle()->transientParent() == w->Widget()->windowHandle();
    m.Buttons().front()->Click();
  });
  w->FOK_ApplyExecute(w);
  EXPECT_TRUE(script.Finished()) << script.Waiting();
  EXPECT_EQ(device.Config().Speed, 19200u);
  EXPECT_LE((messageCentre - windowCentre).manhattanLength(), 2)
      << "message at " << messageCentre.x() << "," << messageCentre.y() << ", window at "
      << windowCentre.x() << "," << windowCentre.y();
  EXPECT_TRUE(dialogOfTheWindow);
  delete w;
}

// A change made from the window is a line of the change log; when the log
// cannot be written, the change stands and the user is told it is not
// recorded.
TEST_F(SettingsWindowTest, AChangeFromTheWindowIsRecordedOrTheUserIsToldItIsNot) {
  qbsim::SimOptions options;
  options.tcpAddress = "127.0.0.1";
  options.restartMs = 200;
  qbsim::SimDevice device(options);
  std::string error;
  ASSERT_TRUE(device.Start(&error)) << error;
  ASSERT_NO_FATAL_FAILURE(LoadOverTcp(device));
  DeriveRequired(c, c.Current);
  TempDir dir;
  StartChangeLog("QBSetup", dir.file("changes.jsonl"));

  auto* w = new TWQB(nullptr, c);
  w->Show();
  w->WQB_FCE_Req_BaudRate->FCE_Edi->SetText("19200");
  AnswerNextMessage({1, 0, 0});
  w->FOK_ApplyExecute(w);
  EXPECT_EQ(TakeAnsweredMessages().size(), 1u);
  const std::string log = ReadWholeFile(dir.file("changes.jsonl"));
  EXPECT_NE(log.find("\"command\": \"QBSetup\""), std::string::npos) << log;
  EXPECT_NE(log.find("\"after\": {"), std::string::npos) << log;
  EXPECT_NE(log.find("\"Speed\": 19200"), std::string::npos) << log;

  std::filesystem::create_directories(dir.file("folder"));
  StartChangeLog("QBSetup", dir.file("folder"));
  w->WQB_FCE_Req_BaudRate->FCE_Edi->SetText("38400");
  AnswerNextMessage({1, 0, 0});
  AnswerNextMessage({1, 0, 0});
  w->FOK_ApplyExecute(w);
  StopChangeLog();
  const std::vector<std::string> answered = TakeAnsweredMessages();
  ASSERT_EQ(answered.size(), 2u);
  EXPECT_EQ(device.Config().Speed, 38400u);
  EXPECT_NE(answered[1].find(LangText(kTextChangeNotRecorded)), std::string::npos) << answered[1];
  EXPECT_NE(answered[1].find(dir.file("folder")), std::string::npos) << answered[1];
  delete w;
}
