// The application settings against a real settings file in a fresh folder.
#include "config/app_settings.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <optional>

#include "lang/lang.h"
#include "support/temp_dir.h"
#include "util/checksum.h"
#include "util/startup.h"

namespace {

// The locale variables the first start looks at, set for one test and put
// back afterwards; nullptr unsets. LANGUAGE stays unset: a runner's own
// would win over the locale a test names.
class TLocaleEnvironment {
 public:
  // The old values are read before anything is cleared. A variable that was not set leaves its
  // slot empty, so the destructor can tell "unset" from "set to an empty text".
  TLocaleEnvironment() {
    for (int i = 0; i < 4; ++i)
      if (const char* v = std::getenv(kNames[i])) saved_[i] = v;
    Set(nullptr, nullptr, nullptr);
    Put("LANGUAGE", nullptr);
  }
  ~TLocaleEnvironment() {
    // An empty slot becomes nullptr, which makes Put remove the variable instead of leaving it set
    // to "".
    for (int i = 0; i < 4; ++i) Put(kNames[i], saved_[i] ? saved_[i]->c_str() : nullptr);
  }
  // All three are replaced together, so a nullptr also removes what an earlier case of the same
  // test had set.
  void Set(const char* lcAll, const char* lcMessages, const char* lang) {
    Put("LC_ALL", lcAll);
    Put("LC_MESSAGES", lcMessages);
    Put("LANG", lang);
  }

 private:
  // An empty text is still set, not removed; the locale table below has a row that depends on this
  // difference.
  static void Put(const char* name, const char* value) {
    if (value)
      setenv(name, value, 1);
    else
      unsetenv(name);
  }
  // The position here is also the index into saved_, so both arrays must keep the same length and
  // order.
  static constexpr const char* kNames[4] = {"LC_ALL", "LC_MESSAGES", "LANG", "LANGUAGE"};
  std::optional<std::string> saved_[4];
};

// GoogleTest builds a new fixture for each test, so the locale is already cleared and the folder
// empty when SetUp runs. The settings themselves are global and need the explicit resets.
class AppSettingsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetAppSettingsForTest();
    SetAppName("QBSetup");
    SetProgramFolder(dir_.path());
    // Set after the reset, so that the first-run test finds exactly this point in the file it
    // saves.
    AppSettings().Center = TPoint{400, 300};  // the screen's centre, as the program sets it
  }
  void TearDown() override { ResetAppSettingsForTest(); }

  std::string IniPath() const { return dir_.file("QBSetup.INI"); }
  void WriteIni(const std::string& text) { WriteWholeFile(IniPath(), text); }
  std::string ReadIni() const { return ReadWholeFile(IniPath()); }

  TLocaleEnvironment locale_;
  TempDir dir_;
};

// Compared byte for byte, so key order, CR LF and the blank line after the last section all count.
// QuillboxServicePort is absent although it has a default of 99.
constexpr const char* kNewFile =
    "[MAIN WINDOW]\r\n"
    "Center=X:400,Y:300\r\n"
    "\r\n"
    "[CFG OPTIONS]\r\n"
    "Language=en\r\n"
    "Diacritics=Yes\r\n"
    "Sounds=Yes\r\n"
    "Diag=0\r\n"
    "\r\n"
    "[CONNECTIONS]\r\n"
    "SerialSetupCommPort=COM1\r\n"
    "\r\n"
    "[QUILLBOX]\r\n"
    "QuillboxModel=Plastic\r\n"
    "QuillboxSetup=Serial\r\n"
    "QuillboxIP=\r\n"
    "QuillboxDownload=RepBuf\r\n"
    "QuillboxTCPPort=23\r\n"
    "QuillboxTCPTimeout=2000\r\n"
    "\r\n";

TEST_F(AppSettingsTest, FirstRunWritesNothingAtStartAndTheDefaultsAtExit) {
  LoadAppSettings();
  EXPECT_FALSE(FileExists(IniPath()));
  const TAppSettings& s = AppSettings();
  EXPECT_EQ(s.Language, "en") << "no locale set: English";
  EXPECT_EQ(s.SerialSetupCommPort, "COM1");
  EXPECT_EQ(s.QuillboxServicePort, 99);
  EXPECT_EQ(s.Center, (TPoint{400, 300}));
  SaveAppSettings(true);
  EXPECT_EQ(ReadIni(), kNewFile);
}

// Section names and the fixed words match in any case. A value outside its rules falls back:
// Diag=300 gives 0, not the 44 that a cut to eight bits would leave, and a timeout of 100 gives
// 2000.
TEST_F(AppSettingsTest, OddValuesReadAsTheirRulesSay) {
  WriteIni(
      "[cfg options]\r\nLanguage=\r\nDiacritics=no thanks\r\nSounds=maybe\r\nDiag=300\r\n"
      "[Main Window]\r\nCenter=Y:20|X:10\r\n"
      "[CONNECTIONS]\r\nSerialSetupCommPort=/dev/ttyUSB0\r\n"
      "[QUILLBOX]\r\nQuillboxModel=METALIC\r\nQuillboxSetup=tcp\r\nQuillboxDownload=Telnet\r\n"
      "QuillboxIP= 10.0.0.7 \r\nQuillboxTCPPort=0x17\r\nQuillboxTCPTimeout=100\r\n"
      "QuillboxServicePort=2399\r\n");
  LoadAppSettings();
  const TAppSettings& s = AppSettings();
  // An empty Language in an existing file means "cz", unlike a start with no file and no locale,
  // which gives "en".
  EXPECT_EQ(s.Language, "cz");
  EXPECT_FALSE(s.Diacritics);
  EXPECT_TRUE(s.Sounds);
  EXPECT_EQ(s.Diag, 0);
  // The letters decide, not the order: "Y:20|X:10" is x 10, y 20.
  EXPECT_EQ(s.Center, (TPoint{10, 20}));
  EXPECT_EQ(s.SerialSetupCommPort, "/dev/ttyUSB0");
  EXPECT_EQ(s.QuillboxModel, 1);
  EXPECT_EQ(s.QuillboxSetup, 1);
  EXPECT_EQ(s.QuillboxDownload, 2);
  EXPECT_EQ(s.QuillboxIP, "10.0.0.7");
  // 0x17 is 16 + 7 = 23.
  EXPECT_EQ(s.QuillboxTCPPort, 23);
  EXPECT_EQ(s.QuillboxTCPTimeout, 2000);
  EXPECT_EQ(s.QuillboxServicePort, 2399);

  SaveAppSettings(true);
  const std::string saved = ReadIni();
  EXPECT_NE(saved.find("QuillboxServicePort=2399\r\n"), std::string::npos);  // kept, never written
  // The file said "tcp"; the save writes the setting's own spelling.
  EXPECT_NE(saved.find("QuillboxSetup=TCP\r\n"), std::string::npos);
}

TEST_F(AppSettingsTest, HandEditsBetweenStartAndExitSurviveAndTheSaveHappensOnce) {
  LoadAppSettings();
  // Written after the load, so the save has to merge into the file as it now stands. QuillboxIP is
  // replaced in its place, Extra stays, and the keys the section lacked follow after them.
  WriteIni("[MINE]\r\nNote=keep me\r\n\r\n[QUILLBOX]\r\nExtra=1\r\nQuillboxIP=1.2.3.4\r\n");
  AppSettings().QuillboxIP = "10.1.1.1";
  AppSettings().QuillboxDownload = 1;
  SaveAppSettings(true);
  const std::string saved = ReadIni();
  // rfind with position 0 matches only at the start of the text, so nothing may come before
  // [MINE].
  EXPECT_EQ(
      saved.rfind("[MINE]\r\nNote=keep me\r\n\r\n[QUILLBOX]\r\nExtra=1\r\nQuillboxIP=10.1.1.1\r\n"
                  "QuillboxModel=Plastic\r\n",
                  0),
      0u)
      << saved;
  EXPECT_NE(saved.find("QuillboxDownload=RAW\r\n"), std::string::npos);

  // The earlier save with true closed the matter: this change reaches the file neither through
  // another true nor through false.
  AppSettings().QuillboxIP = "10.9.9.9";
  SaveAppSettings(true);
  SaveAppSettings(false);
  EXPECT_EQ(ReadIni(), saved);
}

TEST_F(AppSettingsTest, LanguageChoiceGoesToTheLanguageLayerAndComesBackAtExit) {
  WriteIni("[CFG OPTIONS]\r\nLanguage=en\r\nDiacritics=No\r\n");
  LoadAppSettings();
  EXPECT_EQ(LangCurrentCode(), "en");
  EXPECT_FALSE(LangDiacritics());
  // Only the language layer is changed, not AppSettings(), so the saved "sk" must have been
  // fetched from there.
  SetLangCurrentCode("sk");  // as the language switch leaves it
  SetLangDiacritics(true);
  SaveAppSettings(true);
  const std::string saved = ReadIni();
  EXPECT_NE(saved.find("Language=sk\r\nDiacritics=Yes\r\n"), std::string::npos) << saved;
}

TEST_F(AppSettingsTest, SavesWithoutTheOnceOnlyFlagMayRepeat) {
  LoadAppSettings();
  SaveAppSettings(false);
  AppSettings().Diag = 3;
  SaveAppSettings(false);
  EXPECT_NE(ReadIni().find("Diag=3\r\n"), std::string::npos);
}

TEST_F(AppSettingsTest, HardwareAddressIsStoredScrambledAndRewrittenOnlyWhenChanged) {
  // The leading "!" marks an address typed in clear; it is not part of the value, and the next
  // save replaces the text with the scrambled form.
  WriteIni("[QUILLBOX]\r\nQuillboxMAC=!00:0A:0B:0C:0D:0E\r\n");
  LoadAppSettings();
  EXPECT_EQ(AppSettings().QuillboxMAC, "00:0A:0B:0C:0D:0E");
  SaveAppSettings(false);

  TLumIniFile first(IniPath());
  const std::string form = first.ReadString("QUILLBOX", "QuillboxMAC", "");
  std::string clear;
  ASSERT_TRUE(Unscramble(form, clear)) << form;
  EXPECT_EQ(clear, "00:0A:0B:0C:0D:0E");

  LoadAppSettings();
  SaveAppSettings(false);  // unchanged: the stored text stays as it was
  // The stored text itself is compared, not the address it unscrambles to, so even another form of
  // the same address would fail.
  EXPECT_EQ(TLumIniFile(IniPath()).ReadString("QUILLBOX", "QuillboxMAC", ""), form);

  AppSettings().QuillboxMAC = "00:0A:0B:0C:0D:0F";
  SaveAppSettings(false);
  const std::string changed = TLumIniFile(IniPath()).ReadString("QUILLBOX", "QuillboxMAC", "");
  ASSERT_TRUE(Unscramble(changed, clear));
  EXPECT_EQ(clear, "00:0A:0B:0C:0D:0F");
}

TEST_F(AppSettingsTest, LanguageFolderOnlyForThreeCharacterNamesWithTheFolder) {
  // Asked before the folder exists, so a name of the right length alone is not enough.
  EXPECT_EQ(LanguageFolderFor("QBS", dir_.path()), "");
  std::filesystem::create_directory(dir_.file("_LNG"));
  EXPECT_EQ(LanguageFolderFor("QBS", dir_.path()), dir_.path() + "_LNG/");
  EXPECT_EQ(LanguageFolderFor("QBSetup", dir_.path()), "");
  EXPECT_EQ(LanguageFolderFor("QB", dir_.path()), "");
}

// LC_ALL goes before LC_MESSAGES and that before LANG, an empty value counting as unset. The
// language code ends at "_", "." or "@", "cs" becomes "cz", and an unknown language gives "en".
TEST_F(AppSettingsTest, FirstStartTakesTheLanguageFromTheLocale) {
  struct {
    const char *lcAll, *lcMessages, *lang;
    const char* expected;
  } cases[] = {
      {nullptr, nullptr, "cs_CZ.UTF-8", "cz"},
      {nullptr, nullptr, "sk_SK.UTF-8", "sk"},
      {nullptr, nullptr, "en_GB", "en"},
      {nullptr, nullptr, "en", "en"},
      {nullptr, nullptr, "cs@euro", "cz"},
      {nullptr, nullptr, "de_DE.UTF-8", "en"},
      {nullptr, nullptr, "C.UTF-8", "en"},
      {nullptr, nullptr, "C", "en"},
      {nullptr, nullptr, "POSIX", "en"},
      {nullptr, nullptr, "english", "en"},
      {nullptr, nullptr, nullptr, "en"},
      {"sk_SK.UTF-8", "en_US.UTF-8", "en_US.UTF-8", "sk"},
      {nullptr, "en_US.UTF-8", "sk_SK.UTF-8", "en"},
      {"", "", "sk_SK.UTF-8", "sk"},
  };
  // No case saves, so the folder stays without a settings file and each load is a first start
  // again.
  for (const auto& c : cases) {
    ResetAppSettingsForTest();
    locale_.Set(c.lcAll, c.lcMessages, c.lang);
    LoadAppSettings();
    EXPECT_EQ(AppSettings().Language, c.expected) << (c.lang ? c.lang : "(no LANG)");
    EXPECT_EQ(LangCurrentCode(), c.expected);
  }
}

// The locale says English throughout, yet a file without a Language key gives "cz", and so does a
// file of no bytes: its existence decides, not its content.
TEST_F(AppSettingsTest, AnExistingSettingsFileWinsOverTheLocale) {
  locale_.Set(nullptr, nullptr, "en_US.UTF-8");
  struct {
    const char* file;
    const char* expected;
  } cases[] = {
      {"[CFG OPTIONS]\r\nLanguage=sk\r\n", "sk"},
      {"[CFG OPTIONS]\r\nLanguage=cz\r\n", "cz"},
      {"[CFG OPTIONS]\r\nSounds=No\r\n", "cz"},
      {"", "cz"},
  };
  for (const auto& c : cases) {
    ResetAppSettingsForTest();
    WriteIni(c.file);
    LoadAppSettings();
    EXPECT_EQ(AppSettings().Language, c.expected) << c.file;
  }
  // What the first start took is what its exit writes.
  std::filesystem::remove(IniPath());
  // With the file gone and the settings reset, the next load is a first start and takes "en" from
  // LANG.
  ResetAppSettingsForTest();
  LoadAppSettings();
  SaveAppSettings(true);
  EXPECT_NE(ReadIni().find("Language=en\r\n"), std::string::npos) << ReadIni();
}

}  // namespace
