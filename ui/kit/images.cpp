#include "ui/kit/images.h"

#include "resources/packed.h"
#include "resources/modules.h"
#include "util/startup.h"

#include <QBitmap>
#include <QPainter>
#include <QPixmap>

#include <cmath>
#include <cstring>
#include <fstream>

bool DecodeRawBitmap(TBitmap& bitmap, std::string_view data) {
  bitmap.Clear();
  if (data.size() < 9) return false;
  const std::uint32_t w = ReadLe32(data, 0), h = ReadLe32(data, 4);
  const int bpp = static_cast<unsigned char>(data[8]);
  // A header that cannot describe a real picture is damage, not a picture.
  if (w == 0 || h == 0 || w > 16384 || h > 16384) return false;
  TPixelFormat format = TPixelFormat::Device;
  switch (bpp) {
    case 1: format = TPixelFormat::Bit1; break;
    case 4: format = TPixelFormat::Bit4; break;
    case 8: format = TPixelFormat::Bit8; break;
    case 16: format = TPixelFormat::Bit16; break;
    case 24: format = TPixelFormat::Bit24; break;
    case 32: format = TPixelFormat::Bit32; break;
    default: break;
  }
  if (format != TPixelFormat::Device) bitmap.SetPixelFormat(format);
  bitmap.SetSize(static_cast<int>(w), static_cast<int>(h));
  const int row = RowBytes(format, static_cast<int>(w));
  for (std::uint32_t y = 0; row > 0 && y < h; ++y) {
    const std::size_t at = 9 + static_cast<std::size_t>(y) * row;
    if (at + row > data.size()) break;  // a short entry: the rest stays blank
    if (std::uint8_t* line = bitmap.ScanLine(static_cast<int>(y))) {
      std::memcpy(line, data.data() + at, row);
      // The fourth byte of 32-bit rows is unused; Qt reads it as opacity.
      if (format == TPixelFormat::Bit32)
        for (std::uint32_t x = 0; x < w; ++x) line[4 * x + 3] = 0xFF;
    }
  }
  bitmap.Changed();
  return true;
}

void LoadPackedBitmap(TBitmap& bitmap, std::string_view name) {
  const std::string data = ModuleText(name);
  if (data.empty()) {
    bitmap.Clear();
    return;
  }
  const std::string override_file = ProgramFolder() + std::string(name) + ".Bmp";
  if (std::ifstream(override_file).good() && bitmap.LoadFromFile(override_file)) return;
  if (!DecodeRawBitmap(bitmap, data)) bitmap.Clear();
}

void PaintPackedImage(std::string_view name, TCanvas& canvas, int x, int y) {
  TBitmap b;
  LoadPackedBitmap(b, name);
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

std::uint8_t DarkenValue(std::uint8_t v) {
  double level = v <= 128 ? v / 256.0 : 0.5 + (v - 128) * 0.5 / 127.0;
  level = std::pow(level, 1.0 / 0.75);
  long out = level <= 0.5 ? std::lround(level * 256.0) : 128 + std::min(127L, std::lround((level - 0.5) * 254.0));
  return static_cast<std::uint8_t>(std::clamp(out, 1L, 254L));
}

void DarkenBitmap(TBitmap& bitmap) {
  if (bitmap.PixelFormat() != TPixelFormat::Bit24) return;
  for (int y = 0; y < bitmap.Height(); ++y) {
    std::uint8_t* p = bitmap.ScanLine(y);
    for (int x = 0; x < bitmap.Width(); ++x, p += 3) {
      if (p[0] == 255 && p[1] == 0 && p[2] == 255) continue;  // fuchsia stays transparent
      p[0] = DarkenValue(p[0]);
      p[1] = DarkenValue(p[1]);
      p[2] = DarkenValue(p[2]);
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
// A 32 x 32 cursor drawn in code: black outline, white fill.
QCursor DrawCursor(const std::function<void(QPainter&)>& draw, int hot_x, int hot_y) {
  QPixmap pix(32, 32);
  pix.fill(Qt::transparent);
  QPainter p(&pix);
  p.setRenderHint(QPainter::Antialiasing, false);
  draw(p);
  p.end();
  return QCursor(pix, hot_x, hot_y);
}
}  // namespace

void InstallLumCursors() {
  const QCursor hand = DrawCursor(
      [](QPainter& p) {
        // A pointing hand: the index finger up from (10, 4).
        QPolygon shape;
        shape << QPoint(9, 4) << QPoint(11, 3) << QPoint(13, 4) << QPoint(13, 13) << QPoint(15, 12)
              << QPoint(17, 13) << QPoint(19, 13) << QPoint(21, 14) << QPoint(23, 15) << QPoint(24, 17)
              << QPoint(24, 24) << QPoint(22, 28) << QPoint(13, 28) << QPoint(8, 21) << QPoint(5, 17)
              << QPoint(6, 15) << QPoint(9, 16);
        p.setPen(Qt::black);
        p.setBrush(Qt::white);
        p.drawPolygon(shape);
      },
      10, 4);
  const QCursor split = DrawCursor(
      [](QPainter& p) {
        // A vertical bar crossed by a two-headed horizontal arrow.
        p.setPen(Qt::black);
        p.setBrush(Qt::white);
        p.drawRect(7, 0, 4, 18);
        QPolygon arrow;
        arrow << QPoint(0, 9) << QPoint(4, 5) << QPoint(4, 8) << QPoint(14, 8) << QPoint(14, 5) << QPoint(18, 9)
              << QPoint(14, 13) << QPoint(14, 10) << QPoint(4, 10) << QPoint(4, 13);
        p.drawPolygon(arrow);
      },
      9, 9);
  Screen().SetCursors(crHandPoint, hand);
  Screen().SetCursors(crHSplit, split);
}
