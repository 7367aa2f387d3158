#pragma once
// Controls: components with a Qt widget. Position and size are pixels in the
// visual parent's client area; Parent (visual) and Owner (who frees it) are
// separate. Every control has a replaceable message handler (WindowProc)
// that sees the widget's events first, as the what's-it help requires.
#include <QCursor>
#include <QPointer>
#include <QWidget>
#include <functional>
#include <string>
#include <vector>

#include "ui/platform/accessible.h"
#include "ui/platform/component.h"
#include "ui/platform/graphics.h"
#include "ui/platform/menus.h"

class QEvent;
class TWinControl;
class TCustomForm;

enum TAnchor : unsigned { akLeft = 1, akTop = 2, akRight = 4, akBottom = 8 };
using TAnchors = unsigned;
enum class TAlign { None, Top, Bottom, Left, Right, Client };
enum class TAlignment { LeftJustify, RightJustify, Center };
enum class TMouseButton { Left, Right, Middle };
enum TShiftFlag : unsigned {
  ssShift = 1,
  ssAlt = 2,
  ssCtrl = 4,
  ssLeft = 8,
  ssRight = 16,
  ssMiddle = 32
};
using TShiftState = unsigned;
using TMouseEvent =
    std::function<void(TComponent* sender, TMouseButton button, TShiftState shift, int x, int y)>;
using TMouseMoveEvent = std::function<void(TComponent* sender, TShiftState shift, int x, int y)>;
// Key codes are Qt::Key values.
using TKeyEvent = std::function<void(TComponent* sender, int& key, TShiftState shift)>;

// Cursor ids as the framework numbers them; Screen() maps them to shapes and
// the program may replace the shape of a slot (hand and split cursors).
enum TCursorId : int {
  crDefault = 0,
  crNone = -1,
  crArrow = -2,
  crCross = -3,
  crIBeam = -4,
  crSizeNESW = -6,
  crSizeNS = -7,
  crSizeNWSE = -8,
  crSizeWE = -9,
  crUpArrow = -10,
  crHourGlass = -11,
  crDrag = -12,
  crNoDrop = -13,
  crHSplit = -14,
  crVSplit = -15,
  crNo = -18,
  crAppStart = -19,
  crHelp = -20,
  crHandPoint = -21,
  crSizeAll = -22
};

class TControl : public TComponent, public TActionClient {
 public:
  QB_CLASS(TControl, TComponent)
  // The control takes the widget; it frees it with itself unless Qt freed it
  // first together with a visual parent.
  TControl(TComponent* owner, QWidget* widget);
  ~TControl() override;
  void SetName(std::string name) override;

  // The widget, or null once Qt has freed it with its visual parent.
  QWidget* Widget() const { return widget_.data(); }
  bool HasWidget() const { return !widget_.isNull(); }
  // The control of a widget (or of the nearest widget above it that has one).
  static TControl* FromWidget(const QWidget* widget);

  TWinControl* Parent() const { return parent_; }
  virtual void SetParent(TWinControl* parent);
  // Windowless controls (labels, images, shapes, bevels) never take focus.
  virtual bool IsWindowed() const { return false; }

  int Left() const { return left_; }
  int Top() const { return top_; }
  int Width() const { return width_; }
  int Height() const { return height_; }
  virtual void SetBounds(int left, int top, int width, int height);
  void SetLeft(int v) { SetBounds(v, top_, width_, height_); }
  void SetTop(int v) { SetBounds(left_, v, width_, height_); }
  void SetWidth(int v) { SetBounds(left_, top_, v, height_); }
  void SetHeight(int v) { SetBounds(left_, top_, width_, v); }
  virtual int ClientWidth() const { return width_; }
  virtual int ClientHeight() const { return height_; }
  virtual void SetClientSize(int width, int height) { SetBounds(left_, top_, width, height); }
  TPoint ClientToScreen(TPoint p) const;

  bool Visible() const { return visible_; }
  virtual void SetVisible(bool visible);
  void Show() { SetVisible(true); }
  void Hide() { SetVisible(false); }
  // Visible, and so are all visual parents up to a shown window.
  bool Showing() const;
  bool Enabled() const { return enabled_; }
  virtual void SetEnabled(bool enabled);

  TColor Color() const { return color_; }
  virtual void SetColor(TColor color);
  TFont& Font() { return font_; }
  const TFont& Font() const { return font_; }
  void SetParentFont(bool parent_font);

  // Caption and Text are one property, as in the framework.
  const std::string& Caption() const { return text_; }
  void SetCaption(std::string caption) { SetText(std::move(caption)); }
  virtual const std::string& Text() const { return text_; }
  virtual void SetText(std::string text);
  const std::string& Hint() const { return hint_; }
  void SetHint(std::string hint);
  // What a screen reader reads as the control's name and description
  // (ui/platform/accessible.h); empty leaves the layer's own: the caption,
  // or the label that names the control (TLabel::SetFocusControl).
  void SetAccessibleName(const std::string& name);
  void SetAccessibleDescription(const std::string& text);
  // The role reported for the control, where it is not the one its class
  // gives (a dialog that is a message, a picture that is a busy bar).
  void SetAccessibleRole(TAccessibleRole role);
  bool ShowHint = true;

  TPopupMenu* PopupMenu() const { return popup_menu_; }
  void SetPopupMenu(TPopupMenu* menu);
  TAnchors Anchors() const { return anchors_; }
  void SetAnchors(TAnchors anchors);
  TAlign Align() const { return align_; }
  void SetAlign(TAlign align);
  int Cursor() const { return cursor_; }
  void SetCursor(int cursor);
  TAction* Action() const { return action_; }
  void SetAction(TAction* action);
  void ActionChanged(unsigned what) override;

  TNotifyEvent OnClick;
  TNotifyEvent OnMouseEnter;
  TNotifyEvent OnMouseLeave;
  TMouseEvent OnMouseDown;
  TMouseEvent OnMouseUp;
  TMouseMoveEvent OnMouseMove;
  // The click handler when there is one, otherwise the action's.
  virtual void Click();

  // The message handler: every event of the widget goes through it first;
  // true means handled (Qt does not see the event). The default is
  // DefaultWndProc; replace it to intercept, and keep the old one to chain.
  using TWndMethod = std::function<bool(QEvent& event)>;
  TWndMethod WindowProc;
  bool DefaultWndProc(QEvent& event);

  void Invalidate();
  void Refresh();
  void BringToFront();
  // Clicks and the mouse pass through the control to what lies below it.
  void SetMouseTransparent(bool on);
  // Runs fn on the user-interface thread after delayMs (0: once the current
  // event is handled); never once the control's widget is gone.
  void RunLater(int delayMs, std::function<void()> fn);
  // The innermost control under the screen point at, inside this one; null
  // when the point is on none of its children.
  TControl* ControlAtScreen(TPoint at) const;
  // The window (form) the control sits on, through visual parents.
  TCustomForm* ParentForm() const;

 protected:
  void Notification(TComponent* component, TOperation operation) override;
  virtual void ApplyText() {}
  virtual void ApplyColor();
  virtual void ApplyFont();
  virtual void MouseEnter();
  virtual void MouseLeave();
  // Called when a parent font is taken over or the own font changes.
  void FontChanged();
  // The palette role that Color paints (Window for most, Base for edits).
  int color_role_;
  bool fill_background_ = true;
  // Where anchors measure from: distances to the parent's right and bottom
  // edges, taken whenever the bounds are set by hand.
  void RememberAnchorDistances();

 private:
  friend class TWinControl;
  friend class TCustomForm;
  QPointer<QWidget> widget_;
  class ControlEventFilter* filter_ = nullptr;
  TWinControl* parent_ = nullptr;
  int left_ = 0, top_ = 0, width_ = 0, height_ = 0;
  int right_dist_ = 0, bottom_dist_ = 0;
  bool visible_ = true, enabled_ = true;
  TColor color_ = clBtnFace;
  TFont font_;
  bool parent_font_ = true;
  bool taking_parent_font_ = false;
  std::string text_, hint_;
  TPopupMenu* popup_menu_ = nullptr;
  TAnchors anchors_ = akLeft | akTop;
  TAlign align_ = TAlign::None;
  int cursor_ = crDefault;
  TAction* action_ = nullptr;
};

// Whether a control still exists after something that may have freed it (a
// modal loop that let its owner close, a handler): taken before, asked after.
class TControlWatch {
 public:
  explicit TControlWatch(const TControl* control)
      : widget_(control ? control->Widget() : nullptr) {}
  bool Alive() const { return !widget_.isNull(); }

 private:
  QPointer<QWidget> widget_;
};

// Whether Tab (and with it the first focus of a window) stops at a control,
// as the framework's property: a control that is no tab stop is passed over
// but still takes the focus when clicked. Assigning it sets the widget's
// focus policy.
class TTabStop {
 public:
  explicit TTabStop(TWinControl* control) : control_(control) {}
  TTabStop(const TTabStop&) = delete;
  TTabStop& operator=(const TTabStop&) = delete;
  TTabStop& operator=(bool on);
  operator bool() const { return on_; }

 private:
  TWinControl* control_;
  bool on_ = true;
};

// A control that can hold other controls and take the focus.
class TWinControl : public TControl {
 public:
  QB_CLASS(TWinControl, TControl)
  TWinControl(TComponent* owner, QWidget* widget);
  ~TWinControl() override;
  bool IsWindowed() const override { return true; }

  // Controls placed on this one (visual children), in the order placed.
  const std::vector<TControl*>& Controls() const { return controls_; }
  // The widget that children are placed on (the control's own by default).
  virtual QWidget* ClientWidget() const { return Widget(); }

  void SetBounds(int left, int top, int width, int height) override;
  // Lays out aligned and anchored children for the current client size.
  void AlignControls();

  TTabStop TabStop{this};
  // false: the control takes the focus neither by Tab nor by a click; true:
  // as TabStop says.
  void SetFocusable(bool on);
  virtual void SetFocus();
  bool Focused() const;
  // Focus moved into this control or one inside it / out of all of them.
  TNotifyEvent OnEnter;
  TNotifyEvent OnExit;
  TKeyEvent OnKeyDown;
  TKeyEvent OnKeyUp;
  TNotifyEvent OnResize;

 protected:
  void ApplyFont() override;

 private:
  friend class TControl;
  std::vector<TControl*> controls_;
  int aligned_width_ = -1, aligned_height_ = -1;
};

// A control without a window of its own in the framework: it never takes
// the focus and counts as static for the what's-it help.
class TGraphicControl : public TControl {
 public:
  QB_CLASS(TGraphicControl, TControl)
  TGraphicControl(TComponent* owner, QWidget* widget);
};

// Enabling and showing through the action: the control follows its action.
// Focus changes are reported to the controls (enter and exit) by this hook,
// which the application object installs once.
void InstallFocusTracking();
// The shape shown for a cursor id (the screen's cursor slots, forms.cpp).
QCursor CursorForId(int id);
// Whether the window that c sits on (a control) or that owns it (anything
// else) has its handlers held (forms.cpp).
bool HandlersHeld(const TComponent* c);
// Sets a window's modal result (buttons with a ModalResult use it; forms.cpp).
void SetFormModalResult(TCustomForm* form, int result);

// A control of type T owned by owner, named, on parent at l, t and w by h
// pixels: how a window builds the controls of its designed layout.
template <typename T>
T* MakeControl(TComponent* owner, TWinControl* parent, const char* name, int l, int t, int w,
               int h) {
  auto* c = new T(owner);
  c->SetName(name);
  c->SetParent(parent);
  c->SetBounds(l, t, w, h);
  return c;
}
