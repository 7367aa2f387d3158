#pragma once
// The application's settings: the process-wide variables, the settings file
// QBSetup.INI (application name + ".INI" in the data folder) that fills them
// at start-up and receives them once at shutdown, and the language folder.
// Main thread only.
#include <functional>
#include <string>
#include <string_view>

#include "settings/lum_ini_file.h"
#include "util/geometry.h"

struct TAppSettings {
  std::string Language = "cz";               // CFG OPTIONS: current language code
  bool Diacritics = true;                    // CFG OPTIONS
  bool Sounds = true;                        // CFG OPTIONS: sounds of the message dialog
  int Diag = 0;                              // CFG OPTIONS: diagnostic level, 0 ... 255
  TPoint Center;                             // MAIN WINDOW: centre of the wizard window
  std::string SerialSetupCommPort = "COM1";  // CONNECTIONS
  int QuillboxModel = 0;                     // QUILLBOX: index into kQuillboxModelWords
  int QuillboxSetup = 0;                     // QUILLBOX: index into kQuillboxSetupWords
  std::string QuillboxIP;                    // QUILLBOX
  std::string QuillboxMAC;                   // QUILLBOX: stored scrambled
  int QuillboxDownload = 2;                  // QUILLBOX: index into kQuillboxDownloadWords
  int QuillboxTCPPort = 23;                  // QUILLBOX: 0 ... 65535
  int QuillboxTCPTimeout = 2000;             // QUILLBOX: milliseconds, 200 ... 15000
  // QUILLBOX, read only and never written: the device's service port, 99 on
  // every real device; other values serve tests and demonstrations.
  int QuillboxServicePort = 99;
};

TAppSettings& AppSettings();

// The message dialog's sound player for the program: play, asked only while
// the sounds setting is on. The dialog kit itself knows no settings.
std::function<void(const std::string& soundName)> SoundsSettingPlayer(
    std::function<void(const std::string& soundName)> play);

// The words the choices are stored as ("Metalic" is spelled so in the file).
inline constexpr std::string_view kQuillboxModelWords[] = {"Plastic", "Metalic"};
inline constexpr std::string_view kQuillboxSetupWords[] = {"Serial", "TCP", "UDP"};
inline constexpr std::string_view kQuillboxDownloadWords[] = {"Off", "RAW", "RepBuf"};

// The settings object on DataFolder() + AppName() + ".INI", created (and the
// file read) on first use and kept until ReleaseSettingsFile.
TLumIniFile& SettingsFile();
// Closes the settings object, when there is one, with the mode (0 discard,
// 1 write); the slot is empty afterwards. False when writing failed.
bool ReleaseSettingsFile(int mode);

// Reads every setting (a missing file or key keeps the current value, which
// starts as the default; with no file at all the language comes from the
// locale, LangCodeFromEnvironment), sets the language folder, writes nothing, and ends
// by handing the language code, the diacritics flag and the language folder
// to the language layer and starting it (LangInit). Called once by the main
// program before the main window exists; the caller sets Center to the middle
// of the screen's work area beforehand, since that default needs the screen.
void LoadAppSettings();

// Re-reads the file (so sections edited by hand meanwhile survive), writes
// every setting and saves the file. The language code and the diacritics
// flag are taken from the language layer first, which owns them while the
// program runs. After one call with onceOnly set, every
// later call does nothing.
void SaveAppSettings(bool onceOnly);

// The language folder: programFolder + "_LNG/" when the program file's base
// name has three characters and that folder exists beside it, else empty.
std::string LanguageFolderFor(std::string_view baseName, const std::string& programFolder);

// Forgets the saved-once flag, closes the settings object without writing and
// puts every variable back to its default (tests).
void ResetAppSettingsForTest();
