// The one spelling of an address a person types, and the numeric spellings
// a resolver would read its own way, which are refused.
#include "util/address.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

namespace {

TEST(Address, SpellingsTable) {
  enum class T { Address, Name, Refused };
  struct {
    const char* text;
    T is;
  } cases[] = {
      {"127.0.0.1", T::Address},
      {"0.0.0.0", T::Address},
      {"255.255.255.255", T::Address},
      {"10.20.0.3", T::Address},
      // What a C library's reader takes for 127.0.71.8 or 127.0.71.1.
      {"127.0.71.010", T::Refused},
      {"127.18177", T::Refused},
      {"0x7f.0.71.1", T::Refused},
      {"2130724609", T::Refused},
      {"0x7f004701", T::Refused},
      {"0177.0.71.1", T::Refused},
      {"127.0.71.1.", T::Refused},
      {"01.2.3.4", T::Refused},
      {"1.2.3.4.5", T::Refused},
      {"256.1.1.1", T::Refused},
      {"1..2.3", T::Refused},
      {"example.123", T::Refused},
      {"localhost", T::Name},
      {"unit-7.example.org", T::Name},
      {"1e100.net", T::Name},
      {"cafe", T::Name},
      {"unit.example.", T::Name},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.text);
    EXPECT_EQ(IsDottedAddress(k.text), k.is == T::Address);
    EXPECT_EQ(LooksLikeAddress(k.text), k.is != T::Name);
    EXPECT_EQ(HostSpellingProblem(k.text).empty(), k.is != T::Refused);
  }
  EXPECT_FALSE(HostSpellingProblem("").empty());
}

TEST(Address, ReadsAndWritesTheValue) {
  std::uint32_t a = 7;
  ASSERT_TRUE(ParseDottedAddress("10.20.0.3", a));
  EXPECT_EQ(a, 0x0A140003u);
  EXPECT_EQ(DottedAddress(a), "10.20.0.3");
  EXPECT_FALSE(ParseDottedAddress("10.20.0.03", a));
  EXPECT_EQ(a, 0x0A140003u) << "left as it was";
}

}  // namespace
