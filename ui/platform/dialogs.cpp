/*
 * Runs Qt's file dialog modally, set up for the kind of choice asked, and converts the path
 * between file-system bytes and Qt's strings on the way in and out.
 */
#include "ui/platform/dialogs.h"

#include <QFile>
#include <QFileDialog>
#include <QStringList>

#include "ui/platform/forms.h"
#include "ui/platform/qt_text.h"

std::function<bool(TChooserKind, const std::string&, std::string&)> TestChooserHook;

bool ChooseFileOrFolder(TCustomForm* owner, TChooserKind kind, const std::string& title,
                        const std::vector<std::string>& filters, std::string& path) {
  // Answered before any dialog is built; the hook sees neither owner nor filters.
  if (TestChooserHook) return TestChooserHook(kind, title, path);
  QStringList list;
  for (const std::string& f : filters) list << ToQt(f);
  QFileDialog dialog(owner ? owner->Widget() : nullptr, ToQt(title),
                     QFile::decodeName(QByteArray::fromStdString(path)));
  dialog.setNameFilters(list);
  switch (kind) {
    case TChooserKind::OpenFile:
      dialog.setFileMode(QFileDialog::ExistingFile);
      dialog.setAcceptMode(QFileDialog::AcceptOpen);
      break;
    case TChooserKind::SaveFile:
      // AnyFile also accepts a name that does not exist yet.
      dialog.setFileMode(QFileDialog::AnyFile);
      dialog.setAcceptMode(QFileDialog::AcceptSave);
      break;
    // No accept mode is set here, so Qt's default, AcceptOpen, applies.
    case TChooserKind::Folder:
      dialog.setFileMode(QFileDialog::Directory);
      dialog.setOption(QFileDialog::ShowDirsOnly, true);
      break;
  }
  // path is written only past this point, so cancelling leaves the caller's start value intact.
  if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return false;
  path = QFile::encodeName(dialog.selectedFiles().first()).toStdString();
  return true;
}
