#pragma once
// Whole numbers read from text: the unit's screen, files, command lines,
// markup and catalogues. One reader, so that every place agrees on what a
// number is and none of them can overflow on a long run of digits.
#include <charconv>
#include <concepts>
#include <optional>
#include <string_view>
#include <system_error>

// The value of text when it is nothing but digits of base (no sign, no
// blanks, no prefix such as "0x") and lies within low ... high; nothing
// otherwise, also when the value does not fit T. Callers that take a sign,
// blanks or a prefix strip them first, so that each keeps its own rules.
template <std::integral T>
std::optional<T> ParseNumber(std::string_view text, T low, T high, int base = 10) {
  // from_chars takes a minus sign for signed types; the digits alone are ours.
  if (text.empty() || text.front() == '-') return std::nullopt;
  T value{};
  const char* end = text.data() + text.size();
  const auto [at, error] = std::from_chars(text.data(), end, value, base);
  if (error != std::errc{} || at != end || value < low || value > high) return std::nullopt;
  return value;
}

// The decimal digits text begins with; empty when it begins with none.
constexpr std::string_view LeadingDigits(std::string_view text) {
  std::size_t n = 0;
  while (n < text.size() && text[n] >= '0' && text[n] <= '9') ++n;
  return text.substr(0, n);
}
