// The verdict on a change: whatever a device answers to the change script
// and shows afterwards, SendAndCheckChanges never calls a change verified
// that the unit's last screen did not show, and its counts and fields agree
// with each other.
//
// Input: the first byte chooses the link (bit 0: the serial line, else TCP)
// and the request (bits 1 to 3: speed, parity, data port on top of what the
// unit showed); the rest is what the device sends, in pieces separated by an
// empty line ("\n\n"), as fuzz/fuzz_device.h serves them.
#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "device/change_check.h"
#include "fuzz/fuzz_device.h"

namespace {

// What the unit showed at the load, the screen the change starts from.
constexpr char kLoadedScreen[] =
    "*** Quillbox serial buffer HW 2.1 FW 4.07 ***\r\n"
    "MAC Address   00-20-4A-12-34-56\r\n"
    "&F: Flash buffer          RepBuf\r\n"
    "V: NetworkVirtualTerminal On\r\n"
    "&B: Speed                 9600\r\n"
    "&D: Data bits             8\r\n"
    "&P: Parity                None\r\n"
    "&S: Stop bits             1\r\n"
    "&C: Flow Control          XOn/XOff\r\n"
    "I: Address                192.168.1.50\r\n"
    "J: Port                   23\r\n"
    "M: Mask                   255.255.255.0\r\n"
    "G: Gateway                192.168.1.1\r\n"
    "W: Address                0.0.0.0\r\n"
    "N: Mask                   0.0.0.0\r\n"
    "X: Port                   0.0\r\n"
    "Y: Port Mask              0.0\r\n"
    "%S: TCP/IP setup          On\r\n";

bool Contains(const std::vector<TParamField>& fields, TParamField f) {
  return std::find(fields.begin(), fields.end(), f) != fields.end();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0 || size > 8192) return 0;
  std::vector<std::string> pieces = fuzz::DevicePieces(fuzz::Bytes(data + 1, size - 1));
  const bool serial = data[0] & 1;

  TQuillboxConnection c;
  fuzz::TDevice device(serial, std::move(pieces), c);
  // Over TCP a restart waits seconds for the unit to come back: once the
  // device has hung up, the rest of the change is cut short.
  const std::function<bool()> stopWhen = [&device] { return device.Done(); };
  ParseMenuScreen(kLoadedScreen, c);
  c.Original = c.Current;
  c.Required = c.Current;
  if (data[0] & 2) c.Required.Speed = 19200;
  if (data[0] & 4) c.Required.Parity = 'E';
  if (data[0] & 8) c.Required.DataPort = 2101;
  const TQuillboxParams loaded = c.Current;
  const std::vector<TParamField> requested =
      FieldsToSend(loaded, c.Required, c.SerialMode, c.NetChangesEnabled);

  fuzz::TQuietUi ui(stopWhen);
  const TChangeResult r = SendAndCheckChanges(
      c, ui, [](const std::vector<TParamField>& fields) { return std::to_string(fields.size()); });

  QB_FUZZ_REQUIRE(r.LinesSent <= r.LinesTyped && r.LinesTyped <= r.LineCount);
  if (requested.empty()) {
    QB_FUZZ_REQUIRE(r.Verdict == TChangeVerdict::Unchanged);
    QB_FUZZ_REQUIRE(r.LinesTyped == 0 && r.Message.empty());
    return 0;
  }
  QB_FUZZ_REQUIRE(r.Verdict != TChangeVerdict::Unchanged);
  QB_FUZZ_REQUIRE(!r.Message.empty());
  if (r.Verdict == TChangeVerdict::Verified) {
    // Seen on the unit's own screen, every field asked for, or it is no
    // success.
    QB_FUZZ_REQUIRE(r.Differ.empty() && r.Unseen.empty() && !r.OtherUnit);
    for (TParamField f : requested) {
      QB_FUZZ_REQUIRE(c.CurrentShown.Has(f));
      QB_FUZZ_REQUIRE(FieldText(c.Current, f) == FieldText(r.Requested, f));
    }
  }
  if (r.Verdict == TChangeVerdict::NotTaken) QB_FUZZ_REQUIRE(!r.Differ.empty());
  for (TParamField f : r.Differ) {
    QB_FUZZ_REQUIRE(!Contains(r.Unseen, f));
    QB_FUZZ_REQUIRE(FieldText(c.Current, f) != FieldText(r.Requested, f));
  }
  return 0;
}
