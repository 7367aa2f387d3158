// The simulator's state file (--state) and its --set lines: whatever they
// hold, reading them ends, takes no more values than there are "=", and
// leaves a configuration that writes and reads back as itself.
#include <algorithm>
#include <string>

#include "fuzz/fuzz_support.h"
#include "sim/state_file.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > 16384) return 0;
  const std::string text(fuzz::Bytes(data, size));
  qbsim::DeviceConfig config;
  const int taken = qbsim::ParseState(text, config);
  QB_FUZZ_REQUIRE(taken >= 0);
  QB_FUZZ_REQUIRE(taken <= static_cast<int>(std::count(text.begin(), text.end(), '=')));
  const std::string written = qbsim::FormatState(config);
  qbsim::DeviceConfig again;
  qbsim::ParseState(written, again);
  QB_FUZZ_REQUIRE(again == config);
  QB_FUZZ_REQUIRE(qbsim::FormatState(again) == written);
  return 0;
}
