// The module table over real container and standalone files on disk.
#include "resources/modules.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "log/log.h"
#include "resources/container.h"
#include "resources/packed.h"
#include "support/temp_dir.h"
#include "util/startup.h"

namespace {

// The split after \x7F keeps the E of ELF from being read as a further hex digit. The explicit
// length keeps the embedded zero byte: 1 + 22 + 3 bytes are written out, and the literal's own
// terminator makes 27, the image size that the handwritten catalogue below counts on.
const std::string kImage = std::string(
    "\x7F"
    "ELF fake program image\0\1\2",
    27);

class ModuleTableTest : public ::testing::Test {
 protected:
  // The table, folder, application name and program path are process-wide, so they are set anew
  // for each test. The program file itself does not exist until a test writes it.
  void SetUp() override {
    ResetModuleTable();
    SetProgramFolder(dir_.path());
    SetAppName("QBSetup");
    program_ = dir_.file("QBSetup");
    SetRunningProgramFile(program_);
  }
  void TearDown() override { ResetModuleTable(); }

  // Writes the program file with the given entries appended.
  std::string WriteProgram(const std::vector<TPackedItem>& items) {
    const std::string file = BuildContainer(kImage, "QBSetup", items, "QBSetup;Ver:test;x;");
    WriteWholeFile(program_, file);
    return file;
  }

  std::vector<TPackedItem> StandardItems() {
    return {{"Tarvon Pro_CT.TZS", PackLines({"[APP] 0 0", "ACT_OK 0"})},
            {"TARVON PRO_EN.LNG", PackLines({"OK", "Cancel"})},
            {"Flag_CZ", PackEntry("flag pixels")}};
  }

  TempDir dir_;
  std::string program_;
};

TEST_F(ModuleTableTest, FindsAppendedEntriesIgnoringCase) {
  WriteProgram(StandardItems());
  EXPECT_EQ(FindModule("flag_cz"), -1) << "FindModule never loads";
  const int flag = FindOrLoadModule("flag_cz");
  ASSERT_GE(flag, 0);
  EXPECT_EQ(TLumModules()[static_cast<std::size_t>(flag)].Name, "FLAG_CZ");
  EXPECT_EQ(ModuleText("Flag_Cz"), "flag pixels");
  EXPECT_EQ(ModuleLines("tarvon pro_en.lng"), (std::vector<std::string>{"OK", "Cancel"}));
  // Equal addresses show that both spellings reach one kept list, not two equal copies.
  EXPECT_EQ(&ModuleLines("TARVON PRO_EN.LNG"), &ModuleLines("Tarvon Pro_en.LNG"))
      << "lines are kept";
  // Handed over, the lines leave the table; asked for again, they are read again.
  EXPECT_EQ(TakeModuleLines("tarvon pro_en.lng"), (std::vector<std::string>{"OK", "Cancel"}));
  // The row itself stays in the table and can still be found; just its Lines become empty.
  EXPECT_FALSE(TLumModules()[static_cast<std::size_t>(FindModule("TARVON PRO_EN.LNG"))].Lines);
  EXPECT_EQ(ModuleLines("Tarvon Pro_en.LNG"), (std::vector<std::string>{"OK", "Cancel"}));
  EXPECT_EQ(TakeModuleLines("Tarvon Pro_CT.TZS"),
            (std::vector<std::string>{"[APP] 0 0", "ACT_OK 0"}));
  EXPECT_TRUE(TakeModuleLines("missing.one").empty());
  // The first catalogue line names the program itself, whose bytes are no entry.
  EXPECT_EQ(TLumModules()[0].Name, "QBSETUP");
  EXPECT_EQ(TLumModules()[0].Size, static_cast<std::int32_t>(kImage.size()));
  EXPECT_EQ(ModuleText("QBSetup"), "");
  // One row for the program and three for the entries; the other spellings and the missing name
  // above added none.
  EXPECT_EQ(TLumModules().size(), 4u);
}

TEST_F(ModuleTableTest, UnknownNamesGiveEmptyDataAndTheSharedEmptyList) {
  WriteProgram(StandardItems());
  // A name without extension is never tried as a file, even when one exists.
  WriteWholeFile(dir_.file("NOEXT"), PackLines({"standalone"}));
  EXPECT_EQ(FindOrLoadModule("NOEXT"), -1);
  EXPECT_EQ(ModuleText("nothing.here"), "");
  const auto& a = ModuleLines("missing.one");
  const auto& b = ModuleLines("missing.two");
  EXPECT_TRUE(a.empty());
  EXPECT_EQ(&a, &b);
}

TEST_F(ModuleTableTest, StandaloneFileWinsOnlyWhenAskedForFirst) {
  WriteProgram(StandardItems());
  WriteWholeFile(dir_.file("Tarvon Pro_en.LNG"), PackLines({"Standalone OK"}));

  EXPECT_EQ(ModuleLines("Tarvon Pro_en.LNG"), std::vector<std::string>{"Standalone OK"});
  const int index = FindModule("TARVON PRO_EN.LNG");
  // Size -1 marks a row that stands for a whole file, the same -1 that ReadFileRange takes as read
  // to the end.
  EXPECT_EQ(TLumModules()[static_cast<std::size_t>(index)].Size, -1);
  EXPECT_EQ(ModuleText("TARVON PRO_EN.LNG"), "Standalone OK\r\n");

  ResetModuleTable();
  EXPECT_EQ(ModuleText("flag_cz"), "flag pixels");  // loads the catalogue first
  EXPECT_EQ(ModuleLines("Tarvon Pro_en.LNG"), (std::vector<std::string>{"OK", "Cancel"}));
}

TEST_F(ModuleTableTest, DamagedEntriesAndCataloguesGiveEmptyData) {
  const std::string file = WriteProgram(StandardItems());
  const TContainerInfo info = InspectContainer(file);
  ASSERT_TRUE(info.CatalogueValid);
  ASSERT_EQ(info.Lines.size(), 4u);
  EXPECT_EQ(info.Info, "QBSetup;Ver:test;x;");

  // One flipped byte in the language file's entry.
  std::string damaged = file;
  damaged[static_cast<std::size_t>(info.Lines[2].Offset + 30)] ^= 0x10;
  WriteWholeFile(program_, damaged);
  EXPECT_TRUE(ModuleLines("TARVON PRO_EN.LNG").empty());
  EXPECT_EQ(ModuleText("flag_cz"), "flag pixels");

  // A damaged catalogue registers nothing.
  ResetModuleTable();
  damaged = file;
  // The catalogue is a packed entry itself: 24 header bytes and 2 zlib bytes put offset 26 on the
  // first byte of deflate data.
  damaged[info.CatalogueOffset + 26] ^= 0x01;
  WriteWholeFile(program_, damaged);
  EXPECT_EQ(FindOrLoadModule("flag_cz"), -1);
  EXPECT_FALSE(LoadContainer(program_));

  // Cut short: the trailer is gone, and the file is no TZ1 entry either.
  ResetModuleTable();
  WriteWholeFile(program_, file.substr(0, file.size() - 5));
  EXPECT_FALSE(LoadContainer(program_));
  EXPECT_TRUE(TLumModules().empty());
}

TEST_F(ModuleTableTest, CatalogueLinesPointingOutsideTheFileGiveEmptyData) {
  // A catalogue written by hand: offsets beyond the end, negative and
  // non-numeric fields, a size running past the end.
  const std::string entry = PackEntry("data");
  // The entry starts right behind the 27-byte image, so LONG.X and GOOD.X share the valid offset
  // 27 and differ just in size.
  std::string file = kImage + entry;
  const std::string catalogue =
      PackLines({"QBSETUP;0;27", "BEYOND.X;99999;32", "NEG.X;-5;32", "WORD.X;abc;xyz",
                 "LONG.X;27;100000", "GOOD.X;27;" + std::to_string(entry.size())});
  const std::uint32_t at = static_cast<std::uint32_t>(file.size());
  file += catalogue;
  file += "TMI:";
  AppendLe32(file, at);
  AppendLe32(file, static_cast<std::uint32_t>(catalogue.size()));
  AppendLe32(file, 0);
  WriteWholeFile(program_, file);
  for (const char* name : {"beyond.x", "neg.x", "word.x", "long.x"})
    EXPECT_EQ(ModuleText(name), "") << name;
  // Bad lines cost just their own data: the catalogue still loads and its last line is readable.
  EXPECT_EQ(ModuleText("good.x"), "data");

  // A trailer whose catalogue lies beyond the end.
  ResetModuleTable();
  std::string wild = kImage + "TMI:";
  // Offset and size are each positive as signed 32-bit numbers, but their sum 0xFFFFFFE0 would
  // read as -32, so a bounds check on a signed 32-bit sum would let them pass.
  AppendLe32(wild, 0x7FFFFFF0);
  AppendLe32(wild, 0x7FFFFFF0);
  AppendLe32(wild, 0);
  WriteWholeFile(program_, wild);
  EXPECT_FALSE(LoadContainer(program_));
  EXPECT_EQ(FindOrLoadModule("good.x"), -1);
}

TEST_F(ModuleTableTest, FilesThatAreNeitherContainerNorEntryRegisterNothing) {
  // At 49 bytes the text is longer than the smallest packed entry of 28, so it is refused for its
  // content and not for its length.
  WriteWholeFile(dir_.file("plain.txt"), "just some text that is long enough to be anything");
  EXPECT_FALSE(LoadContainer(dir_.file("plain.txt")));
  EXPECT_FALSE(LoadContainer(dir_.file("absent.txt")));
  EXPECT_TRUE(TLumModules().empty());
}

TEST(FileRange, ClipsNegativeOffsetsAndSizes) {
  TempDir dir;
  const std::string path = dir.file("range.bin");
  WriteWholeFile(path, "0123456789");
  // A negative offset counts back from the end: -3 in ten bytes starts at 7 and gives 789. One
  // that reaches before the start is clipped to 0, so -50 with size 2 gives 01.
  const struct {
    std::int64_t offset, size;
    const char* expected;
  } cases[] = {{0, -1, "0123456789"}, {2, 3, "234"}, {-3, -1, "789"}, {-4, 2, "67"},
               {8, 10, "89"},         {10, 1, ""},   {50, 1, ""},     {-50, 2, "01"}};
  for (const auto& c : cases)
    EXPECT_EQ(ReadFileRange(path, c.offset, c.size), c.expected) << c.offset;
  EXPECT_EQ(ReadFileRange(dir.file("nope"), 0, -1), "");
}

// A folder in place of the file fails for root too, whereas taking away read permission would not
// stop root. The empty result alone looks like an empty file, so the log line is the sign of the
// failed read.
TEST(FileRange, UnreadableFileIsLogged) {
  TempDir dir;
  SetProgramFolder(dir.path());
  SetAppName("QBSetup");
  const std::string path = dir.file("folder.bin");
  std::filesystem::create_directory(path);  // exists, but cannot be read as a file
  EXPECT_EQ(ReadFileRange(path, 0, -1), "");
  EXPECT_NE(ReadWholeFile(LogFileName()).find("Couldn't open " + path), std::string::npos);
}

}  // namespace
