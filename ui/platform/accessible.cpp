/*
 * Tells screen readers, through Qt's accessibility framework, what the program's widgets are when
 * Qt's own answer would not do. The setters at the end store a role and a dialog mark as
 * properties on the widget; when Qt asks for an interface, MakeInterface reads the role and builds
 * a TLumAccessible, or leaves the widget to Qt. That object answers from its role and the live
 * widget and passes the rest to QAccessibleWidget. InstallAccessibility has to run before the
 * roles can have an effect.
 */
#include "ui/platform/accessible.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAccessible>
#include <QAccessibleWidget>
#include <QComboBox>
#include <QFrame>
#include <QLineEdit>
#include <QTimer>
#include <QVariant>
#include <QWidget>
#include <algorithm>

#include "ui/platform/qt_text.h"

namespace {

// Dynamic property names shared by the setters and the interface; the widget itself holds the
// values, so they go when it does.
constexpr const char* kRoleProperty = "qbAccessibleRole";
constexpr const char* kDialogProperty = "qbAccessibleDialog";

// A widget that was never given a role has no such property and counts as Default.
TAccessibleRole RoleOf(const QWidget* w) {
  const QVariant v = w->property(kRoleProperty);
  return v.isValid() ? static_cast<TAccessibleRole>(v.toInt()) : TAccessibleRole::Default;
}

// One interface for every role the layer gives: the role, states and name
// from what the layer knows, the children and the rest as Qt's own widget
// interface has them, and for the roles that carry text the text itself.
class TLumAccessible : public QAccessibleWidget, public QAccessibleTextInterface {
 public:
  // The role is a copy and does not follow the property later, which is why SetAccessibleRole
  // discards an existing interface.
  TLumAccessible(QWidget* w, TAccessibleRole role) : QAccessibleWidget(w), role_(role) {}

  void* interface_cast(QAccessible::InterfaceType t) override {
    // The cast must happen before the pointer turns into void*: the text interface is the second
    // base class, and its part of the object lies at a different address.
    if (t == QAccessible::TextInterface && HasText())
      return static_cast<QAccessibleTextInterface*>(this);
    return QAccessibleWidget::interface_cast(t);
  }

  QAccessible::Role role() const override {
    switch (role_) {
      case TAccessibleRole::Window:
        // Asked anew on each call, so a window shown modally counts as a dialog even without the
        // mark.
        return widget()->property(kDialogProperty).toBool() || widget()->isModal()
                   ? QAccessible::Dialog
                   : QAccessible::Window;
      case TAccessibleRole::Alert:
        return QAccessible::AlertMessage;
      case TAccessibleRole::RadioButton:
        return QAccessible::RadioButton;
      case TAccessibleRole::CheckBox:
        return QAccessible::CheckBox;
      case TAccessibleRole::StaticText:
        return QAccessible::StaticText;
      case TAccessibleRole::ReadOnlyText:
        return QAccessible::EditableText;
      case TAccessibleRole::ProgressBar:
        return QAccessible::ProgressBar;
      case TAccessibleRole::ComboBox:
        return QAccessible::ComboBox;
      case TAccessibleRole::Filler:
        return QAccessible::Client;  // a filler on the bus
      case TAccessibleRole::Default:
        break;
    }
    return QAccessibleWidget::role();
  }

  QAccessible::State state() const override {
    QAccessible::State s = QAccessibleWidget::state();
    switch (role_) {
      case TAccessibleRole::RadioButton:
      case TAccessibleRole::CheckBox:
        if (auto* b = qobject_cast<const QAbstractButton*>(widget())) {
          s.checkable = true;
          s.checked = b->isChecked();
        }
        break;
      case TAccessibleRole::StaticText:
      case TAccessibleRole::ReadOnlyText:
        // Needed because role() reports ReadOnlyText as EditableText; these flags tell the reader
        // that it can be selected but not changed.
        s.readOnly = true;
        s.editable = false;
        s.selectableText = role_ == TAccessibleRole::ReadOnlyText;
        break;
      case TAccessibleRole::ComboBox:
        if (const QComboBox* c = Combo()) {
          s.expandable = true;
          s.expanded = ListShown();
          s.collapsed = !s.expanded;
          s.editable = c->isEditable();
        }
        break;
      case TAccessibleRole::ProgressBar:
        s.busy = true;
        s.animated = true;
        break;
      case TAccessibleRole::Window:
      case TAccessibleRole::Alert:
        s.modal = widget()->isModal();
        break;
      default:
        break;
    }
    return s;
  }

  QString text(QAccessible::Text t) const override {
    const QWidget* w = widget();
    if (t == QAccessible::Name) {
      // A name set explicitly wins over whatever the role would derive.
      if (!w->accessibleName().isEmpty()) return w->accessibleName();
      switch (role_) {
        case TAccessibleRole::Window:
        case TAccessibleRole::Alert:
          return w->windowTitle().trimmed();
        case TAccessibleRole::RadioButton:
        case TAccessibleRole::CheckBox:
          if (auto* b = qobject_cast<const QAbstractButton*>(w)) return Plain(b->text());
          break;
        case TAccessibleRole::Filler:
        case TAccessibleRole::StaticText:
        case TAccessibleRole::ProgressBar:
          return QString();  // its own name only, never a group's title
        default:
          break;
      }
    }
    // The value is the content, apart from the name: for a combo box the current entry, for a
    // read-only field what it shows.
    if (t == QAccessible::Value &&
        (role_ == TAccessibleRole::ReadOnlyText || role_ == TAccessibleRole::ComboBox))
      return Text();
    return QAccessibleWidget::text(t);
  }

  QStringList actionNames() const override {
    QStringList names = QAccessibleWidget::actionNames();
    if (Button() && widget()->isEnabled()) {
      // Prepended in reverse, so press ends up in front of toggle. A disabled button offers
      // neither.
      names.prepend(QAccessibleActionInterface::toggleAction());
      names.prepend(QAccessibleActionInterface::pressAction());
    }
    if (role_ == TAccessibleRole::ComboBox && widget()->isEnabled())
      names.prepend(QAccessibleActionInterface::showMenuAction());
    return names;
  }
  void doAction(const QString& action) override {
    // A click once the question is answered: what the click opens (a
    // message, a modal window) must not hold up the screen reader's call.
    if (QAbstractButton* b = Button();
        b && (action == QAccessibleActionInterface::pressAction() ||
              action == QAccessibleActionInterface::toggleAction())) {
      // The button is the timer's context object, so nothing runs if it is destroyed first. The
      // enabled state is checked again because it may have changed since the request.
      QTimer::singleShot(0, b, [b] {
        if (b->isEnabled()) b->click();
      });
      return;
    }
    if (role_ == TAccessibleRole::ComboBox &&
        action == QAccessibleActionInterface::showMenuAction()) {
      if (QComboBox* c = Combo()) c->showPopup();
      return;
    }
    QAccessibleWidget::doAction(action);
  }

  // A list's open list is its last child once it has been made (it is made
  // when first opened, not for the question).
  int childCount() const override { return QAccessibleWidget::childCount() + (OpenList() ? 1 : 0); }
  // child, childCount and indexOfChild must agree on the place of the list: with two children from
  // the base class, the list has index 2 and the count is 3.
  QAccessibleInterface* child(int index) const override {
    if (QAbstractItemView* list = OpenList(); list && index == QAccessibleWidget::childCount())
      return QAccessible::queryAccessibleInterface(list);
    return QAccessibleWidget::child(index);
  }
  int indexOfChild(const QAccessibleInterface* child) const override {
    if (QAbstractItemView* list = OpenList(); list && child && child->object() == list)
      return QAccessibleWidget::childCount();
    return QAccessibleWidget::indexOfChild(child);
  }

  // The text: the field's, or what the picture shows.
  void selection(int index, int* start, int* end) const override {
    *start = *end = 0;
    // The end is exclusive: a selection of four characters from position 3 is reported as 3 to 7.
    if (const QLineEdit* e = Edit(); e && index == 0 && e->hasSelectedText()) {
      *start = e->selectionStart();
      *end = *start + static_cast<int>(e->selectedText().size());
    }
  }
  int selectionCount() const override {
    const QLineEdit* e = Edit();
    return e && e->hasSelectedText() ? 1 : 0;
  }
  // The field holds a single selection, so adding one replaces what was selected.
  void addSelection(int start, int end) override { setSelection(0, start, end); }
  void removeSelection(int) override {
    if (QLineEdit* e = Edit()) e->deselect();
  }
  void setSelection(int, int start, int end) override {
    // QLineEdit takes a length and not an end: 3 to 7 becomes start 3, length 4.
    if (QLineEdit* e = Edit()) e->setSelection(start, end - start);
  }
  int cursorPosition() const override {
    const QLineEdit* e = Edit();
    return e ? e->cursorPosition() : 0;
  }
  void setCursorPosition(int position) override {
    if (QLineEdit* e = Edit()) e->setCursorPosition(position);
  }
  QString text(int start, int end) const override {
    const QString all = Text();
    // end is brought into range first, so that the clamp of start has valid bounds. With ten
    // characters, 8 to 20 gives the last two, and 7 to 3 gives an empty string.
    if (end < 0 || end > all.size()) end = static_cast<int>(all.size());
    start = std::clamp(start, 0, end);
    return all.mid(start, end - start);
  }
  int characterCount() const override { return static_cast<int>(Text().size()); }
  // No positions on screen are known for the characters: the rectangle is empty and a point gives
  // no offset.
  QRect characterRect(int) const override { return QRect(); }
  int offsetAtPoint(const QPoint&) const override { return -1; }
  void scrollToSubstring(int, int) override {}
  QString attributes(int offset, int* start, int* end) const override {
    *start = *end = offset;
    return QString();
  }

 private:
  // The double sign is parked as \x01 while single ones are removed, then comes back as one: "A &&
  // &B" gives "A & B". Doing the removal first would lose both.
  static QString Plain(QString s) {
    // "&&" is an ampersand, a single "&" marks the shortcut.
    s.replace(QLatin1String("&&"), QLatin1String("\x01"));
    s.remove(QLatin1Char('&'));
    s.replace(QLatin1Char('\x01'), QLatin1Char('&'));
    return s.trimmed();
  }
  QAbstractButton* Button() const {
    return role_ == TAccessibleRole::RadioButton || role_ == TAccessibleRole::CheckBox
               ? qobject_cast<QAbstractButton*>(widget())
               : nullptr;
  }
  bool HasText() const {
    return role_ == TAccessibleRole::StaticText || role_ == TAccessibleRole::ReadOnlyText ||
           role_ == TAccessibleRole::ComboBox;
  }
  QComboBox* Combo() const {
    return role_ == TAccessibleRole::ComboBox ? qobject_cast<QComboBox*>(widget()) : nullptr;
  }
  // Null until the list has been opened once. QComboBox::view() would create the popup container
  // by itself, so the container, a QFrame directly under the box, is looked for first.
  QAbstractItemView* OpenList() const {
    QComboBox* c = Combo();
    if (!c || !c->findChild<QFrame*>(QString(), Qt::FindDirectChildrenOnly)) return nullptr;
    return c->view();
  }
  bool ListShown() const {
    QAbstractItemView* list = OpenList();
    return list && list->isVisible();
  }
  QLineEdit* Edit() const {
    return role_ == TAccessibleRole::ReadOnlyText ? qobject_cast<QLineEdit*>(widget()) : nullptr;
  }
  // Edit and Combo return null for roles other than their own, so static text, and a read-only
  // widget that is not a QLineEdit, fall through to the accessible name.
  QString Text() const {
    if (const QLineEdit* e = Edit()) return e->text();
    if (const QComboBox* c = Combo()) return c->currentText();
    return widget()->accessibleName();
  }
  TAccessibleRole role_;
};

// Returning null makes Qt go on to its own interface. Qt takes ownership of the object returned.
QAccessibleInterface* MakeInterface(const QString&, QObject* object) {
  auto* w = qobject_cast<QWidget*>(object);
  if (!w) return nullptr;
  const TAccessibleRole role = RoleOf(w);
  return role == TAccessibleRole::Default ? nullptr : new TLumAccessible(w, role);
}

}  // namespace

void InstallAccessibility() {
  // Further calls do nothing.
  static bool installed = false;
  if (installed) return;
  installed = true;
  QAccessible::installFactory(MakeInterface);
}

void SetAccessibleRole(QWidget* widget, TAccessibleRole role) {
  // An unchanged role returns early, which also keeps the existing interface alive. The property
  // is written before the old interface is deleted, so the next one made reads the new role.
  if (!widget || RoleOf(widget) == role) return;
  widget->setProperty(kRoleProperty, static_cast<int>(role));
  // An interface made before (Qt makes one as soon as something is
  // announced while a screen reader listens) would keep the old role: it
  // is made again at the next question.
  if (QAccessible::isActive())
    if (QAccessibleInterface* made = QAccessible::queryAccessibleInterface(widget))
      QAccessible::deleteAccessibleInterface(QAccessible::uniqueId(made));
}

void SetAccessibleDialog(QWidget* window, bool dialog) {
  // No interface has to be remade here, because role() reads this property each time.
  if (window) window->setProperty(kDialogProperty, dialog);
}

void SetAccessibleText(QWidget* widget, const std::string& text) {
  if (!widget) return;
  SetAccessibleRole(widget, TAccessibleRole::StaticText);
  // For static text the accessible name serves as both the name and the content that the text
  // functions return.
  widget->setAccessibleName(ToQt(text));
}
