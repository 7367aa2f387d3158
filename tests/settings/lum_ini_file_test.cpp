// The typed reads and writes of the settings-file class.
#include "settings/lum_ini_file.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <optional>

#include "support/temp_dir.h"
#include "util/checksum.h"
#include "util/startup.h"

namespace {

// A settings object holding one key "K" in section "S" with the given value.
class Ini : public ::testing::Test {
 protected:
  // Replaces the whole text of the one shared ini_, so a key written by an earlier call in the
  // same test is gone. The reference returned is ini_ itself, not a copy.
  TLumIniFile& With(const std::string& value) {
    ini_.SetText("[S]\r\nK=" + value + "\r\n");
    return ini_;
  }
  TLumIniFile& Empty() {
    ini_.SetText("");
    return ini_;
  }
  TempDir dir_;
  // Must stay declared below dir_: members are built in declaration order, and this initializer
  // asks dir_ for the path.
  TLumIniFile ini_{dir_.file("t.ini")};
};

TEST_F(Ini, FlagReadsTheFirstWordOnly) {
  struct Case {
    const char* text;
    bool fromTrue;   // result when the default is true
    bool fromFalse;  // result when the default is false
  };
  const Case cases[] = {
      {"Yes", true, true},
      {"yes please", true, true},
      {"TRUE", true, true},
      {"t", true, true},
      {"1", true, true},
      {"No", false, false},
      {"none at all", false, false},
      {"NOT", false, false},
      {"f", false, false},
      {"0", false, false},
      {"FALSE", false, false},
      {"", true, false},
      {"maybe yes", true, false},
      {"2", true, false},
      {"Yesterday", true, false},
  };
  // Each text is read with both defaults, which tells a recognized word from a fallback: "No"
  // gives false twice, while "2" gives back whichever default was passed. "Yesterday" falls back
  // too, since the whole first word has to match.
  for (const auto& c : cases) {
    bool value = false;
    With(c.text).GetBool(value, "S", true, "K");
    EXPECT_EQ(value, c.fromTrue) << c.text;
    With(c.text).GetBool(value, "S", false, "K");
    EXPECT_EQ(value, c.fromFalse) << c.text;
  }
  // Here the section and key are missing altogether, which has to end in the default just as an
  // empty value does.
  bool value = false;
  Empty().GetBool(value, "S", true, "K");
  EXPECT_TRUE(value);
}

// A number outside the limits yields the default and is not clamped: 65536 reads as 7, not 65535.
// Digit count alone does not decide it, as the zero-padded 42 is accepted.
TEST_F(Ini, NumbersInDecimalOrHexWithinTheLimits) {
  struct Case {
    const char* text;
    int expected;  // default 7, limits 0 ... 65535
  };
  const Case cases[] = {
      {"31", 31},
      {"$1F", 31},
      {"0x1F", 31},
      {"0X1f", 31},
      {"0", 0},
      {"65535", 65535},
      {"65536", 7},
      {"70000", 7},
      {"-1", 7},
      {"", 7},
      {"12abc", 7},
      {"$", 7},
      {"0x", 7},
      {"1 2", 7},
      {"99999999999999999999", 7},
      {"00000000000000000042", 42},
      {"+5", 5},
  };
  for (const auto& c : cases) {
    std::int32_t value = 0;
    // The numeric arguments are the default, then the highest, then the lowest value allowed.
    With(c.text).GetInt(value, "S", 7, 65535, 0, "K");
    EXPECT_EQ(value, c.expected) << c.text;
  }
  std::int32_t negative = 0;
  // The sign stands before the hex mark: minus, then hex 10, which is 16, gives -16.
  With("-$10").GetInt(negative, "S", 0, 100, -100, "K");
  EXPECT_EQ(negative, -16);

  std::uint8_t byte = 0;
  With("255").GetByte(byte, "S", 3, 255, 0, "K");
  EXPECT_EQ(byte, 255);
  // The limit has to be checked before narrowing to a byte, because 256 would wrap to 0 and pass
  // as valid.
  With("256").GetByte(byte, "S", 3, 255, 0, "K");
  EXPECT_EQ(byte, 3);
  // 4 lies below the lowest value 5, so the default 3 comes back although it is itself outside 5
  // to 10; the default is not held to the limits.
  With("4").GetByte(byte, "S", 3, 10, 5, "K");
  EXPECT_EQ(byte, 3);
}

// The limits come lowest first here, the reverse of GetInt and GetByte. Blanks are refused, and a
// failure is an empty optional, so it cannot be confused with a parsed 0.
TEST(IniNumber, SignAndHexWithinTheGivenRange) {
  struct Case {
    const char* text;
    std::int64_t low, high;
    std::optional<std::int64_t> expected;
  };
  // The 64-bit rows reach the edge where the magnitude of INT64_MIN is one more than INT64_MAX, so
  // the digits cannot be gathered as a positive signed number and negated afterwards.
  constexpr std::int64_t kMin = INT32_MIN, kMax = INT32_MAX;
  const Case cases[] = {
      {"-2147483648", kMin, kMax, kMin},
      {"-$80000000", kMin, kMax, kMin},
      {"0x7FFFFFFF", kMin, kMax, kMax},
      {"2147483648", kMin, kMax, std::nullopt},
      {"-2147483649", kMin, kMax, std::nullopt},
      {"$ff", 0, 255, 255},
      {"+0X10", 0, 255, 16},
      {"$100", 0, 255, std::nullopt},
      {"-0", 0, 255, 0},
      {"-9223372036854775808", INT64_MIN, INT64_MAX, INT64_MIN},
      {"9223372036854775808", INT64_MIN, INT64_MAX, std::nullopt},
      {"$-1", -5, 5, std::nullopt},
      {"--1", -5, 5, std::nullopt},
      {"+-1", -5, 5, std::nullopt},
      {"- 1", -5, 5, std::nullopt},
      {" 1", -5, 5, std::nullopt},
      {"-", -5, 5, std::nullopt},
      {"", -5, 5, std::nullopt},
  };
  for (const auto& c : cases)
    EXPECT_EQ(ParseIniNumber(c.text, c.low, c.high), c.expected) << c.text;
}

TEST_F(Ini, EmptyTextReadsAsTheDefault) {
  std::string value = "before";
  With("").GetStr(value, "S", "dflt", "K");
  EXPECT_EQ(value, "dflt");
  With("  spaced out  ").GetStr(value, "S", "dflt", "K");
  EXPECT_EQ(value, "spaced out");
  // Destination and default are the same string, so a read that cleared the destination first
  // would lose the default.
  Empty().GetStr(value, "S", value, "K");  // the variable as its own default
  EXPECT_EQ(value, "spaced out");
}

// The slash is added after the default is chosen, so the empty text gives "dflt/" as well.
TEST_F(Ini, FolderGetsATrailingSlashUnlessItIsOneCharacter) {
  const std::pair<const char*, const char*> cases[] = {
      {"/data", "/data/"}, {"/data/", "/data/"}, {"x", "x"}, {"/", "/"}, {"", "dflt/"}};
  for (const auto& [text, expected] : cases) {
    std::string value;
    With(text).GetFolder(value, "S", "dflt", "K");
    EXPECT_EQ(value, expected) << text;
  }
}

TEST_F(Ini, PointInEitherOrderWithEitherSeparator) {
  struct Case {
    const char* text;
    TPoint expected;  // default (1, 2)
  };
  const Case cases[] = {
      {"X:512,Y:384", {512, 384}},
      {"Y:20|X:10", {10, 20}},
      {"x:-5,y:$10", {-5, 16}},
      {"X:abc,Y:7", {1, 7}},
      {"Y:7", {1, 7}},
      {"X:3,Y:", {3, 2}},
      {"X:3|Y:4,5", {3, 2}},  // with "|" the "," belongs to the number
      {"AX:3,Y:4", {1, 4}},   // "X:" must start a field
      {"X:10,Y:20,Z:1", {10, 20}},
      {"", {1, 2}},
      {"garbage", {1, 2}},
  };
  // Each coordinate falls back by itself: "X:abc,Y:7" keeps the default 1 for X and still takes 7
  // for Y.
  for (const auto& c : cases) {
    TPoint value{};
    With(c.text).GetPoint(value, "S", TPoint{1, 2}, "K");
    EXPECT_EQ(value, c.expected) << c.text;
  }
}

constexpr std::string_view kWords[] = {"Serial", "TCP", "UDP"};

TEST_F(Ini, ChoiceFindsTheWordWithoutCase) {
  struct Case {
    const char* text;
    int highest;
    int expected;  // default index 0
  };
  const Case cases[] = {{"tcp", 2, 1},    {"UDP", 2, 2}, {"UDP", 1, 0},
                        {"Telnet", 2, 0}, {"", 2, 0},    {"TCP/IP", 2, 0}};
  for (const auto& c : cases) {
    // 9 is no index of the table, so a read that left the variable untouched would fail every row.
    // The highest index narrows the choice: "UDP" is entry 2, and with a limit of 1 it gives the
    // default 0.
    std::uint8_t index = 9;
    With(c.text).GetEnum(index, kWords, c.highest, "S", 0, "K");
    EXPECT_EQ(index, c.expected) << c.text;
  }
  std::uint8_t index = 0;
  Empty().GetEnum(index, kWords, 2, "S", 2, "K");
  EXPECT_EQ(index, 2);
}

// The result is true when the text used was in scrambled form, and false for "!" clear text or an
// unreadable value. The last one also empties the variable, so "stale" does not survive.
TEST_F(Ini, SecretReadsScrambledOrTypedInClear) {
  std::string value;
  EXPECT_TRUE(With(Scramble("00:11:22:33:44:55")).GetSecret(value, "S", "", "K"));
  EXPECT_EQ(value, "00:11:22:33:44:55");
  EXPECT_FALSE(With("!abc").GetSecret(value, "S", "", "K"));
  EXPECT_EQ(value, "abc");
  value = "stale";
  EXPECT_FALSE(With("not a form").GetSecret(value, "S", "", "K"));
  EXPECT_EQ(value, "");
  // The default is passed scrambled, like a stored value, and is unscrambled on the way out.
  EXPECT_TRUE(Empty().GetSecret(value, "S", Scramble("dflt"), "K"));
  EXPECT_EQ(value, "dflt");
}

TEST_F(Ini, SecretIsRewrittenOnlyWhenItChanged) {
  auto& ini = With("!abc");
  ini.PutSecret("abc", "S", "K");  // typed in clear: stored scrambled now
  // A copy of the stored text, kept to compare with what the next write leaves behind.
  const std::string form = *ini.ReadValue("S", "K");
  std::string clear;
  ASSERT_TRUE(Unscramble(form, clear));
  EXPECT_EQ(clear, "abc");
  ini.PutSecret("abc", "S", "K");  // unchanged: the stored text stays
  EXPECT_EQ(ini.ReadValue("S", "K"), form);
  ini.PutSecret("xyz", "S", "K");
  ASSERT_TRUE(ini.GetSecret(clear, "S", "", "K"));
  EXPECT_EQ(clear, "xyz");

  // "garbage" reads as an empty secret, which equals the one being put, so the stored text is left
  // alone.
  With("garbage").PutSecret("", "S", "K");  // nothing to compare, nothing to write
  EXPECT_EQ(ini_.ReadValue("S", "K"), "garbage");
  Empty().PutSecret("", "S", "K");
  EXPECT_FALSE(ini_.ValueExists("S", "K"));
}

TEST_F(Ini, WritesSpellEveryKindAsTheReadsExpect) {
  auto& ini = Empty();
  ini.PutBool(true, "S", "B1");
  ini.PutBool(false, "S", "B0");
  ini.PutInt(-42, "S", "N");
  ini.PutStr("  text  ", "S", false, "T");
  ini.PutStr("   ", "S", true, "E");
  // PutEnum takes the key before the section, unlike the other writes here.
  ini.PutEnum(1, kWords, "C", "S");
  ini.PutEnum(3, kWords, "Bad", "S");  // outside the table: nothing
  ini.PutPoint(TPoint{512, -384}, "S", "P");
  // Keys keep the order in which they were written, and a blank line closes the section.
  EXPECT_EQ(ini.Text(),
            "[S]\r\nB1=Yes\r\nB0=No\r\nN=-42\r\nT=text\r\nE=\r\nC=TCP\r\nP=X:512,Y:-384\r\n\r\n");

  ini.PutStr("", "S", false, "T");  // empty without keep-empty removes the key
  std::string text;
  ini.GetStr(text, "S", "gone", "T");
  EXPECT_EQ(text, "gone");
}

// A bare name goes to the per-user folder, while a path with a folder stays where it is. The
// extension is added just when there is none, so "Alt.INI" keeps its spelling.
TEST(LumIniFileName, EmptyNoExtensionAndNoFolder) {
  const std::string perUser = UserConfigFolder();
  SetAppName("QBSetup");
  EXPECT_EQ(TLumIniFile::ResolveFileName(""), perUser + "QBSetup.ini");
  EXPECT_EQ(TLumIniFile::ResolveFileName("Foo"), perUser + "Foo.ini");
  EXPECT_EQ(TLumIniFile::ResolveFileName("Alt.INI"), perUser + "Alt.INI");
  EXPECT_EQ(TLumIniFile::ResolveFileName("/tmp/x/Foo"), "/tmp/x/Foo.ini");
  EXPECT_EQ(TLumIniFile::ResolveFileName("/tmp/x/Foo.cfg"), "/tmp/x/Foo.cfg");
}

TEST(LumIniFileClose, ModeZeroWritesNothingModeOneWritesTheFile) {
  TempDir dir;
  const std::string path = dir.file("c.ini");
  WriteWholeFile(path, "[S]\r\nk=1\r\n");
  {
    // The inner block destroys the object before the file is read back, so the check also covers a
    // write from the destructor after Close(0).
    TLumIniFile ini(path);
    ini.PutInt(2, "S", "k");
    EXPECT_TRUE(ini.Close(0));
  }
  EXPECT_EQ(ReadWholeFile(path), "[S]\r\nk=1\r\n");
  TLumIniFile ini(path);
  ini.PutInt(3, "S", "k");
  EXPECT_TRUE(ini.Close(1));
  EXPECT_EQ(ReadWholeFile(path), "[S]\r\nk=3\r\n\r\n");
  // The folder does not exist, so the write fails and Close reports it by returning false.
  EXPECT_FALSE(TLumIniFile(dir.file("no/such/folder.ini")).Close(1));
}

}  // namespace
