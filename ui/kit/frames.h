#pragma once
// The edit frames that windows embed by name: the combo-edit frame TFCE and
// the two button bars TFOK and TFPN, and the greying of a whole group.
#include <string>
#include <vector>

#include "ui/platform/forms.h"
#include "ui/platform/stdctrls.h"

// Sort modes of item lists: 0 keeps the order, 1 sorts without case, 2 with
// case, 3 by integer value with blanks ignored (baud rates).
std::vector<std::string> SortItems(std::vector<std::string> items, int sort_mode);

// A combo box with a free-text edit laid over its text area, 144 x 21. An
// instance whose name contains "FCE_ro" (with case) is read-only: the user
// picks from the list but cannot type; its combo is the tab stop and takes
// the keys of a list. The frame's name must be set before SetItems.
class TFCE : public TFrame {
 public:
  QB_CLASS(TFCE, TFrame)
  explicit TFCE(TComponent* owner);

  TComboBox* FCE_Cbx;
  TPanel* FCE_Pnl;
  TShape* FCE_Shp;
  TEdit* FCE_Edi;

  // ";"-separated items, sorted by sort_mode; they become the base list.
  void SetItems(const std::string& list, int sort_mode);
  // Puts text into the edit and into the items once (no duplicates).
  void SetValue(const std::string& text);
  std::string Value() const { return FCE_Edi->Text(); }
  bool ReadOnly() const { return read_only_; }

  TNotifyEvent OnValueChange;
  TNotifyEvent OnValueEnter;
  TNotifyEvent OnValueExit;

 private:
  void FrameEnter();
  void FrameExit();
  std::vector<std::string> CurrentItems() const { return FCE_Cbx->Items(); }
  void SelectEditText();
  bool read_only_ = false;
  std::uint8_t sort_mode_ = 0;
  std::vector<std::string> entry_items_, base_items_;
};

// Gives every TFCE among parent's controls (searched through nested
// windowed controls) the three handlers.
void SetFrameHandlers(TWinControl* parent, TNotifyEvent change, TNotifyEvent enter,
                      TNotifyEvent exit);

// OK / Cancel / Apply bar, 400 x 36. The host window sets the handlers of
// the actions.
class TFOK : public TFrame {
 public:
  QB_CLASS(TFOK, TFrame)
  explicit TFOK(TComponent* owner);
  TPanel* FOK_Pnl;
  TButton *FOK_Btn_OK, *FOK_Btn_Cancel, *FOK_Btn_Apply;
  TActionList* FOK_Acl;
  TAction *FOK_Act_OK, *FOK_Act_Cancel, *FOK_Act_Apply;
};

// Wizard bar (Prev, Next or Finish at one place, Cancel), 400 x 36. The host
// decides which of Next and Finish is visible.
class TFPN : public TFrame {
 public:
  QB_CLASS(TFPN, TFrame)
  explicit TFPN(TComponent* owner);
  TPanel* FPN_Pnl;
  TButton *FPN_Btn_Prev, *FPN_Btn_Next, *FPN_Btn_Finish, *FPN_Btn_Cancel;
  TActionList* FPN_Acl;
  TAction *FPN_Act_Prev, *FPN_Act_Next, *FPN_Act_Finish, *FPN_Act_Cancel;
};

// The tag bit that marks a control greyed by SetGroupEnabled.
constexpr long long kGreyedMarker = 1LL << 24;
// Enables or disables control and everything placed on it (children first),
// with the colour changes of greyed fields; a control's action follows it.
void SetGroupEnabled(TControl* control, bool enabled);
