#include "ui/kit/images.h"

#include <QCursor>
#include <QImage>
#include <QPixmap>
#include <cstring>

#include "resources/bitmap.h"
#include "resources/cursors.h"
#include "resources/modules.h"

namespace {
// The core's raw bitmap as a bitmap of the component layer, rows copied
// into the scan lines of the same pixel format.
void FromRaw(TBitmap& bitmap, const TRawBitmap& raw) {
  bitmap.Clear();
  bitmap.SetDevicePixelRatio(1);  // it may have held a picture drawn for a denser screen
  if (raw.Empty()) return;
  TPixelFormat format = TPixelFormat::Device;
  switch (raw.BitsPerPixel) {
    case 1:
      format = TPixelFormat::Bit1;
      break;
    case 4:
      format = TPixelFormat::Bit4;
      break;
    case 8:
      format = TPixelFormat::Bit8;
      break;
    case 16:
      format = TPixelFormat::Bit16;
      break;
    case 24:
      format = TPixelFormat::Bit24;
      break;
    case 32:
      format = TPixelFormat::Bit32;
      break;
    default:
      break;  // an unknown depth keeps the format and copies nothing
  }
  if (format != TPixelFormat::Device) bitmap.SetPixelFormat(format);
  const int w = static_cast<int>(raw.Width), h = static_cast<int>(raw.Height);
  bitmap.SetSize(w, h);
  const std::size_t row = RawRowSize(raw.Width, raw.BitsPerPixel);
  for (int y = 0; row > 0 && y < h; ++y) {
    const std::size_t at = static_cast<std::size_t>(y) * row;
    if (at + row > raw.Pixels.size()) break;
    if (std::uint8_t* line = bitmap.ScanLine(y)) {
      std::memcpy(line, raw.Pixels.data() + at, row);
      // The fourth byte of 32-bit rows is unused; Qt reads it as opacity.
      if (format == TPixelFormat::Bit32)
        for (int x = 0; x < w; ++x) line[4 * x + 3] = 0xFF;
    }
  }
  bitmap.Changed();
}
}  // namespace

bool DecodeRawBitmap(TBitmap& bitmap, std::string_view data) {
  TRawBitmap raw;
  const bool ok = DecodeRawBitmap(data, raw);
  FromRaw(bitmap, raw);
  return ok;
}

namespace {

// The entry drawn at twice the pixels each way, as a bitmap of the 1x
// entry's logical size at the ratio 2; false when there is none, when it
// does not have twice the size, or when a file beside the program replaces
// the 1x picture (the user's picture wins).
bool LoadHiDpiBitmap(TBitmap& bitmap, const TRawBitmap& shown, std::string_view name) {
  TRawBitmap entry, hi;
  if (!DecodeRawBitmap(ModuleText(name), entry) || entry.Width != shown.Width ||
      entry.Height != shown.Height || entry.BitsPerPixel != shown.BitsPerPixel ||
      entry.Pixels != shown.Pixels)
    return false;
  if (!DecodeRawBitmap(ModuleText(std::string(name) + std::string(kHiDpiSuffix)), hi) ||
      hi.Width != 2 * shown.Width || hi.Height != 2 * shown.Height)
    return false;
  TBitmap pixels;
  FromRaw(pixels, hi);
  QImage image = pixels.Image().convertToFormat(QImage::Format_RGB32);
  image.setDevicePixelRatio(2);
  bitmap.SetImage(image);
  // The key colour of the 1x picture: the bottom-left pixel of a bitmap at
  // a ratio lies elsewhere.
  const std::uint32_t key = shown.TransparentColor();
  bitmap.SetTransparentColor(
      static_cast<TColor>(((key & 0xFF) << 16) | (key & 0xFF00) | ((key >> 16) & 0xFF)));
  return true;
}

}  // namespace

void LoadPackedBitmap(TBitmap& bitmap, std::string_view name, const TControl* shownOn) {
  TRawBitmap raw;
  LoadPackedBitmap(raw, name);  // the entry, or its ".Bmp" file beside the program
  // On a screen of a higher density the picture drawn for it, at the 1x
  // picture's logical size so that the layout stays where it is.
  if (ScreenPixelRatio(shownOn) < 1.5 || !LoadHiDpiBitmap(bitmap, raw, name)) FromRaw(bitmap, raw);
}

void PaintPackedImage(std::string_view name, TCanvas& canvas, int x, int y) {
  TRawBitmap raw;
  LoadPackedBitmap(raw, name);  // the entry, or its ".Bmp" file beside the program
  TBitmap b;
  // On a bitmap drawn for a screen of a higher density, the picture drawn
  // for it: sharp where the 1x picture would be scaled up.
  if (canvas.DevicePixelRatio() < 1.5 || !LoadHiDpiBitmap(b, raw, name)) FromRaw(b, raw);
  b.Transparent = true;
  if (b.Width() > 0) canvas.Draw(x, y, b);
}

void SetMenuImage(TMenuItem* item, std::string_view name) {
  if (item) LoadPackedBitmap(item->Bitmap(), name);
}

bool LoadPackedIcon(TIcon& icon, std::string_view name) {
  const std::string data = ModuleText(name);
  return !data.empty() && icon.LoadFromData(data);
}

void SetFormIcon(TCustomForm* form, std::string_view name) {
  if (!form || !form->Icon().Empty()) return;
  if (LoadPackedIcon(form->Icon(), name)) form->IconChanged();
}

void DarkenBitmap(TBitmap& bitmap) {
  // A picture drawn for a denser screen comes in 32 bits, its rows in device
  // pixels.
  const int step = bitmap.PixelFormat() == TPixelFormat::Bit24   ? 3
                   : bitmap.PixelFormat() == TPixelFormat::Bit32 ? 4
                                                                 : 0;
  if (step == 0) return;
  const int w = bitmap.Image().width(), h = bitmap.Image().height();
  for (int y = 0; y < h; ++y) {
    std::uint8_t* p = bitmap.ScanLine(y);
    for (int x = 0; p && x < w; ++x, p += step) {
      if (p[0] == 255 && p[1] == 0 && p[2] == 255) continue;  // fuchsia stays transparent
      p[0] = DarkenByte(p[0]);
      p[1] = DarkenByte(p[1]);
      p[2] = DarkenByte(p[2]);
    }
  }
  bitmap.Changed();
}

void TLumImage::MouseEnter() {
  if (HotImage) {
    SetCursor(crHandPoint);
    if (NorBitmap.Empty()) NorBitmap.Assign(Picture());
    HotBitmap.Assign(NorBitmap);
    DarkenBitmap(HotBitmap);
    Picture().Assign(HotBitmap);
  }
  TImage::MouseEnter();
}

void TLumImage::MouseLeave() {
  if (HotImage && !NorBitmap.Empty()) Picture().Assign(NorBitmap);
  TImage::MouseLeave();
}

namespace {
// The core's monochrome cursor picture as a cursor: black, white and clear.
QCursor FromMono(const TMonoCursor& mono) {
  QImage image(mono.Width, mono.Height, QImage::Format_ARGB32);
  image.fill(Qt::transparent);
  for (int y = 0; y < mono.Height && y < static_cast<int>(mono.Rows.size()); ++y) {
    const std::string& row = mono.Rows[static_cast<std::size_t>(y)];
    for (int x = 0; x < mono.Width && x < static_cast<int>(row.size()); ++x) {
      const char c = row[static_cast<std::size_t>(x)];
      if (c == 'X') image.setPixel(x, y, qRgb(0, 0, 0));
      if (c == 'o') image.setPixel(x, y, qRgb(255, 255, 255));
    }
  }
  return QCursor(QPixmap::fromImage(image), mono.HotX, mono.HotY);
}
}  // namespace

void InstallLumCursors() {
  Screen().SetCursorMaker(crHandPoint, [] { return FromMono(LumHandCursor()); });
  Screen().SetCursorMaker(crHSplit, [] { return FromMono(LumHSplitCursor()); });
}
