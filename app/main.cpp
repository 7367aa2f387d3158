// QBSetup: start-up, the main window and shutdown.
//
// Start-up runs on the main thread in a fixed order: the utility start-up
// step, the program folder redirection, the program's names, instance control
// (which may end the process before anything is shown), the application
// object, the settings (which end by starting the language layer), the main
// window, then the message loop until the main window closes. Closing the
// main window saves the settings once.
//
// "--demo" starts a simulated device inside the process, on a free loopback
// port, and fills the guide in for a TCP setup of it, so that the whole flow
// can be tried without hardware. The demonstration's address and port are
// never written into the settings file.
#include <QApplication>
#include <QScreen>
#include <QSocketNotifier>
#include <cstdio>
#include <memory>
#include <string>

#include "app/alt_folder.h"
#include "app/app_settings.h"
#include "app/close_signals.h"
#include "app/instance.h"
#include "lang/lang.h"
#include "sim/device.h"
#include "ui/kit/images.h"
#include "ui/lang/translate.h"
#include "ui/platform/qt_text.h"
#include "ui/setup/wizard.h"
#include "util/startup.h"

namespace {

// Half the width and half the height of the primary screen's work area.
TPoint WorkAreaCenter() {
  const QScreen* screen = QGuiApplication::primaryScreen();
  if (!screen) return {};
  const QRect area = screen->availableGeometry();
  return TPoint{area.width() / 2, area.height() / 2};
}

// The simulated device of the demonstration; null when it could not start
// (the guide then opens as usual and says so on standard error).
std::unique_ptr<qbsim::SimDevice> StartDemoDevice() {
  std::string error;
  // The same unit on a pseudo-terminal too, for RS232 Setup; without one
  // the demonstration still works over TCP.
  for (bool pty : {true, false}) {
    qbsim::SimOptions options;
    options.tcpAddress = "127.0.0.1";
    options.tcpPort = 0;
    options.pty = pty;
    auto device = std::make_unique<qbsim::SimDevice>(options);
    if (device->Start(&error)) return device;
  }
  std::fprintf(stderr, "QBSetup: the simulated device could not start: %s\n", error.c_str());
  return nullptr;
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
  // No display name: Qt would append it to every window title, and each
  // window's caption already is its whole title.
  QApplication::setApplicationName(ToQt(AppName()));
  // The guide hides itself while the settings window or the last message
  // shows; only closing the guide ends the program.
  QApplication::setQuitOnLastWindowClosed(false);
  InstallLumCursors();
  InstallLangHooks();
  SetLangFilePrefix(ProductName());

  AppSettings().Center = WorkAreaCenter();
  LoadAppSettings();

  std::unique_ptr<qbsim::SimDevice> demo;
  if (ParamPresent("--demo")) demo = StartDemoDevice();

  auto* wizard = new TWPG(nullptr);
  if (demo) {
    wizard->UseTcpDevice(demo->TcpAddress(), demo->TcpPort());
    if (!demo->PtyPath().empty()) wizard->OfferSerialPort(demo->PtyPath());
    wizard->RememberChoices = false;
  }
  Application().SetMainForm(wizard);
  wizard->Show();
  // The frame is known only now; the close handler measures the same way.
  wizard->CentreOn(AppSettings().Center);

  // A later start only knocks; this instance takes the knock and ignores it.
  QSocketNotifier knocks(InstanceSocket(), QSocketNotifier::Read);
  knocks.setEnabled(InstanceSocket() >= 0);
  QObject::connect(&knocks, &QSocketNotifier::activated, [] { AcceptInstanceMessages(); });

  const int signalPipe = InstallCloseSignals();
  QSocketNotifier closeRequests(signalPipe, QSocketNotifier::Read);
  closeRequests.setEnabled(signalPipe >= 0);
  QObject::connect(&closeRequests, &QSocketNotifier::activated, [wizard] {
    if (DrainCloseSignals()) wizard->RequestClose();
  });

  if (demo) {
    // Said once the program is ready, close signals included.
    std::fprintf(stderr, "QBSetup: demonstration with a simulated device at %s:%u%s%s\n",
                 demo->TcpAddress().c_str(), static_cast<unsigned>(demo->TcpPort()),
                 demo->PtyPath().empty() ? "" : " and on ", demo->PtyPath().c_str());
  }
  Application().Run();
  // The window is closed (link dropped, settings saved); free the windows
  // before the device they may still name goes.
  Application().FreeAll();
  demo.reset();
  ReleaseSettingsFile(0);
  return 0;
}
