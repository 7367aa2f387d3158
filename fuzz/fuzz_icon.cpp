// The picture files the first window reads with readers of our own: the
// program's icon and the group-box frame (a PNG file). Whatever a file
// holds, each reader ends with a null image or a picture of the size the
// file declares, within what such a file can be.
#include <QImage>

#include "fuzz/fuzz_support.h"
#include "ui/platform/picture_files.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > 65536) return 0;
  const QByteArray bytes(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
  const QImage icon = ReadIconFile(bytes);
  if (!icon.isNull()) {
    QB_FUZZ_REQUIRE(icon.width() >= 1 && icon.width() <= 256);
    QB_FUZZ_REQUIRE(icon.height() >= 1 && icon.height() <= 256);
  }
  const QImage frame = ReadPngFile(bytes);
  if (!frame.isNull()) {
    QB_FUZZ_REQUIRE(frame.format() == QImage::Format_RGB32 ||
                    frame.format() == QImage::Format_ARGB32);
    QB_FUZZ_REQUIRE(frame.width() >= 1 && frame.height() >= 1);
  }
  return 0;
}
