#include "kit_fixture.h"

#include <QApplication>
#include <QTest>
#include <QWidget>
#include <chrono>
#include <memory>

#include "config/app_settings.h"
#include "lang/lang.h"
#include "resources/bitmap.h"
#include "resources/container.h"
#include "resources/modules.h"
#include "resources/packed.h"
#include "support/temp_dir.h"
#include "support/ui_test.h"
#include "ui/kit/markup_text.h"
#include "util/startup.h"

std::vector<std::string>& PlayedSounds() {
  static std::vector<std::string> v;
  return v;
}
std::vector<std::string>& ShownNotes() {
  static std::vector<std::string> v;
  return v;
}

namespace {

// A picture of its own colour, fuchsia in the bottom-left corner.
std::string Picture(int w, int h, std::uint32_t rgb) {
  TRawBitmap b;
  b.Width = static_cast<std::uint32_t>(w);
  b.Height = static_cast<std::uint32_t>(h);
  b.BitsPerPixel = 24;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const std::uint32_t c = (x == 0 && y == h - 1) ? kFuchsia : rgb;
      b.Pixels += static_cast<char>(c & 0xFF);
      b.Pixels += static_cast<char>((c >> 8) & 0xFF);
      b.Pixels += static_cast<char>((c >> 16) & 0xFF);
    }
  return EncodeRawBitmap(b);
}

}  // namespace

void KitTest::SetUpTestSuite() {
  TestApp();
  static bool done = false;
  if (done) return;
  done = true;
  // The offscreen platform cannot raise windows or pass size hints and says
  // so for every dialog; nothing else is dropped.
  static QtMessageHandler previous = qInstallMessageHandler(
      [](QtMsgType type, const QMessageLogContext& context, const QString& message) {
        if (message.startsWith("This plugin does not support")) return;
        if (previous) previous(type, context, message);
      });
  SetAppName("QBSetup");
  static TempDir dir;
  const std::vector<TPackedItem> items = {
      {"32X32_OKI", PackEntry(Picture(32, 32, 0x00A000))},
      {"32X32_BUY", PackEntry(Picture(32, 32, 0x0000C0))},
      {"32X32_TEL", PackEntry(Picture(32, 32, 0xC00000))},
      {"QB_RECYCLE", PackEntry(Picture(52, 32, 0x808000))},
  };
  const std::string path = dir.file("pictures.res");
  WriteWholeFile(path, BuildContainer("", "PICTURES", items, "Kit tests;"));
  EXPECT_TRUE(LoadContainer(path));

  std::vector<std::string> texts(1000);
  texts[0] = "OK";
  texts[1] = "Cancel";
  texts[5] = "Help text five.";
  texts[50] = "Help";
  texts[164] = "Don't show this message again";
  texts[165] = "information";
  texts[166] = "confirmation";
  texts[167] = "warning";
  texts[168] = "error";
  texts[169] = "Stop!";
  texts[761] = "Cannot connect to Quillbox";
  texts[763] = " at *.";
  texts[764] = "Quillbox does not answer.";
  texts[776] = "Communication failed.";
  texts[783] = "Connecting to Quillbox...";
  texts[788] = "wait please...";
  LangSetTextTable(texts);

  SetMessageSoundPlayer(
      SoundsSettingPlayer([](const std::string& s) { PlayedSounds().push_back(s); }));
  SetMessageNoteHandler([](TPoint, const std::string& text) { ShownNotes().push_back(text); });
}

void KitTest::SetUp() {
  PlayedSounds().clear();
  ShownNotes().clear();
  ResetMarkupTextWidthMemo();
}

void KitTest::TearDown() {
  // An answer left unused is not the next test's, and it fails this one: the
  // message it was meant for never came.
  EXPECT_EQ(ForgetMessageAnswers(), 0u) << "a preset message answer was never used";
  QCoreApplication::processEvents();
  Application().FreeAll();
}

void WhenMessageReady(ModalScript& script, std::function<void(TWRN&)> act) {
  auto firstSeen = std::make_shared<std::chrono::steady_clock::time_point>();
  script.Add(
      "the message dialog",
      [firstSeen] {
        TWRN* d = OpenModal<TWRN>();
        if (!d) return false;
        // Keys go where the focus is: wait until the window manager has
        // activated the dialog and its first button has the focus (a
        // platform that never gives it gets three seconds).
        const auto now = std::chrono::steady_clock::now();
        if (*firstSeen == std::chrono::steady_clock::time_point()) *firstSeen = now;
        return !d->LastFocusedButton() || d->LastFocusedButton()->Focused() ||
               now - *firstSeen > std::chrono::seconds(3);
      },
      [act] {
        if (TWRN* d = OpenModal<TWRN>()) act(*d);
      });
}

TMessageResult ShowAndAct(const std::string& markup, std::function<void(TWRN&)> act) {
  ModalScript script(15000);
  WhenMessageReady(script, std::move(act));
  const TMessageResult r = ShowMessageBox(markup);
  EXPECT_TRUE(script.Finished()) << markup;
  return r;
}

void PressKey(TWRN& dialog, int qtKey) {
  QWidget* target = QApplication::focusWidget();
  if (!target || target->window() != dialog.Widget()) target = dialog.Widget();
  QTest::keyClick(target, static_cast<Qt::Key>(qtKey));
}
