// Our readers of icon and PNG files give what Qt's own readers give for the
// forms they take, and nothing (so that the caller asks Qt) for the others.
#include "ui/platform/picture_files.h"

#include <gtest/gtest.h>

#include <QBuffer>
#include <QFile>
#include <QImage>
#include <QImageReader>
#include <QImageWriter>
#include <cstdint>
#include <string>

#include "support/ui_test.h"

namespace {

// The format is forced and detection switched off, so Qt cannot turn to another reader by content.
// Data it cannot read gives a null image.
QImage ReadByQt(const QByteArray& data, const char* format) {
  QBuffer buffer;
  buffer.setData(data);
  buffer.open(QIODevice::ReadOnly);
  QImageReader reader(&buffer, format);
  reader.setAutoDetectImageFormat(false);
  return reader.read();
}

// Writes the lowest byte first: 22 in four bytes becomes 16 00 00 00 in hex.
void Le(QByteArray& out, std::uint32_t v, int bytes) {
  for (int i = 0; i < bytes; ++i) out.append(static_cast<char>(v >> (8 * i) & 0xFF));
}

// An icon file of one picture of WIDTH x HEIGHT at BITS per pixel with a
// pattern of colours and of masked pixels; the entry says 0 for 256.
QByteArray IconFile(int width, int height, int bits) {
  // Only pictures of up to 8 bits have a palette: 2, 16 or 256 colours.
  const int colours = bits <= 8 ? 1 << bits : 0;
  // Rows are padded to whole groups of 4 bytes. At 13 pixels of 4 bits, 52 bits take 8 bytes, and
  // the mask row takes 4.
  const int row = (width * bits + 31) / 32 * 4, maskRow = (width + 31) / 32 * 4;
  QByteArray pixels(row * height, '\0'), mask(maskRow * height, '\0');
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      const int v = x * 7 + y * 13;
      char* p = pixels.data() + y * row;
      if (bits <= 8) {
        const int index = v % colours, bit = x * bits;
        // The leftmost pixel takes the highest bits. At 4 bits, x = 0 is shifted by 4 and x = 1 by
        // 0, and both share one byte.
        p[bit / 8] = static_cast<char>(p[bit / 8] | index << (8 - bits - bit % 8));
      } else {
        // Each byte of a pixel has its own factor, so channels read in the wrong order would show.
        for (int c = 0; c < bits / 8; ++c) p[x * bits / 8 + c] = static_cast<char>(v * (c + 3));
      }
      if ((x + 2 * y) % 5 == 0) mask[y * maskRow + x / 8] |= static_cast<char>(0x80 >> x % 8);
    }
  QByteArray ico;
  Le(ico, 0, 2), Le(ico, 1, 2), Le(ico, 1, 2);
  // Masking to one byte is what turns 256 into 0; the same happens to 256 colours below.
  ico.append(static_cast<char>(width & 0xFF)).append(static_cast<char>(height & 0xFF));
  ico.append(static_cast<char>(colours & 0xFF)).append('\0');
  Le(ico, 1, 2), Le(ico, static_cast<std::uint32_t>(bits), 2);
  // The size covers the 40-byte header, 4 bytes per colour, the pixels and the mask.
  Le(ico, static_cast<std::uint32_t>(40 + 4 * colours + pixels.size() + mask.size()), 4);
  // The picture begins after the 6-byte file header and one 16-byte entry.
  Le(ico, 22, 4);
  Le(ico, 40, 4), Le(ico, static_cast<std::uint32_t>(width), 4);
  // The header counts the rows of pixels and of mask together, hence twice the height.
  Le(ico, static_cast<std::uint32_t>(2 * height), 4);
  Le(ico, 1, 2), Le(ico, static_cast<std::uint32_t>(bits), 2);
  Le(ico, 0, 4), Le(ico, static_cast<std::uint32_t>(pixels.size() + mask.size()), 4);
  Le(ico, 0, 4), Le(ico, 0, 4), Le(ico, 0, 4), Le(ico, 0, 4);
  // The mask on the value keeps the fourth byte of a palette entry zero.
  for (int i = 0; i < colours; ++i)
    Le(ico, static_cast<std::uint32_t>(i * 0x3B1F07 + 0x102030) & 0xFFFFFF, 4);
  return ico + pixels + mask;
}

// Qt's own writer makes the file, so the test does not depend on a second PNG encoder.
QByteArray PngFile(const QImage& image) {
  QByteArray png;
  QBuffer buffer(&png);
  buffer.open(QIODevice::WriteOnly);
  QImageWriter(&buffer, "png").write(image);
  return png;
}

// A picture whose rows differ in every way a PNG writer filters them.
QImage Pattern(int width, int height, QImage::Format format) {
  QImage image(width, height, format);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x)
      image.setPixel(x, y, qRgba(x * 9 & 0xFF, y * 5 & 0xFF, (x * y) & 0xFF, (x + y) * 11 & 0xFF));
  return image;
}

// The file is given as a function and so built only when the test runs, after SetUp has made the
// application. The name becomes part of the test's name and may hold only letters, digits and
// underscores.
struct PictureCase {
  const char* name;
  QByteArray (*file)();
  const char* qtFormat;
};

class PictureFilesTest : public ::testing::TestWithParam<PictureCase> {
 protected:
  void SetUp() override { TestApp(); }
};

TEST_P(PictureFilesTest, OursGiveWhatQtsReaderGives) {
  const QByteArray file = GetParam().file();
  const bool icon = std::string(GetParam().qtFormat) == "ico";
  const QImage expected = ReadByQt(file, GetParam().qtFormat);
  // Without this, two null images would count as a match.
  ASSERT_FALSE(expected.isNull());
  const QImage ours = icon ? ReadIconFile(file) : ReadPngFile(file);
  ASSERT_FALSE(ours.isNull());
  // The comparison below would fail on a different format too; this check names the cause.
  EXPECT_EQ(ours.format(), expected.format());
  EXPECT_TRUE(ours == expected);
}

// Odd widths bring in row padding and unfinished bytes, and the 256 icon has a zero as its size in
// the entry.
INSTANTIATE_TEST_SUITE_P(
    Forms, PictureFilesTest,
    ::testing::Values(
        PictureCase{"Icon1Bit", [] { return IconFile(16, 16, 1); }, "ico"},
        PictureCase{"Icon4BitOddWidth", [] { return IconFile(13, 11, 4); }, "ico"},
        PictureCase{"Icon8Bit", [] { return IconFile(32, 32, 8); }, "ico"},
        PictureCase{"Icon24BitOddWidth", [] { return IconFile(15, 16, 24); }, "ico"},
        PictureCase{"Icon32Bit256", [] { return IconFile(256, 256, 32); }, "ico"},
        PictureCase{"PngRgba", [] { return PngFile(Pattern(37, 23, QImage::Format_ARGB32)); },
                    "png"},
        PictureCase{"PngRgb", [] { return PngFile(Pattern(40, 9, QImage::Format_RGB32)); }, "png"},
        PictureCase{"PngStyleFrame",
                    [] {
                      QFile f(":/qt-project.org/styles/commonstyle/images/fusion_groupbox.png");
                      // If Qt lacks this resource, the empty array makes the test fail at its
                      // first assertion instead of passing unnoticed.
                      return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
                    },
                    "png"}),
    [](const auto& c) { return std::string(c.param.name); });

// Forms ours leave to Qt, and damaged files, give a null image.
TEST(PictureFilesOthers, AreLeftToQt) {
  TestApp();
  const QByteArray png = PngFile(Pattern(8, 8, QImage::Format_ARGB32));
  QByteArray pngInIcon;
  Le(pngInIcon, 0, 2), Le(pngInIcon, 1, 2), Le(pngInIcon, 1, 2);
  // The length is given because the text contains zero bytes, which would otherwise end it.
  pngInIcon.append("\x08\x08\x00\x00", 4);
  Le(pngInIcon, 1, 2), Le(pngInIcon, 32, 2);
  Le(pngInIcon, static_cast<std::uint32_t>(png.size()), 4), Le(pngInIcon, 22, 4);
  pngInIcon += png;
  // Shows that the file itself is good, so the null image from our reader is a refusal and not the
  // result of bad test data.
  EXPECT_FALSE(ReadByQt(pngInIcon, "ico").isNull());
  EXPECT_TRUE(ReadIconFile(pngInIcon).isNull()) << "a PNG picture inside an icon";
  const QByteArray icon = IconFile(16, 16, 4);
  // A single byte is missing from the end of the mask.
  EXPECT_TRUE(ReadIconFile(icon.left(icon.size() - 1)).isNull()) << "a short icon";
  EXPECT_TRUE(ReadIconFile(QByteArray()).isNull());

  QImage grey(8, 8, QImage::Format_Grayscale8);
  grey.fill(128);
  EXPECT_TRUE(ReadPngFile(PngFile(grey)).isNull()) << "grey levels";
  QByteArray damaged = png;
  // Flips one bit in the middle and leaves the stored checksums as they were.
  damaged[damaged.size() / 2] = static_cast<char>(damaged[damaged.size() / 2] ^ 0x10);
  EXPECT_TRUE(ReadPngFile(damaged).isNull()) << "a wrong checksum";
  // The last 12 bytes are the empty end chunk: length, type and checksum of 4 bytes each. The
  // picture data before it is complete.
  EXPECT_TRUE(ReadPngFile(png.left(png.size() - 12)).isNull()) << "no end";
}

}  // namespace
