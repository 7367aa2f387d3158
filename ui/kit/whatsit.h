#pragma once
// What's-it help: every control that has a what's-it text explains itself
// in a note window, on F1, through the window's help button (Qt's what's-this
// mode, also Shift+F1) or through the "What's it?" item of its context menu.
// Also the editor context menu of plain edits.
//
// InitWhatsit creates the registry and the two application-wide menus; the
// language start-up runs it before anything is translated.
#include <string>

#include "ui/platform/forms.h"
#include "ui/platform/stdctrls.h"

// One registration: found by the control's name path, not by identity.
struct TTWI {
  TControl* Control = nullptr;  // not owned
  std::string NamePath;         // full names of the control and its owners, upper case
  bool Static = false;          // windowless controls, group boxes, panels
  int Number = -1;              // what's-it text number
  TControl::TWndMethod SavedProc;
};

// The what's-it popup menu (owned by the application, "Lum_Pom_Whatsit").
class TTWP : public TPopupMenu {
 public:
  QB_CLASS(TTWP, TPopupMenu)
  explicit TTWP(TComponent* owner);
};

// The editor popup menu of plain edits ("Lum_Pom_Editors"): Undo, Cut,
// Copy, Paste, Delete, Select All, enabled by the edit's state.
class TTPE : public TPopupMenu {
 public:
  QB_CLASS(TTPE, TPopupMenu)
  explicit TTPE(TComponent* owner);
  void Command(int tag);  // runs command `tag` on the edit it was opened over
};

// Creates the registry, TTWP, its item and TTPE once.
void InitWhatsit();
TTWP* WhatsitMenu();
TTPE* EditorMenu();
// The movable item "Lum_Pmi_Whatsit" (caption "What's it?" once translated).
TMenuItem* WhatsitItem();

// Name path as the registry keeps it.
std::string WhatsitNamePath(const TComponent* component);
void RegisterWhatsit(TControl* control, int number);
void UnregisterWhatsit(TComponent* component);
// Everything component owns, depth-first, then component itself.
void UnregisterWhatsitTree(TComponent* component);
// Index of the registration for component's name path, or -1.
int FindWhatsit(const TComponent* component);
int WhatsitCount();
const TTWI& WhatsitItemAt(int index);
// Takes the what's-it item out of the popup menu that holds it, when it is
// that menu's last item (with the separator put before it).
void DetachWhatsitItem();
// Moves the what's-it item into menu when the control it was opened over is
// registered, and out of it otherwise (the popup event of every menu that
// can show it).
void UpdateWhatsitItem(TPopupMenu* menu);
// The "What's it?" command of menu: the note of the first registered
// control at the point where the menu was opened.
void ShowWhatsitOfMenu(TPopupMenu* menu);
// Gives each plain edit among component and what it owns, without a popup
// menu of its own, the editor menu; edits whose name contains "passw" hide
// their text.
void AttachEditorMenu(TComponent* component);
