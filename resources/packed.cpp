/*
 * Wraps data in checksummed TZ1 entries and unwraps them. Both unpacking and fault reporting run
 * through Check, so they agree on what a good entry is. The line functions only add or split line
 * ends around the same entry format.
 */
#include "resources/packed.h"

#include <cstdint>
#include <new>

#include "util/checksum.h"
#include "util/text.h"
#include "util/zlib.h"

// The caller must make sure four bytes exist at that position. The last byte is taken first: 10 27
// 00 00 in hexadecimal gives 10000. The unsigned cast keeps bytes from 80 hexadecimal upward from
// being sign-extended.
std::uint32_t ReadLe32(std::string_view bytes, std::size_t at) {
  std::uint32_t v = 0;
  for (int i = 3; i >= 0; --i)
    v = (v << 8) | static_cast<unsigned char>(bytes[at + static_cast<std::size_t>(i)]);
  return v;
}

void AppendLe32(std::string& bytes, std::uint32_t value) {
  for (int i = 0; i < 4; ++i) bytes.push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
}

namespace {

// An empty result means the entry passed; data is written only then.
std::string Check(std::string_view entry, std::string* data) {
  // This keeps every header read below inside the entry and the subtraction of 4 from wrapping.
  if (entry.size() < kPackMinimumSize) return "shorter than 28 bytes";
  const std::string_view body = entry.substr(0, entry.size() - 4);
  if (Crc32(body) != ReadLe32(entry, entry.size() - 4)) return "tail CRC does not match";
  if (body.substr(0, 3) != "TZ1") return "no TZ1 magic";
  const std::string_view stream = body.substr(kPackHeaderSize);
  if (ReadLe32(body, 4) != 0) return "non-zero key";
  if (stream.size() != ReadLe32(body, 8)) return "stored size does not match";
  if (Crc32(stream) != ReadLe32(body, 16)) return "stream CRC does not match";
  const std::uint32_t unpackedSize = ReadLe32(body, 12);
  std::string out;
  // The size comes from the entry itself and may ask for more memory than there is; that is
  // reported as a fault.
  try {
    if (!InflateExact(stream, unpackedSize, out))
      return "stream does not inflate to the unpacked size";
  } catch (const std::bad_alloc&) {
    return "unpacked size too large";
  }
  if (Crc32(out) != ReadLe32(body, 20)) return "data CRC does not match";
  if (data) *data = std::move(out);
  return {};
}

}  // namespace

std::string PackEntry(std::string_view data) {
  const std::string stream = Deflate(data);
  std::string entry = "TZ1";
  entry.push_back('\x01');
  AppendLe32(entry, 0);
  AppendLe32(entry, static_cast<std::uint32_t>(stream.size()));
  AppendLe32(entry, static_cast<std::uint32_t>(data.size()));
  AppendLe32(entry, Crc32(stream));
  AppendLe32(entry, Crc32(data));
  entry += stream;
  // The tail is computed over header and stream before it is appended.
  AppendLe32(entry, Crc32(entry));
  return entry;
}

std::string PackLines(const std::vector<std::string>& lines) {
  std::string text;
  for (const auto& line : lines) {
    text += line;
    text += "\r\n";
  }
  return PackEntry(text);
}

std::string UnpackEntry(std::string_view entry) {
  std::string data;
  if (!Check(entry, &data).empty()) return {};
  return data;
}

std::vector<std::string> UnpackLines(std::string_view entry) {
  return SplitLines(UnpackEntry(entry));
}

std::string PackedEntryFault(std::string_view entry) { return Check(entry, nullptr); }
