// Master text files and key sources are edited by translators by hand. The
// compiler turns any of them into texts and a section index, or reports the
// header it cannot use; it never crashes or loops.
//
// The first byte chooses the source: even a master text, odd a key source.
// Master texts may include files; the include folder holds one real file.
#include <string>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "lang/lang_compile.h"
#include "resources/packed.h"
#include "util/text.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  static const std::string includes = [] {
    const std::string folder = fuzz::ScratchFolder();
    fuzz::WriteFile(folder + "note.txt", "A <b>note</b> & \"more\"\r\nsecond line");
    return folder;
  }();
  const std::vector<std::string> lines = SplitLines(fuzz::Bytes(data + 1, size - 1));
  for (const auto& line : lines) {
    const std::string clean = CleanLangSourceLine(line);
    QB_FUZZ_REQUIRE(clean.size() <= line.size());
  }
  if (data[0] & 1) {
    (void)CompileKeySource(lines);
    return 0;
  }
  const TMasterCompile m = CompileMasterText(lines, includes);
  if (m.BadHeader >= 0) {
    (void)MasterHeaderErrorText(m.BadHeader, "master.txt");
    return 0;  // the texts are incomplete then and never used
  }
  for (const auto& texts : m.Texts)
    if (!texts.empty()) QB_FUZZ_REQUIRE(!texts.back().empty());
  return 0;
}
