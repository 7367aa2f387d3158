// qbgallery OUTDIR: draws the edit frames and the note window offscreen in
// every language the program carries and saves each as a PNG, so that one
// can look at what the user-interface layer draws without a display.
#include <QApplication>
#include <QDir>
#include <QPixmap>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>

#include "lang/lang.h"
#include "lang/text_numbers.h"
#include "tools/qbgallery/dialogs.h"
#include "tools/qbgallery/setup_windows.h"
#include "ui/kit/frames.h"
#include "ui/kit/images.h"
#include "ui/kit/note.h"
#include "ui/kit/whatsit.h"
#include "ui/lang/translate.h"
#include "ui/platform/qt_text.h"
#include "util/startup.h"

namespace {

class TGAL : public TForm {
 public:
  QB_CLASS(TGAL, TForm)
  explicit TGAL(TComponent* owner) : TForm(owner) { SetName("GAL"); }
};

bool Save(QWidget* w, const std::string& path) {
  QCoreApplication::processEvents();
  const bool ok = w->grab().save(QString::fromStdString(path), "PNG");
  std::printf("%s %s\n", ok ? "wrote" : "could not write", path.c_str());
  return ok;
}

// One host window with one frame on it, translated and saved.
bool DrawFrame(const std::string& folder, const std::string& tag, const char* what,
               const std::function<TFrame*(TForm*)>& make) {
  auto* form = new TGAL(nullptr);
  form->SetClientSize(400, 60);
  TFrame* frame = make(form);
  frame->SetParent(form);
  LangTranslate(form);
  form->Show();
  const bool ok = Save(frame->Widget(), folder + what + "_" + tag + ".png");
  delete form;
  return ok;
}

bool DrawAll(const std::string& folder, const std::string& tag) {
  bool ok = DrawFrame(folder, tag, "FCE", [](TForm* f) {
    auto* fce = new TFCE(f);
    fce->SetName("GAL_FCE_Req_BaudRate");
    fce->SetBounds(8, 8, 144, 21);
    fce->SetItems("300;600;1200;2400;4800;9600;19200;38400;57600;115200", 3);
    fce->SetValue("9600");
    return fce;
  });
  ok &= DrawFrame(folder, tag, "FCE_ro", [](TForm* f) {
    auto* fce = new TFCE(f);
    fce->SetName("GAL_FCE_roReq_Parity");
    fce->SetBounds(8, 8, 144, 21);
    fce->SetItems("N;O;E;M;S", 0);
    fce->SetValue("N");
    return fce;
  });
  ok &= DrawFrame(folder, tag, "FOK", [](TForm* f) {
    auto* bar = new TFOK(f);
    bar->SetName("GAL_FOK");
    return bar;
  });
  ok &= DrawFrame(folder, tag, "FPN", [](TForm* f) {
    auto* bar = new TFPN(f);
    bar->SetName("GAL_FPN");
    bar->FPN_Btn_Finish->Hide();
    return bar;
  });
  // The note window with the what's-it text of the OK button (text 9) or a
  // sample when no language is loaded.
  const std::string text = LangLoaded() && LangText(kTextOkWhatsit) != "???"
                               ? LangText(kTextOkWhatsit)
                               : std::string(
                                     "<B>OK</B>|Closes the window and keeps the changes; the "
                                     "<C0000FF>red</C> word is a colour tag.");
  TTHW* note = ShowNote(TPoint{40, 40}, text);
  const std::string path = folder + "THW_" + tag + ".png";
  const bool saved = note->THW_Img->Picture().SaveToFile(path);
  std::printf("%s %s\n", saved ? "wrote" : "could not write", path.c_str());
  delete note;
  ok &= DrawSetupWindows(folder, tag);
  return ok && saved;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: qbgallery OUTDIR\n");
    return 2;
  }
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  UtilStartup(argc, argv);
  SetAppName("QBSetup");
  SetAppTitle("Quillbox Setup");
  SetProductName(kProductName);
  QApplication app(argc, argv);
  std::string folder = argv[1];
  if (!folder.empty() && folder.back() != '/') folder += '/';
  if (!QDir().mkpath(QString::fromStdString(folder))) {
    std::fprintf(stderr, "qbgallery: cannot create %s\n", folder.c_str());
    return 1;
  }
  InstallLumCursors();
  InstallLangHooks();
  SetLangFilePrefix(ProductName());
  LangInit();  // the language data appended to QBSetup beside this program, when there

  bool ok = true;
  int drawn = 0;
  for (int i = 0; i < kLangCount; ++i) {
    if (!LangAvailable(i) || !LangLoad(LangRow(i).Code)) continue;
    LangRetranslateAll();
    ok &= DrawAll(folder, LangRow(i).Code);
    ok &= DrawDialogs(folder, LangRow(i).Code);
    ++drawn;
  }
  if (drawn == 0) {
    std::printf("no language data found beside the program: drawing the designed captions\n");
    ok &= DrawAll(folder, "design");
    ok &= DrawDialogs(folder, "design");
  }
  Application().FreeAll();
  return ok ? 0 : 1;
}
