#pragma once
// The note window TTHW: a small pale-yellow window with a frame and a
// dithered shadow over the captured screen, showing a help text at a point.
// It closes on any key (except F1 and Print Screen), on a click, when the
// user turns to another window, and when the window it was opened over goes.
#include <QPointer>
#include <string>

#include "ui/platform/forms.h"
#include "ui/platform/stdctrls.h"

class TTHW : public TForm {
 public:
  QB_CLASS(TTHW, TForm)
  explicit TTHW(TComponent* owner);
  ~TTHW() override;
  TImage* THW_Img;
  TTimer* THW_Tim;
  TBitmap Background;  // the screen under the window when it was shown

  // Lays the text out, sizes and places the window with its top-left corner
  // at point (inside the work area), draws it and shows it over the window
  // that is active (or modal) at that moment.
  void ShowText(TPoint point, const std::string& text);
  // The size rule: text width (at least 128, lines wrapped at 256) + 38 by
  // text height + 23.
  static TPoint NoteSize(const TFont& font, const std::string& text,
                         std::string* laid_out = nullptr);

 private:
  void Deactivated();
  void BelongTo(QWidget* host);
  void LeaveHost();
  TNotifyEvent saved_app_deactivate_;
  QPointer<QWidget> host_;
  QPointer<QObject> host_watch_;
};

// Shows a note with text at a screen point; returns the window (it frees
// itself when it closes).
TTHW* ShowNote(TPoint point, const std::string& text);
TTHW* ShowNoteNumber(TPoint point, int number);
// The note window that is open, or null.
TTHW* OpenNote();

// Draws the note's text with the inline markup (bold, colours, entities):
// lines separated by CR, line_gap pixels between them, transparent
// background.
void DrawNoteText(TCanvas& canvas, int x, int y, const std::string& text, int line_gap);
// Width of the widest line as DrawNoteText draws it.
int NoteTextWidth(const TCanvas& canvas, const std::string& line);
