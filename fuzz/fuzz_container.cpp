// The resource block at the end of a program file: trailer, catalogue and
// the entries it points at. A cut-off, padded or forged file registers what
// it can and every entry then unpacks or gives nothing.
//
// Input: the file's bytes. When it holds a line "==CATALOGUE==", the text
// before it is the file body and the text after it the catalogue's lines;
// the harness packs the catalogue and appends it with a correct trailer, so
// the forged offsets and sizes of the lines are what gets exercised.
#include <string>

#include "fuzz/fuzz_support.h"
#include "resources/container.h"
#include "resources/modules.h"
#include "resources/packed.h"
#include "util/checksum.h"

namespace {

std::string FileFromInput(std::string_view input) {
  auto [body, catalogue] = fuzz::SplitOnce(input, "\n==CATALOGUE==\n");
  if (catalogue.data() == nullptr) return std::string(input);
  std::string file(body);
  const auto offset = static_cast<std::uint32_t>(file.size());
  const std::string packed = PackEntry(catalogue);
  file += packed;
  file += "\r\n\r\nQBSetup;fuzz;\r\n\r\nTMI:";
  AppendLe32(file, offset);
  AppendLe32(file, static_cast<std::uint32_t>(packed.size()));
  AppendLe32(file, Crc32(file));
  return file;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string file = FileFromInput(fuzz::Bytes(data, size));

  // The tool's view, in memory.
  const TContainerInfo info = InspectContainer(file);
  for (const auto& item : ContainerItems(file, info)) {
    QB_FUZZ_REQUIRE(item.Entry.size() <= file.size());
    (void)UnpackEntry(item.Entry);
  }

  // The running program's view, from disk.
  static const std::string path = fuzz::ScratchFolder() + "program.bin";
  fuzz::WriteFile(path, file);
  ResetModuleTable();
  SetRunningProgramFile(path);
  (void)LoadContainer(path);
  const std::vector<TLumModule>& modules = TLumModules();
  std::vector<std::string> names;
  for (const auto& m : modules) names.push_back(m.Name);
  for (const auto& name : names) {
    QB_FUZZ_REQUIRE(FindModule(name) >= 0);
    const std::string text = ModuleText(name);
    const auto& lines = ModuleLines(name);
    QB_FUZZ_REQUIRE(text.empty() || !lines.empty() ||
                    text.find_first_not_of("\r\n") == std::string::npos);
  }
  ResetModuleTable();
  return 0;
}
