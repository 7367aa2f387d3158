// Inline markup: what counts as markup, widths with tags and entities, the
// one-entry memo, and drawing of styles and colours.
#include "ui/kit/markup_text.h"

#include <random>

#include "kit_fixture.h"

namespace {

// Measures and draws marked-up strings on one small bitmap and compares them with plain text on
// the same canvas, so the expected widths hold for whatever font is installed. Width() clears the
// width memo before it measures; the memo test calls MarkupTextWidth directly because there the
// remembered value is the point. Drawing is judged by reading pixels back, either for a colour
// anywhere or for the leftmost red column.
struct MarkupText : KitTest {
  TBitmap bmp;
  // The bitmap is made on first use and then kept, so font and brush changes last until the end of
  // a test. The next test gets a new fixture object and starts afresh.
  TCanvas& canvas() {
    if (bmp.Empty()) {
      bmp.SetPixelFormat(TPixelFormat::Bit24);
      bmp.SetSize(300, 80);
    }
    return bmp.Canvas();
  }
  int Plain(const std::string& s) { return canvas().TextWidth(s); }
  int Width(const std::string& s, bool markup = true) {
    // The memo does not look at the canvas, so without this a width measured under another font
    // could come back.
    ResetMarkupTextWidthMemo();
    return MarkupTextWidth(s, canvas(), markup);
  }
  // Looks for the exact colour; the blended pixels at the edge of a letter do not count.
  bool HasColour(TColor c) {
    for (int y = 0; y < bmp.Height(); ++y)
      for (int x = 0; x < bmp.Width(); ++x)
        if (bmp.Canvas().Pixel(x, y) == c) return true;
    return false;
  }
};

TEST_F(MarkupText, WhatCountsAsMarkup) {
  // The rule is loose: "a>b" counts although no tag is opened, while "<>" and the unclosed "<B" do
  // not.
  const struct {
    const char* text;
    bool markup;
  } cases[] = {
      {"<B>x", true}, {"<>", false},    {"<B", false}, {"a<B>", true}, {"a>b", true},
      {">ab", false}, {"plain", false}, {"", false},   {"<x>", true},  {"a <", false},
  };
  for (const auto& c : cases) EXPECT_EQ(HasMarkup(c.text), c.markup) << c.text;
}

TEST_F(MarkupText, WrapBreaksAtBlanksWithinTheWidth) {
  // Room for three words and one pixel more. The blank at a break turns into "\r", and breaks
  // already in the text start a new line. The words joined by "^" are wider than the room, yet
  // they stay whole on a line of their own.
  const int room = Plain("one two three") + 1;
  const struct {
    std::string text, wrapped;
  } cases[] = {
      {"one two three four five", "one two three\rfour five"},
      {"one\rtwo three four five six", "one\rtwo three four\rfive six"},
      {"one two^three^four^five^six", "one\rtwo^three^four^five^six"},  // "^" holds
      {"one two three", "one two three"},
      {"", ""},
  };
  for (const auto& c : cases)
    EXPECT_EQ(WrapMarkupText(c.text, canvas(), room, true), c.wrapped) << c.text;
  // Bold runs on over the break and is measured on the next line too.
  const std::string bold = WrapMarkupText("<B>one two three four five six</B>", canvas(),
                                          Width("<B>one two three</B>") + 1, true);
  EXPECT_EQ(bold, "<B>one two three\rfour five six</B>");
}

TEST_F(MarkupText, WidthRules) {
  const int ab = Plain("ab");
  EXPECT_NEAR(Width("<U>ab</U>"), ab, 2) << "tags take no room";
  EXPECT_GT(Width("<B>ab</B>"), 0);
  EXPECT_EQ(Width("a^b"), Plain("a b")) << "^ is a blank";
  // Both sides carry tags, so both are measured in the same way and must agree exactly.
  EXPECT_EQ(Width("x&amp;y<B></B>"), Width("x&y<I></I>")) << "an entity measures as its character";
  EXPECT_EQ(Width("x&amp;y"), Plain("x&y"));
  EXPECT_EQ(Width("short\rmuch longer line\rmid"), Plain("much longer line")) << "the widest line";
  EXPECT_NEAR(Width("<Zq>ab"), ab, 2) << "an unknown tag is not drawn";
  EXPECT_EQ(Width("a<b"), Plain("a<b")) << "a lone < is text";
  EXPECT_EQ(Width("<B>x", false), Plain("<B>x")) << "markup off measures the tags";
}

// A run of one look is drawn whole and the text after it starts where the
// run's own width ends: no wider gap after a bold word than a blank.
TEST_F(MarkupText, RunsAdvanceByTheirOwnWidth) {
  TCanvas& c = canvas();
  c.Font.SetName("MS Sans Serif");
  c.Font.SetHeight(11);
  const std::string run = "Quillbox configuration has been changed";
  // The bold width is taken from the canvas itself, and the style is then reset, because the
  // markup is measured from the canvas's current font.
  c.Font.SetStyle(fsBold);
  const int bold = c.TextWidth(run);
  c.Font.SetStyle(0);
  EXPECT_NEAR(Width("<B>" + run + "</B>"), bold, 1);
  EXPECT_NEAR(Width("<B>" + run + "</B>ix"), bold + Plain("ix"), 1);
  // The leftmost column of the red mark drawn after the run.
  auto red_from = [&] {
    // Columns are the outer loop, so the first hit is the leftmost one.
    for (int x = 0; x < bmp.Width(); ++x)
      for (int y = 0; y < bmp.Height(); ++y) {
        // The low byte of a colour is red. The limits are wide enough to accept slightly blended
        // pixels.
        const TColor p = c.Pixel(x, y);
        if ((p & 0xFF) > 200 && ((p >> 8) & 0xFF) < 90 && ((p >> 16) & 0xFF) < 90) return x;
      }
    return -1;
  };
  auto clear = [&] {
    c.Brush.Style = TBrushStyle::Solid;
    c.Brush.Color = clWhite;
    c.FillRect(Rect(0, 0, bmp.Width(), bmp.Height()));
    c.Font.SetColor(clBlack);
  };
  clear();
  DrawMarkupText(c, 2, 2, "<B>" + run + "</B><C0000FF>I</C>", 4, true, true);
  const int drawn = red_from();
  clear();
  // With a clear brush, the text drawn by hand does not paint a background over what is already
  // there.
  c.Brush.Style = TBrushStyle::Clear;
  c.Font.SetStyle(fsBold);
  c.TextOut(2, 2, run);
  c.Font.SetStyle(0);
  c.Font.SetColor(clRed);
  c.TextOut(2 + bold, 2, "I");
  const int expected = red_from();
  // red_from gives -1 when it finds no red. Without this check, two drawings that both lack the
  // mark would agree.
  ASSERT_GT(expected, 2);
  EXPECT_NEAR(drawn, expected, 1);
}

TEST_F(MarkupText, WidthMemoIgnoresTheCanvas) {
  const int first = MarkupTextWidth("memo text", canvas(), true);
  TBitmap other;
  other.SetSize(10, 10);
  other.Canvas().Font.SetHeight(30);
  // The other canvas has a much larger font, yet the same text returns the remembered width. One
  // more character misses the memo and is measured anew.
  EXPECT_EQ(MarkupTextWidth("memo text", other.Canvas(), true), first);
  EXPECT_GT(MarkupTextWidth("memo text!", other.Canvas(), true), first);
}

TEST_F(MarkupText, DrawsColoursAndRestoresStyle) {
  TCanvas& c = canvas();
  c.Brush.Color = clWhite;
  c.FillRect(Rect(0, 0, 300, 80));
  c.Font.SetHeight(20);
  c.Font.SetColor(clBlack);
  c.Font.SetStyle(fsItalic);
  // WWW is red, "</C>" returns to black for www, and "</I>" ends the italics the canvas began
  // with. The last colour is never closed. Afterwards the italics are back, but the font colour is
  // still that of MMM.
  DrawMarkupText(c, 2, 2, "<B><C0000FF>WWW</C>www</B></I>\r<C00FF00>MMM", 4, true, true);
  EXPECT_EQ(c.Font.Style(), static_cast<TFontStyles>(fsItalic)) << "the style comes back";
  EXPECT_EQ(c.Font.Color(), clLime) << "an open colour tag stays on the canvas";
  EXPECT_TRUE(HasColour(clRed));
  EXPECT_TRUE(HasColour(clLime));
  EXPECT_TRUE(HasColour(clBlack));
}

TEST_F(MarkupText, BadColourKeepsColour) {
  TCanvas& c = canvas();
  c.Font.SetColor(clBlack);
  // "ZZ00FF" is not hexadecimal and "12" is too short, so neither changes the colour.
  DrawMarkupText(c, 0, 0, "<CZZ00FF>x<C12>y", 0, true, false);
  EXPECT_EQ(c.Font.Color(), clBlack);
}

// Any text at all draws and measures without crashing or hanging.
TEST_F(MarkupText, ArbitraryTextIsSafe) {
  // The fixed seed gives the same 300 texts in every run, so a failure can be repeated.
  std::mt19937 rng(7);
  // Made mostly of the characters that markup uses, so that broken tags and entities come up
  // often. Every seventh text also gets one byte of any value.
  const std::string alphabet = "<>/BICUbicu&;#^\r0123456789ABCDEFamp x";
  for (int i = 0; i < 300; ++i) {
    std::string s;
    const int n = static_cast<int>(rng() % 40);
    for (int k = 0; k < n; ++k) s += alphabet[rng() % alphabet.size()];
    if (i % 7 == 0) s += static_cast<char>(rng() % 256);
    ResetMarkupTextWidthMemo();
    EXPECT_GE(MarkupTextWidth(s, canvas(), true), 0);
    DrawMarkupText(canvas(), 1, 1, s, 2, true, i % 2 == 0);
  }
}

}  // namespace
