// Every action by keyboard, in every language the program carries: each
// window state (the guide's pages, the settings window over the cable and
// over TCP) offers one Alt key per button, box and choice, none twice; Tab
// reaches every one of them once around the window, a group of radio
// buttons once at its choice; the guide starts on the chosen method.
#include <QAbstractButton>
#include <QApplication>
#include <QCoreApplication>
#include <QKeyEvent>
#include <QMenu>
#include <QRadioButton>
#include <QTest>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "config/app_settings.h"
#include "fleet/plan.h"
#include "fleet/unit_rows.h"
#include "lang/lang.h"
#include "setup/setup_fixture.h"
#include "ui/kit/message_dialog.h"
#include "ui/platform/menus.h"
#include "ui/platform/qt_text.h"
#include "ui/setup/settings_window.h"
#include "ui/setup/units_window.h"
#include "ui/setup/wizard.h"

namespace {

struct KeyboardTest : SetupTest {};

// The Alt key of a caption ("&x"; "&&" is an ampersand), upper-cased; 0
// for none.
QChar AltKey(const QString& caption) {
  for (qsizetype i = 0; i + 1 < caption.size(); ++i)
    if (caption[i] == QLatin1Char('&')) {
      if (caption[i + 1] == QLatin1Char('&')) {
        ++i;
        continue;
      }
      return caption[i + 1].toUpper();
    }
  return QChar();
}

// The buttons, boxes and choices the user sees in the window now.
std::vector<QAbstractButton*> Actions(TCustomForm* form) {
  std::vector<QAbstractButton*> found;
  for (QAbstractButton* b : form->Widget()->findChildren<QAbstractButton*>())
    if (b->isVisibleTo(form->Widget()) && !b->text().isEmpty()) found.push_back(b);
  return found;
}

// The Tab stops once around the window, from its first focus.
std::set<QWidget*> TabStops(TCustomForm* form) {
  std::set<QWidget*> reached;
  QWidget* first = QApplication::focusWidget();
  for (int i = 0; i < 80; ++i) {
    QWidget* f = QApplication::focusWidget();
    if (!f) break;
    reached.insert(f);
    QKeyEvent tab(QEvent::KeyPress, Qt::Key_Tab, Qt::NoModifier);
    QApplication::sendEvent(f, &tab);
    if (QApplication::focusWidget() == first) break;
  }
  static_cast<void>(form);
  return reached;
}

// Holds one window state: keys unique and present, every action a Tab stop
// (a radio button only when chosen).
std::string Check(const std::string& where, TCustomForm* form) {
  std::string findings;
  form->Activate();
  QCoreApplication::processEvents();
  const std::set<QWidget*> stops = TabStops(form);
  std::map<QChar, std::string> keys;
  for (QAbstractButton* b : Actions(form)) {
    const TControl* control = TControl::FromWidget(b);
    const std::string name = control ? control->Name() : FromQt(b->objectName());
    // The service button's name is the unit maker's, never translated.
    if (name == "WQB_Btn_TEA") continue;
    const QChar key = AltKey(b->text());
    if (key.isNull()) {
      findings += where + ": " + name + " \"" + FromQt(b->text()) + "\" has no Alt key\n";
    } else if (auto [at, fresh] = keys.emplace(key, name); !fresh) {
      findings +=
          where + ": Alt+" + FromQt(QString(key)) + " is " + at->second + " and " + name + "\n";
    }
    if (!b->isEnabled()) continue;
    const bool radio = qobject_cast<QRadioButton*>(b) != nullptr;
    const bool stop = stops.count(b) > 0;
    if (radio && b->isChecked() != stop)
      findings += where + ": " + name +
                  (stop ? " is a Tab stop, not chosen\n" : " is chosen but no Tab stop\n");
    if (!radio && !stop) findings += where + ": Tab never reaches " + name + "\n";
  }
  return findings;
}

TQuillboxParams Reported() {
  TQuillboxParams p;
  p.Firmware = "3.12 * HW 2.1";
  p.MacAddress = "00:20:4A:8C:11:05";
  p.DownloadMethod = 1;
  p.Speed = 9600;
  p.DataBits = 8;
  p.Parity = 'N';
  p.StopBits = 1;
  p.IpAddress = "192.168.100.200";
  p.DataPort = 23;
  p.SubnetMask = "255.255.255.0";
  p.Gateway = "0.0.0.0";
  p.AccessAddress = "0.0.0.0";
  p.AccessMask = "0.0.0.0";
  p.TcpSetup = 1;
  return p;
}

}  // namespace

TEST_F(KeyboardTest, EveryActionHasItsAltKeyAndTabStopInEveryLanguage) {
  std::string findings;
  int languages = 0;
  for (int i = 0; i < kLangCount; ++i) {
    const std::string lang = LangRow(i).Code;
    if (!LangAvailable(i) || !LangLoad(lang)) continue;
    ++languages;
    for (int method : {0, 1}) {
      AppSettings().QuillboxSetup = method;
      auto* guide = new TWPG(nullptr);
      guide->RememberChoices = false;
      guide->Show();
      guide->Connection = std::make_unique<TQuillboxConnection>();
      guide->Connection->SerialMode = method == 0;
      guide->Connection->Current = guide->Connection->Original = Reported();
      for (int page : method == 0 ? std::vector<int>{1, 2, 4} : std::vector<int>{1, 4}) {
        guide->ShowPage(page);
        findings +=
            Check(lang + ", guide " + (method ? "TCP" : "RS232") + " page " + std::to_string(page),
                  guide);
      }
      guide->OnClose = nullptr;
      delete guide;

      TQuillboxConnection c;
      c.SerialMode = method == 0;
      c.Current = c.Original = Reported();
      DeriveRequired(c, c.Current);
      auto* w = new TWQB(nullptr, c);
      w->Show();
      w->WQB_FCE_Req_BaudRate->FCE_Edi->SetText("19200");  // Apply and Restore offered
      findings += Check(lang + ", settings window " + (method ? "TCP" : "RS232"), w);
      delete w;
    }
    // The Units window with a row chosen (its actions offered), the plan of a
    // change with a refusal the user may overrule, the form of settings.
    auto* units = new TWUN(nullptr, 99, 2000, {"192.168.100.0/24"});
    units->Show();
    fleet::TUnitRow row;
    row.Unit.Host = "192.168.100.200";
    units->AddRows({row});
    units->WUN_Grd_Units->SelectAllRows();
    findings += Check(lang + ", units", units);
    auto* plan = new TWUP(nullptr, fleet::TPlan{}, 1, "access: refused", true);
    plan->Show();
    findings += Check(lang + ", plan", plan);
    delete plan;
    auto* form = new TWUF(nullptr, "{}");
    form->Show();
    findings += Check(lang + ", settings to apply", form);
    delete form;
    delete units;
  }
  EXPECT_GE(languages, 3);
  EXPECT_EQ(findings, "");
}

// The guide starts on the method remembered, and its Alt keys choose.
TEST_F(KeyboardTest, GuideStartsOnTheChosenMethodAndAltKeysChoose) {
  AppSettings().QuillboxSetup = 1;
  auto* guide = new TWPG(nullptr);
  guide->RememberChoices = false;
  guide->Show();
  guide->Activate();
  ASSERT_TRUE(WaitFor([&] { return guide->Active() && QApplication::focusWidget(); }));
  EXPECT_EQ(QApplication::focusWidget(), guide->WPG_Rbt_TCP->Widget());
  const QChar serial = AltKey(ToQt(guide->WPG_Rbt_Serial->Caption()));
  ASSERT_FALSE(serial.isNull());
  QTest::keyClick(guide->Widget(), static_cast<Qt::Key>(serial.unicode()), Qt::AltModifier);
  EXPECT_TRUE(WaitFor([&] { return guide->WPG_Rbt_Serial->Checked(); })) << "Alt chose RS232";
  EXPECT_EQ(guide->Choices.SetupMethod, 0);
  guide->OnClose = nullptr;
  delete guide;
}

// The language menu opens below its button, whether the mouse or Alt+L
// pressed it, and the focus is back on the button afterwards; every window
// draws its focus from its first showing, a message's focused button too.
TEST_F(KeyboardTest, LanguageMenuOpensAtItsButtonAndFocusIsDrawnFromTheStart) {
  auto* guide = new TWPG(nullptr);
  guide->RememberChoices = false;
  guide->Show();
  guide->Activate();
  ASSERT_TRUE(WaitFor([&] { return guide->Active(); }));
  EXPECT_TRUE(guide->Widget()->testAttribute(Qt::WA_KeyboardFocusChange)) << "focus drawn";
  TBitBtn* button = guide->WPG_Bib_Language;
  TPoint openedAt{-1, -1};
  TPopupMenu::TestPopupHook = [&](TPopupMenu& menu, QMenu&) -> TMenuItem* {
    openedAt = menu.PopupPoint();
    return nullptr;
  };
  button->Click();
  TPopupMenu::TestPopupHook = nullptr;
  const TPoint below = button->ClientToScreen(TPoint{0, button->Height()});
  EXPECT_EQ(openedAt.X, below.X);
  EXPECT_EQ(openedAt.Y, below.Y);
  EXPECT_TRUE(WaitFor([&] { return button->Focused(); })) << "the focus came back";

  bool drawn = false;
  ModalScript script;
  script.When<TWRN>("the message", [&](TWRN& m) {
    WaitFor([&] { return m.Buttons().front()->Focused(); });
    drawn = m.Widget()->testAttribute(Qt::WA_KeyboardFocusChange);
    m.Buttons().front()->Click();
  });
  ShowMessageBox("A message.|B:+OK\xA6-Cancel");
  EXPECT_TRUE(script.Finished()) << script.Waiting();
  EXPECT_TRUE(drawn) << "the focused button of a message is drawn so";
  guide->OnClose = nullptr;
  delete guide;
}
