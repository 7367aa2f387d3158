/*
 * Ties each control to a Qt widget: the control keeps position, size, visibility, color, font and
 * text in its own fields and pushes them to the widget. Widget events come back through an event
 * filter to WindowProc, whose default, DefaultWndProc, turns them into the On... handlers.
 * Windowed controls also lay out their visual children and hand their font down to them. File-wide
 * state links widgets to controls and records the focus chain, the windowed controls alive and
 * whether a destructor is running. The focus hook compares the old chain with the new one to
 * report enter and exit.
 */
#include "ui/platform/controls.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPalette>
#include <QScreen>
#include <QTimer>
#include <algorithm>
#include <unordered_map>
#include <unordered_set>

#include "ui/platform/qt_text.h"

// ------------------------------------------------------------ widget map

namespace {
// Holds plain pointers and owns neither side. An entry is made in TControl's constructor and
// removed in its destructor.
std::unordered_map<const QWidget*, TControl*>& WidgetMap() {
  static std::unordered_map<const QWidget*, TControl*> map;
  return map;
}
// The windowed controls that hold the focus, innermost first.
std::vector<TWinControl*>& FocusChain() {
  static std::vector<TWinControl*> chain;
  return chain;
}
// Every windowed control alive, so that focus handlers that free controls
// do not leave the walk with dangling entries.
// Controls being freed: focus moving away from a dying widget reports no
// enter or exit, as the framework does not either.
int g_destroying = 0;

// Filled by TWinControl's constructor and emptied by its destructor. A lookup compares addresses
// only, so a pointer to a freed control can be tested without being dereferenced.
std::unordered_set<const TWinControl*>& AliveWinControls() {
  static std::unordered_set<const TWinControl*> alive;
  return alive;
}

// The flags add up: Shift with the left button held gives 1 | 8 = 9. On a release Qt no longer
// counts the released button among the held ones, so a plain left click reports 0 there.
TShiftState ShiftOf(Qt::KeyboardModifiers m, Qt::MouseButtons b = Qt::NoButton) {
  TShiftState s = 0;
  if (m & Qt::ShiftModifier) s |= ssShift;
  if (m & Qt::AltModifier) s |= ssAlt;
  if (m & Qt::ControlModifier) s |= ssCtrl;
  if (b & Qt::LeftButton) s |= ssLeft;
  if (b & Qt::RightButton) s |= ssRight;
  if (b & Qt::MiddleButton) s |= ssMiddle;
  return s;
}
TMouseButton ButtonOf(Qt::MouseButton b) {
  if (b == Qt::RightButton) return TMouseButton::Right;
  if (b == Qt::MiddleButton) return TMouseButton::Middle;
  return TMouseButton::Left;
}
}  // namespace

// Hands every event of a control's widget to the control's message handler.
class ControlEventFilter : public QObject {
 public:
  // The filter is a child of the widget, so it dies with the widget even when Qt frees that before
  // the control.
  ControlEventFilter(TControl* control, QObject* parent) : QObject(parent), control_(control) {}
  TControl* control_;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    // Returning false passes the event on to Qt. control_ is null while the control deletes its
    // widget, and WindowProc may be empty, as it still is early in the constructor.
    if (!control_ || watched != control_->Widget() || !control_->WindowProc) return false;
    // A copy: the handler may replace the control's handler while it runs.
    TControl::TWndMethod proc = control_->WindowProc;
    return proc(*event);
  }
};

// Climbs through the parent widgets, so an inner widget that Qt made for itself resolves to the
// control around it. Null in gives null out.
TControl* TControl::FromWidget(const QWidget* widget) {
  auto& map = WidgetMap();
  for (const QWidget* w = widget; w; w = w->parentWidget()) {
    auto it = map.find(w);
    if (it != map.end()) return it->second;
  }
  return nullptr;
}

// ------------------------------------------------------------ TControl

TControl::TControl(TComponent* owner, QWidget* widget)
    : TComponent(owner), color_role_(QPalette::Window), widget_(widget) {
  WidgetMap()[widget] = this;
  filter_ = new ControlEventFilter(this, widget);
  widget->installEventFilter(filter_);
  // Stays hidden until SetParent places it; a widget without a parent would otherwise show as a
  // window of its own.
  widget->hide();
  WindowProc = [this](QEvent& e) { return DefaultWndProc(e); };
  // A change to the control's own font ends its following of the parent's font.
  // taking_parent_font_ marks the assignments that copy the parent's font, which must not end it.
  font_.OnChange = [this] {
    if (!taking_parent_font_) parent_font_ = false;
    FontChanged();
  };
}

// Owned components go first, while this control's widget still exists. The counter stays raised
// throughout, so focus shifts caused by the deletions call no enter or exit handlers.
TControl::~TControl() {
  ++g_destroying;
  DestroyComponents();
  if (action_) action_->RemoveClient(this);
  if (parent_) {
    auto& list = parent_->controls_;
    list.erase(std::remove(list.begin(), list.end(), this), list.end());
  }
  // Searches by control, not by widget: Qt may have freed the widget already, and then widget_ is
  // null and the key is no longer known.
  for (auto it = WidgetMap().begin(); it != WidgetMap().end();)
    it = (it->second == this) ? WidgetMap().erase(it) : std::next(it);
  if (QWidget* w = widget_.data()) {
    // Cut off before the delete, so events sent while the widget dies do not reach a
    // half-destroyed control. The filter may be touched only while the widget lives, because the
    // widget owns it.
    filter_->control_ = nullptr;
    delete w;
  }
  --g_destroying;
}

void TControl::SetName(std::string name) {
  TComponent::SetName(name);
  if (widget_) widget_->setObjectName(ToQt(Name()));
}

void TControl::SetParent(TWinControl* parent) {
  if (parent == parent_) return;
  if (parent_) {
    auto& list = parent_->controls_;
    list.erase(std::remove(list.begin(), list.end(), this), list.end());
  }
  parent_ = parent;
  QWidget* w = widget_.data();
  if (parent) {
    parent->controls_.push_back(this);
    if (w) {
      // Qt hides a widget when its parent changes; the setVisible call at the end of this branch
      // shows it again if visible_ says so.
      w->setParent(parent->ClientWidget());
      w->setGeometry(left_, top_, width_, height_);
    }
    if (parent_font_) {
      taking_parent_font_ = true;
      font_.Assign(parent->Font());
      taking_parent_font_ = false;
    }
    ApplyColor();
    RememberAnchorDistances();
    if (w) w->setVisible(visible_);
  } else if (w) {
    // Hidden first and then detached, so the widget does not appear as a window and is no longer
    // freed with the former parent.
    w->hide();
    w->setParent(nullptr);
  }
}

// Negative sizes become 0. The fields are set before the widget, so the resize event that follows
// finds equal sizes in DefaultWndProc and does not start a second layout.
void TControl::SetBounds(int left, int top, int width, int height) {
  left_ = left;
  top_ = top;
  width_ = std::max(0, width);
  height_ = std::max(0, height);
  if (QWidget* w = widget_.data()) w->setGeometry(left_, top_, width_, height_);
  RememberAnchorDistances();
}

// With a client width of 400, a control at left 300 and 80 wide remembers a right distance of 20.
// When the parent grows to 500, AlignControls puts it at 500 - 80 - 20 = 400.
void TControl::RememberAnchorDistances() {
  if (!parent_) return;
  right_dist_ = parent_->ClientWidth() - (left_ + width_);
  bottom_dist_ = parent_->ClientHeight() - (top_ + height_);
}

TPoint TControl::ClientToScreen(TPoint p) const {
  if (!widget_) return p;
  QPoint g = widget_->mapToGlobal(QPoint(p.X, p.Y));
  return TPoint{g.x(), g.y()};
}

void TControl::SetVisible(bool visible) {
  const bool changed = visible != visible_;
  visible_ = visible;
  QWidget* w = widget_.data();
  // Without a parent only the flag is stored, and SetParent applies it later; showing the widget
  // now would open it as a separate window.
  if (w && parent_) w->setVisible(visible);
  // Hidden, an aligned control takes no room and is not placed; shown, it
  // takes its place again, whatever its size was set to meanwhile.
  if (changed && align_ != TAlign::None && parent_) parent_->AlignControls();
}

bool TControl::Showing() const { return widget_ && widget_->isVisible(); }

void TControl::SetEnabled(bool enabled) {
  enabled_ = enabled;
  if (widget_) widget_->setEnabled(enabled);
}

void TControl::SetColor(TColor color) {
  color_ = color;
  ApplyColor();
}

void TControl::ApplyColor() {
  QWidget* w = widget_.data();
  if (!w) return;
  QColor c = ToQColor(color_);
  // A color without a valid QColor leaves the palette as it was.
  if (!c.isValid()) return;
  QPalette pal = w->palette();
  pal.setColor(static_cast<QPalette::ColorRole>(color_role_), c);
  // Qt paints buttons with the Button role, so the background color goes there as well.
  if (color_role_ == QPalette::Window) pal.setColor(QPalette::Button, c);
  w->setPalette(pal);
  w->setAutoFillBackground(fill_background_);
}

// Turning this on copies the parent's font at once; turning it off keeps the current font and only
// stops later changes from arriving.
void TControl::SetParentFont(bool parent_font) {
  parent_font_ = parent_font;
  if (parent_font && parent_) {
    taking_parent_font_ = true;
    font_.Assign(parent_->Font());
    taking_parent_font_ = false;
  }
}

void TControl::FontChanged() { ApplyFont(); }

void TControl::ApplyFont() {
  QWidget* w = widget_.data();
  if (!w) return;
  w->setFont(font_.ToQFont());
  QColor c = ToQColor(font_.Color());
  if (c.isValid()) {
    QPalette pal = w->palette();
    // Only the active and inactive groups take the color, so a disabled control keeps the
    // palette's disabled text color.
    for (auto role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
      pal.setColor(QPalette::Active, role, c), pal.setColor(QPalette::Inactive, role, c);
    w->setPalette(pal);
  }
}

void TControl::SetText(std::string text) {
  if (text == text_) return;
  text_ = std::move(text);
  ApplyText();
}

void TControl::SetHint(std::string hint) {
  hint_ = std::move(hint);
  // ShowHint is read only here, so a later change to it shows at the next SetHint.
  if (widget_) widget_->setToolTip(ShowHint ? ToQt(hint_) : QString());
}

void TControl::SetAccessibleName(const std::string& name) {
  // The comparison keeps an unchanged name from being set, and announced to screen readers, again.
  if (QWidget* w = widget_.data(); w && w->accessibleName() != ToQt(name))
    w->setAccessibleName(ToQt(name));
}

void TControl::SetAccessibleDescription(const std::string& text) {
  if (QWidget* w = widget_.data(); w && w->accessibleDescription() != ToQt(text))
    w->setAccessibleDescription(ToQt(text));
}

void TControl::SetAccessibleRole(TAccessibleRole role) {
  ::SetAccessibleRole(widget_.data(), role);
}

// Watching the menu lets Notification clear popup_menu_ when the menu is destroyed first. The old
// menu is released before the new one is taken, so setting the same menu twice works.
void TControl::SetPopupMenu(TPopupMenu* menu) {
  if (popup_menu_) RemoveFreeNotification(popup_menu_);
  popup_menu_ = menu;
  if (menu) FreeNotification(menu);
}

void TControl::SetAnchors(TAnchors anchors) {
  anchors_ = anchors;
  RememberAnchorDistances();
}

void TControl::SetAlign(TAlign align) {
  align_ = align;
  // Runs for None too, since the other aligned children may now take the room this one gave up.
  if (parent_) parent_->AlignControls();
}

void TControl::SetCursor(int cursor) {
  cursor_ = cursor;
  if (widget_) {
    if (cursor == crDefault)
      widget_->unsetCursor();
    else
      widget_->setCursor(CursorForId(cursor));
  }
}

void TControl::SetAction(TAction* action) { BindAction(*this, *this, action_, action); }

// what is a bit set of the properties that changed. An empty action hint leaves the control's own
// hint in place.
void TControl::ActionChanged(unsigned what) {
  if (!action_) return;
  if (what & acCaption) SetCaption(action_->Caption());
  if (what & acEnabled) SetEnabled(action_->Enabled());
  if (what & acVisible) SetVisible(action_->Visible());
  if ((what & acHint) && !action_->Hint().empty()) SetHint(action_->Hint());
}

void TControl::Notification(TComponent* component, TOperation operation) {
  TComponent::Notification(component, operation);
  if (operation != TOperation::Remove) return;
  if (component == popup_menu_) popup_menu_ = nullptr;
  if (component == action_) action_ = nullptr;
}

void TControl::Click() {
  // A handler replaces the action: with OnClick set, the action is not executed from here.
  if (OnClick)
    OnClick(this);
  else if (action_)
    action_->Execute();
}

void TControl::MouseEnter() {
  if (OnMouseEnter) OnMouseEnter(this);
}

void TControl::MouseLeave() {
  if (OnMouseLeave) OnMouseLeave(this);
}

// Returns true, which keeps the event from Qt, in two cases only: a popup menu was shown, or a key
// handler set the key to 0. Otherwise Qt goes on with its own handling after the handlers have
// run.
bool TControl::DefaultWndProc(QEvent& e) {
  switch (e.type()) {
    case QEvent::Enter:
      MouseEnter();
      break;
    case QEvent::Leave:
      MouseLeave();
      break;
    case QEvent::MouseButtonPress: {
      auto& m = static_cast<QMouseEvent&>(e);
      if (OnMouseDown)
        OnMouseDown(this, ButtonOf(m.button()), ShiftOf(m.modifiers(), m.buttons()),
                    static_cast<int>(m.position().x()), static_cast<int>(m.position().y()));
      break;
    }
    case QEvent::MouseButtonRelease: {
      auto& m = static_cast<QMouseEvent&>(e);
      const int x = static_cast<int>(m.position().x()), y = static_cast<int>(m.position().y());
      if (OnMouseUp)
        OnMouseUp(this, ButtonOf(m.button()), ShiftOf(m.modifiers(), m.buttons()), x, y);
      // Windowless controls click on release inside, as the framework does.
      if (!IsWindowed() && m.button() == Qt::LeftButton && x >= 0 && y >= 0 && x < width_ &&
          y < height_)
        Click();
      break;
    }
    case QEvent::MouseMove: {
      auto& m = static_cast<QMouseEvent&>(e);
      if (OnMouseMove)
        OnMouseMove(this, ShiftOf(m.modifiers(), m.buttons()), static_cast<int>(m.position().x()),
                    static_cast<int>(m.position().y()));
      break;
    }
    case QEvent::ContextMenu:
      if (popup_menu_) {
        auto& c = static_cast<QContextMenuEvent&>(e);
        // Set before the menu opens, so that its handlers can tell which control it was called up
        // on.
        popup_menu_->SetPopupComponent(this);
        popup_menu_->Popup(c.globalPos().x(), c.globalPos().y());
        return true;
      }
      break;
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
      if (auto* wc = dynamic_cast<TWinControl*>(this)) {
        auto& k = static_cast<QKeyEvent&>(e);
        // The handler gets a copy of the key by reference. Setting it to 0 swallows the key;
        // another value changes nothing, as Qt's event is not touched.
        int key = k.key();
        auto& handler = e.type() == QEvent::KeyPress ? wc->OnKeyDown : wc->OnKeyUp;
        if (handler) {
          handler(this, key, ShiftOf(k.modifiers()));
          if (key == 0) return true;
        }
      }
      break;
    case QEvent::Resize:
      if (QWidget* w = widget_.data()) {
        // Differs only when Qt itself resized the widget, for example when the user drags a
        // window's edge. Sizes set through SetBounds or by a layout are already in the fields.
        if (w->width() != width_ || w->height() != height_) {
          width_ = w->width();
          height_ = w->height();
          if (auto* wc = dynamic_cast<TWinControl*>(this)) {
            wc->AlignControls();
            if (wc->OnResize) wc->OnResize(this);
          }
        }
      }
      break;
    default:
      break;
  }
  return false;
}

void TControl::Invalidate() {
  if (widget_) widget_->update();
}

void TControl::Refresh() {
  if (widget_) widget_->repaint();
}

void TControl::SetMouseTransparent(bool on) {
  if (QWidget* w = Widget()) w->setAttribute(Qt::WA_TransparentForMouseEvents, on);
}

void TControl::RunLater(int delayMs, std::function<void()> fn) {
  // The widget is the timer's context object, so Qt drops the call when the widget is destroyed
  // first.
  if (QWidget* w = Widget()) QTimer::singleShot(delayMs, w, std::move(fn));
}

TControl* TControl::ControlAtScreen(TPoint at) const {
  const QWidget* w = Widget();
  if (!w) return nullptr;
  const QWidget* deepest = w->childAt(w->mapFromGlobal(QPoint(at.X, at.Y)));
  // childAt gives the deepest child widget. If that one has no control of its own, the nearest
  // above it is returned, which can be this control itself.
  return deepest ? FromWidget(deepest) : nullptr;
}

void TWinControl::SetFocusable(bool on) {
  if (QWidget* w = Widget())
    w->setFocusPolicy(!on ? Qt::NoFocus : TabStop ? Qt::StrongFocus : Qt::ClickFocus);
}

void TControl::BringToFront() {
  if (widget_) widget_->raise();
}

// ------------------------------------------------------------ TWinControl

TTabStop& TTabStop::operator=(bool on) {
  on_ = on;
  if (QWidget* w = control_->Widget()) {
    const Qt::FocusPolicy policy = w->focusPolicy();
    // A widget with NoFocus keeps it, so setting TabStop does not undo SetFocusable(false). on_ is
    // stored all the same, and SetFocusable(true) goes by it later.
    if (!on && policy != Qt::NoFocus)
      w->setFocusPolicy(Qt::ClickFocus);
    else if (on && policy == Qt::ClickFocus)
      w->setFocusPolicy(Qt::StrongFocus);
  }
  return *this;
}

TWinControl::TWinControl(TComponent* owner, QWidget* widget) : TControl(owner, widget) {
  widget->setFocusPolicy(Qt::StrongFocus);
  AliveWinControls().insert(this);
}

TWinControl::~TWinControl() {
  ++g_destroying;
  // Must run while controls_ still exists: each owned child that sits on this control removes
  // itself from that list in its destructor.
  DestroyComponents();
  AliveWinControls().erase(this);
  auto& chain = FocusChain();
  chain.erase(std::remove(chain.begin(), chain.end(), this), chain.end());
  // Children left here belong to other owners and outlive this control. Without the reset their
  // destructors would reach into a freed parent.
  for (TControl* c : controls_) c->parent_ = nullptr;
  controls_.clear();
  --g_destroying;
}

void TWinControl::SetBounds(int left, int top, int width, int height) {
  // Compared before the base call overwrites the old size. OnResize runs after the layout, so its
  // handler sees the children in their new places.
  const bool resized = width != Width() || height != Height();
  TControl::SetBounds(left, top, width, height);
  if (resized) {
    AlignControls();
    if (OnResize) OnResize(this);
  }
}

// Aligned children take their strips from the free rectangle in the order of the passes, and
// within a pass in the order placed. In a 400 by 300 client area, a top child 30 high, a bottom
// one 20 high and a left one 100 wide leave the client child 300 by 250 at (100, 30).
void TWinControl::AlignControls() {
  const int cw = ClientWidth(), ch = ClientHeight();
  TRect free{0, 0, cw, ch};
  // Writes the fields directly instead of calling SetBounds, so a child moved by the layout gets
  // no OnResize and its anchor distances are not measured anew. Its own children are laid out in
  // turn.
  auto place = [](TControl* c, int l, int t, int w, int h) {
    c->left_ = l, c->top_ = t, c->width_ = std::max(0, w), c->height_ = std::max(0, h);
    if (QWidget* wd = c->widget_.data()) wd->setGeometry(c->left_, c->top_, c->width_, c->height_);
    if (auto* wc = dynamic_cast<TWinControl*>(c)) wc->AlignControls();
  };
  for (TAlign pass : {TAlign::Top, TAlign::Bottom, TAlign::Left, TAlign::Right, TAlign::Client})
    for (TControl* c : controls_) {
      if (c->align_ != pass || !c->visible_) continue;
      switch (pass) {
        case TAlign::Top:
          place(c, free.Left, free.Top, free.Width(), c->height_);
          free.Top += c->height_;
          break;
        case TAlign::Bottom:
          free.Bottom -= c->height_;
          place(c, free.Left, free.Bottom, free.Width(), c->height_);
          break;
        case TAlign::Left:
          place(c, free.Left, free.Top, c->width_, free.Height());
          free.Left += c->width_;
          break;
        case TAlign::Right:
          free.Right -= c->width_;
          place(c, free.Right, free.Top, c->width_, free.Height());
          break;
        case TAlign::Client:
          place(c, free.Left, free.Top, free.Width(), free.Height());
          break;
        case TAlign::None:
          break;
      }
    }
  // Still -1 at the first layout, which leaves anchored children at the bounds they were given;
  // from the second on they follow the edges. Hidden ones are moved too, unlike aligned ones.
  if (aligned_width_ >= 0) {
    for (TControl* c : controls_) {
      if (c->align_ != TAlign::None) continue;
      int l = c->left_, t = c->top_, w = c->width_, h = c->height_;
      // Right alone moves the control; left and right together stretch it. At left 10 with a right
      // distance of 20, a client width of 500 gives 500 - 10 - 20 = 470.
      if (c->anchors_ & akRight) {
        if (c->anchors_ & akLeft)
          w = cw - l - c->right_dist_;
        else
          l = cw - w - c->right_dist_;
      }
      if (c->anchors_ & akBottom) {
        if (c->anchors_ & akTop)
          h = ch - t - c->bottom_dist_;
        else
          t = ch - h - c->bottom_dist_;
      }
      if (l != c->left_ || t != c->top_ || w != c->width_ || h != c->height_) {
        // Kept across the placement, so later layouts still measure from the bounds set by hand. A
        // control squeezed to width 0 thus regains its full width when the parent grows again.
        const int rd = c->right_dist_, bd = c->bottom_dist_;
        place(c, l, t, w, h);
        c->right_dist_ = rd, c->bottom_dist_ = bd;
      }
    }
  }
  aligned_width_ = cw;
  aligned_height_ = ch;
}

void TWinControl::SetFocus() {
  if (QWidget* w = Widget()) {
    // A widget receives keys only while its window is active, so the window is activated first.
    if (QWidget* top = w->window(); top && !top->isActiveWindow()) top->activateWindow();
    w->setFocus(Qt::OtherFocusReason);
  }
}

bool TWinControl::Focused() const {
  const QWidget* w = Widget();
  if (!w) return false;
  const QWidget* f = QApplication::focusWidget();
  // Counts a focus proxy in either direction, and a direct child widget that has no control of its
  // own, such as an inner editor. A child control with the focus does not count.
  return f && (f == w || f->focusProxy() == w || w->focusProxy() == f ||
               (f->parentWidget() == w && TControl::FromWidget(f) == this));
}

void TWinControl::ApplyFont() {
  TControl::ApplyFont();
  for (TControl* c : controls_)
    if (c->parent_font_) {
      // The flag keeps the child following its parent. The assignment runs the child's font
      // handler, which applies the font and so passes it on to the grandchildren.
      c->taking_parent_font_ = true;
      c->font_.Assign(Font());
      c->taking_parent_font_ = false;
    }
}

TGraphicControl::TGraphicControl(TComponent* owner, QWidget* widget) : TControl(owner, widget) {
  widget->setFocusPolicy(Qt::NoFocus);
}

// ------------------------------------------------------------ focus

void InstallFocusTracking() {
  static bool installed = false;
  // Before the application object exists nothing is marked as installed, so a later call can still
  // do it.
  if (installed || !qApp) return;
  installed = true;
  QObject::connect(qApp, &QApplication::focusChanged, qApp, [](QWidget*, QWidget* now) {
    // The focus is always drawn, also where it came by a click or by the
    // window's first focus (Qt draws it only after the first Tab): a
    // keyboard user must see where Enter and Space go.
    if (now && TControl::FromWidget(now->window()) &&
        !now->window()->testAttribute(Qt::WA_KeyboardFocusChange)) {
      now->window()->setAttribute(Qt::WA_KeyboardFocusChange, true);
      now->update();
    }
    std::vector<TWinControl*> fresh;
    // Goes from the focused control outward; with no focus the list stays empty and the old
    // controls are left.
    for (TControl* c = TControl::FromWidget(now); c; c = c->Parent()) {
      auto* wc = dynamic_cast<TWinControl*>(c);
      if (wc && wc->Parent()) fresh.push_back(wc);  // windows themselves have no parent
    }
    // A copy, because a handler below may move the focus and run this function again, which
    // replaces the chain.
    std::vector<TWinControl*> old = FocusChain();
    auto in = [](const std::vector<TWinControl*>& v, TWinControl* c) {
      return std::find(v.begin(), v.end(), c) != v.end();
    };
    auto alive = [](TWinControl* c) { return AliveWinControls().count(c) > 0; };
    // The controls of a window whose handlers are held keep their place in
    // the chain: when the focus comes back to them, nothing was left or
    // entered, and when it goes elsewhere later, they are left then.
    std::vector<TWinControl*> chain = fresh;
    for (TWinControl* c : old)
      if (!in(fresh, c) && alive(c) && HandlersHeld(c)) chain.push_back(c);
    // Stored before any handler runs, so a nested focus change compares against the new state. It
    // is also stored during destruction, when no handlers are called.
    FocusChain() = chain;
    if (g_destroying > 0) return;
    // Exits run from the inside out, then enters from the outside in. Moving from edit A to edit B
    // on the same panel calls A's OnExit and B's OnEnter, and nothing for the panel, which is in
    // both lists. Liveness is checked each time, since an earlier handler may have freed the
    // control.
    for (TWinControl* c : old)
      if (!in(fresh, c) && alive(c) && !HandlersHeld(c) && c->OnExit) c->OnExit(c);
    for (auto it = fresh.rbegin(); it != fresh.rend(); ++it)
      if (!in(old, *it) && alive(*it) && !HandlersHeld(*it) && (*it)->OnEnter) (*it)->OnEnter(*it);
  });
}

// Without a widget the primary screen's ratio is used, and 1.0 when there is no screen.
qreal ScreenPixelRatio(const TControl* control) {
  if (control && control->Widget()) return control->Widget()->devicePixelRatioF();
  const QScreen* screen = QGuiApplication::primaryScreen();
  return screen ? screen->devicePixelRatio() : 1.0;
}
