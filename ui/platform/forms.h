#pragma once
// Windows (forms), frames, the application object and the screen.
//
// A form is a top-level window; its controls are owned by it and placed on
// it or on its panels. Forms are owned by the application object unless
// given another owner. ShowModal runs a local event loop until ModalResult
// becomes non-zero or the window closes; Close runs OnCloseQuery and OnClose
// and then hides, frees (caFree, after the current event) or keeps the form.
#include <QElapsedTimer>
#include <QPoint>
#include <QPointer>
#include <functional>
#include <string>
#include <vector>

#include "ui/platform/controls.h"

class QEventLoop;

enum TModalResult : int {
  mrNone = 0,
  mrOk = 1,
  mrCancel = 2,
  mrAbort = 3,
  mrRetry = 4,
  mrIgnore = 5,
  mrYes = 6,
  mrNo = 7
};
enum class TCloseAction { None, Hide, Free, Minimize };
enum class TFormBorderStyle { None, Single, Sizeable, Dialog, ToolWindow, SizeToolWin };
enum TBorderIcon : unsigned { biSystemMenu = 1, biMinimize = 2, biMaximize = 4, biHelp = 8 };
using TBorderIcons = unsigned;
enum class TFormStyle { Normal, StayOnTop };
enum class TPosition { Designed, Default, ScreenCenter, MainFormCenter, OwnerFormCenter };

using TCloseEvent = std::function<void(TComponent* sender, TCloseAction& action)>;
using TCloseQueryEvent = std::function<void(TComponent* sender, bool& can_close)>;

class TCustomForm : public TWinControl {
 public:
  QB_CLASS(TCustomForm, TScrollingWinControl)
  // owner null means the application object.
  explicit TCustomForm(TComponent* owner);
  ~TCustomForm() override;

  TIcon& Icon() { return icon_; }
  void IconChanged();
  TFormBorderStyle BorderStyle() const { return border_style_; }
  void SetBorderStyle(TFormBorderStyle style);
  void SetBorderIcons(TBorderIcons icons);
  void SetFormStyle(TFormStyle style);
  TPosition Position = TPosition::Designed;
  // Keys reach the form's OnKeyDown/OnKeyUp before the focused control.
  bool KeyPreview = false;

  // Screen position of the outer frame and the size of the client area.
  void SetBounds(int left, int top, int width, int height) override;
  int ClientWidth() const override;
  int ClientHeight() const override;
  void SetClientSize(int width, int height) override;
  // Thickness of the frame the window manager adds on each side (Left, Top,
  // Right, Bottom): the real one while the window is on the screen, before
  // that the one last seen around a window of the same border style (none
  // for a borderless window, and none while no window was seen yet). The
  // window manager tells it only once a window is mapped.
  TRect FrameMargins() const;
  int FrameWidth() const;
  int FrameHeight() const;
  // Once per showing, when the window is on the screen and its frame is
  // known: where placement takes the frame into account for good.
  TNotifyEvent OnFrameKnown;
  bool FrameKnown() const { return frame_known_; }
  // Makes the window a dialog that belongs to owner's window (the window
  // manager keeps it above that window and gives it no taskbar entry of its
  // own); null or a hidden owner: a dialog of the application alone.
  void SetTransientFor(const TCustomForm* owner);

  void SetVisible(bool visible) override;
  void Show();
  void Hide();
  int ShowModal();
  bool Modal() const { return modal_; }
  int ModalResult() const { return modal_result_; }
  void SetModalResult(int result);
  void Close();
  // Frees the form once the current event has been handled.
  void Release();
  bool Active() const;
  void Activate();  // raises the window and gives it the focus
  // A minimised window is restored first; true when the window is the
  // active one afterwards (a window manager may refuse).
  bool BringToForeground();
  // Where the window manager has the client area of a shown window, in
  // screen pixels; false while the window is not shown.
  bool ClientRectOnScreen(TRect& out) const;
  // The client area stays width x height: the user cannot size it.
  void SetFixedClientSize(int width, int height);
  // The least client width at which the title bar shows the caption whole:
  // the caption measured as the title bar draws it, and the room its icon
  // and buttons take. Under Wayland Qt draws the bar itself (a title of 14
  // pixels centred on the whole bar, three buttons at the right); a window
  // manager on X draws its own, in the desktop's font in bold, and the room
  // is an allowance for its icon and its close and help buttons.
  int ClientWidthForTitle() const;

  TWinControl* ActiveControl() const;
  void SetActiveControl(TWinControl* control);  // null clears the focus
  // The default and cancel buttons answer Enter and Esc.
  TControl* FindDefaultButton(bool cancel) const;

  TNotifyEvent OnShow;
  TNotifyEvent OnHide;
  TNotifyEvent OnActivate;
  TNotifyEvent OnDeactivate;
  TCloseEvent OnClose;
  TCloseQueryEvent OnCloseQuery;
  TNotifyEvent OnDestroy;

  // Event hook of the window widget (close box, activation, keys).
  bool FormWndProc(QEvent& event);

  // While held (THeldHandlers), no handler of the form runs on its own
  // account: the focus leaving or entering its controls, its activation,
  // its timers. User input cannot reach it either while another window is
  // modal. For the form's handlers the focus never left while it was held.
  bool HandlersHeld() const { return handlers_held_ > 0; }

 protected:
  void ApplyText() override;  // the caption is the window title

 private:
  void ApplySizeRule();
  void ApplyWindowFlags();
  bool CloseQuery();
  TIcon icon_;
  TFormBorderStyle border_style_ = TFormBorderStyle::Sizeable;
  TBorderIcons border_icons_ = biSystemMenu | biMinimize | biMaximize;
  TFormStyle form_style_ = TFormStyle::Normal;
  bool modal_ = false;
  int modal_result_ = 0;
  QEventLoop* loop_ = nullptr;
  bool releasing_ = false;
  bool closing_ = false;
  int handlers_held_ = 0;
  bool frame_known_ = false;
  QPointer<QObject> expose_watched_;  // the window handle watched (Qt may make a new one)
  bool dialog_ = false;
  void WatchExpose();
  void WatchExposed();
  void FrameMaybeKnown();
  void FrameAnnounced();
  void FrameBecameKnown();
  TRect margins_;     // the real frame while frame_known_
  QPoint placed_at_;  // where the client area was last put
  QElapsedTimer known_since_;
  // How long a window on X waits for the window manager's announcement of
  // its frame before it takes Qt's idea of it.
  static constexpr int kFrameAnnouncementMs = 500;
  bool replacing_ = false;
  // How long after its frame became known a window counts as just come up:
  // a move or a new frame then comes from the window manager, not the user.
  static constexpr int kSettleMs = 1000;
  friend class THeldHandlers;
  friend class ExposeWatcher;
};

// Holds the handlers of a form for as long as it lives (see HandlersHeld);
// a null form holds nothing. Holds nest.
class THeldHandlers {
 public:
  explicit THeldHandlers(TCustomForm* form);
  ~THeldHandlers();
  THeldHandlers(const THeldHandlers&) = delete;
  THeldHandlers& operator=(const THeldHandlers&) = delete;

 private:
  QPointer<QWidget> alive_;
  TCustomForm* form_;
};

class TForm : public TCustomForm {
 public:
  QB_CLASS(TForm, TCustomForm)
  explicit TForm(TComponent* owner) : TCustomForm(owner) {}
};

// A designed group of controls that a window embeds under a name of its
// own; the frame owns its controls.
class TFrame : public TWinControl {
 public:
  QB_CLASS(TFrame, TCustomFrame)
  explicit TFrame(TComponent* owner);
};

// The application object: root of the ownership tree (its own name is
// empty), title, main form, activation handlers.
class TApplication : public TComponent {
 public:
  QB_CLASS(TApplication, TComponent)
  void SetTitle(std::string title);
  TCustomForm* MainForm() const { return main_form_; }
  void SetMainForm(TCustomForm* form);
  // Runs the event loop until the main form closes.
  void Run();
  void Terminate();
  // The application became inactive (another program got the focus) or
  // active again.
  TNotifyEvent OnDeactivate;
  TNotifyEvent OnActivate;
  // Frees every form and component the application owns (end of program,
  // end of a test).
  void FreeAll() { DestroyComponents(); }

 private:
  friend TApplication& Application();
  TApplication();
  std::string title_;
  TCustomForm* main_form_ = nullptr;
  void Notification(TComponent* component, TOperation operation) override;
};

// The application object; made on first use (a QApplication must exist).
TApplication& Application();

// Screen-wide things: the work area, the cursor and its slots, the forms.
class TScreen {
 public:
  TRect WorkAreaRect() const;
  // Whether the program may place its windows and learn where they are.
  // Not under a Wayland compositor, which places every window itself and
  // tells the program nothing of where: a place asked for is ignored there
  // and a place read is made up.
  bool WindowPlacesKnown() const;
  TPoint CursorPos() const;
  void SetCursorPos(TPoint p);
  // The cursor shown over the whole application (crDefault: none forced).
  int Cursor() const { return cursor_; }
  void SetCursor(int cursor);
  // A slot's shape; the program replaces the hand and split slots.
  QCursor Cursors(int id) const;
  // A slot's shape made when it is first asked for, so that a shape most
  // runs never show costs nothing at start.
  void SetCursorMaker(int id, std::function<QCursor()> make);
  // The form that has the focus; null when none of ours has it.
  TCustomForm* ActiveForm() const;
  std::vector<TCustomForm*> Forms() const;

 private:
  int cursor_ = crDefault;
};
TScreen& Screen();
// The innermost of our modal windows that shows (the one the user works
// in); null when none is modal.
TCustomForm* FrontModalForm();

// The vertical scroll bar's width on this desktop.
int VerticalScrollBarWidth();
