// The console side of the exchange seam: what a message markup shows as text.
#include "device/console_ui.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

namespace {

TEST(MarkupPlainText, Table) {
  struct {
    std::string markup;
    std::string text;
    char icon;
  } cases[] = {
      {"Cannot open COM3|I:X", "Cannot open COM3", 'X'},
      {"|T:<B>Bold</B> and <C0000FF>red</C>|I:i-\xA6Oki", "Bold and red", 0},
      {"Line one\rLine two|I:!", "Line one\rLine two", '!'},
      {"a &lt; b &amp; c", "a < b & c", 0},
      {"x<y and z>w", "xw", 0},     // a tag runs to the next ">"
      {"x <y\rz>", "x <y\rz>", 0},  // ... but only within one line
      {"x<>y", "x<>y", 0},          // too short to be a tag
      {"up^down", "up down", 0},
      {"skipped|W:Title|T:shown|I:H", "shown", 'H'},
      {"|I:Oki|T:done", "done", 0},
      {"", "", 0},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(MarkupPlainText(c.markup), c.text) << c.markup;
    EXPECT_EQ(MarkupIconCode(c.markup), c.icon) << c.markup;
  }
  EXPECT_EQ(InlinePlainText("I:32x32_Buy\r<B>Connecting...</B>"), "Connecting...");
}

TEST(ConsoleExchangeUi, PrintsTitleWordTextAndUtf8) {
  std::FILE* out = std::tmpfile();
  ASSERT_NE(out, nullptr);
  TConsoleExchangeUi ui(
      [](int n) { return n == 168 ? std::string("chyba") : "#" + std::to_string(n); },
      [](std::string_view m) { return std::string(m); }, out);
  ui.ShowMessage(
      "Port \x8A"
      "COM1 nelze otev\xF8\xEDt\rdruh\xFD \xF8\xE1"
      "dek|I:X");
  ui.ShowMessage("");
  std::rewind(out);
  char buf[256] = {};
  std::size_t n = std::fread(buf, 1, sizeof buf - 1, out);
  std::fclose(out);
  EXPECT_EQ(std::string(buf, n),
            "chyba: Port \xC5\xA0"
            "COM1 nelze otev\xC5\x99\xC3\xADt\ndruh\xC3\xBD \xC5\x99\xC3\xA1"
            "dek\n");
  EXPECT_EQ(ui.LastIcon, 'X');
}

}  // namespace
