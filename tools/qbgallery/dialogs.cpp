// The message dialog for a table of markups and the progress window at a
// few moments of its busy bar, saved as PNG files for the gallery.
#include "tools/qbgallery/dialogs.h"

#include <QApplication>
#include <QPixmap>
#include <QWidget>
#include <cstdio>

#include "lang/lang.h"
#include "lang/text_numbers.h"
#include "ui/kit/message_dialog.h"
#include "ui/kit/progress_window.h"
#include "ui/kit/worm_bar.h"
#include "ui/lang/translate.h"
#include "ui/platform/stdctrls.h"

namespace {

// Pending events are processed first so that layout and painting queued by Show or a new text
// reach the widget before grab() renders it. A failed write is printed and returned, not thrown,
// so the caller can go on with the next picture.
bool Save(QWidget* w, const std::string& path) {
  QCoreApplication::processEvents();
  const bool ok = w->grab().save(QString::fromStdString(path), "PNG");
  std::printf("%s %s\n", ok ? "wrote" : "could not write", path.c_str());
  return ok;
}

// File is only the middle of the file name: "WRN_info" with the tag "en" ends up as
// "WRN_info_en.png". Markup is a std::string because rows are joined at run time from language
// texts and button markups, so no pointer into a temporary is kept.
struct TGalleryMarkup {
  const char* File;
  std::string Markup;
};

}  // namespace

// folder is put before the names as it stands, so it must end with a slash.
bool DrawDialogs(const std::string& folder, const std::string& tag) {
  // Pictures of the gallery need no sound.
  SetMessageSoundPlayer([](const std::string&) {});
  SetProgressWindowTranslator([](TComponent* c) { LangTranslate(c); });
  const std::string text = LangLoaded() && LangText(kTextNoAnswer) != "???"
                               ? LangText(kTextNoAnswer)
                               : "<B>A message</B>\rin two lines";
  const std::vector<TGalleryMarkup> table = {
      {"WRN_info", "|I:I|T:" + text},
      {"WRN_question", "|I:?|T:Shall the settings be applied?" + OkCancelMarkup()},
      {"WRN_warning",
       "|I:!|T:<B>Careful:</B> the device restarts." + OkCancelCancelDefaultMarkup()},
      {"WRN_error", "|I:X|T:<C0000FF>Connection failed</C> at &lt;10.0.0.7&gt;."},
      {"WRN_stop", "|I:H|T:" + (LangLoaded() ? LangText(kTextTcpSetupDisabled)
                                             : std::string("TCP setup is disabled."))},
      {"WRN_picture_shift", "|I:i-\xA6QB_Recycle(4,6)|T:A picture moved by (4, 6)."},
      {"WRN_oki", "|I:i-\xA6Oki|T:All changes were made.|W:Done"},
      {"WRN_radio", "|I:?|T:Download method:|R:Passive\xA6+Active\xA6Off" + OkCancelMarkup()},
      {"WRN_checks", "|I:I|T:Options|C:+Erase the buffer\xA6Restart" + OkButtonMarkup()},
      {"WRN_optout", "|I:I|T:A note shown once." + DontShowAgainMarkup()},
      {"WRN_help", "|I:I|T:More about this in the help.|H:5"},
      {"WRN_countdown", "|I:!|T:The device restarts.|B:+OK\xA6-Wait[10]"},
      {"WRN_long", "|I:!|T:" + text + "\r" + text +
                       "\rThe third part of a long message, with &quot;entities&quot; "
                       "and a <I>slanted</I>, <U>underlined</U> and <C000080>dark red</C> word."},
      {"WRN_border", "|I:i-\xA6[\xA6QB_Reconnect|T:Reconnect the cable."},
  };
  bool ok = true;
  for (const auto& entry : table) {
    auto* dialog = new TWRN(entry.Markup);
    dialog->Show();
    // &= calls Save on every pass; ok = ok && Save(...) would skip the remaining pictures after
    // the first failure.
    ok &= Save(dialog->Widget(), folder + entry.File + "_" + tag + ".png");
    delete dialog;
  }

  // The progress window at three moments of its worm, drawn from the
  // worm's own numbers so that the pictures are the same on every run.
  auto* progress = new TWTP(nullptr, nullptr, "", "Buy");
  progress->SetPendingText(LangLoaded() ? LangText(kTextConnecting)
                                        : std::string("Connecting to Quillbox..."));
  // The timer handler is called directly after the text is set, so the picture does not depend on
  // when the timer would fire.
  progress->WTP_TimTimer(progress->WTP_Tim);
  // The bar's own animation is stopped, or it could draw over the frames set by hand below.
  // WormBar() may be null, hence the check.
  if (progress->WormBar()) progress->WormBar()->Stop();
  progress->WTP_Pnl_Prg0->Show();
  progress->WTP_Pnl_Prg1->Show();
  progress->Show();
  const TWormGeometry g =
      WormGeometry(progress->WTP_Img_Prg->Width(), progress->WTP_Img_Prg->Height());
  const double phases[] = {0.1, 0.45, 0.8};
  for (int i = 0; i < 3; ++i) {
    QImage frame(g.Width, g.Height, QImage::Format_RGB888);
    // A fixed phase gives the worm's position, so the first picture, WTP_1, is drawn for phase 0.1
    // on every run.
    DrawWormFrame(frame, g, WormPosition(g, phases[i]), ToQColor(clBtnFace), ToQColor(clHighlight));
    progress->WTP_Img_Prg->Picture().SetImage(frame);
    ok &= Save(progress->Widget(), folder + "WTP_" + std::to_string(i + 1) + "_" + tag + ".png");
  }
  progress->SetPendingText("I:Tel\rFirst line\r<B>Second</B> line");
  progress->WTP_TimTimer(progress->WTP_Tim);
  ok &= Save(progress->Widget(), folder + "WTP_icon_" + tag + ".png");
  delete progress;
  return ok;
}
