// The real program file as the build leaves it: build/bin/QBSetup with its
// appended resource block, and the qbpack commands that inspect it.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <set>
#include <string_view>
#include <utility>

#include "lang/lang.h"
#include "resources/bitmap.h"
#include "resources/container.h"
#include "resources/modules.h"
#include "resources/packed.h"
#include "support/process.h"
#include "support/temp_dir.h"
#include "util/checksum.h"
#include "util/startup.h"

namespace {

// The bin folder of the build, ending in "/".
std::string BinDir() { return BinPath(""); }

std::string ProgramPath() { return BinDir() + "QBSetup"; }

struct RunResult {
  bool exited = false;  // ended by itself (not by a signal, not killed at the deadline)
  int code = -1;
  std::string out;
};

// Runs a program with arguments, its standard output kept (also in outFile,
// to look at after a failure), with a deadline.
RunResult RunProgram(const std::vector<std::string>& argv, const std::string& outFile,
                     int seconds = 30) {
  // The leading :: picks the support function; without it the call would find this namespace's own
  // function of that name. argv must hold at least the program, since front() is taken before the
  // arguments. The deadline goes on in milliseconds, so the default 30 becomes 30000.
  const TRun run = ::RunProgram(
      argv.front(), std::vector<std::string>(argv.begin() + 1, argv.end()), "", seconds * 1000);
  WriteWholeFile(outFile, run.out);
  RunResult r;
  // A negative code stands for a run that did not end by itself, so one number gives both fields;
  // a program that fails with code 1 still counts as exited.
  r.exited = run.code >= 0;
  r.code = run.code;
  r.out = run.out;
  return r;
}

// Each test starts with the whole program file in file_ and its catalogue in info_, both read
// anew. The offsets in info_ index into file_, so the two belong together. Files that a test
// writes go to dir_, not to the build.
class ProgramFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    file_ = ReadWholeFile(ProgramPath());
    // A fatal failure in SetUp makes GoogleTest skip the test body, so no test runs on an empty
    // file.
    ASSERT_FALSE(file_.empty()) << "no program file at " << ProgramPath();
    info_ = InspectContainer(file_);
  }
  std::string file_;
  TContainerInfo info_;
  TempDir dir_;
};

TEST_F(ProgramFileTest, EveryEntryPassesEveryCheck) {
  ASSERT_TRUE(info_.HasTrailer);
  ASSERT_TRUE(info_.CatalogueValid);
  EXPECT_EQ(info_.Info.substr(0, 22), "QBSetup;Ver:12.03.08a;");
  ASSERT_FALSE(info_.Lines.empty());
  EXPECT_EQ(info_.Lines[0].Name, "QBSETUP");
  EXPECT_EQ(info_.Lines[0].Offset, 0);
  // The literal is in two pieces because a hex escape takes every hex digit that follows: in one
  // piece the E of ELF would become part of the escape.
  EXPECT_EQ(file_.substr(0, 4),
            "\x7F"
            "ELF");

  // With an image of 1000 bytes and a first entry of 50, the first two entries must start at 1000
  // and 1050.
  std::int64_t expectedOffset = info_.Lines[0].Size;  // entries follow the image without gaps
  std::set<std::string> names;
  for (std::size_t i = 1; i < info_.Lines.size(); ++i) {
    const auto& l = info_.Lines[i];
    EXPECT_EQ(l.Offset, expectedOffset) << l.Name;
    // Goes on from the offset found, not the one expected, so one gap is reported once and not
    // again for every entry after it.
    expectedOffset = l.Offset + l.Size;
    const std::string entry =
        file_.substr(static_cast<std::size_t>(l.Offset), static_cast<std::size_t>(l.Size));
    EXPECT_EQ(PackedEntryFault(entry), "") << l.Name;
    // 0x78 0xDA is the zlib header for the strongest compression, so the packed data starts at
    // byte 24 of an entry. The casts are needed where char is signed: 0xDA would otherwise compare
    // as -38.
    EXPECT_EQ(static_cast<unsigned char>(entry[24]), 0x78);
    EXPECT_EQ(static_cast<unsigned char>(entry[25]), 0xDA);
    names.insert(l.Name);
  }
  EXPECT_EQ(static_cast<std::uint64_t>(expectedOffset), info_.CatalogueOffset);
  for (const char* name :
       {"TARVON PRO_CT.TZS", "TARVON PRO_CZ.LNG", "TARVON PRO_EN.LNG", "TARVON PRO_SK.LNG"})
    EXPECT_TRUE(names.count(name)) << name;
  // German and Polish have no text catalogue, though their flags are among the pictures in
  // kImages.
  EXPECT_FALSE(names.count("TARVON PRO_DE.LNG"));
  EXPECT_FALSE(names.count("TARVON PRO_PL.LNG"));
  EXPECT_TRUE(names.count("FORMICON"));
}

// The copy already carries the block, so appending the same one must take the old one off; the
// result is then equal to the original byte for byte. A second block added behind the first would
// make the file longer.
TEST_F(ProgramFileTest, AppendingAgainReplacesTheBlock) {
  const std::string copy = dir_.file("QBSetup");
  WriteWholeFile(copy, file_);
  const std::string block = BinDir() + "../resources/QBSetup.res";
  ASSERT_TRUE(FileExists(block));
  const RunResult r = RunProgram({BinDir() + "qbres", "append", copy, block}, dir_.file("out.txt"));
  ASSERT_TRUE(r.exited);
  EXPECT_EQ(r.code, 0);
  EXPECT_EQ(ReadWholeFile(copy), file_);
}

// Only the ending counts: any exit code passes, while a signal or the 60-second deadline fails.
TEST_F(ProgramFileTest, ProgramStillStartsAndEnds) {
  const RunResult r = RunProgram({ProgramPath(), "Halt"}, dir_.file("out.txt"), 60);
  EXPECT_TRUE(r.exited) << "the program crashed or hung with its resource block appended";
}

TEST_F(ProgramFileTest, QbpackReadsTheBlock) {
  const std::string qbpack = BinDir() + "qbpack";
  RunResult r = RunProgram({qbpack, "list", ProgramPath()}, dir_.file("list.txt"));
  ASSERT_TRUE(r.exited);
  EXPECT_EQ(r.code, 0) << r.out;
  EXPECT_NE(r.out.find("TARVON PRO_EN.LNG"), std::string::npos);
  EXPECT_EQ(r.out.find("FAILED"), std::string::npos) << r.out;

  r = RunProgram({qbpack, "text", ProgramPath(), "en", "0"}, dir_.file("text.txt"));
  EXPECT_EQ(r.code, 0);
  EXPECT_EQ(r.out, "OK\n");
  r = RunProgram({qbpack, "text", ProgramPath(), "de", "0"}, dir_.file("text.txt"));
  EXPECT_EQ(r.code, 1) << "German is not shipped";
  // The text number: white space before it and a sign are taken, as they
  // always were; anything after the digits or beyond an int is not.
  const std::pair<const char*, int> numbers[] = {{" \t0", 0},
                                                 {"+0", 0},
                                                 {"-0", 0},
                                                 {"007", 0},
                                                 {"-2147483648", 0},
                                                 {"2147483647", 0},
                                                 {"0 ", 1},
                                                 {"", 1},
                                                 {"+", 1},
                                                 {"- 0", 1},
                                                 {"+-0", 1},
                                                 {"0x1", 1},
                                                 {"2147483648", 1},
                                                 {"-2147483649", 1},
                                                 {"99999999999999999999", 1}};
  // The limits are those of a 32-bit int: 2147483647 is taken and 2147483648 is refused with 1.
  // Code 0 says that the number was accepted, so the output is looked at separately.
  for (const auto& [number, code] : numbers) {
    r = RunProgram({qbpack, "text", ProgramPath(), "en", number}, dir_.file("text.txt"));
    EXPECT_EQ(r.code, code) << "\"" << number << "\": " << r.out;
    // Picks the accepted spellings of zero, which must give text 0. 007 contains a 7 and so asks
    // for another text, whose wording is not compared here.
    if (code == 0 && std::string_view(number).find_first_of("123456789") == std::string::npos) {
      EXPECT_EQ(r.out, "OK\n") << number;
    }
  }

  // The name is given in small letters while the catalogue has capitals, so the entry must be
  // found regardless of case.
  r = RunProgram({qbpack, "extract", ProgramPath(), "tarvon pro_ct.tzs", dir_.file("index.txt")},
                 dir_.file("out.txt"));
  EXPECT_EQ(r.code, 0);
  EXPECT_EQ(ReadWholeFile(dir_.file("index.txt")).substr(0, 6), "[APP] ");
  r = RunProgram({qbpack, "extract", ProgramPath(), "NO SUCH ENTRY"}, dir_.file("out.txt"));
  EXPECT_EQ(r.code, 1);

  // The packed file is unpacked twice, by UnpackEntry in this process and by the unpack command,
  // which helps to tell a fault in packing from one in unpacking. The CR LF pairs must come back
  // unchanged.
  WriteWholeFile(dir_.file("plain.txt"), "some text\r\nto pack\r\n");
  EXPECT_EQ(
      RunProgram({qbpack, "pack", dir_.file("plain.txt"), dir_.file("packed.tz1")}, dir_.file("o"))
          .code,
      0);
  EXPECT_EQ(UnpackEntry(ReadWholeFile(dir_.file("packed.tz1"))), "some text\r\nto pack\r\n");
  EXPECT_EQ(
      RunProgram({qbpack, "unpack", dir_.file("packed.tz1"), dir_.file("back.txt")}, dir_.file("o"))
          .code,
      0);
  EXPECT_EQ(ReadWholeFile(dir_.file("back.txt")), "some text\r\nto pack\r\n");
  EXPECT_EQ(
      RunProgram({qbpack, "unpack", dir_.file("plain.txt"), dir_.file("x")}, dir_.file("o")).code,
      1);
}

// One picture at its normal size: pixels each way and bits per pixel. The double-size twin has no
// row of its own, as its size is worked out from this one.
struct ImageSpec {
  const char* name;
  std::uint32_t width, height;
  int depth;
};

// A name listed here needs two entries in the program, the plain one and one with HiDpiSuffix
// added. The order of rows does not matter, since entries are looked up by name.
const ImageSpec kImages[] = {
    {"12X12_GRNSTAR", 12, 12, 24},     {"FLAG_CZ", 16, 13, 24},
    {"FLAG_DE", 16, 13, 24},           {"FLAG_EN", 16, 13, 24},
    {"FLAG_PL", 16, 13, 24},           {"FLAG_SK", 16, 13, 24},
    {"32X32_BUY", 32, 32, 24},         {"32X32_EML", 32, 32, 24},
    {"32X32_ENV", 32, 32, 24},         {"32X32_MOV", 32, 32, 24},
    {"32X32_OFF", 32, 32, 24},         {"32X32_OKI", 32, 32, 24},
    {"32X32_PWD", 32, 32, 24},         {"32X32_SAV", 32, 32, 24},
    {"32X32_TEL", 32, 32, 24},         {"32X32_TRX", 32, 32, 24},
    {"32X32_WEB", 32, 32, 24},         {"32X32_BUG_NU", 32, 32, 24},
    {"32X32_BUX_NU", 32, 32, 24},      {"32X32_SVC", 32, 32, 4},
    {"32X32_UNI", 32, 32, 4},          {"32X32_TOB", 38, 38, 24},
    {"16X16_ARB", 16, 16, 24},         {"16X16_CFG", 16, 16, 24},
    {"16X16_EMB", 16, 16, 24},         {"16X16_ERR", 16, 16, 24},
    {"16X16_INF", 16, 16, 24},         {"16X16_OKI", 16, 16, 24},
    {"16X16_WRN", 16, 16, 24},         {"QB_PLASTMODEL", 73, 48, 4},
    {"QB_METALMODEL", 91, 56, 4},      {"QB_MODELCIRCLE", 107, 107, 4},
    {"QB_INITPLASTHELP", 171, 69, 4},  {"QB_INITMETALHELP", 330, 69, 4},
    {"QB_RESETMETALHELP", 330, 69, 4}, {"QB_RECONNECT", 64, 54, 24},
    {"QB_RECYCLE", 52, 32, 24},
};

TEST_F(ProgramFileTest, EveryImageHasItsSizeDepthAndTransparentCorner) {
  std::set<std::string> listed;
  for (const auto& l : info_.Lines) listed.insert(l.Name);
  for (const auto& spec : kImages) {
    ASSERT_TRUE(listed.count(spec.name)) << spec.name;
    std::string entry;
    for (const auto& item : ContainerItems(file_, info_))
      if (item.Name == spec.name) entry = item.Entry;
    TRawBitmap b;
    ASSERT_TRUE(DecodeRawBitmap(UnpackEntry(entry), b)) << spec.name;
    EXPECT_EQ(b.Width, spec.width) << spec.name;
    EXPECT_EQ(b.Height, spec.height) << spec.name;
    EXPECT_EQ(b.BitsPerPixel, spec.depth) << spec.name;
    // The unpacked data is 9 bytes of header and then the rows, each rounded up to whole bytes and
    // no further. A 12 x 12 picture of 24 bits has 36 bytes a row, so 9 + 36 * 12 = 441; one 73
    // pixels wide at 4 bits has 37 bytes a row.
    EXPECT_EQ(UnpackEntry(entry).size(), 9 + RawRowSize(spec.width, spec.depth) * spec.height)
        << spec.name;
    EXPECT_EQ(b.TransparentColor(), kFuchsia) << spec.name;
    // Something is drawn: at least a tenth of the pixels are not fuchsia.
    std::size_t drawn = 0;
    for (std::uint32_t y = 0; y < b.Height; ++y)
      for (std::uint32_t x = 0; x < b.Width; ++x) drawn += b.Pixel(x, y) != kFuchsia;
    // Multiplying by 10 keeps the tenth in whole numbers: of 144 pixels at least 15 must be drawn.
    // The circle has a quarter of that limit, so 287 of its 11449 pixels will do. std::string
    // makes the comparison one of text, not of pointers.
    EXPECT_GT(drawn * 10, static_cast<std::size_t>(b.Width) * b.Height /
                              (spec.name == std::string("QB_MODELCIRCLE") ? 4 : 1))
        << spec.name;
  }
  // Each picture once more at twice the pixels each way, for screens of
  // twice the density: the same depth, the same transparent corner.
  for (const auto& spec : kImages) {
    const std::string name = std::string(spec.name) + std::string(HiDpiSuffix);
    ASSERT_TRUE(listed.count(name)) << name;
    std::string entry;
    for (const auto& item : ContainerItems(file_, info_))
      if (item.Name == name) entry = item.Entry;
    TRawBitmap b;
    ASSERT_TRUE(DecodeRawBitmap(UnpackEntry(entry), b)) << name;
    // A flag of 16 x 13 in the table must be 32 x 26 here.
    EXPECT_EQ(b.Width, 2 * spec.width) << name;
    EXPECT_EQ(b.Height, 2 * spec.height) << name;
    EXPECT_EQ(b.BitsPerPixel, spec.depth) << name;
    EXPECT_EQ(b.TransparentColor(), kFuchsia) << name;
  }
  // The window icon: a 16 x 16, 16-colour icon file.
  std::string icon;
  for (const auto& item : ContainerItems(file_, info_))
    if (item.Name == "FORMICON") icon = UnpackEntry(item.Entry);
  // 318 is 6 bytes of file header, 16 of directory entry and 296 of image: a 40-byte header, 64 of
  // palette, 128 of pixels and 64 of mask. Fatal, because fixed positions are read next.
  ASSERT_EQ(icon.size(), 318u);
  // The length is given because the text begins with a zero byte, at which a plain C string would
  // end. The bytes are a reserved 0, type 1 for an icon and a count of 1.
  EXPECT_EQ(icon.substr(0, 6), std::string("\0\0\1\0\1\0", 6));
  EXPECT_EQ(icon.substr(6, 3), "\x10\x10\x10");
  EXPECT_EQ(ReadLe32(icon, 14), 296u);
  // The image data starts right behind the two headers: 6 + 16 = 22.
  EXPECT_EQ(ReadLe32(icon, 18), 22u);
}

// The names differ from the catalogue in case and must still be found. Each written file is read
// back by RawFromBmpFile, so it has to be a readable bitmap and not just exist.
TEST_F(ProgramFileTest, QbpackWritesImagesAsStandardBitmaps) {
  for (const char* name : {"flag_sk", "QB_InitPlastHelp", "32x32_Tob"}) {
    const std::string out = dir_.file(std::string(name) + ".bmp");
    const RunResult r =
        RunProgram({BinDir() + "qbpack", "image", ProgramPath(), name, out}, dir_.file("o"));
    ASSERT_EQ(r.code, 0) << name;
    TRawBitmap b;
    ASSERT_TRUE(RawFromBmpFile(ReadWholeFile(out), b)) << name;
    EXPECT_GT(b.Width, 0u);
  }
  EXPECT_EQ(RunProgram({BinDir() + "qbpack", "image", ProgramPath(), "TARVON PRO_EN.LNG",
                        dir_.file("x.bmp")},
                       dir_.file("o"))
                .code,
            1);
}

// Points the language functions at a copy of the program in dir_, so a test can put files beside
// the program without touching the build. Their settings belong to the process, not to the
// fixture, and are therefore made again for every test.
class ProgramLanguageTest : public ProgramFileTest {
 protected:
  void SetUp() override {
    ProgramFileTest::SetUp();
    ResetModuleTable();
    program_ = dir_.file("QBSetup");
    WriteWholeFile(program_, file_);
    SetProgramFolder(dir_.path());
    SetRunningProgramFile(program_);
    SetAppName("QBSetup");
    SetLangFilePrefix("Tarvon Pro");
    SetLangFolder("");
  }
  void TearDown() override { ResetModuleTable(); }
  std::string program_;
};

TEST_F(ProgramLanguageTest, LoadsTheShippedLanguagesOnly) {
  // Set before LangInit, which loads the language that is current at that moment.
  SetLangCurrentCode("en");
  LangInit();
  EXPECT_EQ(LangCurrentCode(), "en");
  EXPECT_FALSE(LangSections().empty());
  EXPECT_TRUE(LangAvailable(0));
  EXPECT_FALSE(LangAvailable(1));
  EXPECT_TRUE(LangAvailable(2));
  EXPECT_FALSE(LangAvailable(3));
  EXPECT_TRUE(LangAvailable(4));
  // A refused load changes nothing: the code and the texts stay English. Codes are matched by
  // case, so EN is refused although en is there.
  EXPECT_FALSE(LangLoad("de"));
  EXPECT_FALSE(LangLoad("EN"));
  EXPECT_EQ(LangCurrentCode(), "en");
  EXPECT_EQ(LangText(0), "OK");
}

// Tries both orders of looking: with a fresh module table the loose file is used, while after
// LangInit has read the program the entry inside it is used.
TEST_F(ProgramLanguageTest, StandaloneFileBesideTheProgramWinsOnlyWhenAskedFirst) {
  WriteWholeFile(dir_.file("Tarvon Pro_en.LNG"), PackLines({"Standalone OK"}));
  ASSERT_TRUE(LangLoad("en"));
  EXPECT_EQ(LangText(0), "Standalone OK");

  // Forgets the loose file found above, so the second half starts from nothing.
  ResetModuleTable();
  SetLangCurrentCode("en");
  LangInit();  // reads the index from the program first, so its catalogue is known
  EXPECT_EQ(LangText(0), "OK");
}

// Every text number that the program's windows, dialogs and messages ask for.
const int kUsedTexts[] = {
    0,   1,   2,   3,   4,   5,   6,   7,   8,   9,   10,  11,  12,  13,  14,  15,  16,  17,
    50,  164, 165, 166, 167, 168, 169, 218, 219, 220, 221, 222, 223, 225, 237, 289, 295, 322,
    324, 325, 326, 356, 357, 358, 410, 421, 490, 491, 492, 707, 708, 709, 710, 711, 712, 713,
    714, 715, 716, 717, 718, 719, 720, 721, 722, 724, 725, 726, 727, 728, 729, 730, 731, 732,
    733, 734, 735, 736, 739, 741, 742, 743, 744, 745, 746, 748, 749, 750, 751, 752, 753, 754,
    755, 756, 757, 758, 759, 760, 761, 762, 763, 764, 765, 766, 767, 769, 770, 771, 772, 773,
    774, 775, 776, 777, 778, 779, 780, 781, 782, 783, 784, 785, 786, 788, 789, 790, 791, 810,
    818, 859, 890, 931, 932, 933, 934, 960, 961, 962, 963, 964, 965, 966, 967};

TEST_F(ProgramLanguageTest, EveryUsedTextExistsInEveryShippedLanguage) {
  LangInit();
  for (const char* code : {"cz", "en", "sk"}) {
    ASSERT_TRUE(LangLoad(code)) << code;
    for (int n : kUsedTexts) {
      // Two signs of a missing text are ruled out: an empty string and one that begins with three
      // question marks.
      const std::string text = LangText(n);
      EXPECT_FALSE(text.empty()) << code << " " << n;
      EXPECT_NE(text.substr(0, 3), "???") << code << " " << n;
    }
    // The markup of the final page must balance, or the rest of the page
    // would be drawn in its colour.
    for (int n : {753, 754, 755, 756}) {
      const std::string text = LangText(n);
      EXPECT_EQ(std::count(text.begin(), text.end(), '<'),
                std::count(text.begin(), text.end(), '>'))
          << code << " " << n;
    }
    EXPECT_EQ(LangText(755).substr(0, 9), "<C0000FF>") << code;
    EXPECT_EQ(LangText(756).substr(0, 9), "<C0000FF>") << code;
    EXPECT_EQ(LangText(755).substr(LangText(755).size() - 4), "</C>") << code;
    // Seven day names of two letters and two question marks make 16 bytes, accented letters
    // included, as Windows-1250 has one byte for each.
    EXPECT_EQ(LangText(225).size(), 16u) << code;
    for (int m = 1; m <= 12; ++m) EXPECT_FALSE(MonthName(m).empty()) << code << " month " << m;
  }
}

TEST_F(ProgramLanguageTest, EnglishReadsAsQuoted) {
  SetLangDiacritics(true);
  LangInit();
  ASSERT_TRUE(LangLoad("en"));
  const struct {
    int n;
    const char* text;
  } cases[] = {
      {0, "OK"},
      {1, "Cancel"},
      {50, "Help"},
      {164, "Don't show this message again"},
      {225, "SuMoTuWeThFrSa??"},
      {237, "Price K\xE8 (without VAT)"},
      {289, "&Apply"},
      {710, "< &Previous"},
      {711, "&Next >"},
      {751, "&Finish"},
      {725, " Current values..."},
      {754, "<C000080><B>Quillbox's configuration has been changed...</B></C>\r\r"},
      {767, "changed."},
      {769, "Quillbox's configuration successfully "},
      {783, "Connecting to Quillbox..."},
      {784, "Sending requests for\rQuillbox's configuration change..."},
      {788, "wait please..."},
      {890, "<B><C000080>*</B></C>\rFile write error."},
      {934, "Factory defaults restored."},
  };
  for (const auto& c : cases) EXPECT_EQ(LangText(c.n), c.text) << c.n;
  EXPECT_EQ(DayWord(1), "day");
  EXPECT_EQ(DayWord(3), "days");
  EXPECT_EQ(MonthName(12), "December");
  // The number before the bar selects text 818, and what follows it supplies the TCP.
  EXPECT_EQ(LangMessage("818|*:TCP"), "Quillbox settings over TCP");
  EXPECT_EQ(LangText(722).substr(0, 12), "<B>1.</B> Sw") << "text 722 starts with text 720";
}

TEST_F(ProgramLanguageTest, CzechAndSlovakAreWindows1250) {
  SetLangDiacritics(true);
  LangInit();
  ASSERT_TRUE(LangLoad("cz"));
  EXPECT_EQ(LangText(1), "Zru\x9Ait");
  EXPECT_EQ(LangText(225), "NePo\xDAtSt\xC8tP\xE1So??");
  EXPECT_EQ(DayWord(5), "dn\xED");
  ASSERT_TRUE(LangLoad("sk"));
  EXPECT_EQ(LangText(1), "Zru\x9Ai\x9D");
  // The language is loaded again after the switch, and the accented letters then come out as plain
  // ones: 0x9A as s, 0xE8 as c.
  SetLangDiacritics(false);
  ASSERT_TRUE(LangLoad("cz"));
  EXPECT_EQ(LangText(1), "Zrusit");
  EXPECT_EQ(LangText(237), "Cena Kc (bez DPH)");
  // The switch outlives the test, and neither SetUp nor TearDown sets it.
  SetLangDiacritics(true);
}

TEST_F(ProgramLanguageTest, SectionIndexNamesTheWindowsComponents) {
  SetLangCurrentCode("en");
  LangInit();
  std::set<std::string> sections;
  for (const auto& s : LangSections()) {
    sections.insert(s.Name);
    // An empty section has Last one below First, such as 5 and 4, hence the + 1.
    EXPECT_LE(s.First, s.Last + 1) << s.Name;
    EXPECT_LT(s.Last, static_cast<int>(LangKeys().size())) << s.Name;
  }
  for (const char* name :
       {"[APP]", "[APP_HINT]", "[APP_WHATSIT]", "[WPG]", "[WPG_WHATSIT]", "[WQB]", "[WQB_WHATSIT]"})
    EXPECT_TRUE(sections.count(name)) << name;
  // Every key's text exists.
  for (const auto& k : LangKeys()) EXPECT_NE(LangText(k.Number).substr(0, 3), "???") << k.Key;
  // Looks a key up within one section only, as another section may use the same key. First and
  // Last are both included in the range. A key not found gives -1, which equals none of the
  // numbers expected below.
  const auto number = [](const std::string& section, const std::string& key) {
    for (const auto& s : LangSections())
      if (s.Name == section)
        for (int i = s.First; i <= s.Last; ++i)
          if (LangKeys()[static_cast<std::size_t>(i)].Key == key)
            return LangKeys()[static_cast<std::size_t>(i)].Number;
    return -1;
  };
  EXPECT_EQ(number("[APP]", "ACT_OK"), 1103);
  EXPECT_EQ(number("[APP]", "ACT_NEXT"), 711);
  EXPECT_EQ(number("[APP_WHATSIT]", "BTN_FINISH"), 791);
  EXPECT_EQ(number("[WPG]", "WPG"), 760);
  EXPECT_EQ(number("[WPG]", "_PLASTMODEL"), 717);
  EXPECT_EQ(number("[WQB]", "CHB_REQNETENABLE"), 770);
  EXPECT_EQ(number("[WQB_WHATSIT]", "REQ_BAUDRATE.FCE_EDI"), 626);
}

}  // namespace

// The 1x pictures stay byte for byte as they were before the pictures for
// denser screens were drawn beside them: the check sums and sizes of their
// unpacked data, as the build made them then.
TEST_F(ProgramFileTest, OneTimesPicturesStayByteForByte) {
  // Sums and sizes are of the unpacked data, so packing the same picture differently does not
  // matter, but a picture changed on purpose needs new numbers here. The sizes agree with kImages:
  // 633 is 9 + 48 * 13 for a flag of 16 x 13.
  const struct {
    const char* name;
    std::uint32_t crc;
    std::size_t size;
  } kBefore[] = {
      {"12X12_GRNSTAR", 0x1050E4B8, 441},
      {"FLAG_CZ", 0x2B60B84A, 633},
      {"FLAG_DE", 0x6FC58D44, 633},
      {"FLAG_EN", 0x55DB7A78, 633},
      {"FLAG_PL", 0x428EA7B6, 633},
      {"FLAG_SK", 0x9F73B776, 633},
      {"32X32_BUY", 0xAFF10759, 3081},
      {"32X32_EML", 0x26B04699, 3081},
      {"32X32_ENV", 0xF75CB3A6, 3081},
      {"32X32_MOV", 0x52FAF927, 3081},
      {"32X32_OFF", 0x1B447732, 3081},
      {"32X32_OKI", 0x8E11569C, 3081},
      {"32X32_PWD", 0x8476956C, 3081},
      {"32X32_SAV", 0xB4EB25F1, 3081},
      {"32X32_TEL", 0x790CDB65, 3081},
      {"32X32_TRX", 0x1AF94BD8, 3081},
      {"32X32_WEB", 0x2431AB05, 3081},
      {"32X32_BUG_NU", 0x1BF8A051, 3081},
      {"32X32_BUX_NU", 0x957199B0, 3081},
      {"32X32_SVC", 0xCC381210, 521},
      {"32X32_UNI", 0xB73406AB, 521},
      {"32X32_TOB", 0xB3F67442, 4341},
      {"16X16_ARB", 0x7CB0AA50, 777},
      {"16X16_CFG", 0xD417CADA, 777},
      {"16X16_EMB", 0x5CC53FA6, 777},
      {"16X16_ERR", 0xD81F5A84, 777},
      {"16X16_INF", 0x73C77AA8, 777},
      {"16X16_OKI", 0x0183731D, 777},
      {"16X16_WRN", 0x25A8B23B, 777},
      {"QB_PLASTMODEL", 0x8842DD7F, 1785},
      {"QB_METALMODEL", 0xBA2E938F, 2585},
      {"QB_MODELCIRCLE", 0x6C9CB6BB, 5787},
      {"QB_INITPLASTHELP", 0x60111CB6, 5943},
      {"QB_INITMETALHELP", 0xA873057E, 11394},
      {"QB_RESETMETALHELP", 0x8E37386B, 11394},
      {"QB_RECONNECT", 0x496323D4, 10377},
      {"QB_RECYCLE", 0xA7B4735A, 5001},
      {"FORMICON", 0x2B34606E, 318},
  };
  const std::vector<TPackedItem> items = ContainerItems(file_, info_);
  for (const auto& before : kBefore) {
    // Adds the name to each failure below, as the checks do not give it themselves.
    SCOPED_TRACE(before.name);
    // The whole name must match, so the twin with HiDpiSuffix is not taken instead.
    const auto it = std::find_if(items.begin(), items.end(),
                                 [&](const TPackedItem& item) { return item.Name == before.name; });
    ASSERT_NE(it, items.end());
    const std::string data = UnpackEntry(it->Entry);
    EXPECT_EQ(data.size(), before.size);
    EXPECT_EQ(Crc32(data), before.crc);
  }
}
