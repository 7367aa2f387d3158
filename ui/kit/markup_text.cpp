#include "ui/kit/markup_text.h"

#include <algorithm>
#include <vector>

#include "util/text.h"

namespace {

// One visible piece of a line with markup: a character to draw, or a tag
// that changes the style or colour.
struct TMarkupStep {
  enum Kind { Char, Style, Colour } kind = Char;
  char ch = 0;
  TFontStyles style = 0;  // Style: the style bit
  bool on = false;        // Style/Colour: opening tag
  bool valid = false;     // Colour: six hexadecimal digits were read
  TColor colour = 0;
};

// Walks a line the way the drawing does, calling step for every character
// and every tag with an effect. Tags with other letters are skipped silently.
template <typename F>
void WalkLine(std::string_view line, F&& step) {
  size_t i = 0;
  while (i < line.size()) {
    const char c = line[i];
    if (c == '<') {
      const size_t close = i + 2 < line.size() ? line.find('>', i + 2) : std::string_view::npos;
      if (close != std::string_view::npos) {
        std::string_view tag = line.substr(i + 1, close - i - 1);
        bool on = true;
        if (!tag.empty() && tag[0] == '/') {
          on = false;
          tag.remove_prefix(1);
        }
        if (!tag.empty()) {
          TMarkupStep s;
          s.on = on;
          switch (UpperText(std::string(1, tag[0]))[0]) {
            case 'B':
              s.kind = TMarkupStep::Style;
              s.style = fsBold;
              step(s);
              break;
            case 'I':
              s.kind = TMarkupStep::Style;
              s.style = fsItalic;
              step(s);
              break;
            case 'U':
              s.kind = TMarkupStep::Style;
              s.style = fsUnderline;
              step(s);
              break;
            case 'C':
              s.kind = TMarkupStep::Colour;
              if (on && tag.size() >= 7) {
                TColor v = 0;
                s.valid = true;
                for (size_t k = 1; k <= 6; ++k) {
                  const int d = HexDigit(tag[k]);
                  if (d < 0) {
                    s.valid = false;
                    break;
                  }
                  v = v * 16 + d;
                }
                s.colour = v;
              }
              step(s);
              break;
            default:
              break;
          }
        }
        i = close + 1;
        continue;
      }
    } else if (c == '&') {
      const size_t semi = line.find(';', i + 1);
      if (semi != std::string_view::npos && semi >= i + 3) {
        if (auto byte = DecodeEntity(line.substr(i + 1, semi - i - 1))) {
          TMarkupStep s;
          s.ch = static_cast<char>(*byte);
          step(s);
          i = semi + 1;
          continue;
        }
      }
    }
    TMarkupStep s;
    s.ch = c == '^' ? ' ' : c;
    step(s);
    ++i;
  }
}

std::string PlainLine(std::string_view line) {
  std::string s(line);
  std::replace(s.begin(), s.end(), '^', ' ');
  DecodeEntities(s);
  return s;
}

struct TWidthMemo {
  bool valid = false;
  std::string text;
  int width = 0;
};
TWidthMemo& WidthMemo() {
  static TWidthMemo memo;
  return memo;
}

}  // namespace

bool HasMarkup(std::string_view text) {
  const size_t lt = text.find('<');
  const size_t from = lt == std::string_view::npos ? 1 : lt + 2;
  return from < text.size() && text.find('>', from) != std::string_view::npos;
}

void ResetMarkupTextWidthMemo() { WidthMemo() = TWidthMemo{}; }

int MarkupTextWidth(const std::string& text, const TCanvas& canvas, bool markup) {
  TWidthMemo& memo = WidthMemo();
  if (memo.valid && memo.text == text) return memo.width;
  int widest = 0;
  if (markup && HasMarkup(text)) {
    TCanvas& measure = const_cast<TCanvas&>(canvas);
    const TFontStyles start = canvas.Font.Style();
    // The runs of one look are measured whole, as the drawing draws them:
    // widths of single characters, rounded each, add up to more than their
    // run's.
    for (std::string_view line : SplitLines(text, true)) {
      TFontStyles style = start;
      int sum = 0;
      std::string run;
      auto flush = [&] {
        if (run.empty()) return;
        measure.Font.SetStyle(style);
        sum += measure.TextWidth(run);
        run.clear();
      };
      WalkLine(line, [&](const TMarkupStep& s) {
        if (s.kind == TMarkupStep::Char) {
          run += s.ch;
          return;
        }
        flush();
        if (s.kind == TMarkupStep::Style) style = s.on ? (style | s.style) : (style & ~s.style);
      });
      flush();
      widest = std::max(widest, sum);
    }
    measure.Font.SetStyle(start);
  } else {
    for (std::string_view line : SplitLines(text, true))
      widest = std::max(widest, canvas.TextWidth(PlainLine(line)));
  }
  memo.valid = true;
  memo.text = text;
  memo.width = widest;
  return widest;
}

int DrawMarkupText(TCanvas& canvas, int x, int y, const std::string& text, int lineGap, bool markup,
                   bool transparent) {
  const TFontStyles start = canvas.Font.Style();
  const TColor startColour = canvas.Font.Color();
  canvas.Brush.Style = transparent ? TBrushStyle::Clear : TBrushStyle::Solid;
  TFontStyles style = start;
  for (std::string_view line : SplitLines(text, true)) {
    if (markup && HasMarkup(line)) {
      // Characters of one look are drawn together, and the next run starts
      // where the run's own width ends, as the measuring counts it.
      int cx = x;
      std::string run;
      auto flush = [&] {
        if (!run.empty()) {
          canvas.TextOut(cx, y, run);
          cx += canvas.TextWidth(run);
        }
        run.clear();
      };
      WalkLine(line, [&](const TMarkupStep& s) {
        switch (s.kind) {
          case TMarkupStep::Style:
            flush();
            // A style the font had from the start stays on.
            if (s.on)
              style |= s.style;
            else if (!(start & s.style))
              style &= ~s.style;
            canvas.Font.SetStyle(style);
            break;
          case TMarkupStep::Colour:
            flush();
            if (!s.on)
              canvas.Font.SetColor(startColour);
            else if (s.valid)
              canvas.Font.SetColor(s.colour);
            break;
          case TMarkupStep::Char:
            run += s.ch;
            break;
        }
      });
      flush();
    } else {
      canvas.TextOut(x, y, PlainLine(line));
    }
    y += canvas.TextHeight("x" + std::string(line)) + lineGap;
  }
  canvas.Font.SetStyle(start);
  return y;
}

std::string WrapMarkupText(const std::string& text, const TCanvas& canvas, int width, bool markup) {
  const bool tags = markup && HasMarkup(text);
  // A line is measured on its own, but the drawing carries bold, italic and
  // underline over line ends: a new line is measured with the styles that
  // are on where it starts.
  TFontStyles on = 0;
  auto track = [&](std::string_view piece) {
    if (!tags) return;
    WalkLine(piece, [&](const TMarkupStep& s) {
      if (s.kind == TMarkupStep::Style) on = s.on ? (on | s.style) : (on & ~s.style);
    });
  };
  auto opening = [&] {
    std::string prefix;
    if (on & fsBold) prefix += "<B>";
    if (on & fsItalic) prefix += "<I>";
    if (on & fsUnderline) prefix += "<U>";
    return prefix;
  };
  auto fits = [&](const std::string& prefix, const std::string& line) {
    return MarkupTextWidth(prefix + line, canvas, markup) <= width;
  };
  std::string out;
  const std::vector<std::string> lines = SplitLines(text, true);
  for (size_t n = 0; n < lines.size(); ++n) {
    if (n > 0) out += '\r';
    std::string_view rest = lines[n];
    std::string prefix = opening();
    std::string line;
    while (!rest.empty()) {
      const size_t blank = rest.find(' ');
      const std::string_view word = rest.substr(0, blank);
      rest = blank == std::string_view::npos ? std::string_view() : rest.substr(blank + 1);
      const std::string candidate =
          line.empty() ? std::string(word) : line + " " + std::string(word);
      if (line.empty() || fits(prefix, candidate)) {
        line = candidate;
        continue;
      }
      out += line + '\r';
      track(line);
      prefix = opening();
      line = std::string(word);
    }
    out += line;
    track(line);
  }
  return out;
}

std::string MarkupPlainText(const std::string& text, bool markup) {
  std::string out;
  for (const std::string& line : SplitLines(text, true)) {
    if (!out.empty()) out += '\r';
    if (!markup || !HasMarkup(line)) {
      out += PlainLine(line);
      continue;
    }
    WalkLine(line, [&](const TMarkupStep& s) {
      if (s.kind == TMarkupStep::Char) out += s.ch;
    });
  }
  return out;
}
