// Scrambled forms come from settings files that anyone may edit.
#include <cstddef>
#include <cstdint>
#include <string>

#include "util/checksum.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > 4096) return 0;  // stored values are short; longer forms only cost time
  std::string clear = "x";
  const bool ok = Unscramble(std::string(reinterpret_cast<const char*>(data), size), clear);
  if (!ok && !clear.empty()) __builtin_trap();
  if (ok) {
    std::string again;
    if (!Unscramble(Scramble(clear), again) || again != clear) __builtin_trap();
  }
  return 0;
}
