#pragma once
// The inline markup of messages, progress texts and notes: "<B>", "<I>",
// "<U>" and "<Cbbggrr>" switch bold, italic, underline and colour on, the
// same tags with "/" switch them off, "&name;" entities stand for their
// character, "^" is a blank and CR separates lines. Main thread only.
#include <string>
#include <string_view>

#include "ui/platform/graphics.h"

// True when the text has markup: a ">" at least two characters after its
// first "<" (or from the second character on when it has no "<").
bool HasMarkup(std::string_view text);

// Width in pixels of the widest line with the canvas's font. One-entry memo
// shared by every caller: the same text as in the previous call gives the
// previous width, whatever the canvas.
int MarkupTextWidth(const std::string& text, const TCanvas& canvas, bool markup);
// Forgets the memo (tests, and callers that change fonts between equal
// texts).
void ResetMarkupTextWidthMemo();

// Draws the lines of text from (x, y) downwards, each line lower by the
// height of "x" plus the line gap. The font gets its style back at the end;
// a colour tag left open stays on the canvas. Returns the y below the last
// line.
int DrawMarkupText(TCanvas& canvas, int x, int y, const std::string& text, int lineGap, bool markup,
                   bool transparent);

// The text as a screen reader reads it: the characters drawn, without the
// tags, entities decoded, the line breaks of the text kept (CR) and those
// that only wrapped a sentence (a line that goes on) made blanks again by
// the caller when it wants (here every CR stays).
std::string MarkupPlainText(const std::string& text, bool markup = true);

// The text with line breaks put in at blanks so that no line is wider than
// width with the canvas's font; the breaks it had stay, and a word wider
// than width keeps a line of its own.
std::string WrapMarkupText(const std::string& text, const TCanvas& canvas, int width, bool markup);
