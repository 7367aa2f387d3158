// Every window and page of the program in every language it carries, laid
// out with the fonts and the style it really uses: no caption may be wider
// than the room its control gives it, no control may stick out of the one
// it sits on, no two controls may run into each other, and a drawn page may
// neither run past its edges nor hide its drawing under a control.
#include <QCheckBox>
#include <QCoreApplication>
#include <QFontMetrics>
#include <QGroupBox>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QStyle>
#include <QStyleOptionButton>
#include <QStyleOptionGroupBox>
#include <QTreeWidget>
#include <functional>
#include <set>
#include <sstream>

#include "config/app_settings.h"
#include "lang/lang.h"
#include "lang/text_numbers.h"
#include "setup/setup_fixture.h"
#include "ui/kit/frames.h"
#include "ui/kit/markup_text.h"
#include "ui/kit/message_dialog.h"
#include "ui/kit/progress_window.h"
#include "ui/platform/qt_text.h"
#include "ui/setup/find_units.h"
#include "ui/setup/settings_window.h"
#include "ui/setup/units_window.h"
#include "ui/setup/wizard.h"

namespace {

// A caption as drawn: "&x" underlines x, "&&" is one "&".
QString DrawnText(const QString& text) {
  QString out;
  for (qsizetype i = 0; i < text.size(); ++i) {
    if (text[i] == QLatin1Char('&') && i + 1 < text.size()) ++i;
    out += text[i];
  }
  return out;
}

int TextWidth(const QWidget* w, const QString& text) {
  const QFontMetrics fm(w->font());
  int widest = 0;
  for (const QString& line : DrawnText(text).split(QLatin1Char('\n')))
    widest = std::max(widest, fm.horizontalAdvance(line));
  return widest;
}

// The room the style gives a button's text (an icon takes its share).
int ButtonRoom(const QPushButton* b) {
  QStyleOptionButton o;
  o.initFrom(b);
  o.text = b->text();
  o.icon = b->icon();
  o.iconSize = b->iconSize();
  int room = b->style()->subElementRect(QStyle::SE_PushButtonContents, &o, b).width();
  if (!b->icon().isNull()) room -= b->iconSize().width() + 4;
  return room;
}

int CheckRoom(const QAbstractButton* b, QStyle::SubElement contents) {
  QStyleOptionButton o;
  o.initFrom(b);
  o.text = b->text();
  return b->style()->subElementRect(contents, &o, b).width();
}

// The rectangle of a group box's title inside the box.
QRect TitleRect(const QGroupBox* g) {
  QStyleOptionGroupBox o;
  o.initFrom(g);
  o.text = g->title();
  o.lineWidth = 1;
  o.subControls = QStyle::SC_GroupBoxLabel | QStyle::SC_GroupBoxFrame;
  o.textAlignment = g->alignment();
  return g->style()->subControlRect(QStyle::CC_GroupBox, &o, QStyle::SC_GroupBoxLabel, g);
}

bool Decoration(const TControl* c) {
  return dynamic_cast<const TImage*>(c) || dynamic_cast<const TBevel*>(c) ||
         dynamic_cast<const TShape*>(c);
}

// The least gap between a label's text and the control it names.
constexpr int kLabelAir = 3;
// A button's text keeps this much air within the room the style gives it:
// a caption that fills its button edge to edge reads as cut off.
constexpr int kButtonAir = 4;

class LayoutCheck {
 public:
  LayoutCheck(std::string where, TCustomForm* form) : where_(std::move(where)), form_(form) {}

  // An image that a thread fills with frames (the progress window's busy
  // bar): each frame covers it edge to edge by design, so it is measured as
  // a control but not read as a drawn page.
  LayoutCheck& Animated(const TImage* image) {
    animated_.insert(image);
    return *this;
  }

  // All findings, one a line; empty when the window is sound.
  std::string Run() {
    QCoreApplication::processEvents();
    Walk(form_);
    for (size_t i = 0; i < leaves_.size(); ++i)
      for (size_t j = i + 1; j < leaves_.size(); ++j) Overlap(leaves_[i], leaves_[j]);
    return out_.str();
  }

 private:
  struct Leaf {
    std::string name;
    QRect rect;  // in the window's coordinates
  };

  void Fault(const TControl* c, const std::string& what) {
    out_ << where_ << ": " << c->Name() << " \"" << c->Caption() << "\" " << what << "\n";
  }

  QRect InWindow(const QWidget* w, QRect r) const {
    return r.translated(w->mapTo(form_->Widget(), QPoint(0, 0)));
  }

  // Hidden controls are measured too, shown for the moment: they show at
  // some time (a button that appears under the mouse, another model's
  // box). They take no part in the overlaps of what shows now.
  void Walk(TWinControl* parent, bool hidden = false) {
    for (TControl* c : parent->Controls()) {
      QWidget* w = c->Widget();
      if (!w) continue;
      const bool shown = !hidden && w->isVisibleTo(form_->Widget());
      const bool showForNow = !c->Visible();
      if (showForNow) c->Show();
      QCoreApplication::processEvents();
      TextFits(c, w);
      if (!QRect(0, 0, parent->Width(), parent->Height()).contains(w->geometry()))
        Fault(c, "sticks out of " + parent->Name());
      if (auto* image = dynamic_cast<TImage*>(c); image && shown && !animated_.contains(image))
        DrawingFits(image, parent);
      auto* wc = dynamic_cast<TWinControl*>(c);
      const bool container = wc && !wc->Controls().empty();
      if (auto* g = dynamic_cast<QGroupBox*>(w); g && shown && !g->title().isEmpty())
        leaves_.push_back({c->Name() + " title", InWindow(g, TitleRect(g))});
      if (shown && !container && !Decoration(c) && !dynamic_cast<TPanel*>(c)) {
        QRect r = InWindow(w, w->rect());
        // A label's text needs a little air before the next control.
        if (dynamic_cast<TLabel*>(c)) r.adjust(0, 0, kLabelAir, 0);
        leaves_.push_back({c->Name(), r});
      }
      if (wc) Walk(wc, !shown);
      if (showForNow) c->Hide();
    }
  }

  void TextFits(TControl* c, QWidget* w) {
    int need = 0, room = 0;
    if (auto* b = dynamic_cast<QPushButton*>(w)) {
      need = TextWidth(b, b->text()) + kButtonAir;
      room = ButtonRoom(b);
    } else if (auto* box = dynamic_cast<QCheckBox*>(w)) {
      need = TextWidth(box, box->text());
      room = CheckRoom(box, QStyle::SE_CheckBoxContents);
    } else if (auto* radio = dynamic_cast<QRadioButton*>(w)) {
      need = TextWidth(radio, radio->text());
      room = CheckRoom(radio, QStyle::SE_RadioButtonContents);
    } else if (auto* l = dynamic_cast<QLabel*>(w)) {
      const QRect r = l->contentsRect();
      if (l->wordWrap()) {
        const QRect used = QFontMetrics(l->font()).boundingRect(QRect(0, 0, r.width(), 100000),
                                                                Qt::TextWordWrap, l->text());
        if (used.height() > r.height()) Fault(c, "has more lines than room");
      }
      need = l->wordWrap() ? 0 : TextWidth(l, l->text());
      room = r.width();
    } else if (auto* g = dynamic_cast<QGroupBox*>(w)) {
      need = TitleRect(g).right() + 1;
      room = g->width();
    } else if (auto* list = dynamic_cast<TListView*>(c)) {
      // Every cell shows whole in its column (the last one reaches the
      // viewport's edge), and every header too.
      QTreeWidget* tree = list->Tree();
      const int columns = tree->columnCount();
      auto roomOf = [&](int col) {
        int r = tree->columnWidth(col);
        if (col == columns - 1) {
          r = tree->viewport()->width();
          for (int k = 0; k + 1 < columns; ++k) r -= tree->columnWidth(k);
        }
        return r - 8;  // the cell's own margins
      };
      for (int col = 0; col < columns; ++col) {
        if (TextWidth(tree, tree->headerItem()->text(col)) > roomOf(col))
          Fault(c,
                "cannot show the header \"" + FromQt(tree->headerItem()->text(col)) + "\" whole");
        for (int row = 0; row < list->RowCount(); ++row)
          if (TextWidth(tree, ToQt(list->Cell(row, col))) > roomOf(col))
            Fault(c, "cannot show \"" + list->Cell(row, col) + "\" whole");
      }
      return;
    } else if (auto* frame = dynamic_cast<TFCE*>(c)) {
      // Every entry of the list must show whole in the edit above it.
      QLineEdit* edit = static_cast<QLineEdit*>(frame->FCE_Edi->Widget());
      room = edit->contentsRect().width() - 4;  // the edit's own text margins
      for (const std::string& item : frame->FCE_Cbx->Items())
        if (TextWidth(edit, ToQt(item)) > room) Fault(c, "cannot show \"" + item + "\" whole");
      return;
    } else {
      return;
    }
    if (need > room) Fault(c, "needs " + std::to_string(need) + " px, has " + std::to_string(room));
  }

  // A drawn page: nothing at its right and bottom edges (text running out of
  // it), and nothing under the controls that lie on it.
  void DrawingFits(TImage* image, TWinControl* parent) {
    if (image->Transparent() || image->Picture().Empty()) return;
    const QImage drawn = image->Picture().Image();
    if (drawn.isNull()) return;
    const QRgb background = drawn.pixel(0, 0);
    auto clear = [&](const QRect& r) {
      const QRect area = r.intersected(drawn.rect());
      for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
          if (drawn.pixel(x, y) != background) return false;
      return true;
    };
    const int w = drawn.width(), h = drawn.height();
    if (!clear(QRect(w - 3, 0, 3, h))) Fault(image, "is drawn up to its right edge");
    if (!clear(QRect(0, h - 2, w, 2))) Fault(image, "is drawn up to its bottom edge");
    const QRect placed(image->Left(), image->Top(), image->Width(), image->Height());
    for (TControl* other : parent->Controls()) {
      if (other == image || !other->Widget() || Decoration(other) ||
          !other->Widget()->isVisibleTo(form_->Widget()))
        continue;
      const QRect over = other->Widget()->geometry().intersected(placed);
      if (!over.isEmpty() && !clear(over.translated(-placed.topLeft())))
        Fault(image, "is drawn under " + other->Name());
    }
  }

  void Overlap(const Leaf& a, const Leaf& b) {
    // One lying wholly on the other is an overlay by design (an edit on its
    // list); running into each other is not.
    const QRect both = a.rect.intersected(b.rect);
    if (both.isEmpty() || both == a.rect || both == b.rect) return;
    out_ << where_ << ": " << a.name << " and " << b.name << " overlap\n";
  }

  std::string where_;
  TCustomForm* form_;
  std::set<const TImage*> animated_;
  std::vector<Leaf> leaves_;
  std::ostringstream out_;
};

TQuillboxParams ReportedSettings() {
  TQuillboxParams p;
  p.Firmware = "3.12 * HW 2.1";
  p.MacAddress = "00:20:4A:8C:11:05";
  p.DownloadMethod = 0;  // "Flash OFF", the longest download entry
  p.Speed = 115200;
  p.DataBits = 8;
  p.Parity = 'E';
  p.StopBits = 1;
  p.IpAddress = "192.168.100.200";
  p.DataPort = 65535;
  p.SubnetMask = "255.255.255.255";
  p.Gateway = "192.168.100.254";
  p.AccessAddress = "192.168.100.100";
  p.AccessMask = "192.168.100.100";
  p.TcpSetup = 1;
  return p;
}

struct LayoutTest : SetupTest {
  std::string findings;

  void Check(const std::string& where, TCustomForm* form) {
    findings += LayoutCheck(where, form).Run();
    // The title bar shows the whole caption (a message is as wide as its
    // text needs, and its title says no more than the program and a word).
    if (!dynamic_cast<TWRN*>(form) && form->ClientWidth() < form->ClientWidthForTitle())
      findings += where + ": the title needs " + std::to_string(form->ClientWidthForTitle()) +
                  " px, the window is " + std::to_string(form->ClientWidth()) + "\n";
  }

  void Guide(const std::string& lang) {
    struct Pass {
      const char* name;
      int method, model;
      bool changed;
      std::vector<int> pages;
    } passes[] = {
        {"RS232 plastic", 0, 0, false, {1, 2, 3, 4}},
        {"RS232 plastic, changed", 0, 0, true, {4}},
        {"RS232 metal", 0, 1, false, {3, 4}},
        {"RS232 metal, changed", 0, 1, true, {4}},
        {"TCP", 1, 0, false, {1, 4}},
        {"TCP, changed", 1, 0, true, {4}},
    };
    for (const Pass& p : passes) {
      AppSettings().QuillboxSetup = p.method;
      AppSettings().QuillboxModel = p.model;
      auto* wizard = new TWPG(nullptr);
      wizard->RememberChoices = false;
      wizard->Show();
      wizard->Connection = std::make_unique<TQuillboxConnection>();
      wizard->Connection->SerialMode = p.method == 0;
      wizard->Connection->Current = wizard->Connection->Original = ReportedSettings();
      if (p.changed) wizard->Connection->Current.Speed = 9600;
      for (int page : p.pages) {
        wizard->ShowPage(page);
        Check(lang + ", guide " + p.name + ", page " + std::to_string(page), wizard);
      }
      wizard->OnClose = nullptr;  // the checks save nothing
      delete wizard;
    }
  }

  void SettingsWindow(const std::string& lang) {
    for (bool serial : {true, false}) {
      TQuillboxConnection c;
      c.SerialMode = serial;
      c.HeartBeatSupport = TOffer::Offered;
      c.EnqAckSupport = TOffer::Offered;
      c.Current = c.Original = ReportedSettings();
      c.CurrentShown = TFieldSet::All();  // as a screen of the unit showed them
      DeriveRequired(c, c.Current);
      c.Required.Speed = 9600;
      auto* window = new TWQB(nullptr, c);
      window->Show();
      Check(lang + ", settings window " + (serial ? "RS232" : "TCP"), window);
      delete window;
    }
  }

  // The list of the guide's search, with a row of every kind.
  void FoundUnits(const std::string& lang) {
    std::vector<TDiscoveredUnit> rows(4);
    const TDiscoveryState states[] = {TDiscoveryState::Unit, TDiscoveryState::IpFilter,
                                      TDiscoveryState::TcpSetupOff, TDiscoveryState::Other};
    for (size_t i = 0; i < rows.size(); ++i) {
      rows[i].Address = "192.168.100." + std::to_string(200 + i);
      rows[i].State = states[i];
    }
    rows[0].Settings = ReportedSettings();
    auto* window = new TWFU(nullptr, rows, "192.168.100.0/22, 10.10.10.0/24", 99);
    window->Show();
    Check(lang + ", units found", window);
    delete window;
  }

  // The Units window with its plan (a refusal the user may overrule shown)
  // and its form of settings.
  void UnitsWindows(const std::string& lang) {
    auto* units = new TWUN(nullptr, 99, 2000, {"192.168.100.0/22, 10.10.10.0/24"});
    units->Show();
    Check(lang + ", units", units);
    fleet::TPlan plan;
    auto* shown =
        new TWUP(nullptr, plan, 3, "settings: an IP filter that keeps this computer out", true);
    shown->Show();
    Check(lang + ", plan", shown);
    delete shown;
    auto* form = new TWUF(nullptr, "");
    form->Show();
    Check(lang + ", settings to apply", form);
    delete form;
    delete units;
  }

  // Every text the progress window shows, in its room right of the icon and
  // above the busy bar.
  void Progress(const std::string& lang) {
    std::string searching = LangText(kTextFindProgress);
    for (size_t star; (star = searching.find('*')) != std::string::npos;)
      searching.replace(star, 1, "65536");
    const std::string texts[] = {LangText(kTextConnecting),
                                 LangText(kTextSendingChanges),
                                 LangText(kTextSendingEraseFlash),
                                 LangText(kTextSendingReboot),
                                 LangText(kTextSendingFactoryDefaults),
                                 searching};
    for (const std::string& text : texts) {
      auto* window = new TWTP(nullptr, nullptr, text, "Buy");
      window->WTP_TimTimer(window->WTP_Tim);
      window->Show();
      QCoreApplication::processEvents();
      // The busy bar's frames come from its thread: checked with one shown,
      // whatever the machine's load, not with none or one as it happens.
      EXPECT_TRUE(WaitFor([&] { return window->WormBar()->FramesShown() >= 1; }, 5000));
      TCanvas measure(window->WTP_Img_Txt->Picture());
      measure.Font.Assign(window->Font());
      const int right = 60 + MarkupTextWidth(window->ShownText(), measure, true);
      const int lines = 1 + static_cast<int>(std::count(text.begin(), text.end(), '\r'));
      const int bottom = window->TextY() + lines * (measure.TextHeight("x") + 4) - 4;
      const std::string where = lang + ", progress \"" + text.substr(0, 30) + "...\"";
      if (right + 8 > window->ClientWidth())
        findings += where + ": the text reaches " + std::to_string(right) + " of " +
                    std::to_string(window->ClientWidth()) + " px\n";
      if (bottom > window->WTP_Pnl_Prg0->Top())
        findings += where + ": the text runs into the busy bar\n";
      findings += LayoutCheck(where, window).Animated(window->WTP_Img_Prg).Run();
      delete window;
    }
  }

  // The questions and reports of the guide and the settings window.
  void Messages(const std::string& lang) {
    const std::string markups[] = {
        LangText(771) + "|M: |I:!" + OkCancelMarkup() + DontShowAgainMarkup(),
        LangText(772) + "|M: |I:!|C:+" + LangText(773) + OkCancelCancelDefaultMarkup(),
        LangText(765) + "|I:!-\xA6QB_Recycle" + OkCancelCancelDefaultMarkup(),
        LangText(932) + "|I:!" + OkCancelCancelDefaultMarkup(),
        LangText(758) + "|I:i-\xA6[\xA6QB_Reconnect",
        "996|*:99\r192.168.100.0/22, 10.10.10.0/24|I:i",
        LangText(997) + "|I:!",
        "998|*:192.168.1.0/8 is not a network|I:X",
    };
    for (const std::string& markup : markups) {
      auto* dialog = new TWRN(markup);
      dialog->Show();
      Check(lang + ", message \"" + markup.substr(0, 30) + "...\"", dialog);
      delete dialog;
    }
  }
};

}  // namespace

TEST_F(LayoutTest, EveryWindowFitsItsTextsInEveryLanguage) {
  int languages = 0;
  for (int i = 0; i < kLangCount; ++i) {
    const std::string code = LangRow(i).Code;
    if (!LangAvailable(i) || !LangLoad(code)) continue;
    ++languages;
    Guide(code);
    SettingsWindow(code);
    FoundUnits(code);
    UnitsWindows(code);
    Messages(code);
    Progress(code);
  }
  EXPECT_GE(languages, 3) << "the program carries Czech, English and Slovak";
  EXPECT_EQ(findings, "");
}
