// The compiler of master texts and key sources, on lines and on real files
// in a language folder.
#include "lang/lang_compile.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <utime.h>

#include <filesystem>
#include <thread>

#include "lang/lang.h"
#include "resources/modules.h"
#include "resources/packed.h"
#include "support/temp_dir.h"
#include "util/startup.h"

namespace {

// Indexes into the compiled texts, in the order of the language table. The first language with a
// text serves as the fallback, so this order shows in the results.
enum { CZ, DE, EN, PL, SK };

// Notes in braces are taken out first, and an opening brace without its partner is left alone. Two
// slashes start a comment at the beginning of the line or after a blank, which is why the address
// in the third row survives.
TEST(LangSourceLine, CommentsAndBlanksAreCleaned) {
  const struct {
    const char* in;
    const char* out;
  } cases[] = {
      {"  en = Cancel  ", "en = Cancel"},
      {"en = Cancel // the button", "en = Cancel"},
      {"en = see http://example.org/x", "en = see http://example.org/x"},
      {"en = a {note} b {more}c", "en = a  b c"},
      {"en = open { without close", "en = open { without close"},
      {"// only a comment", ""},
      {"{x}//y", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(CleanLangSourceLine(c.in), c.out) << c.in;
}

// One master text that covers gaps, continuation lines and fallbacks together. Section 1 does not
// exist and section 4 has no text; both give empty strings, so the position in the list stays
// equal to the section number.
TEST(MasterCompile, NumbersGapsFallbacksAndReport) {
  const std::vector<std::string> master = {
      "// master texts",
      "[0]",
      "cz = OK",
      "de = OK",
      "en = OK",
      "pl = OK",
      "sk = OK",
      "[2]",
      "en = Only~English~",
      "",
      "[3]",
      "cz = Dlouh\xFD",
      "text",
      "en = Long",
      "~text",
      "sk = Dlh\xFD text",
      "en = second English line is ignored",
      "xx = unknown language",
      "[4]",
      "[5]",
      "sk = Len slovensky",
      "",
      "",
  };
  const TMasterCompile r = CompileMasterText(master, "/nonexistent/");
  ASSERT_EQ(r.BadHeader, -1);
  // A tilde stands for a blank, which lets a text begin or end with one although lines are
  // trimmed. Continuation lines are joined without a separator: Long and ~text give Long text,
  // while the Czech line followed by text runs together.
  EXPECT_EQ(r.Texts[EN], (std::vector<std::string>{"OK", "", "Only English ", "Long text", "",
                                                   "??"
                                                   "?(Len slovensky)"}));
  // A missing language gets the fallback text in brackets behind three question marks. The
  // literals are split because two question marks followed by a bracket could be read as a
  // trigraph.
  EXPECT_EQ(r.Texts[CZ], (std::vector<std::string>{"OK", "",
                                                   "??"
                                                   "?(Only English )",
                                                   "Dlouh\xFDtext", "",
                                                   "??"
                                                   "?(Len slovensky)"}));
  EXPECT_EQ(r.Texts[DE][3],
            "??"
            "?(Dlouh\xFDtext)")
      << "the fallback is the first language in table order";
  EXPECT_EQ(r.Texts[SK].back(), "Len slovensky");
  // A report line holds the section number in five digits and the languages without a text. The
  // empty section 4 leaves an empty line, and the absent section 1 leaves none.
  EXPECT_EQ(r.Report, (std::vector<std::string>{"00002 cz de pl sk", "00003 de pl", "",
                                                "00005 cz de en pl"}));
}

// Lines are counted from 1 and quoted after cleaning. Text before the first header, a second line
// for the same language, an unknown language, and loose text after a blank line or directly under
// a header have no effect and are named. Comments, notes and a language line without a value are
// not.
TEST(MasterCompile, EveryLineWithoutEffectIsNamed) {
  struct Case {
    std::vector<std::string> master;
    std::vector<std::string> ignored;
  } cases[] = {
      {{"intro", "[0]", "en = A"}, {"Line 1 ignored: intro"}},
      {{"[0]", "en = A", "en = B", "sk = C"}, {"Line 3 ignored: en = B"}},
      {{"[0]", "en = A", "  xx = unknown  ", "sk = C"}, {"Line 3 ignored: xx = unknown"}},
      {{"[0]", "en = A", "", "lost", "[1]", "more", "en = B"},
       {"Line 4 ignored: lost", "Line 6 ignored: more"}},
      {{"// comment", "[0]", "en = A // note", "cz =", "", "{aside}"}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.master.front());
    const TMasterCompile r = CompileMasterText(c.master, "");
    EXPECT_EQ(r.Ignored, c.ignored);
  }
}

// Missing languages are added at the end of their section, before its blank lines, in reverse
// table order: section 1 has cz and en and gets sk, pl, de. A section without lines gets all five.
TEST(MasterCompile, NormalisedCopyGetsTheMissingLanguageLines) {
  const std::vector<std::string> master = {"[0]",    " cz = A ", "de = A", "en = A", "pl = A",
                                           "sk = A", "",         "[1]",    "cz = B", "en = B",
                                           "",       "",         "[2]"};
  const TMasterCompile r = CompileMasterText(master, "");
  EXPECT_TRUE(r.Completed);
  EXPECT_EQ(r.Normalised, (std::vector<std::string>{
                              "[0]", "cz = A", "de = A", "en = A", "pl = A", "sk = A", "",
                              "[1]", "cz = B", "en = B", "sk =",   "pl =",   "de =",   "",
                              "",    "[2]",    "sk =",   "pl =",   "en =",   "de =",   "cz ="}));
  // With nothing to add, the flag stays false.
  const TMasterCompile full =
      CompileMasterText({"[0]", "cz = A", "de = A", "en = A", "pl = A", "sk = A"}, "");
  EXPECT_FALSE(full.Completed);
}

// Header numbers must rise strictly. BadHeader carries the number of the offending section, so 0
// is a real error here and -1 means none.
TEST(MasterCompile, DecreasingOrRepeatedHeaderStops) {
  EXPECT_EQ(CompileMasterText({"[0]", "en = a", "[3]", "en = b", "[2]", "en = c"}, "").BadHeader,
            2);
  EXPECT_EQ(CompileMasterText({"[0]", "en = a", "[0]"}, "").BadHeader, 0);
  EXPECT_EQ(
      MasterHeaderErrorText(2, "/x/__ML_P.TXT"),
      "Error \"Section [2] Unexpected\"\rin the Multilanguage definition file\r/x/__ML_P.TXT\r\r"
      "Application terminated.");
}

TEST(MasterCompile, FileValuesAreIncludedWithEntities) {
  TempDir dir;
  // Control and high bytes become numeric entities, which keeps the file's content on one line: CR
  // LF turns into 13 and 10, and byte 0xE8 into 232.
  WriteWholeFile(dir.file("intro.rtf"), "{\\rtf1 Line\r\nNext \xE8}");
  const TMasterCompile r = CompileMasterText(
      {"[0]", "en = File:intro.rtf", "cz = file:missing.rtf", "sk = a~b"}, dir.path());
  EXPECT_EQ(r.Texts[EN][0], "{\\rtf1 Line&#13;&#10;Next &#232;}");
  // When the file does not exist, the value stays as ordinary text.
  EXPECT_EQ(r.Texts[CZ][0], "file:missing.rtf");
  EXPECT_EQ(r.Texts[SK][0], "a b");
}

// The section lines give the first and last index into the keys that follow. A section without
// keys has a last index one below its first, as in 3 2. A quotation mark repeats the number of the
// key before it, so ACT_CLOSE becomes 17. Keys before the first section and values that are not
// numbers are dropped, and the number is taken after the last equals sign.
TEST(KeyCompile, SectionsFirstThenKeysWithDittoNumbers) {
  const std::vector<std::string> source = {"ORPHAN = 5",      "[app]",
                                           "act_ok = 0",      "btn_close = 17",
                                           "act_close = \"",  "bad = word",
                                           "no equals sign",  "[EMPTY]",
                                           "[WPG_WHATSIT]",   "  wpg_edi_ip = x = 612 // c",
                                           "WPG_EDI_MAC = \""};
  EXPECT_EQ(CompileKeySource(source),
            (std::vector<std::string>{"[APP] 0 2", "[EMPTY] 3 2", "[WPG_WHATSIT] 3 4", "ACT_OK 0",
                                      "BTN_CLOSE 17", "ACT_CLOSE 17", "WPG_EDI_IP 612",
                                      "WPG_EDI_MAC 612"}));
  LangLoadSectionIndex(CompileKeySource(source));
  ASSERT_EQ(LangSections().size(), 3u);
  EXPECT_EQ(LangSections()[1].First, 3);
  EXPECT_EQ(LangSections()[1].Last, 2);
}

TEST(ReportNames, MissingReportAndCopyBesideTheMaster) {
  EXPECT_EQ(MissingReportFileName("/p/_LNG/__ML_Tarvon Pro.TXT"),
            "/p/_LNG/missing/Missing_ML_Tarvon Pro.TXT");
  // The double underscore in the folder name must stay untouched; only the one in the file name is
  // replaced.
  EXPECT_EQ(MissingReportFileName("/p__q/__ML_X.TXT"), "/p__q/missing/Missing_ML_X.TXT");
  EXPECT_EQ(MasterCopyFileName("/p/__ML_Tarvon Pro.TXT"), "/p/__ML_Tarvon Pro_COPY_.TXT");
}

// A program folder in language-folder mode with its master sources.
class LanguageFolderTest : public ::testing::Test {
 protected:
  // These settings are global to the process, so they are made anew for each test, and the folder
  // and module table are put back in TearDown.
  void SetUp() override {
    ResetModuleTable();
    SetProgramFolder(dir_.path());
    SetAppName("QBSetup");
    SetRunningProgramFile(dir_.file("QBS"));
    SetLangFilePrefix("Tarvon Pro");
    std::filesystem::create_directory(dir_.file("_LNG"));
    SetLangFolder(dir_.file("_LNG/"));
    master_ = dir_.file("_LNG/__ML_Tarvon Pro.TXT");
    keys_ = dir_.file("_LNG/__SC_Tarvon Pro.TXT");
  }
  void TearDown() override {
    SetLangFolder("");
    ResetModuleTable();
  }
  void WriteSources(const std::string& masterText) {
    WriteWholeFile(master_, masterText);
    WriteWholeFile(keys_, "[APP]\r\nACT_OK = 0\r\n[WPG]\r\nWPG = 760\r\n");
  }
  std::string Output(const std::string& name) { return dir_.file("_LNG/TZS/" + name); }

  TempDir dir_;
  std::string master_, keys_;
};

TEST_F(LanguageFolderTest, CompilesOutdatedFilesAndLoadsThem) {
  WriteSources(
      "[0]\r\ncz = OK\r\nen = OK\r\nsk = OK\r\n[1]\r\ncz = Zru\x9Ait\r\nen = Cancel\r\nsk = "
      "Zru\x9Ai\x9D\r\n"
      "[237]\r\ncz = Cena $$ (bez DPH)\r\nen = Price $$ (without VAT)\r\nsk = Cena $$ (bez DPH)\r\n"
      "[238]\r\nen = AppName says Txt(1)\r\nen = AppName again\r\n");
  // True means that something was compiled; the second call below finds its outputs current and
  // returns false.
  ASSERT_TRUE(LangCompileFiles());
  EXPECT_EQ(LangFileName(EN), Output("Tarvon Pro_en.LNG"));
  for (const char* code : {"cz", "de", "en", "pl", "sk"})
    EXPECT_TRUE(FileExists(Output(std::string("Tarvon Pro_") + code + ".LNG"))) << code;
  EXPECT_TRUE(FileExists(Output("Tarvon Pro_CT.TZS")));
  EXPECT_TRUE(FileExists(dir_.file("_LNG/__ML_Tarvon Pro_COPY_.TXT")));
  const std::string report = ReadWholeFile(dir_.file("_LNG/missing/Missing_ML_Tarvon Pro.TXT"));
  EXPECT_EQ(report,
            "00000 de pl\r\n00001 de pl\r\n00237 de pl\r\n00238 cz de pl sk\r\n"
            "Line 15 ignored: en = AppName again\r\n");
  EXPECT_FALSE(LangCompileFiles()) << "everything is up to date now";

  SetLangCurrentCode("en");
  SetLangDiacritics(true);
  LangInit();
  EXPECT_EQ(LangCurrentCode(), "en");
  // The two dollar signs are replaced by the currency text when the text is fetched.
  EXPECT_EQ(LangText(237), "Price K\xE8 (without VAT)");
  // AppName is replaced by the name set in SetUp and Txt(1) by text 1 of the loaded language, so
  // the same entry reads differently after changing to Czech.
  EXPECT_EQ(LangText(238), "QBSetup says Cancel");
  EXPECT_EQ(LangSections().size(), 2u);
  EXPECT_TRUE(LangLoad("cz"));
  EXPECT_EQ(LangText(1), "Zru\x9Ait");
  EXPECT_EQ(LangText(238),
            "??"
            "?(QBSetup says Zru\x9Ait)")
      << "fallbacks are fetched like any text";
  // Set before the load that follows; the accented letters then come out plain, including the one
  // in the currency.
  SetLangDiacritics(false);
  EXPECT_TRUE(LangLoad("sk"));
  EXPECT_EQ(LangText(1), "Zrusit");
  EXPECT_EQ(LangText(237), "Cena Kc (bez DPH)");
  // Codes are case sensitive, and a failed load leaves the current language as it was.
  EXPECT_FALSE(LangLoad("SK"));
  EXPECT_EQ(LangCurrentCode(), "sk");
  // Another global setting, and one that TearDown does not restore.
  SetLangDiacritics(true);
}

TEST_F(LanguageFolderTest, MasterOlderThanItsOutputsIsNotCompiled) {
  WriteSources("[0]\r\nen = OK\r\n");
  ASSERT_TRUE(LangCompileFiles());
  // Make the master older than every output; nothing may be rewritten.
  struct utimbuf old {
    1000000000, 1000000000
  };
  utime(master_.c_str(), &old);
  utime(keys_.c_str(), &old);
  // Deleting the report makes a compilation visible: it would write the file again.
  std::filesystem::remove(dir_.file("_LNG/missing/Missing_ML_Tarvon Pro.TXT"));
  EXPECT_FALSE(LangCompileFiles());
  EXPECT_FALSE(FileExists(dir_.file("_LNG/missing/Missing_ML_Tarvon Pro.TXT")));
  // A missing output counts as older.
  std::filesystem::remove(Output("Tarvon Pro_pl.LNG"));
  EXPECT_TRUE(LangCompileFiles());
  EXPECT_TRUE(FileExists(Output("Tarvon Pro_pl.LNG")));
}

TEST_F(LanguageFolderTest, DecreasingHeaderEndsTheProgramWithTheError) {
  WriteSources("[0]\r\nen = OK\r\n[7]\r\nen = seven\r\n[5]\r\nen = five\r\n");
  // The call runs in a child process, so its exit does not end the test program. The pattern has
  // line feeds where the message text itself has CRs.
  EXPECT_EXIT(LangCompileFiles(), ::testing::ExitedWithCode(1),
              "Error \"Section \\[5\\] Unexpected\"\nin the Multilanguage definition "
              "file\n.*__ML_Tarvon Pro.TXT");
  std::string shown;
  SetLangCompileErrorHandler([&](const std::string& text) { shown = text; });
  // The handler runs in the child too, so shown stays empty here; the check covers the exit code
  // alone.
  EXPECT_EXIT(LangCompileFiles(), ::testing::ExitedWithCode(1), "");
  // The handler refers to a local variable and must be removed before that goes out of scope.
  SetLangCompileErrorHandler(nullptr);
}

}  // namespace
