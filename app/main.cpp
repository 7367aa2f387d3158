// QBSetup: start-up, the main window and shutdown.
//
// Start-up runs on the main thread in a fixed order: the utility start-up
// step, the program folder redirection, the program's names, instance control
// (which may end the process before anything is shown), the application
// object, the settings (which end by starting the language layer), the main
// window, then the message loop until the main window closes. Closing the
// main window saves the settings once.
#include <QApplication>
#include <QCloseEvent>
#include <QLabel>
#include <QScreen>
#include <QSocketNotifier>
#include <QVBoxLayout>
#include <QWidget>

#include "app/alt_folder.h"
#include "app/app_settings.h"
#include "app/close_signals.h"
#include "app/instance.h"
#include "util/startup.h"
#include "util/text.h"

namespace {

QString FromCp1250(const std::string& text) { return QString::fromUtf8(Cp1250ToUtf8(text)); }

// Stands in for the setup wizard until it exists: a small window with the
// title whose closing does what the wizard's close handler does with the
// window's own values.
class TPlaceholderWindow : public QWidget {
 public:
  TPlaceholderWindow() {
    setWindowTitle(FromCp1250(AppTitle()));
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(new QLabel(FromCp1250(AppTitle()), this));
    resize(360, 120);
  }

  // Puts the window's centre (frame included) on the point; called once the
  // window is shown and its frame is known. The close handler reads the
  // centre the same way, so the position does not creep from run to run.
  void CenterOn(TPoint center) {
    const QRect frame = frameGeometry();
    move(center.X - frame.width() / 2, center.Y - frame.height() / 2);
  }

 protected:
  void closeEvent(QCloseEvent* event) override {
    const QRect frame = frameGeometry();
    AppSettings().Center = TPoint{frame.x() + frame.width() / 2, frame.y() + frame.height() / 2};
    SaveAppSettings(true);
    event->accept();
  }
};

// Half the width and half the height of the primary screen's work area.
TPoint WorkAreaCenter() {
  const QScreen* screen = QGuiApplication::primaryScreen();
  if (!screen) return {};
  const QRect area = screen->availableGeometry();
  return TPoint{area.width() / 2, area.height() / 2};
}

}  // namespace

int main(int argc, char** argv) {
  UtilStartup(argc, argv);
  RedirectProgramFolder();
  SetAppName("QBSetup");
  SetAppTitle("Quillbox Setup");
  SetProductName("Tarvon Pro");

  if (!InstanceControl()) return 0;

  QApplication app(argc, argv);
  QApplication::setApplicationName(FromCp1250(AppName()));
  QApplication::setApplicationDisplayName(FromCp1250(AppTitle()));

  AppSettings().Center = WorkAreaCenter();
  LoadAppSettings();

  TPlaceholderWindow window;
  window.show();
  window.CenterOn(AppSettings().Center);

  // A later start only knocks; this instance takes the knock and ignores it.
  QSocketNotifier knocks(InstanceSocket(), QSocketNotifier::Read);
  knocks.setEnabled(InstanceSocket() >= 0);
  QObject::connect(&knocks, &QSocketNotifier::activated, [] { AcceptInstanceMessages(); });

  const int signalPipe = InstallCloseSignals();
  QSocketNotifier closeRequests(signalPipe, QSocketNotifier::Read);
  closeRequests.setEnabled(signalPipe >= 0);
  QObject::connect(&closeRequests, &QSocketNotifier::activated, [&window] {
    if (DrainCloseSignals()) window.close();
  });

  QApplication::exec();
  ReleaseSettingsFile(0);
  return 0;
}
