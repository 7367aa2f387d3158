/*
 * Turns colours and fonts into Qt's own, and keeps bitmaps as a QImage that a canvas paints on. A
 * drawing call asks the bitmap for its paint target, which may first change the pixel format,
 * paints with a QPainter, ends it and then raises the change notice. Four-bit bitmaps live twice:
 * as packed rows handed out for direct access, and as one byte per pixel in the QImage. A dirty
 * flag marks the packed rows as the newer copy, and they must be written back before the image is
 * read, copied, resized or converted. Width and height are logical; at a ratio other than 1 the
 * image holds more or fewer pixels.
 */
#include "ui/platform/graphics.h"

#include <QBuffer>
#include <QFontDatabase>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QImageReader>
#include <QPainter>
#include <QPalette>
#include <algorithm>
#include <cmath>
#include <cstring>

#include "ui/platform/picture_files.h"
#include "ui/platform/qt_text.h"

namespace {

// Positions and sizes inside a bitmap are never negative; a negative one
// counts as nothing rather than wrapping round to a huge index.
std::size_t Count(int n) { return n > 0 ? static_cast<std::size_t>(n) : 0; }

}  // namespace

// ---------------------------------------------------------------- colours

QColor ToQColor(TColor color) {
  // An invalid QColor stands for "no colour"; callers such as DrawableImage test for it with
  // isValid.
  if (color == clNone || color == clDefault) return QColor();
  // A top byte of FF marks a system colour whose low byte is an index, looked up in the current
  // palette on each call, so the result follows a change of desktop theme. An index without a case
  // gets the window background.
  if ((static_cast<std::uint32_t>(color) & 0xFF000000u) == 0xFF000000u) {
    QPalette p = QGuiApplication::palette();
    using R = QPalette::ColorRole;
    switch (color & 0xFF) {
      case 5:
        return p.color(R::Base);  // window
      case 8:
        return p.color(R::Text);  // window text
      case 15:
        return p.color(R::Button);  // button face
      case 18:
        return p.color(R::ButtonText);  // button text
      case 13:
      case 2:
        return p.color(R::Highlight);  // highlight, active caption
      case 14:
      case 9:
        return p.color(R::HighlightedText);
      case 16:
        return p.color(R::Dark);  // button shadow
      case 20:
        return p.color(R::Light);  // button highlight
      case 21:
        return p.color(R::Shadow);
      case 22:
        return p.color(R::Midlight);
      case 17:
        return p.color(QPalette::Disabled, R::Text);  // grey text
      case 3:
      case 11:
        return p.color(R::Mid);  // inactive caption, border
      case 19:
        return p.color(R::Light);  // inactive caption text
      case 23:
        return p.color(R::ToolTipText);
      case 24:
        return p.color(R::ToolTipBase);
      case 4:
        return p.color(R::Window);  // menu
      case 7:
        return p.color(R::WindowText);  // menu text
      case 6:
        return p.color(R::Shadow);  // window frame
      default:
        return p.color(R::Window);
    }
  }
  // Red sits in the lowest byte, the reverse of QRgb: 0x0000FF is pure red and 0xFF0000 pure blue.
  return QColor(color & 0xFF, (color >> 8) & 0xFF, (color >> 16) & 0xFF);
}

// Alpha is dropped, and an invalid QColor comes out as black, so clNone does not survive a trip
// through ToQColor and back. A system colour comes back as the plain RGB value it had at that
// moment.
TColor FromQColor(const QColor& c) { return RGBColor(c.red(), c.green(), c.blue()); }

// ---------------------------------------------------------------- fonts

namespace {
// A static inside the function is built on the first call, so the family can be set even while
// other globals are still being constructed.
std::string& FontFamilySlot() {
  static std::string family;
  return family;
}
}  // namespace

// An empty name goes back to the desktop's font. No font's OnChange is raised here: fonts without
// a face of their own pick up the new family at their next ToQFont.
void SetUiFontFamily(std::string family) { FontFamilySlot() = std::move(family); }

std::string UiFontFamily() {
  if (!FontFamilySlot().empty()) return FontFamilySlot();
  return FromQt(QFontDatabase::systemFont(QFontDatabase::GeneralFont).family());
}

void TFont::SetName(std::string name) {
  if (name != name_) {
    name_ = std::move(name);
    Changed();
  }
}
// The sign is dropped before the comparison, so setting -11 on a font of height 11 changes nothing
// and raises no notice.
void TFont::SetHeight(int pixels) {
  pixels = std::abs(pixels);
  if (pixels != height_) {
    height_ = pixels;
    Changed();
  }
}
// Points become pixels at a fixed 96 per inch, whatever the screen: 8 points give 10.67, rounded
// to 11 pixels, and 10 points give 13.
void TFont::SetSize(int points) {
  SetHeight(static_cast<int>(std::lround(std::abs(points) * 96.0 / 72.0)));
}
void TFont::SetStyle(TFontStyles style) {
  if (style != style_) {
    style_ = style;
    Changed();
  }
}
void TFont::SetColor(TColor color) {
  if (color != color_) {
    color_ = color;
    Changed();
  }
}
void TFont::SetCharset(int charset) {
  if (charset != charset_) {
    charset_ = charset;
    Changed();
  }
}
// Copies the fields directly rather than through the setters, so that listeners hear of one change
// and not of up to five. OnChange stays with its own font and is not copied.
void TFont::Assign(const TFont& o) {
  if (*this == o) return;
  name_ = o.name_;
  height_ = o.height_;
  style_ = o.style_;
  color_ = o.color_;
  charset_ = o.charset_;
  Changed();
}
bool TFont::operator==(const TFont& o) const {
  return name_ == o.name_ && height_ == o.height_ && style_ == o.style_ && color_ == o.color_ &&
         charset_ == o.charset_;
}
void TFont::Changed() {
  if (OnChange) OnChange();
}

QFont TFont::ToQFont() const {
  std::string family = name_;
  const bool own = family.empty() || family == "MS Sans Serif";
  if (own) family = UiFontFamily();
  QFont f(ToQt(family));
  // A named face may be missing, and then the hint picks a sans one. The
  // desktop's own family is there, and without a hint, as in Qt's default
  // font, its list of fallback faces is the one Qt has already looked up for
  // every line edit: a second lookup was a thirtieth of the work before the
  // first window maps.
  if (!own) f.setStyleHint(QFont::SansSerif);
  // Qt refuses a pixel size of zero or less, so a height of 0 becomes 1.
  f.setPixelSize(std::max(1, height_));
  f.setBold(style_ & fsBold);
  f.setItalic(style_ & fsItalic);
  f.setUnderline(style_ & fsUnderline);
  f.setStrikeOut(style_ & fsStrikeOut);
  return f;
}

// ---------------------------------------------------------------- bitmaps

int RowBytes(TPixelFormat format, int width) {
  // Gives the bytes that hold pixels, without the padding QImage adds at the end of its rows. Part
  // bytes round up: 9 pixels at one bit take 2 bytes, 5 pixels at four bits take 3. Subtracting
  // before dividing keeps a very large width from overflowing, and relies on the width being at
  // least 1.
  if (width <= 0) return 0;
  switch (format) {
    case TPixelFormat::Bit1:
      return (width - 1) / 8 + 1;
    case TPixelFormat::Bit4:
      return (width - 1) / 2 + 1;
    case TPixelFormat::Bit8:
      return width;
    case TPixelFormat::Bit16:
      return 2 * width;
    case TPixelFormat::Bit24:
      return 3 * width;
    case TPixelFormat::Bit32:
      return 4 * width;
    case TPixelFormat::Device:
      return 0;
  }
  return 0;
}

namespace {
// The standard 16 colours in their table order.
const QRgb kPalette16[16] = {
    qRgb(0, 0, 0),       qRgb(128, 0, 0),   qRgb(0, 128, 0),   qRgb(128, 128, 0),
    qRgb(0, 0, 128),     qRgb(128, 0, 128), qRgb(0, 128, 128), qRgb(128, 128, 128),
    qRgb(192, 192, 192), qRgb(255, 0, 0),   qRgb(0, 255, 0),   qRgb(255, 255, 0),
    qRgb(0, 0, 255),     qRgb(255, 0, 255), qRgb(0, 255, 255), qRgb(255, 255, 255)};

// Formats without a colour table get an empty list. The last entry of each table is white, which
// SetSize relies on when it fills new bitmaps with index 1, 15 or 255.
QList<QRgb> Palette(TPixelFormat f) {
  QList<QRgb> table;
  if (f == TPixelFormat::Bit1) {
    table = {qRgb(0, 0, 0), qRgb(255, 255, 255)};
  } else if (f == TPixelFormat::Bit4) {
    for (QRgb c : kPalette16) table.push_back(c);
  } else if (f == TPixelFormat::Bit8) {
    // The twenty static colours at both ends, a colour cube between them.
    table.resize(256);
    const QRgb low[10] = {qRgb(0, 0, 0),      qRgb(128, 0, 0),     qRgb(0, 128, 0),
                          qRgb(128, 128, 0),  qRgb(0, 0, 128),     qRgb(128, 0, 128),
                          qRgb(0, 128, 128),  qRgb(192, 192, 192), qRgb(192, 220, 192),
                          qRgb(166, 202, 240)};
    const QRgb high[10] = {qRgb(255, 251, 240), qRgb(160, 160, 164), qRgb(128, 128, 128),
                           qRgb(255, 0, 0),     qRgb(0, 255, 0),     qRgb(255, 255, 0),
                           qRgb(0, 0, 255),     qRgb(255, 0, 255),   qRgb(0, 255, 255),
                           qRgb(255, 255, 255)};
    for (int i = 0; i < 10; ++i) {
      table[i] = low[i];
      table[246 + i] = high[i];
    }
    for (int i = 10; i < 246; ++i) {
      int k = i - 10;  // 236 entries of a 6x6x6 cube (216) and greys
      // Red runs fastest, then green, then blue, in steps of 51. Entry 17 has k = 7 and becomes
      // (51, 51, 0); entry 225, the last of the cube, is white. The 20 greys after it run from 0
      // to 228 in steps of 12.
      if (k < 216)
        table[i] = qRgb((k % 6) * 51, ((k / 6) % 6) * 51, (k / 36) * 51);
      else
        table[i] = qRgb((k - 216) * 12, (k - 216) * 12, (k - 216) * 12);
    }
  }
  return table;
}
}  // namespace

QImage::Format TBitmap::QtFormat(TPixelFormat f) {
  switch (f) {
    case TPixelFormat::Bit1:
      return QImage::Format_Mono;
    case TPixelFormat::Bit4:
    // QImage has no format of four bits per pixel, so such a bitmap spends a whole byte on each
    // index here and keeps its packed rows in packed4_.
    case TPixelFormat::Bit8:
      return QImage::Format_Indexed8;
    case TPixelFormat::Bit16:
      return QImage::Format_RGB555;
    case TPixelFormat::Bit24:
      return QImage::Format_BGR888;
    case TPixelFormat::Bit32:
    case TPixelFormat::Device:
      return QImage::Format_RGB32;
  }
  return QImage::Format_RGB32;
}

TBitmap::TBitmap() = default;
TBitmap::TBitmap(const TBitmap& other) { Assign(other); }
TBitmap& TBitmap::operator=(const TBitmap& other) {
  if (this != &other) Assign(other);
  return *this;
}
// The canvas is made by Canvas() and owned by the bitmap; it refers back to the bitmap, so a
// reference to it must not be kept longer.
TBitmap::~TBitmap() { delete canvas_; }

void TBitmap::Assign(const TBitmap& o) {
  if (this == &o) return;
  // Brings the source's image up to date with writes made through its ScanLine. This is why the
  // copy can start with a clean flag.
  o.SyncPacked();
  width_ = o.width_;
  height_ = o.height_;
  format_ = o.format_;
  image_ = o.image_;
  ratio_ = o.ratio_;
  packed4_ = o.packed4_;
  packed_dirty_ = false;
  Transparent = o.Transparent;
  fixed_key_ = o.fixed_key_;
  key_ = o.key_;
  // The canvas and OnChange are not copied: the target keeps its own, and its listener is told
  // here.
  Changed();
}

void TBitmap::SetSize(int width, int height) {
  width = std::max(0, width);
  height = std::max(0, height);
  if (width == width_ && height == height_) return;
  // Must run while width_ and height_ still describe the packed rows, and before the copy below
  // reads the image; otherwise pixels written through ScanLine would be lost.
  SyncPacked();
  QImage fresh;
  if (width > 0 && height > 0 && ratio_ != 1) {
    // A drawing bitmap at a higher ratio: the content is kept, scaled.
    fresh = QImage(static_cast<int>(std::ceil(width * ratio_)),
                   static_cast<int>(std::ceil(height * ratio_)), QtFormat(format_));
    fresh.fill(Qt::white);
    fresh.setDevicePixelRatio(ratio_);
    if (!image_.isNull()) {
      QPainter painter(&fresh);
      painter.drawImage(0, 0, image_);
    }
  } else if (width > 0 && height > 0) {
    fresh = QImage(width, height, QtFormat(format_));
    if (fresh.format() == QImage::Format_Mono || fresh.format() == QImage::Format_Indexed8) {
      fresh.setColorTable(Palette(format_));
      // These are the indexes of white in the three palettes, so area gained by growing shows
      // white as in the other formats.
      fresh.fill(format_ == TPixelFormat::Bit1 ? 1 : (format_ == TPixelFormat::Bit4 ? 15 : 255));
    } else {
      fresh.fill(Qt::white);
    }
    // Rows are copied as raw bytes from the top left corner without scaling, which only works when
    // both images share one format. What lies beyond the smaller size is cut off or stays white.
    if (!image_.isNull() && image_.format() == fresh.format()) {
      const int rows = std::min(height, height_);
      const auto bytes =
          static_cast<std::size_t>(std::min(fresh.bytesPerLine(), image_.bytesPerLine()));
      for (int y = 0; y < rows; ++y) std::memcpy(fresh.scanLine(y), image_.constScanLine(y), bytes);
    }
  }
  image_ = fresh;
  width_ = width;
  height_ = height;
  if (format_ == TPixelFormat::Bit4) {
    // The packed rows depend on the width, so they are rebuilt from the new image; pointers from
    // an earlier ScanLine are no longer valid.
    PackFromImage();
  } else {
    packed4_.clear();
  }
  Changed();
}

void TBitmap::SetDevicePixelRatio(qreal ratio) {
  if (ratio <= 0) ratio = 1;
  if (ratio == ratio_) return;
  // Only bitmaps Qt paints on natively take a ratio; the packed formats
  // keep their rows as the entries have them.
  if (format_ != TPixelFormat::Bit32 && format_ != TPixelFormat::Device)
    SetPixelFormat(TPixelFormat::Bit32);
  // The logical size stays and only the pixel count changes: 100 x 50 at 1.5 becomes 150 x 75
  // pixels. The old content is stretched over the whole logical area.
  const int w = width_, h = height_;
  ratio_ = ratio;
  if (w > 0 && h > 0) {
    const QImage old = image_;
    QImage fresh(static_cast<int>(std::ceil(w * ratio_)), static_cast<int>(std::ceil(h * ratio_)),
                 QtFormat(format_));
    fresh.fill(Qt::white);
    fresh.setDevicePixelRatio(ratio_);
    if (!old.isNull()) {
      QPainter painter(&fresh);
      painter.drawImage(QRectF(0, 0, w, h), old);
    }
    image_ = fresh;
  }
  Changed();
}

void TBitmap::SetPixelFormat(TPixelFormat format) {
  if (format == format_) return;
  // Must come before format_ changes, because SyncPacked does nothing for other formats and the
  // packed rows are dropped just below.
  SyncPacked();
  TPixelFormat old = format_;
  format_ = format;
  packed4_.clear();
  // A bitmap without pixels only records the format for the next SetSize; no change is announced.
  if (image_.isNull()) return;
  QImage converted;
  if (format == TPixelFormat::Bit1 || format == TPixelFormat::Bit4 || format == TPixelFormat::Bit8)
    converted = image_.convertToFormat(QtFormat(format), Palette(format));
  else
    converted = image_.convertToFormat(QtFormat(format));
  image_ = converted;
  (void)old;
  if (format == TPixelFormat::Bit4) PackFromImage();
  Changed();
}

void TBitmap::PackFromImage() {
  const std::size_t rb = Count(RowBytes(format_, width_));
  packed4_.assign(rb * Count(height_), 0);
  for (int y = 0; y < height_; ++y)
    for (int x = 0; x < width_; ++x) {
      const auto v = static_cast<std::uint8_t>(image_.pixelIndex(x, y) & 15);
      // The left pixel of a pair goes into the high half of the byte: indexes 3 and 10 give 0x3A.
      // With an odd width the low half of the last byte stays 0.
      packed4_[Count(y) * rb + Count(x / 2)] |= x % 2 == 0 ? static_cast<std::uint8_t>(v << 4) : v;
    }
}

// Returns null for a row out of range, an empty bitmap or a Device bitmap. The pointer is good
// only until the bitmap is resized, converted or assigned to, and painting on a palette bitmap
// converts it.
std::uint8_t* TBitmap::ScanLine(int y) {
  // At a ratio the rows are device pixels: more of them than the height.
  const int rows = ratio_ == 1 ? height_ : image_.height();
  if (y < 0 || y >= rows || width_ <= 0 || format_ == TPixelFormat::Device) return nullptr;
  if (format_ == TPixelFormat::Bit4) {
    // The caller may write through the pointer, so the rows count as newer from now on. Reading
    // the image clears the flag, so ask for the row again before writing more; later writes
    // through an old pointer would go unnoticed.
    packed_dirty_ = true;
    return packed4_.data() + Count(y) * Count(RowBytes(format_, width_));
  }
  return image_.scanLine(y);
}

// The reverse of PackFromImage: 0x3A becomes the indexes 3 and 10. It is const because readers
// such as Image() call it; it alters only which copy is current, not what the bitmap shows.
void TBitmap::SyncPacked() const {
  if (!packed_dirty_ || format_ != TPixelFormat::Bit4) return;
  packed_dirty_ = false;
  const std::size_t rb = Count(RowBytes(format_, width_));
  for (int y = 0; y < height_; ++y) {
    uchar* line = image_.scanLine(y);
    const std::uint8_t* src = packed4_.data() + Count(y) * rb;
    for (int x = 0; x < width_; ++x) line[x] = (x % 2 == 0) ? (src[x / 2] >> 4) : (src[x / 2] & 15);
  }
}

const QImage& TBitmap::Image() const {
  SyncPacked();
  return image_;
}

void TBitmap::SetImage(const QImage& image) {
  packed4_.clear();
  packed_dirty_ = false;
  // A null image empties the bitmap but leaves its format and ratio as they were.
  if (image.isNull()) {
    image_ = QImage();
    width_ = height_ = 0;
  } else {
    format_ = image.hasAlphaChannel() ? TPixelFormat::Bit32 : TPixelFormat::Bit24;
    image_ = image.convertToFormat(QtFormat(format_));
    // An image of device pixels (a screen grab at a higher ratio) keeps its
    // ratio; the bitmap's size is logical.
    ratio_ = image.devicePixelRatio() > 0 ? image.devicePixelRatio() : 1;
    // Keeps the rule of SetDevicePixelRatio that a bitmap with a ratio is not in a packed format.
    if (ratio_ != 1 && format_ == TPixelFormat::Bit24) {
      format_ = TPixelFormat::Bit32;
      image_ = image.convertToFormat(QtFormat(format_));
    }
    image_.setDevicePixelRatio(ratio_);
    // The size is turned back into logical units: a grab of 200 x 100 pixels at ratio 2 counts as
    // 100 x 50.
    width_ = static_cast<int>(std::lround(image_.width() / ratio_));
    height_ = static_cast<int>(std::lround(image_.height() / ratio_));
  }
  Changed();
}

QImage& TBitmap::PaintTarget() {
  if (format_ == TPixelFormat::Device || format_ == TPixelFormat::Bit32) {
    if (format_ == TPixelFormat::Device && image_.isNull() && width_ > 0) SetSize(width_, height_);
  } else if (format_ != TPixelFormat::Bit24 && format_ != TPixelFormat::Bit16) {
    // QPainter cannot paint on images with a colour table, so the first drawing turns the bitmap
    // into 24 bits for good. Its ScanLine rows then hold three bytes per pixel, and OnChange is
    // raised once for the conversion and again for the drawing.
    SetPixelFormat(TPixelFormat::Bit24);
  }
  return image_;
}

void TBitmap::SetTransparentColor(TColor color) {
  fixed_key_ = true;
  key_ = color;
}

// A colour set by SetTransparentColor wins. Otherwise the key is read from the image each time, at
// the first column of row height_ - 1, and so follows what is painted there.
TColor TBitmap::TransparentColor() const {
  if (fixed_key_) return key_;
  if (Empty()) return clNone;
  return FromQColor(QColor(Image().pixel(0, height_ - 1)));
}

QImage TBitmap::DrawableImage() const {
  const QImage& src = Image();
  if (!Transparent || src.isNull()) return src;
  QImage out = src.convertToFormat(QImage::Format_ARGB32);
  const QColor key = ToQColor(TransparentColor());
  if (!key.isValid()) return out;
  // Alpha is masked off on both sides, since the converted pixels carry FF in their top byte. Only
  // exact matches become transparent; a shade one step off stays.
  const QRgb k = key.rgb() & 0xFFFFFF;
  for (int y = 0; y < out.height(); ++y) {
    QRgb* line = reinterpret_cast<QRgb*>(out.scanLine(y));
    for (int x = 0; x < out.width(); ++x)
      if ((line[x] & 0xFFFFFF) == k) line[x] = 0;
  }
  return out;
}

// Qt picks the file format from the extension of the path. An empty bitmap gives false and writes
// nothing.
bool TBitmap::SaveToFile(const std::string& path) const {
  return !Image().isNull() && Image().save(QString::fromStdString(path));
}

TCanvas& TBitmap::Canvas() {
  if (!canvas_) canvas_ = new TCanvas(*this);
  return *canvas_;
}

void TBitmap::Changed() {
  if (OnChange) OnChange();
}

bool TIcon::LoadFromData(const std::string& bytes) {
  // Wraps the caller's bytes without copying them, which holds because data is used only within
  // this call.
  QByteArray data = QByteArray::fromRawData(bytes.data(), static_cast<qsizetype>(bytes.size()));
  // The usual icon file by our own reader (see picture_files.h); any other
  // by Qt's icon reader alone: left to guess, Qt loads the image plugins one
  // after another to ask each about the data. Data of another format is
  // still read by its content.
  QImage img = ReadIconFile(data);
  if (img.isNull()) {
    QBuffer buffer(&data);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer, "ico");
    reader.setAutoDetectImageFormat(false);
    if (!reader.read(&img) && !img.loadFromData(data)) return false;
  }
  // Reached only after a successful read, so a failed load leaves the previous icon in place.
  icon_ = QIcon(QPixmap::fromImage(img));
  return true;
}

// ---------------------------------------------------------------- canvas

int TCanvas::TextWidth(const std::string& text) const {
  return QFontMetrics(Font.ToQFont()).horizontalAdvance(ToQt(text));
}

// The height is that of one line in the current font, whatever the text.
int TCanvas::TextHeight(const std::string&) const { return QFontMetrics(Font.ToQFont()).height(); }

void TCanvas::TextOut(int x, int y, const std::string& text) {
  QImage& img = target_.PaintTarget();
  if (img.isNull()) return;
  QPainter p(&img);
  QFont f = Font.ToQFont();
  p.setFont(f);
  QFontMetrics fm(f);
  QString s = ToQt(text);
  if (Brush.Style == TBrushStyle::Solid)
    p.fillRect(QRect(x, y, fm.horizontalAdvance(s), fm.height()), ToQColor(Brush.Color));
  p.setPen(ToQColor(Font.Color()));
  // Qt places text by its baseline while y is the top of the line, so the ascent is added.
  p.drawText(x, y + fm.ascent(), s);
  // The painter has to let go of the image before listeners run, as a handler may read, resize or
  // paint the bitmap. The other drawing methods keep the same order.
  p.end();
  target_.Changed();
}

// Fills with the brush colour whatever the brush style; Right and Bottom lie just outside the
// filled area. An empty or reversed rectangle draws nothing.
void TCanvas::FillRect(const TRect& r) {
  QImage& img = target_.PaintTarget();
  if (img.isNull() || r.Width() <= 0 || r.Height() <= 0) return;
  QPainter p(&img);
  p.fillRect(QRect(r.Left, r.Top, r.Width(), r.Height()), ToQColor(Brush.Color));
  p.end();
  target_.Changed();
}

void TCanvas::FrameRect(const TRect& r) {
  QImage& img = target_.PaintTarget();
  if (img.isNull() || r.Width() <= 0 || r.Height() <= 0) return;
  QPainter p(&img);
  p.setPen(ToQColor(Brush.Color));
  p.setBrush(Qt::NoBrush);
  // Qt's outline reaches one pixel past the given width and height, hence the - 1: a frame from 0
  // to 10 covers columns 0 to 9. The line takes the brush colour, not the pen's.
  p.drawRect(QRect(r.Left, r.Top, r.Width() - 1, r.Height() - 1));
  p.end();
  target_.Changed();
}

// x2 and y2 are exclusive, and corners given in reverse order draw nothing. The fill goes first so
// that the outline lies on top of it; the outline is one wide.
void TCanvas::Rectangle(int x1, int y1, int x2, int y2) {
  QImage& img = target_.PaintTarget();
  if (img.isNull() || x2 <= x1 || y2 <= y1) return;
  QPainter p(&img);
  const QRect inner(x1, y1, x2 - x1, y2 - y1);
  if (Brush.Style == TBrushStyle::Solid) p.fillRect(inner, ToQColor(Brush.Color));
  if (Pen.Style != TPenStyle::Clear) {
    p.setPen(QPen(ToQColor(Pen.Color), 1));
    p.setBrush(Qt::NoBrush);
    p.drawRect(QRect(x1, y1, x2 - x1 - 1, y2 - y1 - 1));
  }
  p.end();
  target_.Changed();
}

// Coordinates count the image's own pixels, so at a ratio of 2 they run to twice the logical size.
// Outside the image the answer is clNone.
TColor TCanvas::Pixel(int x, int y) const {
  const QImage& img = target_.Image();
  if (x < 0 || y < 0 || x >= img.width() || y >= img.height()) return clNone;
  return FromQColor(QColor(img.pixel(x, y)));
}

void TCanvas::SetPixel(int x, int y, TColor color) {
  // Fetching the target comes before the range check, so even a point outside converts a palette
  // bitmap.
  QImage& img = target_.PaintTarget();
  if (x < 0 || y < 0 || x >= img.width() || y >= img.height()) return;
  img.setPixelColor(x, y, ToQColor(color));
  target_.Changed();
}

qreal TCanvas::DevicePixelRatio() const { return target_.DevicePixelRatio(); }

void TCanvas::Draw(int x, int y, const TBitmap& bitmap) {
  // Tested before the target is fetched, so drawing an empty bitmap neither converts the target
  // nor raises its OnChange.
  if (bitmap.Empty()) return;
  QImage& img = target_.PaintTarget();
  if (img.isNull()) return;
  QPainter p(&img);
  // DrawableImage has already cleared the pixels of the key colour if the source is marked
  // Transparent, so the target shows through there.
  p.drawImage(x, y, bitmap.DrawableImage());
  p.end();
  target_.Changed();
}
