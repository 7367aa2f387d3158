// The program's pictures, drawn with the supersampling canvas. Every picture
// leaves its bottom-left pixel undrawn, so that fuchsia, the transparent
// colour, stands there.
#include "tools/qbres/art.h"

#include <cmath>

#include "resources/bitmap.h"
#include "resources/canvas.h"
#include "tools/qbres/art_parts.h"

namespace {

constexpr double kPi = 3.14159265358979323846;

const TRgb kWhite = Rgb(0xFFFFFF);

// Returns 2 * points corners, alternating between the outer and the inner radius. The angle starts
// at -90 degrees, which is up because y grows downwards, and moves on by 180 / points: 36 degrees
// for five points.
std::vector<TPoint2> Star(double cx, double cy, double outer, double inner, int points = 5) {
  std::vector<TPoint2> p;
  for (int i = 0; i < 2 * points; ++i) {
    const double r = i % 2 == 0 ? outer : inner;
    const double a = (-90 + 180.0 / points * i) * kPi / 180;
    p.emplace_back(cx + r * std::cos(a), cy + r * std::sin(a));
  }
  return p;
}

TRawBitmap GreenStar() {
  TArtCanvas c(12, 12, 6);
  // The dark star goes first and the smaller lit one over it, which leaves a dark rim. With the
  // centre at 6.4 the tip is at y 0.4 and the lower points at about 11.25, inside the 12 pixels.
  c.FillPolygon(Star(6, 6.4, 6.0, 2.6), Rgb(0x0B5E12));
  c.FillPolygon(Star(6, 6.4, 4.7, 1.9), LitShader(Rgb(0x2DB83A), 6, 6.4, 5));
  return c.To24Bit();
}

// Flags: 16 x 13 with the cloth on rows 1 to 11 inside a grey edge, so the
// corners stay transparent.
constexpr double kFx0 = 0, kFy0 = 1, kFx1 = 16, kFy1 = 12;

// Called after the cloth is painted, so that the edge covers whatever reached into the outermost
// pixels.
void FlagEdge(TArtCanvas& c) { c.RectOutline(kFx0, kFy0, kFx1, kFy1, 1, Rgb(0x606060)); }

TRawBitmap FlagStripes(const std::vector<TRgb>& stripes) {
  TArtCanvas c(16, 13, 6);
  // The edge takes one row at the top and one at the bottom, leaving 9: three stripes get 3 rows
  // each, two get 4.5, so their border falls in the middle of a row.
  const double h = (kFy1 - kFy0 - 2) / static_cast<double>(stripes.size());
  for (std::size_t i = 0; i < stripes.size(); ++i) {
    const auto k = static_cast<double>(i);
    c.FillRect(kFx0 + 1, kFy0 + 1 + h * k, kFx1 - 1, kFy0 + 1 + h * (k + 1), stripes[i]);
  }
  FlagEdge(c);
  return c.To24Bit();
}

TRawBitmap FlagCz() {
  TArtCanvas c(16, 13, 6);
  // The cloth inside the edge runs from x 1 to 15 and y 2 to 11, which puts the middle at 6.5.
  const double x0 = kFx0 + 1, y0 = kFy0 + 1, x1 = kFx1 - 1, y1 = kFy1 - 1, ym = (y0 + y1) / 2;
  c.FillRect(x0, y0, x1, ym, kWhite);
  c.FillRect(x0, ym, x1, y1, Rgb(0xD7141A));
  // Painted over both stripes; its tip lies at x 8, half the width of the cloth.
  c.FillPolygon({{x0, y0}, {x0 + (x1 - x0) / 2, ym}, {x0, y1}}, Rgb(0x11457E));
  FlagEdge(c);
  return c.To24Bit();
}

TRawBitmap FlagSk() {
  TArtCanvas c(16, 13, 8);
  const double x0 = kFx0 + 1, y0 = kFy0 + 1, x1 = kFx1 - 1, y1 = kFy1 - 1, h = (y1 - y0) / 3;
  c.FillRect(x0, y0, x1, y0 + h, kWhite);
  c.FillRect(x0, y0 + h, x1, y0 + 2 * h, Rgb(0x0B4EA2));
  c.FillRect(x0, y0 + 2 * h, x1, y1, Rgb(0xEE1C25));
  // The coat of arms towards the hoist: a red shield with a white rim, the
  // white double cross, blue hills.
  const double sx = 2.6, sy = 2.4, sw = 5.2, sh = 7.2;
  // Builds the outline clockwise: the top corners, the right side down to 55 % of the height, then
  // half an ellipse in nine points through the bottom to the left side. The inset also shortens
  // both radii, so the rim stays about equally wide.
  auto shield = [&](double inset) {
    std::vector<TPoint2> p = {
        {sx + inset, sy + inset}, {sx + sw - inset, sy + inset}, {sx + sw - inset, sy + sh * 0.55}};
    for (int i = 0; i <= 8; ++i) {
      const double a = i * kPi / 8;
      p.emplace_back(sx + sw / 2 + (sw / 2 - inset) * std::cos(a),
                     sy + sh * 0.55 + (sh * 0.45 - inset) * std::sin(a));
    }
    p.emplace_back(sx + inset, sy + sh * 0.55);
    return p;
  };
  c.FillPolygon(shield(0), kWhite);
  c.FillPolygon(shield(0.55), Rgb(0xEE1C25));
  const double mx = sx + sw / 2;
  c.FillEllipse(mx, sy + sh - 1.2, 2.3, 1.3, Rgb(0x0B4EA2));
  c.FillRect(mx - 0.45, sy + 1.0, mx + 0.45, sy + sh - 1.9, kWhite);
  c.FillRect(mx - 1.5, sy + 2.0, mx + 1.5, sy + 2.8, kWhite);
  c.FillRect(mx - 1.9, sy + 3.6, mx + 1.9, sy + 4.4, kWhite);
  FlagEdge(c);
  return c.To24Bit();
}

TRawBitmap FlagEn() {
  TArtCanvas c(16, 13, 8);
  const double x0 = kFx0 + 1, y0 = kFy0 + 1, x1 = kFx1 - 1, y1 = kFy1 - 1;
  const double cx = (x0 + x1) / 2, cy = (y0 + y1) / 2;
  const TRgb blue = Rgb(0x012169), red = Rgb(0xC8102E);
  c.FillRect(x0, y0, x1, y1, blue);
  c.Line(x0, y0, x1, y1, 2.2, kWhite);
  c.Line(x1, y0, x0, y1, 2.2, kWhite);
  // The red diagonals lie off-centre, counter-clockwise, as on the flag.
  c.Line(x0, y0 + 0.35, cx, cy + 0.35, 0.8, red);
  c.Line(cx, cy - 0.35, x1, y1 - 0.35, 0.8, red);
  c.Line(x1 - 0.4, y0, cx - 0.4, cy, 0.8, red);
  c.Line(cx + 0.4, cy, x0 + 0.4, y1, 0.8, red);
  // Only rows 0 and 12 need clearing; what sticks out at the left and right is covered by
  // FlagEdge.
  c.Clear(0, 0, 16, 1);  // the lines' square ends reach past the cloth
  c.Clear(0, 12, 16, 13);
  c.FillRect(cx - 1.8, y0, cx + 1.8, y1, kWhite);
  c.FillRect(x0, cy - 1.6, x1, cy + 1.6, kWhite);
  // The red cross is narrower than the white one below it: 2.0 against 3.6 upright and 1.8 against
  // 3.2 across, which leaves white borders of 0.8 and 0.7.
  c.FillRect(cx - 1.0, y0, cx + 1.0, y1, red);
  c.FillRect(x0, cy - 0.9, x1, cy + 0.9, red);
  FlagEdge(c);
  return c.To24Bit();
}

}  // namespace

std::vector<TPicture> DrawAllPictures(int scale) {
  // The scale is shared state and reaches the drawing functions no other way, so it is set before
  // the first picture and the caller's value is restored after the last.
  const int before = ArtScale();
  SetArtScale(scale);
  const std::string suffix = scale == 1 ? "" : std::string(kHiDpiSuffix);
  std::vector<TPicture> all;
  auto add = [&](const std::string& name, const TRawBitmap& bmp) {
    all.push_back({name + suffix, EncodeRawBitmap(bmp)});
  };
  add("12X12_GRNSTAR", GreenStar());
  add("FLAG_CZ", FlagCz());
  add("FLAG_DE", FlagStripes({Rgb(0x000000), Rgb(0xDD0000), Rgb(0xFFCE00)}));
  add("FLAG_EN", FlagEn());
  add("FLAG_PL", FlagStripes({kWhite, Rgb(0xDC143C)}));
  add("FLAG_SK", FlagSk());
  for (const auto& icon : DrawIcons()) add(icon.Name, icon.Bitmap);
  for (const auto& picture : DrawDevicePictures()) add(picture.Name, picture.Bitmap);
  SetArtScale(before);
  // Bypasses add because the data is already a complete icon file, not a bitmap to encode.
  if (scale == 1) all.push_back({"FORMICON", DrawFormIcon()});
  return all;
}
