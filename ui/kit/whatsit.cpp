/*
 * Links controls to numbered help notes and supplies the context menus that lead to them.
 * RegisterWhatsit wraps a control's WindowProc so that F1, what's-this events and some clicks open
 * its note, and lends the control a menu if it has none. One shared menu item moves between popup
 * menus: the OnPopup handlers here call UpdateWhatsitItem, and a click on the item ends in
 * ShowWhatsitOfMenu. The registry, both menus and the item are file-level pointers filled by
 * InitWhatsit; until it runs, the accessors return null.
 */
#include "ui/kit/whatsit.h"

#include <QApplication>
#include <QClipboard>
#include <QHelpEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QWhatsThis>
#include <memory>
#include <vector>

#include "ui/kit/note.h"
#include "ui/platform/qt_text.h"
#include "util/text.h"

namespace {
// Holds the registrations and watches the registered controls, so that a
// control freed while registered leaves no item behind.
class Registry;
Registry* g_registry = nullptr;
TTWP* g_whatsit_menu = nullptr;
TTPE* g_editor_menu = nullptr;
TMenuItem* g_item = nullptr;
TMenuItem* g_separator = nullptr;

// The menus and the item belong to the application object; when it frees
// them (end of the program, end of a test) the registry forgets them too
// and InitWhatsit makes new ones.
class Registry : public TComponent {
 public:
  Registry() : TComponent(nullptr) {}
  std::vector<std::unique_ptr<TTWI>> items;

 protected:
  void Notification(TComponent* c, TOperation op) override {
    TComponent::Notification(c, op);
    if (op != TOperation::Remove) return;
    // Matches by address, not by path: one control can hold several entries if it was renamed
    // between registrations. WindowProc is not put back, as the control is going away.
    std::erase_if(items, [c](const std::unique_ptr<TTWI>& i) { return i->Control == c; });
    if (c == g_whatsit_menu) g_whatsit_menu = nullptr;
    if (c == g_editor_menu) g_editor_menu = nullptr;
    if (c == g_item) g_item = nullptr;
  }
};

// First entry with exactly this path; callers pass the upper-case form from WhatsitNamePath. Gives
// -1 before InitWhatsit as well.
int IndexOfPath(const std::string& path) {
  if (!g_registry) return -1;
  for (size_t i = 0; i < g_registry->items.size(); ++i)
    if (g_registry->items[i]->NamePath == path) return static_cast<int>(i);
  return -1;
}

// The result decides whether the wrapped handler takes a left click in what's-this mode as a
// request for help.
bool IsStatic(const TControl* c) {
  return !c->IsWindowed() || c->IsClass("TGroupBox") || dynamic_cast<const TPanel*>(c);
}

// The class name is compared as well as the type, so a class derived from TEdit that reports a
// name of its own does not count as plain.
bool IsPlainEdit(const TComponent* c) {
  return dynamic_cast<const TEdit*>(c) && std::string(c->ClassName()) == "TEdit";
}

void HelpRequest(int number) { ShowNoteNumber(Screen().CursorPos(), number); }

TMenuItem* MakeItem(TComponent* owner, TPopupMenu* menu, const char* name, const char* caption,
                    int tag) {
  auto* i = new TMenuItem(owner);
  i->SetName(name);
  i->SetCaption(caption);
  i->Tag = tag;
  if (menu) menu->Items().Add(i);
  return i;
}
}  // namespace

TTWP::TTWP(TComponent* owner) : TPopupMenu(owner) {
  SetName("Lum_Pom_Whatsit");
  OnPopup = [this](TComponent*) { UpdateWhatsitItem(this); };
}

TTPE::TTPE(TComponent* owner) : TPopupMenu(owner) {
  SetName("Lum_Pom_Editors");
  struct Row {
    const char* name;
    const char* caption;
  };
  const Row rows[] = {{"Lum_Pmi_Editor_Undo", "Undo"},
                      {nullptr, "-"},
                      {"Lum_Pmi_Editor_Cut", "Cut"},
                      {"Lum_Pmi_Editor_Copy", "Copy"},
                      {"Lum_Pmi_Editor_Paste", "Paste"},
                      {"Lum_Pmi_Editor_Delete", "Delete"},
                      {nullptr, "-"},
                      {"Lum_Pmi_Editor_SelAll", "SelAll"}};
  int tag = 0;
  // The tag counts separators too, so it equals the row's position in the menu: Undo 0, Cut 2,
  // Copy 3, Paste 4, Delete 5, SelAll 7. Command and the enabling code below both rely on these
  // numbers, so inserting a row means changing all three places.
  for (const Row& r : rows) {
    TMenuItem* item = MakeItem(this, this, r.name ? r.name : "", r.caption, tag);
    if (r.name) item->OnClick = [this, tag](TComponent*) { Command(tag); };
    ++tag;
  }
  OnPopup = [this](TComponent*) {
    auto* edit = dynamic_cast<TEdit*>(PopupComponent());
    if (edit) {
      const bool sel = edit->SelLength() > 0, ro = edit->ReadOnly();
      const QClipboard* cb = QGuiApplication::clipboard();
      const bool clip_text = cb && !cb->text().isEmpty();
      Items().Item(0)->Enabled = edit->Modified() && edit->CanUndo();
      Items().Item(2)->Enabled = sel && !ro;
      Items().Item(3)->Enabled = sel;
      Items().Item(4)->Enabled = clip_text && !ro;
      Items().Item(5)->Enabled = sel && !ro;
      Items().Item(7)->Enabled = edit->SelLength() < static_cast<int>(edit->Text().size());
    }
    UpdateWhatsitItem(this);
  };
}

void TTPE::Command(int tag) {
  auto* edit = dynamic_cast<TEdit*>(PopupComponent());
  if (!edit) return;
  switch (tag) {
    case 0:
      edit->Undo();
      break;
    case 2:
      edit->CutToClipboard();
      break;
    case 3:
      edit->CopyToClipboard();
      break;
    case 4:
      // A field meant to take a whole pasted value ("_PA") takes nothing else.
      if (UpperText(edit->Name()).ends_with("_PA")) {
        const QClipboard* cb = QGuiApplication::clipboard();
        edit->SetText(cb ? FromQt(cb->text()) : std::string());
      } else {
        edit->PasteFromClipboard();
      }
      break;
    case 5:
      edit->ClearSelection();
      break;
    case 7:
      edit->SelectAll();
      break;
    default:
      break;
  }
}

void InitWhatsit() {
  // Each pointer is tested by itself, since Notification can clear one and leave the others. The
  // registry is not cleared there and keeps the separator with it.
  if (!g_registry) {
    g_registry = new Registry;
    g_separator = MakeItem(g_registry, nullptr, "", "-", 0);  // outside the translated tree
  }
  if (!g_whatsit_menu) {
    g_whatsit_menu = new TTWP(&Application());
    g_registry->FreeNotification(g_whatsit_menu);
  }
  if (!g_item) {
    g_item = MakeItem(&Application(), nullptr, "Lum_Pmi_Whatsit", "Whatsit?", 0);
    // The item is asked for the menu it sits in at the click, so one handler serves every menu it
    // moves to.
    g_item->OnClick = [](TComponent* sender) {
      auto* item = static_cast<TMenuItem*>(sender);
      ShowWhatsitOfMenu(item->Menu());
    };
    g_registry->FreeNotification(g_item);
  }
  if (!g_editor_menu) {
    g_editor_menu = new TTPE(&Application());
    g_registry->FreeNotification(g_editor_menu);
  }
}

TTWP* WhatsitMenu() { return g_whatsit_menu; }
TTPE* EditorMenu() { return g_editor_menu; }
TMenuItem* WhatsitItem() { return g_item; }

// Walks up the owners and puts each name in front: Btn_Ok_2 owned by Main gives MAIN.BTN_OK_2.
// Digits stay, unlike in LangNamePath, so numbered siblings keep separate registrations. A null
// component or the application gives an empty path.
std::string WhatsitNamePath(const TComponent* component) {
  std::string path;
  for (const TComponent* c = component; c && c != &Application(); c = c->Owner()) {
    path = path.empty() ? c->Name() : c->Name() + "." + path;
  }
  return UpperText(path);
}

void RegisterWhatsit(TControl* control, int number) {
  if (!control) return;
  InitWhatsit();
  // Drops an earlier entry with the same path first. Otherwise SavedProc would hold this
  // function's own wrapper, and wrappers would pile up with each registration.
  UnregisterWhatsit(control);
  auto item = std::make_unique<TTWI>();
  item->Control = control;
  item->NamePath = WhatsitNamePath(control);
  item->Static = IsStatic(control);
  item->Number = number;
  // A plain edit keeps its editing commands; the what's-it item joins them.
  if (!control->PopupMenu())
    control->SetPopupMenu(IsPlainEdit(control) ? static_cast<TPopupMenu*>(g_editor_menu)
                                               : g_whatsit_menu);
  item->SavedProc = control->WindowProc;
  TControl::TWndMethod saved = item->SavedProc;
  const bool is_static = item->Static;
  // The lambda copies what it needs, so it does not depend on the registry entry, which is moved
  // and erased separately. A true result means the event was handled and the control's former
  // handler is skipped.
  control->WindowProc = [saved, number, is_static](QEvent& e) -> bool {
    switch (e.type()) {
      case QEvent::KeyPress: {
        auto& k = static_cast<QKeyEvent&>(e);
        if (k.key() == Qt::Key_F1 && k.modifiers() == Qt::NoModifier) {
          HelpRequest(number);
          return true;
        }
        if (k.key() == Qt::Key_F1 && k.modifiers() == Qt::ShiftModifier) {
          QWhatsThis::enterWhatsThisMode();
          return true;
        }
        break;
      }
      case QEvent::QueryWhatsThis:
        e.accept();
        return true;
      case QEvent::WhatsThis:
        ShowNoteNumber(TPoint{static_cast<QHelpEvent&>(e).globalPos().x(),
                              static_cast<QHelpEvent&>(e).globalPos().y()},
                       number);
        return true;
      case QEvent::MouseButtonPress:
        // A windowless control clicked in what's-this mode asks for help.
        if (is_static && QWhatsThis::inWhatsThisMode() &&
            static_cast<QMouseEvent&>(e).button() == Qt::LeftButton) {
          QWhatsThis::leaveWhatsThisMode();
          HelpRequest(number);
          return true;
        }
        break;
      default:
        break;
    }
    try {
      return saved ? saved(e) : false;
    } catch (...) {
      return true;  // a fault in the control's own handling counts as handled
    }
  };
  g_registry->FreeNotification(control);
  g_registry->items.push_back(std::move(item));
}

// Finds the entry by path, so a control renamed since its registration is not found under its new
// name.
void UnregisterWhatsit(TComponent* component) {
  if (!g_registry || !component) return;
  const int i = IndexOfPath(WhatsitNamePath(component));
  if (i < 0) return;
  TTWI& item = *g_registry->items[static_cast<size_t>(i)];
  TControl* c = item.Control;
  c->WindowProc = item.SavedProc;
  if (c->PopupMenu() == g_whatsit_menu) c->SetPopupMenu(nullptr);
  g_registry->items.erase(g_registry->items.begin() + i);
  // Another entry may name the same control under a different path; the notification must then
  // stay on.
  bool still = false;
  for (auto& other : g_registry->items) still |= other->Control == c;
  if (!still) g_registry->RemoveFreeNotification(c);
}

void UnregisterWhatsitTree(TComponent* component) {
  if (!component) return;
  // Walks a copy of the list; a failure in one component does not keep the others from being
  // unregistered.
  for (TComponent* c : std::vector<TComponent*>(component->Components())) {
    try {
      UnregisterWhatsitTree(c);
    } catch (...) {
    }
  }
  try {
    UnregisterWhatsit(component);
  } catch (...) {
  }
}

int FindWhatsit(const TComponent* component) {
  return component ? IndexOfPath(WhatsitNamePath(component)) : -1;
}
int WhatsitCount() { return g_registry ? static_cast<int>(g_registry->items.size()) : 0; }
// No range check: index must come from FindWhatsit or lie below WhatsitCount, which also proves
// that the registry exists.
const TTWI& WhatsitItemAt(int index) { return *g_registry->items[static_cast<size_t>(index)]; }

void DetachWhatsitItem() {
  if (!g_item) return;
  TMenuItem* parent = g_item->Parent();
  if (!parent || parent->Last() != g_item) return;
  parent->Remove(g_item);
  // The separator came with the item; it goes with it, so none pile up.
  if (parent->Last() == g_separator) parent->Remove(g_separator);
}

void UpdateWhatsitItem(TPopupMenu* menu) {
  if (!menu || !g_item) return;
  TComponent* pc = menu->PopupComponent();
  const bool registered = pc && FindWhatsit(pc) >= 0;
  TMenuItem& items = menu->Items();
  if (!registered) {
    if (items.Last() == g_item) DetachWhatsitItem();
    return;
  }
  if (items.Last() == g_item) return;
  DetachWhatsitItem();
  if (g_item->Parent()) g_item->Parent()->Remove(g_item);
  // In a menu without other items, such as a bare TTWP, the item stands alone with no separator
  // over it.
  if (items.Count() > 0) items.Add(g_separator);
  items.Add(g_item);
}

void ShowWhatsitOfMenu(TPopupMenu* menu) {
  if (!menu) return;
  auto* control = dynamic_cast<TControl*>(menu->PopupComponent());
  if (!control) return;
  const TPoint at = menu->PopupPoint();
  // The search starts at the control ControlAtScreen finds under the point, or else at the one the
  // menu was opened over, and climbs the parents until one is registered. If none is, nothing is
  // shown.
  TControl* c = control;
  if (TControl* d = control->ControlAtScreen(at)) c = d;
  for (; c; c = c->Parent()) {
    const int i = FindWhatsit(c);
    if (i >= 0) {
      ShowNoteNumber(at, WhatsitItemAt(i).Number);
      return;
    }
  }
}

void AttachEditorMenu(TComponent* component) {
  if (!component) return;
  InitWhatsit();
  auto attach = [](TComponent* c) {
    if (!IsPlainEdit(c)) return;
    auto* edit = static_cast<TEdit*>(c);
    // The bare what's-it menu of an edit registered before this walk is no
    // menu of its own: the editor menu shows the what's-it item as well.
    if (!edit->PopupMenu() || edit->PopupMenu() == g_whatsit_menu)
      edit->SetPopupMenu(g_editor_menu);
    // FindText gives a position, above 0 when found. The masking applies whatever menu the edit
    // has.
    if (FindText("passw", edit->Name()) > 0) {
      edit->Font().SetCharset(SYMBOL_CHARSET);
      edit->SetPasswordChar('l');
    }
  };
  attach(component);
  ForEachOwned(component, attach);
}
