// The program under a Wayland compositor: weston's headless backend of the
// test's own (its own runtime folder and socket), and this binary started
// again on it with Qt's Wayland platform, where the whole walk of a user is
// made with the keyboard against a simulated unit: the guide, Next, the
// settings window, a new speed, Apply, its message, OK, Finish. The
// compositor places every window itself: each dialog must belong to the
// window it serves (the compositor keeps it over that one), every window of
// fixed size must say so, and closing must not remember a place the program
// never knew.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QApplication>
#include <QTest>
#include <QTimer>
#include <QWindow>
#include <filesystem>
#include <string>

#include "config/app_settings.h"
#include "setup/setup_fixture.h"
#include "sim/device.h"
#include "support/process.h"
#include "support/temp_dir.h"
#include "ui/kit/message_dialog.h"
#include "ui/kit/progress_window.h"
#include "ui/setup/settings_window.h"
#include "ui/setup/wizard.h"

namespace {

struct OnWayland : SetupTest {};

// A window of fixed size tells the compositor so: its smallest and largest
// size are its size.
void FixedSize(TCustomForm& form, const std::string& what) {
  QWindow* w = form.Widget()->windowHandle();
  ASSERT_NE(w, nullptr) << what;
  EXPECT_EQ(w->minimumSize(), w->maximumSize()) << what << " may be resized";
  EXPECT_EQ(w->minimumSize(), form.Widget()->size()) << what;
}

// A dialog belongs to the window it serves.
void DialogOf(TCustomForm& dialog, const TCustomForm& parent, const std::string& what) {
  QWindow* w = dialog.Widget()->windowHandle();
  ASSERT_NE(w, nullptr) << what;
  EXPECT_EQ(w->transientParent(), parent.Widget()->windowHandle()) << what << " belongs to none";
  EXPECT_TRUE(dialog.Widget()->windowFlags() & Qt::Dialog) << what;
}

// A key for the window. A compositor without a seat (the headless one)
// makes no window active, so the key goes to the focused control of the
// window when there is one, and else to the window itself.
void Key(TCustomForm& form, Qt::Key key) {
  QWidget* target = form.Widget()->focusWidget();
  QTest::keyClick(target ? target : form.Widget(), key);
}

}  // namespace

TEST_F(OnWayland, DISABLED_TheWholeWalkByKeyboard) {
  ASSERT_TRUE(QGuiApplication::platformName().startsWith("wayland"))
      << QGuiApplication::platformName().toStdString();
  EXPECT_FALSE(Screen().WindowPlacesKnown());
  qbsim::SimOptions options;
  options.tcpAddress = "127.0.0.1";
  options.restartMs = 200;
  qbsim::SimDevice device(options);
  std::string error;
  ASSERT_TRUE(device.Start(&error)) << error;

  const TPoint remembered{333, 222};
  AppSettings().Center = remembered;
  auto* guide = new TWPG(nullptr);
  guide->UseTcpDevice("127.0.0.1", device.TcpPort());
  guide->Show();
  ASSERT_TRUE(WaitFor([&] { return guide->Widget()->windowHandle()->isExposed(); }));
  FixedSize(*guide, "the guide");
  // Qt's own title bar shows the whole title.
  EXPECT_GE(guide->ClientWidth(), guide->ClientWidthForTitle());

  bool settingsSeen = false, progressSeen = false, messageSeen = false;
  // The progress window may come and go between two steps: it is watched.
  QTimer watch;
  QObject::connect(&watch, &QTimer::timeout, [&] {
    TWTP* p = OpenModal<TWTP>();
    TWQB* w = OpenModal<TWQB>();
    if (!p || !w || progressSeen) return;
    progressSeen = true;
    DialogOf(*p, *w, "the progress window");
    FixedSize(*p, "the progress window");
  });
  watch.start(2);
  ModalScript script(60000);
  script.When<TWQB>("the settings window", [&](TWQB& w) {
    settingsSeen = true;
    FixedSize(w, "the settings window");
    // The speed typed; Enter is OK, which applies the change first.
    QWidget* speed = w.WQB_FCE_Req_BaudRate->FCE_Edi->Widget();
    QTest::keyClick(speed, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClicks(speed, "19200");
    QTest::keyClick(speed, Qt::Key_Return);
  });
  script.When<TWRN>("the message after Apply", [&](TWRN& m) {
    messageSeen = true;
    if (auto* w = OpenModal<TWQB>()) DialogOf(m, *w, "the message");
    FixedSize(m, "the message");
    ASSERT_NE(m.LastFocusedButton(), nullptr);
    QTest::keyClick(m.LastFocusedButton()->Widget(), Qt::Key_Space);
  });
  // Next on page 1 (the default button): the load, then the settings window.
  Key(*guide, Qt::Key_Return);
  EXPECT_TRUE(script.Finished()) << script.Waiting();
  EXPECT_TRUE(settingsSeen && progressSeen && messageSeen);
  EXPECT_EQ(device.Config().Speed, 19200u) << "the change was made";
  ASSERT_EQ(guide->Page, 4);
  EXPECT_TRUE(WaitFor([&] { return guide->Showing(); }));

  // Finish, the default button; over TCP it closes the guide.
  Key(*guide, Qt::Key_Return);
  EXPECT_TRUE(WaitFor([&] { return !guide->Showing(); })) << "Finish closed the guide";
  EXPECT_EQ(AppSettings().Center.X, remembered.X) << "a made-up place was remembered";
  EXPECT_EQ(AppSettings().Center.Y, remembered.Y);
  delete guide;
}

// The outer test: a compositor of its own, and the walk on it.
TEST(Wayland, TheWholeWalkByKeyboardUnderAHeadlessCompositor) {
  QB_SKIP_REAL_X_UNDER_THREAD_SANITIZER();
  if (RunProgram("weston", {"--version"}).code != 0) GTEST_SKIP() << "needs weston";
  TempDir dir;
  const std::string runtime = std::filesystem::canonical(dir.path()).string() + "/runtime";
  ASSERT_EQ(mkdir(runtime.c_str(), 0700), 0);
  const std::string socket = "qb-wayland-" + std::to_string(getpid());
  TChildOptions options;
  options.env = {"XDG_RUNTIME_DIR=" + runtime};
  options.errorsWithOutput = true;
  TChildProcess weston("weston",
                       {"--backend=headless-backend.so", "--socket=" + socket, "--idle-time=0",
                        "--width=1280", "--height=1024", "--no-config"},
                       options);
  ASSERT_TRUE(weston.Started());
  ASSERT_TRUE(WaitFor([&] { return std::filesystem::exists(runtime + "/" + socket); }, 30000))
      << "weston did not come up:\n"
      << weston.Output(1);
  const TRun run = RunProgram("/proc/self/exe",
                              {"--gtest_also_run_disabled_tests",
                               "--gtest_filter=OnWayland.DISABLED_TheWholeWalkByKeyboard"},
                              "", 120000,
                              // The headless compositor has no seat: Qt's Wayland text input would
                              // look for the keyboard that typed (the test types with synthetic
                              // keys), so the desktop's compose input method stands in for it.
                              {"XDG_RUNTIME_DIR=" + runtime, "WAYLAND_DISPLAY=" + socket,
                               "QT_QPA_PLATFORM=wayland", "QT_IM_MODULE=compose", "DISPLAY="});
  EXPECT_EQ(run.code, 0) << run.out << run.err;
  EXPECT_NE(run.out.find("[  PASSED  ] 1 test"), std::string::npos) << run.out << run.err;
  weston.Stop();
}
