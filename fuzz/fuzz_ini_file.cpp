// Settings files are edited by hand. Any text reads as a settings file whose
// saved form reads back the same, and every typed read gives a value or the
// default, within its limits.
#include <array>
#include <string>

#include "fuzz/fuzz_support.h"
#include "settings/lum_ini_file.h"

namespace {

constexpr std::array<std::string_view, 3> kWords = {"Plastic", "Metal", "Auto"};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const std::string path = fuzz::ScratchFolder() + "absent/QBSetup.INI";
  TLumIniFile ini(path);
  ini.SetText(fuzz::Bytes(data, size));

  // The saved form is a fixed point.
  const std::string saved = ini.Text();
  TMemIniFile copy(path);
  copy.SetText(saved);
  QB_FUZZ_REQUIRE(copy.Text() == saved);

  std::vector<std::string> sections = ini.SectionNames();
  if (sections.size() > 8) sections.resize(8);
  for (const auto& section : sections) {
    for (std::string_view key : {"Language", "Diag", "Center", "QuillboxMAC", "QuillboxTCPPort",
                                 "QuillboxModel", "Folder"}) {
      bool flag = true;
      ini.GetBool(flag, section, true, key);
      std::uint8_t byte = 7;
      ini.GetByte(byte, section, 7, 200, 5, key);
      QB_FUZZ_REQUIRE(byte >= 5 && byte <= 200);
      std::int32_t number = 23;
      ini.GetInt(number, section, 23, 65535, 1, key);
      QB_FUZZ_REQUIRE(number >= 1 && number <= 65535);
      std::string text;
      ini.GetStr(text, section, "cz", key);
      QB_FUZZ_REQUIRE(!text.empty());
      ini.GetFolder(text, section, "", key);
      TPoint point{512, 384};
      ini.GetPoint(point, section, point, key);
      std::uint8_t index = 1;
      ini.GetEnum(index, kWords, 1, section, 1, key);
      QB_FUZZ_REQUIRE(index <= 1);
      std::string secret;
      if (!ini.GetSecret(secret, section, "", key) && !secret.empty()) {
        const auto stored = ini.ReadValue(section, key);
        QB_FUZZ_REQUIRE(stored && !stored->empty() && (*stored)[0] == '!');
      }
      ini.PutSecret(secret, section, key);
    }
  }
  return 0;
}
