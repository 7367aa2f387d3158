#pragma once
// The TZ1 packed entry: a 24-byte header, a zlib stream and a CRC-32 tail
// over everything before it. Used for the entries appended to the program
// file and for standalone packed files (compiled language files).
//
//   0  "TZ1", version 1
//   4  key (always 0)
//   8  stored size     12 unpacked size
//  16  CRC-32 stream   20 CRC-32 data
//  24  zlib stream (level 9), then the 4-byte tail
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

inline constexpr std::size_t kPackHeaderSize = 24;
inline constexpr std::size_t kPackMinimumSize = 28;

std::string PackEntry(std::string_view data);
// Every line followed by CR LF, the last one included.
std::string PackLines(const std::vector<std::string>& lines);

// The unpacked data; empty on any fault (too short, a CRC that does not
// match, a wrong magic, a size that does not agree, a non-zero key, a stream
// that does not inflate). Never throws.
std::string UnpackEntry(std::string_view entry);
// UnpackEntry split into lines; empty when the entry is bad.
std::vector<std::string> UnpackLines(std::string_view entry);

// Why an entry fails its checks, for diagnostics; empty when it passes.
std::string PackedEntryFault(std::string_view entry);

// Little-endian 32-bit helpers shared by the container code.
std::uint32_t ReadLe32(std::string_view bytes, std::size_t at);
void AppendLe32(std::string& bytes, std::uint32_t value);
