#pragma once
// The language layer: numbered texts of the current language, messages
// composed from a text number and parameters, and the section index that
// maps component names to text numbers. All text is Windows-1250.
//
// Everything here runs on the main thread.
#include <functional>
#include <string>
#include <string_view>
#include <vector>

// ---- The language table -------------------------------------------------

struct TLangRow {
  const char* Code;         // "cz", "de", "en", "pl", "sk"
  const char* DisplayName;  // Windows-1250, e.g. "Český (Czech)"
  const char* Shortcut;     // "Alt+Shift+C"
};

inline constexpr int kLangCount = 5;
// Row i of the table (0 cz, 1 de, 2 en, 3 pl, 4 sk); i must be 0..4.
const TLangRow& LangRow(int index);
// Index of the row with exactly this code (case-sensitive), or -1.
int LangIndex(std::string_view code);
// The language a first start takes from the desktop: the locale name's
// language part ("cs_CZ.UTF-8" gives cs) maps cs to cz and sk to sk; any
// other name (C and POSIX included), and none, give en.
std::string LangCodeForLocale(std::string_view locale);
// The same for the locale of the messages: LC_ALL, LC_MESSAGES or LANG,
// whichever is set first (an empty variable counts as not set); but as GNU
// programs do, LANGUAGE ("sk:cs") wins when set and the locale is not C or
// POSIX: its first language of ours, English when it names none.
std::string LangCodeFromEnvironment();
// True once the language's file is known to exist; never turns false again.
bool LangAvailable(int index);
// Runs the availability update now (LangLoad and LangInit do it themselves).
void LangUpdateAvailability();

// ---- Global state -------------------------------------------------------

// Code of the language last loaded; before that, the value the settings set.
const std::string& LangCurrentCode();
void SetLangCurrentCode(std::string code);
// When false, loaded texts are stripped of their diacritics.
bool LangDiacritics();
void SetLangDiacritics(bool on);
// Language folder, ending in "/", or empty (texts come from the program file).
const std::string& LangFolder();
void SetLangFolder(std::string folder);
// File-name prefix of the language files; empty means the program name.
void SetLangFilePrefix(std::string prefix);
// The product the language files belong to: they and the section index are
// named after it ("Tarvon Pro_en.LNG"), and the programs give it as their
// product name, which the prefix comes from.
inline constexpr char kProductName[] = "Tarvon Pro";

// "<prefix>_<code>.LNG" and "<prefix>_CT.TZS", with "<folder>TZS/" in front
// in language-folder mode (that sub-folder is created when missing).
std::string LangFileName(int index);
std::string LangIndexFileName();

// ---- Start-up and loading -----------------------------------------------

// Hooks for the window side, so that this library needs no GUI: `before`
// runs first in LangInit (editor and what's-it menus), `after` runs last
// (translation of the whole application). Either may be empty.
void SetLangInitHooks(std::function<void()> before, std::function<void()> after);

// Language start-up: compile check, section index, LangLoad of the current
// code, then the hooks.
void LangInit();
// Loads the language with that code; false (nothing changed) when no
// available language has it.
bool LangLoad(std::string_view code);
// Whether a text table exists (a language was loaded at least once).
bool LangLoaded();
// Replaces the text table as LangLoad would fill it (tests and tools).
void LangSetTextTable(std::vector<std::string> lines);

// ---- Texts --------------------------------------------------------------

// Text number n of the current language, with "¦" as CR, Txt(n) references
// expanded and entities decoded. "OK" for 0 and "???" otherwise when there
// is no such text.
std::string LangText(int n);
// A message from "N|*:param1<CR>param2..." or from plain text.
std::string LangMessage(std::string_view source);

std::string OkButtonMarkup();               // "|B:" + text 0
std::string OkCancelMarkup();               // "|B:+" text 0 "¦-" text 1
std::string OkCancelCancelDefaultMarkup();  // "|B:" text 0 "¦+-" text 1
std::string HelpCaption();                  // text 50, or empty
std::string DontShowAgainMarkup();          // "|C:" + text 164
std::string DayWord(int count);             // "day" / "days"
std::string WeekdayAbbrev(int day);         // 0 Sunday .. 6 Saturday
std::string MonthName(int month);           // 1..12

// ---- Section index ------------------------------------------------------

struct LngSectType {
  std::string Name;  // with its brackets, e.g. "[WPG]"
  int First = 0;     // index of its first key in LangKeys()
  int Last = -1;     // index of its last key, inclusive
};

struct LngCompType {
  std::string Key;  // e.g. "ACT_OK" or "FTB_FROM.FTB_LAB"
  int Number = 0;   // text number
};

const std::vector<LngSectType>& LangSections();
const std::vector<LngCompType>& LangKeys();
// Reads the section index from the lines of a .TZS entry (replacing both
// tables). Lines with fields that are not decimal numbers are skipped.
void LangLoadSectionIndex(const std::vector<std::string>& lines);
