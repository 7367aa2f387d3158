#include "ui/platform/stdctrls.h"

#include <QtWidgets/qdrawutil.h>

#include <QAbstractItemView>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QFile>
#include <QFontMetrics>
#include <QFrame>
#include <QGroupBox>
#include <QGuiApplication>
#include <QImageReader>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPaintEvent>
#include <QPainter>
#include <QPixmap>
#include <QPixmapCache>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QStyle>
#include <QStyleOptionGroupBox>
#include <QStylePainter>
#include <QTextEdit>
#include <QTreeWidget>
#include <QValidator>
#include <algorithm>

#include "ui/platform/accessible.h"
#include "ui/platform/picture_files.h"
#include "ui/platform/qt_text.h"

std::string StripAccelChars(const std::string& caption) {
  std::string out;
  for (size_t i = 0; i < caption.size(); ++i) {
    if (caption[i] == '&') {
      if (i + 1 < caption.size() && caption[i + 1] == '&') out += '&', ++i;
      continue;
    }
    out += caption[i];
  }
  return out;
}

QString ToQtLines(const std::string& text) {
  QString s = ToQt(text);
  s.replace(QLatin1String("\r\n"), QLatin1String("\n"));
  s.replace(QLatin1Char('\r'), QLatin1Char('\n'));
  return s;
}

namespace {
// A widget painted by its control.
class PaintWidget : public QWidget {
 public:
  std::function<void(QPainter&)> paint;

 protected:
  void paintEvent(QPaintEvent*) override {
    if (!paint) return;
    QPainter p(this);
    paint(p);
  }
};

void DrawBevel(QPainter& p, QRect r, TBevelCut cut) {
  if (cut == TBevelCut::None) return;
  QColor light = ToQColor(clBtnHighlight), dark = ToQColor(clBtnShadow);
  if (cut == TBevelCut::Lowered) std::swap(light, dark);
  p.setPen(light);
  p.drawLine(r.left(), r.top(), r.right(), r.top());
  p.drawLine(r.left(), r.top(), r.left(), r.bottom());
  p.setPen(dark);
  p.drawLine(r.right(), r.top(), r.right(), r.bottom());
  p.drawLine(r.left(), r.bottom(), r.right(), r.bottom());
}
}  // namespace

// ------------------------------------------------------------ TLabel

TLabel::TLabel(TComponent* owner)
    : TGraphicControl(owner, new QLabel), label_(static_cast<QLabel*>(Widget())) {
  label_->setTextFormat(Qt::PlainText);
  label_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  fill_background_ = false;
  SetBounds(0, 0, 65, 13);
  ApplyFont();
}

void TLabel::SetWordWrap(bool on) {
  word_wrap_ = on;
  label_->setWordWrap(on);
  FitSize();
}

void TLabel::SetFocusControl(TWinControl* control) {
  label_->setBuddy(control ? control->Widget() : nullptr);
}

void TLabel::ApplyText() {
  if (Widget()) label_->setText(ToQtLines(StripAccelChars(Caption())));
  FitSize();
}

void TLabel::ApplyFont() {
  TControl::ApplyFont();
  FitSize();
}

void TLabel::FitSize() {
  if (!Widget()) return;
  QFontMetrics fm(Font().ToQFont());
  const QString text = ToQtLines(StripAccelChars(Caption()));
  if (word_wrap_) {
    QRect r = fm.boundingRect(QRect(0, 0, std::max(1, Width()), 10000), Qt::TextWordWrap, text);
    TControl::SetBounds(Left(), Top(), Width(), std::max(r.height(), fm.height()));
    return;
  }
  int w = 0;
  const QStringList lines = text.split(QLatin1Char('\n'));
  for (const QString& line : lines) w = std::max(w, fm.horizontalAdvance(line));
  const int h = fm.height() * static_cast<int>(std::max<qsizetype>(1, lines.size()));
  TControl::SetBounds(Left(), Top(), w, h);
}

// ------------------------------------------------------------ TScrollBox

TScrollBox::TScrollBox(TComponent* owner)
    : TWinControl(owner, new QScrollArea), area_(static_cast<QScrollArea*>(Widget())) {
  fill_background_ = false;
  area_->setFrameShape(QFrame::NoFrame);
  area_->setWidgetResizable(false);
  content_ = new QWidget;
  content_->setAutoFillBackground(false);
  area_->setWidget(content_);
  // The viewport shows the window behind it, as a panel would.
  area_->viewport()->setAutoFillBackground(false);
  SetBounds(0, 0, 185, 41);
  ApplyFont();
}

int TScrollBox::ClientWidth() const { return content_->width(); }
int TScrollBox::ClientHeight() const { return content_->height(); }

void TScrollBox::SetContentSize(int width, int height) {
  content_->resize(std::max(0, width), std::max(0, height));
}

// ------------------------------------------------------------ TListView

TListView::TListView(TComponent* owner)
    : TWinControl(owner, new QTreeWidget), tree_(static_cast<QTreeWidget*>(Widget())) {
  fill_background_ = false;
  tree_->setRootIsDecorated(false);
  tree_->setUniformRowHeights(true);
  tree_->setItemsExpandable(false);
  tree_->setAllColumnsShowFocus(true);
  tree_->setSelectionMode(QAbstractItemView::SingleSelection);
  tree_->setSelectionBehavior(QAbstractItemView::SelectRows);
  tree_->setEditTriggers(QAbstractItemView::NoEditTriggers);
  SetBounds(0, 0, 250, 150);
  ApplyFont();
  QObject::connect(tree_, &QTreeWidget::currentItemChanged, tree_,
                   [this](QTreeWidgetItem*, QTreeWidgetItem*) {
                     if (OnChange) OnChange(this);
                   });
  QObject::connect(tree_, &QTreeWidget::itemActivated, tree_, [this](QTreeWidgetItem*, int) {
    if (OnDblClick) OnDblClick(this);
  });
  // One row is always chosen once one was: a click on the empty space below
  // the rows would clear the marking while the row stays the chosen one.
  QObject::connect(tree_, &QTreeWidget::itemSelectionChanged, tree_, [this] {
    if (QTreeWidgetItem* current = tree_->currentItem();
        current && tree_->selectedItems().isEmpty())
      current->setSelected(true);
  });
}

void TListView::SetColumns(const std::vector<std::string>& captions,
                           const std::vector<int>& widths) {
  QStringList labels;
  for (const std::string& c : captions) labels << ToQt(c);
  tree_->setColumnCount(static_cast<int>(captions.size()));
  tree_->setHeaderLabels(labels);
  for (size_t i = 0; i < widths.size() && i + 1 < captions.size(); ++i)
    tree_->setColumnWidth(static_cast<int>(i), widths[i]);
}

void TListView::AddRow(const std::vector<std::string>& cells) {
  auto* item = new QTreeWidgetItem(tree_);
  for (size_t i = 0; i < cells.size(); ++i) item->setText(static_cast<int>(i), ToQt(cells[i]));
}

int TListView::RowCount() const { return tree_->topLevelItemCount(); }

std::string TListView::Cell(int row, int column) const {
  const QTreeWidgetItem* item = tree_->topLevelItem(row);
  return item ? FromQt(item->text(column)) : std::string();
}

int TListView::ItemIndex() const {
  QTreeWidgetItem* item = tree_->currentItem();
  return item ? tree_->indexOfTopLevelItem(item) : -1;
}

void TListView::SetItemIndex(int row) {
  QTreeWidgetItem* item = tree_->topLevelItem(row);
  tree_->setCurrentItem(item);
  if (!item) tree_->clearSelection();
}

// ------------------------------------------------------------ TPanel

TPanel::TPanel(TComponent* owner) : TWinControl(owner, new PaintWidget) {
  static_cast<PaintWidget*>(Widget())->paint = [this](QPainter& p) { Paint(p); };
  Widget()->setFocusPolicy(Qt::NoFocus);
  SetAccessibleRole(TAccessibleRole::Filler);
  TabStop = false;
  SetBounds(0, 0, 185, 41);
  ApplyColor();
  ApplyFont();
}

void TPanel::SetBevelOuter(TBevelCut b) {
  bevel_outer_ = b;
  Invalidate();
}
void TPanel::ApplyText() { Invalidate(); }

void TPanel::SetParentBackground(bool on) {
  fill_background_ = !on;
  ApplyColor();
  if (QWidget* w = Widget()) w->setAutoFillBackground(!on);
}

void TPanel::Paint(QPainter& p) {
  QRect r(0, 0, Width(), Height());
  DrawBevel(p, r.adjusted(0, 0, -1, -1), bevel_outer_);
  if (!Caption().empty()) {
    p.setFont(Font().ToQFont());
    p.setPen(ToQColor(Font().Color()));
    const Qt::AlignmentFlag across = Alignment == TAlignment::Center         ? Qt::AlignHCenter
                                     : Alignment == TAlignment::RightJustify ? Qt::AlignRight
                                                                             : Qt::AlignLeft;
    // drawText takes the flags as a plain int; each one fits.
    p.drawText(r, int{Qt::AlignVCenter} | int{across}, ToQt(StripAccelChars(Caption())));
  }
}

// ------------------------------------------------------------ TGroupBox

namespace {
// The frame picture of the desktop's default style, read by our own reader
// (see picture_files.h), or by Qt's PNG reader alone where ours does not
// take it: the style asks for it by file name, and Qt then loads every
// image plugin in turn to ask it about the picture. Null when the style is
// another one or the picture is not there; the style draws its own frame
// then.
QPixmap DefaultStyleFrame(const QStyle* style) {
  static const QString key = QStringLiteral("qb-groupbox-frame");
  static const QString file =
      QStringLiteral(":/qt-project.org/styles/commonstyle/images/fusion_groupbox.png");
  QPixmap frame;
  if (!style || style->name().compare(QLatin1String("fusion"), Qt::CaseInsensitive) != 0)
    return frame;
  if (QPixmapCache::find(key, &frame)) return frame;
  QImage image;
  if (QFile in(file); in.open(QIODevice::ReadOnly)) image = ReadPngFile(in.readAll());
  if (image.isNull()) {
    QImageReader reader(file, "png");
    reader.setAutoDetectImageFormat(false);
    image = reader.read();
  }
  if (!image.isNull()) frame = QPixmap::fromImage(image);
  QPixmapCache::insert(key, frame);
  return frame;
}

// A group box drawn as the stock one draws itself, but for two things that
// its first paint would cost otherwise. The frame picture is read as above.
// And the frame is drawn in bands of a few lines: the picture is stretched
// over the whole box, and on a page whose opaque panels make the clip more
// than a rectangle Qt's raster engine blends it span by span and shares a
// blend of more than about a hundred lines out to its pool of image
// threads, which would start only for this. What is drawn does not depend
// on the clip, so the box looks the same.
class QbGroupBoxWidget : public QGroupBox {
 protected:
  void paintEvent(QPaintEvent* event) override {
    constexpr int kBand = 16;
    QStylePainter p(this);
    p.setRenderHint(QPainter::SmoothPixmapTransform);  // as the stock box draws
    QStyleOptionGroupBox option;
    initStyleOption(&option);
    const QStyle::SubControls all = option.subControls;
    if (all & QStyle::SC_GroupBoxFrame) {
      const QPixmap picture = DefaultStyleFrame(style());
      QRect frame =
          style()->subControlRect(QStyle::CC_GroupBox, &option, QStyle::SC_GroupBoxFrame, this);
      if (!picture.isNull()) {
        // Where the style puts it: below the title's line, nearer the top
        // for a box with neither title nor check box.
        int top = 3;
        if (isCheckable() || !title().isEmpty())
          top += std::max(style()->pixelMetric(QStyle::PM_ExclusiveIndicatorHeight),
                          option.fontMetrics.height());
        frame.adjust(0, top, 0, 0);
      }
      const QRect area = event->rect();
      option.subControls = QStyle::SC_GroupBoxFrame;
      for (int y = area.top(); y <= area.bottom(); y += kBand) {
        p.save();
        p.setClipRect(QRect(area.left(), y, area.width(), kBand), Qt::IntersectClip);
        if (picture.isNull())
          p.drawComplexControl(QStyle::CC_GroupBox, option);
        else
          qDrawBorderPixmap(&p, frame, QMargins(6, 6, 6, 6), picture);
        p.restore();
      }
    }
    option.subControls = all & ~QStyle::SubControls(QStyle::SC_GroupBoxFrame);
    p.drawComplexControl(QStyle::CC_GroupBox, option);
  }
};
}  // namespace

TGroupBox::TGroupBox(TComponent* owner)
    : TWinControl(owner, new QbGroupBoxWidget), box_(static_cast<QGroupBox*>(Widget())) {
  box_->setFocusPolicy(Qt::NoFocus);
  TabStop = false;
  SetBounds(0, 0, 185, 105);
  ApplyFont();
}

void TGroupBox::ApplyText() {
  if (Widget()) box_->setTitle(ToQt(Caption()));
}

// ------------------------------------------------------------ TEdit

TEdit::TEdit(TComponent* owner)
    : TWinControl(owner, new QLineEdit), edit_(static_cast<QLineEdit*>(Widget())) {
  color_role_ = QPalette::Base;
  fill_background_ = false;
  SetColor(clWindow);
  SetBounds(0, 0, 121, 21);
  ApplyFont();
  QObject::connect(edit_, &QLineEdit::textChanged, edit_, [this](const QString&) {
    if (applying_) return;
    TControl::SetText(FromQt(edit_->text()));
    if (OnChange) OnChange(this);
  });
}

const std::string& TEdit::Text() const {
  cache_ = edit_ && Widget() ? FromQt(edit_->text()) : TControl::Text();
  return cache_;
}

void TEdit::ApplyText() {
  if (!Widget()) return;
  if (FromQt(edit_->text()) == TControl::Text()) return;
  applying_ = true;
  edit_->setText(ToQt(TControl::Text()));
  edit_->setModified(false);
  applying_ = false;
  // The framework reports changes made by code as well.
  if (OnChange) OnChange(this);
}

void TEdit::ApplyColor() {
  TControl::ApplyColor();
  if (!Widget()) return;
  // Keep the colour in the disabled state too (greyed-out groups set it).
  QPalette pal = edit_->palette();
  QColor c = ToQColor(Color());
  if (c.isValid()) pal.setColor(QPalette::Disabled, QPalette::Base, c);
  edit_->setPalette(pal);
}

bool TEdit::ReadOnly() const { return edit_->isReadOnly(); }
void TEdit::SetReadOnly(bool on) {
  // Before the edit announces the change: the interface it is announced
  // through has the role already.
  ::SetAccessibleRole(edit_, on ? TAccessibleRole::ReadOnlyText : TAccessibleRole::Default);
  edit_->setReadOnly(on);
}
namespace {
// Refuses typing that makes the text longer than the limit; shortening a
// longer text set by code stays possible.
class MaxLengthValidator : public QValidator {
 public:
  MaxLengthValidator(QLineEdit* edit, int limit)
      : QValidator(edit), limit_(limit), previous_(static_cast<int>(edit->text().size())) {
    // The edit shows the new text already while it asks; keep the old length.
    connect(edit, &QLineEdit::textChanged, this,
            [this](const QString& t) { previous_ = static_cast<int>(t.size()); });
  }
  State validate(QString& input, int&) const override {
    const int n = static_cast<int>(input.size());
    return n <= limit_ || n <= previous_ ? Acceptable : Invalid;
  }

 private:
  int limit_;
  int previous_;
};
}  // namespace

void TEdit::SetMaxLength(int n) {
  max_length_ = std::max(0, n);
  delete edit_->validator();
  edit_->setValidator(max_length_ > 0 ? new MaxLengthValidator(edit_, max_length_) : nullptr);
}
void TEdit::SetPasswordChar(char c) {
  edit_->setEchoMode(c ? QLineEdit::Password : QLineEdit::Normal);
}
void TEdit::SetBorderStyle(TBorderStyle style) { edit_->setFrame(style == TBorderStyle::Single); }
bool TEdit::Modified() const { return edit_->isModified(); }
bool TEdit::CanUndo() const { return edit_->isUndoAvailable(); }
void TEdit::SetSelStart(int pos) { edit_->setCursorPosition(pos); }
int TEdit::SelLength() const {
  return edit_->hasSelectedText() ? static_cast<int>(edit_->selectedText().size()) : 0;
}
std::string TEdit::SelText() const { return FromQt(edit_->selectedText()); }
void TEdit::Undo() { edit_->undo(); }
void TEdit::CutToClipboard() { edit_->cut(); }
void TEdit::CopyToClipboard() { edit_->copy(); }
void TEdit::PasteFromClipboard() { edit_->paste(); }
void TEdit::ClearSelection() { edit_->del(); }
void TEdit::SelectAll() { edit_->selectAll(); }

// ------------------------------------------------------------ TComboBox

class QbComboWidget : public QComboBox {
 public:
  TComboBox* owner = nullptr;
  // Whether the open list has been opened once (it takes its keys then).
  bool listMade = false;
  void showPopup() override {
    if (owner && owner->OnDropDown) owner->OnDropDown(owner);
    MakeList();
    QComboBox::showPopup();
  }
  void MakeList();
  void hidePopup() override {
    QComboBox::hidePopup();
    if (owner && owner->OnCloseUp) owner->OnCloseUp(owner);
  }

 protected:
  // On a change of font the box builds its open list to give it the new
  // font, and every box gets its font as it is made. While no list exists
  // that is left to the list's first opening: the list takes the box's font
  // when it is made. (Only the box's cached size hint is not renewed then;
  // the controls are placed by their bounds, and nothing asks for it.)
  void changeEvent(QEvent* e) override {
    if (e->type() == QEvent::FontChange &&
        !findChild<QFrame*>(QString(), Qt::FindDirectChildrenOnly)) {
      QWidget::changeEvent(e);
      return;
    }
    QComboBox::changeEvent(e);
  }
};

// An open list has the keyboard: its own keys (Escape closes it, Enter
// picks, the arrows move) go to it before any shortcut of the window. A
// window's Esc action would otherwise take Escape from the open list and
// cancel the whole window. Menus do the same for themselves. Keeping the
// shortcut away also keeps the list's own handling of the override from
// seeing Enter and F4, so the keys that pick and close are answered here,
// as on any desktop: Enter, keypad Enter and Space take the highlighted
// item and close the list, F4 and Alt+Up (or Alt+Down) close it taking the
// highlighted item too.
class QbOpenListKeys : public QObject {
 public:
  explicit QbOpenListKeys(QComboBox* combo) : QObject(combo), combo_(combo) {}

 protected:
  bool eventFilter(QObject* watched, QEvent* e) override {
    if (e->type() != QEvent::ShortcutOverride && e->type() != QEvent::KeyPress) return false;
    auto* w = qobject_cast<QWidget*>(watched);
    if (!w || !w->isVisible()) return false;
    auto* k = static_cast<QKeyEvent*>(e);
    if (e->type() == QEvent::KeyPress) {
      if (!PicksAndCloses(*k)) return false;
      Pick();
      return true;
    }
    switch (k->key()) {
      case Qt::Key_Escape:
      case Qt::Key_Return:
      case Qt::Key_Enter:
      case Qt::Key_Space:
      case Qt::Key_F4:
      case Qt::Key_Up:
      case Qt::Key_Down:
      case Qt::Key_PageUp:
      case Qt::Key_PageDown:
      case Qt::Key_Home:
      case Qt::Key_End:
        e->accept();
        return true;
      default:
        return false;
    }
  }

 private:
  static bool PicksAndCloses(const QKeyEvent& k) {
    const Qt::KeyboardModifiers m = k.modifiers() & ~Qt::KeypadModifier;
    switch (k.key()) {
      case Qt::Key_Return:
      case Qt::Key_Enter:
      case Qt::Key_Space:
      case Qt::Key_F4:
        return m == Qt::NoModifier;
      case Qt::Key_Up:
      case Qt::Key_Down:
        return m == Qt::AltModifier;
      default:
        return false;
    }
  }
  // The highlighted item becomes the box's, as a click on it does.
  void Pick() {
    const QModelIndex at = combo_->view()->currentIndex();
    combo_->hidePopup();
    if (!at.isValid() || !(at.flags() & Qt::ItemIsEnabled)) return;
    const int row = at.row();
    combo_->setCurrentIndex(row);
    if (combo_->isEditable()) combo_->setEditText(combo_->itemText(row));
    emit combo_->activated(row);
    emit combo_->textActivated(combo_->itemText(row));
  }
  QComboBox* combo_;
};

void QbComboWidget::MakeList() {
  if (listMade) return;
  listMade = true;
  auto* keys = new QbOpenListKeys(this);
  view()->installEventFilter(keys);
  if (QWidget* popup = view()->window(); popup->windowType() == Qt::Popup)
    popup->installEventFilter(keys);
}

TComboBox::TComboBox(TComponent* owner)
    : TWinControl(owner, new QbComboWidget), combo_(static_cast<QComboBox*>(Widget())) {
  static_cast<QbComboWidget*>(combo_)->owner = this;
  SetAccessibleRole(TAccessibleRole::ComboBox);
  color_role_ = QPalette::Base;
  fill_background_ = false;
  // Editable as setEditable(true) makes it, but without laying out the open
  // list's view and scrollers for the desktop style: they are laid out when
  // the list opens, which most runs never do, and the first window would
  // map that code for nothing. The list's keys are taken when it first
  // opens, too.
  auto* field = new QLineEdit(combo_);
  field->setPalette(combo_->palette());
  combo_->setLineEdit(field);
  combo_->setInsertPolicy(QComboBox::NoInsert);
  combo_->setMaxVisibleItems(drop_down_count_);
  SetColor(clWindow);
  SetBounds(0, 0, 145, 21);
  ApplyFont();
  QObject::connect(combo_, &QComboBox::activated, combo_, [this](int) {
    if (applying_) return;
    if (OnChange) OnChange(this);
    Click();
  });
  QObject::connect(combo_, &QComboBox::editTextChanged, combo_, [this](const QString&) {
    if (applying_ || !combo_->isEditable()) return;
    if (OnChange) OnChange(this);
  });
}

void TComboBox::SetStyle(TComboStyle style) {
  style_ = style;
  applying_ = true;
  combo_->setEditable(style == TComboStyle::DropDown);
  if (style == TComboStyle::DropDown) combo_->setInsertPolicy(QComboBox::NoInsert);
  applying_ = false;
  ApplyFont();
  ApplyColor();
}

void TComboBox::SetItems(std::vector<std::string> items) {
  items_ = std::move(items);
  applying_ = true;
  const QString text = combo_->isEditable() ? combo_->currentText() : QString();
  combo_->clear();
  // In one call: a list of some hundred ports added item by item updates
  // the list's model, its completer and its size once per item.
  QStringList list;
  list.reserve(static_cast<qsizetype>(items_.size()));
  for (const auto& s : items_) list.append(ToQt(s));
  combo_->addItems(list);
  combo_->setCurrentIndex(-1);
  if (combo_->isEditable()) combo_->setEditText(text);
  applying_ = false;
}

int TComboBox::ItemIndex() const {
  if (combo_->isEditable()) {
    // An edited text that no longer matches the selected item means none.
    int i = combo_->currentIndex();
    if (i >= 0 && combo_->itemText(i) != combo_->currentText()) return -1;
    return i;
  }
  return combo_->currentIndex();
}

void TComboBox::SetItemIndex(int index) {
  applying_ = true;
  if (index < 0 || index >= static_cast<int>(items_.size())) {
    combo_->setCurrentIndex(-1);
    if (combo_->isEditable()) combo_->setEditText(QString());
  } else {
    combo_->setCurrentIndex(index);
  }
  applying_ = false;
}

const std::string& TComboBox::Text() const {
  cache_ = FromQt(combo_->currentText());
  return cache_;
}

void TComboBox::SetText(std::string text) {
  applying_ = true;
  if (combo_->isEditable()) {
    combo_->setEditText(ToQt(text));
  } else {
    combo_->setCurrentIndex(
        combo_->findText(ToQt(text), Qt::MatchFixedString | Qt::MatchCaseSensitive));
  }
  applying_ = false;
  TControl::SetText(std::move(text));
}

void TComboBox::ApplyText() {}

void TComboBox::ApplyColor() {
  TControl::ApplyColor();
  if (!Widget()) return;
  QPalette pal = combo_->palette();
  QColor c = ToQColor(Color());
  if (c.isValid()) {
    pal.setColor(QPalette::Disabled, QPalette::Base, c);
    pal.setColor(QPalette::Button, c);
  }
  combo_->setPalette(pal);
}

void TComboBox::SetDropDownCount(int n) {
  drop_down_count_ = n;
  combo_->setMaxVisibleItems(std::max(1, n));
}

bool TComboBox::DroppedDown() const {
  return static_cast<const QbComboWidget*>(combo_)->listMade && combo_->view()->isVisible();
}
void TComboBox::SetDroppedDown(bool down) {
  if (down)
    combo_->showPopup();
  else
    combo_->hidePopup();
}

// ------------------------------------------------------------ buttons

namespace {
class QbPushButton : public QPushButton {
 public:
  bool concealed = false;

 protected:
  void paintEvent(QPaintEvent* e) override {
    if (concealed && !hasFocus() && !underMouse()) return;
    QPushButton::paintEvent(e);
  }
  bool event(QEvent* e) override {
    if (concealed && (e->type() == QEvent::Enter || e->type() == QEvent::Leave)) update();
    return QPushButton::event(e);
  }
};
}  // namespace

TButton::TButton(TComponent* owner)
    : TWinControl(owner, new QbPushButton), button_(static_cast<QPushButton*>(Widget())) {
  button_->setAutoDefault(false);
  SetBounds(0, 0, 75, 25);
  ApplyFont();
  QObject::connect(button_, &QPushButton::clicked, button_, [this] { Click(); });
}

void TButton::SetConcealed(bool on) {
  static_cast<QbPushButton*>(button_)->concealed = on;
  button_->update();
}

bool TButton::Concealed() const { return static_cast<const QbPushButton*>(button_)->concealed; }

void TButton::SetDefault(bool on) {
  default_ = on;
  button_->setDefault(on);
}

void TButton::ApplyText() {
  if (Widget()) button_->setText(ToQt(Caption()));
}

void TButton::Click() {
  TCustomForm* form = ModalResult ? ParentForm() : nullptr;
  TControl::Click();
  if (form) SetFormModalResult(form, ModalResult);
}

TBitBtn::TBitBtn(TComponent* owner) : TButton(owner) {
  glyph_.Transparent = true;
  glyph_.OnChange = [this] { GlyphChanged(); };
}

void TBitBtn::GlyphChanged() {
  if (!Widget()) return;
  if (glyph_.Empty()) {
    PushButton()->setIcon(QIcon());
    return;
  }
  PushButton()->setIcon(QIcon(QPixmap::fromImage(glyph_.DrawableImage())));
  PushButton()->setIconSize(QSize(glyph_.Width(), glyph_.Height()));
}

// ------------------------------------------------------------ check box

TCheckBox::TCheckBox(TComponent* owner)
    : TWinControl(owner, new QCheckBox), box_(static_cast<QCheckBox*>(Widget())) {
  fill_background_ = false;
  SetBounds(0, 0, 97, 17);
  ApplyFont();
  // A screen reader's toggle is a click too (the box's own interface would
  // toggle it without one, and the window would not hear of it).
  SetAccessibleRole(TAccessibleRole::CheckBox);
  QObject::connect(box_, &QCheckBox::clicked, box_, [this](bool) {
    if (Action() && Action()->AutoCheck) Action()->SetChecked(box_->isChecked());
    Click();
  });
}

bool TCheckBox::Checked() const { return box_->isChecked(); }

void TCheckBox::SetChecked(bool on) {
  if (on == box_->isChecked()) return;
  box_->setChecked(on);
  if (!quiet_) Click();
}

void TCheckBox::SetAlignment(TAlignment a) {
  alignment_ = a;
  box_->setLayoutDirection(a == TAlignment::LeftJustify ? Qt::RightToLeft : Qt::LeftToRight);
}

void TCheckBox::ApplyText() {
  if (Widget()) box_->setText(ToQt(Caption()));
}

void TCheckBox::ActionChanged(unsigned what) {
  TControl::ActionChanged(what);
  if (!Action() || !(what & acChecked)) return;
  quiet_ = true;
  SetChecked(Action()->Checked());
  quiet_ = false;
}

void TCheckBox::Click() {
  if (OnClick)
    OnClick(this);
  else if (Action() && !Action()->AutoCheck)
    Action()->Execute();
  else if (Action() && Action()->OnExecute)
    Action()->OnExecute(Action());
}

// ------------------------------------------------------------ radio button

namespace {
// The group is the parent's radio buttons, kept exclusive by TRadioButton
// rather than by Qt, which then takes the arrow keys for moving the focus
// through the whole window. In a group, as on every desktop, the arrows go
// to the group's previous or next button (in reading order) and choose it.
class QbRadioWidget : public QRadioButton {
 protected:
  void keyPressEvent(QKeyEvent* e) override {
    const int key = e->key();
    if ((key != Qt::Key_Up && key != Qt::Key_Down && key != Qt::Key_Left && key != Qt::Key_Right) ||
        e->modifiers() != Qt::NoModifier || !parentWidget()) {
      QRadioButton::keyPressEvent(e);
      return;
    }
    std::vector<QRadioButton*> group;
    for (QObject* o : parentWidget()->children())
      if (auto* r = qobject_cast<QRadioButton*>(o);
          r && (r == this || r->isVisibleTo(parentWidget())))
        group.push_back(r);
    std::stable_sort(group.begin(), group.end(), [](QRadioButton* a, QRadioButton* b) {
      return a->y() != b->y() ? a->y() < b->y() : a->x() < b->x();
    });
    const bool back = key == Qt::Key_Up || key == Qt::Key_Left;
    auto at = std::find(group.begin(), group.end(), this);
    QRadioButton* next = nullptr;
    if (back) {
      while (!next && at != group.begin())
        if ((*--at)->isEnabled()) next = *at;
    } else {
      while (!next && ++at != group.end())
        if ((*at)->isEnabled()) next = *at;
    }
    e->accept();
    if (!next) return;  // the end of the group: the choice stays
    next->setFocus(back ? Qt::BacktabFocusReason : Qt::TabFocusReason);
    if (!next->isChecked()) next->click();
  }
};
}  // namespace

TRadioButton::TRadioButton(TComponent* owner)
    : TWinControl(owner, new QbRadioWidget), button_(static_cast<QRadioButton*>(Widget())) {
  fill_background_ = false;
  button_->setAutoExclusive(false);
  // Exclusive through the layer, still a radio button to a screen reader.
  SetAccessibleRole(TAccessibleRole::RadioButton);
  SetBounds(0, 0, 113, 17);
  ApplyFont();
  QObject::connect(button_, &QRadioButton::clicked, button_, [this](bool) {
    // A click never unchecks a radio button.
    if (!button_->isChecked()) {
      button_->setChecked(true);
      return;
    }
    SetCheckedQuiet(true);
    Click();
  });
}

bool TRadioButton::Checked() const { return button_->isChecked(); }

void TRadioButton::SetCheckedQuiet(bool on) {
  button_->setChecked(on);
  if (on && Parent())
    for (TControl* c : Parent()->Controls())
      if (auto* r = dynamic_cast<TRadioButton*>(c); r && r != this) r->button_->setChecked(false);
  GroupTabStops();
}

// Tab stops once on a group of radio buttons, at its chosen button (the
// arrows move within the group); with none chosen, at each of them. A
// button that is no tab stop stays one that only a click reaches.
void TRadioButton::GroupTabStops() {
  if (!Parent()) return;
  std::vector<TRadioButton*> group;
  bool chosen = false;
  for (TControl* c : Parent()->Controls())
    if (auto* r = dynamic_cast<TRadioButton*>(c)) {
      group.push_back(r);
      chosen = chosen || (r->button_->isChecked() && r->button_->isEnabled());
    }
  for (TRadioButton* r : group) {
    if (!r->TabStop || r->button_->focusPolicy() == Qt::NoFocus) continue;
    const bool stop = !chosen || (r->button_->isChecked() && r->button_->isEnabled());
    r->button_->setFocusPolicy(stop ? Qt::StrongFocus : Qt::ClickFocus);
  }
}

void TRadioButton::SetChecked(bool on) {
  if (on == button_->isChecked()) return;
  SetCheckedQuiet(on);
  if (on && !quiet_) Click();
}

void TRadioButton::ApplyText() {
  if (Widget()) button_->setText(ToQt(Caption()));
}

void TRadioButton::ActionChanged(unsigned what) {
  TControl::ActionChanged(what);
  if (!Action() || !(what & acChecked)) return;
  quiet_ = true;
  SetChecked(Action()->Checked());
  quiet_ = false;
}

void TRadioButton::Click() {
  if (OnClick)
    OnClick(this);
  else if (Action())
    Action()->Execute();
}

// ------------------------------------------------------------ image

TImage::TImage(TComponent* owner) : TGraphicControl(owner, new PaintWidget) {
  static_cast<PaintWidget*>(Widget())->paint = [this](QPainter& p) { Paint(p); };
  fill_background_ = false;
  picture_.OnChange = [this] { PictureChanged(); };
  SetBounds(0, 0, 105, 105);
}

void TImage::SetAutoSize(bool on) {
  auto_size_ = on;
  PictureChanged();
}
void TImage::SetTransparent(bool on) {
  transparent_ = on;
  Invalidate();
}

void TImage::SetAccessibleText(const std::string& text) {
  const QString plain = ToQtLines(text).trimmed();
  ::SetAccessibleRole(Widget(), TAccessibleRole::StaticText);
  if (Widget()->accessibleName() != plain) Widget()->setAccessibleName(plain);
}

void TImage::PictureChanged() {
  if (auto_size_ && !picture_.Empty() &&
      (picture_.Width() != Width() || picture_.Height() != Height()))
    SetBounds(Left(), Top(), picture_.Width(), picture_.Height());
  Invalidate();
}

void TImage::Paint(QPainter& p) {
  if (picture_.Empty()) return;
  TBitmap shown(picture_);
  shown.Transparent = transparent_ || picture_.Transparent;
  const QImage img = shown.DrawableImage();
  if (Stretch) {
    p.drawImage(QRect(0, 0, Width(), Height()), img);
  } else if (Center) {
    const QSizeF size = img.deviceIndependentSize();
    p.drawImage(QPointF((Width() - static_cast<int>(size.width())) / 2,
                        (Height() - static_cast<int>(size.height())) / 2),
                img);
  } else {
    p.drawImage(0, 0, img);
  }
}

// ------------------------------------------------------------ shape, bevel

TShape::TShape(TComponent* owner) : TGraphicControl(owner, new PaintWidget) {
  static_cast<PaintWidget*>(Widget())->paint = [this](QPainter& p) { Paint(p); };
  fill_background_ = false;
  SetBounds(0, 0, 65, 65);
}

void TShape::Paint(QPainter& p) {
  if (pen_.Style == TPenStyle::Clear)
    p.setPen(Qt::NoPen);
  else
    p.setPen(QPen(ToQColor(pen_.Color), pen_.Width));
  if (brush_.Style == TBrushStyle::Clear)
    p.setBrush(Qt::NoBrush);
  else
    p.setBrush(ToQColor(brush_.Color));
  const int inset = pen_.Style == TPenStyle::Clear ? 0 : pen_.Width;
  QRect r(0, 0, Width() - inset, Height() - inset);
  if (Shape == TShapeType::Ellipse)
    p.drawEllipse(r);
  else if (Shape == TShapeType::RoundRect)
    p.drawRoundedRect(r, 4, 4);
  else if (pen_.Style == TPenStyle::Clear)
    p.fillRect(QRect(0, 0, Width(), Height()), p.brush());
  else
    p.drawRect(r);
}

TBevel::TBevel(TComponent* owner) : TGraphicControl(owner, new PaintWidget) {
  static_cast<PaintWidget*>(Widget())->paint = [this](QPainter& p) { Paint(p); };
  fill_background_ = false;
  SetBounds(0, 0, 50, 50);
}

void TBevel::Paint(QPainter& p) {
  QColor c1 = ToQColor(clBtnShadow), c2 = ToQColor(clBtnHighlight);
  if (Style == TBevelStyle::Raised) std::swap(c1, c2);
  const int w = Width(), h = Height();
  auto line = [&](int x1, int y1, int x2, int y2) {
    p.setPen(c1);
    p.drawLine(x1, y1, x2, y2);
    p.setPen(c2);
    p.drawLine(x1 + (x1 == x2), y1 + (y1 == y2), x2 + (x1 == x2), y2 + (y1 == y2));
  };
  switch (Shape) {
    case TBevelShape::TopLine:
      line(0, 0, w - 1, 0);
      break;
    case TBevelShape::BottomLine:
      line(0, h - 2, w - 1, h - 2);
      break;
    case TBevelShape::LeftLine:
      line(0, 0, 0, h - 1);
      break;
    case TBevelShape::RightLine:
      line(w - 2, 0, w - 2, h - 1);
      break;
    case TBevelShape::Box:
    case TBevelShape::Frame:
      DrawBevel(p, QRect(0, 0, w - 1, h - 1),
                Style == TBevelStyle::Lowered ? TBevelCut::Lowered : TBevelCut::Raised);
      break;
    case TBevelShape::Spacer:
      break;
  }
}

// ------------------------------------------------------------ memo, rich edit

TMemo::TMemo(TComponent* owner)
    : TWinControl(owner, new QPlainTextEdit), memo_(static_cast<QPlainTextEdit*>(Widget())) {
  color_role_ = QPalette::Base;
  fill_background_ = false;
  SetColor(clWindow);
  SetBounds(0, 0, 185, 89);
  ApplyFont();
  QObject::connect(memo_, &QPlainTextEdit::textChanged, memo_, [this] {
    if (!applying_ && OnChange) OnChange(this);
  });
}

const std::string& TMemo::Text() const {
  QString t = memo_->toPlainText();
  t.replace(QLatin1Char('\n'), QLatin1String("\r\n"));
  cache_ = FromQt(t);
  return cache_;
}

void TMemo::ApplyText() {
  applying_ = true;
  memo_->setPlainText(ToQtLines(TControl::Text()));
  applying_ = false;
  if (OnChange) OnChange(this);
}

void TMemo::ApplyColor() {
  TControl::ApplyColor();
  QPalette pal = memo_->palette();
  QColor c = ToQColor(Color());
  if (c.isValid()) pal.setColor(QPalette::Disabled, QPalette::Base, c);
  memo_->setPalette(pal);
}

TRichEdit::TRichEdit(TComponent* owner)
    : TWinControl(owner, new QTextEdit), edit_(static_cast<QTextEdit*>(Widget())) {
  color_role_ = QPalette::Base;
  fill_background_ = false;
  SetColor(clWindow);
  SetBounds(0, 0, 185, 89);
  ApplyFont();
}

void TRichEdit::LoadText(const std::string& text) { SetText(text); }

void TRichEdit::ApplyText() {
  const QString t = ToQt(TControl::Text());
  if (Qt::mightBeRichText(t))
    edit_->setHtml(t);
  else
    edit_->setPlainText(ToQtLines(TControl::Text()));
  edit_->moveCursor(QTextCursor::End);
}

void TRichEdit::ApplyColor() { TControl::ApplyColor(); }

const std::string& TRichEdit::Text() const {
  QString t = edit_->toPlainText();
  t.replace(QLatin1Char('\n'), QLatin1String("\r\n"));
  cache_ = FromQt(t);
  return cache_;
}
