#pragma once
// A small drawing surface for the program's own pictures: filled polygons,
// ellipses and strokes rendered with supersampling, resolved into a raw
// bitmap with fuchsia wherever nothing was drawn. Used by the picture
// generator of the build and for the message icons drawn at run time.
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "resources/bitmap.h"

struct TRgb {
  std::uint8_t R = 0, G = 0, B = 0;
};

constexpr TRgb Rgb(std::uint32_t rrggbb) {
  return TRgb{static_cast<std::uint8_t>(rrggbb >> 16), static_cast<std::uint8_t>(rrggbb >> 8),
              static_cast<std::uint8_t>(rrggbb)};
}

using TPoint2 = std::pair<double, double>;
using TShader = std::function<TRgb(double x, double y)>;

class TArtCanvas {
 public:
  // A width x height picture; every sample starts transparent. At a picture
  // scale above 1 (SetArtScale) it has that many pixels per unit each way,
  // while every drawing keeps its coordinates: the same picture at a
  // screen's higher pixel density.
  TArtCanvas(int width, int height, int supersample = 4);

  int Width() const { return width_; }
  int Height() const { return height_; }

  // Coordinates are in pixels of the picture; (0, 0) is the top-left corner
  // of the top-left pixel.
  void FillPolygon(const std::vector<TPoint2>& points, TRgb color);
  void FillPolygon(const std::vector<TPoint2>& points, const TShader& shader);
  void FillRect(double x0, double y0, double x1, double y1, TRgb color);
  void FillRect(double x0, double y0, double x1, double y1, const TShader& shader);
  void FillRoundRect(double x0, double y0, double x1, double y1, double radius, TRgb color);
  void FillRoundRect(double x0, double y0, double x1, double y1, double radius,
                     const TShader& shader);
  void FillEllipse(double cx, double cy, double rx, double ry, TRgb color);
  void FillEllipse(double cx, double cy, double rx, double ry, const TShader& shader);
  // A ring between the radii (an outline of width outer - inner).
  void FillRing(double cx, double cy, double outer, double inner, TRgb color);
  // A thick straight line with square ends; a polyline joins its points.
  void Line(double x0, double y0, double x1, double y1, double width, TRgb color);
  void Polyline(const std::vector<TPoint2>& points, double width, TRgb color);
  // An arc from angle a0 to a1 (degrees, 0 = right, counter-clockwise as on
  // screen with y down: 90 = up).
  void Arc(double cx, double cy, double r, double a0, double a1, double width, TRgb color);
  void RectOutline(double x0, double y0, double x1, double y1, double width, TRgb color);
  // Text in the built-in 5 x 7 pixel font (digits, capital letters and a
  // few signs), each font pixel `scale` picture pixels big.
  void Text(double x, double y, std::string_view text, double scale, TRgb color);
  static double TextWidth(std::string_view text, double scale);
  // Makes what the polygon covers transparent again.
  void ErasePolygon(const std::vector<TPoint2>& points);
  // Makes the pixel area transparent again (whole pixels).
  void Clear(int x0, int y0, int x1, int y1);

  // The picture as a 24-bit raw bitmap: a pixel covered by at least half of
  // its samples gets their average colour, any other pixel fuchsia.
  TRawBitmap To24Bit() const;
  // The picture as rows of red, green, blue and alpha bytes, top row first,
  // the alpha being the share of a pixel's samples that were drawn: for
  // pictures outside the program (the desktop's icons), whose edges blend
  // into any background.
  std::string ToRgba() const;
  // The picture in the 16 standard colours (fuchsia, index 13, transparent;
  // fuchsia is never used for a drawn pixel). With dither, colours between
  // palette entries are mixed by an ordered pattern.
  TRawBitmap To4Bit(bool dither = false) const;

 private:
  struct Sample {
    std::uint8_t r = 0, g = 0, b = 0, set = 0;
  };
  // The mean colour of the set samples of pixel (x, y); how many are set.
  int Average(int x, int y, double& r, double& g, double& b) const;
  void Resolve(int x, int y, bool& opaque, double& r, double& g, double& b) const;
  void Scan(const std::vector<TPoint2>& points,
            const std::function<void(std::size_t index, double x, double y)>& visit);

  int scale_, width_, height_, ss_;
  std::vector<Sample> samples_;
};

// The picture scale of the canvases made from now on on this thread (1, 2);
// 1 unless set. The picture generator draws every picture once at each.
void SetArtScale(int scale);
int ArtScale();

// Shaders: lighter towards the upper left of a disc of radius r, as lit
// from there; and a vertical blend from top to bottom colour.
TShader LitShader(TRgb base, double cx, double cy, double r);
TShader VerticalShader(TRgb top, TRgb bottom, double y0, double y1);
TShader HorizontalShader(TRgb left, TRgb right, double x0, double x1);

// A 32 x 32, 24-bit message icon of the message dialog: 0 information,
// 1 confirmation (question), 2 warning, 3 error, 4 stop; fuchsia around it.
// Other indexes give an empty bitmap.
TRawBitmap BuiltInIcon(int index);
// The same drawings at another size (the 16 x 16 status icons).
TRawBitmap DrawMessageIcon(int index, int size);
