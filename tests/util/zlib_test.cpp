#include "util/zlib.h"

#include <gtest/gtest.h>

#include <string>

TEST(Zlib, DeflateRoundTripsAtTheBestLevel) {
  const std::string data(5000, 'q');
  const std::string stream = Deflate(data);
  ASSERT_FALSE(stream.empty());
  EXPECT_EQ(static_cast<unsigned char>(stream[1]), 0xDA);  // the header's level: best
  std::string out;
  EXPECT_TRUE(InflateExact(stream, data.size(), out));
  EXPECT_EQ(out, data);
  EXPECT_TRUE(InflateUpTo(stream, data.size(), out));
  EXPECT_EQ(out, data);
}

// What each inflate refuses, with out left empty: exactly the size and
// nothing behind the stream for one, at most the limit for the other, which
// ignores padding behind the stream.
TEST(Zlib, InflateRefusesWhatDoesNotFit) {
  const std::string data = "call records, call records, call records";
  const std::string stream = Deflate(data);
  struct Case {
    std::string input;
    std::size_t size;  // expected size, or limit
    bool exact, upTo;
  };
  const Case cases[] = {
      {stream, data.size(), true, true},
      {stream, data.size() + 1, false, true},
      {stream, data.size() - 1, false, false},
      {stream + std::string(3, '\0'), data.size(), false, true},
      {stream.substr(0, stream.size() - 5), data.size(), false, false},
      {"not a zlib stream", data.size(), false, false},
      {"", 0, false, false},
      {stream, 1000000000, false, true},  // a claim no stream this short could reach
  };
  for (const auto& c : cases) {
    std::string out = "before";
    EXPECT_EQ(InflateExact(c.input, c.size, out), c.exact) << c.input.size() << " " << c.size;
    EXPECT_EQ(out, c.exact ? data : "");
    out = "before";
    EXPECT_EQ(InflateUpTo(c.input, c.size, out), c.upTo) << c.input.size() << " " << c.size;
    EXPECT_EQ(out, c.upTo ? data : "");
  }
}
