// Raw bitmaps, standard bitmap files, the override files, darkening, the
// message icons and the cursors.
#include "resources/bitmap.h"

#include <gtest/gtest.h>

#include "resources/canvas.h"
#include "resources/container.h"
#include "resources/cursors.h"
#include "resources/modules.h"
#include "resources/packed.h"
#include "support/temp_dir.h"
#include "util/startup.h"

namespace {

// Pixels are stored blue, green, red, so red is 00 00 FF. Rows run from the top with no padding, 3
// x 3 = 9 bytes each. The explicit length of 18 is needed because the data holds zero bytes, at
// which a plain literal would end.
TRawBitmap Sample24() {
  TRawBitmap b;
  b.Width = 3;
  b.Height = 2;
  b.BitsPerPixel = 24;
  // Top row: red, green, blue; bottom row: fuchsia, white, black.
  b.Pixels = std::string(
      "\x00\x00\xFF\x00\xFF\x00\xFF\x00\x00"
      "\xFF\x00\xFF\xFF\xFF\xFF\x00\x00\x00",
      18);
  return b;
}

TEST(RawBitmap, RoundTripsAndReadsPixelsOfEveryDepth) {
  const TRawBitmap b = Sample24();
  const std::string data = EncodeRawBitmap(b);
  // The header takes nine bytes: width and height as four little-endian bytes each, then one byte
  // of depth.
  EXPECT_EQ(data.size(), 9u + 18u);
  TRawBitmap back;
  ASSERT_TRUE(DecodeRawBitmap(data, back));
  EXPECT_EQ(back.Pixels, b.Pixels);
  EXPECT_EQ(back.Pixel(0, 0), 0xFF0000u);
  EXPECT_EQ(back.Pixel(2, 0), 0x0000FFu);
  EXPECT_EQ(back.TransparentColor(), kFuchsia);

  // 4 bit: the left pixel in the high nibble, the standard 16 colours.
  TRawBitmap four;
  four.Width = 3;
  four.Height = 1;
  four.BitsPerPixel = 4;
  // Three pixels need a byte and a half: D is fuchsia, 9 is red, 0 is black, and the last nibble F
  // lies outside the width.
  four.Pixels = std::string("\xD9\x0F", 2);
  EXPECT_EQ(four.Pixel(0, 0), kFuchsia);
  EXPECT_EQ(four.Pixel(1, 0), 0xFF0000u);
  EXPECT_EQ(four.Pixel(2, 0), 0x000000u);

  // Rows are rounded up to whole bytes, not to four as in a standard bitmap file: 33 pixels at 4
  // bit are 132 bits, so 17 bytes. An unsupported depth such as 7 gives 0.
  const struct {
    std::uint32_t width;
    int bpp;
    std::size_t row;
  } rows[] = {{32, 24, 96}, {32, 4, 16}, {33, 4, 17}, {9, 1, 2}, {8, 1, 1},
              {5, 8, 5},    {5, 16, 10}, {5, 32, 20}, {5, 7, 0}};
  for (const auto& r : rows)
    EXPECT_EQ(RawRowSize(r.width, r.bpp), r.row) << r.width << " " << r.bpp;
  // The sizes the format promises: 32 x 32 at 24 bit is 3081 bytes, at 4 bit 521.
  EXPECT_EQ(9 + RawRowSize(32, 24) * 32, 3081u);
  EXPECT_EQ(9 + RawRowSize(32, 4) * 32, 521u);
}

TEST(RawBitmap, ShortOrForgedDataIsHandledSafely) {
  TRawBitmap b;
  // One byte short of the header.
  EXPECT_FALSE(DecodeRawBitmap(std::string(8, '\0'), b));
  EXPECT_TRUE(b.Empty());

  std::string huge;
  // At 24 bit this header claims 30,000,000,000 bytes of pixels with none behind it, so decoding
  // has to refuse it rather than fill up the missing rows.
  AppendLe32(huge, 100000);
  AppendLe32(huge, 100000);
  huge.push_back(24);
  EXPECT_FALSE(DecodeRawBitmap(huge, b));

  // Rows missing at the end stay blank; nothing is read beyond the data.
  std::string cut = EncodeRawBitmap(Sample24()).substr(0, 9 + 10);
  // The cut leaves the header, the whole top row and one byte of the bottom row; the pixel buffer
  // still gets its full 18 bytes.
  ASSERT_TRUE(DecodeRawBitmap(cut, b));
  EXPECT_EQ(b.Pixels.size(), 18u);
  EXPECT_EQ(b.Pixel(0, 0), 0xFF0000u);
  EXPECT_EQ(b.Pixel(2, 1), 0x000000u);

  std::string odd = EncodeRawBitmap(Sample24());
  // Offset 8 is the depth byte, after the two sizes. Decoding succeeds and keeps the width, but
  // there are no pixels, and reading one gives 0.
  odd[8] = 7;  // a depth the format does not have
  ASSERT_TRUE(DecodeRawBitmap(odd, b));
  EXPECT_EQ(b.Width, 3u);
  EXPECT_TRUE(b.Pixels.empty());
  EXPECT_EQ(b.Pixel(0, 0), 0u);
}

TEST(BitmapFile, WritesStandardFilesAndReadsThemBack) {
  for (int depth : {24, 4}) {
    TRawBitmap b;
    if (depth == 24) {
      b = Sample24();
    } else {
      b.Width = 5;
      b.Height = 2;
      b.BitsPerPixel = 4;
      // Five pixels at 4 bit take three bytes a row; the low nibble of the third is unused.
      b.Pixels = std::string("\x01\x23\x40\xD9\xAB\xC0", 6);
    }
    const std::string file = BmpFileFromRaw(b);
    EXPECT_EQ(file.substr(0, 2), "BM");
    EXPECT_EQ(ReadLe32(file, 2), file.size());
    TRawBitmap back;
    ASSERT_TRUE(RawFromBmpFile(file, back)) << depth;
    ASSERT_EQ(back.Width, b.Width);
    ASSERT_EQ(back.Height, b.Height);
    // Pixels are compared instead of bytes because a standard file pads its rows to four bytes: 9
    // become 12 at 24 bit, and 3 become 4 at 4 bit.
    for (std::uint32_t y = 0; y < b.Height; ++y)
      for (std::uint32_t x = 0; x < b.Width; ++x)
        EXPECT_EQ(back.Pixel(x, y), b.Pixel(x, y)) << depth << " " << x << "," << y;
  }
  TRawBitmap none;
  EXPECT_FALSE(RawFromBmpFile(
      "BM not really a bitmap file at all, but long enough to get past the size test", none));
  std::string cut = BmpFileFromRaw(Sample24());
  // Unlike raw data, a bitmap file with missing pixel bytes is refused, not filled with blanks.
  EXPECT_FALSE(RawFromBmpFile(cut.substr(0, cut.size() - 4), none));
}

TEST(Darkening, FollowsTheLevelCurve) {
  // No plain scaling: 200 loses 16, 128 loses 26 and 64 loses 24, while 0 rises to 1.
  const struct { int in, out; } cases[] = {{255, 254}, {200, 184}, {128, 102}, {64, 40}, {0, 1}};
  for (const auto& c : cases)
    EXPECT_EQ(DarkenByte(static_cast<unsigned char>(c.in)), c.out) << c.in;
}

TEST(MessageIcons, FiveDistinctIconsWithFuchsiaAround) {
  std::vector<std::string> seen;
  for (int i = 0; i < 5; ++i) {
    const TRawBitmap icon = BuiltInIcon(i);
    ASSERT_EQ(icon.Width, 32u) << i;
    ASSERT_EQ(icon.Height, 32u);
    EXPECT_EQ(icon.BitsPerPixel, 24);
    EXPECT_EQ(icon.Pixels.size(), 3072u);
    EXPECT_EQ(icon.TransparentColor(), kFuchsia) << i;
    EXPECT_NE(icon.Pixel(16, 16), kFuchsia) << i;
    // Each icon is held against all earlier ones, so two equal pictures fail whatever their
    // positions.
    for (const auto& other : seen) EXPECT_NE(icon.Pixels, other);
    seen.push_back(icon.Pixels);
  }
  EXPECT_TRUE(BuiltInIcon(5).Empty());
  EXPECT_TRUE(BuiltInIcon(-1).Empty());
}

TEST(Cursors, ThirtyTwoSquareWithTheHotSpotOnThePicture) {
  for (const TMonoCursor* c : {&LumHandCursor(), &LumHSplitCursor()}) {
    ASSERT_EQ(c->Rows.size(), 32u);
    for (const auto& row : c->Rows) {
      ASSERT_EQ(row.size(), 32u);
      EXPECT_EQ(row.find_first_not_of("Xo."), std::string::npos);
    }
    // Rows are indexed by y first. The size checks above must pass before this lookup, which is
    // why they are ASSERTs.
    EXPECT_EQ(c->Rows[static_cast<std::size_t>(c->HotY)][static_cast<std::size_t>(c->HotX)], 'o');
  }
  EXPECT_EQ(LumHandCursor().HotX, 10);
  EXPECT_EQ(LumHandCursor().HotY, 4);
  EXPECT_EQ(LumHSplitCursor().HotX, 9);
  EXPECT_EQ(LumHSplitCursor().HotY, 9);
}

TEST(PackedBitmap, OverrideFileReplacesOnlyAnExistingEntry) {
  TempDir dir;
  ResetModuleTable();
  SetProgramFolder(dir.path());
  SetAppName("QBSetup");
  SetRunningProgramFile(dir.file("QBSetup"));
  TRawBitmap flag = Sample24();
  // The program file must be in place before the first LoadPackedBitmap, which reads its entries
  // through the module table.
  WriteWholeFile(dir.file("QBSetup"),
                 BuildContainer("image", "QBSetup",
                                {{"FLAG_CZ", PackEntry(EncodeRawBitmap(flag))},
                                 {"FLAG_SK", PackEntry(EncodeRawBitmap(flag))}},
                                "QBSetup;Ver:t;x;"));

  TRawBitmap b;
  LoadPackedBitmap(b, "Flag_cz");
  EXPECT_EQ(b.Width, 3u);
  EXPECT_EQ(b.Pixel(0, 0), 0xFF0000u);

  TRawBitmap other;
  // One yellow pixel: its width of 1 tells the override from the entry, which is 3 wide.
  other.Width = 1, other.Height = 1, other.BitsPerPixel = 24,
  other.Pixels = std::string("\x00\xFF\xFF", 3);
  WriteWholeFile(dir.file("Flag_cz.Bmp"), BmpFileFromRaw(other));
  WriteWholeFile(dir.file("Flag_xx.Bmp"), BmpFileFromRaw(other));
  // Names compare without case; a file that is no bitmap is passed over.
  WriteWholeFile(dir.file("FLAG_SK.BMP"), BmpFileFromRaw(other));
  // On a file system that tells case apart this is a second file beside FLAG_SK.BMP, and both
  // match the entry FLAG_SK. The readable one must win, whichever is listed first.
  WriteWholeFile(dir.file("flag_sk.bmp"), "not a bitmap");
  // The folder was listed at the first picture and counts for the whole run:
  // a file put there later is seen from the next start (here: a fresh table).
  LoadPackedBitmap(b, "Flag_cz");
  EXPECT_EQ(b.Width, 3u);
  ResetModuleTable();
  LoadPackedBitmap(b, "Flag_cz");
  EXPECT_EQ(b.Width, 1u);
  EXPECT_EQ(b.Pixel(0, 0), 0xFFFF00u);
  LoadPackedBitmap(b, "flag_SK");
  EXPECT_EQ(b.Width, 1u);
  LoadPackedBitmap(b, "Flag_xx");
  EXPECT_TRUE(b.Empty()) << "a file for a name without entry is ignored";
  LoadPackedBitmap(b, "32x32_nothing");
  EXPECT_TRUE(b.Empty());
  // The module table is shared by the whole process, so it is cleared for the tests that follow.
  ResetModuleTable();
}

}  // namespace
