#include "util/zlib.h"

#include <zlib.h>

namespace {

// Inflates the stream at the start of input into out, giving up beyond
// limit bytes. True when the stream ended; unused is what input held after
// it.
bool InflateStream(std::string_view input, std::size_t limit, std::string& out,
                   std::size_t& unused) {
  out.clear();
  unused = 0;
  z_stream z{};
  if (inflateInit(&z) != Z_OK) return false;
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(input.data()));
  z.avail_in = static_cast<uInt>(input.size());
  unsigned char buffer[16384];
  int rc;
  do {
    z.next_out = buffer;
    z.avail_out = sizeof buffer;
    rc = inflate(&z, Z_NO_FLUSH);
    if (rc != Z_OK && rc != Z_STREAM_END) break;
    const std::size_t produced = sizeof buffer - z.avail_out;
    if (produced > limit - out.size()) {
      rc = Z_MEM_ERROR;
      break;
    }
    out.append(reinterpret_cast<const char*>(buffer), produced);
    if (rc == Z_OK && z.avail_in == 0 && z.avail_out != 0) {
      rc = Z_DATA_ERROR;  // the input ended before the stream did
      break;
    }
  } while (rc != Z_STREAM_END);
  unused = z.avail_in;
  inflateEnd(&z);
  if (rc != Z_STREAM_END) out.clear();
  return rc == Z_STREAM_END;
}

}  // namespace

std::string Deflate(std::string_view data) {
  uLongf capacity = compressBound(static_cast<uLong>(data.size()));
  std::string out(capacity, '\0');
  if (compress2(reinterpret_cast<Bytef*>(out.data()), &capacity,
                reinterpret_cast<const Bytef*>(data.data()), static_cast<uLong>(data.size()),
                Z_BEST_COMPRESSION) != Z_OK)
    return {};
  out.resize(capacity);
  return out;
}

bool InflateExact(std::string_view stream, std::size_t expected, std::string& out) {
  out.clear();
  // Deflate cannot expand data more than about 1032 to 1; a larger claim is
  // a forged header, not worth allocating for.
  if (expected / 1100 > stream.size()) return false;
  out.reserve(expected);
  std::size_t unused = 0;
  if (InflateStream(stream, expected, out, unused) && out.size() == expected && unused == 0)
    return true;
  out.clear();
  return false;
}

bool InflateUpTo(std::string_view input, std::size_t limit, std::string& out) {
  std::size_t unused = 0;
  return InflateStream(input, limit, out, unused);
}

std::uint32_t ZlibCrc32(const void* data, std::size_t size) {
  uLong crc = crc32(0L, Z_NULL, 0);
  const auto* bytes = static_cast<const Bytef*>(data);
  // zlib takes the length as uInt; feed very large buffers in pieces.
  while (size > 0) {
    const uInt piece = size > 0x40000000u ? 0x40000000u : static_cast<uInt>(size);
    crc = crc32(crc, bytes, piece);
    bytes += piece;
    size -= piece;
  }
  return static_cast<std::uint32_t>(crc);
}
