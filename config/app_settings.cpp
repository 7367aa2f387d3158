/*
 * Moves one shared settings record between memory, the INI file and the language layer.
 * LoadAppSettings fills the record and closes the file without writing; SaveAppSettings opens it
 * afresh, takes back what the language layer may have changed, and writes. Both go through a
 * single slot that holds the open file object, so a reference from SettingsFile() is dead once
 * ReleaseSettingsFile has run. The record, the slot, the saved-once flag and the language folder
 * are function-local statics, built on first use.
 */
#include "config/app_settings.h"

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <memory>

#include "lang/lang.h"
#include "util/checksum.h"
#include "util/startup.h"

namespace {

constexpr std::string_view kMainWindow = "MAIN WINDOW";
constexpr std::string_view kCfgOptions = "CFG OPTIONS";
constexpr std::string_view kConnections = "CONNECTIONS";
constexpr std::string_view kQuillbox = "QUILLBOX";

std::unique_ptr<TLumIniFile>& Slot() {
  static std::unique_ptr<TLumIniFile> slot;
  return slot;
}

bool& SavedOnce() {
  static bool saved = false;
  return saved;
}

std::string& LanguageFolder() {
  static std::string folder;
  return folder;
}

// Clamps before narrowing: 300 becomes 255, where a bare cast would give 44, and -5 becomes 0.
std::uint8_t AsIndex(int value) { return static_cast<std::uint8_t>(std::clamp(value, 0, 255)); }

// The settings hand the language choice over to the language layer, which
// owns it from here on (the language switch changes it while the program
// runs), and start it.
void StartLanguageLayer(const TAppSettings& s) {
  SetLangCurrentCode(s.Language);
  SetLangDiacritics(s.Diacritics);
  SetLangFolder(LanguageFolder());
  LangInit();
}

}  // namespace

TAppSettings& AppSettings() {
  static TAppSettings settings;
  return settings;
}

std::function<void(const std::string&)> SoundsSettingPlayer(
    std::function<void(const std::string&)> play) {
  // The flag is looked up at each sound, so a changed setting works without a new player; an empty
  // play is skipped.
  return [play = std::move(play)](const std::string& soundName) {
    if (AppSettings().Sounds && play) play(soundName);
  };
}

std::string LanguageFolderFor(std::string_view baseName, const std::string& programFolder) {
  if (baseName.size() != 3) return {};
  // The name is appended as it stands, so programFolder must end with a slash: "/x/" gives
  // "/x/_LNG/".
  std::string folder = programFolder + "_LNG/";
  std::error_code ec;
  return std::filesystem::is_directory(folder, ec) ? folder : std::string();
}

TLumIniFile& SettingsFile() {
  auto& slot = Slot();
  if (!slot) slot = std::make_unique<TLumIniFile>(DataFolder() + AppName() + ".INI");
  return *slot;
}

bool ReleaseSettingsFile(int mode) {
  auto& slot = Slot();
  if (!slot) return true;
  // The result is kept first, since the object is gone after the reset; a failed write empties the
  // slot too.
  const bool ok = slot->Close(mode);
  slot.reset();
  return ok;
}

void LoadAppSettings() {
  TLumIniFile& ini = SettingsFile();
  TAppSettings& s = AppSettings();
  LanguageFolder() = LanguageFolderFor(ProgramBaseName(), ProgramFolder());

  // Before the first exit has written a settings file, nobody has chosen a
  // language yet: the desktop's is a better guess than a fixed one. Once the
  // file exists its word stands, even when it lacks the key.
  std::error_code ec;
  if (!std::filesystem::exists(ini.FileName(), ec))
    s.Language = LangCodeFromEnvironment();
  else
    ini.GetStr(s.Language, kCfgOptions, "cz", "Language");
  ini.GetBool(s.Diacritics, kCfgOptions, s.Diacritics, "Diacritics");
  ini.GetBool(s.Sounds, kCfgOptions, s.Sounds, "Sounds");
  std::uint8_t diag = AsIndex(s.Diag);
  ini.GetByte(diag, kCfgOptions, diag, 255, 0, "Diag");
  s.Diag = diag;

  ini.GetPoint(s.Center, kMainWindow, s.Center, "Center");
  ini.GetStr(s.SerialSetupCommPort, kConnections, s.SerialSetupCommPort, "SerialSetupCommPort");

  // The reader fills a byte while the field is an int, hence the copy through index, which is also
  // the default. The 1 in the call is the word table's last position: two words give 1, the
  // three-word tables below give 2.
  std::uint8_t index = AsIndex(s.QuillboxModel);
  ini.GetEnum(index, kQuillboxModelWords, 1, kQuillbox, index, "QuillboxModel");
  s.QuillboxModel = index;
  index = AsIndex(s.QuillboxSetup);
  ini.GetEnum(index, kQuillboxSetupWords, 2, kQuillbox, index, "QuillboxSetup");
  s.QuillboxSetup = index;
  ini.GetStr(s.QuillboxIP, kQuillbox, s.QuillboxIP, "QuillboxIP");
  // The default is passed scrambled, the form the file keeps, unlike the plain defaults of the
  // other keys.
  ini.GetSecret(s.QuillboxMAC, kQuillbox, Scramble(s.QuillboxMAC), "QuillboxMAC");
  index = AsIndex(s.QuillboxDownload);
  ini.GetEnum(index, kQuillboxDownloadWords, 2, kQuillbox, index, "QuillboxDownload");
  s.QuillboxDownload = index;
  ini.GetInt(s.QuillboxTCPPort, kQuillbox, s.QuillboxTCPPort, 65535, 0, "QuillboxTCPPort");
  ini.GetInt(s.QuillboxTCPTimeout, kQuillbox, s.QuillboxTCPTimeout, 15000, 200,
             "QuillboxTCPTimeout");
  ini.GetInt(s.QuillboxServicePort, kQuillbox, s.QuillboxServicePort, 65535, 1,
             "QuillboxServicePort");

  // Ends the life of ini; a later save then builds a new object and reads the file again.
  ReleaseSettingsFile(0);
  StartLanguageLayer(s);
}

void SaveAppSettings(bool onceOnly) {
  TLumIniFile& ini = SettingsFile();
  // SettingsFile() has already opened the file here, so this path must close it again, without
  // writing.
  if (SavedOnce()) {
    ReleaseSettingsFile(0);
    return;
  }
  if (onceOnly) SavedOnce() = true;
  TAppSettings& s = AppSettings();
  // The language may have been switched since start-up.
  if (!LangCurrentCode().empty()) s.Language = LangCurrentCode();
  s.Diacritics = LangDiacritics();

  ini.PutPoint(s.Center, kMainWindow, "Center");
  ini.PutStr(s.Language, kCfgOptions, true, "Language");
  ini.PutBool(s.Diacritics, kCfgOptions, "Diacritics");
  ini.PutBool(s.Sounds, kCfgOptions, "Sounds");
  ini.PutInt(s.Diag, kCfgOptions, "Diag");
  ini.PutStr(s.SerialSetupCommPort, kConnections, true, "SerialSetupCommPort");
  ini.PutEnum(s.QuillboxModel, kQuillboxModelWords, "QuillboxModel", kQuillbox);
  ini.PutEnum(s.QuillboxSetup, kQuillboxSetupWords, "QuillboxSetup", kQuillbox);
  ini.PutStr(s.QuillboxIP, kQuillbox, true, "QuillboxIP");
  ini.PutSecret(s.QuillboxMAC, kQuillbox, "QuillboxMAC");
  ini.PutEnum(s.QuillboxDownload, kQuillboxDownloadWords, "QuillboxDownload", kQuillbox);
  ini.PutInt(s.QuillboxTCPPort, kQuillbox, "QuillboxTCPPort");
  ini.PutInt(s.QuillboxTCPTimeout, kQuillbox, "QuillboxTCPTimeout");

  ReleaseSettingsFile(1);
}

void ResetAppSettingsForTest() {
  ReleaseSettingsFile(0);
  SavedOnce() = false;
  LanguageFolder().clear();
  AppSettings() = TAppSettings{};
  // The language layer gets the defaults too, but is not started again.
  SetLangCurrentCode(AppSettings().Language);
  SetLangDiacritics(AppSettings().Diacritics);
  SetLangFolder({});
}
