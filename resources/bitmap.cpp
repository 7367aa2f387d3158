#include "resources/bitmap.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cmath>

#include "resources/modules.h"
#include "resources/packed.h"
#include "util/startup.h"

namespace {

constexpr std::uint32_t kPalette16[16] = {
    0x000000, 0x800000, 0x008000, 0x808000, 0x000080, 0x800080, 0x008080, 0x808080,
    0xC0C0C0, 0xFF0000, 0x00FF00, 0xFFFF00, 0x0000FF, 0xFF00FF, 0x00FFFF, 0xFFFFFF};
constexpr std::uint32_t kPalette2[2] = {0x000000, 0xFFFFFF};

// 256 colours: the 16 standard ones first, then a 6 x 6 x 6 colour cube,
// then a grey ramp.
const std::array<std::uint32_t, 256>& Palette256() {
  static const std::array<std::uint32_t, 256> table = [] {
    std::array<std::uint32_t, 256> t{};
    int i = 0;
    for (std::uint32_t c : kPalette16) t[static_cast<std::size_t>(i++)] = c;
    // The cube fills entries 16 to 231 with blue changing fastest, so a colour sits at 16 + 36r +
    // 6g + b: r 1, g 2, b 3 is entry 67, 0x336699.
    for (int r = 0; r < 6; ++r)
      for (int g = 0; g < 6; ++g)
        for (int b = 0; b < 6; ++b)
          t[static_cast<std::size_t>(i++)] =
              static_cast<std::uint32_t>((r * 51) << 16 | (g * 51) << 8 | (b * 51));
    // Sixteen standard colours and 216 from the cube leave 24 greys, running from 8 in steps of 10
    // up to 238.
    for (int k = 0; i < 256; ++k) {
      const std::uint32_t v = static_cast<std::uint32_t>(8 + k * 10);
      t[static_cast<std::size_t>(i++)] = v << 16 | v << 8 | v;
    }
    return t;
  }();
  return table;
}

std::uint16_t Le16(std::string_view b, std::size_t at) {
  return static_cast<std::uint16_t>(static_cast<unsigned char>(b[at]) |
                                    static_cast<unsigned char>(b[at + 1]) << 8);
}

void Put16(std::string& b, std::uint16_t v) {
  b.push_back(static_cast<char>(v & 0xFF));
  b.push_back(static_cast<char>(v >> 8));
}

}  // namespace

// Rounds up to whole bytes without BMP's padding to four: 10 pixels at 1 bit take (10 - 1) / 8 + 1
// = 2 bytes. Width 0 returns early because width - 1 would wrap. An unsupported depth also gives
// 0, which callers must treat as having no pixels.
std::size_t RawRowSize(std::uint32_t width, int bpp) {
  if (width == 0) return 0;
  switch (bpp) {
    case 1:
      return (width - 1) / 8 + 1;
    case 4:
      return (width - 1) / 2 + 1;
    case 8:
      return width;
    case 16:
      return 2 * static_cast<std::size_t>(width);
    case 24:
      return 3 * static_cast<std::size_t>(width);
    case 32:
      return 4 * static_cast<std::size_t>(width);
    default:
      return 0;
  }
}

const std::uint32_t* DefaultPalette(int bpp, int* count) {
  int n = 0;
  const std::uint32_t* p = nullptr;
  if (bpp == 1)
    n = 2, p = kPalette2;
  else if (bpp == 4)
    n = 16, p = kPalette16;
  else if (bpp == 8)
    n = 256, p = Palette256().data();
  if (count) *count = n;
  return p;
}

std::uint32_t TRawBitmap::Pixel(std::uint32_t x, std::uint32_t y) const {
  if (x >= Width || y >= Height) return 0;
  const std::size_t row = RawRowSize(Width, BitsPerPixel);
  // An unknown depth or a buffer shorter than the full picture reads as black, so the indexing
  // below stays within Pixels.
  if (row == 0 || Pixels.size() < row * Height) return 0;
  const auto* p = reinterpret_cast<const unsigned char*>(Pixels.data()) + row * y;
  switch (BitsPerPixel) {
    case 1:
      return kPalette2[(p[x / 8] >> (7 - x % 8)) & 1];
    case 4:
      return kPalette16[x % 2 == 0 ? p[x / 2] >> 4 : p[x / 2] & 0x0F];
    case 8:
      return Palette256()[p[x]];
    case 16: {
      const unsigned v = unsigned{p[2 * x]} | unsigned{p[2 * x + 1]} << 8;  // 5-5-5
      // Repeating the top three bits at the bottom stretches 5 bits over the full byte: 31 becomes
      // 255 and 16 becomes 132, where a plain shift would stop at 248.
      const auto expand = [](unsigned c) { return (c << 3) | (c >> 2); };
      return expand((v >> 10) & 31) << 16 | expand((v >> 5) & 31) << 8 | expand(v & 31);
    }
    case 24:
      return static_cast<std::uint32_t>(p[3 * x + 2] << 16 | p[3 * x + 1] << 8 | p[3 * x]);
    case 32:
      return static_cast<std::uint32_t>(p[4 * x + 2] << 16 | p[4 * x + 1] << 8 | p[4 * x]);
    default:
      return 0;
  }
}

std::string EncodeRawBitmap(const TRawBitmap& b) {
  std::string out;
  AppendLe32(out, b.Width);
  AppendLe32(out, b.Height);
  out.push_back(static_cast<char>(b.BitsPerPixel));
  out += b.Pixels;
  return out;
}

bool DecodeRawBitmap(std::string_view data, TRawBitmap& b) {
  b = TRawBitmap{};
  if (data.size() < 9) return false;
  const std::uint32_t w = ReadLe32(data, 0), h = ReadLe32(data, 4);
  if (w > kMaxBitmapSide || h > kMaxBitmapSide) return false;
  b.Width = w;
  b.Height = h;
  b.BitsPerPixel = static_cast<unsigned char>(data[8]);
  const std::size_t row = RawRowSize(w, b.BitsPerPixel);
  if (row == 0) return true;  // a depth we do not know: the size, no pixels
  // Starting from a zeroed buffer of full size lets short data succeed with its missing rows as
  // zero bytes; surplus bytes are cut off.
  b.Pixels.assign(row * h, '\0');
  const std::string_view rows = data.substr(9);
  b.Pixels.replace(0, std::min(rows.size(), b.Pixels.size()), rows.substr(0, b.Pixels.size()));
  return true;
}

std::string BmpFileFromRaw(const TRawBitmap& b) {
  int colours = 0;
  const std::uint32_t* palette = DefaultPalette(b.BitsPerPixel, &colours);
  const int fileBpp = palette ? b.BitsPerPixel : (b.BitsPerPixel == 32 ? 32 : 24);
  // BMP rows are padded to a multiple of four bytes: 10 pixels at 24 bits are 240 bits, (240 + 31)
  // / 32 * 4 = 32 bytes.
  const std::size_t stride =
      (static_cast<std::size_t>(b.Width) * static_cast<std::size_t>(fileBpp) + 31) / 32 * 4;
  const std::size_t headers = 14 + 40 + static_cast<std::size_t>(colours) * 4;
  const std::size_t size = headers + stride * b.Height;
  std::string f = "BM";
  AppendLe32(f, static_cast<std::uint32_t>(size));
  AppendLe32(f, 0);
  AppendLe32(f, static_cast<std::uint32_t>(headers));
  AppendLe32(f, 40);
  AppendLe32(f, b.Width);
  AppendLe32(f, b.Height);  // positive: rows bottom-up
  Put16(f, 1);
  Put16(f, static_cast<std::uint16_t>(fileBpp));
  AppendLe32(f, 0);  // BI_RGB
  AppendLe32(f, static_cast<std::uint32_t>(stride * b.Height));
  AppendLe32(f, 2835);
  AppendLe32(f, 2835);
  AppendLe32(f, static_cast<std::uint32_t>(colours));
  AppendLe32(f, 0);
  for (int i = 0; i < colours; ++i) {
    f.push_back(static_cast<char>(palette[i] & 0xFF));
    f.push_back(static_cast<char>((palette[i] >> 8) & 0xFF));
    f.push_back(static_cast<char>((palette[i] >> 16) & 0xFF));
    f.push_back('\0');
  }
  const std::size_t rawRow = RawRowSize(b.Width, b.BitsPerPixel);
  // Counting down puts the bottom row first, as the positive height requires; testing before the
  // decrement ends the loop for an unsigned y and skips it when Height is 0.
  for (std::uint32_t y = b.Height; y-- > 0;) {
    std::string line;
    // Indexed rows can be copied whole because both formats pack pixels alike and the palette just
    // written is the one Pixel uses.
    if (palette && rawRow && b.Pixels.size() >= rawRow * b.Height) {
      line = b.Pixels.substr(rawRow * y, rawRow);
    } else {
      for (std::uint32_t x = 0; x < b.Width; ++x) {
        const std::uint32_t c = b.Pixel(x, y);
        line.push_back(static_cast<char>(c & 0xFF));
        line.push_back(static_cast<char>((c >> 8) & 0xFF));
        line.push_back(static_cast<char>((c >> 16) & 0xFF));
        if (fileBpp == 32) line.push_back('\0');
      }
    }
    line.resize(stride, '\0');
    f += line;
  }
  return f;
}

// Accepts only uncompressed files of 1, 4, 8, 24 or 32 bits and turns them into top-down rows of
// 24 or 32 bits. On false the bitmap stays empty, so LoadPackedBitmap can fall back to the packed
// entry.
bool RawFromBmpFile(std::string_view f, TRawBitmap& b) {
  b = TRawBitmap{};
  if (f.size() < 54 || f.substr(0, 2) != "BM") return false;
  const std::uint32_t dataAt = ReadLe32(f, 10);
  const std::uint32_t headerSize = ReadLe32(f, 14);
  if (headerSize < 40 || 14 + headerSize > f.size()) return false;
  const std::int32_t w = static_cast<std::int32_t>(ReadLe32(f, 18));
  const std::int32_t hSigned = static_cast<std::int32_t>(ReadLe32(f, 22));
  const int bpp = Le16(f, 28);
  const std::uint32_t compression = ReadLe32(f, 30);
  std::uint32_t colours = ReadLe32(f, 46);
  const bool topDown = hSigned < 0;
  // Widened before negating, since -2147483648 has no positive 32-bit counterpart.
  const std::int64_t h = topDown ? -static_cast<std::int64_t>(hSigned) : hSigned;
  if (w <= 0 || h <= 0 || w > static_cast<std::int32_t>(kMaxBitmapSide) || h > kMaxBitmapSide)
    return false;
  if (compression != 0 || (bpp != 1 && bpp != 4 && bpp != 8 && bpp != 24 && bpp != 32))
    return false;
  if (bpp <= 8 && colours == 0) colours = 1u << bpp;
  if (bpp <= 8 && colours > (1u << bpp)) return false;
  const std::size_t paletteAt = 14 + headerSize;
  if (bpp <= 8 && paletteAt + colours * 4 > f.size()) return false;
  const std::size_t stride =
      (static_cast<std::size_t>(w) * static_cast<std::size_t>(bpp) + 31) / 32 * 4;
  if (dataAt > f.size() || stride * static_cast<std::size_t>(h) > f.size() - dataAt) return false;

  b.Width = static_cast<std::uint32_t>(w);
  b.Height = static_cast<std::uint32_t>(h);
  // Indexed files become 24 bits because Pixel knows only the fixed palettes, not the file's own.
  b.BitsPerPixel = bpp == 32 ? 32 : 24;
  const std::size_t outRow = RawRowSize(b.Width, b.BitsPerPixel);
  b.Pixels.assign(outRow * b.Height, '\0');
  for (std::uint32_t y = 0; y < b.Height; ++y) {
    const std::size_t fileRow = topDown ? y : b.Height - 1 - y;
    const auto* src = reinterpret_cast<const unsigned char*>(f.data()) + dataAt + stride * fileRow;
    char* dst = b.Pixels.data() + outRow * y;
    for (std::uint32_t x = 0; x < b.Width; ++x) {
      std::uint32_t c;
      if (bpp == 24 || bpp == 32) {
        const std::size_t k = x * static_cast<std::size_t>(bpp / 8);
        c = static_cast<std::uint32_t>(src[k + 2] << 16 | src[k + 1] << 8 | src[k]);
      } else {
        unsigned index;
        if (bpp == 8)
          index = src[x];
        else if (bpp == 4)
          index = x % 2 == 0 ? src[x / 2] >> 4 : src[x / 2] & 0x0F;
        else
          index = (src[x / 8] >> (7 - x % 8)) & 1;
        // A file may store fewer colours than its depth allows; indexes past the table fall back
        // to entry 0, which exists because colours is at least 1 here.
        if (index >= colours) index = 0;
        const auto* entry =
            reinterpret_cast<const unsigned char*>(f.data()) + paletteAt + index * 4;
        c = static_cast<std::uint32_t>(entry[2] << 16 | entry[1] << 8 | entry[0]);
      }
      const std::size_t k = x * static_cast<std::size_t>(b.BitsPerPixel / 8);
      dst[k] = static_cast<char>(c & 0xFF);
      dst[k + 1] = static_cast<char>((c >> 8) & 0xFF);
      dst[k + 2] = static_cast<char>((c >> 16) & 0xFF);
    }
  }
  return true;
}

void LoadPackedBitmap(TRawBitmap& bitmap, std::string_view name) {
  bitmap = TRawBitmap{};
  const std::string data = ModuleText(name);
  if (data.empty()) return;
  // An override file replaces only an entry that exists. The folder is
  // searched without regard to case, as the entry names are.
  const std::string wanted = std::string(name) + ".bmp";
  for (const std::string& file : ProgramFolderBitmapFiles()) {
    if (file.size() != wanted.size()) continue;
    bool same = true;
    for (std::size_t i = 0; i < file.size() && same; ++i)
      same = std::tolower(static_cast<unsigned char>(file[i])) ==
             std::tolower(static_cast<unsigned char>(wanted[i]));
    if (!same) continue;
    if (RawFromBmpFile(ReadFileRange(ProgramFolder() + file, 0, -1), bitmap)) return;
  }
  DecodeRawBitmap(data, bitmap);
}

// Darkens through a power curve on a 0 to 1 scale: 128 becomes 0.5, 0.5 to the power 4/3 is about
// 0.397, and times 256 that gives 102. The two halves are scaled apart so that 128 is exactly the
// middle and 255 exactly 1.
unsigned char DarkenByte(unsigned char v) {
  double level = v <= 128 ? v / 256.0 : 0.5 + (v - 128) * 0.5 / 127.0;
  level = std::pow(level, 4.0 / 3.0);
  long back = level <= 0.5 ? std::lround(level * 256)
                           : 128 + std::min(127L, std::lround((level - 0.5) * 254));
  // Keeps the result within 1 to 254, so 0 gives 1 and 255 gives 254.
  if (back < 1) back = 1;
  if (back > 254) back = 254;
  return static_cast<unsigned char>(back);
}
