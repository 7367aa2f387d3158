// The device's menu screen: whatever a device (or a line full of noise)
// shows, reading it only replaces fields with values it could read, and the
// request and change script derived from it stay well formed.
#include <string>

#include "device/change_scripts.h"
#include "device/quillbox_params.h"
#include "fuzz/fuzz_support.h"
#include "util/text.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view screen = fuzz::Bytes(data, size);

  TQuillboxParams p;
  ParseMenuInto(screen, p);
  QB_FUZZ_REQUIRE(p.DownloadMethod < kDownloadWords.size());
  QB_FUZZ_REQUIRE(p.VirtualTerminal < kSwitchWords.size());
  QB_FUZZ_REQUIRE(p.FlowControl < kFlowWords.size());
  QB_FUZZ_REQUIRE(p.TcpSetup < kSwitchWords.size());
  QB_FUZZ_REQUIRE(p.Firmware.size() <= screen.size());

  // Reading the same screen again changes nothing.
  TQuillboxParams again = p;
  ParseMenuInto(screen, again);
  QB_FUZZ_REQUIRE(again == p);

  for (std::string_view label : {menu_label::Header, menu_label::IpAddress, menu_label::XPorts}) {
    if (auto value = MenuValue(screen, label)) {
      QB_FUZZ_REQUIRE(value->find('\r') == std::string::npos);
      (void)IsIPv4(*value);
    }
  }

  // What the program derives from a screen.
  const TQuillboxParams required = DerivedRequest(p);
  QB_FUZZ_REQUIRE(CompareParams(p, p, false) == TDifference::None);
  (void)CompareParams(p, required, false);
  for (bool serial : {true, false}) {
    const TChangeScript script = BuildChangeScript(p, required, serial, true);
    QB_FUZZ_REQUIRE(script.Text().size() >= static_cast<std::size_t>(script.LineCount()));
    QB_FUZZ_REQUIRE(BuildChangeScript(p, p, serial, true).Empty());
    TQuillboxParams current = p;
    for (const TScriptLine& line : script.Lines) {
      QB_FUZZ_REQUIRE(line.Text.find('\r') == std::string::npos);
      (void)ApplyScriptLine(line, required, current);
    }
  }
  return 0;
}
