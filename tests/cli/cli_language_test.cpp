// qbsetup-cli in the user's language: every text of the tool in every
// language of the data, each message of a table in Czech and Slovak with no
// English left in it, and no message written into the code in English.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "device/settings_table.h"
#include "fleet/apply.h"
#include "fleet/changes.h"
#include "fleet/discover.h"
#include "fleet/fleet.h"
#include "fleet/reasons.h"
#include "lang/text_numbers.h"
#include "language.h"
#include "tools/qbsetup-cli/cli.h"

namespace {

namespace fs = std::filesystem;

std::string Source(const std::string& path) {
  const char* root = std::getenv("QB_SOURCE_DIR");
  std::ifstream in(fs::path(root ? root : ".") / path);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

int Stars(const std::string& text) {
  return static_cast<int>(std::count(text.begin(), text.end(), '*'));
}

// The tool's and the fleet core's texts (numbers 1300 on) are in every
// language, none left in English, each with as many parameters as the
// English one.
TEST(CliLanguage, EveryTextOfTheToolIsInEveryLanguage) {
  const std::string master = Source("lang/data/__ML_Tarvon Pro.TXT");
  ASSERT_FALSE(master.empty());
  const TMasterCompile texts = CompileMasterText(SplitLines(master), "");
  ASSERT_LT(texts.BadHeader, 0);
  const auto& en = texts.Texts[static_cast<std::size_t>(LangIndex("en"))];
  int checked = 0;
  for (std::size_t n = 1300; n < en.size(); ++n) {
    if (en[n].empty()) continue;
    ++checked;
    for (const char* code : {"cz", "sk"}) {
      const auto& other = texts.Texts[static_cast<std::size_t>(LangIndex(code))];
      ASSERT_LT(n, other.size()) << "text " << n << " lacks " << code;
      EXPECT_FALSE(other[n].empty()) << "text " << n << " lacks " << code;
      EXPECT_NE(other[n], en[n]) << "text " << n << " is English in " << code;
      EXPECT_EQ(Stars(other[n]), Stars(en[n]))
          << "text " << n << " in " << code << ": " << other[n];
    }
  }
  EXPECT_GT(checked, 200);
}

// --help describes every key of set by its row's text: a key whose text is
// missing from a language, or that shares another key's, is named.
TEST(CliLanguage, EveryKeyOfSetHasItsOwnHelpTextInEveryLanguage) {
  const std::string master = Source("lang/data/__ML_Tarvon Pro.TXT");
  ASSERT_FALSE(master.empty());
  const TMasterCompile texts = CompileMasterText(SplitLines(master), "");
  ASSERT_LT(texts.BadHeader, 0);
  std::set<int> seen;
  for (const TSettingRow* row : SettableRows()) {
    EXPECT_TRUE(seen.insert(row->HelpText).second) << row->Key << ": its help is another key's";
    for (const char* code : {"cz", "en", "sk"}) {
      const auto& language = texts.Texts[static_cast<std::size_t>(LangIndex(code))];
      const auto n = static_cast<std::size_t>(row->HelpText);
      EXPECT_TRUE(row->HelpText > 0 && n < language.size() && !language[n].empty())
          << row->Key << ": no help text " << row->HelpText << " in " << code;
    }
  }
}

// Words of English that none of the Czech and Slovak messages holds.
const std::set<std::string> kEnglish = {
    "the",   "bad",    "value",   "values", "unknown", "expected", "give",  "needs",
    "works", "only",   "with",    "not",    "file",    "folder",   "found", "unit",
    "units", "failed", "changed", "option", "command", "cannot",   "is",    "of",
    "and",   "or",     "for",     "no",     "done",    "key",      "at",    "mean"};

// The words of text outside its quotes (the values it names), as written:
// placeholders such as KEY=VALUE are upper case.
std::vector<std::string> Words(const std::string& text) {
  std::string plain;
  bool quoted = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    if (c == '"' || text.compare(i, 3, "\xE2\x80\x9E") == 0 ||
        text.compare(i, 3, "\xE2\x80\x9C") == 0) {
      quoted = !quoted;
      if (c != '"') i += 2;
      continue;
    }
    if (!quoted) plain += static_cast<char>(c);
  }
  std::vector<std::string> words;
  // An option (--no-reboot) is one word, not English.
  std::istringstream in(std::regex_replace(plain, std::regex("[^-A-Za-z\\x80-\\xff]+"), " "));
  for (std::string w; in >> w;) words.push_back(w);
  return words;
}

// A table of messages, each made by the code a run of the tool goes
// through, and the languages: each in its language, none English.
TEST(CliLanguage, EveryMessageOfTheTableInEachLanguage) {
  const std::vector<std::pair<const char*, std::function<std::string()>>> messages = {
      {"mistyped option",
       [] {
         fleet::TOptions o;
         std::string e;
         cli::ParseOptions({"--tcp", "h", "--jsn", "show"}, o, e);
         return e;
       }},
      {"set without keys",
       [] {
         fleet::TOptions o;
         std::string e;
         cli::ParseOptions({"--tcp", "h", "set"}, o, e);
         return e;
       }},
      {"bad value of an option",
       [] {
         fleet::TOptions o;
         std::string e;
         cli::ParseOptions({"--tcp", "h", "--timeout", "5", "show"}, o, e);
         return e;
       }},
      {"bad value of a key",
       [] {
         std::vector<fleet::TSetting> s;
         std::string e;
         fleet::ParseSettings({"speed=14400"}, s, e);
         return e;
       }},
      {"unknown key",
       [] {
         std::vector<fleet::TSetting> s;
         std::string e;
         fleet::ParseSettings({"sped=9600"}, s, e);
         return e;
       }},
      {"bad hosts line",
       [] {
         std::vector<fleet::TUnit> units;
         std::vector<std::string> notes;
         std::string e;
         fleet::ParseHostsText("10.0.0.1:99999\n", "hosts.txt", 99, units, notes, e);
         return e;
       }},
      {"missing file",
       [] {
         std::string content, e;
         fleet::ReadInputFile("/nonexistent/hosts.txt", 1000, content, e);
         return e;
       }},
      {"bad network",
       [] {
         std::vector<std::uint32_t> a;
         std::string e;
         fleet::ParseNetwork("10.0.0.0/8", a, e);
         return fleet::MarkupText(e);
       }},
      {"the IP filter's guard", [] { return fleet::AccessGuardText("10.0.0.9", {"10.0.0.5"}); }},
      {"the summary",
       [] {
         fleet::TFleetSummary s;
         s.Add(fleet::TOutcome::Changed, "a");
         s.Add(fleet::TOutcome::Failed, "b");
         s.Add(fleet::TOutcome::NotContacted, "c");
         return fleet::SummaryText(s);
       }},
      {"the progress line",
       [] { return fleet::ProgressText(3, 50, 1, "10.0.0.7:99", std::chrono::seconds(12)); }},
      {"a unit's state", [] { return fleet::OutcomeWords(fleet::TOutcome::WouldChange); }},
      {"a discover row of no unit",
       [] {
         TDiscoveredUnit f;
         f.Address = "10.0.0.5";
         f.Port = 99;
         return fleet::DiscoverRowOf(f).Why;
       }},
      {"a unit counted", [] { return fleet::CountedText(3, kTextUnitsFoundOne); }},
      {"the plan of a check",
       [] {
         fleet::TFleetSummary s;
         s.Add(fleet::TOutcome::WouldChange, "a");
         s.Lines.push_back(R"({"changes": {"speed": [9600, 19200]}})");
         return fleet::PlanText(s);
       }},
      {"a reason's meaning", [] { return fleet::TextOf(fleet::Reasons().front().Meaning); }},
      {"a refusal of log",
       [] {
         fleet::TOptions o;
         o.LogSince = "yesterday";
         std::string e;
         fleet::CheckLogOptions(o, e);
         return e;
       }},
      {"the help of set", [] { return cli::CommandHelpText("set"); }},
  };
  std::vector<std::string> english;
  ASSERT_TRUE(UseLanguageData("en"));
  for (const auto& [what, make] : messages) english.push_back(make());
  for (const char* code : {"cz", "sk"}) {
    ASSERT_TRUE(UseLanguageData(code));
    for (std::size_t i = 0; i < messages.size(); ++i) {
      const std::string text = messages[i].second();
      SCOPED_TRACE(std::string(code) + ", " + messages[i].first + ": " + text);
      EXPECT_FALSE(text.empty());
      EXPECT_NE(text, english[i]);
      EXPECT_FALSE(std::regex_search(text, std::regex(R"(\[\d+\])")))
          << "a text missing from the data";
      for (const std::string& w : Words(text))
        EXPECT_EQ(kEnglish.count(w), 0u) << "English word \"" << w << "\"";
    }
  }
  ASSERT_TRUE(UseLanguageData("en"));
}

// A message written into the code in English would reach the user so under
// any language: every message of the tool and of the fleet core is made
// from the language data (fleet::TextOf). A literal with three words or
// more of lower-case letters counts as such a message, unless its words are
// the tool's commands (a list of them, an example command line) or its
// line is marked "lint: en" (said where the language data is missing).
TEST(CliLanguage, NoMessageIsWrittenIntoTheCodeInEnglish) {
  // The tool's commands and the codes of its languages are words of no
  // language.
  std::set<std::string> commands = {"qbsetup-cli", "cz", "cs", "en", "sk"};
  for (const std::string& line : SplitLines(cli::CommandListText())) commands.insert(line);
  const std::regex literal(R"re("((?:[^"\\\n]|\\.)*)")re");
  const std::regex words(R"([a-z]{2,}(?: [a-z]{2,}){2,})");
  int files = 0;
  for (const char* folder : {"tools/qbsetup-cli", "fleet"}) {
    const char* root = std::getenv("QB_SOURCE_DIR");
    for (const auto& entry : fs::directory_iterator(fs::path(root ? root : ".") / folder)) {
      if (entry.path().extension() != ".cpp") continue;
      ++files;
      std::ifstream in(entry.path());
      int number = 0;
      for (std::string line; std::getline(in, line);) {
        ++number;
        if (line.find("lint: en") != std::string::npos) continue;
        const std::string code = line.substr(0, line.find("//"));
        for (auto it = std::sregex_iterator(code.begin(), code.end(), literal);
             it != std::sregex_iterator(); ++it) {
          const std::string text = (*it)[1].str();
          std::smatch m;
          if (!std::regex_search(text, m, words)) continue;
          std::istringstream split(text);
          bool onlyCommands = true;
          for (std::string w; split >> w;) onlyCommands = onlyCommands && commands.count(w);
          if (onlyCommands || text.starts_with("qbsetup-cli ")) continue;
          ADD_FAILURE() << entry.path().filename().string() << ":" << number
                        << ": a message in English in the code, \"" << text
                        << "\"; give it a text number (lang/text_numbers.h) and say it with "
                           "fleet::TextOf in every language of lang/data";
        }
      }
    }
  }
  EXPECT_GT(files, 8);
}

}  // namespace
