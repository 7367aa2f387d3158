/*
 * Copies the pixel rows of a packed image entry into a platform bitmap, or paints the entry
 * through a temporary bitmap that lives only for the call.
 */
#include "ui/kit/packed_picture.h"

#include "resources/bitmap.h"

#include <algorithm>
#include <cstring>

void LoadPackedPicture(TBitmap& bitmap, std::string_view name) {
  TRawBitmap raw;
  LoadPackedBitmap(raw, name);
  // Cleared before the checks, so an early return leaves no pixels of an earlier picture behind.
  bitmap.Clear();
  bitmap.Transparent = true;
  if (raw.Empty() || raw.Pixels.empty()) return;
  TPixelFormat format;
  switch (raw.BitsPerPixel) {
    case 1: format = TPixelFormat::Bit1; break;
    case 4: format = TPixelFormat::Bit4; break;
    case 8: format = TPixelFormat::Bit8; break;
    case 16: format = TPixelFormat::Bit16; break;
    case 24: format = TPixelFormat::Bit24; break;
    case 32: format = TPixelFormat::Bit32; break;
    default: return;
  }
  const int w = static_cast<int>(raw.Width), h = static_cast<int>(raw.Height);
  bitmap.SetPixelFormat(format);
  bitmap.SetSize(w, h);
  const size_t row = RawRowSize(raw.Width, raw.BitsPerPixel);
  const size_t have = static_cast<size_t>(std::max(0, RowBytes(format, w)));
  for (int y = 0; y < h; ++y) {
    std::uint8_t* line = bitmap.ScanLine(y);
    const size_t at = static_cast<size_t>(y) * row;
    if (!line || at >= raw.Pixels.size()) break;
    // The smallest of source row, target row and bytes left bounds the copy: with 12-byte rows and
    // 10 bytes left, 10 are copied and the loop ends at the next row.
    std::memcpy(line, raw.Pixels.data() + at, std::min({row, have, raw.Pixels.size() - at}));
  }
  bitmap.Changed();
}

void PaintPackedPicture(std::string_view name, TCanvas& canvas, int x, int y) {
  TBitmap bitmap;
  LoadPackedPicture(bitmap, name);
  if (bitmap.Width() > 0) canvas.Draw(x, y, bitmap);
}
