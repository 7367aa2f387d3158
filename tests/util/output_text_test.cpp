#include "util/output_text.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>

namespace {

// Czech and Slovak text in the character sets a terminal may have: its own
// letters where the set has them, the base letter where it has not, quotes
// and dashes as ASCII where there are none.
TEST(OutputText, LettersInTheLocalesSetOrWithoutTheirAccent) {
  const std::string text =
      "P\xC5\x99\xC3\xADli\xC5\xA1 \xC5\xBElu\xC5\xA5ou\xC4\x8Dk\xC3\xBD "
      "\xE2\x80\x9E"
      "k\xC5\xAF\xC5\x88"
      "\xE2\x80\x9C \xC4\xBE";
  const struct {
    const char* codeset;
    std::string shown;
  } cases[] = {
      {"UTF-8", text},
      {"ISO-8859-2", "P\xF8\xEDli\xB9 \xBElu\xBBou\xE8k\xFD \"k\xF9\xF2\" \xB5"},
      {"CP1250", "P\xF8\xEDli\x9A \x9Elu\x9Dou\xE8k\xFD \x84k\xF9\xF2\x93 \xBE"},
      {"ISO-8859-1", "P\x72\xEDlis zlutou\x63k\xFD \"kun\" l"},
      {"ANSI_X3.4-1968", "Prilis zlutoucky \"kun\" l"},
  };
  for (const auto& c : cases) {
    SetOutputCodeset(c.codeset);
    EXPECT_EQ(ForOutput(text), c.shown) << c.codeset;
  }
  SetOutputCodeset("UTF-8");
  // A stray byte of broken UTF-8 never ends the text.
  SetOutputCodeset("ANSI_X3.4-1968");
  EXPECT_EQ(ForOutput("a\xC5"), "a?");
  SetOutputCodeset("UTF-8");
}

// The set of the locale the environment names, also of one this machine
// lacks; C, POSIX and no locale at all are ASCII.
TEST(OutputText, TheLocalesSetByItsName) {
  const char* names[] = {"LC_ALL", "LC_CTYPE", "LANG"};
  std::optional<std::string> saved[3];
  for (int i = 0; i < 3; ++i)
    if (const char* v = std::getenv(names[i])) saved[i] = v;
  const struct {
    const char* lcAll;
    const char* lang;
    const char* codeset;
  } cases[] = {{"", "cs_CZ.ISO-8859-2", "ISO-8859-2"}, {"", "C.UTF-8", "UTF-8"},
               {"sk_SK.UTF-8@euro", "C", "UTF-8"},     {"", "C", "ANSI_X3.4-1968"},
               {"", "POSIX", "ANSI_X3.4-1968"},        {"", "", "ANSI_X3.4-1968"}};
  for (const auto& c : cases) {
    setenv("LC_ALL", c.lcAll, 1);
    unsetenv("LC_CTYPE");
    setenv("LANG", c.lang, 1);
    EXPECT_EQ(LocaleCodeset(), c.codeset) << c.lcAll << " " << c.lang;
  }
  for (int i = 0; i < 3; ++i)
    if (saved[i])
      setenv(names[i], saved[i]->c_str(), 1);
    else
      unsetenv(names[i]);
}

}  // namespace
