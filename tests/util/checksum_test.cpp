/*
 * Pins the checksums to fixed values and checks that Unscramble reverses Scramble for any bytes,
 * zeros included. One text has many scrambled forms, so the tests compare the recovered text and
 * not the forms. The output starts as "junk" in several places to prove that it is replaced: by
 * the text on success, by an empty string on failure.
 */
#include "util/checksum.h"

#include <gtest/gtest.h>

#include <set>

TEST(Checksums, CheckValues) {
  EXPECT_EQ(Crc32("123456789"), 0xCBF43926u);
  EXPECT_EQ(Crc32Hex("123456789"), "CBF43926");
  EXPECT_EQ(Crc32Hex(""), "00000000");
  EXPECT_EQ(Crc16("123456789"), 0x6F91);
  EXPECT_EQ(Crc16(""), 0xFFFF);
}

TEST(Scrambling, RoundTrips) {
  const std::string texts[] = {"",
                               "A",
                               "00:1A:2B:3C:4D:5E",
                               std::string(300, 'x'),
                               "\xC8"
                               "esk\xFD text \x8A\x9E",
                               std::string("\0\x01\xFF", 3)};
  for (const auto& t : texts) {
    const std::string form = Scramble(t);
    ASSERT_FALSE(form.empty());
    std::string clear = "junk";
    ASSERT_TRUE(Unscramble(form, clear)) << form;
    EXPECT_EQ(clear, t);
  }
  std::string longText;
  // 37 is odd, so the products run through all 256 byte values before repeating, and 400 steps
  // cover each at least once.
  for (int i = 0; i < 400; ++i) longText.push_back(static_cast<char>((i * 37) & 0xFF));
  std::string clear;
  ASSERT_TRUE(Unscramble(Scramble(longText), clear));
  EXPECT_EQ(clear, longText);
}

TEST(Scrambling, FormsDifferButAgree) {
  std::set<std::string> forms;
  for (int i = 0; i < 8; ++i) forms.insert(Scramble("secret"));
  // Two calls may happen to give the same form, so only eight equal ones count as a failure.
  EXPECT_GT(forms.size(), 1u);
  for (const auto& f : forms) {
    std::string clear;
    EXPECT_TRUE(Unscramble(f, clear));
    EXPECT_EQ(clear, "secret");
    for (char ch : f) EXPECT_TRUE((ch >= '0' && ch <= '9') || (ch >= 'A' && ch <= 'Z')) << f;
  }
}

TEST(Scrambling, DamagedFormsFailEmpty) {
  const std::string form = Scramble("00:1A:2B:3C:4D:5E");
  int accepted = 0;
  const std::string symbols = "0123456789ABCDEFGHJKLMNPQRSTUVWXYZ";
  for (std::size_t i = 0; i < form.size(); ++i) {
    std::string damaged = form;
    // Moving 7 places round the 34 symbols always gives a different but valid one: "0" becomes
    // "7", and "Z" at 33 wraps to "6".
    damaged[i] = symbols[(symbols.find(form[i]) + 7) % symbols.size()];
    std::string clear = "junk";
    if (Unscramble(damaged, clear)) {
      ++accepted;
    } else {
      EXPECT_EQ(clear, "");
    }
  }
  EXPECT_LE(accepted, 1);  // "almost always fails"

  for (const char* bad : {"", "K", "not a form!", "\xFF\x00\x80", "ZZZZZZZZZZZZZZZZZZZZZZZZ"}) {
    std::string clear = "junk";
    EXPECT_FALSE(Unscramble(bad, clear)) << bad;
    EXPECT_EQ(clear, "");
  }
  std::string clear = "junk";
  EXPECT_FALSE(Unscramble(form.substr(0, form.size() / 2), clear));
  EXPECT_EQ(clear, "");
}
