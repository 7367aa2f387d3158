// Pictures: raw bitmap entries and the ".Bmp" files a user may put beside
// the program. A short, forged or foreign file gives an empty picture or
// one of sane size, never a read outside the data.
//
// The first byte chooses the reader: even the raw entry format, odd the
// bitmap file format.
#include <string>

#include "fuzz/fuzz_support.h"
#include "resources/bitmap.h"

namespace {

void Exercise(TRawBitmap& b) {
  QB_FUZZ_REQUIRE(b.Width <= kMaxBitmapSide && b.Height <= kMaxBitmapSide);
  const std::size_t row = RawRowSize(b.Width, b.BitsPerPixel);
  if (!b.Pixels.empty()) QB_FUZZ_REQUIRE(b.Pixels.size() == row * b.Height);
  // Corners, a point outside, and the transparent colour.
  (void)b.Pixel(0, 0);
  (void)b.Pixel(b.Width ? b.Width - 1 : 0, b.Height ? b.Height - 1 : 0);
  (void)b.Pixel(b.Width, b.Height);
  (void)b.TransparentColor();
  // The rest only costs time on big pictures.
  if (b.Pixels.size() > (1u << 20) || std::size_t{b.Width} * b.Height > (1u << 20)) return;
  TRawBitmap decoded;
  QB_FUZZ_REQUIRE(DecodeRawBitmap(EncodeRawBitmap(b), decoded) || b.Empty());
  const std::string file = BmpFileFromRaw(b);
  TRawBitmap back;
  if (!b.Empty() && !b.Pixels.empty()) {
    QB_FUZZ_REQUIRE(RawFromBmpFile(file, back));
    QB_FUZZ_REQUIRE(back.Width == b.Width && back.Height == b.Height);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::string_view input = fuzz::Bytes(data + 1, size - 1);
  TRawBitmap b;
  const bool ok = (data[0] & 1) ? RawFromBmpFile(input, b) : DecodeRawBitmap(input, b);
  if (!ok) {
    QB_FUZZ_REQUIRE(b.Empty());
    return 0;
  }
  Exercise(b);
  return 0;
}
