#include "lang/lang.h"

#include <cstdlib>
#include <filesystem>
#include <memory>

#include "lang/lang_compile.h"
#include "lang/lang_files.h"
#include "lang/text_numbers.h"
#include "util/number.h"
#include "util/startup.h"
#include "util/text.h"

namespace {

constexpr char kLineBreak = '\xA6';  // "¦" in a stored text

const TLangRow kRows[kLangCount] = {
    {"cz",
     "\xC8"
     "esk\xFD (Czech)",
     "Alt+Shift+C"},
    {"de", "Deutsch (German)", "Alt+Shift+D"},
    {"en", "English", "Alt+Shift+E"},
    {"pl", "Polski (Polish)", "Alt+Shift+P"},
    {"sk", "Slovensk\xFD (Slovak)", "Alt+Shift+S"},
};

struct LangState {
  bool available[kLangCount] = {};
  std::string currentCode = "cz";
  bool diacritics = true;
  std::string folder;
  std::string prefix;
  std::unique_ptr<std::vector<std::string>> texts;  // none until the first load
  std::vector<LngSectType> sections;
  std::vector<LngCompType> keys;
  std::function<void()> beforeInit;
  std::function<void()> afterInit;
};

LangState& State() {
  static LangState state;
  return state;
}

void ReplaceLineBreaks(std::string& text) {
  for (char& c : text)
    if (c == kLineBreak) c = '\r';
}

bool AllDigits(std::string_view text) {
  if (text.empty()) return false;
  for (char c : text)
    if (c < '0' || c > '9') return false;
  return true;
}

// A text number from decimal digits; -1 when it is not one or too large to
// be a text number.
int TextNumber(std::string_view digits) {
  if (digits.size() > 9) return -1;
  return ParseNumber(digits, 0, 999999999).value_or(-1);
}

// Texts refer to each other through Txt(n). A reference to a text that is
// already being expanded further up (a loop, direct or through others) and
// references nested deeper than any sensible text are left as written, so
// that every fetch ends and a translator can see the fault. So are the
// references beyond a budget for one fetch: texts that each name another
// text several times would otherwise grow exponentially with the depth.
constexpr int kMaxReferenceDepth = 16;
constexpr int kMaxReferencesPerFetch = 256;

std::string FetchText(int n, std::vector<int>& active, int& budget) {
  const auto& texts = State().texts;
  if (!texts || n < 0 || static_cast<std::size_t>(n) >= texts->size()) return n == 0 ? "OK" : "???";
  std::string text = (*texts)[static_cast<std::size_t>(n)];
  ReplaceLineBreaks(text);
  active.push_back(n);
  std::size_t from = 0;
  for (;;) {
    const std::size_t start = text.find("Txt(", from);
    if (start == std::string::npos) break;
    const std::size_t close = text.find(')', start + 4);
    if (close == std::string::npos) break;
    const int ref = TextNumber(std::string_view(text).substr(start + 4, close - start - 4));
    bool loop = false;
    for (int a : active) loop = loop || a == ref;
    if (ref <= 0 || loop || static_cast<int>(active.size()) > kMaxReferenceDepth || budget <= 0) {
      from = start + 4;
      continue;
    }
    --budget;
    const std::string inserted = FetchText(ref, active, budget);
    text.replace(start, close - start + 1, inserted);
    from = start + inserted.size();
  }
  active.pop_back();
  DecodeEntities(text);
  return text;
}

bool IsMissing(const std::string& text) { return text == "???"; }

// The field of list at index, counted from 1; empty when the list has fewer
// fields.
std::string Field(std::string_view list, int index, char separator) {
  const std::vector<std::string> fields = SplitAt(list, separator);
  if (index < 1 || static_cast<std::size_t>(index) > fields.size()) return {};
  return fields[static_cast<std::size_t>(index - 1)];
}

}  // namespace

const TLangRow& LangRow(int index) { return kRows[index]; }

int LangIndex(std::string_view code) {
  for (int i = 0; i < kLangCount; ++i)
    if (code == kRows[i].Code) return i;
  return -1;
}

std::string LangCodeForLocale(std::string_view locale) {
  // The language part ends where the territory, code set or modifier begin.
  const std::string_view language = locale.substr(0, locale.find_first_of("_.@"));
  if (language == "cs") return "cz";
  if (language == "sk") return "sk";
  // English is the language every desktop user can be assumed to read; the
  // C and POSIX locales of a bare system say nothing about the user.
  return "en";
}

std::string LangCodeFromEnvironment() {
  std::string locale;
  for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
    const char* value = std::getenv(name);
    if (value && *value) {
      locale = value;
      break;
    }
  }
  // LANGUAGE lists the languages the user reads, in order, and wins over
  // the locale's, as GNU programs take it; but not in the C locale, where
  // they print their own texts whatever it says. A list naming none of
  // ours gives English, the program's own text as theirs would.
  const char* list = std::getenv("LANGUAGE");
  const std::string_view base = std::string_view(locale).substr(0, locale.find('.'));
  if (list && *list && !locale.empty() && base != "C" && base != "POSIX") {
    for (const std::string& entry : SplitAt(list, ':')) {
      const std::string_view language =
          std::string_view(entry).substr(0, entry.find_first_of("_.@"));
      if (language == "cs" || language == "sk" || language == "en") return LangCodeForLocale(entry);
    }
    return "en";
  }
  return LangCodeForLocale(locale);
}

bool LangAvailable(int index) {
  return index >= 0 && index < kLangCount && State().available[index];
}

void LangUpdateAvailability() {
  auto& s = State();
  for (int i = 0; i < kLangCount; ++i)
    if (!s.available[i] && LangFileKnown(LangFileName(i))) s.available[i] = true;
}

const std::string& LangCurrentCode() { return State().currentCode; }
void SetLangCurrentCode(std::string code) { State().currentCode = std::move(code); }
bool LangDiacritics() { return State().diacritics; }
void SetLangDiacritics(bool on) { State().diacritics = on; }
const std::string& LangFolder() { return State().folder; }
void SetLangFolder(std::string folder) {
  if (!folder.empty() && folder.back() != '/') folder.push_back('/');
  State().folder = std::move(folder);
}
void SetLangFilePrefix(std::string prefix) { State().prefix = std::move(prefix); }

static std::string LangPath(const std::string& fileName) {
  const auto& folder = State().folder;
  if (folder.empty()) return fileName;
  const std::string sub = folder + "TZS/";
  std::error_code ec;
  std::filesystem::create_directories(sub, ec);
  return sub + fileName;
}

std::string LangEffectivePrefix() {
  // The language files carry the product's name, shared by the programs of
  // the family; the application name is the last resort.
  const auto& prefix = State().prefix;
  if (!prefix.empty()) return prefix;
  return ProductName().empty() ? AppName() : ProductName();
}

std::string LangFileName(int index) {
  return LangPath(LangEffectivePrefix() + "_" + kRows[index].Code + ".LNG");
}
std::string LangIndexFileName() { return LangPath(LangEffectivePrefix() + "_CT.TZS"); }

void SetLangInitHooks(std::function<void()> before, std::function<void()> after) {
  State().beforeInit = std::move(before);
  State().afterInit = std::move(after);
}

void LangLoadSectionIndex(const std::vector<std::string>& lines) {
  auto& s = State();
  s.sections.clear();
  s.keys.clear();
  for (const auto& line : lines) {
    std::string rest = line;
    const std::string name = TakeToken(rest, " ");
    if (name.empty()) continue;
    if (name[0] == '[') {
      const int first = TextNumber(TakeToken(rest, " "));
      const int last = TextNumber(TakeToken(rest, " "));
      if (first < 0 || last < 0) continue;
      s.sections.push_back({name, first, last});
    } else {
      const int number = TextNumber(TakeToken(rest, " "));
      if (number < 0) continue;
      s.keys.push_back({name, number});
    }
  }
}

void LangInit() {
  auto& s = State();
  if (s.beforeInit) s.beforeInit();
  LangCompileCheck(false);
  LangLoadSectionIndex(LangFileLines(LangIndexFileName()));
  LangLoad(s.currentCode);
  if (s.afterInit) s.afterInit();
}

bool LangLoad(std::string_view code) {
  LangCompileCheck(true);
  LangUpdateAvailability();
  const int index = LangIndex(code);
  if (index < 0 || !LangAvailable(index)) return false;
  auto& s = State();
  std::vector<std::string> lines = LangFileLines(LangFileName(index));
  const std::string currency = "K\xE8";  // "Kč"
  for (auto& line : lines) {
    if (line.find("$$") != std::string::npos) line = ReplaceAll("$$", line, currency, true);
    if (line.find("AppName") != std::string::npos)
      line = ReplaceAll("AppName", line, AppName(), true);
    if (!s.diacritics) line = StripDiacritics(line);
  }
  LangSetTextTable(std::move(lines));
  s.currentCode = std::string(code);
  return true;
}

bool LangLoaded() { return State().texts != nullptr; }

void LangSetTextTable(std::vector<std::string> lines) {
  auto& texts = State().texts;
  if (!texts) texts = std::make_unique<std::vector<std::string>>();
  *texts = std::move(lines);
}

std::string LangText(int n) {
  std::vector<int> active;
  int budget = kMaxReferencesPerFetch;
  return FetchText(n, active, budget);
}

std::string LangMessage(std::string_view sourceView) {
  std::string source(sourceView);
  ReplaceLineBreaks(source);

  // Only the leading number is replaced: the same digits inside a parameter
  // (an address, a path) belong to the parameter.
  const std::size_t bar = source.find('|');
  const std::string head = source.substr(0, bar);
  if (AllDigits(head)) {
    const int n = TextNumber(head);
    source.replace(0, head.size(), n < 0 ? std::string("???") : LangText(n));
  }

  const char separator = source.find('|') == std::string::npos ? ',' : '|';
  const std::string marker = std::string(1, separator) + "*:";
  const std::size_t field = source.find(marker);
  if (field != std::string::npos) {
    const std::size_t valueStart = field + marker.size();
    std::size_t valueEnd = source.find(separator, valueStart);
    if (valueEnd == std::string::npos) valueEnd = source.size();
    const std::string value = source.substr(valueStart, valueEnd - valueStart);
    source.erase(field, valueEnd - field);
    std::size_t from = 0;
    std::string params = value;
    for (;;) {
      const bool last = params.find('\r') == std::string::npos;
      const std::string piece = TakeToken(params, "\r");
      const std::size_t star = source.find('*', from);
      if (star == std::string::npos) break;
      source.replace(star, 1, piece);
      from = star + piece.size();  // a "*" inside a parameter is not a place
      if (last) break;
    }
  }
  DecodeEntities(source);
  return source;
}

std::string OkButtonMarkup() { return "|B:" + LangText(kTextOk); }
std::string OkCancelMarkup() {
  return "|B:+" + LangText(kTextOk) + "\xA6-" + LangText(kTextCancel);
}
std::string OkCancelCancelDefaultMarkup() {
  return "|B:" + LangText(kTextOk) + "\xA6+-" + LangText(kTextCancel);
}

std::string HelpCaption() {
  std::string text = LangText(kTextHelp);
  return IsMissing(text) ? std::string() : text;
}

std::string DontShowAgainMarkup() { return "|C:" + LangText(kTextDontShowAgain); }

std::string DayWord(int count) {
  const int k = count == 1 ? 0 : (count >= 2 && count <= 4) ? 1 : 2;
  const int kind = count < 0 ? 0 : k;
  static_assert(kTextFirstDayWord + 2 == kTextLastDayWord, "one, two to four, more");
  std::string text = LangText(kTextFirstDayWord + kind);
  return IsMissing(text) ? Field("day;days;days", kind + 1, ';') : text;
}

std::string WeekdayAbbrev(int day) {
  if (day < 0 || day > 6) return "??";
  std::string text = LangText(kTextWeekdayLetters);
  if (IsMissing(text)) text = "SuMoTuWeThFrSa??";
  const std::size_t at = static_cast<std::size_t>(2 * day);
  return at < text.size() ? text.substr(at, 2) : std::string();
}

std::string MonthName(int month) {
  if (month < 1 || month > 12) return "???";
  const std::string text = LangText(kTextMonthNames);
  return IsMissing(text) ? ShortMonthName(month) : Field(text, month, ';');
}

const std::vector<LngSectType>& LangSections() { return State().sections; }
const std::vector<LngCompType>& LangKeys() { return State().keys; }
