#include "util/checksum.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <mutex>
#include <random>

#include "util/zlib.h"

namespace {

std::array<unsigned char, 256> gBitReversal;
std::once_flag gBitReversalOnce;

void FillBitReversal() {
  for (std::size_t i = 0; i < 256; ++i) {
    unsigned char r = 0;
    for (int b = 0; b < 8; ++b)
      if (i & (1u << b)) r |= static_cast<unsigned char>(0x80 >> b);
    gBitReversal[i] = r;
  }
}

// The 34 symbols of the scrambled form: ten digits and the capitals without I
// and O (easily misread when a value is typed from paper). The order is our
// own; the symbol of digit value 0 pads short groups.
constexpr std::string_view kAlphabet = "K7R2XH9CMW4ZTB0FJN6PUY3LAEG8QS1DV5";
static_assert(kAlphabet.size() == 34);

// Fifty consecutive offsets; one is drawn for every scramble.
constexpr int kOffsetLow = 137;
constexpr int kOffsetCount = 50;

// Limits how much a damaged form may inflate to; stored values are short.
constexpr std::size_t kMaxClearSize = 16u << 20;

int SymbolValue(char ch) {
  const std::size_t at = kAlphabet.find(ch);
  return at == std::string_view::npos ? 0 : static_cast<int>(at);
}

unsigned DrawOffset() {
  static std::mutex mutex;
  static std::mt19937 generator(static_cast<unsigned>(
      std::random_device{}() ^
      static_cast<unsigned>(std::chrono::steady_clock::now().time_since_epoch().count())));
  std::lock_guard lock(mutex);
  return kOffsetLow + static_cast<unsigned>(generator() % kOffsetCount);
}

}  // namespace

std::uint32_t Crc32(const void* data, std::size_t size) { return ZlibCrc32(data, size); }

std::uint32_t Crc32(std::string_view bytes) { return Crc32(bytes.data(), bytes.size()); }

std::string Crc32Hex(std::string_view bytes) {
  static const char kHex[] = "0123456789ABCDEF";
  const std::uint32_t crc = Crc32(bytes);
  std::string out(8, '0');
  for (std::size_t i = 0; i < 8; ++i) out[i] = kHex[(crc >> (28 - 4 * i)) & 0xF];
  return out;
}

void BuildBitReversalTable() { std::call_once(gBitReversalOnce, FillBitReversal); }

std::uint16_t Crc16(std::string_view bytes) {
  BuildBitReversalTable();
  // The polynomial is run in its plain form on bit-reversed input, and the
  // register reversed at the end: the reflected CRC-16/MCRF4XX.
  std::uint16_t crc = 0xFFFF;
  for (char ch : bytes) {
    crc ^= static_cast<std::uint16_t>(gBitReversal[static_cast<unsigned char>(ch)] << 8);
    for (int b = 0; b < 8; ++b)
      crc = (crc & 0x8000) ? static_cast<std::uint16_t>((crc << 1) ^ 0x1021)
                           : static_cast<std::uint16_t>(crc << 1);
  }
  return static_cast<std::uint16_t>((gBitReversal[crc & 0xFF] << 8) | gBitReversal[crc >> 8]);
}

std::string Scramble(std::string_view clear) {
  const std::string packed = Deflate(clear);
  if (packed.empty()) return {};

  const std::uint16_t crc = Crc16(packed);
  std::string bytes;
  bytes.reserve(packed.size() + 7);
  bytes.push_back(static_cast<char>(crc & 0xFF));
  bytes.push_back(static_cast<char>(crc >> 8));
  bytes += packed;
  const unsigned offset = DrawOffset();
  for (auto& b : bytes) b = static_cast<char>((static_cast<unsigned char>(b) + offset) & 0xFF);
  while (bytes.size() % 5) bytes.push_back('\0');

  std::string form;
  for (std::size_t g = 0; g < bytes.size(); g += 5) {
    std::uint64_t value = 0;
    for (std::size_t i = 5; i-- > 0;)
      value = (value << 8) | static_cast<unsigned char>(bytes[g + i]);
    const bool last = g + 5 == bytes.size();
    for (int digit = 0; digit < 8; ++digit) {
      if (last && value == 0) break;
      form.push_back(kAlphabet[value % 34]);
      value /= 34;
    }
  }
  return form;
}

bool Unscramble(std::string_view form, std::string& clear) {
  clear.clear();
  if (form.size() <= 1) return false;
  std::string symbols(form);
  while (symbols.size() % 8) symbols.push_back(kAlphabet[0]);

  std::string raw;
  raw.reserve(symbols.size() / 8 * 5);
  for (std::size_t g = 0; g < symbols.size(); g += 8) {
    std::uint64_t value = 0;
    for (std::size_t i = 8; i-- > 0;)
      value = value * 34 + static_cast<unsigned>(SymbolValue(symbols[g + i]));
    for (int i = 0; i < 5; ++i) raw.push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
  }
  const std::size_t total = raw.size();
  if (total <= 1) return false;

  std::string bytes(total, '\0');
  for (int offset = kOffsetLow; offset < kOffsetLow + kOffsetCount; ++offset) {
    for (std::size_t i = 0; i < total; ++i)
      bytes[i] = static_cast<char>((static_cast<unsigned char>(raw[i]) - offset) & 0xFF);
    const std::uint16_t stored = static_cast<std::uint16_t>(
        static_cast<unsigned char>(bytes[0]) | (static_cast<unsigned char>(bytes[1]) << 8));
    // The last up to four bytes may be padding.
    for (std::size_t n = std::max<std::size_t>(3, total - 4); n <= total; ++n) {
      const std::string_view body(bytes.data() + 2, n - 2);
      if (Crc16(body) != stored) continue;
      if (InflateUpTo(body, kMaxClearSize, clear)) return true;
      clear.clear();
    }
  }
  return false;
}
