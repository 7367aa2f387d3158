// The model pictures and help drawings of the setup guide: the Quillbox in
// its plastic case and in its metal case, how each is switched into RS232
// Setup mode (the hidden button beside the serial connector; DIP switch
// No. 1) and back, and the pictures of the final messages.
#include <cmath>
#include <cstdio>

#include "resources/canvas.h"
#include "resources/packed.h"
#include "tools/qbres/art_parts.h"

namespace {

constexpr double kPi = 3.14159265358979323846;

// The standard colours the 4-bit pictures use, by name.
const TRgb kBlack = Rgb(0x000000), kMaroon = Rgb(0x800000), kNavy = Rgb(0x000080),
           kTeal = Rgb(0x008080), kGrey = Rgb(0x808080), kSilver = Rgb(0xC0C0C0),
           kRed = Rgb(0xFF0000), kLime = Rgb(0x00FF00), kYellow = Rgb(0xFFFF00),
           kBlue = Rgb(0x0000FF), kWhite = Rgb(0xFFFFFF);

// The polygon shrunk towards its centroid by `line`: enough for the convex
// faces drawn here.
std::vector<TPoint2> Inset(const std::vector<TPoint2>& p, double line) {
  double cx = 0, cy = 0;
  for (const auto& q : p) cx += q.first, cy += q.second;
  const auto corners = static_cast<double>(p.size());
  cx /= corners, cy /= corners;
  std::vector<TPoint2> in;
  for (const auto& q : p) {
    const double dx = q.first - cx, dy = q.second - cy, d = std::hypot(dx, dy);
    in.emplace_back(q.first - dx / d * line * 1.4, q.second - dy / d * line * 1.4);
  }
  return in;
}

// Outline first, then the face inset by `line`.
void Face(TArtCanvas& c, const std::vector<TPoint2>& p, TRgb fill, double line = 1) {
  c.FillPolygon(p, kBlack);
  c.FillPolygon(Inset(p, line), fill);
}

void FaceShaded(TArtCanvas& c, const std::vector<TPoint2>& p, const TShader& fill,
                double line = 1) {
  c.FillPolygon(p, kBlack);
  c.FillPolygon(Inset(p, line), fill);
}

// A 9-pin serial connector (D-sub) seen from the front, centred at (cx, cy),
// w wide.
void SerialConnector(TArtCanvas& c, double cx, double cy, double w) {
  const double h = w * 0.42;
  c.FillRoundRect(cx - w / 2 - w * 0.16, cy - h / 2 - w * 0.05, cx + w / 2 + w * 0.16,
                  cy + h / 2 + w * 0.05, w * 0.05, kBlack);
  c.FillRoundRect(cx - w / 2 - w * 0.16 + 1, cy - h / 2 - w * 0.05 + 1, cx + w / 2 + w * 0.16 - 1,
                  cy + h / 2 + w * 0.05 - 1, w * 0.04, kSilver);
  const std::vector<TPoint2> shell = {{cx - w / 2, cy - h / 2},
                                      {cx + w / 2, cy - h / 2},
                                      {cx + w / 2 - w * 0.1, cy + h / 2},
                                      {cx - w / 2 + w * 0.1, cy + h / 2}};
  c.FillPolygon(shell, kBlack);
  const std::vector<TPoint2> inner = {{cx - w / 2 + 1.5, cy - h / 2 + 1.5},
                                      {cx + w / 2 - 1.5, cy - h / 2 + 1.5},
                                      {cx + w / 2 - w * 0.1 - 1.2, cy + h / 2 - 1.5},
                                      {cx - w / 2 + w * 0.1 + 1.2, cy + h / 2 - 1.5}};
  c.FillPolygon(inner, kTeal);
  const double pitch = w * 0.17, pr = std::max(0.8, w * 0.045);
  for (int i = 0; i < 5; ++i) c.FillEllipse(cx + (i - 2) * pitch, cy - h * 0.18, pr, pr, kYellow);
  for (int i = 0; i < 4; ++i) c.FillEllipse(cx + (i - 1.5) * pitch, cy + h * 0.2, pr, pr, kYellow);
  // The two screw posts.
  c.FillEllipse(cx - w / 2 - w * 0.09, cy, w * 0.04 + 0.6, w * 0.04 + 0.6, kBlack);
  c.FillEllipse(cx + w / 2 + w * 0.09, cy, w * 0.04 + 0.6, w * 0.04 + 0.6, kBlack);
}

void Led(TArtCanvas& c, double x, double y, double r, TRgb color, bool lit) {
  if (lit) {
    for (int i = 0; i < 8; ++i) {
      const double a = i * kPi / 4;
      c.Line(x + (r + 1.5) * std::cos(a), y + (r + 1.5) * std::sin(a), x + (r + 4.5) * std::cos(a),
             y + (r + 4.5) * std::sin(a), 1, color);
    }
  }
  c.FillEllipse(x, y, r + 0.8, r + 0.8, kBlack);
  c.FillEllipse(x, y, r, r, color);
  c.FillEllipse(x - r * 0.35, y - r * 0.35, r * 0.35, r * 0.35, kWhite);
}

// A thick arrow with a black outline.
void OutlinedArrow(TArtCanvas& c, double x0, double y0, double x1, double y1, double shaft,
                   double head, TRgb color) {
  const double dx = x1 - x0, dy = y1 - y0, len = std::hypot(dx, dy), ux = dx / len, uy = dy / len;
  const double px = -uy, py = ux;
  auto arrow = [&](double grow) {
    const double s = shaft / 2 + grow, hw = head * 0.8 + grow * 1.6,
                 hx = x1 - ux * (head - grow * 0.5), hy = y1 - uy * (head - grow * 0.5);
    return std::vector<TPoint2>{{x0 - ux * grow + px * s, y0 - uy * grow + py * s},
                                {hx + px * s, hy + py * s},
                                {hx + px * hw, hy + py * hw},
                                {x1 + ux * grow * 2, y1 + uy * grow * 2},
                                {hx - px * hw, hy - py * hw},
                                {hx - px * s, hy - py * s},
                                {x0 - ux * grow - px * s, y0 - uy * grow - py * s}};
  };
  c.FillPolygon(arrow(1.2), kBlack);
  c.FillPolygon(arrow(0), color);
}

// ---- The models ---------------------------------------------------------

TRawBitmap PlasticModel() {
  TArtCanvas c(73, 48, 6);
  // Front, top and right side of a small rounded case, seen from the front
  // left and above.
  Face(c, {{3, 16}, {17, 4}, {70, 4}, {56, 16}}, kWhite);
  Face(c, {{55, 16}, {70, 4}, {70, 32}, {55, 45}}, kGrey);
  c.FillRoundRect(2, 15, 57, 46, 4, kBlack);
  c.FillRoundRect(3, 16, 56, 45, 3.4, kSilver);
  c.FillRect(5, 17, 54, 18.2, kWhite);
  SerialConnector(c, 19, 31, 16);
  c.FillEllipse(34, 31, 1.6, 1.6, kBlack);  // the hidden button
  Led(c, 43, 25, 1.8, kLime, false);
  Led(c, 49, 25, 1.8, kRed, false);
  c.Text(39, 35, "QB", 1, kNavy);
  return c.To4Bit();
}

TRawBitmap MetalModel() {
  TArtCanvas c(91, 56, 6);
  // The mounting plate with its screw holes sticks out at both sides.
  Face(c, {{1, 53}, {13, 42}, {90, 42}, {78, 53}}, kSilver);
  c.FillEllipse(6.5, 49, 2.2, 1.4, kBlack);
  c.FillEllipse(82.5, 46, 2.2, 1.4, kBlack);
  FaceShaded(c, {{10, 20}, {24, 8}, {82, 8}, {68, 20}}, VerticalShader(kWhite, kSilver, 8, 20));
  FaceShaded(c, {{67, 20}, {82, 8}, {82, 38}, {67, 50}},
             VerticalShader(kGrey, Rgb(0x606060), 8, 50));
  FaceShaded(c, {{10, 20}, {68, 20}, {68, 50}, {10, 50}},
             VerticalShader(Rgb(0xD8D8D8), Rgb(0x9A9A9A), 20, 50));
  SerialConnector(c, 24, 36, 15);
  // DIP switches: a red block with four levers, all OFF (down).
  c.FillRect(39, 30, 55, 42, kBlack);
  c.FillRect(40, 31, 54, 41, kRed);
  for (int i = 0; i < 4; ++i) {
    c.FillRect(41 + i * 3.4, 32, 43.4 + i * 3.4, 40, kBlack);
    c.FillRect(41.4 + i * 3.4, 36.5, 43 + i * 3.4, 39.6, kWhite);
  }
  Led(c, 60, 29, 1.8, kLime, false);
  Led(c, 60, 36, 1.8, kRed, false);
  for (double x : {13.0, 65.0}) c.FillEllipse(x, 23.5, 1.2, 1.2, kBlack);
  return c.To4Bit(true);
}

TRawBitmap ModelCircle() {
  TArtCanvas c(107, 107, 4);
  c.FillRing(53.5, 53.5, 52.5, 48.5, kMaroon);
  c.FillRing(53.5, 53.5, 51.7, 49.3, kRed);
  return c.To4Bit();
}

// ---- Help drawings ------------------------------------------------------

// A pen whose tip touches (x, y), lying towards the upper right.
void Pen(TArtCanvas& c, double x, double y, double length) {
  const double a = -50 * kPi / 180, ux = std::cos(a), uy = std::sin(a);
  const double tx = x + ux * 5, ty = y + uy * 5, ex = x + ux * length, ey = y + uy * length;
  c.Line(tx, ty, ex, ey, 7.5, kBlack);
  c.Line(tx, ty, ex, ey, 5.5, kBlue);
  c.Line(tx + ux * 3, ty + uy * 3, ex, ey, 1.4, kNavy);
  const double px = -uy, py = ux;
  c.FillPolygon({{x, y}, {tx + px * 3.6, ty + py * 3.6}, {tx - px * 3.6, ty - py * 3.6}}, kBlack);
  c.FillPolygon({{x + ux * 1.2, y + uy * 1.2},
                 {tx + px * 2.6, ty + py * 2.6},
                 {tx - px * 2.6, ty - py * 2.6}},
                kSilver);
}

void Clock(TArtCanvas& c, double cx, double cy, double r) {
  c.FillEllipse(cx, cy, r + 1, r + 1, kBlack);
  c.FillEllipse(cx, cy, r, r, kWhite);
  for (int i = 0; i < 12; ++i) {
    const double a = i * kPi / 6;
    c.Line(cx + (r - 2.5) * std::cos(a), cy + (r - 2.5) * std::sin(a), cx + (r - 0.8) * std::cos(a),
           cy + (r - 0.8) * std::sin(a), 1, kBlack);
  }
  // Five seconds marked on the dial.
  c.FillPolygon({{cx, cy},
                 {cx, cy - r + 2},
                 {cx + (r - 2) * std::sin(kPi / 6), cy - (r - 2) * std::cos(kPi / 6)}},
                kLime);
  c.Line(cx, cy, cx, cy - r + 2.5, 1.4, kBlack);
  c.Line(cx, cy, cx + (r - 3) * std::sin(kPi / 6), cy - (r - 3) * std::cos(kPi / 6), 1.4, kRed);
}

TRawBitmap InitPlasticHelp() {
  TArtCanvas c(171, 69, 4);
  // The end of the case with the serial connector, much enlarged.
  c.FillRoundRect(2, 12, 122, 67, 7, kBlack);
  c.FillRoundRect(3.5, 13.5, 120.5, 65.5, 6, kSilver);
  c.FillRect(8, 15, 116, 17, kWhite);
  SerialConnector(c, 38, 41, 40);
  // The hidden button in its hole beside the connector, pressed with a pen.
  c.FillEllipse(84, 41, 4.5, 4.5, kGrey);
  c.FillEllipse(84, 41, 3, 3, kBlack);
  Pen(c, 84.5, 40.5, 52);
  // The green LED, blinking fast once the button was held long enough.
  Led(c, 106, 57, 3, kLime, true);
  // Hold for about five seconds.
  Clock(c, 146, 24, 13);
  c.Text(134, 45, "5 S", 2, kNavy);
  OutlinedArrow(c, 138, 57, 116, 57, 2.6, 5, kYellow);
  return c.To4Bit();
}

// The front panel of the metal case. dipOn: DIP switch No. 1 stands at ON;
// plugged: the serial cable is in the connector.
TRawBitmap MetalHelp(bool dipOn, bool plugged) {
  TArtCanvas c(330, 69, 4);
  const double px0 = 70, py0 = 4, px1 = 328, py1 = 66;
  c.FillRect(px0, py0, px1, py1, kBlack);
  c.FillRect(px0 + 1.5, py0 + 1.5, px1 - 1.5, py1 - 1.5,
             VerticalShader(Rgb(0xE0E0E0), Rgb(0x909090), py0, py1));
  for (double x : {px0 + 7, px1 - 7})
    for (double y : {py0 + 7, py1 - 7}) {
      c.FillEllipse(x, y, 2.6, 2.6, kBlack);
      c.Line(x - 1.6, y, x + 1.6, y, 0.8, kSilver);
    }

  const double cx = 116, cy = 35;
  SerialConnector(c, cx, cy, 40);
  // The cable's plug: its hood covering the connector, or pulled out to the
  // left.
  const double plugRight = plugged ? cx + 27 : 44;
  const double hood = plugged ? 56 : 16, narrow = plugged ? 12 : 9;
  c.FillRect(0, cy - 4, plugRight - hood, cy + 4, kBlack);
  c.FillRect(0, cy - 2.6, plugRight - hood, cy + 2.6, kGrey);
  c.FillPolygon({{plugRight - hood - 2, cy - narrow},
                 {plugRight, cy - 14},
                 {plugRight, cy + 14},
                 {plugRight - hood - 2, cy + narrow}},
                kBlack);
  c.FillPolygon({{plugRight - hood - 1, cy - narrow + 1},
                 {plugRight - 1.2, cy - 12.8},
                 {plugRight - 1.2, cy + 12.8},
                 {plugRight - hood - 1, cy + narrow - 1}},
                VerticalShader(kSilver, kGrey, cy - 13, cy + 13));
  if (plugged) {
    c.FillEllipse(plugRight - 4, cy - 9, 1.6, 1.6, kBlack);
    c.FillEllipse(plugRight - 4, cy + 9, 1.6, 1.6, kBlack);
  } else {
    OutlinedArrow(c, 62, 14, 24, 14, 3, 6, kYellow);
  }

  // The DIP switch block: red, four levers, "ON" at the top.
  const double dx0 = 186, dy0 = 16, dx1 = 262, dy1 = 56;
  c.FillRect(dx0, dy0, dx1, dy1, kBlack);
  c.FillRect(dx0 + 1.5, dy0 + 1.5, dx1 - 1.5, dy1 - 1.5, kRed);
  c.Text(dx0 + 4, dy0 + 4, "ON", 1, kWhite);
  c.FillPolygon({{dx0 + 17, dy0 + 4}, {dx0 + 20, dy0 + 8}, {dx0 + 14, dy0 + 8}}, kWhite);
  for (int i = 0; i < 4; ++i) {
    const double sx = dx0 + 8 + i * 16, sy0 = dy0 + 12, sy1 = dy1 - 11;
    c.FillRect(sx, sy0, sx + 9, sy1, kBlack);
    const bool on = i == 0 && dipOn;
    const double ly = on ? sy0 + 1.5 : (sy0 + sy1) / 2 + 0.5;
    c.FillRect(sx + 1.5, ly, sx + 7.5, ly + (sy1 - sy0) / 2 - 2, i == 0 ? kYellow : kWhite);
    const char digit[2] = {static_cast<char>('1' + i), 0};
    c.Text(sx + 2, dy1 - 9, digit, 1, kWhite);
  }
  // Which way switch No. 1 goes.
  const double ax = dx0 + 12.5;
  if (dipOn)
    OutlinedArrow(c, ax - 24, dy0 + 28, ax - 24, dy0 + 6, 3, 6, kYellow);
  else
    OutlinedArrow(c, ax - 24, dy0 + 10, ax - 24, dy0 + 32, 3, 6, kYellow);
  const char* word = dipOn ? "ON" : "OFF";
  c.Text(ax - 32 - TArtCanvas::TextWidth(word, 1), dy0 + 16, word, 1, kBlack);

  // The LEDs and the power switch.
  Led(c, 280, 24, 3, kLime, false);
  Led(c, 280, 44, 3, kRed, false);
  c.FillRect(298, 20, 318, 50, kBlack);
  c.FillRect(300, 22, 316, 35, kGrey);
  c.FillRect(300, 35, 316, 48, Rgb(0x404040));
  c.Text(306, 25, "I", 1, kWhite);
  c.Text(305.5, 39, "O", 1, kWhite);
  return c.To4Bit();
}

// ---- Pictures of the final messages (24 bit) ----------------------------

TRawBitmap Reconnect() {
  TArtCanvas c(64, 54, 6);
  // The PBX at the top with its data output, the cable down to Quillbox.
  c.FillRoundRect(2, 2, 36, 28, 2, Rgb(0x2A2F36));
  c.FillRoundRect(3, 3, 35, 27, 1.6, VerticalShader(Rgb(0x5A6270), Rgb(0x363C46), 3, 27));
  c.Text(5.5, 6, "PBX", 1.6, Rgb(0xFFFFFF));
  for (int i = 0; i < 4; ++i) c.FillEllipse(8 + i * 6.5, 23, 1.3, 1.3, Rgb(0x30E050));
  c.Polyline({{19, 28}, {19, 42}, {38, 42}}, 3.2, Rgb(0x202020));
  c.Polyline({{19, 28}, {19, 42}, {38, 42}}, 1.6, Rgb(0x5A8AD8));
  c.FillPolygon({{38, 36}, {44, 36}, {44, 48}, {38, 48}}, Rgb(0x404040));
  c.FillRoundRect(44, 30, 63, 52, 2.5, Rgb(0x303030));
  c.FillRoundRect(45, 31, 62, 51, 2, VerticalShader(Rgb(0xF2F2F2), Rgb(0xB8B8B8), 31, 51));
  c.FillEllipse(57, 35.5, 1.7, 1.7, Rgb(0x20C040));
  c.FillEllipse(57, 35.5, 0.8, 0.8, Rgb(0xB0FFB0));
  // A tick: the device is running again.
  c.FillEllipse(50, 13, 10, 10, Rgb(0x0E5A1C));
  c.FillEllipse(50, 13, 9, 9, LitShader(Rgb(0x23A33A), 50, 13, 9));
  c.Polyline({{45, 13.5}, {48.5, 17}, {55, 9}}, 2.6, Rgb(0xFFFFFF));
  return c.To24Bit();
}

TRawBitmap Recycle() {
  TArtCanvas c(52, 32, 6);
  // A memory chip dropping into a waste bin: the flash is emptied.
  const double bx0 = 26, bx1 = 48;
  c.FillPolygon({{bx0, 9}, {bx1, 9}, {bx1 - 2.5, 31}, {bx0 + 2.5, 31}}, Rgb(0x2C3440));
  c.FillPolygon({{bx0 + 1.2, 10}, {bx1 - 1.2, 10}, {bx1 - 3.4, 30}, {bx0 + 3.4, 30}},
                HorizontalShader(Rgb(0x7C8EA8), Rgb(0x4A5A74), bx0, bx1));
  for (double x : {31.0, 37.0, 43.0}) c.Line(x, 13, x - (x - 37) * 0.1, 27.5, 1.2, Rgb(0x2C3440));
  c.FillRoundRect(bx0 - 2, 5, bx1 + 2, 9.5, 1.2, Rgb(0x2C3440));
  c.FillRoundRect(33, 2.5, 41, 6, 1, Rgb(0x2C3440));
  // The chip, tilted, with its legs.
  const double a = -25 * kPi / 180, ca = std::cos(a), sa = std::sin(a), chx = 12, chy = 14;
  auto rot = [&](double x, double y) {
    return TPoint2{chx + x * ca - y * sa, chy + x * sa + y * ca};
  };
  for (int i = 0; i < 4; ++i) {
    const double x = -6 + i * 4;
    c.FillPolygon({rot(x - 0.8, -7), rot(x + 0.8, -7), rot(x + 0.8, 7), rot(x - 0.8, 7)},
                  Rgb(0xB8B8B8));
  }
  c.FillPolygon({rot(-9, -5), rot(9, -5), rot(9, 5), rot(-9, 5)}, Rgb(0x181818));
  c.FillEllipse(rot(-6, -2.5).first, rot(-6, -2.5).second, 1, 1, Rgb(0x606060));
  // Motion towards the bin.
  for (double y : {9.0, 14.0, 19.0}) c.Line(2, y + 4, 6, y + 3, 1, Rgb(0x8090A0));
  return c.To24Bit();
}

}  // namespace

std::vector<TNamedBitmap> DrawDevicePictures() {
  return {
      {"QB_PLASTMODEL", PlasticModel()},
      {"QB_METALMODEL", MetalModel()},
      {"QB_MODELCIRCLE", ModelCircle()},
      {"QB_INITPLASTHELP", InitPlasticHelp()},
      {"QB_INITMETALHELP", MetalHelp(true, true)},
      {"QB_RESETMETALHELP", MetalHelp(false, false)},
      {"QB_RECONNECT", Reconnect()},
      {"QB_RECYCLE", Recycle()},
  };
}

namespace {

// A small case with a green light, in a 16-unit square, as the shapes it is
// made of: polygons and rectangles (two corners) filled one over the other.
// The pixels of every size and the scalable picture come from this one list.
struct TIconShape {
  bool Rect;
  std::vector<TPoint2> Points;
  TRgb Color;
};

const std::vector<TIconShape>& ProgramIconShapes() {
  static const std::vector<TIconShape> shapes = {
      {false, {{1, 6}, {5, 2}, {15, 2}, {11, 6}}, kBlack},
      {false, {{2.2, 5.6}, {5.4, 2.8}, {13.4, 2.8}, {10.6, 5.6}}, kWhite},
      {false, {{11, 6}, {15, 2}, {15, 11}, {11, 15}}, kBlack},
      {false, {{11.7, 6.3}, {14.3, 3.6}, {14.3, 10.6}, {11.7, 13.4}}, kGrey},
      {true, {{1, 6}, {12, 15}}, kBlack},
      {true, {{2, 7}, {11, 14}}, kSilver},
      {true, {{3, 9}, {7, 12}}, kTeal},
      {true, {{8, 8.5}, {10, 10.5}}, kLime},
  };
  return shapes;
}

// unit is the size of one of the square's units in pixels.
void DrawProgramIcon(TArtCanvas& c, double unit) {
  for (const TIconShape& shape : ProgramIconShapes()) {
    std::vector<TPoint2> points = shape.Points;
    for (auto& [x, y] : points) x *= unit, y *= unit;
    if (shape.Rect)
      c.FillRect(points[0].first, points[0].second, points[1].first, points[1].second, shape.Color);
    else
      c.FillPolygon(points, shape.Color);
  }
}

TRawBitmap FormIconBitmap() {
  TArtCanvas c(16, 16, 6);
  DrawProgramIcon(c, 1);
  return c.To4Bit();
}

}  // namespace

std::string DrawProgramIconRgba(int size) {
  if (size == 16) {
    // The window icon itself, pixel for pixel, so that the desktop's menu
    // and the window show the same picture.
    const TRawBitmap bmp = FormIconBitmap();
    std::string rgba(16 * 16 * 4, '\0');
    for (std::uint32_t y = 0; y < 16; ++y)
      for (std::uint32_t x = 0; x < 16; ++x) {
        const std::uint32_t rgb = bmp.Pixel(x, y);
        if (rgb == kFuchsia) continue;
        char* px = &rgba[(y * 16 + x) * 4];
        px[0] = static_cast<char>(rgb >> 16), px[1] = static_cast<char>(rgb >> 8);
        px[2] = static_cast<char>(rgb), px[3] = '\xFF';
      }
    return rgba;
  }
  TArtCanvas c(size, size, 4);
  DrawProgramIcon(c, size / 16.0);
  return c.ToRgba();
}

std::string DrawProgramIconSvg() {
  auto number = [](double v) {
    char text[32];
    std::snprintf(text, sizeof text, "%g", v);
    return std::string(text);
  };
  auto colour = [](TRgb c) {
    char text[8];
    std::snprintf(text, sizeof text, "#%02x%02x%02x", c.R, c.G, c.B);
    return std::string(text);
  };
  std::string svg =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
      "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"16\" height=\"16\" "
      "viewBox=\"0 0 16 16\">\n";
  for (const TIconShape& shape : ProgramIconShapes()) {
    const auto& p = shape.Points;
    if (shape.Rect) {
      svg += "  <rect x=\"" + number(p[0].first) + "\" y=\"" + number(p[0].second) + "\" width=\"" +
             number(p[1].first - p[0].first) + "\" height=\"" + number(p[1].second - p[0].second) +
             "\"";
    } else {
      svg += "  <polygon points=\"";
      for (std::size_t i = 0; i < p.size(); ++i)
        svg += (i ? " " : "") + number(p[i].first) + "," + number(p[i].second);
      svg += "\"";
    }
    svg += " fill=\"" + colour(shape.Color) + "\"/>\n";
  }
  return svg + "</svg>\n";
}

std::string DrawFormIcon() {
  // A 16 x 16, 16-colour icon file: directory, bitmap header (double
  // height: colour rows, then the mask), the 16 standard colours, 4-bit
  // rows bottom-up, 1-bit mask rows.
  const TRawBitmap bmp = FormIconBitmap();

  std::string ico;
  auto put16 = [&](unsigned v) {
    ico.push_back(static_cast<char>(v & 0xFF));
    ico.push_back(static_cast<char>(v >> 8));
  };
  put16(0), put16(1), put16(1);
  ico += std::string("\x10\x10\x10\x00", 4);
  put16(1), put16(4);
  AppendLe32(ico, 40 + 64 + 128 + 64);
  AppendLe32(ico, 22);
  AppendLe32(ico, 40);
  AppendLe32(ico, 16);
  AppendLe32(ico, 32);
  put16(1), put16(4);
  AppendLe32(ico, 0);
  AppendLe32(ico, 128 + 64);
  AppendLe32(ico, 0), AppendLe32(ico, 0), AppendLe32(ico, 16), AppendLe32(ico, 0);
  int count = 0;
  const std::uint32_t* palette = DefaultPalette(4, &count);
  for (int i = 0; i < count; ++i) {
    ico.push_back(static_cast<char>(palette[i] & 0xFF));
    ico.push_back(static_cast<char>(palette[i] >> 8 & 0xFF));
    ico.push_back(static_cast<char>(palette[i] >> 16 & 0xFF));
    ico.push_back('\0');
  }
  std::string mask;
  for (std::size_t y = 16; y-- > 0;) {
    std::uint32_t bits = 0;
    for (std::size_t x = 0; x < 16; ++x) {
      const unsigned char byte = static_cast<unsigned char>(bmp.Pixels[y * 8 + x / 2]);
      const int index = x % 2 == 0 ? byte >> 4 : byte & 0x0F;
      if (index == 13) bits |= 1u << (15 - x);
    }
    // Transparent pixels are black in the colour rows, set in the mask.
    for (std::size_t x = 0; x < 8; ++x) {
      unsigned char byte = static_cast<unsigned char>(bmp.Pixels[y * 8 + x]);
      if ((byte >> 4) == 13) byte &= 0x0F;
      if ((byte & 0x0F) == 13) byte &= 0xF0;
      ico.push_back(static_cast<char>(byte));
    }
    mask.push_back(static_cast<char>(bits >> 8));
    mask.push_back(static_cast<char>(bits & 0xFF));
    mask.append(2, '\0');
  }
  ico += mask;
  return ico;
}
