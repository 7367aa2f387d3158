/*
 * Builds the packed language files and the section index that the language layer loads, whenever
 * one is missing or older than its text source. LangCompileCheck calls LangCompileFiles, which
 * compares file times and sends the master through CompileMasterText and TMasterReader, the key
 * source through CompileKeySource. Each master line is held twice under one index: the cleaned
 * form decides the structure, the raw form feeds the reports and the normalised copy. A text's
 * position in its language's list is its number, so the lists must stay in step. A refused header
 * ends the process before any output is written.
 */
#include "lang/lang_compile.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "lang/lang_files.h"
#include "log/log.h"
#include "resources/modules.h"
#include "resources/packed.h"
#include "util/file_replace.h"
#include "util/number.h"
#include "util/text.h"

namespace fs = std::filesystem;

namespace {

// The limit of 12 digits matches the upper bound HeaderNumber parses with, so an accepted header
// number fits a long long.
bool IsDecimal(std::string_view s) {
  if (s.empty() || s.size() > 12) return false;
  for (char c : s)
    if (c < '0' || c > '9') return false;
  return true;
}

// "[n]" with a decimal n; -1 for anything else.
long long HeaderNumber(const std::string& cleaned) {
  if (cleaned.size() < 3 || cleaned.front() != '[' || cleaned.back() != ']') return -1;
  const std::string_view inner = std::string_view(cleaned).substr(1, cleaned.size() - 2);
  if (!IsDecimal(inner)) return -1;
  return ParseNumber(inner, 0LL, 999999999999LL).value_or(-1);
}

// The layout is strict: "en = Yes" matches, but "en=Yes" does not and is taken as a continuation.
// The code itself is checked later, through LangIndex.
bool IsLanguageLine(const std::string& cleaned) {
  return cleaned.size() >= 4 && cleaned[0] != ' ' && cleaned[1] != ' ' && cleaned[2] == ' ' &&
         cleaned[3] == '=';
}

// Line breaks become entities too (CR LF gives "&#13;&#10;"), so a whole included file fits in one
// stored line. An "&" passes unchanged, so entities written in the file still work when the text
// is fetched.
std::string EntityEncoded(const std::string& bytes) {
  std::string out;
  for (char ch : bytes) {
    const auto c = static_cast<unsigned char>(ch);
    if (c < 32 || c > 127)
      out += "&#" + std::to_string(c) + ";";
    else
      out.push_back(ch);
  }
  return out;
}

// The value of a language line with its continuations.
std::string LineValue(const std::string& pending, const std::string& includeFolder) {
  const std::size_t eq = pending.rfind('=');
  std::string value(Trim(std::string_view(pending).substr(eq + 1)));
  // An included file replaces the whole value and skips the "~" step below. If it is empty or
  // cannot be read, the "File:" value itself stays as the text, where a translator can see it.
  if (value.size() >= 5 && SameText(std::string_view(value).substr(0, 5), "File:")) {
    const std::string name = value.substr(value.find(':') + 1);
    const std::string content = ReadFileContent(includeFolder + name).value_or(std::string());
    if (!content.empty()) return EntityEncoded(content);
    return value;
  }
  // Trimming came first, so "~" is the way to keep a blank at either end of a text. A lone "~"
  // gives one space, which counts as a text, not as an empty value.
  for (char& c : value)
    if (c == '~') c = ' ';
  return value;
}

std::function<void(const std::string&)>& ErrorHandler() {
  static std::function<void(const std::string&)> handler;
  return handler;
}

bool ModTime(const std::string& path, struct timespec& t) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return false;
  t = st.st_mtim;
  return true;
}

// True when `output` is missing or older than `source`.
bool OlderThan(const std::string& output, const struct timespec& source) {
  // Equal times count as up to date; with equal seconds the nanoseconds decide, so an output at
  // 100 s 4 ns is older than a source at 100 s 5 ns.
  struct timespec t {};
  if (!ModTime(output, t)) return true;
  return t.tv_sec < source.tv_sec || (t.tv_sec == source.tv_sec && t.tv_nsec < source.tv_nsec);
}

std::vector<std::string> ReadLines(const std::string& path) {
  return SplitLines(ReadFileContent(path).value_or(std::string()));
}

std::string JoinLines(const std::vector<std::string>& lines) {
  std::string text;
  for (const auto& l : lines) text += l + "\r\n";
  return text;
}

std::string SourceFolder() {
  const std::string& folder = LangFolder();
  return folder.empty() ? BesideProgram("") : folder;
}

// Reads the blocks of a master text, "[n]" followed by one line per language,
// into the texts of each language.
class TMasterReader {
 public:
  // Keeps references, so all four arguments must outlive the reader. Both line lists must have the
  // same length, since index k means the same source line in each.
  TMasterReader(const std::vector<std::string>& lines, const std::vector<std::string>& cleaned,
                const std::string& includeFolder, TMasterCompile& result)
      : lines_(lines), cleaned_(cleaned), includeFolder_(includeFolder), r_(result) {}

  // False when a header stopped the reading; BadHeader says which.
  bool Read() {
    for (std::size_t k = 0; k < cleaned_.size(); ++k) {
      const std::string& c = cleaned_[k];
      const long long n = HeaderNumber(c);
      if (n > kMaxMasterTextNumber) {
        // A number beyond any text the program has would make every language
        // fill up with empty texts up to it: a typing error, refused like a
        // number that does not increase.
        r_.BadHeader = n;
        return false;
      }
      if (n >= 0) {
        if (!Header(n)) return false;
        seenHeader_ = true;
      } else if (c.empty()) {
        // A blank line ends the pending text, and so does a line holding only a comment, because
        // it is empty once cleaned. Further lines before the next language line are then ignored
        // and reported.
        Settle();
      } else if (!seenHeader_) {
        // Lines before the first header belong to no text; they are ignored
        // so that they cannot shift the numbering.
        Ignore(k);
      } else if (IsLanguageLine(c)) {
        Settle();
        pending_ = c;
        pendingLine_ = k;
        havePending_ = true;
      } else if (havePending_) {
        // Lines are joined with nothing between them and cleaning has trimmed both, so a blank at
        // the join needs a "~": "en = Hello~" followed by "world" gives "Hello world".
        pending_ += c;
      } else {
        Ignore(k);  // a continuation with no language line to continue
      }
    }
    // No header follows the last block, so an invented one closes it. It cannot be refused, being
    // above next_; the surplus empty entry it adds to each list is stripped by CompileMasterText.
    if (seenHeader_) Header(next_ + 1);
    return true;
  }

 private:
  // The translator is told of every line that has no effect, since nothing
  // else would show that a text went missing that way.
  void Ignore(std::size_t k) {
    r_.Ignored.push_back("Line " + std::to_string(k + 1) +
                         " ignored: " + std::string(Trim(lines_[k])));
  }

  // The language line read so far, with its continuations, becomes a text.
  void Settle() {
    if (!havePending_) return;
    havePending_ = false;
    // The match is exact, so a line starting "EN =" is reported as ignored. Its continuations
    // vanish with it, and only the language line is named in the report.
    const int lang = LangIndex(pending_.substr(0, 2));
    if (lang < 0) {
      Ignore(pendingLine_);
      return;
    }
    const std::string value = LineValue(pending_, includeFolder_);
    // An empty value counts as no text, so a bare "pl =" line leaves Polish lacking and
    // FillLacking supplies the fallback.
    if (value.empty()) return;
    // A second line of the same language in one block would shift every
    // later number of that language; the first line counts.
    if (static_cast<long long>(r_.Texts[lang].size()) >= next_) {
      Ignore(pendingLine_);
      return;
    }
    r_.Texts[lang].push_back(value);
  }

  // Header n closes the block before it and opens text n.
  bool Header(long long n) {
    Settle();
    // Numbers must rise but may leave gaps. After block 5, next_ is 6: a second [5] is refused,
    // [6] and [9] are accepted.
    if (n < next_) {
      r_.BadHeader = n;
      return false;
    }
    if (next_ > 0) FillLacking();
    // Pads every list up to n entries, so that the next text pushed lands at index n. Going from
    // block 0 to [3], next_ runs from 1 to 4 and texts 1 and 2 become empty entries.
    while (n >= next_) {
      for (auto& list : r_.Texts)
        if (static_cast<long long>(list.size()) < next_) list.emplace_back();
      ++next_;
    }
    return true;
  }

  // The languages the closed block lacks get the text of the first language
  // that has it, marked, and are reported; a block no language has stays
  // empty and parts the report.
  void FillLacking() {
    auto& texts = r_.Texts;
    const std::size_t count = static_cast<std::size_t>(next_);
    const std::string* fallback = nullptr;
    // A list that has reached count entries got its text in this block. The search follows the
    // order of the language table, so Czech is preferred, then German, English, Polish and Slovak.
    for (int k = 0; k < kLangCount; ++k)
      if (texts[k].size() == count) {
        fallback = &texts[k].back();
        break;
      }
    std::string lacking;
    const std::string fallbackText = fallback ? *fallback : std::string();
    for (int k = 0; k < kLangCount; ++k) {
      if (texts[k].size() < count) {
        lacking += std::string(" ") + LangRow(k).Code;
        if (fallback)
          texts[k].push_back(
              "??"
              "?(" +
              fallbackText + ")");
      }
    }
    if (lacking.empty()) return;
    if (fallback) {
      char number[32];
      std::snprintf(number, sizeof number, "%05lld", next_ - 1);
      r_.Report.push_back(number + lacking);
    } else if (!r_.Report.empty() && !r_.Report.back().empty()) {
      // Adds a separator only after a non-empty line, so a run of empty blocks leaves a single
      // blank line and the report never starts with one.
      r_.Report.push_back("");
    }
  }

  const std::vector<std::string>& lines_;
  const std::vector<std::string>& cleaned_;
  const std::string& includeFolder_;
  TMasterCompile& r_;
  // While text n is open this is n + 1; a list then holds n entries until its line is settled, and
  // n + 1 afterwards. Settle and FillLacking tell from the size alone whether a language has its
  // text.
  long long next_ = 0;  // the expected next text number
  bool seenHeader_ = false;
  std::string pending_;
  // Index of the language line that began pending_, so that a report names that line and not a
  // later continuation.
  std::size_t pendingLine_ = 0;
  bool havePending_ = false;
};

// The normalised master: every block gets an "xx =" line for each
// language it lacks, after its last non-empty line. completed tells whether
// any was inserted.
std::vector<std::string> NormalisedMaster(const std::vector<std::string>& lines,
                                          const std::vector<std::string>& cleaned,
                                          bool& completed) {
  // Made from the raw lines, so the translators' comments survive in the copy; the cleaned lines
  // serve only to recognise headers and languages.
  std::vector<std::string> trimmed;
  for (const auto& l : lines) trimmed.emplace_back(Trim(l));
  std::vector<std::size_t> headers;
  for (std::size_t k = 0; k < cleaned.size(); ++k)
    if (HeaderNumber(cleaned[k]) >= 0) headers.push_back(k);
  std::vector<std::pair<std::size_t, std::string>> inserts;  // position, line
  for (std::size_t h = 0; h < headers.size(); ++h) {
    const std::size_t begin = headers[h];
    const std::size_t end = h + 1 < headers.size() ? headers[h + 1] : cleaned.size();
    bool has[kLangCount] = {};
    std::size_t last = begin;
    for (std::size_t k = begin; k < end; ++k) {
      if (!trimmed[k].empty()) last = k;
      if (k > begin && IsLanguageLine(cleaned[k])) {
        const int lang = LangIndex(cleaned[k].substr(0, 2));
        // Unlike Settle, this accepts a line with an empty value, so a copy that already has its
        // "xx =" lines gets no second set.
        if (lang >= 0) has[lang] = true;
      }
    }
    for (int k = 0; k < kLangCount; ++k)
      if (!has[k]) inserts.emplace_back(last + 1, std::string(LangRow(k).Code) + " =");
  }
  completed = !inserts.empty();
  // Each line goes in at the same place, so they end up in reverse order.
  std::vector<std::string> normalised;
  // One forward pass is enough because the blocks were visited in order, which leaves the insert
  // positions ascending. The loop includes k == size, since a line for the last block may belong
  // after the final line.
  std::size_t next = 0;
  for (std::size_t k = 0; k <= trimmed.size(); ++k) {
    std::vector<std::string> here;
    while (next < inserts.size() && inserts[next].first == k)
      here.push_back(inserts[next++].second);
    for (auto it = here.rbegin(); it != here.rend(); ++it) normalised.push_back(*it);
    if (k < trimmed.size()) normalised.push_back(trimmed[k]);
  }
  return normalised;
}

}  // namespace

std::string CleanLangSourceLine(std::string_view lineView) {
  std::string line(lineView);
  for (std::size_t from = 0;;) {
    const std::size_t at = line.find("//", from);
    if (at == std::string::npos) break;
    if (at > 0 && line[at - 1] == ':') {
      from = at + 2;
      continue;
    }
    line.erase(at);
    break;
  }
  // Braces do not nest: the first "{" pairs with the next "}", so "{a{b}c}" leaves "c}". An
  // unclosed "{" stays in the text, and a comment cannot span lines.
  for (;;) {
    const std::size_t open = line.find('{');
    if (open == std::string::npos) break;
    const std::size_t close = line.find('}', open);
    if (close == std::string::npos) break;
    line.erase(open, close - open + 1);
  }
  return std::string(Trim(line));
}

TMasterCompile CompileMasterText(const std::vector<std::string>& sourceLines,
                                 const std::string& includeFolder) {
  TMasterCompile r;
  std::vector<std::string> lines = sourceLines;
  while (!lines.empty() && Trim(lines.back()).empty()) lines.pop_back();
  std::vector<std::string> cleaned;
  cleaned.reserve(lines.size());
  for (const auto& l : lines) cleaned.push_back(CleanLangSourceLine(l));

  // After a refused header the texts are only partly filled and Normalised is not built, so a
  // caller must look at BadHeader before using anything else.
  if (!TMasterReader(lines, cleaned, includeFolder, r).Read()) return r;
  for (auto& list : r.Texts)
    while (!list.empty() && list.back().empty()) list.pop_back();
  r.Normalised = NormalisedMaster(lines, cleaned, r.Completed);
  return r;
}

// Gives one line per section with the range of its keys, then one line per key. "[WPG]", "ACT_OK =
// 1" and "ACT_YES = "" " become "[WPG] 0 1", "ACT_OK 1" and "ACT_YES 1". The ranges count keys
// from 0, not output lines.
std::vector<std::string> CompileKeySource(const std::vector<std::string>& sourceLines) {
  struct Section {
    std::string name;
    int first, last;
  };
  std::vector<Section> sections;
  std::vector<std::string> keys;
  int previousNumber = 0;
  for (const auto& raw : sourceLines) {
    const std::string line = UpperText(CleanLangSourceLine(raw));
    if (line.empty()) continue;
    if (line.front() == '[' && line.back() == ']') {
      const int count = static_cast<int>(keys.size());
      // An empty section keeps a last index one below its first, such as "2 1" after two keys.
      sections.push_back({line, count, count - 1});
      continue;
    }
    const std::size_t firstEq = line.find('=');
    if (firstEq == std::string::npos) continue;
    const std::string key(Trim(std::string_view(line).substr(0, firstEq)));
    const std::string value(Trim(std::string_view(line).substr(line.rfind('=') + 1)));
    int number;
    // A lone double quote repeats the number of the last key that was kept, even across a section
    // header. The limit of 9 digits is the one lang.cpp reads back, and it keeps the parsed value
    // in range, so the result can be dereferenced.
    if (value == "\"")
      number = previousNumber;
    else if (IsDecimal(value) && value.size() <= 9)
      number = *ParseNumber(value, 0, 999999999);
    else
      continue;
    // A key before the first section is dropped, since there is no section whose range could
    // include it.
    if (key.empty() || sections.empty()) continue;
    previousNumber = number;
    keys.push_back(key + " " + std::to_string(number));
    sections.back().last = static_cast<int>(keys.size()) - 1;
  }
  std::vector<std::string> out;
  for (const auto& s : sections)
    out.push_back(s.name + " " + std::to_string(s.first) + " " + std::to_string(s.last));
  out.insert(out.end(), keys.begin(), keys.end());
  return out;
}

std::string MasterHeaderErrorText(long long header, const std::string& masterPath) {
  return "Error \"Section [" + std::to_string(header) +
         "] Unexpected\"\rin the Multilanguage definition file\r" + masterPath +
         "\r\rApplication terminated.";
}

std::string MasterTextFileName() {
  return SourceFolder() + "__ML_" + LangEffectivePrefix() + ".TXT";
}
std::string KeySourceFileName() {
  return SourceFolder() + "__SC_" + LangEffectivePrefix() + ".TXT";
}

std::string MissingReportFileName(const std::string& masterPath) {
  // The "__" is looked for in the file name only, so one in a folder name does no harm:
  // "/a/__ML_x.TXT" gives "/a/missing/Missing_ML_x.TXT".
  const std::size_t slash = masterPath.rfind('/');
  const std::size_t nameStart = slash == std::string::npos ? 0 : slash + 1;
  const std::size_t at = masterPath.find("__", nameStart);
  if (at == std::string::npos)
    return masterPath.substr(0, nameStart) + "missing/Missing_" + masterPath.substr(nameStart);
  return masterPath.substr(0, at) + "missing/Missing_" + masterPath.substr(at + 2);
}

std::string MasterCopyFileName(const std::string& masterPath) {
  if (masterPath.size() >= 4 &&
      SameText(std::string_view(masterPath).substr(masterPath.size() - 4), ".TXT"))
    return masterPath.substr(0, masterPath.size() - 4) + "_COPY_.TXT";
  return masterPath + "_COPY_.TXT";
}

// The handler gets the message with CR as line break and must have shown it by the time it
// returns, because the process then exits with status 1. Without a handler the message goes to
// stderr.
void SetLangCompileErrorHandler(std::function<void(const std::string&)> handler) {
  ErrorHandler() = std::move(handler);
}

bool LangCompileFiles() {
  bool compiled = false;
  const std::string master = MasterTextFileName();
  struct timespec masterTime {};
  if (ModTime(master, masterTime)) {
    bool outdated = false;
    // One outdated language file is enough to rebuild all five, since they come from the same
    // compile.
    for (int k = 0; k < kLangCount; ++k)
      outdated = outdated || OlderThan(BesideProgram(LangFileName(k)), masterTime);
    if (outdated) {
      compiled = true;
      const TMasterCompile r = CompileMasterText(ReadLines(master), SourceFolder());
      if (r.BadHeader >= 0) {
        const std::string text = MasterHeaderErrorText(r.BadHeader, master);
        LogLine(ReplaceAll("\r", text, " ", true));
        if (ErrorHandler()) {
          ErrorHandler()(text);
        } else {
          std::string shown = text;
          for (char& c : shown)
            if (c == '\r') c = '\n';
          std::fprintf(stderr, "%s\n", Cp1250ToUtf8(shown).c_str());
        }
        std::exit(1);
      }
      // The completed text goes to a separate copy, so the translators' master is never
      // overwritten here.
      if (r.Completed) ReplaceFileContent(MasterCopyFileName(master), JoinLines(r.Normalised));
      const std::string report = MissingReportFileName(master);
      std::error_code ec;
      fs::create_directories(fs::path(report).parent_path(), ec);
      // Written even when there is nothing to report, so that complaints from an earlier compile
      // do not linger.
      std::vector<std::string> reportLines = r.Report;
      reportLines.insert(reportLines.end(), r.Ignored.begin(), r.Ignored.end());
      ReplaceFileContent(report, JoinLines(reportLines));
      // The language files come last: if the process stops before this, they are still older than
      // the master and the next start compiles again.
      for (int k = 0; k < kLangCount; ++k)
        ReplaceFileContent(BesideProgram(LangFileName(k)), PackLines(r.Texts[k]));
    }
  }
  const std::string keys = KeySourceFileName();
  struct timespec keysTime {};
  if (ModTime(keys, keysTime) && OlderThan(BesideProgram(LangIndexFileName()), keysTime)) {
    compiled = true;
    ReplaceFileContent(BesideProgram(LangIndexFileName()),
                       PackLines(CompileKeySource(ReadLines(keys))));
  }
  return compiled;
}

void LangCompileCheck(bool updateAvailability) {
  // Compiling comes first so that the availability update can find language files written just
  // now.
  LangCompileFiles();
  if (updateAvailability) LangUpdateAvailability();
}
