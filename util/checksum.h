#pragma once
// Check sums and the scrambled form of short stored texts. The scrambled form
// keeps values out of plain sight; it has no key and is no encryption.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

// The standard reflected CRC-32 (zlib's crc32).
std::uint32_t Crc32(const void* data, std::size_t size);
std::uint32_t Crc32(std::string_view bytes);
// The CRC-32 as exactly 8 upper-case hexadecimal digits.
std::string Crc32Hex(std::string_view bytes);

// CRC-16/MCRF4XX: polynomial 0x1021 reflected, start 0xFFFF, no final XOR.
std::uint16_t Crc16(std::string_view bytes);
// Builds the byte bit-reversal table Crc16 uses; part of the start-up step,
// and called by Crc16 itself when start-up has not run (tests, tools).
void BuildBitReversalTable();

// Deflates, prefixes the CRC-16, adds a random offset and writes the bytes in
// base 34. Every call gives a different form of the same text.
std::string Scramble(std::string_view clear);
// True and the clear text when form is a scrambled form; false and an empty
// clear text for anything else. Never throws.
bool Unscramble(std::string_view form, std::string& clear);
