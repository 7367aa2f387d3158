#include "util/output_text.h"

#include <iconv.h>
#include <langinfo.h>
#include <locale.h>

#include <cerrno>
#include <cstdlib>
#include <mutex>

#include "util/text.h"

namespace {

std::mutex gLock;
std::string gCodeset = "UTF-8";

bool IsUtf8(std::string_view codeset) {
  return SameText(codeset, "UTF-8") || SameText(codeset, "UTF8");
}

// The codeset a locale name ends in: "cs_CZ.ISO-8859-2@euro" gives
// ISO-8859-2; empty for a name without one.
std::string CodesetInName(std::string_view name) {
  const std::size_t dot = name.find('.');
  if (dot == std::string_view::npos) return {};
  std::string_view set = name.substr(dot + 1);
  return std::string(set.substr(0, set.find('@')));
}

// One letter the set lacks, as plain as it can be: quotes and dashes as
// their ASCII forms, a letter with an accent as its base letter (through
// Windows-1250, which holds every Czech and Slovak letter), else "?".
std::string PlainForm(char32_t cp) {
  switch (cp) {
    case 0x201C:
    case 0x201D:
    case 0x201E:
      return "\"";
    case 0x2018:
    case 0x2019:
    case 0x201A:
      return "'";
    case 0x2013:
    case 0x2014:
      return "-";
    case 0x2026:
      return "...";
    case 0x00A0:
      return " ";
    default:
      break;
  }
  if (const auto byte = UnicodeToCp1250(cp)) {
    const std::string plain = StripDiacritics(std::string(1, static_cast<char>(*byte)));
    if (static_cast<unsigned char>(plain[0]) < 0x80) return plain;
  }
  return "?";
}

// The length of the UTF-8 sequence that starts with lead (1 for a stray byte).
std::size_t SequenceLength(unsigned char lead) {
  return lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
}

char32_t CodePoint(std::string_view s) {
  const auto lead = static_cast<unsigned char>(s[0]);
  if (s.size() == 1) return lead < 0x80 ? lead : 0xFFFD;
  char32_t cp = lead & (0x3F >> (s.size() - 1));
  for (std::size_t i = 1; i < s.size(); ++i)
    cp = cp << 6 | (static_cast<unsigned char>(s[i]) & 0x3F);
  return cp;
}

}  // namespace

std::string LocaleCodeset() {
  std::string name;
  for (const char* variable : {"LC_ALL", "LC_CTYPE", "LANG"})
    if (const char* value = std::getenv(variable); value && *value) {
      name = value;
      break;
    }
  if (name.empty() || name == "C" || name == "POSIX") return "ANSI_X3.4-1968";
  std::string codeset;
  // Asked of the C library, the locale's own set; the process goes back to
  // the "C" character classes it runs with.
  const char* before = setlocale(LC_CTYPE, nullptr);
  const std::string saved = before ? before : "C";
  if (setlocale(LC_CTYPE, "")) codeset = nl_langinfo(CODESET);
  setlocale(LC_CTYPE, saved.c_str());
  if (codeset.empty() || codeset == "ANSI_X3.4-1968") {
    // A locale this machine does not have: its name tells the set, if any.
    const std::string named = CodesetInName(name);
    if (!named.empty()) codeset = named;
  }
  return codeset.empty() ? "ANSI_X3.4-1968" : codeset;
}

void SetOutputCodeset(std::string codeset) {
  std::lock_guard g(gLock);
  gCodeset = std::move(codeset);
}

std::string ForOutput(std::string_view utf8) {
  std::string codeset;
  {
    std::lock_guard g(gLock);
    codeset = gCodeset;
  }
  if (IsUtf8(codeset)) return std::string(utf8);
  iconv_t cd = iconv_open(codeset.c_str(), "UTF-8");
  std::string out;
  for (std::size_t at = 0; at < utf8.size();) {
    const std::size_t length =
        std::min(SequenceLength(static_cast<unsigned char>(utf8[at])), utf8.size() - at);
    const std::string_view letter = utf8.substr(at, length);
    at += length;
    if (static_cast<unsigned char>(letter[0]) < 0x80) {
      out += letter[0];
      continue;
    }
    char converted[16];
    char* in = const_cast<char*>(letter.data());
    std::size_t inLeft = letter.size();
    char* to = converted;
    std::size_t toLeft = sizeof converted;
    if (cd != reinterpret_cast<iconv_t>(-1) &&
        iconv(cd, &in, &inLeft, &to, &toLeft) != static_cast<std::size_t>(-1) && inLeft == 0)
      out.append(converted, static_cast<std::size_t>(to - converted));
    else
      out += PlainForm(CodePoint(letter));
  }
  if (cd != reinterpret_cast<iconv_t>(-1)) iconv_close(cd);
  return out;
}
