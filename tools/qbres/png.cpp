/*
 * Builds a PNG in memory: the RGBA rows are deflated as one stream, then framed as chunks behind
 * the signature.
 */
#include "tools/qbres/png.h"

#include <cstdint>

#include "util/checksum.h"
#include "util/zlib.h"

namespace {

void PutBe32(std::string& out, std::uint32_t v) {
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<char>(v >> shift & 0xFF));
}

// The length counts only the data, while the CRC covers type and data together.
void Chunk(std::string& out, const char* type, const std::string& data) {
  PutBe32(out, static_cast<std::uint32_t>(data.size()));
  const std::string body = std::string(type, 4) + data;
  out += body;
  PutBe32(out, Crc32(body));
}

}  // namespace

std::string EncodePngRgba(int width, int height, const std::string& rgba) {
  std::string header;
  PutBe32(header, static_cast<std::uint32_t>(width));
  PutBe32(header, static_cast<std::uint32_t>(height));
  // The explicit length keeps the zero bytes, where a plain C string would end.
  header += std::string("\x08\x06\x00\x00\x00",
                        5);  // 8 bits, RGBA, deflate, no filter choice, no interlace

  // Every row with filter 0: the icons are small, the file need not be.
  std::string raw;
  // At 16 x 16 a row is 64 bytes, 65 with its filter byte, so raw reaches 1040.
  const std::size_t row = static_cast<std::size_t>(width) * 4;
  for (int y = 0; y < height; ++y) {
    raw.push_back('\0');
    raw.append(rgba, static_cast<std::size_t>(y) * row, row);
  }
  const std::string packed = Deflate(raw);

  std::string png("\x89PNG\r\n\x1a\n", 8);
  Chunk(png, "IHDR", header);
  Chunk(png, "IDAT", packed);
  // Even without data, the end chunk needs its zero length and CRC.
  Chunk(png, "IEND", "");
  return png;
}
