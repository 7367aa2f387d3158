#include "util/text.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <ctime>

#include "util/number.h"

namespace {

// Three 256-entry maps indexed by the unsigned byte value. They start as the identity, so a byte
// that no later step touches maps to itself.
struct CaseTables {
  std::array<unsigned char, 256> upper{};
  std::array<unsigned char, 256> lower{};
  std::array<unsigned char, 256> strip{};

  CaseTables() {
    for (std::size_t i = 0; i < 256; ++i)
      upper[i] = lower[i] = strip[i] = static_cast<unsigned char>(i);
    // Writes both directions of one pair together, so upper and lower stay inverse for every
    // registered letter.
    auto pair = [this](std::size_t lo, std::size_t up) {
      upper[lo] = static_cast<unsigned char>(up);
      lower[up] = static_cast<unsigned char>(lo);
    };
    for (std::size_t c = 'a'; c <= 'z'; ++c) pair(c, c - 0x20);
    // These pairs lie at irregular distances (0x9A to 0x8A is 0x10, 0xBE to 0xBC is 2), so no
    // single offset can produce them.
    const std::size_t pairs[][2] = {{0x9A, 0x8A}, {0x9C, 0x8C}, {0x9D, 0x8D}, {0x9E, 0x8E},
                                    {0x9F, 0x8F}, {0xB3, 0xA3}, {0xB9, 0xA5}, {0xBA, 0xAA},
                                    {0xBE, 0xBC}, {0xBF, 0xAF}};
    for (const auto& p : pairs) pair(p[0], p[1]);
    // The block sits 0x20 above its capitals, except 0xF7, the division sign, whose counterpart
    // 0xD7 is the multiplication sign. Stopping at 0xFE also keeps 0xFF from being paired with
    // 0xDF, the sharp s.
    for (std::size_t c = 0xE0; c <= 0xFE; ++c)
      if (c != 0xF7) pair(c, c - 0x20);

    struct Strip {
      unsigned char from;
      char to;
    };
    static const Strip kStrip[] = {
#include "util/diacritics_table.inc"
    };
    for (const auto& s : kStrip) strip[s.from] = static_cast<unsigned char>(s.to);
  }
};

// The function-local static is built on the first call, and the language guarantees one
// construction even when threads race. Callers therefore need no set-up step.
const CaseTables& Tables() {
  static const CaseTables tables;
  return tables;
}

struct Entity {
  const char* name;
  unsigned char byte;
};

const Entity kEntities[] = {
#include "util/entity_table.inc"
};

// Code points for bytes 0x80 to 0xFF, indexed by byte minus 0x80; the lower half equals ASCII and
// needs no table.
const char32_t kCp1250High[128] = {
#include "util/cp1250_table.inc"
};

// Byte of a named entity; the entity must be in the table.
unsigned char EntityByte(std::string_view name) {
  for (const auto& e : kEntities)
    if (name == e.name) return e.byte;
  return '?';
}

}  // namespace

unsigned char UpperChar(unsigned char c) { return Tables().upper[c]; }
unsigned char LowerChar(unsigned char c) { return Tables().lower[c]; }

// The result has the length of the input. The cast to unsigned char matters because plain char may
// be signed, and a byte such as 0xE1 would then become a negative index.
static std::string MapBytes(std::string_view text, const std::array<unsigned char, 256>& map) {
  std::string out(text);
  for (auto& ch : out) ch = static_cast<char>(map[static_cast<unsigned char>(ch)]);
  return out;
}

std::string UpperText(std::string_view text) { return MapBytes(text, Tables().upper); }
std::string LowerText(std::string_view text) { return MapBytes(text, Tables().lower); }
std::string StripDiacritics(std::string_view text) { return MapBytes(text, Tables().strip); }

bool SameText(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  const auto& up = Tables().upper;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (up[static_cast<unsigned char>(a[i])] != up[static_cast<unsigned char>(b[i])]) return false;
  return true;
}

// Both strings are upper-cased once, then searched byte by byte. An empty needle, n below 1 or a
// needle longer than the text gives 0.
int FindText(std::string_view needle, std::string_view text, int start, int n) {
  const long len = static_cast<long>(text.size());
  if (needle.empty() || n < 1 || static_cast<long>(needle.size()) > len) return 0;
  // With a text of 5 bytes, start -2 becomes 5 - 2 + 1 = 4. Zero, or a negative start reaching
  // before the text, is raised to 1 below.
  long pos = start < 0 ? len + start + 1 : start;
  if (pos < 1) pos = 1;
  const std::string up = UpperText(text);
  const std::string upNeedle = UpperText(needle);
  std::size_t from = static_cast<std::size_t>(pos - 1);
  for (int found = 0;;) {
    if (from >= up.size()) return 0;
    const std::size_t at = up.find(upNeedle, from);
    if (at == std::string::npos) return 0;
    if (++found == n) return static_cast<int>(at + 1);
    // Advancing by one byte rather than by the needle's length is what lets matches overlap: "aa"
    // occurs in "aaa" at 1 and at 2.
    from = at + 1;
  }
}

std::string ReplaceAll(std::string_view pattern, std::string_view text,
                       std::string_view replacement, bool caseSensitive) {
  if (pattern.empty() || pattern.size() > text.size() || pattern == replacement)
    return std::string(text);
  // Matches are located in hay, but the output is copied from text, so the parts between matches
  // keep their original case.
  const std::string hay = caseSensitive ? std::string(text) : UpperText(text);
  const std::string pat = caseSensitive ? std::string(pattern) : UpperText(pattern);
  std::string out;
  out.reserve(text.size());
  std::size_t from = 0;
  for (;;) {
    const std::size_t at = hay.find(pat, from);
    if (at == std::string::npos) break;
    out.append(text.substr(from, at - from));
    out.append(replacement);
    // The search resumes after the match in the source, so inserted replacement text is never
    // searched itself and a replacement containing the pattern cannot loop.
    from = at + pat.size();
  }
  out.append(text.substr(from));
  return out;
}

std::string TakeToken(std::string& list, std::string_view separator) {
  const std::size_t at = separator.empty() ? std::string::npos : list.find(separator);
  std::string token;
  if (at == std::string::npos) {
    // Without a separator the whole list becomes the token and list is left empty, so a caller can
    // loop until list is empty.
    token.swap(list);
  } else {
    token = list.substr(0, at);
    list.erase(0, at + separator.size());
  }
  return token;
}

int TokenIndex(std::string_view token, std::string_view list, std::string_view separator) {
  if (separator.empty()) return SameText(token, list) ? 1 : 0;
  int index = 1;
  std::size_t from = 0;
  // A trailing separator does not open another entry: in "a;b;" the token "B" gives 2 and an empty
  // token gives 0. An empty token does match an empty entry in the middle, as in "a;;b", where it
  // gives 2.
  while (from < list.size()) {
    std::size_t at = list.find(separator, from);
    if (at == std::string_view::npos) at = list.size();
    if (SameText(token, list.substr(from, at - from))) return index;
    ++index;
    from = at + separator.size();
  }
  return 0;
}

std::optional<unsigned char> DecodeEntity(std::string_view name) {
  if (name.size() < 2) return std::nullopt;
  if (name[0] == '#') {
    const auto number = ParseNumber<std::uint32_t>(name.substr(1), 0, 0x10FFFF);  // code points
    if (!number) return std::nullopt;
    const std::uint32_t value = *number;
    // Values up to 255 are taken directly as the byte, without going through the code page table.
    if (value <= 255) return static_cast<unsigned char>(value);
    static const struct {
      std::uint32_t code;
      const char* name;
    } kCodePoints[] = {{8204, "zwnj"},   {8205, "zwj"},    {8206, "lrm"},   {8207, "rlm"},
                       {8211, "ndash"},  {8212, "mdash"},  {8216, "lsquo"}, {8217, "rsquo"},
                       {8218, "sbquo"},  {8220, "ldquo"},  {8221, "rdquo"}, {8222, "bdquo"},
                       {8224, "dagger"}, {8225, "Dagger"}, {8226, "bull"},  {8230, "hellip"},
                       {8240, "permil"}, {8242, "prime"},  {8243, "Prime"}, {8249, "lsaquo"},
                       {8250, "rsaquo"}, {8254, "oline"},  {8260, "frasl"}, {8364, "euro"}};
    for (const auto& cp : kCodePoints)
      if (cp.code == value) return EntityByte(cp.name);
    // Reached only when the code is not listed above: a code in this range becomes a question
    // mark, while other unlisted codes stay undecoded.
    if (value >= 8208 && value <= 8363) return static_cast<unsigned char>('?');
    return std::nullopt;
  }
  // First letter as written, the rest in lower case: an exact entry wins at
  // once. An entry equal to the whole name in lower case is the fallback, so
  // "AMP" still finds "amp" while "Aacute" and "aacute" stay apart.
  std::string asWritten = LowerText(name);
  asWritten[0] = name[0];
  const std::string allLower = LowerText(name);
  const bool firstIsLower = asWritten[0] == allLower[0];
  // The first lower-case match is only kept in reserve, because an exact entry may still follow
  // later in the table.
  const Entity* remembered = nullptr;
  for (const auto& e : kEntities) {
    if (asWritten == e.name) return e.byte;
    if (!remembered && allLower == e.name) {
      remembered = &e;
      if (firstIsLower) break;
    }
  }
  if (remembered) return remembered->byte;
  return std::nullopt;
}

void DecodeEntities(std::string& text) {
  std::size_t from = 0;
  for (;;) {
    const std::size_t amp = text.find('&', from);
    if (amp == std::string::npos) return;
    // The guard for position 0 is needed because amp - 1 would wrap to the largest value and rfind
    // would then search the whole text.
    const std::size_t open = amp == 0 ? std::string::npos : text.rfind('<', amp - 1);
    if (open != std::string::npos) {
      // The ampersand counts as inside a tag only if the first ">" after the nearest preceding "<"
      // comes after it. A "<" that is never closed is ordinary text.
      const std::size_t closeBefore = text.find('>', open);
      if (closeBefore != std::string::npos && closeBefore > amp) {
        from = amp + 1;  // inside a tag
        continue;
      }
    }
    // A name has at least two characters, so the earliest possible semicolon is at amp + 3, as in
    // "&lt;". If none follows, no later ampersand can be completed either, and the scan ends.
    const std::size_t semi = text.find(';', amp + 3);
    if (semi == std::string::npos) return;
    const auto byte = DecodeEntity(std::string_view(text).substr(amp + 1, semi - amp - 1));
    if (byte) text.replace(amp, semi - amp + 1, 1, static_cast<char>(*byte));
    // Stepping past the decoded byte prevents double decoding: "&amp;lt;" becomes "&lt;" and stays
    // so. An unknown entity is left as written.
    from = amp + 1;
  }
}

char32_t Cp1250ToUnicode(unsigned char c) { return c < 0x80 ? c : kCp1250High[c - 0x80]; }

std::optional<unsigned char> UnicodeToCp1250(char32_t cp) {
  if (cp < 0x80) return static_cast<unsigned char>(cp);
  // 0xFFFD marks unassigned bytes in the table, so without this test the search would return the
  // first of those as if it were a real character.
  if (cp == 0xFFFD) return std::nullopt;
  for (int i = 0; i < 128; ++i)
    if (kCp1250High[i] == cp) return static_cast<unsigned char>(0x80 + i);
  return std::nullopt;
}

std::string ControlsVisible(std::string_view text, TTabs tabs) {
  std::string out(text);
  const bool keepTab = tabs == TTabs::Kept;
  for (char& c : out)
    if ((static_cast<unsigned char>(c) < 0x20 && c != '\n' && !(c == '\t' && keepTab)) || c == 0x7F)
      c = '?';
  return out;
}

std::string QuotedText(std::string_view text, std::size_t limit) {
  return "\"" + OutsideText(text, limit) + "\"";
}

std::string OutsideText(std::string_view text, std::size_t limit) {
  std::string out;
  for (char c : text.substr(0, limit)) out += c >= 0x20 && c < 0x7f ? c : '?';
  if (text.size() > limit) out += "...";
  return out;
}

std::string Cp1250ToUtf8(std::string_view text) {
  std::string out;
  out.reserve(text.size() + text.size() / 4);
  for (char ch : text) {
    const char32_t cp = Cp1250ToUnicode(static_cast<unsigned char>(ch));
    if (cp < 0x80) {
      out.push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
      out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
      out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
      // Three bytes are enough because Windows-1250 characters all lie below 0x10000. The euro
      // sign, 0x20AC, becomes E2 82 AC.
      out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
      out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
  }
  return out;
}

// The lead byte tells how many continuation bytes must follow and supplies the top bits of the
// code point. A stray continuation byte or an impossible lead gives one question mark and is
// skipped alone.
std::string Utf8ToCp1250(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  std::size_t i = 0;
  while (i < text.size()) {
    const unsigned char lead = static_cast<unsigned char>(text[i]);
    int extra;
    char32_t cp;
    if (lead < 0x80) {
      out.push_back(static_cast<char>(lead));
      ++i;
      continue;
    } else if ((lead & 0xE0) == 0xC0) {
      extra = 1, cp = lead & 0x1F;
    } else if ((lead & 0xF0) == 0xE0) {
      extra = 2, cp = lead & 0x0F;
    } else if ((lead & 0xF8) == 0xF0) {
      extra = 3, cp = lead & 0x07;
    } else {
      out.push_back('?');
      ++i;
      continue;
    }
    std::size_t j = i + 1;
    bool ok = true;
    for (int k = 0; k < extra; ++k, ++j) {
      // Continuation bytes have the form 10xxxxxx. The length test comes first, so a sequence cut
      // off by the end of the text is not read past it.
      if (j >= text.size() || (static_cast<unsigned char>(text[j]) & 0xC0) != 0x80) {
        ok = false;
        break;
      }
      cp = (cp << 6) | (static_cast<unsigned char>(text[j]) & 0x3F);
    }
    if (!ok) {
      out.push_back('?');
      // For C3 41 the output is "?A": the 41 is not swallowed but read again as a new character.
      i = j;  // resynchronise at the byte that broke the sequence
      continue;
    }
    const auto byte = UnicodeToCp1250(cp);
    out.push_back(byte ? static_cast<char>(*byte) : '?');
    i = j;
  }
  return out;
}

std::string_view Trim(std::string_view text) {
  // The unsigned comparison keeps accented letters; as signed chars, bytes from 0x80 up would be
  // negative and be trimmed as blanks.
  auto blank = [](char c) { return static_cast<unsigned char>(c) <= ' '; };
  while (!text.empty() && blank(text.front())) text.remove_prefix(1);
  while (!text.empty() && blank(text.back())) text.remove_suffix(1);
  return text;
}

std::string_view Trim(std::string_view text, std::string_view blanks) {
  const std::size_t first = text.find_first_not_of(blanks);
  return first == std::string_view::npos ? std::string_view() : TrimEnd(text.substr(first), blanks);
}

std::string_view TrimEnd(std::string_view text, std::string_view blanks) {
  const std::size_t last = text.find_last_not_of(blanks);
  return text.substr(0, last == std::string_view::npos ? 0 : last + 1);
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

std::vector<std::string> SplitLines(std::string_view text, bool keepEmptyLast) {
  // One pass over the characters: the language files, split at every start,
  // hold thousands of lines, and find_first_of would search its set of two
  // separators once for every character.
  std::vector<std::string> lines;
  const char* const end = text.data() + text.size();
  const char* from = text.data();
  for (const char* p = from; p != end; ++p) {
    if (*p != '\n' && *p != '\r') continue;
    lines.emplace_back(from, p);
    // Skips the LF of a CR LF pair so that it does not end a second, empty line. The end test must
    // precede the look at p[1].
    if (*p == '\r' && p + 1 != end && p[1] == '\n') ++p;
    from = p + 1;
  }
  // "a\n" gives one line, or two with keepEmptyLast; an empty text gives none, or one empty line.
  if (from != end || keepEmptyLast) lines.emplace_back(from, end);
  return lines;
}

std::vector<std::string> SplitAt(std::string_view text, char separator) {
  std::vector<std::string> parts;
  for (std::size_t from = 0;;) {
    const std::size_t at = text.find(separator, from);
    // When no separator is left, at is npos and substr takes the whole rest, so the last part is
    // added before returning, even if empty.
    parts.emplace_back(text.substr(from, at == std::string_view::npos ? at : at - from));
    if (at == std::string_view::npos) return parts;
    from = at + 1;
  }
}

namespace {

// Letters to change, leave out, add or swap (two neighbours) from a to b.
std::size_t EditDistance(std::string_view a, std::string_view b) {
  std::vector<std::vector<std::size_t>> d(a.size() + 1, std::vector<std::size_t>(b.size() + 1));
  for (std::size_t i = 0; i <= a.size(); ++i) d[i][0] = i;
  for (std::size_t j = 0; j <= b.size(); ++j) d[0][j] = j;
  for (std::size_t i = 1; i <= a.size(); ++i)
    for (std::size_t j = 1; j <= b.size(); ++j) {
      const std::size_t cost = LowerChar(static_cast<unsigned char>(a[i - 1])) ==
                                       LowerChar(static_cast<unsigned char>(b[j - 1]))
                                   ? 0
                                   : 1;
      d[i][j] = std::min({d[i - 1][j] + 1, d[i][j - 1] + 1, d[i - 1][j - 1] + cost});
      if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1])
        d[i][j] = std::min(d[i][j], d[i - 2][j - 2] + 1);
    }
  return d[a.size()][b.size()];
}

}  // namespace

std::string NearestWord(std::string_view word, const std::vector<std::string>& words) {
  // A long typed word may be a little longer than the one meant; a huge
  // one (a pasted line) is no mistyped word.
  if (word.empty() || word.size() > 64) return {};
  const std::size_t allowed = word.size() <= 4 ? 1 : 2;
  std::string best;
  std::size_t bestDistance = allowed + 1;
  for (const std::string& w : words) {
    const std::size_t d = EditDistance(word, w);
    if (d < bestDistance) {
      best = w;
      bestDistance = d;
    }
  }
  if (!best.empty()) return best;
  std::vector<std::string> starting;
  for (const std::string& w : words)
    if (w.size() > word.size() && SameText(std::string_view(w).substr(0, word.size()), word))
      starting.push_back(w);
  return starting.size() == 1 ? starting.front() : std::string();
}

std::string JsonQuoted(std::string_view utf8) {
  std::string out = "\"";
  for (char ch : utf8) {
    const unsigned char c = static_cast<unsigned char>(ch);
    if (c == '"' || c == '\\') {
      out += '\\';
      out += ch;
    } else if (c < 0x20 || c == 0x7F) {
      static const char kHex[] = "0123456789abcdef";
      out += "\\u00";
      out += kHex[c >> 4];
      out += kHex[c & 15];
    } else {
      out += ch;
    }
  }
  return out + "\"";
}

std::string IsoUtcTime(std::time_t when) {
  std::tm tm{};
  gmtime_r(&when, &tm);
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &tm);
  return text;
}
