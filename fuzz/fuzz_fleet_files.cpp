// The files of the many-unit commands: a hosts file and a desired
// configuration (keys of set, or a backup) are outside input. Whatever they
// hold, reading them ends, never throws, and every unit taken is a plain host
// name or address with a port in range, or a serial port by a plain name.
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "fleet/apply.h"
#include "fleet/hosts.h"
#include "fleet/report_html.h"
#include "fleet/unit_rows.h"
#include "fuzz/fuzz_support.h"
#include "lang/lang.h"
#include "lang/lang_compile.h"
#include "util/file_replace.h"
#include "util/text.h"

// The messages come from the language data, as the tool's do: English,
// compiled from the sources of this tree.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
  const std::string dir = QB_SOURCE_DIR "/lang/data/";
  const auto master = ReadFileContent(dir + "__ML_" + kProductName + ".TXT");
  if (!master) std::abort();
  const TMasterCompile texts = CompileMasterText(SplitLines(*master), dir);
  const int index = LangIndex("en");
  if (texts.BadHeader >= 0 || index < 0) std::abort();
  LangSetTextTable(texts.Texts[static_cast<std::size_t>(index)]);
  SetLangCurrentCode("en");
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text = fuzz::Bytes(data, size);

  std::vector<fleet::TUnit> units;
  std::vector<std::string> notes;
  std::string error;
  if (fleet::ParseHostsText(text, "fleet.txt", 99, units, notes, error)) {
    for (const fleet::TUnit& u : units) {
      if (u.Serial) {
        // A serial row's port: a name without control characters, never
        // empty, and no two rows on one port.
        std::string port;
        QB_FUZZ_REQUIRE(fleet::SerialRowPort(std::string(fleet::kSerialPrefix) + u.Host, port));
        QB_FUZZ_REQUIRE(port == u.Host);
        QB_FUZZ_REQUIRE(u.Model >= -1 && u.Model <= 1);
        continue;
      }
      QB_FUZZ_REQUIRE(fleet::IsHostText(u.Host));
      QB_FUZZ_REQUIRE(u.Host.find('/') == std::string::npos);
      QB_FUZZ_REQUIRE(u.Port >= 1 && u.Port <= 65535);
      QB_FUZZ_REQUIRE(u.Model == -1);
    }
  } else {
    QB_FUZZ_REQUIRE(error.starts_with("fleet.txt:"));
  }

  fleet::TJson object;
  if (fleet::ParseJsonObject(text, object, error)) {
    for (bool netChanges : {false, true}) {
      fleet::TDesired desired;
      if (fleet::DesiredFromJson(object, "want.json", netChanges, desired, error)) {
        QB_FUZZ_REQUIRE(!desired.Settings.empty());
        std::vector<std::string> again;
        for (const fleet::TSetting& s : desired.Settings) again.push_back(s.Key + "=" + s.Value);
        std::vector<fleet::TSetting> checked;
        QB_FUZZ_REQUIRE(fleet::ParseSettings(again, checked, error));
      } else {
        QB_FUZZ_REQUIRE(error.starts_with("want.json: "));
      }
    }
  }

  // A backup file read as a row of the Units window: a plain host, a port
  // in range, settings that are one JSON object; every cell can be made.
  fleet::TUnitRow row;
  if (fleet::RowFromBackupText(text, "00-20-4A-00-00-01.json", row, error)) {
    QB_FUZZ_REQUIRE(fleet::IsHostText(row.Unit.Host));
    QB_FUZZ_REQUIRE(row.Unit.Port >= 1 && row.Unit.Port <= 65535);
    fleet::TJson device;
    QB_FUZZ_REQUIRE(fleet::ParseJsonObject(row.Device, device, error));
    for (int c = 0; c < fleet::kUnitColumnCount; ++c)
      fleet::UnitSortKey(row, static_cast<fleet::TUnitColumn>(c),
                         fleet::UnitCell(row, static_cast<fleet::TUnitColumn>(c)));
  }
  // The same bytes as a unit's result line in the HTML report: whatever it
  // holds, one row of eight cells, no markup of its own.
  const std::string page = fleet::HtmlUnitRow(std::string(text));
  std::size_t cells = 0, rows = 0;
  for (std::size_t at = 0; (at = page.find("<td", at)) != std::string::npos; ++at) ++cells;
  for (std::size_t at = 0; (at = page.find("<tr", at)) != std::string::npos; ++at) ++rows;
  QB_FUZZ_REQUIRE(cells == 8 && rows == 1);

  std::vector<std::uint32_t> addresses;
  if (size < 64 && fleet::ParseNetwork(text, addresses, error))
    QB_FUZZ_REQUIRE(!addresses.empty() && addresses.size() <= 65536);
  return 0;
}
