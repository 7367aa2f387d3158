/*
 * Rasterises shapes into a grid of samples finer than the picture and turns that grid into 24-bit,
 * 4-bit or RGBA pixels; the message icons at the end are drawn with it. Rectangles, ellipses,
 * strokes and text are all turned into polygons, which Scan converts to sample indexes for a fill
 * or an erase. A sample is overwritten, not blended, so shapes must be drawn from back to front,
 * and soft edges arise only when Average combines the samples of a pixel. The picture scale is a
 * per-thread setting that a canvas copies when it is constructed, so SetArtScale has to be called
 * before that.
 */
#include "resources/canvas.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "resources/packed.h"

namespace {

// Sizes and positions inside the picture are never negative; a negative one
// counts as nothing rather than wrapping round to a huge index.
std::size_t Count(int n) { return n > 0 ? static_cast<std::size_t>(n) : 0; }

// The element at column of row in a grid of rows rowLength long.
std::size_t GridIndex(int row, int rowLength, int column) {
  // Multiplying as size_t keeps large grids from overflowing int. Row 2, column 3 of a grid 10
  // long gives 23. A negative row or column lands on index 0 of its direction, so callers clip
  // their ranges first.
  return Count(row) * Count(rowLength) + Count(column);
}

constexpr double kPi = 3.14159265358979323846;

// 5 x 7 glyphs, rows top to bottom, '#' set.
struct Glyph {
  char c;
  // Each string needs at least five characters, because Text reads columns 0 to 4 without checking
  // the length.
  const char* rows[7];
};

// Searched by character, so the order does not matter. A character without an entry, such as a
// space, J or a lower-case letter, leaves a blank cell in Text.
const Glyph kFont[] = {
    {'0', {" ### ", "#   #", "#  ##", "# # #", "##  #", "#   #", " ### "}},
    {'1', {"  #  ", " ##  ", "  #  ", "  #  ", "  #  ", "  #  ", " ### "}},
    {'2', {" ### ", "#   #", "    #", "   # ", "  #  ", " #   ", "#####"}},
    {'3', {"#####", "   # ", "  #  ", "   # ", "    #", "#   #", " ### "}},
    {'4', {"   # ", "  ## ", " # # ", "#  # ", "#####", "   # ", "   # "}},
    {'5', {"#####", "#    ", "#### ", "    #", "    #", "#   #", " ### "}},
    {'6', {"  ## ", " #   ", "#    ", "#### ", "#   #", "#   #", " ### "}},
    {'7', {"#####", "    #", "   # ", "  #  ", " #   ", " #   ", " #   "}},
    {'8', {" ### ", "#   #", "#   #", " ### ", "#   #", "#   #", " ### "}},
    {'9', {" ### ", "#   #", "#   #", " ####", "    #", "   # ", " ##  "}},
    {'A', {" ### ", "#   #", "#   #", "#####", "#   #", "#   #", "#   #"}},
    {'B', {"#### ", "#   #", "#   #", "#### ", "#   #", "#   #", "#### "}},
    {'C', {" ### ", "#   #", "#    ", "#    ", "#    ", "#   #", " ### "}},
    {'D', {"#### ", "#   #", "#   #", "#   #", "#   #", "#   #", "#### "}},
    {'E', {"#####", "#    ", "#    ", "#### ", "#    ", "#    ", "#####"}},
    {'F', {"#####", "#    ", "#    ", "#### ", "#    ", "#    ", "#    "}},
    {'G', {" ### ", "#   #", "#    ", "# ###", "#   #", "#   #", " ####"}},
    {'H', {"#   #", "#   #", "#   #", "#####", "#   #", "#   #", "#   #"}},
    {'I', {" ### ", "  #  ", "  #  ", "  #  ", "  #  ", "  #  ", " ### "}},
    {'K', {"#   #", "#  # ", "# #  ", "##   ", "# #  ", "#  # ", "#   #"}},
    {'L', {"#    ", "#    ", "#    ", "#    ", "#    ", "#    ", "#####"}},
    {'M', {"#   #", "## ##", "# # #", "# # #", "#   #", "#   #", "#   #"}},
    {'N', {"#   #", "#   #", "##  #", "# # #", "#  ##", "#   #", "#   #"}},
    {'O', {" ### ", "#   #", "#   #", "#   #", "#   #", "#   #", " ### "}},
    {'P', {"#### ", "#   #", "#   #", "#### ", "#    ", "#    ", "#    "}},
    {'Q', {" ### ", "#   #", "#   #", "#   #", "# # #", "#  # ", " ## #"}},
    {'R', {"#### ", "#   #", "#   #", "#### ", "# #  ", "#  # ", "#   #"}},
    {'S', {" ####", "#    ", "#    ", " ### ", "    #", "    #", "#### "}},
    {'T', {"#####", "  #  ", "  #  ", "  #  ", "  #  ", "  #  ", "  #  "}},
    {'U', {"#   #", "#   #", "#   #", "#   #", "#   #", "#   #", " ### "}},
    {'V', {"#   #", "#   #", "#   #", "#   #", "#   #", " # # ", "  #  "}},
    {'W', {"#   #", "#   #", "#   #", "# # #", "# # #", "# # #", " # # "}},
    {'X', {"#   #", "#   #", " # # ", "  #  ", " # # ", "#   #", "#   #"}},
    {'Y', {"#   #", "#   #", " # # ", "  #  ", "  #  ", "  #  ", "  #  "}},
    {'Z', {"#####", "    #", "   # ", "  #  ", " #   ", "#    ", "#####"}},
    {'!', {"  #  ", "  #  ", "  #  ", "  #  ", "  #  ", "     ", "  #  "}},
    {'?', {" ### ", "#   #", "    #", "   # ", "  #  ", "     ", "  #  "}},
    {'.', {"     ", "     ", "     ", "     ", "     ", "     ", "  #  "}},
    {'-', {"     ", "     ", "     ", " ### ", "     ", "     ", "     "}},
    {'+', {"     ", "  #  ", "  #  ", "#####", "  #  ", "  #  ", "     "}},
    {'/', {"    #", "    #", "   # ", "  #  ", " #   ", "#    ", "#    "}},
    {':', {"     ", "  #  ", "     ", "     ", "     ", "  #  ", "     "}},
    {'>', {"#    ", " #   ", "  #  ", "   # ", "  #  ", " #   ", "#    "}},
    {'<', {"    #", "   # ", "  #  ", " #   ", "  #  ", "   # ", "    #"}},
};

const Glyph* FindGlyph(char c) {
  for (const auto& g : kFont)
    if (g.c == c) return &g;
  return nullptr;
}

std::vector<TPoint2> EllipsePoints(double cx, double cy, double rx, double ry) {
  // Eight corners per unit of the larger radius, but at least 24 so that small dots stay round:
  // radius 14.5 gives 116 corners, radius 2 gives 24. The count follows drawing units and does not
  // grow with the picture scale.
  const int n = std::max(24, static_cast<int>(std::max(rx, ry) * 8));
  std::vector<TPoint2> p;
  for (int i = 0; i < n; ++i) {
    const double a = 2 * kPi * i / n;
    p.emplace_back(cx + rx * std::cos(a), cy + ry * std::sin(a));
  }
  return p;
}

std::vector<TPoint2> RoundRectPoints(double x0, double y0, double x1, double y1, double r) {
  // Limits the radius to half the shorter side so that opposite corner centres cannot cross: a 10
  // x 4 rectangle with radius 5 gets radius 2.
  r = std::min({r, (x1 - x0) / 2, (y1 - y0) / 2});
  std::vector<TPoint2> p;
  // The centres run top right, top left, bottom left, bottom right, matching the angle ranges that
  // start at 0, 90, 180 and 270 degrees. Changing one order without the other would make the
  // outline cross itself.
  const double cx[4] = {x1 - r, x0 + r, x0 + r, x1 - r};
  const double cy[4] = {y0 + r, y0 + r, y1 - r, y1 - r};
  for (int corner = 0; corner < 4; ++corner) {
    // Both ends of the quarter circle are included, nine points per corner, so the edges that join
    // one corner to the next are the straight sides.
    for (int i = 0; i <= 8; ++i) {
      const double a = (corner * 90 + i * 90.0 / 8) * kPi / 180;
      p.emplace_back(cx[corner] + r * std::cos(a), cy[corner] - r * std::sin(a));
    }
  }
  return p;
}

// The 16 standard colours without fuchsia, for drawn pixels of 4-bit
// pictures.
constexpr std::uint32_t kStandard16[16] = {
    0x000000, 0x800000, 0x008000, 0x808000, 0x000080, 0x800080, 0x008080, 0x808080,
    0xC0C0C0, 0xFF0000, 0x00FF00, 0xFFFF00, 0x0000FF, 0xFF00FF, 0x00FFFF, 0xFFFFFF};

// Squared distance with the channels weighted by their share of brightness: being off by 10 costs
// 59 in green, 30 in red and 11 in blue. The root is left out because To4Bit merely compares the
// results.
double Distance2(double r, double g, double b, std::uint32_t c) {
  const double dr = r - (c >> 16 & 0xFF), dg = g - (c >> 8 & 0xFF), db = b - (c & 0xFF);
  return 0.30 * dr * dr + 0.59 * dg * dg + 0.11 * db * db;
}

}  // namespace

namespace {
// Separate for each thread, so one thread can draw at scale 2 while another draws at 1.
thread_local int art_scale = 1;
}  // namespace

// Values below 1 become 1, since Scan divides by the scale.
void SetArtScale(int scale) { art_scale = std::max(1, scale); }
int ArtScale() { return art_scale; }

// The stored sides are in pixels, already multiplied by the scale. samples_ is computed from them
// and therefore has to stay declared after them in the class. A 32 x 32 canvas at scale 1 with
// supersample 6 holds 32 * 32 * 36 = 36864 samples.
TArtCanvas::TArtCanvas(int width, int height, int supersample)
    : scale_(art_scale),
      width_(width * art_scale),
      height_(height * art_scale),
      ss_(supersample),
      samples_(Count(width_) * Count(height_) * Count(supersample) * Count(supersample)) {}

void TArtCanvas::FillPolygon(const std::vector<TPoint2>& points, TRgb color) {
  FillPolygon(points, [color](double, double) { return color; });
}

// The shader is asked once per covered sample, with the sample's centre in drawing units, so a
// gradient looks the same at every picture scale.
void TArtCanvas::FillPolygon(const std::vector<TPoint2>& points, const TShader& shader) {
  Scan(points, [&](std::size_t index, double x, double y) {
    const TRgb c = shader(x, y);
    samples_[index] = Sample{c.R, c.G, c.B, 1};
  });
}

// Resetting the whole sample also clears its set flag, so Average no longer counts it.
void TArtCanvas::ErasePolygon(const std::vector<TPoint2>& points) {
  Scan(points, [&](std::size_t index, double, double) { samples_[index] = Sample{}; });
}

// Even-odd scan conversion: for each sample row, finds where the outline crosses the row's centre
// line and visits the samples between the first and second crossing, the third and fourth, and so
// on. The outline closes itself from the last point to the first, and its direction does not
// matter.
void TArtCanvas::Scan(const std::vector<TPoint2>& points,
                      const std::function<void(std::size_t index, double x, double y)>& visit) {
  if (points.size() < 3) return;
  const int rows = height_ * ss_, cols = width_ * ss_;
  // Samples per unit of the drawing's coordinates.
  const int f = ss_ * scale_;
  double minY = points[0].second, maxY = minY;
  for (const auto& p : points) minY = std::min(minY, p.second), maxY = std::max(maxY, p.second);
  // The row range is cut to the canvas here and the columns are cut below, so shapes may extend
  // past the edges. A row that the outline misses just finds no crossings.
  const int j0 = std::max(0, static_cast<int>(std::floor(minY * f)));
  const int j1 = std::min(rows - 1, static_cast<int>(std::ceil(maxY * f)));
  std::vector<double> xs;
  for (int j = j0; j <= j1; ++j) {
    const double y = (j + 0.5) / f;
    xs.clear();
    for (std::size_t k = 0; k < points.size(); ++k) {
      const auto& a = points[k];
      const auto& b = points[(k + 1) % points.size()];
      // The lower y of an edge counts and the upper one does not. With edges from y 0 to 4 and
      // from 4 to 8, the row at y = 4 meets the second alone, so a shared corner is not counted
      // twice and the crossings stay paired. A horizontal edge fails both tests, which also keeps
      // the division from having a zero divisor.
      if ((a.second <= y && y < b.second) || (b.second <= y && y < a.second))
        xs.push_back(a.first + (y - a.second) * (b.first - a.first) / (b.second - a.second));
    }
    std::sort(xs.begin(), xs.end());
    for (std::size_t k = 0; k + 1 < xs.size(); k += 2) {
      // Takes samples whose centre is at or right of the left crossing and left of the right one.
      // With f = 4, a span from 1.0 to 2.0 gives ceil(3.5) = 4 up to ceil(7.5) - 1 = 7, and a
      // neighbour starting at 2.0 begins at sample 8, so touching shapes neither overlap nor leave
      // a gap.
      const int i0 = std::max(0, static_cast<int>(std::ceil(xs[k] * f - 0.5)));
      const int i1 = std::min(cols - 1, static_cast<int>(std::ceil(xs[k + 1] * f - 0.5)) - 1);
      for (int i = i0; i <= i1; ++i) visit(GridIndex(j, cols, i), (i + 0.5) / f, y);
    }
  }
}

void TArtCanvas::FillRect(double x0, double y0, double x1, double y1, TRgb color) {
  FillPolygon({{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}}, color);
}
void TArtCanvas::FillRect(double x0, double y0, double x1, double y1, const TShader& shader) {
  FillPolygon({{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}}, shader);
}
void TArtCanvas::FillRoundRect(double x0, double y0, double x1, double y1, double r, TRgb color) {
  FillPolygon(RoundRectPoints(x0, y0, x1, y1, r), color);
}
void TArtCanvas::FillRoundRect(double x0, double y0, double x1, double y1, double r,
                               const TShader& shader) {
  FillPolygon(RoundRectPoints(x0, y0, x1, y1, r), shader);
}
void TArtCanvas::FillEllipse(double cx, double cy, double rx, double ry, TRgb color) {
  FillPolygon(EllipsePoints(cx, cy, rx, ry), color);
}
void TArtCanvas::FillEllipse(double cx, double cy, double rx, double ry, const TShader& shader) {
  FillPolygon(EllipsePoints(cx, cy, rx, ry), shader);
}

void TArtCanvas::FillRing(double cx, double cy, double outer, double inner, TRgb color) {
  // Even-odd filling of both circles leaves the hole.
  std::vector<TPoint2> p = EllipsePoints(cx, cy, outer, outer);
  const std::vector<TPoint2> q = EllipsePoints(cx, cy, inner, inner);
  const std::size_t n = p.size();
  // Joins the circles into one outline: round the outer one back to its start, across to the inner
  // one, round that in reverse, and back along the same bridge. The bridge is walked twice, so its
  // two crossings coincide and leave the filled span whole. Index n is the copy of the first outer
  // point added here.
  p.push_back(p[0]);
  p.insert(p.end(), q.rbegin(), q.rend());
  p.push_back(q.back());
  p.push_back(p[n]);
  FillPolygon(p, color);
}

void TArtCanvas::Line(double x0, double y0, double x1, double y1, double w, TRgb color) {
  const double dx = x1 - x0, dy = y1 - y0, len = std::hypot(dx, dy);
  // A line without length has no direction, and dividing by its length would spoil the corners, so
  // nothing is drawn.
  if (len == 0) return;
  // (nx, ny) is half the width across the line and (ex, ey) half the width along it, which
  // lengthens both ends. A line from (2, 5) to (8, 5) of width 2 covers x 1 to 9 and y 4 to 6.
  const double nx = -dy / len * w / 2, ny = dx / len * w / 2;
  const double ex = dx / len * w / 2, ey = dy / len * w / 2;
  FillPolygon({{x0 + nx - ex, y0 + ny - ey},
               {x1 + nx + ex, y1 + ny + ey},
               {x1 - nx + ex, y1 - ny + ey},
               {x0 - nx - ex, y0 - ny - ey}},
              color);
}

// The lengthened ends of Line overlap at each joint and fill the outer corner of a right angle.
// Fewer than two points draw nothing.
void TArtCanvas::Polyline(const std::vector<TPoint2>& p, double w, TRgb color) {
  for (std::size_t i = 0; i + 1 < p.size(); ++i)
    Line(p[i].first, p[i].second, p[i + 1].first, p[i + 1].second, w, color);
}

void TArtCanvas::Arc(double cx, double cy, double r, double a0, double a1, double w, TRgb color) {
  // About one straight piece per 6 degrees and at least 6 pieces: from 160 to -90 degrees gives
  // 250 / 6, cut to 41. When a1 is below a0 the arc runs clockwise.
  const int n = std::max(6, static_cast<int>(std::abs(a1 - a0) / 6));
  for (int i = 0; i < n; ++i) {
    const double s = (a0 + (a1 - a0) * i / n) * kPi / 180,
                 e = (a0 + (a1 - a0) * (i + 1) / n) * kPi / 180;
    // Segments overlap a little so that no seam shows.
    const double ro = r + w / 2, ri = r - w / 2;
    FillPolygon({{cx + ro * std::cos(s), cy - ro * std::sin(s)},
                 {cx + ro * std::cos(e), cy - ro * std::sin(e)},
                 {cx + ri * std::cos(e), cy - ri * std::sin(e)},
                 {cx + ri * std::cos(s), cy - ri * std::sin(s)}},
                color);
  }
}

void TArtCanvas::RectOutline(double x0, double y0, double x1, double y1, double w, TRgb color) {
  FillRect(x0, y0, x1, y0 + w, color);
  FillRect(x0, y1 - w, x1, y1, color);
  // The side strips stop short of the top and bottom ones, which already cover the corners.
  FillRect(x0, y0 + w, x0 + w, y1 - w, color);
  FillRect(x1 - w, y0 + w, x1, y1 - w, color);
}

void TArtCanvas::Text(double x, double y, std::string_view text, double scale, TRgb color) {
  for (char c : text) {
    if (const Glyph* g = FindGlyph(c)) {
      for (int row = 0; row < 7; ++row)
        for (int col = 0; col < 5; ++col)
          if (g->rows[row][col] == '#')
            FillRect(x + col * scale, y + row * scale, x + (col + 1) * scale, y + (row + 1) * scale,
                     color);
    }
    // Five columns of glyph plus one blank. The step is taken for unknown characters too, which
    // keeps the text in line with TextWidth.
    x += 6 * scale;
  }
}

double TArtCanvas::TextWidth(std::string_view text, double scale) {
  // The blank column after the last character is not counted: "STOP" at scale 1 is 6 * 4 - 1 = 23
  // wide. Empty text is handled apart because the formula would give -1.
  return text.empty() ? 0 : (6 * static_cast<double>(text.size()) - 1) * scale;
}

void TArtCanvas::Clear(int x0, int y0, int x1, int y1) {
  // From drawing units to pixels; the loops then clip to the picture and go on to samples. The
  // right and bottom limits are exclusive: Clear(0, 0, 2, 1) at picture scale 2 with supersample 4
  // resets 4 x 2 pixels, which is 16 x 8 samples.
  x0 *= scale_, y0 *= scale_, x1 *= scale_, y1 *= scale_;
  for (int y = std::max(0, y0 * ss_); y < std::min(height_, y1) * ss_; ++y)
    for (int x = std::max(0, x0 * ss_); x < std::min(width_, x1) * ss_; ++x)
      samples_[GridIndex(y, width_ * ss_, x)] = Sample{};
}

// Averages over the drawn samples alone, so a partly covered edge pixel keeps the shape's own
// colour instead of being darkened by empty samples. With none drawn the colour stays 0 and
// nothing is divided.
int TArtCanvas::Average(int x, int y, double& r, double& g, double& b) const {
  int count = 0;
  r = g = b = 0;
  for (int j = 0; j < ss_; ++j)
    for (int i = 0; i < ss_; ++i) {
      const Sample& s = samples_[GridIndex(y * ss_ + j, width_ * ss_, x * ss_ + i)];
      if (!s.set) continue;
      ++count;
      r += s.r, g += s.g, b += s.b;
    }
  if (count) r /= count, g /= count, b /= count;
  return count;
}

void TArtCanvas::Resolve(int x, int y, bool& opaque, double& r, double& g, double& b) const {
  // Compares in whole numbers: with supersample 6 a pixel has 36 samples, so 18 drawn ones make it
  // opaque and 17 do not. The colour is filled in either way, so callers must look at opaque
  // first.
  opaque = Average(x, y, r, g, b) * 2 >= ss_ * ss_;
}

TRawBitmap TArtCanvas::To24Bit() const {
  TRawBitmap bmp;
  bmp.Width = static_cast<std::uint32_t>(width_);
  bmp.Height = static_cast<std::uint32_t>(height_);
  bmp.BitsPerPixel = 24;
  bmp.Pixels.resize(RawRowSize(bmp.Width, 24) * bmp.Height);
  for (int y = 0; y < height_; ++y)
    for (int x = 0; x < width_; ++x) {
      bool opaque;
      double r, g, b;
      Resolve(x, y, opaque, r, g, b);
      // Fuchsia stays in place for a pixel that is not opaque.
      unsigned char px[3] = {0xFF, 0x00, 0xFF};
      if (opaque) {
        px[0] = static_cast<unsigned char>(std::lround(b));
        px[1] = static_cast<unsigned char>(std::lround(g));
        px[2] = static_cast<unsigned char>(std::lround(r));
        // A drawn pixel must never read as the transparent colour.
        if (px[0] == 0xFF && px[1] == 0x00 && px[2] == 0xFF) px[1] = 0x01;
      }
      // Addresses the rows as exactly three bytes per pixel without padding, which has to agree
      // with RawRowSize for 24 bits.
      std::memcpy(&bmp.Pixels[GridIndex(y, width_, x) * 3], px, 3);
    }
  return bmp;
}

std::string TArtCanvas::ToRgba() const {
  std::string rgba(Count(width_) * Count(height_) * 4, '\0');
  for (int y = 0; y < height_; ++y)
    for (int x = 0; x < width_; ++x) {
      double r, g, b;
      const int count = Average(x, y, r, g, b);
      // The buffer starts as zeros, so a pixel without drawn samples stays fully transparent.
      if (count == 0) continue;
      char* px = &rgba[GridIndex(y, width_, x) * 4];
      px[0] = static_cast<char>(std::lround(r));
      px[1] = static_cast<char>(std::lround(g));
      px[2] = static_cast<char>(std::lround(b));
      // Coverage goes into alpha alone and the colour is not multiplied by it: 8 of 16 samples
      // give 127.5, rounded to 128.
      px[3] = static_cast<char>(std::lround(255.0 * count / (ss_ * ss_)));
    }
  return rgba;
}

TRawBitmap TArtCanvas::To4Bit(bool dither) const {
  static const int kBayer[4][4] = {{0, 8, 2, 10}, {12, 4, 14, 6}, {3, 11, 1, 9}, {15, 7, 13, 5}};
  TRawBitmap bmp;
  bmp.Width = static_cast<std::uint32_t>(width_);
  bmp.Height = static_cast<std::uint32_t>(height_);
  bmp.BitsPerPixel = 4;
  const std::size_t row = RawRowSize(bmp.Width, 4);
  bmp.Pixels.assign(row * bmp.Height, '\0');
  for (int y = 0; y < height_; ++y)
    for (int x = 0; x < width_; ++x) {
      bool opaque;
      double r, g, b;
      Resolve(x, y, opaque, r, g, b);
      // The transparent index, kept unless the pixel is opaque; the search below replaces it for
      // each opaque pixel.
      int index = 13;
      if (opaque) {
        if (dither) {
          // Turns the table's 0 to 15 into offsets from -0.469 to 0.469, so the shift runs from
          // -22.5 to 22.5 and averages zero over a 4 x 4 block. All three channels get the same
          // shift, which changes brightness rather than hue until a channel is clamped.
          const double t = (kBayer[y % 4][x % 4] + 0.5) / 16.0 - 0.5;
          const double amount = 48;
          r = std::clamp(r + t * amount, 0.0, 255.0);
          g = std::clamp(g + t * amount, 0.0, 255.0);
          b = std::clamp(b + t * amount, 0.0, 255.0);
        }
        double best = 1e18;
        for (int k = 0; k < 16; ++k) {
          if (k == 13) continue;
          const double d = Distance2(r, g, b, kStandard16[k]);
          // The strict comparison lets the lower index win a tie.
          if (d < best) best = d, index = k;
        }
      }
      unsigned char& byte =
          reinterpret_cast<unsigned char&>(bmp.Pixels[row * Count(y) + Count(x / 2)]);
      // An even x goes into the high nibble and an odd x into the low one, keeping the other half
      // of the byte: pixel 5 is the low nibble of byte 2.
      byte = x % 2 == 0 ? static_cast<unsigned char>((byte & 0x0F) | index << 4)
                        : static_cast<unsigned char>((byte & 0xF0) | index);
    }
  return bmp;
}

// ---- Message icons ------------------------------------------------------

TShader LitShader(TRgb base, double cx, double cy, double r) {
  return [=](double x, double y) {
    // Distance from a highlight placed 0.35 r left of and above the centre, measured in units of
    // 1.6 r, so r must not be zero. The values are captured by copy, so the shader can outlive
    // this call.
    const double d = std::hypot(x - (cx - r * 0.35), y - (cy - r * 0.35)) / (r * 1.6);
    const double k = std::clamp(1.35 - d, 0.7, 1.35);
    auto ch = [&](std::uint8_t v) {
      // Above k = 1 some white is added, so that even a channel of 0 brightens near the highlight.
      // A channel of 100 becomes about 135 + 42 = 177 at the highlight and 70 at the far lower
      // right edge, where k is held at 0.7.
      return static_cast<std::uint8_t>(std::clamp(v * k + (k > 1 ? (k - 1) * 120 : 0), 0.0, 255.0));
    };
    return TRgb{ch(base.R), ch(base.G), ch(base.B)};
  };
}

// Positions outside 0 to 1 take the nearer end colour, so shapes may reach past a gradient. The
// difference is computed as int and may be negative: 200 to 100 at 0.25 gives 175.
static TRgb Blend(TRgb a, TRgb b, double t) {
  t = std::clamp(t, 0.0, 1.0);
  auto mix = [t](std::uint8_t x, std::uint8_t y) {
    return static_cast<std::uint8_t>(std::lround(x + (y - x) * t));
  };
  return TRgb{mix(a.R, b.R), mix(a.G, b.G), mix(a.B, b.B)};
}

TShader VerticalShader(TRgb top, TRgb bottom, double y0, double y1) {
  // y0 and y1 must differ, because the position is divided by their distance.
  return [=](double, double y) { return Blend(top, bottom, (y - y0) / (y1 - y0)); };
}

TShader HorizontalShader(TRgb left, TRgb right, double x0, double x1) {
  return [=](double x, double) { return Blend(left, right, (x - x0) / (x1 - x0)); };
}

namespace {
const auto Lit = LitShader;
}  // namespace

// The canvas also applies the thread's picture scale, so at scale 2 a size of 16 yields a bitmap
// of 32 x 32 pixels.
TRawBitmap DrawMessageIcon(int index, int size) {
  if (index < 0 || index > 4 || size < 8) return {};
  TArtCanvas c(size, size, 6);
  const double s = size / 32.0;  // drawn on a 32-unit grid
  // With the rim of 0.8 the discs reach 15.3 units from the centre, leaving 0.7 free on each side
  // of the 32-unit grid.
  const double cx = 16 * s, cy = 16 * s, r = 14.5 * s;
  const TRgb white = Rgb(0xFFFFFF), black = Rgb(0x000000);
  switch (index) {
    case 0: {  // information: a blue disc with a white "i"
      // The larger dark disc goes first; the lit disc painted over it leaves a dark rim 0.8 units
      // wide.
      c.FillEllipse(cx, cy, r + 0.8 * s, r + 0.8 * s, Rgb(0x0A2D6E));
      c.FillEllipse(cx, cy, r, r, Lit(Rgb(0x1F5FC8), cx, cy, r));
      c.FillEllipse(cx, 9 * s, 2.4 * s, 2.4 * s, white);
      c.FillPolygon({{12.5 * s, 13.2 * s},
                     {18.2 * s, 13.2 * s},
                     {18.2 * s, 22.5 * s},
                     {20 * s, 22.5 * s},
                     {20 * s, 25 * s},
                     {12.2 * s, 25 * s},
                     {12.2 * s, 22.5 * s},
                     {14 * s, 22.5 * s},
                     {14 * s, 15.6 * s},
                     {12.5 * s, 15.6 * s}},
                    white);
      break;
    }
    case 1: {  // confirmation: a green-blue disc with a white question mark
      c.FillEllipse(cx, cy, r + 0.8 * s, r + 0.8 * s, Rgb(0x0B4A3A));
      c.FillEllipse(cx, cy, r, r, Lit(Rgb(0x1C8C6E), cx, cy, r));
      // Runs clockwise from the left over the top to the bottom of the circle, ending at y = 11.8
      // + 4.6 = 16.4, where the stem takes over. The stem's lower end reaches 21.4 and the dot
      // starts at 22.1, which keeps them apart.
      c.Arc(16 * s, 11.8 * s, 4.6 * s, 160, -90, 3.2 * s, white);
      c.Line(16 * s, 16.2 * s, 16 * s, 19.8 * s, 3.2 * s, white);
      c.FillEllipse(16 * s, 24.2 * s, 2.1 * s, 2.1 * s, white);
      break;
    }
    case 2: {  // warning: a yellow triangle with a black exclamation mark
      const std::vector<TPoint2> outer = {
          {16 * s, 1.2 * s}, {31.2 * s, 29.5 * s}, {0.8 * s, 29.5 * s}};
      const std::vector<TPoint2> inner = {
          {16 * s, 4.2 * s}, {28.6 * s, 27.8 * s}, {3.4 * s, 27.8 * s}};
      c.FillPolygon(outer, Rgb(0x5A4300));
      // Green alone varies with height, from about 226 at the tip to 173 at the base, so the
      // yellow turns slightly orange downwards.
      c.FillPolygon(inner, [s](double, double y) {
        const double k = std::clamp(1.15 - y / (32 * s) * 0.35, 0.8, 1.15);
        return TRgb{255, static_cast<std::uint8_t>(std::clamp(205 * k, 0.0, 255.0)), 20};
      });
      c.FillPolygon(
          {{14.3 * s, 10 * s}, {17.7 * s, 10 * s}, {17 * s, 20.5 * s}, {15 * s, 20.5 * s}}, black);
      c.FillEllipse(16 * s, 24 * s, 1.9 * s, 1.9 * s, black);
      break;
    }
    case 3: {  // error: a red disc with a white cross
      c.FillEllipse(cx, cy, r + 0.8 * s, r + 0.8 * s, Rgb(0x5C0A0A));
      c.FillEllipse(cx, cy, r, r, Lit(Rgb(0xC81E1E), cx, cy, r));
      c.Line(10.5 * s, 10.5 * s, 21.5 * s, 21.5 * s, 3.6 * s, white);
      c.Line(21.5 * s, 10.5 * s, 10.5 * s, 21.5 * s, 3.6 * s, white);
      break;
    }
    case 4: {  // stop: a red octagon with a white rim and the word STOP
      std::vector<TPoint2> oct, in;
      // Starting at 22.5 degrees puts flat sides at the top, bottom, left and right instead of
      // corners.
      for (int i = 0; i < 8; ++i) {
        const double a = (22.5 + 45 * i) * kPi / 180;
        oct.emplace_back(cx + 15.6 * s * std::cos(a), cy + 15.6 * s * std::sin(a));
        in.emplace_back(cx + 13.6 * s * std::cos(a), cy + 13.6 * s * std::sin(a));
      }
      c.FillPolygon(oct, Rgb(0x6E0A0A));
      std::vector<TPoint2> rim;
      for (int i = 0; i < 8; ++i) {
        const double a = (22.5 + 45 * i) * kPi / 180;
        rim.emplace_back(cx + 14.9 * s * std::cos(a), cy + 14.9 * s * std::sin(a));
      }
      // The three octagons must be painted from large to small, corner radius 15.6, 14.9 and 13.6:
      // what stays visible is a thin dark edge, the white rim and the red face.
      c.FillPolygon(rim, white);
      c.FillPolygon(in, VerticalShader(Rgb(0xE02828), Rgb(0xA00C0C), cy - 13.6 * s, cy + 13.6 * s));
      // Below 24 the font pixels would be smaller than 0.75 of a unit, too fine to read, so a
      // plain white bar stands for the word.
      if (size >= 24) {
        const double scale = size / 32.0;
        // Centres 23 x 7 font pixels: at size 32 the word spans x 4.5 to 27.5 and y 12.5 to 19.5.
        c.Text(cx - TArtCanvas::TextWidth("STOP", scale) / 2, cy - 3.5 * scale, "STOP", scale,
               white);
      } else {
        // The bar is 16 x 5.12 grid units, which is 8 x 2.56 at size 16.
        c.FillRect(cx - 5 * s * 1.6, cy - 1.6 * s * 1.6, cx + 5 * s * 1.6, cy + 1.6 * s * 1.6,
                   white);
      }
      break;
    }
  }
  TRawBitmap bmp = c.To24Bit();
  return bmp;
}

// The thread's picture scale applies here too: at scale 2 the bitmap measures 64 x 64.
TRawBitmap BuiltInIcon(int index) { return DrawMessageIcon(index, 32); }
