/*
 * Actions push their state to the menu items and controls bound to them, and popup menus turn a
 * tree of items into a fresh Qt menu each time they open. A change runs from a setter through
 * Changed to the clients' ActionChanged, which takes over the flagged fields. A choice runs the
 * other way: Popup finds the item, and Click calls its handler or else the action's Execute.
 * Lists, parents and clients are plain pointers, so destructors and free notifications must unhook
 * both sides.
 */
#include "ui/platform/menus.h"

#include <QAction>
#include <QActionGroup>
#include <QMenu>
#include <QTimer>
#include <algorithm>
#include <map>
#include <memory>

#include "ui/platform/controls.h"
#include "ui/platform/qt_text.h"

QKeySequence ShortCutToKeySequence(const std::string& shortcut) {
  if (shortcut.empty()) return QKeySequence();
  std::string s = shortcut;
  // Qt calls the main key "Return" and keeps "Enter" for the one on the numeric keypad.
  if (s == "Enter") s = "Return";
  return QKeySequence::fromString(ToQt(s), QKeySequence::PortableText);
}

// ------------------------------------------------------------ TAction

TAction::TAction(TComponent* owner, TActionList* list) : TComponent(owner) { SetActionList(list); }

TAction::~TAction() {
  // Clients forget the action through the free notification they asked for.
  SetActionList(nullptr);
  clients_.clear();
  // The window is the QAction's parent and may have deleted it already; the QPointer is null then
  // and this does nothing.
  delete qaction_.data();
}

void TAction::SetActionList(TActionList* list) {
  if (list_) {
    auto& a = list_->actions_;
    // Leaving the old list first means that setting the same list again moves the action to the
    // end instead of listing it twice.
    a.erase(std::remove(a.begin(), a.end(), this), a.end());
    RemoveFreeNotification(list_);
  }
  list_ = list;
  if (list) {
    list->actions_.push_back(this);
    FreeNotification(list);
  }
}

void TAction::SetCaption(std::string caption) {
  caption_ = std::move(caption);
  Changed(acCaption);
}
void TAction::SetEnabled(bool enabled) {
  enabled_ = enabled;
  Changed(acEnabled);
}
void TAction::SetVisible(bool visible) {
  visible_ = visible;
  Changed(acVisible);
}
void TAction::SetHint(std::string hint) {
  hint_ = std::move(hint);
  Changed(acHint);
}

void TAction::SetChecked(bool checked) {
  if (checked == checked_) return;
  checked_ = checked;
  // With A checked, checking B in the same group clears A and tells A's clients before B's.
  // Unchecking does not touch the group, so it can end with none checked.
  if (checked && GroupIndex > 0 && list_)
    for (TAction* a : list_->Actions())
      if (a != this && a->GroupIndex == GroupIndex && a->checked_) {
        a->checked_ = false;
        a->Changed(acChecked);
      }
  Changed(acChecked);
}

void TAction::SetShortCut(std::string shortcut) {
  shortcut_ = std::move(shortcut);
  UpdateShortcut();
  Changed(acShortCut);
}

void TAction::UpdateShortcut() {
  if (shortcut_.empty()) {
    // The QPointer becomes null with the delete, so a later shortcut builds a new QAction.
    delete qaction_.data();
    return;
  }
  // The shortcut works in the window the action belongs to.
  QWidget* window = nullptr;
  for (TComponent* o = Owner(); o && !window; o = o->Owner())
    if (auto* c = dynamic_cast<TControl*>(o); c && c->Widget()) window = c->Widget()->window();
  // Without a widget among the owners the text is stored but no QAction is made. Only SetShortCut
  // comes here, so the widget has to exist before the shortcut is set.
  if (!window) return;
  if (!qaction_) {
    qaction_ = new QAction(window);
    qaction_->setShortcutContext(Qt::WindowShortcut);
    // The connection ends with the QAction, which the destructor deletes, so the captured this
    // stays valid.
    QObject::connect(qaction_.data(), &QAction::triggered, qaction_.data(), [this] { Execute(); });
    window->addAction(qaction_.data());
  }
  qaction_->setShortcut(ShortCutToKeySequence(shortcut_));
  qaction_->setEnabled(enabled_);
}

void TAction::Changed(unsigned what) {
  if (qaction_) qaction_->setEnabled(enabled_);
  // Loops over a copy, because a client may bind or unbind while it is told, which changes
  // clients_.
  for (TActionClient* c : std::vector<TActionClient*>(clients_)) c->ActionChanged(what);
}

bool TAction::Execute() {
  if (!enabled_) return false;
  // Checked changes before the handler runs, so OnExecute sees the new state. It also changes when
  // there is no handler and the result is false.
  if (AutoCheck) SetChecked(GroupIndex > 0 ? true : !checked_);
  if (!OnExecute) return false;
  OnExecute(this);
  return true;
}

void TAction::AddClient(TActionClient* client) {
  if (std::find(clients_.begin(), clients_.end(), client) == clients_.end())
    clients_.push_back(client);
}

void TAction::RemoveClient(TActionClient* client) {
  clients_.erase(std::remove(clients_.begin(), clients_.end(), client), clients_.end());
}

TActionList::~TActionList() {
  DestroyComponents();
  // Actions still listed here are only detached, so that their list_ does not dangle. The copy is
  // needed because SetActionList erases from actions_.
  for (TAction* a : std::vector<TAction*>(actions_)) a->SetActionList(nullptr);
}

// ------------------------------------------------------------ TMenuItem

TMenuItem::TMenuItem(TComponent* owner) : TComponent(owner) { bitmap_.Transparent = true; }

TMenuItem::~TMenuItem() {
  DestroyComponents();
  if (action_) action_->RemoveClient(this);
  if (parent_) parent_->Remove(this);
  for (TMenuItem* i : items_) i->parent_ = nullptr;
}

void BindAction(TComponent& self, TActionClient& client, TAction*& slot, TAction* action) {
  // Binding the same action again copies nothing, so fields changed on the client since then
  // survive.
  if (action == slot) return;
  if (slot) {
    slot->RemoveClient(&client);
    self.RemoveFreeNotification(slot);
  }
  // The slot must be set before ActionChanged below: a menu item reads the action through it and
  // ignores the call while it is null.
  slot = action;
  if (action) {
    self.FreeNotification(action);
    action->AddClient(&client);
    client.ActionChanged(acAll);
  }
}

void TMenuItem::SetAction(TAction* action) { BindAction(*this, *this, action_, action); }

void TMenuItem::ActionChanged(unsigned what) {
  if (!action_) return;
  if (what & acCaption) caption_ = action_->Caption();
  if (what & acEnabled) Enabled = action_->Enabled();
  if (what & acChecked) Checked = action_->Checked();
  if (what & acVisible) Visible = action_->Visible();
  if (what & acHint) Hint = action_->Hint();
  if (what & acShortCut) ShortCut = action_->ShortCut();
  // GroupIndex has no flag of its own, so it is copied on binding and not when the action's
  // GroupIndex changes later.
  if (what == acAll) GroupIndex = action_->GroupIndex;
}

void TMenuItem::Notification(TComponent* component, TOperation operation) {
  TComponent::Notification(component, operation);
  // Only the pointer is dropped; the caption and state copied from the action stay with the item.
  if (operation == TOperation::Remove && component == action_) action_ = nullptr;
}

void TMenuItem::Click() {
  if (!Enabled) return;
  // With an action bound, the action holds the checked state and ActionChanged brings it here, so
  // the item does not toggle its own.
  if (AutoCheck && !action_) Checked = RadioItem ? true : !Checked;
  if (OnClick)
    OnClick(this);
  else if (action_)
    action_->Execute();
}

void TMenuItem::Add(TMenuItem* item) { Insert(Count(), item); }

void TMenuItem::Insert(int index, TMenuItem* item) {
  if (!item || item == this) return;
  if (item->parent_) item->parent_->Remove(item);
  // Clamped only after the removal above, which may have shortened this very list. Calling Add
  // with the first of three children passes 3; two are left by now, so the index becomes 2.
  index = std::clamp(index, 0, Count());
  items_.insert(items_.begin() + index, item);
  item->parent_ = this;
}

void TMenuItem::Remove(TMenuItem* item) {
  auto it = std::find(items_.begin(), items_.end(), item);
  if (it == items_.end()) return;
  items_.erase(it);
  item->parent_ = nullptr;
}

TPopupMenu* TMenuItem::Menu() const {
  const TMenuItem* i = this;
  while (i->parent_) i = i->parent_;
  return i->menu_;
}

// ------------------------------------------------------------ TPopupMenu

std::function<TMenuItem*(TPopupMenu&, QMenu&)> TPopupMenu::TestPopupHook;

TPopupMenu::TPopupMenu(TComponent* owner) : TComponent(owner), root_(new TMenuItem(nullptr)) {
  root_->menu_ = this;
}

TPopupMenu::~TPopupMenu() {
  DestroyComponents();
  // Items belong to their owners; only the structure goes with the menu.
  for (TMenuItem* i : std::vector<TMenuItem*>(root_->items_)) root_->Remove(i);
  delete root_;
}

void TPopupMenu::SetPopupComponent(TComponent* component) {
  if (popup_component_) RemoveFreeNotification(popup_component_);
  popup_component_ = component;
  if (component) FreeNotification(component);
}

void TPopupMenu::Notification(TComponent* component, TOperation operation) {
  TComponent::Notification(component, operation);
  if (operation == TOperation::Remove && component == popup_component_) popup_component_ = nullptr;
}

void TPopupMenu::Prepare(TComponent* component, TPoint screen_point) {
  // Null keeps the component set earlier. Popup passes null, so its caller sets the component
  // beforehand.
  if (component) SetPopupComponent(component);
  popup_point_ = screen_point;
  if (OnPopup) OnPopup(this);
}

namespace {
void FillMenu(QMenu& menu, const TMenuItem& parent,
              std::vector<std::pair<QAction*, TMenuItem*>>& map) {
  // The map is local to one call, so equal GroupIndex values in a menu and its submenu form
  // separate radio groups.
  std::map<int, QActionGroup*> groups;
  for (TMenuItem* item : parent.Items()) {
    if (!item->Visible) continue;
    if (item->IsLine()) {
      menu.addSeparator();
      continue;
    }
    // An item with sub-items only opens its submenu: it is not added to map and its own Click is
    // never the result of a choice.
    if (item->Count() > 0) {
      QMenu* sub = menu.addMenu(ToQt(item->Caption()));
      sub->setEnabled(item->Enabled);
      FillMenu(*sub, *item, map);
      continue;
    }
    QAction* a = menu.addAction(ToQt(item->Caption()));
    a->setEnabled(item->Enabled);
    if (item->Checked || item->RadioItem || item->AutoCheck) {
      a->setCheckable(true);
      a->setChecked(item->Checked);
    }
    if (item->RadioItem) {
      QActionGroup*& g = groups[item->GroupIndex];
      if (!g) g = new QActionGroup(&menu);
      g->addAction(a);
    }
    if (!item->Bitmap().Empty())
      a->setIcon(QIcon(QPixmap::fromImage(item->Bitmap().DrawableImage())));
    if (!item->Hint.empty()) a->setToolTip(ToQt(item->Hint));
    if (!item->ShortCut.empty()) a->setShortcut(ShortCutToKeySequence(item->ShortCut));
    map.emplace_back(a, item);
  }
}
}  // namespace

QMenu* TPopupMenu::BuildQMenu() const {
  auto* menu = new QMenu;
  std::vector<std::pair<QAction*, TMenuItem*>> map;
  FillMenu(*menu, *root_, map);
  // The action carries its item's address as a number, which Popup turns back into a pointer, so
  // the items must outlive the choice.
  for (auto& [a, item] : map) a->setData(QVariant::fromValue(reinterpret_cast<quintptr>(item)));
  return menu;
}

TMenuItem* TPopupMenu::Popup(int x, int y) {
  Prepare(nullptr, TPoint{x, y});
  // Built after OnPopup has run, so items the handler hid, added or disabled appear as it left
  // them.
  std::unique_ptr<QMenu> menu(BuildQMenu());
  if (menu->actions().isEmpty()) return nullptr;
  TMenuItem* chosen = nullptr;
  if (TestPopupHook) {
    chosen = TestPopupHook(*this, *menu);
  } else {
    QAction* a = menu->exec(QPoint(x, y));
    if (a) chosen = reinterpret_cast<TMenuItem*>(a->data().value<quintptr>());
  }
  if (chosen) chosen->Click();
  return chosen;
}

// ------------------------------------------------------------ TTimer

TTimer::TTimer(TComponent* owner) : TComponent(owner), timer_(new QTimer) {
  QObject::connect(timer_, &QTimer::timeout, timer_, [this] {
    // A tick that falls while handlers are held is dropped, not made up for later.
    if (OnTimer && !HandlersHeld(this)) OnTimer(this);
  });
  // With the default fields this starts the timer at once, at 1000 ms.
  Update();
}

TTimer::~TTimer() { delete timer_; }

void TTimer::SetInterval(int ms) {
  interval_ = ms;
  Update();
}

void TTimer::SetEnabled(bool enabled) {
  // Repeating the current state returns here, so it does not restart the countdown.
  if (enabled == enabled_ && timer_->isActive() == (enabled && interval_ > 0)) return;
  enabled_ = enabled;
  Update();
}

void TTimer::Update() {
  timer_->stop();
  // An interval of 0 or less keeps the timer stopped; a QTimer given 0 would fire on every pass of
  // the event loop.
  if (enabled_ && interval_ > 0) timer_->start(interval_);
}
