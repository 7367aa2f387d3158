#pragma once
// Actions and action lists, popup menus with their items, and timers.
#include <QKeySequence>
#include <QPointer>
#include <string>
#include <vector>

#include "ui/platform/component.h"
#include "ui/platform/graphics.h"

class QAction;
class QMenu;
class QTimer;
class TActionList;

// What changed in an action; a client takes over only that, so a control
// that its window hid stays hidden when the action's caption is translated.
enum TActionChange : unsigned {
  acCaption = 1,
  acEnabled = 2,
  acChecked = 4,
  acVisible = 8,
  acHint = 16,
  acShortCut = 32,
  acAll = 63
};

// Something that shows an action: a control or a menu item. It is told
// after every change of the action (and with acAll when bound to it).
class TActionClient {
 public:
  virtual ~TActionClient() = default;
  virtual void ActionChanged(unsigned what) = 0;
};

class TAction;
// Binds a control or menu item (self, which is also the client) to an action,
// or unbinds it with null: it leaves the old action, watches the new one for
// being freed and takes all of its state.
void BindAction(TComponent& self, TActionClient& client, TAction*& slot, TAction* action);

// An action: a caption and state shared by every control and menu item bound
// to it, and one execute handler. A shortcut works anywhere in the window
// that the action belongs to (found through its owners).
class TAction : public TComponent {
 public:
  QB_CLASS(TAction, TCustomAction)
  // owner owns it (and names its path); list, when given, lists it.
  TAction(TComponent* owner, TActionList* list = nullptr);
  ~TAction() override;

  void SetActionList(TActionList* list);

  const std::string& Caption() const { return caption_; }
  void SetCaption(std::string caption);
  bool Enabled() const { return enabled_; }
  void SetEnabled(bool enabled);
  // Checking an action of a group (GroupIndex > 0) unchecks the others of
  // its action list with the same group.
  bool Checked() const { return checked_; }
  void SetChecked(bool checked);
  bool Visible() const { return visible_; }
  void SetVisible(bool visible);
  const std::string& Hint() const { return hint_; }
  void SetHint(std::string hint);
  // Text such as "Alt+Shift+C", "Esc" or "Enter"; empty for none.
  const std::string& ShortCut() const { return shortcut_; }
  void SetShortCut(std::string shortcut);
  int GroupIndex = 0;
  bool AutoCheck = false;
  std::string Category;

  TNotifyEvent OnExecute;
  // Runs the handler when enabled; AutoCheck toggles Checked first (a
  // grouped action only becomes checked). False when nothing ran.
  virtual bool Execute();

  void AddClient(TActionClient* client);
  void RemoveClient(TActionClient* client);

 private:
  void Changed(unsigned what);
  void UpdateShortcut();
  TActionList* list_ = nullptr;
  std::string caption_, hint_, shortcut_;
  bool enabled_ = true, checked_ = false, visible_ = true;
  std::vector<TActionClient*> clients_;
  QPointer<QAction> qaction_;
};

class TActionList : public TComponent {
 public:
  QB_CLASS(TActionList, TCustomActionList)
  explicit TActionList(TComponent* owner) : TComponent(owner) {}
  ~TActionList() override;
  const std::vector<TAction*>& Actions() const { return actions_; }
  TAction* Action(int i) const { return actions_[static_cast<size_t>(i)]; }

 private:
  friend class TAction;
  std::vector<TAction*> actions_;
};

// A menu item: caption ("-" for a separator), state, an optional bitmap and
// sub-items. Items are owned like any component (always give one an owner);
// the menu structure (Parent, Items) is separate and an item can be moved to
// another menu.
class TMenuItem : public TComponent, public TActionClient {
 public:
  QB_CLASS(TMenuItem, TComponent)
  explicit TMenuItem(TComponent* owner);
  ~TMenuItem() override;

  const std::string& Caption() const { return caption_; }
  void SetCaption(std::string caption) { caption_ = std::move(caption); }
  bool IsLine() const { return caption_ == "-"; }
  bool Enabled = true;
  bool Visible = true;
  bool Checked = false;
  bool RadioItem = false;
  int GroupIndex = 0;
  bool AutoCheck = false;
  std::string Hint;
  std::string ShortCut;
  // The item's picture (transparent by its bottom-left pixel).
  TBitmap& Bitmap() { return bitmap_; }
  const TBitmap& Bitmap() const { return bitmap_; }

  TAction* Action() const { return action_; }
  void SetAction(TAction* action);
  TNotifyEvent OnClick;
  // The click handler when there is one, otherwise the action.
  virtual void Click();

  TMenuItem* Parent() const { return parent_; }
  const std::vector<TMenuItem*>& Items() const { return items_; }
  int Count() const { return static_cast<int>(items_.size()); }
  TMenuItem* Item(int i) const { return items_[static_cast<size_t>(i)]; }
  void Add(TMenuItem* item);  // takes it out of its old parent
  void Insert(int index, TMenuItem* item);
  void Remove(TMenuItem* item);  // does not free it
  TMenuItem* Last() const { return items_.empty() ? nullptr : items_.back(); }
  // The popup menu (or other menu) whose tree holds this item; null when none.
  class TPopupMenu* Menu() const;

  void ActionChanged(unsigned what) override;

 protected:
  void Notification(TComponent* component, TOperation operation) override;

 private:
  friend class TPopupMenu;
  std::string caption_;
  TBitmap bitmap_;
  TAction* action_ = nullptr;
  TMenuItem* parent_ = nullptr;
  std::vector<TMenuItem*> items_;
  class TPopupMenu* menu_ = nullptr;  // set on the root item only
};

// A context menu. Popup runs the OnPopup handler and then shows the items at
// a screen point; the chosen item's Click runs after the menu has closed.
class TPopupMenu : public TComponent {
 public:
  QB_CLASS(TPopupMenu, TMenu)
  explicit TPopupMenu(TComponent* owner);
  ~TPopupMenu() override;

  TMenuItem& Items() { return *root_; }
  const TMenuItem& Items() const { return *root_; }
  // The control the menu was last opened over.
  TComponent* PopupComponent() const { return popup_component_; }
  void SetPopupComponent(TComponent* component);
  TPoint PopupPoint() const { return popup_point_; }
  TNotifyEvent OnPopup;

  // Records component and point and runs OnPopup: what opening the menu
  // does before anything is shown (tests use it to check item states).
  void Prepare(TComponent* component, TPoint screen_point);
  // Prepare, then show the menu modally; returns the item that was chosen
  // (already clicked), or null.
  TMenuItem* Popup(int x, int y);
  // The Qt menu of the items as they are now (the caller owns it).
  QMenu* BuildQMenu() const;

  // For tests: when set, Popup hands over the built menu to this function
  // instead of showing it; the function returns the item to choose or null.
  static std::function<TMenuItem*(TPopupMenu&, QMenu&)> TestPopupHook;

 protected:
  void Notification(TComponent* component, TOperation operation) override;

 private:
  TMenuItem* root_;
  TComponent* popup_component_ = nullptr;
  TPoint popup_point_;
};

// A timer on the main thread's event loop.
class TTimer : public TComponent {
 public:
  QB_CLASS(TTimer, TComponent)
  explicit TTimer(TComponent* owner);
  ~TTimer() override;
  void SetInterval(int ms);
  bool Enabled() const { return enabled_; }
  void SetEnabled(bool enabled);
  TNotifyEvent OnTimer;

 private:
  void Update();
  int interval_ = 1000;
  bool enabled_ = true;
  QTimer* timer_;
};

// Key sequence text ("Alt+Shift+C", "Esc", "Enter") as Qt understands it.
QKeySequence ShortCutToKeySequence(const std::string& shortcut);
