// Language files and the section index are written by translators and
// packed into the program file or kept beside it. Any table of lines gives
// texts and messages that end, whatever references, placeholders and
// entities the lines hold.
#include <string>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "lang/lang.h"
#include "resources/packed.h"
#include "util/text.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::vector<std::string> lines = SplitLines(fuzz::Bytes(data, size));

  LangLoadSectionIndex(lines);
  const auto& keys = LangKeys();
  for (const auto& s : LangSections()) {
    QB_FUZZ_REQUIRE(s.First >= 0 && s.Last >= 0);
    QB_FUZZ_REQUIRE(!s.Name.empty() && s.Name[0] == '[');
  }
  for (const auto& k : keys) QB_FUZZ_REQUIRE(k.Number >= 0 && !k.Key.empty());

  LangSetTextTable(lines);
  const int count = static_cast<int>(lines.size());
  for (int n = -1; n <= count && n < 64; ++n) (void)LangText(n);
  for (int n = 0; n < count && n < 8; ++n) (void)LangMessage(lines[static_cast<std::size_t>(n)]);
  if (count > 0) (void)LangMessage("1|*:" + lines[0] + "\r" + lines.back());
  (void)OkCancelMarkup();
  (void)DayWord(count);
  return 0;
}
