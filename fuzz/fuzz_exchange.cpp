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
  static const struct {
    TExchangeMode mode;
    const char* script;
  } kExchanges[] = {{TExchangeMode::Load, ""},
                    {TExchangeMode::Apply, "&B19200\t&PE\t\rJ2101\t"},
                    {TExchangeMode::FactoryDefaults, ""},
                    {TExchangeMode::EraseFlash, ""}};
  const auto& exchange = kExchanges[data[0] % 4];

  TQuillboxConnection c;
  std::unique_ptr<fuzz::TTcpDevice> tcp;
  std::unique_ptr<fuzz::TPtyDevice> pty;
  std::function<bool()> stopWhen;
  if (serial) {
    pty = std::make_unique<fuzz::TPtyDevice>(std::move(pieces));
    c.UseSerial(pty->Path());
    stopWhen = [&pty] { return pty->Done(); };
  } else {
    tcp = std::make_unique<fuzz::TTcpDevice>(std::move(pieces));
    c.SerialMode = false;
    c.UseTcp("127.0.0.1", tcp->Port(), 50);
  }
  fuzz::TQuietUi ui(stopWhen);
  const int result = RunExchange(c, ui, exchange.mode, exchange.script);
  QB_FUZZ_REQUIRE(result >= -1 && result <= 1);
  QB_FUZZ_REQUIRE(ui.messages <= 1);
  QB_FUZZ_REQUIRE(result != 1 || ui.messages == 0 || exchange.mode != TExchangeMode::Load);
  QB_FUZZ_REQUIRE(c.Current.DownloadMethod < kDownloadWords.size());
  QB_FUZZ_REQUIRE(c.Current.FlowControl < kFlowWords.size());
  QB_FUZZ_REQUIRE(c.HeartBeatSupport >= -1 && c.HeartBeatSupport <= 1);
  return 0;
}
