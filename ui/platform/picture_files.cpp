/*
 * Decodes icon and PNG files held in memory into QImage, taking a narrow set of layouts and giving
 * a null image for everything else, damaged or merely unsupported. Both readers check ranges
 * through Bytes before they touch raw pointers. The icon reader decodes the first entry's bitmap
 * pixel by pixel; the PNG reader gathers the compressed chunks, inflates them, undoes the row
 * filters in place and then copies the pixels.
 */
#include "ui/platform/picture_files.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "util/checksum.h"
#include "util/zlib.h"

namespace {

// The bytes of a file with bounds: every read past the end gives 0 and
// marks the view as short, so a damaged file is refused in one place.
class Bytes {
 public:
  // Keeps a pointer without copying, so the QByteArray must outlive the view.
  explicit Bytes(const QByteArray& data)
      : p_(reinterpret_cast<const unsigned char*>(data.constData())),
        size_(static_cast<std::size_t>(data.size())) {}
  std::size_t Size() const { return size_; }
  // Comparing n with the bytes left avoids a sum that could wrap: with size 100 and at 90, an n of
  // 20 fails against 10.
  bool Has(std::size_t at, std::size_t n) const { return at <= size_ && n <= size_ - at; }
  // Not checked here; callers establish the range with Has first.
  const unsigned char* At(std::size_t at) const { return p_ + at; }
  std::uint32_t Byte(std::size_t at) const { return Has(at, 1) ? p_[at] : 0; }
  std::uint32_t Le16(std::size_t at) const { return Byte(at) | Byte(at + 1) << 8; }
  std::uint32_t Le32(std::size_t at) const { return Le16(at) | Le16(at + 2) << 16; }
  std::uint32_t Be32(std::size_t at) const {
    return Byte(at) << 24 | Byte(at + 1) << 16 | Byte(at + 2) << 8 | Byte(at + 3);
  }

 private:
  const unsigned char* p_;
  std::size_t size_;
};

// Serves 24-bit pixels and palette entries alike; the fourth byte of a palette entry is ignored.
QRgb Opaque(const unsigned char* bgr) { return qRgb(bgr[2], bgr[1], bgr[0]); }

}  // namespace

QImage ReadIconFile(const QByteArray& data) {
  const Bytes f(data);
  // The directory and its first entry.
  if (!f.Has(0, 6 + 16) || f.Le16(0) != 0 || f.Le16(2) != 1 || f.Le16(4) == 0) return {};
  const std::size_t header = f.Le32(6 + 12);
  // A bitmap header of the usual size (a PNG picture starts otherwise).
  if (!f.Has(header, 40) || f.Le32(header) != 40) return {};
  const auto headerWidth = static_cast<std::int32_t>(f.Le32(header + 4));
  const auto headerHeight = static_cast<std::int32_t>(f.Le32(header + 8));
  const std::uint32_t bits = f.Le16(header + 14) ? f.Le16(header + 14) : f.Le16(6 + 6);
  if (f.Le16(header + 12) != 1 || f.Le32(header + 16) != 0) return {};
  if (bits != 1 && bits != 4 && bits != 8 && bits != 24 && bits != 32) return {};
  // The entry's size first, the header's where the entry says 0 (256).
  const int w = f.Byte(6) ? static_cast<int>(f.Byte(6)) : headerWidth;
  // The header's height counts picture and mask rows together, so 64 there means 32.
  const int h = f.Byte(7) ? static_cast<int>(f.Byte(7)) : headerHeight / 2;
  // The limit of 256 also keeps the size sums below small.
  if (w <= 0 || h <= 0 || w > 256 || h > 256) return {};
  const std::uint32_t colours = bits <= 8 ? 1u << bits : 0;
  // A shorter colour table is rare; Qt's reader takes that one.
  if (bits <= 8 && f.Le32(header + 32) != 0 && f.Le32(header + 32) != colours) return {};

  const std::size_t palette = header + 40;
  const std::size_t pixels = palette + 4 * colours;
  const auto width = static_cast<std::size_t>(w), height = static_cast<std::size_t>(h);
  // Rows are padded to 4 bytes: 17 pixels of 4 bits are 68 bits, giving (68 + 31) / 32 * 4 = 12
  // bytes, and the mask row takes 4.
  const std::size_t row = (width * bits + 31) / 32 * 4, maskRow = (width + 31) / 32 * 4;
  const std::size_t mask = pixels + row * height;
  // The palette lies before the pixels, so this range covers it too. The mask is required only for
  // the depths that read it.
  if (!f.Has(pixels, row * height) || (bits <= 8 && !f.Has(mask, maskRow * height))) return {};

  QImage image(w, h, bits == 32 ? QImage::Format_ARGB32 : QImage::Format_ARGB32_Premultiplied);
  if (image.isNull()) return {};
  for (std::size_t y = 0; y < height; ++y) {
    // Rows bottom-up.
    const unsigned char* in = f.At(pixels + (height - 1 - y) * row);
    const unsigned char* masked = bits <= 8 ? f.At(mask + (height - 1 - y) * maskRow) : nullptr;
    auto* out = reinterpret_cast<QRgb*>(image.scanLine(static_cast<int>(y)));
    for (std::size_t x = 0; x < width; ++x) {
      if (bits == 24) {
        // A true-colour picture is opaque: its mask is not read.
        out[x] = Opaque(in + 3 * x);
      } else if (bits == 32) {
        const unsigned char* px = in + 4 * x;
        out[x] = qRgba(px[2], px[1], px[0], px[3]);
      } else if (masked[x / 8] & (0x80 >> (x % 8))) {
        // A set mask bit means transparent, with the leftmost pixel in the highest bit: pixel 10
        // tests 0x20 of byte 1.
        out[x] = 0;
      } else {
        const std::size_t bit = x * bits;
        // The leftmost pixel sits in the high bits. With 4 bits and x = 3, bit is 12, so byte 1 is
        // shifted by 0 and its low nibble is kept. The masking keeps the index inside the palette.
        const std::uint32_t index = (in[bit / 8] >> (8 - bits - bit % 8)) & (colours - 1);
        out[x] = Opaque(f.At(palette + 4 * index));
      }
    }
  }
  // Other depths hold only opaque or zero pixels, which are the same premultiplied; here the alpha
  // still has to be multiplied in.
  if (bits == 32) return image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
  return image;
}

// ------------------------------------------------------------------- PNG

namespace {

std::uint8_t Paeth(int a, int b, int c) {
  const int p = a + b - c, pa = std::abs(p - a), pb = std::abs(p - b), pc = std::abs(p - c);
  // Takes the neighbour nearest to a + b - c, ties going to a, then b. For 10, 20 and 15 the
  // estimate is 15, so c wins.
  return static_cast<std::uint8_t>(pa <= pb && pa <= pc ? a : pb <= pc ? b : c);
}

// Undoes the filter of each row in place; false for an unknown filter.
bool Unfilter(std::string& rows, std::size_t rowBytes, std::size_t height, std::size_t pixel) {
  auto* d = reinterpret_cast<std::uint8_t*>(rows.data());
  // Each row is preceded by its filter number, read below as cur[-1].
  const std::size_t stride = rowBytes + 1;
  for (std::size_t y = 0; y < height; ++y) {
    std::uint8_t* cur = d + y * stride + 1;
    const std::uint8_t* up = y > 0 ? d + (y - 1) * stride + 1 : nullptr;
    const std::uint8_t filter = cur[-1];
    for (std::size_t i = 0; i < rowBytes; ++i) {
      // Neighbours are the same channel one pixel left and one row up, already restored because
      // the work runs left to right and top down. Outside the picture they count as 0.
      const int a = i >= pixel ? cur[i - pixel] : 0, b = up ? up[i] : 0;
      const int c = up && i >= pixel ? up[i - pixel] : 0;
      int add = 0;
      switch (filter) {
        case 0:
          break;
        case 1:
          add = a;
          break;
        case 2:
          add = b;
          break;
        case 3:
          add = (a + b) / 2;
          break;
        case 4:
          add = Paeth(a, b, c);
          break;
        default:
          return false;
      }
      // The sum wraps at 256 as the format requires: 250 + 10 gives 4.
      cur[i] = static_cast<std::uint8_t>(cur[i] + add);
    }
  }
  return true;
}

}  // namespace

QImage ReadPngFile(const QByteArray& data) {
  static constexpr std::array<unsigned char, 8> kSignature = {137, 80, 78, 71, 13, 10, 26, 10};
  const Bytes f(data);
  if (!f.Has(0, 8) || !std::equal(kSignature.begin(), kSignature.end(), f.At(0))) return {};
  std::uint32_t w = 0, h = 0;
  bool alpha = false, header = false, end = false;
  std::string packed;
  for (std::size_t at = 8; !end;) {
    // An empty chunk takes 12 bytes: length, type and checksum.
    if (!f.Has(at, 12)) return {};
    const std::size_t length = f.Be32(at);
    if (!f.Has(at + 8, length) || !f.Has(at + 8 + length, 4)) return {};
    const std::string type(reinterpret_cast<const char*>(f.At(at + 4)), 4);
    // The checksum covers type and body but not the length field.
    const std::uint32_t sum = Crc32(f.At(at + 4), length + 4);
    if (sum != f.Be32(at + 8 + length)) return {};
    const std::size_t body = at + 8;
    if (!header) {
      // The header first: 8-bit RGB (2) or RGBA (6), the standard
      // compression and filters, not interlaced.
      if (type != "IHDR" || length != 13) return {};
      w = f.Be32(body), h = f.Be32(body + 4);
      const std::uint32_t depth = f.Byte(body + 8), colour = f.Byte(body + 9);
      if (depth != 8 || (colour != 2 && colour != 6)) return {};
      if (f.Byte(body + 10) != 0 || f.Byte(body + 11) != 0 || f.Byte(body + 12) != 0) return {};
      if (w == 0 || h == 0 || w > 4096 || h > 4096) return {};
      alpha = colour == 6;
      header = true;
    } else if (type == "IDAT") {
      // The compressed stream may be split over several chunks and inflates only when joined.
      packed.append(reinterpret_cast<const char*>(f.At(body)), length);
    } else if (type == "IEND") {
      end = true;
    } else if (type == "tRNS" || (type[0] >= 'A' && type[0] <= 'Z' && type != "PLTE")) {
      // A transparent colour, or a chunk that changes the picture and is
      // not one of ours.
      return {};
    }
    // Also reached by chunks that are passed over, such as PLTE. From 8, a 13-byte header leads to
    // 16 + 13 + 4 = 33.
    at = body + length + 4;
  }

  const std::size_t pixel = alpha ? 4 : 3, rowBytes = w * pixel;
  std::string rows;
  // The header fixes the inflated size, filter bytes included: 2 by 2 RGB pixels make (6 + 1) * 2
  // = 14 bytes.
  if (!InflateExact(packed, (rowBytes + 1) * h, rows) || !Unfilter(rows, rowBytes, h, pixel))
    return {};

  QImage image(static_cast<int>(w), static_cast<int>(h),
               alpha ? QImage::Format_ARGB32 : QImage::Format_RGB32);
  if (image.isNull()) return {};
  for (std::uint32_t y = 0; y < h; ++y) {
    const auto* in = reinterpret_cast<const std::uint8_t*>(rows.data()) + y * (rowBytes + 1) + 1;
    auto* out = reinterpret_cast<QRgb*>(image.scanLine(static_cast<int>(y)));
    for (std::uint32_t x = 0; x < w; ++x, in += pixel)
      out[x] = qRgba(in[0], in[1], in[2], alpha ? in[3] : 255);
  }
  // Alpha stays unmultiplied here, unlike in the icons above.
  return image;
}
