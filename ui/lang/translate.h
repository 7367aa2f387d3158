#pragma once
// Translating windows: one walk over a component and everything it owns
// puts the current language's texts on it, looked up in the section index
// by name path and section chain. Also the language action list of every
// window, the language menu and button, and switching language and
// diacritics.
#include <functional>
#include <string>
#include <string_view>

#include "ui/platform/forms.h"
#include "ui/platform/stdctrls.h"

// Component kinds by class name (then parent class name).
enum TLangKind : int {
  lkOther = -1,
  lkApplication = 0,
  lkForm = 1,
  lkFrame = 2,
  lkActionList = 3,
  lkAction = 4,
  lkLabel = 5,
  lkBevel = 6,
  lkSplitter = 7,
  lkPanel = 8,
  lkGroupBox = 9,
  lkRadioGroup = 10,
  lkComboBox = 11,
  lkEdit = 12,
  lkRichEdit = 13,
  lkButton = 14,
  lkBitBtn = 15,
  lkCheckBox = 16,
  lkRadioButton = 17,
  lkMainMenu = 18,
  lkPopupMenu = 19,
  lkMenuItem = 20,
  lkPageControl = 21,
  lkNotebook = 22,
  lkPage = 23,
  lkTabSheet = 24,
  lkTreeView = 25,
  lkToolBar = 26,
  lkToolButton = 27,
  lkScrollBox = 28,
  lkHeaderControl = 29,
  lkListView = 30,
  lkStatusBar = 31,
  lkScrollBar = 32,
  lkOpenDialog = 33,
  lkSaveDialog = 34,
  lkImageList = 35,
  lkImage = 36,
  lkShape = 37,
  lkTimer = 38,
  lkHintWindow = 39
};
int KindOfClass(std::string_view class_name);    // lkOther when not in the table
int ComponentKind(const TComponent* component);  // own class, then parent class
bool KindTranslated(int kind);

// BTN_OK_2 -> BTN_OK, Label1 -> LABEL1, Name_ -> NAME.
std::string StrippedName(std::string_view name);
// WPG.WPG_FPN.FPN_ACT_NEXT; empty when the component's stripped name is.
std::string LangNamePath(const TComponent* component);
// [APP][WPG][FPN][WPG_FPN] for FPN_Act_Next of the frame WPG_FPN on WPG.
std::string LangSectionChain(const TComponent* component);
std::string LangAlternativeKey(const TComponent* component);

struct TLangNumbers {
  int Text = -1, Whatsit = -1, Hint = -1;
};
// The three numbers from the section index (the innermost section wins).
TLangNumbers LookupLangNumbers(const std::string& chain, const std::string& path,
                               const std::string& alt_key);

// Translates component and everything it owns.
void LangTranslate(TComponent* component);
// Forgets every what's-it registration, then translates the application;
// last, every component that is a TLangRebuilt builds its own texts again.
void LangRetranslateAll();

// A component with texts of its own making from the language (a caption
// with a parameter, value lists built from texts): the walk cannot know
// them, so after a switch the component builds them again itself.
class TLangRebuilt {
 public:
  virtual ~TLangRebuilt() = default;
  virtual void LangRebuild() = 0;
};
// Widens buttons (and sizes check boxes and radio buttons) to their caption;
// kind lkOther means: work it out from the control's own class.
void FitCaptionWidth(TControl* control, int kind = lkOther);

// How the walk reports a what's-it number on a component that cannot show
// help: a message box with an OK button unless replaced (tests collect the
// messages); null puts the message box back.
void SetLangWarningHandler(std::function<void(const std::string&)> handler);

// The language action list of a window ("Acl_DYN_Lang"): five language
// actions (named by code) and LAL_Act_DcOff / LAL_Act_DcOn.
class TLumLAL : public TActionList {
 public:
  QB_CLASS(TLumLAL, TActionList)
  // for_component: a form, a popup menu or a menu item; the list is owned
  // by the form that owns it.
  explicit TLumLAL(TComponent* for_component);
  TAction* LanguageAction(int index) const { return languages_[index]; }
  TAction* DiacriticsAction(bool on) const { return on ? dc_on_ : dc_off_; }
  TPopupMenu* Menu() const { return menu_; }
  // Checked and enabled states after a switch made elsewhere.
  void SyncState();

 private:
  TAction* languages_[5] = {};
  TAction* dc_off_ = nullptr;
  TAction* dc_on_ = nullptr;
  TPopupMenu* menu_ = nullptr;
  TNotifyEvent previous_click_;
};

// Builds the language menu into an empty popup menu or menu item.
void BuildLanguageMenu(TComponent* menu);
// The two switches (execute handlers of the language actions).
void LanguageSwitch(TAction* action);
void DiacriticsSwitch(TAction* action);

// Installs the window side of the language start-up: the what's-it
// registry and menus (and the note window behind the message dialog's help
// button) first, the translation of the application last. The program calls
// it before the settings are read, since reading them starts the language.
void InstallLangHooks();
