// Message markup and the inline tags come from translators' texts and from
// parameters that carry device and user text. Any markup builds a dialog
// (without showing it) and draws, whatever its fields, tags and entities.
#include <QApplication>

#include <cstdlib>
#include <string>

#include "fuzz/fuzz_support.h"
#include "ui/kit/markup_text.h"
#include "ui/kit/message_dialog.h"
#include "ui/platform/graphics.h"

namespace {

void StartQt() {
  static int argc = 1;
  static char name[] = "fuzz_markup";
  static char* argv[] = {name, nullptr};
  static QApplication* app = [] {
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    return new QApplication(argc, argv);
  }();
  (void)app;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > 4096) return 0;  // messages are short; longer ones only cost time
  StartQt();
  const std::string markup(fuzz::Bytes(data, size));

  for (char key : std::string_view("TWIRCHBXYM")) (void)MarkupField(markup, key);
  {
    TWRN dialog(markup);
  }

  TBitmap bitmap;
  bitmap.SetSize(64, 48);
  TCanvas& canvas = bitmap.Canvas();
  ResetMarkupTextWidthMemo();
  const bool tags = HasMarkup(markup);
  const int width = MarkupTextWidth(markup, canvas, tags);
  QB_FUZZ_REQUIRE(width >= 0);
  DrawMarkupText(canvas, 2, 2, markup, 1, tags, true);
  return 0;
}
