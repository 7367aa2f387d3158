#include "ui/platform/forms.h"

#include <QApplication>
#include <QCloseEvent>
#include <QCursor>
#include <QEventLoop>
#include <QFontMetrics>
#include <QKeyEvent>
#include <QScreen>
#include <QStyle>
#include <QTimer>
#include <QWindow>
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <map>
#include <unordered_set>

#include "ui/platform/accessible.h"
#include "ui/platform/qt_text.h"
#include "ui/platform/stdctrls.h"
#include "ui/platform/x11_frame.h"

namespace {
// The offscreen platform has no window stacking and says so on every raise.
void RaiseWindow(QWidget* w) {
  if (QGuiApplication::platformName() != QLatin1String("offscreen")) w->raise();
}

std::unordered_set<TCustomForm*>& AliveForms() {
  static std::unordered_set<TCustomForm*> forms;
  return forms;
}
std::vector<TCustomForm*>& FormOrder() {
  static std::vector<TCustomForm*> order;
  return order;
}
TCustomForm*& LastActiveForm() {
  static TCustomForm* form = nullptr;
  return form;
}

// The frame last seen around a shown window, by border style: the best
// guess for a window that is not mapped yet.
std::map<TFormBorderStyle, TRect>& SeenFrames() {
  static std::map<TFormBorderStyle, TRect> frames;
  return frames;
}

// Sees key events before the focused control when its window asks for them
// (KeyPreview), as the framework's forms do.
class KeyPreviewFilter : public QObject {
 protected:
  bool eventFilter(QObject* watched, QEvent* e) override {
    if (e->type() != QEvent::KeyPress && e->type() != QEvent::KeyRelease) return false;
    auto* w = qobject_cast<QWidget*>(watched);
    if (!w) return false;
    TControl* c = TControl::FromWidget(w);
    if (!c) return false;
    TCustomForm* form = dynamic_cast<TCustomForm*>(c);
    if (!form) form = c->ParentForm();
    if (!form || !form->KeyPreview || form->Widget() == w)
      return false;  // the form itself sees it anyway
    auto& k = static_cast<QKeyEvent&>(*e);
    int key = k.key();
    auto& handler = e->type() == QEvent::KeyPress ? form->OnKeyDown : form->OnKeyUp;
    if (!handler) return false;
    TShiftState s = 0;
    if (k.modifiers() & Qt::ShiftModifier) s |= ssShift;
    if (k.modifiers() & Qt::AltModifier) s |= ssAlt;
    if (k.modifiers() & Qt::ControlModifier) s |= ssCtrl;
    handler(form, key, s);
    return key == 0;
  }
};
}  // namespace

TCustomForm* TControl::ParentForm() const {
  const TControl* c = this;
  while (c->Parent()) c = c->Parent();
  return dynamic_cast<TCustomForm*>(const_cast<TControl*>(c));
}

bool HandlersHeld(const TComponent* c) {
  if (const auto* control = dynamic_cast<const TControl*>(c)) {
    const TCustomForm* form = control->ParentForm();
    return form && form->HandlersHeld();
  }
  for (; c; c = c->Owner())
    if (const auto* form = dynamic_cast<const TCustomForm*>(c)) return form->HandlersHeld();
  return false;
}

THeldHandlers::THeldHandlers(TCustomForm* form)
    : alive_(form ? form->Widget() : nullptr), form_(form) {
  if (form_) ++form_->handlers_held_;
}

THeldHandlers::~THeldHandlers() {
  if (form_ && alive_ && AliveForms().count(form_)) --form_->handlers_held_;
}

void SetFormModalResult(TCustomForm* form, int result) {
  if (form && AliveForms().count(form)) form->SetModalResult(result);
}

// ------------------------------------------------------------ TCustomForm

// Tells the form when its window is first exposed after a show: by then the
// window manager has put its frame around it.
class ExposeWatcher : public QObject {
 public:
  ExposeWatcher(TCustomForm* form, QObject* parent) : QObject(parent), form_(form) {}

 protected:
  bool eventFilter(QObject* watched, QEvent* e) override {
    // Handled at once, not posted: a posted call would wait for the end of
    // any posted call that opened the modal loop this window runs in.
    if (e->type() == QEvent::Expose)
      if (auto* window = qobject_cast<QWindow*>(watched); window && window->isExposed())
        if (AliveForms().count(form_)) form_->FrameMaybeKnown();
    return false;
  }

 private:
  TCustomForm* form_;
};

TCustomForm::TCustomForm(TComponent* owner)
    : TWinControl(owner ? owner : &Application(), new QWidget(nullptr, Qt::Window)) {
  static const bool watching = [] {
    WatchAnnouncedFrames([](unsigned long window) {
      for (TCustomForm* f : std::vector<TCustomForm*>(FormOrder()))
        if (AliveForms().count(f) && f->Widget() && f->Widget()->windowHandle() &&
            f->Widget()->windowHandle()->winId() == window)
          f->FrameAnnounced();
    });
    return true;
  }();
  static_cast<void>(watching);
  AliveForms().insert(this);
  FormOrder().push_back(this);
  SetParentFont(false);
  WindowProc = [this](QEvent& e) { return FormWndProc(e); };
  Widget()->setAttribute(Qt::WA_DeleteOnClose, false);
  SetAccessibleRole(TAccessibleRole::Window);
  Widget()->setFocusPolicy(Qt::NoFocus);
  TControl::SetBounds(0, 0, 320, 240);
  Widget()->resize(320, 240);
  ApplyWindowFlags();
  ApplyColor();
  ApplyFont();
}

TCustomForm::~TCustomForm() {
  if (OnDestroy) OnDestroy(this);
  DestroyComponents();
  AliveForms().erase(this);
  auto& order = FormOrder();
  order.erase(std::remove(order.begin(), order.end(), this), order.end());
  if (LastActiveForm() == this) LastActiveForm() = nullptr;
  if (loop_) loop_->quit();
}

void TCustomForm::ApplyText() {
  if (Widget()) Widget()->setWindowTitle(ToQt(Caption()));
}

void TCustomForm::IconChanged() {
  if (Widget()) Widget()->setWindowIcon(icon_.Icon());
}

void TCustomForm::SetBorderStyle(TFormBorderStyle style) {
  border_style_ = style;
  ApplyWindowFlags();
  ApplySizeRule();
}

void TCustomForm::SetBorderIcons(TBorderIcons icons) {
  border_icons_ = icons;
  ApplyWindowFlags();
}

void TCustomForm::SetFormStyle(TFormStyle style) {
  form_style_ = style;
  ApplyWindowFlags();
}

void TCustomForm::ApplyWindowFlags() {
  QWidget* w = Widget();
  if (!w) return;
  Qt::WindowFlags f = Qt::Window;
  if (border_style_ == TFormBorderStyle::None) {
    f |= Qt::FramelessWindowHint;
  } else {
    f |= Qt::CustomizeWindowHint | Qt::WindowTitleHint;
    if (border_style_ == TFormBorderStyle::ToolWindow ||
        border_style_ == TFormBorderStyle::SizeToolWin)
      f |= Qt::Tool;
    if (border_icons_ & biSystemMenu) f |= Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint;
    const bool dialog = border_style_ == TFormBorderStyle::Dialog;
    if ((border_icons_ & biHelp) && (dialog || !(border_icons_ & (biMinimize | biMaximize))))
      f |= Qt::WindowContextHelpButtonHint;
    if (!dialog && (border_icons_ & biMinimize)) f |= Qt::WindowMinimizeButtonHint;
    if (border_style_ == TFormBorderStyle::Sizeable && (border_icons_ & biMaximize))
      f |= Qt::WindowMaximizeButtonHint;
  }
  if (dialog_) f = (f & ~Qt::WindowType_Mask) | Qt::Dialog;
  SetAccessibleDialog(w, dialog_ || border_style_ == TFormBorderStyle::Dialog);
  if (form_style_ == TFormStyle::StayOnTop) f |= Qt::WindowStaysOnTopHint;
  if (w->windowFlags() == f) return;
  const bool shown = w->isVisible();
  w->setWindowFlags(f);
  if (shown) w->show();
}

void TCustomForm::ApplySizeRule() {
  QWidget* w = Widget();
  if (!w) return;
  const bool sizeable =
      border_style_ == TFormBorderStyle::Sizeable || border_style_ == TFormBorderStyle::SizeToolWin;
  if (sizeable) {
    w->setMinimumSize(0, 0);
    w->setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
  } else {
    w->setFixedSize(w->size());
  }
}

TRect TCustomForm::FrameMargins() const {
  if (border_style_ == TFormBorderStyle::None) return TRect{};
  const QWidget* w = Widget();
  if (w && w->isVisible() && frame_known_) return margins_;
  const auto& seen = SeenFrames();
  const auto it = seen.find(border_style_);
  return it == seen.end() ? TRect{} : it->second;
}

int TCustomForm::FrameWidth() const {
  const TRect m = FrameMargins();
  return m.Left + m.Right;
}

int TCustomForm::FrameHeight() const {
  const TRect m = FrameMargins();
  return m.Top + m.Bottom;
}

void TCustomForm::WatchExpose() {
  QWidget* w = Widget();
  if (!w || !w->windowHandle() || expose_watched_ == w->windowHandle()) return;
  expose_watched_ = w->windowHandle();
  w->windowHandle()->installEventFilter(new ExposeWatcher(this, w->windowHandle()));
}

void TCustomForm::WatchExposed() {
  // Already on the screen (shown again before the window system hid it):
  // the expose that makes the frame known came before the watch.
  QWidget* w = Widget();
  if (w && w->windowHandle() && w->windowHandle()->isExposed()) FrameMaybeKnown();
}

void TCustomForm::FrameMaybeKnown() {
  QWidget* w = Widget();
  if (frame_known_ || !w || !w->isVisible()) return;
  // On X the window manager announces the frame on the window, possibly a
  // moment after the window is first exposed; the announcement then makes
  // it known (WatchAnnouncedFrames). A window manager that announces none
  // leaves Qt's idea of it, taken after a while.
  if (border_style_ == TFormBorderStyle::None || AnnouncedFrame(*w) ||
      QGuiApplication::platformName() != QLatin1String("xcb")) {
    FrameBecameKnown();
    return;
  }
  QPointer<QWidget> guard(w);
  QTimer::singleShot(kFrameAnnouncementMs, w, [this, guard] {
    if (guard && AliveForms().count(this)) FrameBecameKnown();
  });
}

void TCustomForm::FrameAnnounced() {
  QWidget* w = Widget();
  if (!w || !w->isVisible() || !w->windowHandle() || !w->windowHandle()->isExposed()) return;
  if (!frame_known_) {
    FrameBecameKnown();
    return;
  }
  const auto m = AnnouncedFrame(*w);
  if (!m || (m->Left == margins_.Left && m->Top == margins_.Top && m->Right == margins_.Right &&
             m->Bottom == margins_.Bottom))
    return;
  // The window manager's answer before the show can differ from the frame
  // it puts on at the show (a resize handle it left out), and a busy
  // machine can bring it late: the frame is known again, and the window
  // placed again, while it has just come up or still stands where it was
  // placed, however late that is. A window the user moved keeps its place;
  // the new frame then only serves the next placement.
  const bool justShown = known_since_.isValid() && known_since_.elapsed() < kSettleMs;
  const QPoint now = w->geometry().topLeft();
  const bool wherePlaced =
      std::abs(now.x() - placed_at_.x()) <= 1 && std::abs(now.y() - placed_at_.y()) <= 1;
  if (justShown || wherePlaced) {
    frame_known_ = false;
    FrameBecameKnown();
  } else {
    margins_ = *m;
    SeenFrames()[border_style_] = margins_;
  }
}

void TCustomForm::FrameBecameKnown() {
  QWidget* w = Widget();
  if (frame_known_ || !w || !w->isVisible()) return;
  frame_known_ = true;
  known_since_.start();
  // What the window manager announces, else what Qt found.
  const QRect f = w->frameGeometry(), g = w->geometry();
  margins_ =
      border_style_ == TFormBorderStyle::None
          ? TRect{}
          : AnnouncedFrame(*w).value_or(TRect{g.left() - f.left(), g.top() - f.top(),
                                              f.right() - g.right(), f.bottom() - g.bottom()});
  if (margins_.Left || margins_.Top || margins_.Right || margins_.Bottom)
    SeenFrames()[border_style_] = margins_;
  // The outer bounds as they really are now.
  left_ = g.x() - margins_.Left, top_ = g.y() - margins_.Top;
  width_ = w->width() + margins_.Left + margins_.Right;
  height_ = w->height() + margins_.Top + margins_.Bottom;
  if (OnFrameKnown) OnFrameKnown(this);
  // The window manager may still be placing the new window after its own
  // rules; while it has just come up, the placement is made once more.
  QPointer<QWidget> guard(w);
  QTimer::singleShot(kSettleMs / 4, w, [this, guard] {
    if (guard && AliveForms().count(this) && guard->isVisible() && frame_known_ && OnFrameKnown &&
        !replacing_) {
      replacing_ = true;
      OnFrameKnown(this);
      replacing_ = false;
    }
  });
}

void TCustomForm::SetTransientFor(const TCustomForm* owner) {
  QWidget* w = Widget();
  if (!w) return;
  if (!dialog_) {
    dialog_ = true;
    ApplyWindowFlags();
  }
  QWidget* ow = owner ? owner->Widget() : nullptr;
  if (ow && !ow->isVisible()) ow = nullptr;
  // The window handle of the dialog exists once it is created; the owner's
  // while it is shown.
  w->winId();
  if (QWindow* handle = w->windowHandle())
    handle->setTransientParent(ow ? ow->windowHandle() : nullptr);
}

void TCustomForm::SetBounds(int left, int top, int width, int height) {
  QWidget* w = Widget();
  const TRect m = FrameMargins();
  const bool resized = width != Width() || height != Height();
  left_ = left, top_ = top, width_ = std::max(0, width), height_ = std::max(0, height);
  if (w) {
    // The client area is placed, not the frame: the window manager then puts
    // the window's contents exactly there whether or not the frame it adds
    // is known yet.
    const QRect client(left_ + m.Left, top_ + m.Top, std::max(0, width_ - m.Left - m.Right),
                       std::max(0, height_ - m.Top - m.Bottom));
    placed_at_ = client.topLeft();
    if (client.size() == w->size()) {
      // Only moved: the size rule stays as it is. Lifted even for a moment,
      // a window of fixed size would be one the user can size, the window
      // manager would give its frame a resize handle and take it away again,
      // and the frame it announces would flip between the two, the window
      // placed for whichever came last.
      w->setGeometry(client);
    } else {
      w->setMinimumSize(0, 0);
      w->setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
      w->setGeometry(client);
      ApplySizeRule();
    }
  }
  if (resized) {
    AlignControls();
    if (OnResize) OnResize(this);
  }
}

int TCustomForm::ClientWidth() const { return Widget() ? Widget()->width() : Width(); }
int TCustomForm::ClientHeight() const { return Widget() ? Widget()->height() : Height(); }

void TCustomForm::SetClientSize(int width, int height) {
  SetBounds(Left(), Top(), width + FrameWidth(), height + FrameHeight());
}

void TCustomForm::SetVisible(bool visible) {
  if (visible)
    Show();
  else
    Hide();
}

void TCustomForm::Show() {
  QWidget* w = Widget();
  visible_ = true;
  if (!w) return;
  const bool was = w->isVisible();
  if (!was) frame_known_ = false;
  // The focus is drawn from the start (and kept so, controls.cpp).
  w->setAttribute(Qt::WA_KeyboardFocusChange, true);
  // Watched from before the show: the expose may come while showing.
  w->winId();
  WatchExpose();
  w->show();
  WatchExposed();
  RaiseWindow(w);
  if (!was && OnShow) OnShow(this);
}

void TCustomForm::Hide() {
  visible_ = false;
  QWidget* w = Widget();
  if (!w || !w->isVisible()) return;
  w->hide();
  if (OnHide) OnHide(this);
}

bool TCustomForm::CloseQuery() {
  bool can = true;
  if (OnCloseQuery) OnCloseQuery(this, can);
  return can;
}

int TCustomForm::ShowModal() {
  QWidget* w = Widget();
  if (!w || modal_) return mrNone;
  modal_ = true;
  modal_result_ = mrNone;
  w->setWindowModality(Qt::ApplicationModal);
  Show();
  Activate();
  QEventLoop loop;
  loop_ = &loop;
  QPointer<QWidget> alive(w);
  for (;;) {
    if (modal_result_ == mrNone && alive && alive->isVisible()) loop.exec();
    if (!alive) return mrCancel;                            // freed from inside its own loop
    if (modal_result_ == mrNone) modal_result_ = mrCancel;  // hidden by someone
    if (!CloseQuery()) {
      modal_result_ = mrNone;
      if (alive->isVisible()) continue;
    }
    TCloseAction action = TCloseAction::Hide;
    if (OnClose) OnClose(this, action);
    if (action == TCloseAction::None && alive->isVisible()) {
      modal_result_ = mrNone;
      continue;
    }
    if (action == TCloseAction::Free) releasing_ = true;
    break;
  }
  loop_ = nullptr;
  const int result = modal_result_ == mrNone ? mrCancel : modal_result_;
  Hide();
  w->setWindowModality(Qt::NonModal);
  modal_ = false;
  if (releasing_) {
    releasing_ = false;
    Release();
  }
  return result;
}

void TCustomForm::SetModalResult(int result) {
  modal_result_ = result;
  if (modal_ && result != mrNone && loop_) loop_->quit();
}

void TCustomForm::Close() {
  if (modal_) {
    if (modal_result_ == mrNone) SetModalResult(mrCancel);
    return;
  }
  if (closing_) return;
  closing_ = true;
  if (CloseQuery()) {
    TCloseAction action = TCloseAction::Hide;
    if (OnClose) OnClose(this, action);
    switch (action) {
      case TCloseAction::None:
        break;
      case TCloseAction::Hide:
        Hide();
        break;
      case TCloseAction::Minimize:
        if (Widget()) Widget()->showMinimized();
        break;
      case TCloseAction::Free:
        Hide();
        Release();
        break;
    }
    if (action != TCloseAction::None && Application().MainForm() == this) Application().Terminate();
  }
  closing_ = false;
}

void TCustomForm::Release() {
  if (modal_) {
    releasing_ = true;
    if (modal_result_ == mrNone) SetModalResult(mrCancel);
    return;
  }
  QPointer<QWidget> guard(Widget());
  TCustomForm* self = this;
  QTimer::singleShot(0, qApp, [guard, self] {
    if (guard && AliveForms().count(self)) delete self;
  });
}

bool TCustomForm::Active() const {
  const QWidget* w = Widget();
  return w && w->isActiveWindow();
}

void TCustomForm::Activate() {
  if (QWidget* w = Widget()) {
    RaiseWindow(w);
    w->activateWindow();
  }
}

bool TCustomForm::BringToForeground() {
  QWidget* w = Widget();
  if (!w) return false;
  if (w->isMinimized()) w->showNormal();
  if (w->isActiveWindow()) return true;
  w->raise();
  w->activateWindow();
  return w->isActiveWindow();
}

bool TCustomForm::ClientRectOnScreen(TRect& out) const {
  const QWidget* w = Widget();
  if (!w || !w->isVisible()) return false;
  const QRect g = w->geometry();
  out = TRect{g.x(), g.y(), g.x() + g.width(), g.y() + g.height()};
  return true;
}

int TCustomForm::ClientWidthForTitle() const {
  const QString title = ToQt(Caption());
  QFont font = QGuiApplication::font();
  if (!Screen().WindowPlacesKnown()) {
    // Qt's bar, 6 wider than the window: three buttons of 18 with 5 between
    // them and 8 after them right of the title, 5 more before them. The
    // title is centred by its width in the desktop's font but drawn 14
    // pixels high, so it reaches that much further right.
    const int centred = QFontMetrics(font).horizontalAdvance(title);
    font.setPixelSize(14);
    const int drawn = QFontMetrics(font).horizontalAdvance(title);
    return 2 * drawn - centred + 2 * (3 * 18 + 2 * 5 + 8 + 5) - 6;
  }
  font.setBold(true);
  constexpr int kWindowManagersRoom = 80;
  return QFontMetrics(font).horizontalAdvance(title) + kWindowManagersRoom;
}

void TCustomForm::SetFixedClientSize(int width, int height) {
  if (QWidget* w = Widget()) w->setFixedSize(width, height);
}

TWinControl* TCustomForm::ActiveControl() const {
  const QWidget* w = Widget();
  if (!w) return nullptr;
  QWidget* f = w->focusWidget();
  if (!f || f->window() != w) return nullptr;
  TControl* c = TControl::FromWidget(f);
  auto* wc = dynamic_cast<TWinControl*>(c);
  return wc == this ? nullptr : wc;
}

void TCustomForm::SetActiveControl(TWinControl* control) {
  if (control) {
    control->SetFocus();
    return;
  }
  if (QWidget* w = Widget())
    if (QWidget* f = w->focusWidget()) f->clearFocus();
}

TControl* TCustomForm::FindDefaultButton(bool cancel) const {
  TControl* found = nullptr;
  std::function<void(const TWinControl*)> walk = [&](const TWinControl* wc) {
    for (TControl* c : wc->Controls()) {
      if (auto* b = dynamic_cast<TButton*>(c);
          b && b->Visible() && b->Enabled() && (cancel ? b->Cancel : b->Default()))
        if (!found) found = b;
      if (auto* inner = dynamic_cast<TWinControl*>(c)) walk(inner);
    }
  };
  walk(this);
  return found;
}

bool TCustomForm::FormWndProc(QEvent& e) {
  switch (e.type()) {
    case QEvent::Close:
      e.ignore();
      Close();
      return true;
    case QEvent::WindowActivate:
      LastActiveForm() = this;
      if (OnActivate && !HandlersHeld()) OnActivate(this);
      break;
    case QEvent::WindowDeactivate:
      if (OnDeactivate && !HandlersHeld()) OnDeactivate(this);
      break;
    case QEvent::Resize:
      if (QWidget* w = Widget()) {
        const int ow = width_ - FrameWidth(), oh = height_ - FrameHeight();
        if (w->width() != ow || w->height() != oh) {
          width_ = w->width() + FrameWidth();
          height_ = w->height() + FrameHeight();
          AlignControls();
          if (OnResize) OnResize(this);
        }
      }
      return false;
    case QEvent::Move:
      if (QWidget* w = Widget()) {
        const TRect m = FrameMargins();
        left_ = w->geometry().left() - m.Left, top_ = w->geometry().top() - m.Top;
        // Moved while it has just come up: not by the user, who cannot have
        // taken it yet, but by the window manager placing it after its own
        // rules. The placement is made again.
        if (e.spontaneous() && frame_known_ && known_since_.isValid() &&
            known_since_.elapsed() < kSettleMs && OnFrameKnown && !replacing_) {
          replacing_ = true;
          OnFrameKnown(this);
          replacing_ = false;
        }
      }
      return false;
    case QEvent::KeyPress: {
      auto& k = static_cast<QKeyEvent&>(e);
      if (DefaultWndProc(e)) return true;
      if (k.key() == Qt::Key_Return || k.key() == Qt::Key_Enter || k.key() == Qt::Key_Escape) {
        if (TControl* b = FindDefaultButton(k.key() == Qt::Key_Escape)) {
          b->Click();
          return true;
        }
      }
      return false;
    }
    default:
      break;
  }
  return DefaultWndProc(e);
}

// ------------------------------------------------------------ TFrame

TFrame::TFrame(TComponent* owner) : TWinControl(owner, new QWidget) {
  Widget()->setFocusPolicy(Qt::NoFocus);
  SetAccessibleRole(TAccessibleRole::Filler);
  TabStop = false;
  fill_background_ = false;
  SetBounds(0, 0, 320, 240);
  ApplyFont();
}

// ------------------------------------------------------------ TApplication

TApplication::TApplication() : TComponent(nullptr) {
  InstallFocusTracking();
  InstallAccessibility();
  // Owned by the Qt application, so that it goes with it at the end of the
  // run (the leak check of the sanitizer run saw it left behind).
  auto* keyPreview = new KeyPreviewFilter;
  keyPreview->setParent(qApp);
  qApp->installEventFilter(keyPreview);
  QObject::connect(qApp, &QGuiApplication::applicationStateChanged, qApp,
                   [this](Qt::ApplicationState s) {
                     if (s == Qt::ApplicationActive && OnActivate) OnActivate(this);
                     if (s != Qt::ApplicationActive && OnDeactivate) OnDeactivate(this);
                   });
}

TApplication& Application() {
  // Never freed: components may still refer to it while statics die.
  static TApplication* app = new TApplication;
  return *app;
}

void TApplication::SetTitle(std::string title) { title_ = std::move(title); }

void TApplication::SetMainForm(TCustomForm* form) {
  if (main_form_) RemoveFreeNotification(main_form_);
  main_form_ = form;
  if (form) FreeNotification(form);
}

void TApplication::Notification(TComponent* component, TOperation operation) {
  TComponent::Notification(component, operation);
  if (operation == TOperation::Remove && component == main_form_) main_form_ = nullptr;
}

void TApplication::Run() {
  if (main_form_) main_form_->Show();
  qApp->exec();
}

void TApplication::Terminate() { qApp->quit(); }

// ------------------------------------------------------------ TScreen

namespace {
std::map<int, QCursor>& CursorSlots() {
  static std::map<int, QCursor> cursor_slots;
  return cursor_slots;
}
std::map<int, std::function<QCursor()>>& CursorMakers() {
  static std::map<int, std::function<QCursor()>> cursor_makers;
  return cursor_makers;
}
Qt::CursorShape DefaultShape(int id) {
  switch (id) {
    case crNone:
      return Qt::BlankCursor;
    case crCross:
      return Qt::CrossCursor;
    case crIBeam:
      return Qt::IBeamCursor;
    case crSizeNESW:
      return Qt::SizeBDiagCursor;
    case crSizeNS:
      return Qt::SizeVerCursor;
    case crSizeNWSE:
      return Qt::SizeFDiagCursor;
    case crSizeWE:
      return Qt::SizeHorCursor;
    case crUpArrow:
      return Qt::UpArrowCursor;
    case crHourGlass:
      return Qt::WaitCursor;
    case crDrag:
      return Qt::DragMoveCursor;
    case crNoDrop:
    case crNo:
      return Qt::ForbiddenCursor;
    case crHSplit:
      return Qt::SplitHCursor;
    case crVSplit:
      return Qt::SplitVCursor;
    case crAppStart:
      return Qt::BusyCursor;
    case crHelp:
      return Qt::WhatsThisCursor;
    case crHandPoint:
      return Qt::PointingHandCursor;
    case crSizeAll:
      return Qt::SizeAllCursor;
    default:
      return Qt::ArrowCursor;
  }
}
}  // namespace

QCursor CursorForId(int id) { return Screen().Cursors(id); }

TScreen& Screen() {
  static TScreen screen;
  return screen;
}

TRect TScreen::WorkAreaRect() const {
  QScreen* s = QGuiApplication::primaryScreen();
  if (!s) return TRect{0, 0, 800, 600};
  QRect r = s->availableGeometry();
  // At a fractional scale the logical work area is rounded and may reach a
  // device pixel beyond the real one: one logical pixel less on each side.
  if (const qreal ratio = s->devicePixelRatio(); ratio != std::floor(ratio)) r.adjust(1, 1, -1, -1);
  return TRect{r.left(), r.top(), r.left() + r.width(), r.top() + r.height()};
}

bool TScreen::WindowPlacesKnown() const {
  return !QGuiApplication::platformName().startsWith(QLatin1String("wayland"));
}

TPoint TScreen::CursorPos() const {
  QPoint p = QCursor::pos();
  return TPoint{p.x(), p.y()};
}

void TScreen::SetCursorPos(TPoint p) { QCursor::setPos(p.X, p.Y); }

void TScreen::SetCursor(int cursor) {
  if (cursor == cursor_) return;
  while (QGuiApplication::overrideCursor()) QGuiApplication::restoreOverrideCursor();
  cursor_ = cursor;
  if (cursor != crDefault) QGuiApplication::setOverrideCursor(Cursors(cursor));
}

QCursor TScreen::Cursors(int id) const {
  auto it = CursorSlots().find(id);
  if (it != CursorSlots().end()) return it->second;
  if (auto make = CursorMakers().extract(id)) return CursorSlots()[id] = make.mapped()();
  return QCursor(DefaultShape(id));
}

void TScreen::SetCursorMaker(int id, std::function<QCursor()> make) {
  CursorSlots().erase(id);
  CursorMakers()[id] = std::move(make);
}

TCustomForm* TScreen::ActiveForm() const {
  if (QWidget* w = QApplication::activeWindow()) {
    auto* f = dynamic_cast<TCustomForm*>(TControl::FromWidget(w));
    if (f) return f;
  }
  TCustomForm* last = LastActiveForm();
  return last && last->Widget() && last->Widget()->isVisible() ? last : nullptr;
}

std::vector<TCustomForm*> TScreen::Forms() const { return FormOrder(); }

TCustomForm* FrontModalForm() {
  // A window made modal later was made later: the last one is innermost.
  const std::vector<TCustomForm*>& order = FormOrder();
  for (auto f = order.rbegin(); f != order.rend(); ++f)
    if (AliveForms().count(*f) && (*f)->Modal() && (*f)->Visible()) return *f;
  return nullptr;
}

int VerticalScrollBarWidth() {
  return qApp ? qApp->style()->pixelMetric(QStyle::PM_ScrollBarExtent) : 16;
}
