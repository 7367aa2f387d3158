#pragma once
// The texts of the language data (lang/data, compiled here as the build
// compiles them) for the tests that run the tool's code in this process:
// its messages then read as a user reads them.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "lang/lang.h"
#include "lang/lang_compile.h"
#include "util/file_replace.h"
#include "util/text.h"

inline bool UseLanguageData(const std::string& code) {
  const char* root = std::getenv("QB_SOURCE_DIR");
  const std::string dir = std::string(root ? root : ".") + "/lang/data/";
  const auto master = ReadFileContent(dir + "__ML_" + kProductName + ".TXT");
  if (!master) return false;
  const TMasterCompile texts = CompileMasterText(SplitLines(*master), dir);
  const int index = LangIndex(code);
  if (texts.BadHeader >= 0 || index < 0) return false;
  LangSetTextTable(texts.Texts[static_cast<std::size_t>(index)]);
  SetLangCurrentCode(code);
  return true;
}

// English for every test of the binary.
class TEnglishTexts : public ::testing::Environment {
 public:
  void SetUp() override {
    ASSERT_TRUE(UseLanguageData("en")) << "no lang/data under QB_SOURCE_DIR";
  }
};
