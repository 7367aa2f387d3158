/*
 * Checks the text helpers of the code page 1250 layer, where one byte is one character: case
 * mapping, search and replace, trimming, splitting, entity decoding, time stamps and the
 * conversion to and from UTF-8. Each test stands alone and keeps no state for the next; what they
 * share are the word constants from cp1250_words.h, whose lower and upper forms must match byte
 * for byte. The larger rule sets are tables of cases run by one loop, which prints the failing
 * case. Bytes above ASCII appear here as hex escapes.
 */
#include "util/text.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "util/cp1250_words.h"

TEST(CaseMapping, RealWordsRoundTrip) {
  const std::pair<const char*, const char*> words[] = {
      {k_zlutoucky_lower, k_zlutoucky_upper},
      {k_pangram, k_pangram_upper},
      {k_slovak, k_slovak_upper},
      {k_polish, k_polish_upper},
  };
  for (const auto& [lower, upper] : words) {
    EXPECT_EQ(UpperText(lower), upper);
    EXPECT_TRUE(SameText(lower, upper));
  }
  // Only this word is also lowered back. The pangram and the Slovak sentence begin with a capital,
  // so lowering their upper-case forms would not return the original.
  EXPECT_EQ(LowerText(k_zlutoucky_upper), k_zlutoucky_lower);
}

TEST(CaseMapping, PairsAreExactInverses) {
  // The counter is an int because an unsigned char would wrap from 255 to 0 and the loop would not
  // end.
  for (int c = 0; c < 256; ++c) {
    const auto uc = static_cast<unsigned char>(c);
    const unsigned char up = UpperChar(uc);
    // A byte that changes must come back through the other function, so no two small letters may
    // share a capital: 0xE8 goes to 0xC8 and must return to 0xE8.
    if (up != uc) {
      EXPECT_EQ(LowerChar(up), uc) << c;
    }
    const unsigned char lo = LowerChar(uc);
    if (lo != uc) {
      EXPECT_EQ(UpperChar(lo), uc) << c;
    }
  }
  // Bytes without a pair stay as they are.
  for (int c : {0xDF, 0xF7, 0xFF, 0xD7, 0x80, int{'1'}, int{'['}}) {
    // 0xF7 and 0xFF lie 0x20 above 0xD7 and 0xDF, the usual distance between a small letter and
    // its capital, so a mapping by plain subtraction would fail here. '[' is the byte right after
    // 'Z'.
    EXPECT_EQ(UpperChar(static_cast<unsigned char>(c)), c);
    EXPECT_EQ(LowerChar(static_cast<unsigned char>(c)), c);
  }
}

TEST(SameTextTest, LengthAndCase) {
  EXPECT_TRUE(SameText("Halt", "HALT"));
  EXPECT_FALSE(SameText("Halt", "Halt "));
  EXPECT_TRUE(SameText("", ""));
}

TEST(StripDiacriticsTest, RealWords) {
  EXPECT_EQ(StripDiacritics(k_pangram), "Prilis zlutoucky kun");
  EXPECT_EQ(StripDiacritics(k_polish_upper), "ZAZOLC GESLA JAZN");
  EXPECT_EQ(StripDiacritics(k_slovak), "Lubostna basen osmich datlov");
  // Sharp s, multiplication and division signs, signs and ASCII stay.
  EXPECT_EQ(StripDiacritics("\xDF\xD7\xF7\xA7 az"), "\xDF\xD7\xF7\xA7 az");
}

TEST(FindTextTest, Cases) {
  struct Case {
    const char* needle;
    const char* text;
    // Positions count from 1, so 0 is free to mean "not found". A negative start counts back from
    // the end: -3 in six characters is position 4. n picks the occurrence, counted from start on.
    int start, n, expected;
  } cases[] = {
      {"b", "abcabc", 1, 1, 2},
      {"B", "abcabc", 1, 2, 5},  // without case, second occurrence
      {"b", "abcabc", 3, 1, 5},  // from a later start
      {"b", "abcabc", 1, 3, 0},  // no third one
      {"aa", "aaaa", 1, 2, 2},   // occurrences overlap
      {"aa", "aaaa", 1, 3, 3},
      {"c", "abcabc", -1, 1, 6},  // -1 is the last character
      {"a", "abcabc", -3, 1, 4},
      {"a", "abcabc", -100, 1, 1},  // far before the start: the whole text
      {"", "abc", 1, 1, 0},
      {"abcd", "abc", 1, 1, 0},
      {"c", "abc", 10, 1, 0},
      {k_zlutoucky_upper, k_pangram, 1, 1, 8},
  };
  // The last case also pins the unit. The first word and its blank take 7 bytes in the code page,
  // so the match is at 8; counted in UTF-8 bytes it would be at 11.
  for (const auto& c : cases)
    EXPECT_EQ(FindText(c.needle, c.text, c.start, c.n), c.expected)
        << c.needle << " in " << c.text << " from " << c.start << " #" << c.n;
}

TEST(ReplaceAllTest, Cases) {
  // The last argument asks for an exact match of case: with true the "AB" in the middle stays,
  // with false it is replaced too.
  EXPECT_EQ(ReplaceAll("ab", "abABab", "x", true), "xABx");
  EXPECT_EQ(ReplaceAll("ab", "abABab", "x", false), "xxx");
  EXPECT_EQ(ReplaceAll("aa", "aaaaa", "b", true), "bba");  // no overlap
  EXPECT_EQ(ReplaceAll("", "abc", "x", true), "abc");
  EXPECT_EQ(ReplaceAll("abcd", "abc", "x", true), "abc");
  EXPECT_EQ(ReplaceAll("a", "aXa", "a", true), "aXa");
  EXPECT_EQ(ReplaceAll("a", "aXa", "aa", true), "aaXaa");       // no rescan of the replacement
  EXPECT_EQ(ReplaceAll("\xE8", "\xC8\xE8", "c", false), "cc");  // Czech c with caron
}

TEST(TrimTest, BlanksAndControlsAtTheEnds) {
  EXPECT_EQ(Trim("  a b \t\r\n"), "a b");
  // The length is passed because the text starts with a zero byte; built from the bare pointer,
  // the string would be empty.
  EXPECT_EQ(Trim(std::string("\0\x01x\x1F", 4)), "x");
  EXPECT_EQ(Trim(" \t "), "");
  // Letters above ASCII are text, not blanks.
  EXPECT_EQ(Trim("\xA0\xE8 "), "\xA0\xE8");
}

TEST(TrimTest, OnlyTheBytesNamed) {
  EXPECT_EQ(Trim("  \t5 ", " "), "\t5");
  EXPECT_EQ(Trim("   ", " "), "");
  // The second argument is a set of bytes, not a suffix: the colon, the blank and the colon go one
  // by one until "t" stops the cut.
  EXPECT_EQ(TrimEnd("Port: :", ": "), "Port");
  EXPECT_EQ(TrimEnd(" a\r\n\r", "\r\n"), " a");
  EXPECT_EQ(TrimEnd("\r\n", "\r\n"), "");
}

TEST(HexDigitTest, BothCasesAndNothingElse) {
  EXPECT_EQ(HexDigit('0'), 0);
  EXPECT_EQ(HexDigit('9'), 9);
  EXPECT_EQ(HexDigit('a'), 10);
  EXPECT_EQ(HexDigit('F'), 15);
  // The characters just outside the three digit ranges, where an off-by-one would show. '\xC1' is
  // 'A' plus 0x80, so dropping the top bit would wrongly give 10.
  for (char c : {'g', 'G', '/', ':', '@', '`', ' ', '\xC1'}) EXPECT_EQ(HexDigit(c), -1) << c;
}

TEST(SplitLinesTest, AKeptEmptyLastLine) {
  // Texts whose breaks separate lines (a message, a menu screen) keep the
  // empty line after a trailing break; files do not.
  using V = std::vector<std::string>;
  // The outer parentheses keep the macro from taking the comma inside the braces as the start of
  // another argument.
  EXPECT_EQ(SplitLines("a\r", true), (V{"a", ""}));
  EXPECT_EQ(SplitLines("a\r"), (V{"a"}));
  EXPECT_EQ(SplitLines("", true), (V{""}));
  EXPECT_EQ(SplitLines(""), V{});
  // CR LF is one break and the CR behind it a second, which leaves one empty line between "a" and
  // "b".
  EXPECT_EQ(SplitLines("a\r\n\rb", true), (V{"a", "", "b"}));
}

TEST(SplitAtTest, EveryPartEmptyOnesIncluded) {
  using V = std::vector<std::string>;
  EXPECT_EQ(SplitAt("a|b", '|'), (V{"a", "b"}));
  // The number of parts is the number of separators plus one: three bars give four parts, and an
  // empty text gives one empty part.
  EXPECT_EQ(SplitAt("|a||", '|'), (V{"", "a", "", ""}));
  EXPECT_EQ(SplitAt("", '|'), V{""});
  EXPECT_EQ(SplitAt("a,b", '|'), V{"a,b"});
}

TEST(TokenTest, TakeAndIndex) {
  std::string list = "COM1\rCOM2\r";
  EXPECT_EQ(TakeToken(list, "\r"), "COM1");
  EXPECT_EQ(list, "COM2\r");
  EXPECT_EQ(TakeToken(list, "\r"), "COM2");
  EXPECT_EQ(list, "");
  list = "last";
  // Without a separator the whole rest is the token and the list ends up empty, so a caller can
  // loop until the list is empty.
  EXPECT_EQ(TakeToken(list, ";"), "last");
  EXPECT_EQ(list, "");

  // The index counts from 1 and ignores case; 0 means that no whole entry matches, as for "Hal"
  // below.
  EXPECT_EQ(TokenIndex("halt", "Foo\rHalt\r", "\r"), 2);
  EXPECT_EQ(TokenIndex("foo", "Foo\rHalt", "\r"), 1);
  EXPECT_EQ(TokenIndex("Hal", "Foo\rHalt\r", "\r"), 0);
  EXPECT_EQ(TokenIndex("x", "", "\r"), 0);
  EXPECT_EQ(TokenIndex("", "a\r\rb\r", "\r"), 2);  // an empty entry is an entry
}

// Up to 255 the number is the byte itself. Above that there are two kinds of failure: a question
// mark for a character without a byte of its own, and no value at all, on which DecodeEntities
// leaves the source text standing.
TEST(DecodeEntityTest, NumericRules) {
  struct Case {
    const char* name;
    int expected;  // -1: nothing
  } cases[] = {
      {"#13", 13},
      {"#200", 0xC8},
      {"#0", 0},
      {"#255", 255},
      {"#256", -1},
      {"#300", -1},
      {"#8364", 'E'},
      {"#8211", 0x96},
      {"#8230", 0x85},
      {"#8208", '?'},
      {"#8363", '?'},
      {"#8365", -1},
      {"#8207", '?'},
      {"#x41", -1},
      {"#", -1},
      {"#12a", -1},
      {"#99999999999999999999", -1},
  };
  for (const auto& c : cases) {
    const auto got = DecodeEntity(c.name);
    // "#0" decodes to the valid value 0, so a missing result has to be told by has_value, not by
    // the value.
    if (c.expected < 0) {
      EXPECT_FALSE(got.has_value()) << c.name;
    } else {
      // ASSERT leaves the test at once, so an empty result is not dereferenced on the next line.
      ASSERT_TRUE(got.has_value()) << c.name;
      EXPECT_EQ(*got, c.expected) << c.name;
    }
  }
}

// Case decides where two letters differ by it, as in "Aacute" and "aacute", yet "AMP" and "AACUTE"
// are found as well. "Beta" is a known name without a byte and gives a question mark; "nosuch"
// gives nothing.
TEST(DecodeEntityTest, NamedRules) {
  struct Case {
    const char* name;
    int expected;
  } cases[] = {
      {"amp", '&'},     {"AMP", '&'},     {"Amp", '&'},     {"euro", 'E'},    {"hearts", 0xA6},
      {"Aacute", 0xC1}, {"aacute", 0xE1}, {"AACUTE", 0xC1}, {"Scaron", 0x8A}, {"scaron", 0x9A},
      {"nbsp", ' '},    {"beta", 0xDF},   {"Beta", '?'},    {"mu", 0xB5},     {"ndash", 0x96},
      {"quot", '"'},    {"lt", '<'},      {"gt", '>'},      {"Yuml", 'Y'},    {"yuml", 'y'},
      {"Oelig", 'O'},   {"trade", 0x99},  {"nosuch", -1},   {"a", -1},        {"", -1},
  };
  for (const auto& c : cases) {
    const auto got = DecodeEntity(c.name);
    if (c.expected < 0) {
      EXPECT_FALSE(got.has_value()) << c.name;
    } else {
      ASSERT_TRUE(got.has_value()) << c.name;
      EXPECT_EQ(*got, c.expected) << c.name;
    }
  }
}

TEST(DecodeEntitiesTest, Cases) {
  struct Case {
    const char* in;
    const char* out;
  } cases[] = {
      {"&#13;&#10;", "\r\n"},
      {"a&amp;b", "a&b"},
      {"&amp;lt;", "&lt;"},  // a decoded ampersand starts nothing
      {"&#300; &nosuch;", "&#300; &nosuch;"},
      {"&a; x", "&a; x"},  // one-character name: ";" too close
      {"<b title=&amp;>&amp;</b>", "<b title=&amp;>&</b>"},
      {"< &amp;", "< &"},  // "<" without ">" opens no tag
      {"&amp", "&amp"},    // no ";" at all
      {"&&amp;", "&&"},
      {"x &euro; &hearts;", "x E \xA6"},
  };
  for (const auto& c : cases) {
    std::string text = c.in;
    // Decodes in place, hence the copy of the input. Entities inside a tag, between "<" and ">",
    // stay coded.
    DecodeEntities(text);
    EXPECT_EQ(text, c.out) << c.in;
  }
}

// UTC whatever the machine's zone, seconds with leading zeros.
TEST(IsoUtcTimeTest, UtcToTheSecond) {
  EXPECT_EQ(IsoUtcTime(0), "1970-01-01T00:00:00Z");
  // The time of day is 22625 seconds past midnight: 6 hours (21600), 17 minutes (1020) and 5
  // seconds.
  EXPECT_EQ(IsoUtcTime(1797747425), "2026-12-20T06:17:05Z");
}

TEST(Cp1250Utf8, RoundTripAndReplacement) {
  const std::string pangramUtf8 =
      "P\xC5\x99\xC3\xADli\xC5\xA1 \xC5\xBElu\xC5\xA5ou\xC4\x8Dk\xC3\xBD k\xC5\xAF\xC5\x88";
  EXPECT_EQ(Cp1250ToUtf8(k_pangram), pangramUtf8);
  EXPECT_EQ(Utf8ToCp1250(pangramUtf8), k_pangram);
  // Every assigned byte survives the round trip.
  for (int c = 1; c < 256; ++c) {
    const std::string one(1, static_cast<char>(c));
    // Bytes the code page leaves unassigned map to the replacement character U+FFFD and cannot
    // come back, so they are skipped.
    if (Cp1250ToUnicode(static_cast<unsigned char>(c)) == 0xFFFD) continue;
    EXPECT_EQ(Utf8ToCp1250(Cp1250ToUtf8(one)), one) << c;
  }
  EXPECT_EQ(Utf8ToCp1250("\xE2\x82\xAC"), "\x80");   // euro sign
  EXPECT_EQ(Utf8ToCp1250("\xE6\x97\xA5 x"), "? x");  // CJK: not in the code page
  EXPECT_EQ(Utf8ToCp1250("\xF0\x9F\x98\x80"), "?");  // emoji
  EXPECT_EQ(Utf8ToCp1250("a\xC5"), "a?");            // cut-off sequence
  // A lead byte without its continuation costs one question mark and must not swallow the "z"
  // behind it.
  EXPECT_EQ(Utf8ToCp1250("\xFF\xC5z"), "??z");       // invalid bytes
}
