// The lists of keys, values and options outside the program (the bash
// completion the build writes, --help, the Ansible modules kept by hand)
// against the tables the tool works from: a key, value or option added to a
// table and missing there, or one there that the table lacks, fails here,
// named.
#include <gtest/gtest.h>

#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <regex>
#include <set>
#include <sstream>
#include <string>

#include "device/settings_table.h"
#include "fleet/reasons.h"
#include "tools/qbsetup-cli/cli.h"

namespace {

using Words = std::set<std::string>;

std::string FileIn(const char* variable, const std::string& path) {
  const char* root = std::getenv(variable);
  std::ifstream in(std::string(root ? root : ".") + "/" + path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// Every match of the first group of pattern in text.
Words Matches(const std::string& text, const std::string& pattern) {
  Words found;
  const std::regex re(pattern);
  for (auto it = std::sregex_iterator(text.begin(), text.end(), re); it != std::sregex_iterator();
       ++it)
    found.insert((*it)[1].str());
  return found;
}

// The blank-separated words of the first group of pattern's first match.
Words WordsOf(const std::string& text, const std::string& pattern) {
  std::smatch m;
  Words words;
  if (!std::regex_search(text, m, std::regex(pattern))) return words;
  std::istringstream in(m[1].str());
  for (std::string w; in >> w;) words.insert(w);
  return words;
}

// A key as the lists outside spell it: any word of letters, digits and
// hyphens, so that one the table does not take ("x-ports", a field of the
// results) is seen there, not passed over.
constexpr const char* kKeyWord = "[a-z][a-z0-9-]*";

// The values a key takes, as the table offers them.
Words TableValues(const TSettingRow& row) {
  Words values;
  for (const TSettingChoice& c : row.Choices) values.insert(std::string(c.Word));
  for (std::uint32_t n : row.Numbers) values.insert(std::to_string(n));
  return values;
}

Words TableKeys(bool networkOnly = false) {
  Words keys;
  for (const TSettingRow* row : SettableRows())
    if (!networkOnly || row->Group == TSettingGroup::Network) keys.insert(std::string(row->Key));
  return keys;
}

std::string Listed(const Words& words) {
  std::string out;
  for (const std::string& w : words) out += (out.empty() ? "" : " ") + w;
  return out;
}

// The long options of the tool's table (--list-options), and those of them
// that take a value.
Words TableOptions(bool valuedOnly = false) {
  Words options;
  std::istringstream in(cli::OptionListText());
  // NAME, the kind of its value ("-": a switch), its words, its commands.
  for (std::string line; std::getline(in, line);)
    if (!valuedOnly || line.substr(line.find('\t') + 1, 2) != "-\t")
      options.insert(line.substr(0, line.find('\t')));
  return options;
}

// The build writes the completion from the tool's --list-keys and
// --list-options.
TEST(SettingsLists, BashCompletionOffersTheKeysAndValuesOfTheTable) {
  const std::string bash = FileIn("QB_BUILD_DIR", "dist/qbsetup-cli.bash");
  ASSERT_FALSE(bash.empty()) << "no completion written by the build under QB_BUILD_DIR/dist";
  EXPECT_EQ(Listed(WordsOf(bash, R"(local options="([^"]*)\")")), Listed(TableOptions()))
      << "the options of dist/qbsetup-cli.bash";
  Words stepped = WordsOf(bash, R"(\n\s*((?:--[a-z-]+ \| )*--[a-z-]+)\)\s*\(\(i\+\+\)\))");
  stepped.erase("|");
  EXPECT_EQ(Listed(stepped), Listed(TableOptions(true)))
      << "the options the completion's command scan steps over with their values";
  Words keys;
  for (const std::string& k : WordsOf(bash, R"(local keys="([^"]*)\")"))
    keys.insert(k.substr(0, k.find('=')));
  EXPECT_EQ(Listed(keys), Listed(TableKeys())) << "the keys of dist/qbsetup-cli.bash";
  const Words valued = Matches(bash, std::string(R"(\n\s*()") + kKeyWord + R"()\) values=")");
  for (const TSettingRow* row : SettableRows()) {
    const std::string key(row->Key);
    const Words values = WordsOf(bash, R"(\n\s*)" + key + R"(\) values="([^"]*)\")");
    EXPECT_EQ(Listed(values), Listed(TableValues(*row))) << "the values of " << key;
    EXPECT_EQ(valued.count(key), TableValues(*row).empty() ? 0u : 1u) << key;
  }
  for (const std::string& key : valued) EXPECT_TRUE(SettingByKey(key)) << "no such key: " << key;
}

TEST(SettingsLists, AnsibleModuleTakesTheKeysOfTheTable) {
  const std::string module = FileIn("QB_SOURCE_DIR", "contrib/ansible/plugins/modules/settings.py");
  ASSERT_FALSE(module.empty());
  auto tuple = [&](const std::string& name) {
    std::smatch m;
    Words words;
    if (std::regex_search(module, m, std::regex("\n" + name + R"( = \(([^)]*)\))")))
      words = Matches(m[1].str(), std::string("'(") + kKeyWord + ")'");
    return words;
  };
  // A key the table's set does not take is seen, not passed over.
  EXPECT_EQ(Listed(Matches("('ip', 'x-ports')", std::string("'(") + kKeyWord + ")'")),
            "ip x-ports");
  EXPECT_EQ(Listed(tuple("KEYS")), Listed(TableKeys())) << "KEYS of the settings module";
  EXPECT_EQ(Listed(tuple("NETWORK_IDENTITY")), Listed(TableKeys(true)))
      << "NETWORK_IDENTITY of the settings module";
  // Its documentation lists them too.
  std::smatch m;
  ASSERT_TRUE(std::regex_search(module, m, std::regex(R"(keys of C\(qbsetup-cli set\)([^.]*)\.)")));
  EXPECT_EQ(Listed(Matches(m[1].str(), std::string(R"(C\(()") + kKeyWord + R"()\))")),
            Listed(TableKeys()))
      << "the keys the settings module documents";
}

// The schema of show --json that others read the settings by names every
// field of the table by its name there, and requires it.
TEST(SettingsLists, ShowSchemaNamesEveryFieldOfTheTable) {
  const std::string text = FileIn("QB_SOURCE_DIR", "docs/show.schema.json");
  ASSERT_FALSE(text.empty());
  const nlohmann::json schema = nlohmann::json::parse(text);
  Words required;
  for (const auto& name : schema.at("required")) required.insert(name.get<std::string>());
  for (const TSettingRow& row : SettingRows()) {
    const std::string name(SettingShowKey(row));
    EXPECT_TRUE(schema.at("properties").contains(name)) << name << " is not in the schema";
    EXPECT_TRUE(required.count(name)) << name << " is not required by the schema";
  }
}

TEST(SettingsLists, HelpAndTheAnsibleModulesNameTheOptionsOfTheTable) {
  // --help: one line per option, at the start of the line.
  EXPECT_EQ(Listed(Matches(cli::UsageText(), R"(\n  (?:-[a-zA-Z], )?(--[a-z-]+))")),
            Listed(TableOptions()))
      << "the options --help lists";
  // The Ansible modules pass options to the tool: each must be one of it.
  const char* root = std::getenv("QB_SOURCE_DIR");
  const std::filesystem::path plugins =
      std::filesystem::path(root ? root : ".") / "contrib/ansible/plugins";
  ASSERT_TRUE(std::filesystem::is_directory(plugins)) << plugins;
  const Words table = TableOptions();
  std::size_t passed = 0;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(plugins)) {
    if (entry.path().extension() != ".py") continue;
    std::ifstream in(entry.path());
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    for (const std::string& option : Matches(text, R"(['"](--[a-z-]+))")) {
      ++passed;
      EXPECT_EQ(table.count(option), 1u) << entry.path() << " passes " << option;
    }
  }
  EXPECT_GT(passed, 0u) << "no options found in the Ansible modules";
}

// Every reason of a result is in --help with its meaning.
TEST(SettingsLists, HelpNamesEveryReasonOfAResult) {
  const std::string help = cli::UsageText();
  for (const fleet::TReasonRow& row : fleet::Reasons())
    EXPECT_NE(help.find("\n  " + std::string(row.Code) + " "), std::string::npos) << row.Code;
}

TEST(SettingsLists, HelpNamesEveryKeyWithItsValues) {
  const std::string help = cli::UsageText();
  for (const TSettingRow* row : SettableRows()) {
    std::string values;
    for (const TSettingChoice& c : row->Choices)
      values += (values.empty() ? "" : "|") + std::string(c.Word);
    if (values.empty()) values = row->Kind == TSettingKind::Address ? "A.B.C.D" : "N";
    const std::string entry = "\n  " + std::string(row->Key) + "=" + values;
    const std::size_t at = help.find(entry);
    ASSERT_NE(at, std::string::npos) << entry;
    EXPECT_TRUE(std::isspace(static_cast<unsigned char>(help[at + entry.size()]))) << entry;
    for (std::uint32_t n : row->Numbers)
      EXPECT_NE(help.find(" " + std::to_string(n)), std::string::npos) << row->Key << " " << n;
  }
}

}  // namespace
