#include "ui/kit/frames.h"

#include <algorithm>
#include <limits>
#include <string_view>

#include "util/number.h"
#include "util/text.h"

namespace {
// The number an item begins with, blanks ignored: a sign, then the digits up
// to the first other character (none: 0). Digits beyond the range stand at
// its end, so a long run sorts after every shorter number.
long long IntegerValue(const std::string& s) {
  // Blanks are dropped everywhere, so "- 1 2 dB" counts as -12.
  std::string text;
  for (char c : s)
    if (c != ' ') text += c;
  std::string_view rest = text;
  bool negative = false;
  if (!rest.empty() && (rest.front() == '-' || rest.front() == '+')) {
    negative = rest.front() == '-';
    rest.remove_prefix(1);
  }
  const std::string_view digits = LeadingDigits(rest);
  constexpr long long kLargest = std::numeric_limits<long long>::max();
  // The text holds digits only, so a failed parse means a number too large. Since v is between 0
  // and the largest value, negating it cannot overflow.
  const long long v = digits.empty() ? 0 : ParseNumber(digits, 0LL, kLargest).value_or(kLargest);
  return negative ? -v : v;
}

std::vector<std::string> SplitList(const std::string& list) {
  if (list.empty()) return {};
  std::vector<std::string> out = SplitAt(list, ';');
  // Only one empty item is removed: "a;b;" gives a and b, while an empty item in the middle stays.
  if (out.back().empty()) out.pop_back();  // a trailing ";"
  return out;
}
}  // namespace

// Mode 0 keeps the given order, 2 compares bytes, 3 compares leading numbers, and any other value
// ignores case. Mode 3 puts "10", "9", "2 s" in the order "2 s", "9", "10". The sorts are stable,
// so items that compare equal, such as "5" and "5 dB" in mode 3, keep their order.
std::vector<std::string> SortItems(std::vector<std::string> items, int sort_mode) {
  switch (sort_mode) {
    case 0:
      break;
    case 2:
      std::stable_sort(items.begin(), items.end());
      break;
    case 3:
      std::stable_sort(items.begin(), items.end(), [](const std::string& a, const std::string& b) {
        return IntegerValue(a) < IntegerValue(b);
      });
      break;
    default:
      std::stable_sort(items.begin(), items.end(), [](const std::string& a, const std::string& b) {
        return UpperText(a) < UpperText(b);
      });
      break;
  }
  return items;
}

// ------------------------------------------------------------ TFCE

TFCE::TFCE(TComponent* owner) : TFrame(owner) {
  SetBounds(0, 0, 144, 21);
  FCE_Cbx = new TComboBox(this);
  FCE_Cbx->SetName("FCE_Cbx");
  FCE_Cbx->SetStyle(TComboStyle::OwnerDrawFixed);
  FCE_Cbx->SetParent(this);
  FCE_Cbx->SetBounds(0, 0, 140, 21);
  FCE_Cbx->SetAnchors(akLeft | akTop | akRight);
  FCE_Cbx->ItemHeight = 15;
  FCE_Cbx->TabStop = false;  // taken by a click only

  FCE_Pnl = new TPanel(this);
  FCE_Pnl->SetName("FCE_Pnl");
  FCE_Pnl->SetParent(this);
  FCE_Pnl->SetBounds(2, 2, 120, 17);
  FCE_Pnl->SetAnchors(akLeft | akTop | akRight);
  FCE_Pnl->SetBevelOuter(TBevelCut::None);
  FCE_Pnl->SetColor(clWindow);

  FCE_Shp = new TShape(this);
  FCE_Shp->SetName("FCE_Shp");
  FCE_Shp->SetParent(FCE_Pnl);
  FCE_Shp->SetAlign(TAlign::Client);
  FCE_Shp->Brush().Color = clWindow;
  FCE_Shp->Pen().Style = TPenStyle::Clear;

  FCE_Edi = new TEdit(this);
  FCE_Edi->SetName("FCE_Edi");
  FCE_Edi->SetParent(FCE_Pnl);
  FCE_Edi->SetBorderStyle(TBorderStyle::None);
  FCE_Edi->SetBounds(2, 1, 118, 15);
  FCE_Edi->SetMaxLength(6);
  FCE_Edi->BringToFront();

  FCE_Cbx->OnClick = [this](TComponent*) {
    const int i = FCE_Cbx->ItemIndex();
    if (i < 0) return;
    FCE_Edi->SetText(FCE_Cbx->Items()[static_cast<size_t>(i)]);
    FCE_Edi->SetSelStart(static_cast<int>(FCE_Edi->Text().size()));
  };
  FCE_Cbx->OnDropDown = [this](TComponent*) { SelectEditText(); };
  FCE_Cbx->OnCloseUp = [this](TComponent*) {
    if (read_only_) return;
    FCE_Edi->SetFocus();
    FCE_Edi->SetSelStart(static_cast<int>(FCE_Edi->Text().size()));
  };
  FCE_Edi->OnChange = [this](TComponent*) {
    if (OnValueChange) OnValueChange(this);
  };
  FCE_Edi->OnEnter = [this](TComponent*) {
    if (OnValueEnter) OnValueEnter(this);
  };
  FCE_Edi->OnExit = [this](TComponent*) {
    FCE_Cbx->SetItems(entry_items_);
    SetValue(FCE_Edi->Text());
    if (OnValueExit) OnValueExit(this);
  };
  // A list that is typed into opens from its edit with the keys of a
  // desktop's editable list: Alt+Down, F4, and Down.
  FCE_Edi->OnKeyDown = [this](TComponent*, int& key, TShiftState shift) {
    const bool opens = (key == Qt::Key_F4 && shift == 0) ||
                       (key == Qt::Key_Down && (shift == 0 || shift == ssAlt));
    if (!opens || read_only_ || FCE_Cbx->DroppedDown()) return;
    key = 0;
    FCE_Cbx->SetDroppedDown(true);
  };
  OnEnter = [this](TComponent*) { FrameEnter(); };
  OnExit = [this](TComponent*) { FrameExit(); };
}

void TFCE::FrameEnter() { entry_items_ = CurrentItems(); }

// Leaving the frame goes back to the list of SetItems plus the current text. With a list of 1 and
// 2, typing 7 and later 8 leaves 1, 2 and 8.
void TFCE::FrameExit() {
  FCE_Cbx->SetItems(base_items_);
  SetValue(FCE_Edi->Text());
}

void TFCE::SelectEditText() {
  const std::string& text = FCE_Edi->Text();
  const auto& items = FCE_Cbx->Items();
  // Without a match the index stays -1, which leaves no item selected.
  int found = -1;
  for (size_t i = 0; i < items.size(); ++i)
    if (SameText(items[i], text)) {
      found = static_cast<int>(i);
      break;
    }
  FCE_Cbx->SetItemIndex(found);
}

void TFCE::SetItems(const std::string& list, int sort_mode) {
  // The mode is kept because SetValue sorts again whenever it adds a text.
  sort_mode_ = static_cast<std::uint8_t>(sort_mode);
  FCE_Cbx->SetItems(SortItems(SplitList(list), sort_mode_));
  // The drop-down button is taken to be as wide as a scroll bar, and 4 pixels are left for the
  // borders: a combo of 140 and a bar of 16 give a panel of 120.
  FCE_Pnl->SetWidth(FCE_Cbx->Width() - VerticalScrollBarWidth() - 4);
  // The name decides whether the frame only picks, and it is looked at only here; a name set later
  // has no effect until the next call.
  read_only_ = Name().find("FCE_ro") != std::string::npos;
  // Qt greys everything inside a disabled panel, and the edit would lose the
  // colours of a field and the red mark of a pending change with it. So the
  // edit stays enabled and only refuses the focus and the keys; a click on
  // its text reaches the combo below and opens the list.
  FCE_Edi->SetReadOnly(read_only_);
  FCE_Edi->SetFocusable(!read_only_);
  FCE_Pnl->SetMouseTransparent(read_only_);
  // A list that only picks is reached with Tab like any desktop list: the
  // combo below takes the focus and the keys (the arrows pick, Alt+Down and
  // F4 open it). A frame that is typed into keeps the focus in its edit.
  FCE_Cbx->TabStop = read_only_;
  // The snapshot is taken from the combo, after splitting and sorting, so restoring it needs no
  // further work.
  base_items_ = FCE_Cbx->Items();
  entry_items_ = base_items_;
}

// highest is the last index to use, not a count, and is limited to the array's size; a negative
// one gives an empty list. Items must not contain ";", since the joined text is split there again.
void TFCE::SetItemArray(const std::vector<std::string>& items, int highest) {
  std::string list;
  for (int i = 0; i <= highest && i < static_cast<int>(items.size()); ++i) {
    if (i) list += ';';
    list += items[static_cast<size_t>(i)];
  }
  SetItems(list, 0);
}

void TFCE::SetValue(const std::string& text) {
  FCE_Edi->SetText(text);
  std::vector<std::string> items = CurrentItems();
  items.push_back(text);
  std::vector<std::string> kept;
  // Without sorting, equal texts can stand anywhere, so each is compared with everything kept so
  // far. The first one wins: a value already in the list keeps its place and spelling there.
  if (sort_mode_ == 0) {
    for (const auto& s : items)
      if (std::none_of(kept.begin(), kept.end(),
                       [&](const std::string& k) { return SameText(k, s); }))
        kept.push_back(s);
  } else {
    items = SortItems(items, sort_mode_);
    for (const auto& s : items)
      if (kept.empty() || !SameText(kept.back(), s)) kept.push_back(s);
  }
  FCE_Cbx->SetItems(kept);
  // The items were just replaced, so the selection is looked up again.
  SelectEditText();
}

void SetFrameHandlers(TWinControl* parent, TNotifyEvent change, TNotifyEvent enter,
                      TNotifyEvent exit) {
  if (!parent) return;
  for (TControl* c : parent->Controls()) {
    // TFCE is tested first because it is a TWinControl as well; the search would otherwise go on
    // into its own parts. Handlers are replaced, not chained, and an empty one switches the event
    // off.
    if (auto* f = dynamic_cast<TFCE*>(c)) {
      f->OnValueChange = change;
      f->OnValueEnter = enter;
      f->OnValueExit = exit;
    } else if (auto* w = dynamic_cast<TWinControl*>(c)) {
      SetFrameHandlers(w, change, enter, exit);
    }
  }
}

// ------------------------------------------------------------ button bars

namespace {
TAction* MakeAction(TComponent* owner, TActionList* list, const char* name, const char* caption) {
  auto* a = new TAction(owner, list);
  a->SetName(name);
  a->SetCaption(caption);
  a->Category = "Buttons";
  return a;
}

TButton* MakeButton(TComponent* owner, TWinControl* parent, const char* name, int left,
                    TAction* action) {
  auto* b = new TButton(owner);
  b->SetName(name);
  b->SetParent(parent);
  b->SetBounds(left, 6, 75, 23);
  // Anchored to the right and bottom, the buttons keep their distance from that corner when the
  // bar is resized.
  b->SetAnchors(akRight | akBottom);
  b->SetAction(action);
  return b;
}

TPanel* MakeBarPanel(TFrame* frame, const char* name) {
  // The size is set before any button is placed, because the left positions used below are meant
  // for a width of 400: the last button ends at 319 + 75 = 394, 6 pixels from the edge.
  frame->SetBounds(0, 0, 400, 36);
  auto* p = new TPanel(frame);
  p->SetName(name);
  p->SetParent(frame);
  p->SetBevelOuter(TBevelCut::None);
  p->SetAlign(TAlign::Client);
  return p;
}
}  // namespace

TFOK::TFOK(TComponent* owner) : TFrame(owner) {
  FOK_Pnl = MakeBarPanel(this, "FOK_Pnl");
  FOK_Acl = new TActionList(this);
  FOK_Acl->SetName("FOK_Acl");
  FOK_Act_OK = MakeAction(this, FOK_Acl, "FOK_Act_OK", "OK");
  FOK_Act_Cancel = MakeAction(this, FOK_Acl, "FOK_Act_Cancel", "Cancel");
  FOK_Act_Cancel->SetShortCut("Esc");
  FOK_Act_Apply = MakeAction(this, FOK_Acl, "FOK_Act_Apply", "Apply");
  // Apply starts disabled, and nothing in this constructor enables it; that is left to the user of
  // the frame.
  FOK_Act_Apply->SetEnabled(false);
  FOK_Btn_OK = MakeButton(this, FOK_Pnl, "FOK_Btn_OK", 157, FOK_Act_OK);
  FOK_Btn_Cancel = MakeButton(this, FOK_Pnl, "FOK_Btn_Cancel", 238, FOK_Act_Cancel);
  FOK_Btn_Apply = MakeButton(this, FOK_Pnl, "FOK_Btn_Apply", 319, FOK_Act_Apply);
}

TFPN::TFPN(TComponent* owner) : TFrame(owner) {
  FPN_Pnl = MakeBarPanel(this, "FPN_Pnl");
  FPN_Acl = new TActionList(this);
  FPN_Acl->SetName("FPN_Acl");
  FPN_Act_Prev = MakeAction(this, FPN_Acl, "FPN_Act_Prev", "< Prev");
  FPN_Act_Next = MakeAction(this, FPN_Acl, "FPN_Act_Next", "Next >");
  FPN_Act_Finish = MakeAction(this, FPN_Acl, "FPN_Act_Finish", "Finish >");
  FPN_Act_Cancel = MakeAction(this, FPN_Acl, "FPN_Act_Cancel", "Cancel");
  FPN_Btn_Prev = MakeButton(this, FPN_Pnl, "FPN_Btn_Prev", 159, FPN_Act_Prev);
  FPN_Btn_Next = MakeButton(this, FPN_Pnl, "FPN_Btn_Next", 234, FPN_Act_Next);
  // Finish has the same place as Next, and neither is hidden here, so the user of the frame has to
  // show one at a time.
  FPN_Btn_Finish = MakeButton(this, FPN_Pnl, "FPN_Btn_Finish", 234, FPN_Act_Finish);
  FPN_Btn_Cancel = MakeButton(this, FPN_Pnl, "FPN_Btn_Cancel", 319, FPN_Act_Cancel);
  FPN_Btn_Next->SetDefault(true);
  FPN_Btn_Finish->SetDefault(true);
  FPN_Btn_Cancel->Cancel = true;
}

// ------------------------------------------------------------ greying

void SetGroupEnabled(TControl* control, bool enabled) {
  if (!control) return;
  if (auto* w = dynamic_cast<TWinControl*>(control))
    for (TControl* c : std::vector<TControl*>(w->Controls())) SetGroupEnabled(c, enabled);
  // This return also protects the saved colours: disabling a shape twice would otherwise store the
  // grey in its Tag as the colour to restore.
  if (control->Enabled() == enabled) return;
  const std::string cls = control->ClassName();
  const bool plain_edit_or_panel = cls == "TEdit" || dynamic_cast<TPanel*>(control);
  if (!enabled) {
    // Only a control in the window colour is greyed and marked. A panel that had the button colour
    // from the start gets no mark, so enabling it later does not turn it white.
    if (plain_edit_or_panel && control->Color() == clWindow) {
      control->SetColor(clBtnFace);
      control->Tag |= kGreyedMarker;
    } else if (auto* cb = dynamic_cast<TComboBox*>(control); cb && cb->Color() == clWindow) {
      cb->SetColor(clBtnFace);
      cb->Tag |= kGreyedMarker;
      cb->Font().SetColor(clInactiveCaption);
    } else if (dynamic_cast<TMemo*>(control)) {
      control->SetColor(clBtnFace);
    } else if (auto* sh = dynamic_cast<TShape*>(control)) {
      // The whole Tag holds the brush colour while the shape is disabled, so a shape handled here
      // must not use its Tag for anything else.
      sh->Tag = sh->Brush().Color;
      sh->Brush().Color = clBtnFace;
      sh->Pen().Color = clBtnFace;
      sh->StyleChanged();
    }
  } else {
    // Both the grey and the mark are required; a control given another colour while disabled keeps
    // that colour.
    if (plain_edit_or_panel && control->Color() == clBtnFace && (control->Tag & kGreyedMarker)) {
      control->SetColor(clWindow);
      control->Tag &= ~kGreyedMarker;
    } else if (auto* cb = dynamic_cast<TComboBox*>(control);
               cb && cb->Color() == clBtnFace && (cb->Tag & kGreyedMarker)) {
      cb->SetColor(clWindow);
      cb->Tag &= ~kGreyedMarker;
      cb->Font().SetColor(clWindowText);
    } else if (dynamic_cast<TMemo*>(control)) {
      control->SetColor(clWindow);
    } else if (auto* sh = dynamic_cast<TShape*>(control); sh && sh->Brush().Color == clBtnFace) {
      sh->Brush().Color = static_cast<TColor>(sh->Tag);
      sh->Pen().Color = static_cast<TColor>(sh->Tag);
      sh->StyleChanged();
    }
  }
  control->SetEnabled(enabled);
  // The action takes the same state, so the control and its action do not disagree.
  if (TAction* a = control->Action()) a->SetEnabled(enabled);
}
