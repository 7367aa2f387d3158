// Packed entries come from the end of a program file that may be cut off or
// damaged, and from standalone files anyone can replace. Unpacking gives the
// data or nothing; it never reads outside the entry or allocates for a
// forged size.
//
// With the first byte odd, the harness repairs the two CRCs it can compute
// (the stream's and the tail's) so that the inflate step is reached too.
#include <string>

#include "fuzz/fuzz_support.h"
#include "resources/packed.h"
#include "util/checksum.h"

namespace {

void PutLe32(std::string& bytes, std::size_t at, std::uint32_t value) {
  for (int i = 0; i < 4; ++i)
    bytes[at + static_cast<std::size_t>(i)] = static_cast<char>(value >> (8 * i));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  std::string entry(fuzz::Bytes(data + 1, size - 1));
  if ((data[0] & 1) && entry.size() >= kPackMinimumSize) {
    const std::size_t streamSize = entry.size() - kPackMinimumSize;
    PutLe32(entry, 8, static_cast<std::uint32_t>(streamSize));
    PutLe32(entry, 16, Crc32(std::string_view(entry).substr(kPackHeaderSize, streamSize)));
    PutLe32(entry, entry.size() - 4, Crc32(std::string_view(entry).substr(0, entry.size() - 4)));
  }

  const std::string unpacked = UnpackEntry(entry);
  const std::string fault = PackedEntryFault(entry);
  QB_FUZZ_REQUIRE(fault.empty() || unpacked.empty());
  if (fault.empty()) {
    QB_FUZZ_REQUIRE(unpacked.size() == ReadLe32(entry, 12));
    const auto lines = UnpackLines(entry);
    std::size_t total = 0;
    for (const auto& line : lines) {
      QB_FUZZ_REQUIRE(line.find_first_of("\r\n") == std::string::npos);
      total += line.size();
    }
    QB_FUZZ_REQUIRE(total <= unpacked.size());
  }

  // Whatever is packed comes back unchanged.
  const std::string_view some = std::string_view(entry).substr(0, 2048);
  QB_FUZZ_REQUIRE(UnpackEntry(PackEntry(some)) == some);
  return 0;
}
