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
// can be tried without hardware (app/demo.h). The demonstration's address
// and port are never written into the settings file, and it contacts no
// address outside this computer.
#include <QApplication>
#include <QScreen>
#include <QSocketNotifier>
#include <cstdio>
#include <memory>
#include <string>

#include "app/close_signals.h"
#include "app/demo.h"
#include "app/instance.h"
#include "config/alt_folder.h"
#include "config/app_settings.h"
#include "device/change_log.h"
#include "lang/lang.h"
#include "ui/kit/images.h"
#include "ui/kit/message_dialog.h"
#include "ui/lang/translate.h"
#include "ui/platform/qt_text.h"
#include "ui/setup/find_units.h"
#include "ui/setup/units_window.h"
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

// The text of --help, which is also the source of the manual page; the
// "Halt" parameter stays a word without dashes, as the program always knew it.
const char kHelp[] = R"(Usage: QBSetup [Halt] [--demo] [--units] [--help] [--version] [Qt options]

Quillbox Setup: the setup guide for a Quillbox, the buffer that collects a
telephone exchange's call records on its RS232 input and hands them on over
TCP/IP. The guide reaches the device's service menu over a serial cable (the
device in its setup mode) or over TCP, shows its settings beside the ones you
want, and types the menu commands that change them.

Options:
  Halt          end at once: with another instance of this copy running,
                tell it so and end; otherwise write "Halted from param." to
                the log and end, without a window
  --demo        start a simulated Quillbox inside the program on a free
                loopback port and fill the guide in for a TCP setup of it;
                its address and port are never saved
  --units       open the Units window instead of the guide: the units of a
                network, a hosts file or a backup folder in one table, to
                read, back up, configure and restore many at once (with
                --demo: the simulated unit)
  --help        this text
  --version     the version of QBSetup
Qt's own options (-platform NAME, -display DISPLAY, ...) work as usual.

One instance runs per program folder: a second start of the same copy ends
at once with code 0. A second start with --units asks the running one for
its Units window first: it comes forward, or the guide opens one when it is
not busy. SIGTERM, SIGINT and SIGHUP close the window the ordinary way (the
link is dropped and the settings are saved).

Exit status:
  0                 the window was closed, another instance of this copy
                    runs, or Halt was given
  134               Qt could not start: no display was found
                    (QT_QPA_PLATFORM=offscreen runs the program without one)

Serial ports:
  A serial port belongs to a group, on Debian and Ubuntu usually dialout;
  only its members may open it. When the guide cannot open a port for lack
  of rights, its message names the group. Join it with
  "sudo adduser $USER dialout" and log in again.

Environment:
  LANG              the language of a first start, while no settings file
                    exists: cs gives Czech, sk Slovak, anything else (C and
                    POSIX too) English; LC_ALL and then LC_MESSAGES come
                    first when they are set. Afterwards the language button
                    decides and the settings file keeps the choice.
  QBSETUP_FIND_NETWORKS
                    the networks "Find units..." and the Units window
                    search instead of those
                    of this computer's interfaces, separated by commas
                    (10.0.5.0/24, 10.0.9.7, 10.0.9.20-40)
  XDG_CONFIG_HOME   the per-user folder, by default ~/.config
  QT_QPA_PLATFORM   offscreen runs the program without a display

Files:
  QBSetup.INI       the settings: language, window position, the last port,
                    address, model, setup method and download mode. Read at
                    start, written once when the window closes.
  QBSetup.LOG       events that have no window (instance control, files that
                    cannot be read), one time-stamped line each.
  ~/.config/QBSetup/
                    where both files live ($XDG_CONFIG_HOME/QBSetup/ when
                    that is set). A copy of the program in a folder of its
                    own that the user may write to keeps them beside itself
                    instead (portable use); an installed program (below /usr
                    or /opt) never does.
  test_qbc.txt      every byte exchanged with the device, in the current
                    folder, while the setting Diag in [CFG OPTIONS] is above 0.

Examples:
  QBSetup           open the setup guide
  QBSetup --demo    try the guide against a simulated device
  QBSetup --units   the Units window, for many units at once
  QBSetup Halt      end without a window
)";

}  // namespace

int main(int argc, char** argv) {
  UtilStartup(argc, argv);
  // Answered before instance control, so that they work beside a running
  // instance too.
  if (ParamPresent("--help")) {
    std::fputs(kHelp, stdout);
    return 0;
  }
  if (ParamPresent("--version")) {
    std::fputs("QBSetup " QB_VERSION "\n", stdout);
    return 0;
  }
  RedirectProgramFolder();
  SetAppName("QBSetup");
  SetAppTitle("Quillbox Setup");
  SetProductName(kProductName);

  if (!InstanceControl()) return 0;

  QApplication app(argc, argv);
  // No display name: Qt would append it to every window title, and each
  // window's caption already is its whole title.
  QApplication::setApplicationName(ToQt(AppName()));
  // Lets the desktop match the windows to the installed desktop entry, and
  // so show its icon, drawn like the windows' own, in task bars and docks.
  QGuiApplication::setDesktopFileName(QStringLiteral(QB_APP_ID));
  // The guide hides itself while the settings window or the last message
  // shows; only closing the guide ends the program.
  QApplication::setQuitOnLastWindowClosed(false);
  InstallLumCursors();
  InstallLangHooks();
  SetLangFilePrefix(ProductName());

  AppSettings().Center = WorkAreaCenter();
  LoadAppSettings();
  SetMessageSoundPlayer(SoundsSettingPlayer(PlayDesktopSound));
  // The changes typed from the settings window go to the change log, named
  // by how the program was started (a demonstration says so).
  std::string command = AppName();
  for (int i = 1; i < argc; ++i) (command += ' ') += argv[i];
  StartChangeLog(command);

  std::unique_ptr<qbsim::SimDevice> demo;
  if (ParamPresent("--demo")) demo = StartDemoDevice();

  TCustomForm* main_form = nullptr;
  TWPG* wizard = nullptr;
  if (ParamPresent("--units")) {
    // The demonstration's unit is the one searched and found.
    const int port = demo ? demo->TcpPort() : AppSettings().QuillboxServicePort;
    auto* units = new TWUN(nullptr, port, AppSettings().QuillboxTCPTimeout,
                           NetworksToSearch(demo ? std::vector<std::string>{demo->TcpAddress()}
                                                 : std::vector<std::string>{}));
    if (demo) UseDemoDevice(*units, *demo);
    units->ShowOver(nullptr);
    main_form = units;
    // The settings are written once as the window closes, as the guide's.
    units->OnClose = [](TComponent*, TCloseAction&) { SaveAppSettings(true); };
  } else {
    wizard = new TWPG(nullptr);
    if (demo) UseDemoDevice(*wizard, *demo);
    main_form = wizard;
  }
  Application().SetMainForm(main_form);
  main_form->Show();
  // The frame is known only now; the close handler measures the same way.
  if (wizard) wizard->CentreOn(AppSettings().Center);

  // A later start knocks and ends. Its --units (the desktop entry's Units
  // action) brings this instance's Units window forward, or opens one; a
  // plain start and Halt are left alone.
  QSocketNotifier knocks(InstanceSocket(), QSocketNotifier::Read);
  knocks.setEnabled(InstanceSocket() >= 0);
  QObject::connect(&knocks, &QSocketNotifier::activated, [wizard, main_form] {
    for (unsigned request : AcceptInstanceMessages()) {
      if (request != kInstanceUnits) continue;
      if (wizard) {
        wizard->UnitsRequested();
      } else {
        TCustomForm* front = FrontModalForm();
        (front ? front : main_form)->BringToForeground();
      }
    }
  });

  const int signalPipe = InstallCloseSignals();
  QSocketNotifier closeRequests(signalPipe, QSocketNotifier::Read);
  closeRequests.setEnabled(signalPipe >= 0);
  QObject::connect(&closeRequests, &QSocketNotifier::activated, [wizard, main_form] {
    if (!DrainCloseSignals()) return;
    if (wizard)
      wizard->RequestClose();
    else
      main_form->Close();  // the Units window: once the units running end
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
