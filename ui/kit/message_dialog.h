#pragma once
// The message dialog TWRN: one modal window built anew for every message
// from its markup, fields "|" + key letter + ":" + value:
//   T text (inline markup, CR breaks lines)   W title part
//   I icons and pictures                      R radio buttons   C check boxes
//   H help text (numbers are language texts)  B buttons ("+" focused, "-"
//   escape, "[n]" countdown)                  X, Y position     M at the mouse
// The caller gets which button closed it and the final choices. Main thread
// only.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "ui/platform/forms.h"
#include "ui/platform/menus.h"
#include "ui/platform/stdctrls.h"

struct TMessageResult {
  std::uint8_t Button = 0;  // closing button from 1; 0: none and no escape button
  std::uint8_t Checks = 0;  // bit n: check box n (1..7) ticked
  std::uint8_t Radio = 0;   // selected radio button from 1; 0 none
  bool operator==(const TMessageResult&) const = default;
};

// Shows the dialog for markup; an empty markup shows nothing and gives zeros.
TMessageResult ShowMessageBox(const std::string& markup);
// The message other parts build up piece by piece.
std::string& PendingMessage();
TMessageResult ShowPendingMessage();
// ShowMessageBox; false when the dialog was closed by a button while check
// box 1 ("Don't show this message again") was ticked.
bool ShowOptOutMessage(const std::string& markup);
// The sound of a built-in icon code ('I', '?', '!', 'X', 'H', any case),
// through the sound player; other characters play nothing.
void PlayMessageSound(char code);

// Tests: the next dialog that would be shown returns answer at once instead,
// without a window, so that a test needs no timer hunting for it. Answers are
// used in the order given; the markup of each dialog so answered is kept for
// TakeAnsweredMessages.
void AnswerNextMessage(TMessageResult answer);
// The markups of the dialogs answered so, oldest first, since the last call.
std::vector<std::string> TakeAnsweredMessages();
// Drops the answers not yet used and what TakeAnsweredMessages would give;
// returns how many answers were never used (a test's fixture fails on any:
// an answer nobody asked for means a message the test expected never came).
std::size_t ForgetMessageAnswers();

// The sound player: the freedesktop sound name ("dialog-information", ...),
// played without waiting; PlayDesktopSound until replaced. The program puts
// its sounds setting in front of it (SoundsSettingPlayer); tests replace it
// to see what would play.
void SetMessageSoundPlayer(std::function<void(const std::string& soundName)> player);
// The desktop's sound for a freedesktop sound name, when it has a player.
void PlayDesktopSound(const std::string& soundName);
// Where the help button shows its text: the note window (ShowNote) unless
// replaced (tests).
void SetMessageNoteHandler(
    std::function<void(TPoint screenTopLeft, const std::string& text)> handler);

// The built-in icon 0..4 (information, confirmation, warning, error, stop),
// unpacked on first use and kept for the run; null for other indexes. For a
// screen of a ratio of 1.5 or more, the icon drawn with twice the pixels
// (still 32 x 32 logical pixels).
const TBitmap* BuiltinIcon(int index, double ratio = 1);
// Numbered in-process bitmaps for the "P" + number entries of the I field:
// RegisterMessageBitmap returns the number (from 1) under which the bitmap
// can be named; UnregisterMessageBitmap forgets it. Copies are kept.
int RegisterMessageBitmap(const TBitmap& bitmap);
void UnregisterMessageBitmap(int number);

// The value of the first field with that key letter (any case), fields
// separated by sep; found tells whether the field exists.
std::string MarkupField(std::string_view markup, char key, bool* found = nullptr, char sep = '|');

class TWRN : public TForm {
 public:
  QB_CLASS(TWRN, TForm)
  // Builds the dialog for markup, owned by the application's active form
  // (the application when none is active); Execute shows it.
  explicit TWRN(const std::string& markup);
  ~TWRN() override;
  // Shows the dialog modally and returns the result.
  TMessageResult Execute();

  TImage* WRN_Img;
  TPanel* WRN_Pnl_Btn;
  TActionList* WRN_Acl;
  TAction* WRN_Act_Enter;
  TAction* WRN_Act_Esc;
  TTimer* WRN_Tim;

  void WRN_Btn_Click(TComponent* sender);
  void WRN_Btn_Enter(TComponent* sender);
  void WRN_Rbt_Click(TComponent* sender);
  void WRN_Chb_Click(TComponent* sender);
  void WRN_Act_Enter_Execute(TComponent* sender);
  void WRN_Act_Esc_Execute(TComponent* sender);
  void WRN_TimTimer(TComponent* sender);
  void FormActivate(TComponent* sender);

  // The layout as built (tests and the gallery).
  int TextLeft() const { return text_left_; }
  int TextTop() const { return text_top_; }
  const std::vector<TButton*>& Buttons() const { return buttons_; }
  const std::vector<TRadioButton*>& RadioButtons() const { return radios_; }
  const std::vector<TCheckBox*>& CheckBoxes() const { return checks_; }
  TButton* HelpButton() const { return help_; }
  TButton* CountdownButton() const { return countdown_; }
  TButton* LastFocusedButton() const { return last_focused_; }
  const std::string& MessageText() const { return text_; }  // the T field
  // The area the text scrolls in when the dialog would not fit the work
  // area; null otherwise.
  TScrollBox* TextBox() const { return text_box_; }

 private:
  // Build lays the dialog out in steps that share a TLayout: the caption,
  // the pictures, the text, the choices, the buttons, then the sizes and the
  // picture drawn.
  struct TLayout;
  void Build(const std::string& markup);
  std::string TitleCaption(const std::string& markup);
  static std::string MarkupFields(const std::string& markup);
  void AddPictures(const std::string& field, TLayout& l);
  void AddPackedImage(const std::string& entry, TLayout& l);
  void KeepInsideWorkArea(TLayout& l) const;
  void AddText(std::string text, TLayout& l);
  void AddChoices(const std::string& field, bool radio, TLayout& l);
  void AddButtons(std::string list, TLayout& l);
  void StartCountdown(TButton* button, const std::string& caption);
  void Arrange(TLayout& l);
  void PaintPicture(TLayout& l);
  void Place(const std::string& markup);
  int NumberOf(TComponent* c) const;
  // The window the dialog belongs to and is centred on.
  TCustomForm* ServedWindow() const;

  std::string markup_;
  std::string title_;
  std::string help_text_;
  std::string text_;
  TMessageResult live_, snapshot_;
  TButton* last_focused_ = nullptr;
  TButton* escape_ = nullptr;
  TButton* help_ = nullptr;
  TButton* countdown_ = nullptr;
  TButton* first_focus_ = nullptr;
  TScrollBox* text_box_ = nullptr;
  std::string countdown_prefix_;
  long long countdown_seconds_ = 0;
  std::int64_t countdown_start_ = 0;
  bool countdown_done_ = false;
  int text_left_ = 0, text_top_ = 0;
  std::vector<TButton*> buttons_;
  std::vector<TRadioButton*> radios_;
  std::vector<TCheckBox*> checks_;
  std::map<TComponent*, int> numbers_;
};
