// The locale the first start takes its language from: whatever LC_ALL,
// LC_MESSAGES and LANG hold (the input's three parts, separated by NUL
// bytes; an empty part is unset), the language is one the program has, and
// it is the one of the first variable set.
#include <cstdlib>
#include <string>

#include "fuzz/fuzz_support.h"
#include "lang/lang.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > 1024) return 0;
  std::string_view rest = fuzz::Bytes(data, size);
  std::string first;
  for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
    auto [value, after] = fuzz::SplitOnce(rest, std::string_view("\0", 1));
    rest = after;
    if (value.empty()) {
      unsetenv(name);
      continue;
    }
    setenv(name, std::string(value).c_str(), 1);
    if (first.empty()) first = value;
  }
  const std::string code = LangCodeFromEnvironment();
  QB_FUZZ_REQUIRE(code == "cz" || code == "en" || code == "sk");
  QB_FUZZ_REQUIRE(code == LangCodeForLocale(first));
  return 0;
}
