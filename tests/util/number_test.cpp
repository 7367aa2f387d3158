/*
 * Checks that ParseNumber accepts a text only if all of it is digits of the base and the value
 * lies in the given range, and otherwise returns no value. LeadingDigits is the lenient partner
 * that takes just the digits at the start.
 */
#include "util/number.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <optional>

TEST(ParseNumber, DigitsOnlyWithinTheRange) {
  struct Case {
    const char* text;
    std::optional<int> expected;  // range 10 ... 65535
  };
  // Leading zeros are allowed and do not make the number octal. The twenty nines overflow the type
  // and must be refused, not wrapped.
  const Case cases[] = {
      {"10", 10},
      {"65535", 65535},
      {"0042", 42},
      {"9", std::nullopt},
      {"65536", std::nullopt},
      {"", std::nullopt},
      {"+12", std::nullopt},
      {"-12", std::nullopt},
      {" 12", std::nullopt},
      {"12 ", std::nullopt},
      {"12a", std::nullopt},
      {"1F", std::nullopt},
      {"0x1F", std::nullopt},
      {"99999999999999999999", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(ParseNumber(c.text, 10, 65535), c.expected) << c.text;
}

TEST(ParseNumber, TheWholeRangeOfTheTypeAndNoMore) {
  constexpr auto kMax = std::numeric_limits<std::uint32_t>::max();
  EXPECT_EQ(ParseNumber<std::uint32_t>("4294967295", 0, kMax), kMax);
  // Wrapped to 32 bits this would be 0, which is in range, so the overflow has to be noticed while
  // the digits are read.
  EXPECT_EQ(ParseNumber<std::uint32_t>("4294967296", 0, kMax), std::nullopt);
  EXPECT_EQ(ParseNumber<std::int8_t>("127", 0, 127), 127);
  EXPECT_EQ(ParseNumber<std::int8_t>("128", 0, 127), std::nullopt);
  // A signed type still takes no sign: the callers that allow one strip it.
  EXPECT_EQ(ParseNumber<int>("-1", -5, 5), std::nullopt);
}

TEST(ParseNumber, HexadecimalDigitsOfEitherCase) {
  EXPECT_EQ(ParseNumber("1f", 0, 255, 16), 31);
  EXPECT_EQ(ParseNumber("FF", 0, 255, 16), 255);
  EXPECT_EQ(ParseNumber("100", 0, 255, 16), std::nullopt);
  EXPECT_EQ(ParseNumber("0x1F", 0, 255, 16), std::nullopt);
  EXPECT_EQ(ParseNumber("1G", 0, 255, 16), std::nullopt);
}

TEST(LeadingDigits, TheRunAtTheStart) {
  EXPECT_EQ(LeadingDigits("123.4"), "123");
  EXPECT_EQ(LeadingDigits("x1"), "");
  EXPECT_EQ(LeadingDigits(""), "");
  // The result is text, so the zeros stay.
  EXPECT_EQ(LeadingDigits("0042"), "0042");
}
