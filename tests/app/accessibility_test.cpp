// What a screen reader sees of the program, on the accessibility bus itself:
// a session bus of the test's own (dbus-run-session) starts the bus and its
// registry (at-spi2-core), QBSetup --demo runs on an X server of the test's
// own, and tests/app/accessibility_walk.py (python3-pyatspi) walks the
// guide, the settings window, a message and the Units window (QBSetup
// --units --demo) through the bus, holding every control to one table of
// role and name in English and in Czech, and reads a row of the Units
// window's table.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "support/process.h"
#include "support/temp_dir.h"

namespace {

bool Installed(const std::string& program, std::vector<std::string> args) {
  return RunProgram(program, std::move(args), "", 30000).code == 0;
}

}  // namespace

TEST(AccessibilityBus, EveryWindowIsReadWithItsLabelsAndTexts) {
  QB_SKIP_REAL_X_UNDER_THREAD_SANITIZER();
  if (!Installed("dbus-run-session", {"--version"}) ||
      !Installed("/usr/bin/python3", {"-c", "import pyatspi"}))
    GTEST_SKIP() << "needs dbus-run-session (dbus), at-spi2-core and python3-pyatspi";
  TXServer x("1280x1024x24");
  ASSERT_FALSE(x.Display().empty()) << "Xvfb did not start";
  ASSERT_TRUE(x.StartWindowManager()) << x.WindowManagerOutput();
  // A copy of its own: a first start in English, and a settings file nobody
  // else's.
  TempDir dir;
  const std::string folder = std::filesystem::canonical(dir.path()).string() + "/";
  std::filesystem::copy_file(BinPath("QBSetup"), folder + "QBSetup");
  const TRun run = RunProgram(
      "dbus-run-session",
      {"--", "/usr/bin/python3", QB_ACCESSIBILITY_WALK, folder + "QBSetup", BinPath("qbpack")}, "",
      240000,
      {"DISPLAY=" + x.Display(), "LANG=C.UTF-8",
       "LC_ALL=", "LC_MESSAGES=", "XDG_CONFIG_HOME=" + folder});
  EXPECT_EQ(run.code, 0) << run.out << run.err;
  EXPECT_NE(run.out.find(" passed, 0 failed"), std::string::npos) << run.out << run.err;
}
