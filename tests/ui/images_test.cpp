// Packed images on the drawing side: raw entries in each depth, transparent
// drawing, ".Bmp" override files, hot images and the program's cursors.
#include "ui/kit/images.h"

#include <gtest/gtest.h>

#include <QIcon>
#include <QImage>
#include <QPixmap>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>

#include "resources/bitmap.h"
#include "resources/container.h"
#include "resources/cursors.h"
#include "resources/modules.h"
#include "resources/packed.h"
#include "support/process.h"
#include "support/temp_dir.h"
#include "support/ui_test.h"
#include "util/startup.h"

namespace {

std::string RawEntry(std::uint32_t w, std::uint32_t h, int bpp, const std::string& rows) {
  std::string e;
  AppendLe32(e, w);
  AppendLe32(e, h);
  e += static_cast<char>(bpp);
  return e + rows;
}

// A 24-bit picture: fuchsia at the bottom-left, the given colour elsewhere.
std::string Raw24(std::uint32_t w, std::uint32_t h, std::uint8_t b, std::uint8_t g,
                  std::uint8_t r) {
  std::string rows;
  for (std::uint32_t y = 0; y < h; ++y)
    for (std::uint32_t x = 0; x < w; ++x) {
      const bool key = y == h - 1 && x == 0;
      rows += key ? std::string("\xFF\x00\xFF", 3)
                  : std::string{static_cast<char>(b), static_cast<char>(g), static_cast<char>(r)};
    }
  return RawEntry(w, h, 24, rows);
}

struct ImagesTest : ::testing::Test {
  TempDir dir;  // ctest runs the cases of one binary side by side
  std::string folder;
  std::vector<std::string> files;
  void SetUp() override {
    TestApp();
    folder = dir.path();
    SetProgramFolder(folder);
    ResetModuleTable();
  }
  void TearDown() override {
    for (const auto& f : files) std::remove(f.c_str());
    ResetModuleTable();
  }
  std::vector<TPackedItem> items;
  // Adds an entry to a container of the test's own and registers it.
  void Entry(const std::string& name, const std::string& raw) {
    items.push_back({name, PackEntry(raw)});
    // The entries are appended to a program file of the test's own, as the
    // build appends them to QBSetup.
    const std::string path = folder + "QBSetup";
    WriteWholeFile(path, BuildContainer("program image", "QBSetup", items, "QBSetup;Ver:test;x;"));
    files.push_back(path);
    ResetModuleTable();
    SetAppName("QBSetup");
    SetRunningProgramFile(path);
  }
};

// The curve itself is DarkenByte's (tests/resources); here the picture.
TEST(Darkening, TwentyFourBitsDarkenAroundFuchsiaOtherDepthsStay) {
  TBitmap b;
  ASSERT_TRUE(DecodeRawBitmap(b, Raw24(2, 2, 0, 0, 255)));
  DarkenBitmap(b);
  EXPECT_EQ(b.Canvas().Pixel(0, 0), RGBColor(254, 1, 1));
  EXPECT_EQ(b.Canvas().Pixel(0, 1), clFuchsia);
  TBitmap four;
  ASSERT_TRUE(DecodeRawBitmap(four, RawEntry(2, 1, 4, "\x9F")));
  const QImage before = four.Image().copy();
  DarkenBitmap(four);
  EXPECT_EQ(four.Image(), before);
}

TEST_F(ImagesTest, EntriesLoadInTheirOwnSizeAndDepth) {
  Entry("IMG_TOB", Raw24(38, 38, 10, 20, 30));
  TBitmap b;
  LoadPackedBitmap(b, "img_tob");  // lookup ignores case
  EXPECT_EQ(b.Width(), 38);
  EXPECT_EQ(b.Height(), 38);
  EXPECT_EQ(b.PixelFormat(), TPixelFormat::Bit24);
  EXPECT_EQ(b.Canvas().Pixel(5, 5), RGBColor(30, 20, 10));

  // 4 bits: the left pixel in the high nibble; index 13 is fuchsia.
  std::string rows;
  for (int y = 0; y < 2; ++y)
    rows += std::string("\xD9\xD0", 2);  // fuchsia red | fuchsia fuchsia(pad)
  Entry("IMG_FOUR", RawEntry(3, 2, 4, rows));
  TBitmap target;
  target.SetPixelFormat(TPixelFormat::Bit24);
  target.SetSize(4, 2);
  target.Canvas().Brush.Color = clWhite;
  target.Canvas().FillRect(Rect(0, 0, 4, 2));
  PaintPackedImage("IMG_FOUR", target.Canvas(), 0, 0);
  EXPECT_EQ(target.Canvas().Pixel(0, 0), clWhite);  // fuchsia is transparent
  EXPECT_EQ(target.Canvas().Pixel(1, 0), clRed);
  EXPECT_EQ(target.Canvas().Pixel(2, 1), clWhite);
}

// On a bitmap drawn for a screen of twice the density the picture drawn
// for it is used, pixel for device pixel; at 1x, or when a file beside the
// program replaces the picture, the 1x picture.
TEST_F(ImagesTest, PictureForTheDensityOfTheBitmapDrawnOn) {
  Entry("IMG_ICO", Raw24(4, 4, 0, 0, 200));     // red
  Entry("IMG_ICO@2X", Raw24(8, 8, 0, 200, 0));  // green
  auto drawn = [](qreal ratio) {
    TBitmap target;
    target.SetPixelFormat(TPixelFormat::Bit32);
    target.SetDevicePixelRatio(ratio);
    target.SetSize(4, 4);
    PaintPackedImage("IMG_ICO", target.Canvas(), 0, 0);
    return target.Image();
  };
  const QImage at1 = drawn(1), at2 = drawn(2);
  EXPECT_EQ(at1.size(), QSize(4, 4));
  EXPECT_EQ(QColor(at1.pixel(1, 1)), QColor(200, 0, 0));
  ASSERT_EQ(at2.size(), QSize(8, 8));
  EXPECT_EQ(QColor(at2.pixel(3, 3)), QColor(0, 200, 0));
  EXPECT_EQ(QColor(at2.pixel(6, 1)), QColor(0, 200, 0));

  // The user's picture beside the program wins over both.
  const std::string bmp = folder + "IMG_ICO.Bmp";
  TRawBitmap blue;
  ASSERT_TRUE(DecodeRawBitmap(Raw24(4, 4, 200, 0, 0), blue));
  WriteWholeFile(bmp, BmpFileFromRaw(blue));
  files.push_back(bmp);
  Entry("IMG_OTHER", Raw24(1, 1, 0, 0, 0));  // the program folder is looked at anew
  EXPECT_EQ(QColor(drawn(2).pixel(3, 3)), QColor(0, 0, 200));
}

// Pictures held by controls (an image's picture, a button's glyph, a menu
// item's image, a hot image) are loaded for the screen the control is on:
// at twice the density the picture drawn for it at the same logical size and
// key colour, at 1x the 1x picture byte for byte; a file beside the program
// wins on any screen. Run at the ratio QB_IMAGES_RATIO names.
TEST_F(ImagesTest, DISABLED_ControlsHoldThePictureForTheirScreen) {
  const char* asked = std::getenv("QB_IMAGES_RATIO");
  const qreal ratio = asked ? std::atof(asked) : 1;
  ASSERT_EQ(ScreenPixelRatio(nullptr), ratio);
  Entry("IMG_PIC", Raw24(4, 4, 0, 0, 200));     // red
  Entry("IMG_PIC@2X", Raw24(8, 8, 0, 200, 0));  // green
  TBitmap old;
  ASSERT_TRUE(DecodeRawBitmap(old, Raw24(4, 4, 0, 0, 200)));
  auto* form = new TForm(nullptr);
  auto* image = new TLumImage(form);
  image->SetParent(form);
  image->SetBounds(0, 0, 4, 4);
  auto* button = new TBitBtn(form);
  button->SetParent(form);
  auto* item = new TMenuItem(form);
  const struct {
    const char* path;
    std::function<const TBitmap&()> load;
  } paths[] = {
      {"image",
       [&]() -> const TBitmap& {
         LoadPackedBitmap(image->Picture(), "IMG_PIC", image);
         return image->Picture();
       }},
      {"glyph",
       [&]() -> const TBitmap& {
         LoadPackedBitmap(button->Glyph(), "IMG_PIC", button);
         return button->Glyph();
       }},
      {"menu",
       [&]() -> const TBitmap& {
         SetMenuImage(item, "IMG_PIC");
         return item->Bitmap();
       }},
  };
  for (const auto& p : paths) {
    const TBitmap& b = p.load();
    EXPECT_EQ(b.Width(), 4) << p.path;
    EXPECT_EQ(b.Height(), 4) << p.path;
    EXPECT_EQ(b.TransparentColor(), clFuchsia) << p.path;
    EXPECT_EQ(b.DevicePixelRatio(), ratio) << p.path;
    if (ratio == 1) {
      EXPECT_EQ(b.PixelFormat(), TPixelFormat::Bit24) << p.path;
      EXPECT_EQ(b.Image(), old.Image()) << p.path;
    } else {
      ASSERT_EQ(b.Image().size(), QSize(8, 8)) << p.path;
      EXPECT_EQ(QColor(b.Image().pixel(6, 1)), QColor(0, 200, 0)) << p.path;
    }
  }
  // The image draws its picture pixel for device pixel, not scaled again.
  const QImage shown = image->Widget()->grab().toImage();
  ASSERT_EQ(shown.size(), QSize(4, 4) * ratio);
  EXPECT_EQ(QColor(shown.pixel(shown.width() - 1, 0)),
            ratio == 1 ? QColor(200, 0, 0) : QColor(0, 200, 0));
  // The hot image darkens the picture it holds and comes back to it.
  image->HotImage = true;
  const QImage before = image->Picture().Image().copy();
  QEvent enter(QEvent::Enter), leave(QEvent::Leave);
  QCoreApplication::sendEvent(image->Widget(), &enter);
  EXPECT_EQ(QColor(image->Picture().Image().pixel(shown.width() - 1, 0)),
            ratio == 1 ? QColor(184, 1, 1) : QColor(1, 184, 1));
  QCoreApplication::sendEvent(image->Widget(), &leave);
  EXPECT_EQ(image->Picture().Image(), before);

  // The user's picture beside the program wins over both.
  TRawBitmap blue;
  ASSERT_TRUE(DecodeRawBitmap(Raw24(4, 4, 200, 0, 0), blue));
  WriteWholeFile(folder + "IMG_PIC.Bmp", BmpFileFromRaw(blue));
  files.push_back(folder + "IMG_PIC.Bmp");
  Entry("IMG_OTHER", Raw24(1, 1, 0, 0, 0));  // the program folder is looked at anew
  for (const auto& p : paths) {
    const TBitmap& b = p.load();
    EXPECT_EQ(b.DevicePixelRatio(), 1) << p.path;
    EXPECT_EQ(QColor(b.Image().pixel(1, 1)), QColor(0, 0, 200)) << p.path;
  }
  delete form;
}

TEST(ImagesOnScreens, ControlsHoldThePictureForTheirScreen) {
  for (const char* ratio : {"1", "2"}) {
    const TRun run = RunProgram(
        "/proc/self/exe",
        {"--gtest_also_run_disabled_tests",
         "--gtest_filter=ImagesTest.DISABLED_ControlsHoldThePictureForTheirScreen"},
        "", 60000,
        {std::string("QT_SCALE_FACTOR=") + ratio, std::string("QB_IMAGES_RATIO=") + ratio});
    EXPECT_EQ(run.code, 0) << ratio << "x\n" << run.out << run.err;
    EXPECT_NE(run.out.find("[  PASSED  ] 1 test"), std::string::npos) << run.out << run.err;
  }
}

TEST_F(ImagesTest, DamagedShortAndMissingEntriesNeverCrash) {
  TBitmap b;
  LoadPackedBitmap(b, "IMG_NONE");
  EXPECT_TRUE(b.Empty());
  Entry("IMG_HEAD", std::string("\x05\x00\x00", 3));
  LoadPackedBitmap(b, "IMG_HEAD");
  EXPECT_TRUE(b.Empty());
  Entry("IMG_SHORT", RawEntry(4, 4, 24, std::string(3 * 4 * 2, '\x40')));  // two rows of four
  LoadPackedBitmap(b, "IMG_SHORT");
  EXPECT_EQ(b.Width(), 4);
  EXPECT_EQ(b.Canvas().Pixel(0, 1), RGBColor(0x40, 0x40, 0x40));
  Entry("IMG_ODD", RawEntry(2, 2, 7, ""));  // a depth that does not exist
  LoadPackedBitmap(b, "IMG_ODD");
  EXPECT_EQ(b.Width(), 2);
  TBitmap target;
  target.SetSize(2, 2);
  PaintPackedImage("IMG_NONE", target.Canvas(), 0, 0);
}

TEST_F(ImagesTest, BmpFileBesideTheProgramReplacesAnExistingEntryOnly) {
  Entry("Flag_qq", Raw24(16, 13, 0, 0, 255));
  QImage green(16, 13, QImage::Format_RGB32);
  green.fill(QColor(0, 255, 0));
  ASSERT_TRUE(green.save(QString::fromStdString(folder + "Flag_qq.Bmp"), "BMP"));
  ASSERT_TRUE(green.save(QString::fromStdString(folder + "Flag_none.Bmp"), "BMP"));
  files.push_back(folder + "Flag_qq.Bmp");
  files.push_back(folder + "Flag_none.Bmp");
  TBitmap b;
  LoadPackedBitmap(b, "Flag_qq");
  EXPECT_EQ(b.Canvas().Pixel(3, 3), clLime);
  LoadPackedBitmap(b, "Flag_none");
  EXPECT_TRUE(b.Empty());
  auto* owner = new TForm(nullptr);
  auto* item = new TMenuItem(owner);
  SetMenuImage(item, "Flag_qq");
  EXPECT_EQ(item->Bitmap().Width(), 16);
  delete owner;
}

TEST_F(ImagesTest, HotImageDarkensUnderTheMouseAndComesBackExactly) {
  Entry("IMG_HOT", Raw24(8, 8, 200, 128, 64));
  auto* form = new TForm(nullptr);
  auto* img = new TLumImage(form);
  img->SetParent(form);
  img->HotImage = true;
  LoadPackedBitmap(img->Picture(), "IMG_HOT");
  const QImage before = img->Picture().Image().copy();
  int entered = 0;
  img->OnMouseEnter = [&](TComponent*) { ++entered; };
  QEvent enter(QEvent::Enter), leave(QEvent::Leave);
  QCoreApplication::sendEvent(img->Widget(), &enter);
  EXPECT_EQ(img->Picture().Canvas().Pixel(1, 1), RGBColor(40, 102, 184));
  EXPECT_EQ(img->Picture().Canvas().Pixel(0, 7), clFuchsia);
  EXPECT_EQ(img->Cursor(), crHandPoint);
  EXPECT_EQ(entered, 1);
  QCoreApplication::sendEvent(img->Widget(), &leave);
  EXPECT_EQ(img->Picture().Image(), before);
  delete form;
}

TEST_F(ImagesTest, ProgramCursorsSitInTheHandAndSplitSlots) {
  InstallLumCursors();
  EXPECT_EQ(Screen().Cursors(crHandPoint).hotSpot(), QPoint(10, 4));
  EXPECT_EQ(Screen().Cursors(crHSplit).hotSpot(), QPoint(9, 9));
  EXPECT_EQ(Screen().Cursors(crHandPoint).pixmap().size(), QSize(32, 32));
  // What the slots show is the resources' pictures, pixel for pixel.
  for (const auto& [slot, mono] : {std::pair{int{crHandPoint}, &LumHandCursor()},
                                   std::pair{int{crHSplit}, &LumHSplitCursor()}}) {
    const QImage shown = Screen().Cursors(slot).pixmap().toImage();
    ASSERT_EQ(shown.size(), QSize(mono->Width, mono->Height)) << slot;
    for (int y = 0; y < mono->Height; ++y)
      for (int x = 0; x < mono->Width; ++x) {
        const char c = mono->Rows[static_cast<std::size_t>(y)][static_cast<std::size_t>(x)];
        const QRgb want = c == 'X' ? qRgb(0, 0, 0) : c == 'o' ? qRgb(255, 255, 255) : 0;
        const QRgb got = shown.pixel(x, y);
        ASSERT_EQ(qAlpha(got) == 0 ? QRgb{0} : got, want) << slot << " at " << x << "," << y;
      }
  }
}

// The desktop's icons are drawn like the window icon, and at 16 pixels they
// are the window icon, so the menu, the task bar and the window show one
// picture.
TEST(DesktopIcons, SixteenPixelsAreTheWindowIconAndEverySizeLoads) {
  TestApp();
  const char* bin = std::getenv("QB_BIN_DIR");
  const char* build = std::getenv("QB_BUILD_DIR");
  const std::string program = bin ? std::string(bin) + "/QBSetup" : std::string();
  if (!build || program.empty() || !std::filesystem::exists(program))
    GTEST_SKIP() << "QBSetup is not built";
  std::string name;
  std::error_code ec;
  for (const auto& e :
       std::filesystem::directory_iterator(std::string(build) + "/dist/icons/16x16/apps", ec))
    name = e.path().filename().string();
  if (name.empty()) GTEST_SKIP() << "the desktop icons are not drawn";

  ResetModuleTable();
  SetAppName("QBSetup");
  SetProgramFolder(std::filesystem::path(program).parent_path().string() + "/");
  SetRunningProgramFile(program);
  TIcon icon;
  ASSERT_TRUE(LoadPackedIcon(icon, "FormIcon"));
  {
    // Read as what it is: no other image plugin is loaded to be asked about
    // it (each one costs start-up time and memory).
    std::ifstream maps("/proc/self/maps");
    const std::string mapped((std::istreambuf_iterator<char>(maps)), {});
    for (const char* other :
         {"imageformats/libqgif", "imageformats/libqjpeg", "imageformats/libqico"})
      EXPECT_EQ(mapped.find(other), std::string::npos) << other;
  }
  const QImage window = icon.Icon().pixmap(16, 16).toImage().convertToFormat(QImage::Format_ARGB32);
  const auto path = [&](int size) {
    const std::string side = std::to_string(size);
    return QString::fromStdString(std::string(build) + "/dist/icons/" + side + "x" + side +
                                  "/apps/" + name);
  };
  const QImage desktop = QImage(path(16)).convertToFormat(QImage::Format_ARGB32);
  ASSERT_EQ(window.size(), QSize(16, 16));
  ASSERT_EQ(desktop.size(), QSize(16, 16));
  for (int y = 0; y < 16; ++y)
    for (int x = 0; x < 16; ++x) {
      const QRgb w = window.pixel(x, y), d = desktop.pixel(x, y);
      if (qAlpha(w) == 0 && qAlpha(d) == 0) continue;
      EXPECT_EQ(w, d) << "pixel " << x << "," << y;
    }
  for (int size : {32, 48, 64, 128, 256}) {
    const QImage image(path(size));
    ASSERT_EQ(image.size(), QSize(size, size)) << size;
    EXPECT_EQ(qAlpha(image.pixel(0, size - 1)), 0) << size << ": the corner is transparent";
    EXPECT_EQ(qAlpha(image.pixel(size / 2, size / 2)), 255) << size << ": the case is solid";
  }
  ResetModuleTable();
}

}  // namespace
