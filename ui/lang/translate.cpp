/*
 * Puts the current language's texts on a tree of components and switches language and diacritics
 * at run time. LangTranslate turns a component's name and owners into a name path and a section
 * chain, LookupLangNumbers finds text, help and hint numbers for them, and the walk then goes on
 * to what the component holds. On the way it builds the language button, its menu and an action
 * list for each form. Those actions lead back here: a switch loads a language and
 * LangRetranslateAll walks the whole application again. A form's contents must be walked before
 * the form gets its own action list.
 */
#include "ui/lang/translate.h"

#include <QFontMetrics>
#include <algorithm>
#include <cctype>

#include "lang/lang.h"
#include "lang/lang_compile.h"
#include "resources/modules.h"
#include "ui/kit/images.h"
#include "ui/kit/message_dialog.h"
#include "ui/kit/note.h"
#include "ui/kit/progress_window.h"
#include "ui/kit/whatsit.h"
#include "ui/platform/qt_text.h"
#include "util/startup.h"
#include "util/text.h"

namespace {
// The position in this table is the kind number: KindOfClass returns the index and its callers
// compare it with TLangKind, so both lists must keep the same order. TFORM at index 1 is lkForm,
// THINTWINDOW at index 39 is lkHintWindow. Entries are in upper case because the name looked up is
// converted first.
const char* const kKindClasses[] = {
    "TAPPLICATION", "TFORM",      "TFRAME",     "TACTIONLIST",  "TACTION",     "TLABEL",
    "TBEVEL",       "TSPLITTER",  "TPANEL",     "TGROUPBOX",    "TRADIOGROUP", "TCOMBOBOX",
    "TEDIT",        "TRICHEDIT",  "TBUTTON",    "TBITBTN",      "TCHECKBOX",   "TRADIOBUTTON",
    "TMAINMENU",    "TPOPUPMENU", "TMENUITEM",  "TPAGECONTROL", "TNOTEBOOK",   "TPAGE",
    "TTABSHEET",    "TTREEVIEW",  "TTOOLBAR",   "TTOOLBUTTON",  "TSCROLLBOX",  "THEADERCONTROL",
    "TLISTVIEW",    "TSTATUSBAR", "TSCROLLBAR", "TOPENDIALOG",  "TSAVEDIALOG", "TIMAGELIST",
    "TIMAGE",       "TSHAPE",     "TTIMER",     "THINTWINDOW"};
constexpr int kKindCount = static_cast<int>(sizeof(kKindClasses) / sizeof(kKindClasses[0]));

// A message box with the OK button (the dialog's default button).
void ShowWarning(const std::string& text) { ShowMessageBox(text); }

// A function-local static is made on first use, so setting or calling the handler does not depend
// on the order in which global objects are constructed.
std::function<void(const std::string&)>& WarningHandler() {
  static std::function<void(const std::string&)> handler = ShowWarning;
  return handler;
}

int g_depth = 0;  // nesting of LangTranslate; the editor menus go on at the top

// An empty tail never matches. LookupLangNumbers relies on it: an index key without text would
// otherwise fit every component.
bool EndsWith(const std::string& s, const std::string& tail) {
  return !tail.empty() && s.size() >= tail.size() &&
         s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

// Drops the first character whatever it is, so TForm becomes FORM. An empty class name is passed
// through, since substr(1) on it would throw.
std::string ClassWithoutT(const TComponent* c) {
  std::string cls = c->ClassName();
  return UpperText(cls.empty() ? cls : cls.substr(1));
}

// The form that owns c (c itself when it is one).
TCustomForm* OwnerForm(TComponent* c) {
  for (; c; c = c->Owner())
    if (auto* f = dynamic_cast<TCustomForm*>(c)) return f;
  return nullptr;
}

// Measured without the accelerator marks, which would make the width too large.
int CaptionWidth(const TControl* c, const std::string& caption) {
  return QFontMetrics(c->Font().ToQFont()).horizontalAdvance(ToQt(StripAccelChars(caption)));
}

// n is changed here for forms, and LangTranslate reads it again after the walk. Kinds without a
// case, such as lkToolButton, keep their caption even when a text number was found.
void ApplyText(TComponent* c, int kind, const std::string& text, TLangNumbers& n) {
  switch (kind) {
    case lkForm: {
      auto* f = static_cast<TCustomForm*>(c);
      f->SetCaption(AppName().empty() ? text : " " + AppName() + " - " + text);
      // A form without a help number of its own uses its caption number as one.
      if (n.Whatsit < 0) n.Whatsit = n.Text;
      break;
    }
    case lkAction:
      if (auto* a = dynamic_cast<TAction*>(c)) a->SetCaption(text);
      break;
    case lkMenuItem:
      if (auto* i = dynamic_cast<TMenuItem*>(c)) i->SetCaption(text);
      break;
    case lkLabel:
    case lkPanel:
    case lkEdit:
    case lkTabSheet:
      if (auto* ctl = dynamic_cast<TControl*>(c)) ctl->SetText(text);
      break;
    case lkGroupBox:
      if (auto* ctl = dynamic_cast<TControl*>(c)) ctl->SetCaption(text + " ");
      break;
    case lkComboBox:
      if (auto* cb = dynamic_cast<TComboBox*>(c)) {
        // Read before the items are replaced and put back afterwards; a box with nothing selected
        // (-1) ends up on entry 0.
        const int previous = cb->ItemIndex();
        cb->SetItems(SplitAt(text, '|'));
        cb->SetItemIndex(std::max(previous, 0));
      }
      break;
    case lkRichEdit:
      if (auto* re = dynamic_cast<TRichEdit*>(c)) re->LoadText(text);
      break;
    case lkButton:
    case lkBitBtn:
      if (auto* ctl = dynamic_cast<TControl*>(c)) {
        ctl->SetCaption(text);
        FitCaptionWidth(ctl, kind);
      }
      break;
    case lkCheckBox:
      if (auto* cb = dynamic_cast<TCheckBox*>(c)) {
        // The right edge has to be taken before the caption changes the width. Left 100 and Width
        // 80 give 180; when the new width is 100, a LeftJustify box moves to Left 80 and its right
        // edge stays put.
        const int right = cb->Left() + cb->Width();
        cb->SetCaption(text + " ");
        FitCaptionWidth(cb, kind);
        if (cb->Alignment() == TAlignment::LeftJustify) cb->SetLeft(right - cb->Width());
      }
      break;
    case lkRadioButton:
      if (auto* ctl = dynamic_cast<TControl*>(c)) {
        ctl->SetCaption(text + " ");
        FitCaptionWidth(ctl, kind);
      }
      break;
    default:
      break;
  }
}

// Hints keep a '^' as it is, since LangTranslate replaces that sign only in the main text.
void ApplyHint(TComponent* c, int number) {
  const std::string hint = " " + LangText(number) + " ";
  if (auto* ctl = dynamic_cast<TControl*>(c))
    ctl->SetHint(hint);
  else if (auto* a = dynamic_cast<TAction*>(c))
    a->SetHint(hint);
  else if (auto* i = dynamic_cast<TMenuItem*>(c))
    i->Hint = hint;
}

// tail must already be in upper case, as only name is converted.
bool EndsWithUpper(const std::string& name, const char* tail) {
  return EndsWith(UpperText(name), tail);
}
}  // namespace

// ------------------------------------------------------------ names

int KindOfClass(std::string_view class_name) {
  const std::string up = UpperText(class_name);
  for (int i = 0; i < kKindCount; ++i)
    if (up == kKindClasses[i]) return i;
  return lkOther;
}

// Looks one class up and no further: a class derived directly from TForm is found as lkForm, but
// with another unlisted class in between the result is lkOther, and no texts are looked up.
int ComponentKind(const TComponent* c) {
  if (!c) return lkOther;
  int k = KindOfClass(c->ClassName());
  return k != lkOther ? k : KindOfClass(c->ParentClassName());
}

// A false answer only skips the lookup in LangTranslate; the contents of a frame or popup menu are
// still walked. A kind added to the enum counts as translated unless it is listed here.
bool KindTranslated(int kind) {
  switch (kind) {
    case lkApplication:
    case lkFrame:
    case lkNotebook:
    case lkPage:
    case lkMainMenu:
    case lkPopupMenu:
    case lkStatusBar:
    case lkScrollBar:
    case lkImageList:
    case lkShape:
    case lkTimer:
    case lkHintWindow:
    case lkOther:
      return false;
    default:
      return true;
  }
}

// A trailing number goes only together with the underscore before it, and only one such group
// goes: A_1_2 gives A_1. A name like _3 gives an empty string, which LangNamePath and
// LangSectionChain treat as no name.
std::string StrippedName(std::string_view name) {
  size_t end = name.size();
  while (end > 0 && std::isdigit(static_cast<unsigned char>(name[end - 1]))) --end;
  if (end > 0 && name[end - 1] == '_') {
    while (end > 0 && name[end - 1] == '_') --end;
    return UpperText(name.substr(0, end));
  }
  return UpperText(name);
}

std::string LangNamePath(const TComponent* component) {
  if (!component) return {};
  std::string path = StrippedName(component->Name());
  if (path.empty()) return {};
  // Owners are put in front from the inside out, stopping at the application. One with an empty
  // stripped name is skipped and leaves no empty part between the dots.
  for (const TComponent* o = component->Owner(); o && o != &Application(); o = o->Owner()) {
    const std::string s = StrippedName(o->Name());
    if (!s.empty()) path = s + "." + path;
  }
  return path;
}

// component must not be null. A form starts with itself, everything else with its owner. The order
// matters, since LookupLangNumbers lets later sections win: class sections come first, then name
// sections, both from the outside in, so a section for a named instance overrides the one for its
// class.
std::string LangSectionChain(const TComponent* component) {
  std::string classes, names;
  const TComponent* start =
      dynamic_cast<const TCustomForm*>(component) ? component : component->Owner();
  for (const TComponent* o = start; o && o != &Application(); o = o->Owner()) {
    const std::string s = StrippedName(o->Name());
    if (s.empty()) continue;
    const std::string cls = ClassWithoutT(o);
    classes = "[" + cls + "]" + classes;
    // A name equal to its class would only repeat a section that is already in the chain.
    if (s != cls) names = "[" + s + "]" + names;
  }
  return "[APP]" + UpperText(classes + names);
}

// A second string, besides the name path, whose end an index key may match. For FTB_ and FUD_
// names it is the path without its last part: WPG.FTB_X gives WPG, and a path without a dot gives
// nothing. For a control on a matching panel it is the panel's whole name, with a trailing number
// kept.
std::string LangAlternativeKey(const TComponent* component) {
  const std::string& name = component->Name();
  const std::string up = UpperText(name);
  if (up.starts_with("FTB_") || up.starts_with("FUD_")) {
    const std::string path = LangNamePath(component);
    const size_t dot = path.rfind('.');
    return dot == std::string::npos ? std::string() : path.substr(0, dot);
  }
  if (auto* c = dynamic_cast<const TControl*>(component))
    if (auto* panel = dynamic_cast<const TPanel*>(c->Parent());
        panel && FindText("PNL_FRM_", panel->Name()) > 0)
      return UpperText(panel->Name());
  return {};
}

// Goes through the chain from left to right; a section with a fitting key overwrites the number
// found before, one without leaves it alone. If [APP] and then [WPG] both have a fitting key, the
// number from [WPG] stays. -1 means nothing was found, and an empty path gives -1 for all three.
TLangNumbers LookupLangNumbers(const std::string& chain, const std::string& path,
                               const std::string& alt) {
  TLangNumbers n;
  if (path.empty()) return n;
  const auto& sections = LangSections();
  const auto& keys = LangKeys();
  auto search = [&](const std::string& section, int& number) {
    for (const LngSectType& s : sections) {
      if (s.Name != section) continue;
      // Only the first section of a name counts.
      for (int k = std::max(0, s.First); k <= s.Last && k < static_cast<int>(keys.size()); ++k) {
        const std::string& key = keys[static_cast<size_t>(k)].Key;
        // A key fits as the tail of the path: BTN_OK fits WPG.BTN_OK and also WPG.MYBTN_OK, as no
        // dot is required before it. The first fitting key in index order ends the search, so the
        // order of keys within a section counts.
        if (EndsWith(path, key) || EndsWith(alt, key)) {
          number = keys[static_cast<size_t>(k)].Number;
          break;
        }
      }
      return;
    }
  };
  size_t pos = 0;
  while ((pos = chain.find('[', pos)) != std::string::npos) {
    const size_t close = chain.find(']', pos);
    if (close == std::string::npos) break;
    const std::string name = chain.substr(pos + 1, close - pos - 1);
    pos = close + 1;
    // The three numbers are searched separately, so a caption may come from an inner section while
    // the hint still comes from [APP_HINT].
    search("[" + name + "]", n.Text);
    search("[" + name + "_WHATSIT]", n.Whatsit);
    search("[" + name + "_HINT]", n.Hint);
  }
  return n;
}

// ------------------------------------------------------------ the walk

void SetLangWarningHandler(std::function<void(const std::string&)> handler) {
  WarningHandler() = handler ? std::move(handler) : ShowWarning;
}

// Buttons only grow, while check boxes and radio buttons take the computed width and may shrink. A
// plain button 75 wide with a caption of 70 becomes 86; with a caption of 40 it stays at 75.
void FitCaptionWidth(TControl* control, int kind) {
  if (!control) return;
  if (kind == lkOther) kind = KindOfClass(control->ClassName());
  const int old_width = control->Width();
  int width = old_width;
  const int tw = CaptionWidth(control, control->Caption());
  switch (kind) {
    case lkButton:
      width = std::max(old_width, tw + 16);
      break;
    case lkBitBtn: {
      auto* b = dynamic_cast<TBitBtn*>(control);
      width = std::max(old_width, tw + (b ? b->Glyph().Width() : 0) + 24);
      break;
    }
    case lkCheckBox:
    case lkRadioButton:
      width = tw + 22;
      break;
    default:
      break;
  }
  if (width != old_width) {
    // A button anchored to the right grows leftwards: going from 75 to 86 moves its left side by
    // 11 and keeps the right edge.
    int left = control->Left();
    if ((kind == lkButton || kind == lkBitBtn) && (control->Anchors() & akRight))
      left = std::min(left, left + old_width - width);
    control->SetBounds(left, control->Top(), width, control->Height());
    // An aligned control keeps the size its alignment gives it (a button
    // that fills its panel must not grow out of it).
    if (control->Align() != TAlign::None && control->Parent()) control->Parent()->AlignControls();
  }
  // Owned controls are visited even when this one kept its width. They get lkOther so that each is
  // sized by its own class.
  for (TComponent* c : std::vector<TComponent*>(control->Components()))
    if (auto* owned = dynamic_cast<TControl*>(c)) FitCaptionWidth(owned, lkOther);
}

void LangTranslate(TComponent* component) {
  if (!component) return;
  // Pairs with the decrement at the end. A return added in between would leave the depth too high,
  // and later outermost calls would no longer attach the editor menu.
  ++g_depth;
  const int kind = ComponentKind(component);
  if (kind == lkApplication) Application().SetTitle(AppTitle().empty() ? AppName() : AppTitle());

  TLangNumbers n;
  if (KindTranslated(kind)) {
    const std::string path = LangNamePath(component);
    n = LookupLangNumbers(LangSectionChain(component), path, LangAlternativeKey(component));
    if (n.Text >= 0) {
      std::string text = LangText(n.Text);
      std::replace(text.begin(), text.end(), '^', ' ');
      ApplyText(component, kind, text, n);
    }
    if (n.Hint >= 0) ApplyHint(component, n.Hint);
  }

  // Language controls.
  if (auto* bb = dynamic_cast<TBitBtn*>(component);
      bb && EndsWithUpper(bb->Name(), "LANGUAGE") && bb->Glyph().Empty()) {
    // The glyph also marks the button as set up: a later walk that finds one adds no second menu.
    // The new menu is owned by the button and its name ends in Language, so the recursion below
    // reaches it and the block for popup menus fills it.
    LoadPackedBitmap(bb->Glyph(), "12x12_GrnStar", bb);
    FitCaptionWidth(bb, lkBitBtn);
    auto* menu = new TPopupMenu(bb);
    menu->SetName("Pom_Language");
  }
  if (auto* pm = dynamic_cast<TPopupMenu*>(component);
      pm && EndsWithUpper(pm->Name(), "LANGUAGE")) {
    BuildLanguageMenu(pm);
    // On the first walk these actions belong to a list that was added to the form after its
    // children were copied for the recursion, so they are translated from here.
    for (TMenuItem* item : pm->Items().Items())
      if (item->Action()) LangTranslate(item->Action());
  }
  if (auto* mi = dynamic_cast<TMenuItem*>(component);
      mi && mi->Action() && EndsWithUpper(mi->Action()->Name(), "LANGUAGE"))
    BuildLanguageMenu(mi);

  // Recursion.
  if (auto* pm = dynamic_cast<TPopupMenu*>(component)) {
    for (TMenuItem* item : std::vector<TMenuItem*>(pm->Items().Items())) LangTranslate(item);
  } else if (auto* mi = dynamic_cast<TMenuItem*>(component); mi && mi->Count() > 0) {
    for (TMenuItem* item : std::vector<TMenuItem*>(mi->Items())) LangTranslate(item);
  } else {
    // A copy, because visiting a child may add components, such as the language action list, to
    // the live list.
    std::vector<TComponent*> owned = component->Components();
    for (auto it = owned.rbegin(); it != owned.rend(); ++it) LangTranslate(*it);
  }

  if (g_depth == 1) AttachEditorMenu(component);

  if (n.Whatsit >= 0) {
    if (auto* ctl = dynamic_cast<TControl*>(component)) {
      RegisterWhatsit(ctl, n.Whatsit);
    } else if (kind != lkTimer && kind != lkImageList && kind != lkMenuItem && kind != lkAction) {
      WarningHandler()("Could not set Whatsit item for Component " + component->Name());
    }
  }

  // Runs once the contents have their new captions and widths. The path is made of stripped names,
  // so a panel called X_LR_2 counts as well.
  if (auto* panel = dynamic_cast<TPanel*>(component);
      panel && EndsWith(LangNamePath(panel), "_LR") && panel->OnResize && panel->Showing()) {
    TCustomForm* form = OwnerForm(panel);
    if (form && form == Screen().ActiveForm()) panel->OnResize(panel);
  }

  // Must stay after the recursion: BuildLanguageMenu leaves a menu empty when its form already has
  // this list.
  if (kind == lkForm && !FindInTree(component, "Acl_DYN_Lang")) new TLumLAL(component);
  --g_depth;
}

// Old help registrations are dropped first, because the walk registers only where it finds a
// number and would not remove the others.
void LangRetranslateAll() {
  DetachWhatsitItem();
  UnregisterWhatsitTree(&Application());
  LangTranslate(&Application());
  std::vector<TLangRebuilt*> rebuilt;
  ForEachOwned(&Application(), [&](TComponent* c) {
    if (auto* lal = dynamic_cast<TLumLAL*>(c)) lal->SyncState();
    if (auto* r = dynamic_cast<TLangRebuilt*>(c)) rebuilt.push_back(r);
  });
  // After the walk: a rebuild may add or drop components of its own.
  for (TLangRebuilt* r : rebuilt) r->LangRebuild();
}

// ------------------------------------------------------------ language actions

TLumLAL::TLumLAL(TComponent* for_component)
    : TActionList(OwnerForm(for_component) ? OwnerForm(for_component) : for_component) {
  // LangTranslate and BuildLanguageMenu search for this name to avoid a second list on a form.
  SetName("Acl_DYN_Lang");
  LangUpdateAvailability();
  const bool shortcuts = ProgramBaseName().size() == 3;
  for (int i = 0; i < kLangCount; ++i) {
    const TLangRow& row = LangRow(i);
    auto* a = new TAction(this, this);
    // LanguageSwitch reads the language code back from this name, so the action must not be
    // renamed. languages_ has five places, which kLangCount must not exceed.
    a->SetName(row.Code);
    a->SetCaption(row.DisplayName);
    a->AutoCheck = true;
    a->GroupIndex = 1;
    a->OnExecute = [](TComponent* s) { LanguageSwitch(static_cast<TAction*>(s)); };
    if (shortcuts) a->SetShortCut(row.Shortcut);
    languages_[i] = a;
  }
  for (int tag = 0; tag < 2; ++tag) {
    auto* a = new TAction(this, this);
    a->SetName(tag ? "LAL_Act_DcOn" : "LAL_Act_DcOff");
    // 0 is off and 1 is on; DiacriticsSwitch reads the tag back.
    a->Tag = tag;
    a->AutoCheck = true;
    a->GroupIndex = 2;
    a->OnExecute = [](TComponent* s) { DiacriticsSwitch(static_cast<TAction*>(s)); };
    if (shortcuts) a->SetShortCut("Alt+Shift+" + std::to_string(tag));
    (tag ? dc_on_ : dc_off_) = a;
  }
  // Has to follow both loops, as it uses the action pointers without a null check.
  SyncState();
  if (auto* pm = dynamic_cast<TPopupMenu*>(for_component)) {
    menu_ = pm;
    if (auto* button = dynamic_cast<TBitBtn*>(pm->Owner())) {
      previous_click_ = button->OnClick;
      // The handler keeps its own copy, so a click does not need this list object.
      TNotifyEvent previous = previous_click_;
      // The menu opens below its button, as a menu button's does, whether
      // the mouse or the keyboard pressed it; afterwards the focus is on the
      // button again.
      button->OnClick = [button, pm, previous](TComponent* sender) {
        const TPoint at = button->ClientToScreen(TPoint{0, button->Height()});
        // Taken before the menu opens, because a command chosen there may destroy the button; the
        // focus is set only if it still exists.
        const TControlWatch alive(button);
        pm->Popup(at.X, at.Y);
        if (alive.Alive() && button->Showing()) button->SetFocus();
        if (previous) previous(sender);
      };
    }
  }
}

void TLumLAL::SyncState() {
  for (int i = 0; i < kLangCount; ++i) {
    // An action that LanguageSwitch turned off stays off although the language counts as
    // available, until that language becomes the current one. A language that is not available is
    // off in any case.
    languages_[i]->SetEnabled(LangAvailable(i) &&
                              (languages_[i]->Enabled() || LangCurrentCode() == LangRow(i).Code));
    languages_[i]->SetChecked(LangCurrentCode() == LangRow(i).Code);
  }
  dc_on_->SetChecked(LangDiacritics());
  dc_off_->SetChecked(!LangDiacritics());
}

// Does nothing for a menu that already has items, or when the form already has a language action
// list, so a form gets one such menu. The items are owned by menu, while their actions live in the
// list.
void BuildLanguageMenu(TComponent* menu) {
  TMenuItem* root = nullptr;
  if (auto* pm = dynamic_cast<TPopupMenu*>(menu))
    root = &pm->Items();
  else
    root = dynamic_cast<TMenuItem*>(menu);
  if (!root || root->Count() > 0) return;
  TCustomForm* form = OwnerForm(menu);
  if (form && FindInTree(form, "Acl_DYN_Lang")) return;
  auto* lal = new TLumLAL(menu);
  for (int i = 0; i < kLangCount; ++i) {
    auto* item = new TMenuItem(menu);
    item->SetName(std::string("LAL_Pmi_") + LangRow(i).Code);
    item->RadioItem = true;
    item->GroupIndex = 1;
    item->SetAction(lal->LanguageAction(i));
    SetMenuImage(item, std::string("Flag_") + LangRow(i).Code);
    root->Add(item);
  }
  auto* line = new TMenuItem(menu);
  line->SetCaption("-");
  root->Add(line);
  for (bool on : {true, false}) {
    auto* item = new TMenuItem(menu);
    item->SetName(on ? "LAL_Pmi_DcOn" : "LAL_Pmi_DcOff");
    item->RadioItem = true;
    item->GroupIndex = 2;
    item->SetAction(lal->DiacriticsAction(on));
    root->Add(item);
  }
}

void LanguageSwitch(TAction* action) {
  if (!action) return;
  const int index = LangIndex(action->Name());
  // A language whose file has gone since it was found is not loaded: the
  // texts stay as they are and the choice is switched off.
  const bool present = index >= 0 && !ModuleText(LangFileName(index)).empty();
  const bool loaded = present && LangLoad(action->Name());
  // Set before the lists are synchronised, since SyncState reads the enabled state. On failure,
  // the other branch puts the check marks back on the language still in use.
  action->SetEnabled(loaded);
  if (loaded) {
    LangRetranslateAll();
  } else {
    ForEachOwned(&Application(), [](TComponent* c) {
      if (auto* lal = dynamic_cast<TLumLAL*>(c)) lal->SyncState();
    });
  }
}

void DiacriticsSwitch(TAction* action) {
  if (!action) return;
  // The setting comes before the load, so that the current language is read again with it in
  // force.
  SetLangDiacritics(action->Tag == 1);
  LangLoad(LangCurrentCode());
  LangRetranslateAll();
}

namespace {

// The compile's error text as the message text of a markup: characters the
// markup, the inline tags or the line-break sign would take as their own
// (a folder name may hold any of them) become entities.
std::string AsMarkupText(const std::string& text) {
  // One pass over the input, so the '&' of an entity already written is not converted again: a|b
  // becomes a&#124;b. The cast to unsigned char keeps \xA6 at 166 where char is signed; it would
  // otherwise give a negative number.
  std::string out;
  for (char c : text) {
    switch (c) {
      case '|':
      case '<':
      case '>':
      case '&':
      case '^':
      case '*':
      case '\xA6':
        out += "&#" + std::to_string(static_cast<unsigned char>(c)) + ";";
        break;
      default:
        out += c;
    }
  }
  return out;
}

}  // namespace

// The functions handed over capture nothing, so they can be called long after this one has
// returned.
void InstallLangHooks() {
  // Without a box the program would end with the reason only on standard
  // error, which a window program started from the desktop has not got.
  // No language is loaded at this point: the button says OK by itself.
  SetLangCompileErrorHandler(
      [](const std::string& text) { ShowMessageBox("|T:" + AsMarkupText(text) + "|I:X|B:+-OK"); });
  SetLangInitHooks(
      [] {
        InitWhatsit();
        // The message dialog's help button shows its text in a note.
        SetMessageNoteHandler([](TPoint at, const std::string& text) { ShowNote(at, text); });
        // The progress window sits below this layer; it is translated like
        // every other window once it is handed the walk.
        SetProgressWindowTranslator([](TComponent* form) { LangTranslate(form); });
      },
      [] { LangTranslate(&Application()); });
}
