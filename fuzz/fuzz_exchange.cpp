// The stream a device sends during an exchange. A device on the other end of
// a real loopback socket or serial line answers with the input, whatever it
// holds: the engine ends within its deadlines with one of its results, and
// what it keeps of the device's settings stays within their ranges.
//
// Input: the first byte chooses the exchange (load, a change without
// restart, factory defaults, erase flash) and the link (TCP or the serial
// line, a pseudo-terminal); the rest is what the device sends, in pieces
// separated by an empty line ("\n\n"), as fuzz/fuzz_device.h serves them.
#include <memory>
#include <string>
#include <vector>

#include "device/exchange.h"
#include "fuzz/fuzz_device.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0 || size > 8192) return 0;
  std::vector<std::string> pieces = fuzz::DevicePieces(fuzz::Bytes(data + 1, size - 1));
  const bool serial = data[0] & 4;

  // Lines without a restart: a restart waits seconds for the device to come
  // back, which only slows the search down.
  static const TChangeScript kChange = [] {
    TQuillboxParams current, required;
    required.Speed = 19200;
    required.Parity = 'E';
    TChangeScript script = BuildChangeScript(current, required, true, true);
    current = required;
    required.DataPort = 2101;
    script.Lines.push_back(BuildChangeScript(current, required, true, true).Lines.front());
    return script;  // "&B19200\t&PE\t", "J2101\t"
  }();
  static const struct {
    TExchangeMode mode;
    TChangeScript script;
  } kExchanges[] = {{TExchangeMode::Load, {}},
                    {TExchangeMode::Apply, kChange},
                    {TExchangeMode::FactoryDefaults, {}},
                    {TExchangeMode::EraseFlash, {}}};
  const auto& exchange = kExchanges[data[0] % 4];

  TQuillboxConnection c;
  fuzz::TDevice device(serial, std::move(pieces), c);
  std::function<bool()> stopWhen;
  if (serial) stopWhen = [&device] { return device.Done(); };
  fuzz::TQuietUi ui(stopWhen);
  const TExchangeResult result = RunExchange(c, ui, exchange.mode, exchange.script);
  QB_FUZZ_REQUIRE(result == TExchangeResult::Done || result == TExchangeResult::Failed ||
                  result == TExchangeResult::NoConnection);
  QB_FUZZ_REQUIRE(ui.messages <= 1);
  QB_FUZZ_REQUIRE(result != TExchangeResult::Done || ui.messages == 0 ||
                  exchange.mode != TExchangeMode::Load);
  QB_FUZZ_REQUIRE(c.Current.DownloadMethod < kDownloadWords.size());
  QB_FUZZ_REQUIRE(c.Current.FlowControl < kFlowWords.size());
  QB_FUZZ_REQUIRE(OfferNumber(c.HeartBeatSupport) >= -1 && OfferNumber(c.HeartBeatSupport) <= 1);
  return 0;
}
