// Every input with which a fuzz target (fuzz/) found a fault, cut down to
// what matters, with the behaviour that replaced the fault.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "device/discovery.h"
#include "fleet/options.h"
#include "lang/lang.h"
#include "lang/lang_compile.h"
#include "lang/text_numbers.h"
#include "tests/cli/language.h"
#include "tools/qbsetup-cli/cli.h"

namespace {

// A header with a huge number filled every language with empty texts up to
// it until memory ran out.
TEST(FuzzFindings, MasterHeaderBeyondEveryTextIsRefused) {
  const TMasterCompile huge = CompileMasterText({"[077777777]", "cz = 0", "[0]", "cz = OK"}, "");
  EXPECT_EQ(huge.BadHeader, 77777777);
  for (const auto& texts : huge.Texts) EXPECT_LE(texts.size(), 1u);

  const TMasterCompile highest = CompileMasterText({"[0]", "en = OK", "[99999]", "en = last"}, "");
  EXPECT_EQ(highest.BadHeader, -1);
  EXPECT_EQ(highest.Texts[LangIndex("en")].size(), 100000u);
  EXPECT_EQ(CompileMasterText({"[0]", "en = OK", "[100000]", "en = b"}, "").BadHeader, 100000);
}

// Texts that each name the next one four times made one fetch produce 4^12
// copies: the fetch took hours.
TEST(FuzzFindings, TextReferencesGrowingExponentiallyEnd) {
  std::vector<std::string> lines;
  for (int i = 1; i <= 12; ++i) {
    const std::string ref = "Txt(" + std::to_string(i) + ")";
    lines.push_back(ref + ref + ref + ref);
  }
  lines.push_back("leaf");
  LangSetTextTable(lines);
  const std::string text = LangText(0);
  EXPECT_LT(text.size(), 100000u);
  EXPECT_NE(text.find("leaf"), std::string::npos);

  LangSetTextTable({"OK", "Cancel", "Txt(1) or Txt(1)"});
  EXPECT_EQ(LangText(2), "Cancel or Cancel");
}

// A list of a few hundred /16 blocks in QBSETUP_FIND_NETWORKS held each of
// their addresses in a set: gigabytes, and a search of days.
TEST(FuzzFindings, NetworkListBeyondASixteenIsRefused) {
  std::vector<std::uint32_t> addresses;
  std::string error;
  ASSERT_TRUE(ParseNetworks({"10.1.0.0/16", "10.1.0.5", "10.1.2.3-9"}, addresses, error)) << error;
  EXPECT_EQ(addresses.size(), 65534u);
  EXPECT_FALSE(ParseNetworks({"10.1.0.0/16", "10.2.0.0/16"}, addresses, error));
  EXPECT_EQ(error, std::to_string(kTextBadNetworkList) + "|*:65536");
}

// A command of a kilobyte beside an option of many units was echoed whole in
// the message that refused it.
TEST(FuzzFindings, CommandLineNamesAHugeCommandShortly) {
  const std::string huge(1000, 'B');
  ASSERT_TRUE(UseLanguageData("en"));
  for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
           {"--hosts", "fleet.txt", huge}, {"--parallel", "2", huge}}) {
    fleet::TOptions o;
    std::string error;
    EXPECT_FALSE(cli::ParseOptions(args, o, error));
    EXPECT_LT(error.size(), 200u) << error;
  }
  fleet::TOptions o;
  std::string error;
  EXPECT_FALSE(cli::ParseOptions({"--tcp", "127.0.0.1:1", "log"}, o, error));
  EXPECT_EQ(error, "--tcp does not work with log");
}

}  // namespace
