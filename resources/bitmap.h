#pragma once
// The raw bitmap format of the image entries, standard BMP files (for the
// override files beside the program and for looking at entries), and the
// operations on packed images that need no GUI.
//
// Raw bitmap: width (u32), height (u32), bits per pixel (u8: 1, 4, 8, 16,
// 24 or 32), then the rows, top row first, each exactly RawRowSize bytes.
// Pixels are laid out as in a device-independent bitmap (24 bit: blue,
// green, red; 4 bit: left pixel in the high nibble); 1-, 4- and 8-bit images
// index the default palette of their depth. The bottom-left pixel's colour
// is the transparent one.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

struct TRawBitmap {
  std::uint32_t Width = 0;
  std::uint32_t Height = 0;
  int BitsPerPixel = 24;
  std::string Pixels;  // Height rows of RawRowSize bytes, top row first

  bool Empty() const { return Width == 0 || Height == 0; }
  // 0xRRGGBB of a pixel; 0 outside the bitmap.
  std::uint32_t Pixel(std::uint32_t x, std::uint32_t y) const;
  // The transparent colour: the bottom-left pixel's.
  std::uint32_t TransparentColor() const { return Empty() ? 0 : Pixel(0, Height - 1); }
};

inline constexpr std::uint32_t kFuchsia = 0xFF00FF;

// An image entry drawn again with twice the pixels each way, for screens of
// twice the pixel density, is named like the 1x entry with this after it.
inline constexpr std::string_view kHiDpiSuffix = "@2X";
// The largest side accepted from an entry or file; protects against
// forged headers asking for gigabytes.
inline constexpr std::uint32_t kMaxBitmapSide = 8192;

// 0 for an unsupported depth.
std::size_t RawRowSize(std::uint32_t width, int bitsPerPixel);
// The default palette of a new bitmap of that depth (2, 16 or 256 entries
// of 0xRRGGBB); nullptr for other depths. The 16 colours are black,
// maroon, green, olive, navy, purple, teal, grey, silver, red, lime,
// yellow, blue, fuchsia, aqua, white.
const std::uint32_t* DefaultPalette(int bitsPerPixel, int* count = nullptr);

std::string EncodeRawBitmap(const TRawBitmap& bitmap);
// False (and an empty bitmap) for data shorter than the 9-byte header or a
// side beyond kMaxBitmapSide. An unsupported depth gives the size with no
// pixels; rows missing at the end of the data stay blank (zero bytes).
bool DecodeRawBitmap(std::string_view data, TRawBitmap& bitmap);

// A standard Windows bitmap file of the raw bitmap (palette written for 1,
// 4 and 8 bits, 16-bit pixels written as 24-bit).
std::string BmpFileFromRaw(const TRawBitmap& bitmap);
// Reads an uncompressed 1-, 4-, 8-, 24- or 32-bit bitmap file into a 24-bit
// raw bitmap (32-bit files keep their depth); false for anything else.
bool RawFromBmpFile(std::string_view file, TRawBitmap& bitmap);

// Fills the bitmap from the image entry of that name; a file named like the
// entry with the extension ".Bmp" in the program folder replaces an entry
// that exists. A missing or damaged entry gives a 0 x 0 bitmap.
void LoadPackedBitmap(TRawBitmap& bitmap, std::string_view name);

// The hot-image darkening of one colour byte (255 -> 254, 200 -> 184,
// 128 -> 102, 64 -> 40, 0 -> 1); the kit darkens pictures with it.
unsigned char DarkenByte(unsigned char v);
