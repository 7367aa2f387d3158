// The TZ1 packed entry: round trips, and every kind of damage gives empty
// data instead of a crash.
#include "resources/packed.h"

#include <gtest/gtest.h>

#include "util/checksum.h"
#include "util/text.h"

namespace {

// Byte i is (i * 7 + i / 13) cut to eight bits, so each run yields the same data: i = 40 gives 280
// + 3 = 283, stored as 27.
std::string SampleData(std::size_t n) {
  std::string s;
  for (std::size_t i = 0; i < n; ++i) s.push_back(static_cast<char>((i * 7 + i / 13) & 0xFF));
  return s;
}

// An entry around an arbitrary stream, with every CRC and size made right.
std::string ForgeEntry(std::string_view stream, std::string_view claimedData, std::uint32_t key = 0,
                       std::int64_t unpackedSize = -1) {
  std::string e = "TZ1\x01";
  AppendLe32(e, key);
  AppendLe32(e, static_cast<std::uint32_t>(stream.size()));
  // A negative unpackedSize means the true size of claimedData. The 64-bit parameter lets a case
  // claim 0xFFFFFFF0 and still have it count as positive.
  AppendLe32(e, unpackedSize < 0 ? static_cast<std::uint32_t>(claimedData.size())
                                 : static_cast<std::uint32_t>(unpackedSize));
  AppendLe32(e, Crc32(stream));
  AppendLe32(e, Crc32(claimedData));
  e += stream;
  // Covers everything appended so far, header and stream, so it has to come last; a field changed
  // after it would fail on this CRC instead of on the damage under test.
  AppendLe32(e, Crc32(e));
  return e;
}

TEST(PackedEntry, RoundTripsAndHasTheDocumentedLayout) {
  for (std::size_t n : {0u, 1u, 27u, 28u, 1000u, 200000u}) {
    const std::string data = SampleData(n);
    const std::string entry = PackEntry(data);
    ASSERT_GE(entry.size(), kPackMinimumSize);
    EXPECT_EQ(entry.substr(0, 4), std::string("TZ1\x01"));
    EXPECT_EQ(ReadLe32(entry, 4), 0u);
    // 28 is the 24 header bytes before the stream plus the 4 bytes of the closing CRC.
    EXPECT_EQ(ReadLe32(entry, 8) + 28, entry.size());
    EXPECT_EQ(ReadLe32(entry, 12), n);
    // 0x78 0xDA is the zlib header for deflate with a 32 KB window at the highest compression
    // level.
    EXPECT_EQ(static_cast<unsigned char>(entry[24]), 0x78);
    EXPECT_EQ(static_cast<unsigned char>(entry[25]), 0xDA);
    EXPECT_EQ(ReadLe32(entry, 20), Crc32(data));
    EXPECT_EQ(ReadLe32(entry, entry.size() - 4),
              Crc32(std::string_view(entry).substr(0, entry.size() - 4)));
    EXPECT_EQ(UnpackEntry(entry), data) << n;
    // Data of size 0 also unpacks to "", so only the empty fault text tells a good empty entry
    // from a damaged one.
    EXPECT_EQ(PackedEntryFault(entry), "");
  }
}

TEST(PackedEntry, FlippingAnyByteEmptiesIt) {
  const std::string entry =
      PackEntry("The quick brown fox jumps over the lazy dog, twice: " + SampleData(300));
  for (std::size_t i = 0; i < entry.size(); ++i) {
    // The lowest and the highest bit of each byte, header and closing CRC included.
    for (int mask : {0x01, 0x80}) {
      std::string bad = entry;
      bad[i] = static_cast<char>(bad[i] ^ mask);
      ASSERT_EQ(UnpackEntry(bad), "") << "byte " << i << " mask " << int(mask);
    }
  }
}

TEST(PackedEntry, MalformedInputsGiveEmptyData) {
  const std::string good = PackEntry("hello world");
  // Cuts off the 24 header bytes and the closing CRC, leaving the bare stream for ForgeEntry to
  // wrap again.
  const std::string stream = good.substr(24, good.size() - 28);
  const struct {
    const char* what;
    std::string entry;
  } cases[] = {
      {"empty", ""},
      {"27 bytes", good.substr(0, 27)},
      {"truncated", good.substr(0, good.size() - 1)},
      {"extra byte", good + "x"},
      {"garbage stream with right CRCs",
       ForgeEntry("\x78\xDA garbage that is no deflate", "hello world")},
      {"truncated stream with right CRCs",
       ForgeEntry(stream.substr(0, stream.size() - 3), "hello world")},
      {"stream followed by more bytes", ForgeEntry(stream + "zz", "hello world")},
      {"unpacked size too small", ForgeEntry(stream, "hello world", 0, 5)},
      {"unpacked size too large", ForgeEntry(stream, "hello world", 0, 12)},
      {"huge unpacked size", ForgeEntry(stream, "hello world", 0, 0xFFFFFFF0)},
      {"data CRC of other data", ForgeEntry(stream, "hello World")},
      {"non-zero key", ForgeEntry(stream, "hello world", 7)},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(UnpackEntry(c.entry), "") << c.what;
    EXPECT_TRUE(UnpackLines(c.entry).empty()) << c.what;
    EXPECT_NE(PackedEntryFault(c.entry), "") << c.what;
  }
  // The counterpart to the cases above: with honest values a forged entry unpacks, so those
  // refusals come from the damage and not from how ForgeEntry builds an entry.
  EXPECT_EQ(UnpackEntry(ForgeEntry(stream, "hello world")), "hello world");
}

TEST(PackedEntry, LinesEndInCrLfAndSplitAtAnyLineEnd) {
  const std::vector<std::string> lines = {"first", "", "th\xE9rd \xA6 with blanks "};
  const std::string entry = PackLines(lines);
  EXPECT_EQ(UnpackEntry(entry), "first\r\n\r\nth\xE9rd \xA6 with blanks \r\n");
  EXPECT_EQ(UnpackLines(entry), lines);
  EXPECT_TRUE(UnpackLines(PackLines({})).empty());

  // CR LF counts as one line end but LF CR as two, hence the empty line in "a\n\rb". A line end at
  // the close of the text starts no further line.
  const struct {
    const char* text;
    std::vector<std::string> lines;
  } cases[] = {
      {"", {}},
      {"a", {"a"}},
      {"a\r\n", {"a"}},
      {"a\nb\rc\r\nd", {"a", "b", "c", "d"}},
      {"\r\n\r\n", {"", ""}},
      {"a\n\rb", {"a", "", "b"}},
  };
  for (const auto& c : cases) EXPECT_EQ(SplitLines(c.text), c.lines) << c.text;
}

}  // namespace
