/*
 * Gives typed access to the text values of an INI file held in memory. Reads fall back on the
 * default unless the stored text converts, and numbers and coordinates share ParseIniNumber.
 * Folders, choices and secrets are read through GetStr, so an empty value counts as missing for
 * them too. Writes turn a value into text for the base class, and Close with mode 1 saves the
 * file.
 */
#include "settings/lum_ini_file.h"

#include <algorithm>
#include <filesystem>
#include <limits>

#include "util/checksum.h"
#include "util/number.h"
#include "util/startup.h"
#include "util/text.h"

namespace {

// The word ends at the first blank or control character, so "Yes ; note" gives "Yes". The unsigned
// cast keeps bytes above 127 from counting as control characters.
std::string_view FirstWord(std::string_view text) {
  text = Trim(text);
  std::size_t end = 0;
  while (end < text.size() && static_cast<unsigned char>(text[end]) > ' ') ++end;
  return text.substr(0, end);
}

// Position of "X:" or "Y:" at the start of text or right behind a separator.
std::size_t FindCoordinate(std::string_view upper, std::string_view tag, char separator) {
  for (std::size_t at = upper.find(tag); at != std::string_view::npos;
       at = upper.find(tag, at + 1)) {
    // Hits inside another word are passed over: in "MAX:1,X:5" the "X:" at position 2 follows an
    // "A", so the one at position 6 is taken.
    if (at == 0 || upper[at - 1] == separator) return at;
  }
  return std::string_view::npos;
}

// The position is found in the upper-cased copy but used in the original, so both must have the
// same length.
int ReadCoordinate(std::string_view text, std::string_view upper, std::string_view tag,
                   char separator, int fallback) {
  const std::size_t at = FindCoordinate(upper, tag, separator);
  if (at == std::string_view::npos) return fallback;
  std::string_view number = text.substr(at + tag.size());
  // For the last coordinate no separator is found, and substr then takes the whole rest.
  number = number.substr(0, number.find(separator));
  const auto value = ParseIniNumber(Trim(number), INT32_MIN, INT32_MAX);
  return value ? static_cast<int>(*value) : fallback;
}

}  // namespace

std::optional<std::int64_t> ParseIniNumber(std::string_view text, std::int64_t low,
                                           std::int64_t high) {
  bool negative = false;
  // The sign comes before the base prefix: "-$10" is read as hexadecimal 10 and gives -16.
  if (!text.empty() && (text.front() == '-' || text.front() == '+')) {
    negative = text.front() == '-';
    text.remove_prefix(1);
  }
  int base = 10;
  if (!text.empty() && text.front() == '$') {
    base = 16;
    text.remove_prefix(1);
  } else if (text.size() > 1 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
    base = 16;
    text.remove_prefix(2);
  }
  // The magnitude of the most negative value is one more than the largest.
  constexpr std::uint64_t kLargest = std::numeric_limits<std::int64_t>::max();
  const auto magnitude = ParseNumber<std::uint64_t>(text, 0, kLargest + (negative ? 1 : 0), base);
  if (!magnitude) return std::nullopt;
  // Unsigned negation and the conversion are exact for the most negative value.
  const auto value = static_cast<std::int64_t>(negative ? 0 - *magnitude : *magnitude);
  // A value outside the limits is refused, not clamped: with 0 to 100, "150" gives nothing and the
  // caller's default stands.
  if (value < low || value > high) return std::nullopt;
  return value;
}

// "work" becomes "work.ini" in the user's settings folder, "./work" becomes "./work.ini", and
// "/tmp/a.conf" stays as it is.
std::string TLumIniFile::ResolveFileName(std::string_view fileName) {
  std::string name(fileName.empty() ? std::string_view(AppName()) : fileName);
  const std::filesystem::path path(name);
  if (!path.has_extension()) name += ".ini";
  if (name.find('/') == std::string::npos) name = UserConfigFolder() + name;
  return name;
}

// ResolveFileName is static, so it can run before the base class is constructed.
TLumIniFile::TLumIniFile(std::string_view fileName) : TMemIniFile(ResolveFileName(fileName)) {}

// UpdateFile runs only for mode 1; every other mode returns true without writing.
bool TLumIniFile::Close(int mode) { return mode != 1 || UpdateFile(); }

void TLumIniFile::GetBool(bool& value, std::string_view section, bool defaultValue,
                          std::string_view key) const {
  value = defaultValue;
  const auto text = ReadValue(section, key);
  if (!text) return;
  // A word in neither list leaves the default set above.
  const std::string word = UpperText(FirstWord(*text));
  static constexpr std::string_view kTrue[] = {"1", "TRUE", "T", "YES"};
  static constexpr std::string_view kFalse[] = {"0", "FALSE", "F", "NO", "NONE", "NOT"};
  if (std::find(std::begin(kTrue), std::end(kTrue), word) != std::end(kTrue))
    value = true;
  else if (std::find(std::begin(kFalse), std::end(kFalse), word) != std::end(kFalse))
    value = false;
}

void TLumIniFile::GetByte(std::uint8_t& value, std::string_view section, std::uint8_t defaultValue,
                          std::uint8_t maximum, std::uint8_t minimum, std::string_view key) const {
  // GetInt needs a wider variable. Its result is the default or lies between two byte limits, so
  // narrowing it back loses nothing.
  std::int32_t wide = defaultValue;
  GetInt(wide, section, defaultValue, maximum, minimum, key);
  value = static_cast<std::uint8_t>(wide);
}

void TLumIniFile::GetInt(std::int32_t& value, std::string_view section, std::int32_t defaultValue,
                         std::int32_t maximum, std::int32_t minimum, std::string_view key) const {
  value = defaultValue;
  const auto text = ReadValue(section, key);
  if (!text) return;
  // The limits change order here: this class takes the maximum first, ParseIniNumber the lower
  // limit. The default itself is not checked against them.
  if (const auto number = ParseIniNumber(*text, minimum, maximum))
    value = static_cast<std::int32_t>(*number);
}

void TLumIniFile::GetStr(std::string& value, std::string_view section,
                         std::string_view defaultValue, std::string_view key) const {
  auto text = ReadValue(section, key);
  // defaultValue may view value itself: build the result before assigning.
  std::string result = text && !text->empty() ? std::move(*text) : std::string(defaultValue);
  value = std::move(result);
}

void TLumIniFile::GetFolder(std::string& value, std::string_view section,
                            std::string_view defaultValue, std::string_view key) const {
  GetStr(value, section, defaultValue, key);
  // The default gets the slash as well: "/data" becomes "/data/", while "/" and an empty text stay
  // unchanged.
  if (value.size() > 1 && value.back() != '/') value.push_back('/');
}

void TLumIniFile::GetPoint(TPoint& value, std::string_view section, TPoint defaultValue,
                           std::string_view key) const {
  value = defaultValue;
  const auto text = ReadValue(section, key);
  if (!text || text->empty()) return;
  const std::string upper = UpperText(*text);
  const char separator = text->find('|') != std::string::npos ? '|' : ',';
  // Each coordinate falls back on its own: "X:512" with the default 10, 20 gives 512, 20.
  value.X = ReadCoordinate(*text, upper, "X:", separator, defaultValue.X);
  value.Y = ReadCoordinate(*text, upper, "Y:", separator, defaultValue.Y);
}

void TLumIniFile::GetEnum(std::uint8_t& index, std::span<const std::string_view> words, int highest,
                          std::string_view section, std::uint8_t defaultIndex,
                          std::string_view key) const {
  index = defaultIndex;
  // An empty table has no word to fall back on, and its size minus one would wrap below.
  if (words.empty()) return;
  // The index is kept in a byte: words beyond the 256th are never taken.
  const std::size_t last = std::min(
      {words.size() - 1, static_cast<std::size_t>(std::max(highest, 0)), std::size_t{255}});
  std::string text;
  // The default's own word stands in for a missing value, so the search below finds it. The index
  // is capped to stay inside the table. If a word occurs twice, the first one is taken.
  GetStr(text, section, words[std::min<std::size_t>(defaultIndex, last)], key);
  for (std::size_t i = 0; i <= last; ++i) {
    if (SameText(text, words[i])) {
      index = static_cast<std::uint8_t>(i);
      return;
    }
  }
}

// False does not mean that value is empty: a stored "!abc" gives "abc" and false, so callers that
// accept text typed by hand must look at value too.
bool TLumIniFile::GetSecret(std::string& value, std::string_view section,
                            std::string_view defaultStored, std::string_view key) const {
  std::string stored;
  // The stored text is fetched before value is cleared, so the default may be a view of value.
  GetStr(stored, section, defaultStored, key);
  value.clear();
  if (Unscramble(stored, value)) return true;
  // Drops whatever the failed attempt may have left behind.
  value.clear();
  if (!stored.empty() && stored.front() == '!') value = stored.substr(1);
  return false;
}

void TLumIniFile::PutBool(bool value, std::string_view section, std::string_view key) {
  WriteString(section, key, value ? "Yes" : "No");
}

void TLumIniFile::PutInt(std::int32_t value, std::string_view section, std::string_view key) {
  WriteString(section, key, std::to_string(value));
}

void TLumIniFile::PutStr(std::string_view value, std::string_view section, bool keepEmpty,
                         std::string_view key) {
  const std::string_view trimmed = Trim(value);
  if (!trimmed.empty() || keepEmpty)
    WriteString(section, key, trimmed);
  else
    DeleteKey(section, key);
}

void TLumIniFile::PutEnum(int index, std::span<const std::string_view> words, std::string_view key,
                          std::string_view section) {
  if (index < 0 || static_cast<std::size_t>(index) >= words.size()) return;
  // Keeping empty text lets a table hold an empty word; otherwise choosing it would delete the
  // key.
  PutStr(words[static_cast<std::size_t>(index)], section, true, key);
}

void TLumIniFile::PutPoint(TPoint value, std::string_view section, std::string_view key) {
  // Written with a comma and no "|", so GetPoint picks the comma as separator when reading it
  // back.
  WriteString(section, key, "X:" + std::to_string(value.X) + ",Y:" + std::to_string(value.Y));
}

void TLumIniFile::PutSecret(std::string_view clear, std::string_view section,
                            std::string_view key) {
  std::string current;
  // A value typed in clear counts as not stored, so passing the same text replaces the "!" form
  // with a scrambled one. An empty text with no valid secret stored equals current, and nothing is
  // written.
  if (!GetSecret(current, section, {}, key)) current.clear();
  if (clear == current) return;
  const std::string form = Scramble(clear);
  // When no scrambled form results, the key keeps its old value.
  if (!form.empty()) PutStr(form, section, true, key);
}
