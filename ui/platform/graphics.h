#pragma once
// Colours, fonts, pens, brushes, bitmaps with scan lines and the canvas that
// draws on them. Colours are the framework's: 0x00BBGGRR for fixed colours,
// and named system colours (button face, window, highlight ...) that resolve
// to the desktop palette only when something is drawn, so code may compare a
// control's colour with clWindow or clBtnFace as the program's rules do.
#include <QColor>
#include <QFont>
#include <QIcon>
#include <QImage>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "util/geometry.h"

using TColor = std::int32_t;

// Fixed colours (blue in the high byte, red in the low byte).
constexpr TColor clBlack = 0x000000, clMaroon = 0x000080, clGreen = 0x008000, clOlive = 0x008080,
                 clNavy = 0x800000, clPurple = 0x800080, clTeal = 0x808000, clGray = 0x808080,
                 clSilver = 0xC0C0C0, clRed = 0x0000FF, clLime = 0x00FF00, clYellow = 0x00FFFF,
                 clBlue = 0xFF0000, clFuchsia = 0xFF00FF, clAqua = 0xFFFF00, clWhite = 0xFFFFFF;
constexpr TColor clNone = 0x1FFFFFFF, clDefault = 0x20000000;

// System colours: a flag and the desktop colour index.
constexpr TColor clSystemColor = static_cast<TColor>(0xFF000000u);
constexpr TColor clScrollBar = clSystemColor | 0, clBackground = clSystemColor | 1,
                 clActiveCaption = clSystemColor | 2, clInactiveCaption = clSystemColor | 3,
                 clMenu = clSystemColor | 4, clWindow = clSystemColor | 5,
                 clWindowFrame = clSystemColor | 6, clMenuText = clSystemColor | 7,
                 clWindowText = clSystemColor | 8, clCaptionText = clSystemColor | 9,
                 clActiveBorder = clSystemColor | 10, clInactiveBorder = clSystemColor | 11,
                 clAppWorkSpace = clSystemColor | 12, clHighlight = clSystemColor | 13,
                 clHighlightText = clSystemColor | 14, clBtnFace = clSystemColor | 15,
                 clBtnShadow = clSystemColor | 16, clGrayText = clSystemColor | 17,
                 clBtnText = clSystemColor | 18, clInactiveCaptionText = clSystemColor | 19,
                 clBtnHighlight = clSystemColor | 20, cl3DDkShadow = clSystemColor | 21,
                 cl3DLight = clSystemColor | 22, clInfoText = clSystemColor | 23,
                 clInfoBk = clSystemColor | 24;

constexpr TColor RGBColor(int r, int g, int b) { return (b << 16) | (g << 8) | r; }
// A system colour resolved through the application palette; a fixed colour as
// it is. clNone and clDefault give an invalid QColor.
QColor ToQColor(TColor color);
// The framework value of an opaque Qt colour.
TColor FromQColor(const QColor& color);

// The family that replaces "MS Sans Serif" and empty names: the desktop's
// default sans-serif unless set (tests set "DejaVu Sans" for stable metrics).
void SetUiFontFamily(std::string family);
std::string UiFontFamily();

enum TFontStyle : unsigned { fsBold = 1, fsItalic = 2, fsUnderline = 4, fsStrikeOut = 8 };
using TFontStyles = unsigned;
constexpr int DEFAULT_CHARSET = 1, SYMBOL_CHARSET = 2;

// A font as the framework describes it. Height is the pixel height of the
// characters (the sign of the framework's negative heights is ignored).
class TFont {
 public:
  std::string Name() const { return name_; }
  void SetName(std::string name);
  int Height() const { return height_; }
  void SetHeight(int pixels);
  void SetSize(int points);
  TFontStyles Style() const { return style_; }
  void SetStyle(TFontStyles style);
  TColor Color() const { return color_; }
  void SetColor(TColor color);
  void SetCharset(int charset);
  void Assign(const TFont& other);
  bool operator==(const TFont& other) const;

  QFont ToQFont() const;
  // Told after every change (controls re-apply the font).
  std::function<void()> OnChange;

 private:
  void Changed();
  std::string name_ = "MS Sans Serif";
  int height_ = 11;
  TFontStyles style_ = 0;
  TColor color_ = clWindowText;
  int charset_ = DEFAULT_CHARSET;
};

enum class TPenStyle { Solid, Clear };
struct TPen {
  TColor Color = clBlack;
  int Width = 1;
  TPenStyle Style = TPenStyle::Solid;
};
enum class TBrushStyle { Solid, Clear };
struct TBrush {
  TColor Color = clWhite;
  TBrushStyle Style = TBrushStyle::Solid;
};

// A rectangle in the framework's sense: Right and Bottom lie just outside.
struct TRect {
  int Left = 0, Top = 0, Right = 0, Bottom = 0;
  int Width() const { return Right - Left; }
  int Height() const { return Bottom - Top; }
};
inline TRect Rect(int l, int t, int r, int b) { return TRect{l, t, r, b}; }

enum class TPixelFormat { Device, Bit1, Bit4, Bit8, Bit16, Bit24, Bit32 };
// Bytes one row holds in the device-independent layout (no padding), 0 for
// Device.
int RowBytes(TPixelFormat format, int width);

class TBitmap;

// Draws on a bitmap. The framework's canvas keeps pen, brush and font as
// state; so does this one, and every operation opens its own painter.
class TCanvas {
 public:
  explicit TCanvas(TBitmap& target) : target_(target) {}
  TFont Font;
  TPen Pen;
  TBrush Brush;

  int TextWidth(const std::string& text) const;
  int TextHeight(const std::string& text) const;
  // Text with its top-left corner at (x, y); the brush decides whether the
  // text cell is filled first (solid) or left as it is (clear).
  void TextOut(int x, int y, const std::string& text);
  void FillRect(const TRect& r);   // brush colour, no outline
  void FrameRect(const TRect& r);  // one-pixel frame in the brush colour
  // Outline in the pen, inside filled with the brush, Right/Bottom excluded.
  void Rectangle(int x1, int y1, int x2, int y2);
  TColor Pixel(int x, int y) const;
  void SetPixel(int x, int y, TColor color);
  // Draws bitmap at (x, y); transparent bitmaps leave their key colour out.
  void Draw(int x, int y, const TBitmap& bitmap);
  // The device pixels per logical pixel of the bitmap drawn on.
  qreal DevicePixelRatio() const;

 private:
  TBitmap& target_;
};

// A bitmap with the pixel formats of the packed images. Rows of the 1-, 16-,
// 24- and 32-bit formats are in the device-independent layout (24 bits: blue,
// green, red), reached through ScanLine; 4 bits keep two pixels per byte with
// the left one in the high nibble. Indexed formats use the default palettes
// (for 4 bits the standard 16 colours). Drawing on the canvas of an indexed
// bitmap first turns it into a 24-bit one. Qt paints 32-bit (and Device)
// bitmaps natively; a 24-bit target is converted on every operation, on
// Qt's worker threads for larger pictures, so draw on 32-bit bitmaps and
// keep 24 bits for scan-line work.
class TBitmap {
 public:
  TBitmap();
  TBitmap(const TBitmap& other);
  TBitmap& operator=(const TBitmap& other);
  ~TBitmap();

  int Width() const { return width_; }
  int Height() const { return height_; }
  bool Empty() const { return width_ == 0 || height_ == 0; }
  void SetSize(int width, int height);  // keeps the top-left content
  void SetWidth(int width) { SetSize(width, height_); }
  void SetHeight(int height) { SetSize(width_, height); }
  TPixelFormat PixelFormat() const { return format_; }
  void SetPixelFormat(TPixelFormat format);  // converts the content
  // The bytes of row y (0 = top); null outside the bitmap or for Device.
  std::uint8_t* ScanLine(int y);

  // Transparent drawing by a key colour: the colour of the bottom-left pixel
  // unless a fixed colour is set.
  bool Transparent = false;
  void SetTransparentColor(TColor color);  // fixes the key colour
  TColor TransparentColor() const;

  void Assign(const TBitmap& other);
  bool SaveToFile(const std::string& path) const;  // by extension (".png")
  void Clear() { SetSize(0, 0); }

  TCanvas& Canvas();

  // The pixels as Qt sees them (an indexed image for 1, 4 and 8 bits).
  const QImage& Image() const;
  void SetImage(const QImage& image);  // the bitmap becomes 24- or 32-bit
  // The image with the key colour turned fully transparent when Transparent.
  QImage DrawableImage() const;

  // Device pixels per logical pixel. A bitmap drawn for a screen at a
  // higher ratio holds that many pixels per logical pixel each way, so that
  // what its canvas draws (text above all) is sharp there; sizes and
  // coordinates of the canvas stay logical, the rows of ScanLine and the
  // pixels of Pixel and SetPixel are device pixels. Content is kept,
  // scaled. 1 for every bitmap that is not asked otherwise.
  qreal DevicePixelRatio() const { return ratio_; }
  void SetDevicePixelRatio(qreal ratio);

  // Told after content or size changes (images repaint).
  std::function<void()> OnChange;
  void Changed();

 private:
  friend class TCanvas;
  QImage& PaintTarget();  // 24-bit image ready for a painter
  void SyncPacked() const;
  void PackFromImage();  // the 4-bit rows anew from the (expanded) image
  static QImage::Format QtFormat(TPixelFormat f);

  int width_ = 0, height_ = 0;
  TPixelFormat format_ = TPixelFormat::Device;
  mutable QImage image_;
  std::vector<std::uint8_t> packed4_;
  mutable bool packed_dirty_ = false;
  bool fixed_key_ = false;
  TColor key_ = clNone;
  TCanvas* canvas_ = nullptr;
  qreal ratio_ = 1;
};

// An icon of a window or of a menu item.
class TIcon {
 public:
  bool Empty() const { return icon_.isNull(); }
  // From the bytes of an icon file (or any image format Qt reads).
  bool LoadFromData(const std::string& bytes);
  const QIcon& Icon() const { return icon_; }
  void Assign(const TIcon& other) { icon_ = other.icon_; }

 private:
  QIcon icon_;
};

class TControl;
// Device pixels per logical pixel of the screen a control shows on (the
// primary screen's before it is shown); what drawing bitmaps for it take.
qreal ScreenPixelRatio(const TControl* control);
