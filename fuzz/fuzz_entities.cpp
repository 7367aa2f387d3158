// Character entities and the code-page conversions meet translators' files
// and device text; none of it may crash or loop.
#include <cstddef>
#include <cstdint>
#include <string>

#include "util/text.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string text(reinterpret_cast<const char*>(data), size);
  std::string decoded = text;
  DecodeEntities(decoded);
  if (decoded.size() > text.size()) __builtin_trap();  // decoding only shortens
  (void)DecodeEntity(text);
  const std::string utf8 = Cp1250ToUtf8(text);
  (void)Utf8ToCp1250(text);
  // Every assigned Windows-1250 byte survives the trip through UTF-8.
  const std::string back = Utf8ToCp1250(utf8);
  if (back.size() != text.size()) __builtin_trap();
  (void)FindText(text.substr(0, 3), text, -2, 2);
  (void)ReplaceAll(text.substr(0, 2), text, "xy", false);
  return 0;
}
