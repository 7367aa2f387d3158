// Icons of the message dialog, the progress window and the status lines.
#include <cmath>

#include "resources/canvas.h"
#include "tools/qbres/art_parts.h"

namespace {

constexpr double kPi = 3.14159265358979323846;
const TRgb kBlack = Rgb(0x000000), kWhite = Rgb(0xFFFFFF);

// Scales each channel and drops the fraction: 0x1F at 0.45 gives 13.95, stored as 13. k has to
// stay within 0 to 1 for the results to fit a byte.
TRgb Darker(TRgb c, double k) {
  return TRgb{static_cast<std::uint8_t>(c.R * k), static_cast<std::uint8_t>(c.G * k),
              static_cast<std::uint8_t>(c.B * k)};
}

// The darker ellipse goes first and shows as a rim. The rim is 0.9 units wide whatever the radius,
// so a disc needs r + 0.9 of room around its centre.
void Disc(TArtCanvas& c, double cx, double cy, double r, TRgb color) {
  c.FillEllipse(cx, cy, r + 0.9, r + 0.9, Darker(color, 0.45));
  c.FillEllipse(cx, cy, r, r, LitShader(color, cx, cy, r));
}

// An arrow from (x0, y) to (x1, y) with its head at x1.
void ArrowH(TArtCanvas& c, double x0, double x1, double y, double shaft, double head, TRgb color) {
  // The sign of x1 - x0 turns the head, so callers point an arrow left by passing the larger x
  // first. From 29 to 2 with a head of 7.5, dir is -1 and the head begins at 9.5.
  const double dir = x1 > x0 ? 1 : -1, hx = x1 - dir * head;
  c.FillPolygon({{x0, y - shaft / 2},
                 {hx, y - shaft / 2},
                 {hx, y - head * 0.8},
                 {x1, y},
                 {hx, y + head * 0.8},
                 {hx, y + shaft / 2},
                 {x0, y + shaft / 2}},
                color);
}

// The same outline as ArrowH with the axes exchanged: y1 is the tip, and a y1 smaller than y0
// points the arrow up.
void ArrowV(TArtCanvas& c, double x, double y0, double y1, double shaft, double head, TRgb color) {
  const double dir = y1 > y0 ? 1 : -1, hy = y1 - dir * head;
  c.FillPolygon({{x - shaft / 2, y0},
                 {x - shaft / 2, hy},
                 {x - head * 0.8, hy},
                 {x, y1},
                 {x + head * 0.8, hy},
                 {x + shaft / 2, hy},
                 {x + shaft / 2, y0}},
                color);
}

// Paints from back to front: a dark rectangle, the paper inset by line so that a frame remains,
// then the flap and the two lower folds.
void Envelope(TArtCanvas& c, double x0, double y0, double x1, double y1, double line) {
  c.FillRect(x0, y0, x1, y1, Rgb(0x505050));
  c.FillRect(x0 + line, y0 + line, x1 - line, y1 - line,
             VerticalShader(Rgb(0xFFFFF4), Rgb(0xE4DEC8), y0, y1));
  // The flap's tip lies 55% of the way down. For the large envelope, from 6.5 to 26, that is y
  // 17.2.
  const double mx = (x0 + x1) / 2, my = y0 + (y1 - y0) * 0.55;
  c.Polyline({{x0 + line, y0 + line}, {mx, my}, {x1 - line, y0 + line}}, line, Rgb(0x707070));
  // The lower folds stop beside and slightly above the tip, just under the flap's edge, so they do
  // not cross the flap.
  c.Line(x0 + line, y1 - line, mx - (x1 - x0) * 0.12, my - (y1 - y0) * 0.08, line * 0.8,
         Rgb(0xA0A0A0));
  c.Line(x1 - line, y1 - line, mx + (x1 - x0) * 0.12, my - (y1 - y0) * 0.08, line * 0.8,
         Rgb(0xA0A0A0));
}

// The goods are painted last and therefore hide the rim and grid lines behind them.
TRawBitmap Cart() {
  TArtCanvas c(32, 32, 6);
  const TRgb metal = Rgb(0x3A4A5A);
  // The basket: a tilted grid, then the handle and the wheels.
  const std::vector<TPoint2> basket = {{7, 9}, {29, 9}, {26, 21}, {10, 21}};
  c.FillPolygon(basket, Rgb(0xCFE3F5));
  // t runs from 0 to 1 along both edges, the top being 22 wide and the bottom 16, so the bars lean
  // with the sides. At i = 1 the bar goes from (11.4, 9) to (13.2, 21).
  for (int i = 0; i <= 5; ++i) {
    const double t = i / 5.0;
    c.Line(7 + 22 * t, 9, 10 + 16 * t, 21, 1.2, metal);
  }
  // Halfway between y 9 and 21 the slanted sides stand at x 8.5 and 27.5, which are the ends of
  // this bar.
  c.Line(8.5, 15, 27.5, 15, 1.2, metal);
  c.Polyline({{7, 9}, {29, 9}, {26, 21}, {10, 21}, {7, 9}}, 1.6, metal);
  c.Polyline({{1.5, 4}, {5.5, 4}, {10, 21}, {11, 25}, {27, 25}}, 2.0, metal);
  c.FillEllipse(12.5, 28, 2.6, 2.6, kBlack);
  c.FillEllipse(24.5, 28, 2.6, 2.6, kBlack);
  c.FillEllipse(12.5, 28, 1.0, 1.0, Rgb(0xB0B0B0));
  c.FillEllipse(24.5, 28, 1.0, 1.0, Rgb(0xB0B0B0));
  // Goods in the basket.
  c.FillRect(12, 5, 18, 12, Rgb(0xE8A020));
  c.FillRect(19, 3, 24, 12, Rgb(0x3C9A3C));
  return c.To24Bit();
}

TRawBitmap Mail(bool at) {
  TArtCanvas c(32, 32, 6);
  Envelope(c, 1.5, 6.5, 30.5, 26, 1.2);
  if (at) {
    const TRgb blue = Rgb(0x1F5FC8);
    // The white disc blanks the envelope behind the sign; without it the folds would show between
    // the rings.
    c.FillEllipse(23.5, 22, 7.5, 7.5, kWhite);
    c.FillRing(23.5, 22, 6.4, 4.8, blue);
    c.FillRing(23.5, 22, 2.9, 1.5, blue);
    c.Line(26.2, 19.5, 26.2, 24.2, 1.5, blue);
    // The half circle is centred at 27.9 with radius 1.7, so it starts at the stem, x 26.2, and
    // ends at 29.6 on the outer ring.
    c.Arc(27.9, 24.2, 1.7, 180, 360, 1.5, blue);
    // Cuts the ring open at the lower right, together with the envelope's corner and the end of
    // the hook, and so has to come after all of them.
    c.Clear(29, 24, 32, 32);
    c.FillEllipse(23.5, 22, 0.1, 0.1, blue);
  }
  return c.To24Bit();
}

TRawBitmap Move() {
  TArtCanvas c(32, 32, 6);
  const TRgb blue = Rgb(0x1F5FC8), edge = Rgb(0x0A2D6E);
  // The first pass draws all four arrows enlarged in the edge colour, the second draws them in
  // blue on top. With o = 1.2 the shaft grows from 4 to 6.4 and the left tip moves from 1.5 to
  // 0.3. Finishing one pass before the next keeps dark edges off the blue where the shafts meet.
  for (double o : {1.2, 0.0}) {
    const TRgb col = o > 0 ? edge : blue;
    const double w = 4 + 2 * o, h = 6 + 2 * o;
    ArrowH(c, 16, 1.5 - o, 16, w, h, col);
    ArrowH(c, 16, 30.5 + o, 16, w, h, col);
    ArrowV(c, 16, 16, 1.5 - o, w, h, col);
    ArrowV(c, 16, 16, 30.5 + o, w, h, col);
  }
  c.FillEllipse(16, 16, 3, 3, Rgb(0x8FB8F0));
  // Holds the corner free for the transparent colour, whatever the arrow sizes.
  c.Clear(0, 30, 6, 32);
  return c.To24Bit();
}

TRawBitmap PowerOff() {
  TArtCanvas c(32, 32, 6);
  Disc(c, 16, 16, 14.5, Rgb(0xC81E1E));
  // The end angle passes 360 to keep the sweep in one run: 120 to 420 is 300 degrees, which leaves
  // 60 degrees open.
  c.Arc(16, 17, 7.5, 120, 420, 2.8, kWhite);
  c.Line(16, 6.5, 16, 16, 2.8, kWhite);
  return c.To24Bit();
}

// The coordinates are laid out for 32 units and multiplied by s. At size 16 the tick's lowest
// point (13.8, 22) becomes (6.9, 11).
TRawBitmap Tick(int size) {
  TArtCanvas c(size, size, 6);
  const double s = size / 32.0;
  Disc(c, 16 * s, 16 * s, 14.5 * s, Rgb(0x23A33A));
  c.Polyline({{8.5 * s, 16.5 * s}, {13.8 * s, 22 * s}, {23.8 * s, 10 * s}}, 3.8 * s, kWhite);
  return c.To24Bit();
}

TRawBitmap Key() {
  TArtCanvas c(32, 32, 6);
  const TRgb gold = Rgb(0xD8A21C), dark = Rgb(0x6A4A08);
  // Bow at the upper left, blade to the lower right.
  c.FillEllipse(10, 10, 8.2, 8.2, dark);
  c.FillEllipse(10, 10, 7, 7, LitShader(gold, 10, 10, 7));
  // The hole is painted dark, not erased, so the background does not show through it.
  c.FillEllipse(8.2, 8.2, 2.4, 2.4, dark);
  c.Line(14.5, 14.5, 28.5, 28.5, 5.4, dark);
  // Two units narrower than the dark line beneath it, which leaves an outline of one unit on
  // either side.
  c.Line(14.5, 14.5, 28.5, 28.5, 3.4, gold);
  c.Line(22.5, 26.5, 25, 24, 3.6, dark);
  c.Line(26.5, 30.5, 28.5, 28.5, 3.6, dark);
  c.Line(22.5, 26.5, 25, 24, 1.8, gold);
  return c.To24Bit();
}

TRawBitmap Floppy() {
  TArtCanvas c(32, 32, 6);
  const TRgb body = Rgb(0x2C4F8C);
  // The fifth vertex cuts off the upper right corner. The lighter face repeats the shape about one
  // unit further in, leaving a dark border.
  c.FillPolygon({{2, 2}, {27, 2}, {30, 5}, {30, 30}, {2, 30}}, Darker(body, 0.5));
  c.FillPolygon({{3, 3}, {26.5, 3}, {29, 5.5}, {29, 29}, {3, 29}},
                VerticalShader(Rgb(0x4A78C8), body, 3, 29));
  c.FillRect(8, 3, 24, 12, Rgb(0xC8CCD4));
  // Filled with the body colour so that it looks like an opening in the metal slide.
  c.FillRect(19, 4.5, 22.5, 10.5, body);
  c.FillRect(6.5, 16, 25.5, 29, kWhite);
  for (double y : {19.5, 22.5, 25.5}) c.Line(8.5, y, 23.5, y, 0.9, Rgb(0x9090A0));
  return c.To24Bit();
}

// Works from back to front, each part as a dark shape with a smaller red one inside it.
TRawBitmap Telephone() {
  TArtCanvas c(32, 32, 6);
  const TRgb red = Rgb(0xC02020), dark = Rgb(0x501010);
  // The body with its dial.
  c.FillPolygon({{6, 17}, {26, 17}, {30, 29}, {2, 29}}, dark);
  c.FillPolygon({{7, 18}, {25, 18}, {28.6, 28}, {3.4, 28}},
                VerticalShader(Rgb(0xE04040), red, 18, 28));
  c.FillEllipse(16, 23, 4.3, 3.6, Rgb(0xF0F0F0));
  c.FillEllipse(16, 23, 1.6, 1.3, dark);
  // The handset resting on top.
  c.FillRoundRect(3, 8, 29, 13.5, 2.7, dark);
  c.FillRoundRect(4, 9, 28, 12.5, 2, Rgb(0xE04040));
  // The ear and mouth pieces follow the bar because they have to cover its ends: the bar starts at
  // x 3, the left piece spans 1.5 to 9.
  c.FillRoundRect(1.5, 6, 9, 15, 3, dark);
  c.FillRoundRect(23, 6, 30.5, 15, 3, dark);
  c.FillRoundRect(2.5, 7, 8, 14, 2.4, red);
  c.FillRoundRect(24, 7, 29.5, 14, 2.4, red);
  return c.To24Bit();
}

TRawBitmap Transfer() {
  TArtCanvas c(32, 32, 6);
  // Each arrow is drawn twice on the same axis, and the lighter copy is slimmer and shorter at
  // both ends so that the dark one frames it. The second pair swaps start and tip to point left.
  ArrowH(c, 3, 30, 10.5, 5, 7.5, Rgb(0x0F6A1C));
  ArrowH(c, 3.8, 28.5, 10.5, 3, 5.6, Rgb(0x35C24A));
  ArrowH(c, 29, 2, 21.5, 5, 7.5, Rgb(0x0A2D6E));
  ArrowH(c, 28.2, 3.5, 21.5, 3, 5.6, Rgb(0x3F82E8));
  return c.To24Bit();
}

TRawBitmap Globe() {
  TArtCanvas c(32, 32, 6);
  const TRgb line = Rgb(0xE8F4FF);
  Disc(c, 16, 16, 14.2, Rgb(0x2F78D0));
  // Land, then the grid of meridians and parallels.
  c.FillPolygon({{8, 7}, {14, 5.5}, {16, 9}, {13, 13}, {14, 18}, {10, 21}, {7, 16}, {5, 11}},
                Rgb(0x3FA04A));
  c.FillPolygon({{19, 14}, {25, 12}, {28, 17}, {25, 23}, {21, 26}, {19, 21}}, Rgb(0x3FA04A));
  // Drawn over the disc and the land but under the grid, whose lines stop about at its inner edge.
  c.FillRing(16, 16, 14.2, 13.4, Rgb(0x10366E));
  for (double rx : {5.5, 10.5}) {
    std::vector<TPoint2> p;
    for (int i = 0; i <= 40; ++i) {
      // Runs from -90 to 90 degrees, giving the right half of an ellipse from top to bottom. The
      // left half is the same points mirrored about x 16: 21.5 becomes 10.5.
      const double a = -kPi / 2 + kPi * i / 40;
      p.emplace_back(16 + rx * std::cos(a), 16 + 13.5 * std::sin(a));
    }
    c.Polyline(p, 0.8, line);
    for (auto& q : p) q.first = 32 - q.first;
    c.Polyline(p, 0.8, line);
  }
  c.Line(16, 2.5, 16, 29.5, 0.8, line);
  c.Line(2.5, 16, 29.5, 16, 0.8, line);
  // Lies 6.5 above the centre, where a circle of radius 13.5 is about 11.8 wide to each side; 11.7
  // keeps the line's ends inside the globe.
  c.Line(4.3, 9.5, 27.7, 9.5, 0.8, line);
  c.Line(4.3, 22.5, 27.7, 22.5, 0.8, line);
  return c.To24Bit();
}

void DrawBug(TArtCanvas& c) {
  const TRgb shell = Rgb(0x7A3A10), dark = Rgb(0x2A1406);
  // Legs and feelers first, then the body over them.
  for (double y : {12.0, 17.0, 22.0}) {
    // The legs start on the body's axis, and the ellipses painted later hide their inner parts.
    c.Polyline({{16, y}, {7, y - 2}, {4, y + 1}}, 1.4, dark);
    c.Polyline({{16, y}, {25, y - 2}, {28, y + 1}}, 1.4, dark);
  }
  c.Polyline({{14, 7}, {11, 3}, {9, 2.5}}, 1.2, dark);
  c.Polyline({{18, 7}, {21, 3}, {23, 2.5}}, 1.2, dark);
  c.FillEllipse(16, 8, 4, 3.4, dark);
  c.FillEllipse(16, 18, 8, 10, dark);
  c.FillEllipse(16, 18, 7, 9, LitShader(shell, 16, 18, 9));
  c.Line(16, 9.5, 16, 27, 0.9, dark);
  // The first entry has to name std::pair, since the list takes its element type from it and the
  // plain braces that follow are converted to that type.
  for (auto [x, y] :
       {std::pair{12.5, 14.0}, {19.5, 14.0}, {12, 20.0}, {20, 20.0}, {14, 24.5}, {18, 24.5}})
    c.FillEllipse(x, y, 1.3, 1.3, dark);
}

TRawBitmap Bug(bool crossed) {
  TArtCanvas c(32, 32, 6);
  DrawBug(c);
  if (crossed) {
    // Both dark bars come before both red ones; drawn bar by bar, the second dark edge would cut
    // across the first red bar.
    c.Line(4, 4, 28, 28, 5, Rgb(0x6E0A0A));
    c.Line(28, 4, 4, 28, 5, Rgb(0x6E0A0A));
    c.Line(4, 4, 28, 28, 3.2, Rgb(0xE02020));
    c.Line(28, 4, 4, 28, 3.2, Rgb(0xE02020));
    // The bar ending at (4, 28) is 5 wide and comes close to this corner, which has to stay
    // transparent.
    c.Clear(0, 29, 3, 32);
  }
  return c.To24Bit();
}

TRawBitmap Wrench() {
  TArtCanvas c(32, 32, 6);
  // The picture ends up in 4-bit form, so its colours are taken from the 16 standard ones.
  const TRgb steel = Rgb(0xC0C0C0), dark = Rgb(0x000000);
  // Jaw at the upper right with its opening, handle to the lower left.
  c.Line(22, 10, 7, 25, 6.5, dark);
  c.FillEllipse(22.5, 9.5, 7.5, 7.5, dark);
  c.FillEllipse(7, 25, 4, 4, dark);
  c.Line(22, 10, 7, 25, 4.5, steel);
  c.FillEllipse(22.5, 9.5, 6.3, 6.3, steel);
  c.FillEllipse(7, 25, 2.8, 2.8, steel);
  // Opens the jaw by removing steel and outline together, so it has to follow both; anything
  // filled here later would close it again.
  c.ErasePolygon({{21.5, 9.5}, {26, 0}, {32, 0}, {32, 6}, {23, 11}});
  c.FillEllipse(7, 25, 1.2, 1.2, Rgb(0x808080));
  c.Line(19, 13, 10, 22, 1.2, kWhite);
  TRawBitmap b = c.To4Bit();
  return b;
}

TRawBitmap SerialPlug() {
  TArtCanvas c(32, 32, 6);
  // A 9-pin connector seen from the front, its cable going down.
  c.FillRect(13, 21, 19, 32, kBlack);
  c.FillRect(14.2, 21, 17.8, 32, Rgb(0x808080));
  c.Clear(0, 30, 13, 32);
  c.FillRoundRect(1, 5, 31, 22, 2, kBlack);
  c.FillRoundRect(2, 6, 30, 21, 1.6, Rgb(0xC0C0C0));
  c.FillPolygon({{5, 9}, {27, 9}, {24.5, 18}, {7.5, 18}}, kBlack);
  c.FillPolygon({{6.2, 10}, {25.8, 10}, {23.7, 17}, {8.3, 17}}, Rgb(0x008080));
  for (int i = 0; i < 5; ++i) c.FillEllipse(9 + i * 3.5, 12, 1.1, 1.1, Rgb(0xFFFF00));
  // The lower row starts half a pitch further in, 10.75 against 9, which puts its four pins
  // between the five above and centres both rows on x 16.
  for (int i = 0; i < 4; ++i) c.FillEllipse(10.75 + i * 3.5, 15, 1.1, 1.1, Rgb(0xFFFF00));
  c.FillEllipse(3.6, 13.5, 1.2, 1.2, kBlack);
  c.FillEllipse(28.4, 13.5, 1.2, 1.2, kBlack);
  return c.To4Bit();
}

TRawBitmap Toolbox() {
  TArtCanvas c(38, 38, 6);
  const TRgb red = Rgb(0xC82828), dark = Rgb(0x4A0A0A);
  c.FillRoundRect(12, 5, 26, 13, 2.5, dark);
  // Hollows the block into a handle 2.5 thick. It has to happen before the tools and the box are
  // drawn, as the erased area reaches down to y 14 and would cut into them. The box then covers
  // the lower ends of handle and tools.
  c.ErasePolygon({{14.5, 7.5}, {23.5, 7.5}, {23.5, 14}, {14.5, 14}});
  // Tools sticking out of the open lid.
  c.Line(8, 13, 13, 6, 2.4, Rgb(0x707070));
  c.FillRect(26, 6, 29, 14, Rgb(0xE8B020));
  c.FillRoundRect(2, 12, 36, 34, 2.5, dark);
  c.FillRoundRect(3, 13, 35, 33, 2, VerticalShader(Rgb(0xE85050), red, 13, 33));
  c.FillRect(3, 19, 35, 21, dark);
  // Sits across the dark seam at y 19 to 21, so it is filled after it.
  c.FillRect(16, 18, 22, 23, Rgb(0xD0D0D0));
  c.RectOutline(16, 18, 22, 23, 0.8, dark);
  return c.To24Bit();
}

TRawBitmap ArrowBullet() {
  TArtCanvas c(16, 16, 6);
  Disc(c, 8, 8, 6.8, Rgb(0x1F5FC8));
  ArrowH(c, 3.6, 12.8, 8, 2.6, 3.6, kWhite);
  return c.To24Bit();
}

// Walks once around the centre with four vertices per tooth, two on the outer radius and two on
// the inner.
TRawBitmap Gear() {
  TArtCanvas c(16, 16, 8);
  std::vector<TPoint2> p;
  const int teeth = 8;
  for (int i = 0; i < teeth * 4; ++i) {
    // One step is 11.25 degrees and the start is turned by half a step: the first tooth has its
    // corners at 5.6 and 16.9 degrees, the gap after it at 28.1 and 39.4.
    const double a = 2 * kPi * i / (teeth * 4) + kPi / teeth / 4;
    const double r = (i % 4 == 0 || i % 4 == 1) ? 7.4 : 5.4;
    p.emplace_back(8 + r * std::cos(a), 8 + r * std::sin(a));
  }
  c.FillPolygon(p, Rgb(0x30363C));
  c.FillEllipse(8, 8, 5.0, 5.0, LitShader(Rgb(0x8C98A4), 8, 8, 5));
  c.FillEllipse(8, 8, 2.0, 2.0, Rgb(0x30363C));
  // A fixed light colour fills the hub, so it does not take on the background.
  c.FillEllipse(8, 8, 1.1, 1.1, Rgb(0xECE9D8));
  return c.To24Bit();
}

TRawBitmap SmallEnvelope() {
  TArtCanvas c(16, 16, 6);
  // The same drawing as the large envelope, with a line of 1 in place of 1.2 so that the folds
  // stay visible at half the size.
  Envelope(c, 0.5, 3, 15.5, 13.5, 1);
  return c.To24Bit();
}

}  // namespace

// Draws each icon at the art scale in force when it is called. The size in a name is only part of
// the key: 32X32_TOB holds a picture laid out on 38 x 38 units.
std::vector<TNamedBitmap> DrawIcons() {
  return {
      {"32X32_BUY", Cart()},
      {"32X32_EML", Mail(true)},
      {"32X32_ENV", Mail(false)},
      {"32X32_MOV", Move()},
      {"32X32_OFF", PowerOff()},
      {"32X32_OKI", Tick(32)},
      {"32X32_PWD", Key()},
      {"32X32_SAV", Floppy()},
      {"32X32_TEL", Telephone()},
      {"32X32_TRX", Transfer()},
      {"32X32_WEB", Globe()},
      {"32X32_BUG_NU", Bug(false)},
      {"32X32_BUX_NU", Bug(true)},
      {"32X32_SVC", Wrench()},
      {"32X32_UNI", SerialPlug()},
      {"32X32_TOB", Toolbox()},
      {"16X16_ARB", ArrowBullet()},
      {"16X16_CFG", Gear()},
      {"16X16_EMB", SmallEnvelope()},
      {"16X16_ERR", DrawMessageIcon(3, 16)},
      {"16X16_INF", DrawMessageIcon(0, 16)},
      {"16X16_OKI", Tick(16)},
      {"16X16_WRN", DrawMessageIcon(2, 16)},
  };
}
