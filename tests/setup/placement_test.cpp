// Windows on a real desktop: an Xvfb of the test's own with a decorating
// window manager (openbox), whose frame and title bar only show there, and a
// work area smaller than the screen. Each scale needs a program of its own
// (Qt reads it once at start), so the test starts this binary again on that
// display with the scale set, and the windows are tried there.
#include "ui/kit/placement.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QWidget>
#include <QWindow>
#include <atomic>
#include <cstdlib>
#include <ostream>
#include <string>
#include <vector>

#include "config/app_settings.h"
#include "device/connection.h"
#include "setup/setup_fixture.h"
#include "support/process.h"
#include "ui/kit/message_dialog.h"
#include "ui/kit/progress_window.h"
#include "ui/setup/settings_window.h"
#include "ui/setup/wizard.h"

namespace {

// The outer test's display: 1600 x 1400 leaves the settings window room at
// 2x (800 x 700 logical pixels), but with little to spare.
constexpr const char* kScreen = "1600x1400x24";
constexpr int kTopMargin = 30, kBottomMargin = 40;  // a panel's place

struct TScale {
  const char* name;
  const char* env;  // what a desktop at that scale sets for Qt
};
void PrintTo(const TScale& scale, std::ostream* os) { *os << scale.name; }

// Runs the disabled test `inner` of this binary on a fresh X server with a
// window manager, at the scale; its output when it failed.
void RunOnDesktop(const std::string& inner, const TScale& scale) {
  TXServer x(kScreen);
  ASSERT_FALSE(x.Display().empty()) << "Xvfb did not start";
  ASSERT_TRUE(x.StartWindowManager(kTopMargin, kBottomMargin)) << "openbox did not start";
  std::vector<std::string> env = {"DISPLAY=" + x.Display(), "QT_QPA_PLATFORM=xcb"};
  if (*scale.env) env.push_back(scale.env);
  const TRun run =
      RunProgram("/proc/self/exe",
                 {"--gtest_also_run_disabled_tests", "--gtest_filter=PlacementOnDesktop." + inner},
                 "", 120000, env);
  EXPECT_EQ(run.code, 0) << run.out << run.err;
  EXPECT_NE(run.out.find("[  PASSED  ] 1 test"), std::string::npos) << run.out << run.err;
}

// ----------------------------------------------------------- inside the run

// A worker that ends when the test says.
class HeldWork : public TExchangeWork {
 public:
  void Start() override {}
  bool WaitFinished(int) override { return done; }
  std::string TakePendingText() override { return std::exchange(text, std::string()); }
  void RequestStop() override {}
  std::atomic<bool> done{false};
  std::string text = "<B>Loading...</B>";
};

struct PlacementOnDesktop : SetupTest {
  TRect wa;
  void SetUp() override {
    SetupTest::SetUp();
    wa = Screen().WorkAreaRect();
    ASSERT_EQ(QGuiApplication::platformName().toStdString(), "xcb");
    // The window manager's margins are the panel's place.
    ASSERT_GT(wa.Top, 0) << "no work area smaller than the screen";
  }
  // Waits until the window manager has framed the shown window and the
  // window stands where the program put it last.
  void OnScreen(TCustomForm& form) {
    ASSERT_TRUE(WaitFor(
        [&] {
          const QWidget* w = form.Widget();
          return w->windowHandle() && w->windowHandle()->isExposed() &&
                 w->geometry().top() > w->frameGeometry().top() &&
                 form.Widget()->frameGeometry() ==
                     QRect(form.Left(), form.Top(), form.Width(), form.Height());
        },
        20000))
        << form.Name() << " at " << form.Widget()->frameGeometry().x() << ","
        << form.Widget()->frameGeometry().y() << ", placed at " << form.Left() << "," << form.Top();
  }
  // The frame as the window manager has it lies inside the work area, and
  // it is a real frame with a title bar.
  void FrameInside(TCustomForm& form, const std::string& what) {
    const QRect f = form.Widget()->frameGeometry();
    const QRect g = form.Widget()->geometry();
    EXPECT_GT(g.top() - f.top(), 0) << what << ": no title bar";
    EXPECT_GE(f.left(), wa.Left) << what;
    EXPECT_GE(f.top(), wa.Top) << what;
    EXPECT_LE(f.left() + f.width(), wa.Right) << what;
    EXPECT_LE(f.top() + f.height(), wa.Bottom) << what;
  }
};

void ExpectNear(const std::vector<TPoint>& centres, const std::string& what) {
  ASSERT_FALSE(centres.empty());
  for (size_t i = 1; i < centres.size(); ++i) {
    EXPECT_LE(std::abs(centres[i].X - centres[0].X), 1) << what << " in cycle " << i + 1;
    EXPECT_LE(std::abs(centres[i].Y - centres[0].Y), 1) << what << " in cycle " << i + 1;
  }
}

}  // namespace

// Five showings of the guide (five runs, each from the remembered centre),
// of the settings window over it and of the progress window over that: no
// window creeps, and every frame stays inside the work area.
TEST_F(PlacementOnDesktop, DISABLED_WindowsKeepTheirPlace) {
  constexpr int kCycles = 5;
  // Remembered near the bottom right corner: the guide is pulled in, frame
  // and all, and stays where it was pulled to.
  AppSettings().Center = TPoint{wa.Width() - 5, wa.Height() - 5};
  std::vector<TPoint> guide;
  for (int i = 0; i < kCycles; ++i) {
    auto* g = new TWPG(nullptr);
    g->Show();
    OnScreen(*g);
    FrameInside(*g, "guide");
    g->Close();
    guide.push_back(AppSettings().Center);
    QCoreApplication::processEvents();
  }
  ExpectNear(guide, "the remembered guide centre");

  TQuillboxConnection c;
  c.SerialMode = true;
  c.Current.Speed = 9600;
  c.Current.DataBits = 8;
  c.Current.Parity = 'N';
  c.Current.StopBits = 1;
  c.Current.IpAddress = c.Current.SubnetMask = c.Current.Gateway = "0.0.0.0";
  c.Current.AccessAddress = c.Current.AccessMask = "0.0.0.0";
  c.Original = c.Current;
  DeriveRequired(c, c.Current);
  auto* g = new TWPG(nullptr);
  g->Show();
  OnScreen(*g);
  std::vector<TPoint> settings, progress, guideAfter;
  for (int i = 0; i < kCycles; ++i) {
    auto* w = new TWQB(g, c);
    ModalScript script;
    script.When<TWQB>("the settings window", [&](TWQB& shown) {
      OnScreen(shown);
      FrameInside(shown, "settings window");
      settings.push_back(ClientCentreOnScreen(shown));
      // An exchange of the settings window: the progress window over it.
      HeldWork work;
      ModalScript inner;
      inner.When<TWTP>("the progress window", [&](TWTP& p) {
        OnScreen(p);
        FrameInside(p, "progress window");
        progress.push_back(ClientCentreOnScreen(p));
        work.done = true;
      });
      TWindowExchangeUi(&shown).RunProgress(work, "Buy");
      EXPECT_TRUE(inner.Finished()) << inner.Waiting();
      shown.SetModalResult(mrCancel);
    });
    w->Execute();
    EXPECT_TRUE(script.Finished()) << script.Waiting();
    delete w;
    OnScreen(*g);
    FrameInside(*g, "guide after the settings window");
    guideAfter.push_back(ClientCentreOnScreen(*g));
  }
  ExpectNear(settings, "the settings window's centre");
  ExpectNear(progress, "the progress window's centre");
  ExpectNear(guideAfter, "the guide's centre after the settings window");
  g->Close();
}

class Placement : public ::testing::TestWithParam<TScale> {};

TEST_P(Placement, WindowsKeepTheirPlaceOnADesktop) {
  QB_SKIP_REAL_X_UNDER_THREAD_SANITIZER();
  RunOnDesktop("DISABLED_WindowsKeepTheirPlace", GetParam());
}

INSTANTIATE_TEST_SUITE_P(Scales, Placement,
                         ::testing::Values(TScale{"1x", ""}, TScale{"144dpi", "QT_FONT_DPI=144"},
                                           TScale{"2x", "QT_SCALE_FACTOR=2"}),
                         [](const auto& scale) { return std::string(scale.param.name); });
