#pragma once
// The program's one use of zlib: deflate at the best level over a whole
// buffer (packed entries, compiled language files, drawn pictures, scrambled
// values), inflate of one whole stream, bounded so that damaged or forged
// input cannot make us allocate without limit, and its CRC-32 (behind
// util/checksum.h).
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

// The zlib stream of data at the best level (9); empty when zlib fails.
std::string Deflate(std::string_view data);

// Inflates a whole zlib stream that must give exactly `expected` bytes and
// end with the input. False (and out empty) for a stream zlib rejects, one
// with bytes after its end, one that ends early, and one that would give
// more; a claim no stream of this size could reach is refused at once.
bool InflateExact(std::string_view stream, std::size_t expected, std::string& out);

// zlib's CRC-32 of size bytes at data, large buffers included.
std::uint32_t ZlibCrc32(const void* data, std::size_t size);

// Inflates the zlib stream at the start of input, to at most limit bytes;
// what follows the stream's end is ignored (padding). False (and out empty)
// for a stream zlib rejects, one cut short, and one that would give more.
bool InflateUpTo(std::string_view input, std::size_t limit, std::string& out);
