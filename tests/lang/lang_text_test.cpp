// Texts by number and composed messages on a text table set directly.
#include <gtest/gtest.h>

#include "lang/lang.h"
#include "util/startup.h"

namespace {

// Runs first in its binary (ctest runs every case in a process of its own).
TEST(LangTextBeforeLoad, TextZeroReadsOkAndOthersAreMissing) {
  // The expectations below hold only while no table exists in this process, so the case skips
  // itself when one was set earlier.
  if (LangLoaded()) GTEST_SKIP() << "a text table exists already in this process";
  EXPECT_EQ(LangText(0), "OK");
  EXPECT_EQ(LangText(1), "???");
  EXPECT_EQ(LangText(-1), "???");
  // The second caption is text 1, so its missing mark shows up inside the markup; HelpCaption
  // answers a missing text with an empty string instead.
  EXPECT_EQ(OkCancelMarkup(), "|B:+OK\xA6-???");
  EXPECT_EQ(HelpCaption(), "");
  EXPECT_EQ(DayWord(3), "days");
  EXPECT_EQ(WeekdayAbbrev(1), "Mo");
}

class LangTextTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::vector<std::string> t(900);
    t[0] = "OK";
    t[1] = "Cancel";
    t[2] = "Press Txt(13) or Txt(1)";
    t[3] = "Nested: Txt(2)!";
    t[4] = "Loop A Txt(5)";
    t[5] = "Loop B Txt(4)";
    t[6] = "Self Txt(6) end";
    // All of these stay as written, the last for want of its closing bracket. Since Txt(0) is not
    // expanded either, text 2 gets its "OK" from entry 13.
    t[7] = "Bad Txt(x) Txt(0) Txt() Txt(-1) Txt(1";
    t[8] = "Line one\xA6line two";
    t[9] = "&#65;&lt; <A href=\"x&amp;y\"> &amp;";
    t[10] = "Copy * to *.";
    t[11] = "Price *";
    t[13] = "OK";
    t[50] = "Help";
    t[164] = "Don't show this message again";
    t[225] = "SuMoTuWeThFrSa??";
    t[490] = "day";
    t[491] = "days (2-4)";
    t[492] = "days (5+)";
    t[859] =
        "January;February;March;April;May;June;July;August;September;October;November;December";
    // The literal is split because a hex escape takes all hex digits that follow: joined, \xA6
    // would swallow the F of "File".
    t[890] =
        "<B><C000080>*</B></C>\xA6"
        "File write error.";
    LangSetTextTable(t);
  }
};

// A reference to a text still being expanded is left as it stands, which ends the recursion: 4
// opens 5, and 5 keeps its Txt(4).
TEST_F(LangTextTest, ReferencesExpandRecursivelyAndAlwaysEnd) {
  const struct {
    int n;
    const char* expected;
  } cases[] = {
      {2, "Press OK or Cancel"},
      {3, "Nested: Press OK or Cancel!"},
      {4, "Loop A Loop B Txt(4)"},
      {5, "Loop B Loop A Txt(5)"},
      {6, "Self Txt(6) end"},
      {7, "Bad Txt(x) Txt(0) Txt() Txt(-1) Txt(1"},
      {8, "Line one\rline two"},
      {9, "A< <A href=\"x&amp;y\"> &"},
      {12, ""},
      {900, "???"},
      {-5, "???"},
  };
  for (const auto& c : cases) EXPECT_EQ(LangText(c.n), c.expected) << "text " << c.n;
}

// Each * takes the next value after "*:", with \r between values. An inserted value is not
// searched again, so a* and b give "Copy a* to b.", and a * left without a value stays.
TEST_F(LangTextTest, MessagesFillParametersInOrder) {
  const struct {
    const char* source;
    const char* expected;
  } cases[] = {
      {"890|*:/tmp/a.txt", "<B><C000080>/tmp/a.txt</B></C>\rFile write error."},
      {"10|*:a.txt\rb.txt", "Copy a.txt to b.txt."},
      {"10|*:a*\rb", "Copy a* to b."},
      {"10|*:only", "Copy only to *."},
      {"11|*:10 and 11", "Price 10 and 11"},
      {"11|B:+Yes|*:5", "Price 5|B:+Yes"},
      {"Plain\xA6text &amp; more", "Plain\rtext & more"},
      {"Sum is *,*:42", "Sum is 42"},
      {"2", "Press OK or Cancel"},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(LangMessage(c.source), c.expected) << c.source;
}

TEST_F(LangTextTest, FixedNumberHelpers) {
  EXPECT_EQ(OkButtonMarkup(), "|B:OK");
  EXPECT_EQ(OkCancelMarkup(), "|B:+OK\xA6-Cancel");
  EXPECT_EQ(OkCancelCancelDefaultMarkup(), "|B:OK\xA6+-Cancel");
  EXPECT_EQ(HelpCaption(), "Help");
  EXPECT_EQ(DontShowAgainMarkup(), "|C:Don't show this message again");

  const struct {
    int count;
    const char* word;
  } days[] = {{1, "day"},       {2, "days (2-4)"}, {3, "days (2-4)"}, {4, "days (2-4)"},
              {0, "days (5+)"}, {5, "days (5+)"},  {7, "days (5+)"},  {-3, "day"}};
  // Zero shares the form of 5 and more, while -3 takes the singular.
  for (const auto& d : days) EXPECT_EQ(DayWord(d.count), d.word) << d.count;

  EXPECT_EQ(WeekdayAbbrev(0), "Su");
  EXPECT_EQ(WeekdayAbbrev(6), "Sa");
  EXPECT_EQ(WeekdayAbbrev(7), "??");
  EXPECT_EQ(WeekdayAbbrev(-1), "??");
  EXPECT_EQ(MonthName(1), "January");
  EXPECT_EQ(MonthName(12), "December");
  EXPECT_EQ(MonthName(13), "???");
  EXPECT_EQ(MonthName(0), "???");
}

TEST_F(LangTextTest, MissingFixedTextsFallBackToBuiltIns) {
  // This table ends after entry 0, so the words come from the built-in ones, which have a single
  // plural for 9 and a short month name.
  LangSetTextTable({"OK"});
  EXPECT_EQ(DayWord(1), "day");
  EXPECT_EQ(DayWord(9), "days");
  EXPECT_EQ(WeekdayAbbrev(3), "We");
  EXPECT_EQ(MonthName(2), "FEB");
  EXPECT_EQ(HelpCaption(), "");
}

TEST(LangSectionIndex, ReadsSectionsAndKeysAndSkipsBadLines) {
  LangLoadSectionIndex({"[APP] 0 1", "[WPG] 2 2", "[BAD] x 3", "ACT_OK 0", "FTB_FROM.FTB_LAB 52",
                        "BROKEN", "WPG 17", "NUM x", ""});
  // ASSERT ends the case on a wrong size, since index 1 below would read past a shorter list.
  ASSERT_EQ(LangSections().size(), 2u);
  EXPECT_EQ(LangSections()[1].Name, "[WPG]");
  EXPECT_EQ(LangSections()[1].First, 2);
  ASSERT_EQ(LangKeys().size(), 3u);
  EXPECT_EQ(LangKeys()[1].Key, "FTB_FROM.FTB_LAB");
  EXPECT_EQ(LangKeys()[1].Number, 52);
  EXPECT_EQ(LangKeys()[2].Key, "WPG");
}

TEST(LangTable, RowsAndCodesAreCaseSensitive) {
  EXPECT_EQ(LangIndex("en"), 2);
  EXPECT_EQ(LangIndex("EN"), -1);
  EXPECT_STREQ(LangRow(0).DisplayName,
               "\xC8"
               "esk\xFD (Czech)");
  EXPECT_STREQ(LangRow(4).Shortcut, "Alt+Shift+S");
  EXPECT_FALSE(LangLoad("de"));
}

}  // namespace
