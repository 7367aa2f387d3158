// Windows on a real desktop: an Xvfb of the test's own with a decorating
// window manager (openbox), whose frame and title bar only show there, and a
// work area smaller than the screen. Each scale needs a program of its own
// (Qt reads it once at start), so the test starts this binary again on that
// display with the scale set, and the windows are tried there.
#include "ui/kit/placement.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QScreen>
#include <QWidget>
#include <QWindow>
#include <atomic>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

#include "config/app_settings.h"
#include "device/connection.h"
#include "setup/setup_fixture.h"
#include "support/process.h"
#include "ui/kit/message_dialog.h"
#include "ui/kit/note.h"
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
  ASSERT_TRUE(x.StartWindowManager(kTopMargin, kBottomMargin)) << "openbox did not start:\n"
                                                               << x.WindowManagerOutput();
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

// Numbers after "name" in a tool's output ("Width: 362", "= 1, 1, 20, 1").
std::vector<long> NumbersAfter(const std::string& text, const std::string& name) {
  std::vector<long> v;
  size_t at = text.find(name);
  if (at == std::string::npos) return v;
  at += name.size();
  const size_t end = text.find('\n', at);
  std::string line = text.substr(at, end == std::string::npos ? std::string::npos : end - at);
  for (char& ch : line)
    if (!std::isdigit(static_cast<unsigned char>(ch)) && ch != '-') ch = ' ';
  std::istringstream in(line);
  for (long n; in >> n;) v.push_back(n);
  return v;
}

struct PlacementOnDesktop : SetupTest {
  TRect wa;         // logical pixels, as the program sees it
  QRect xWorkArea;  // device pixels, as the window manager announces it
  void SetUp() override {
    SetupTest::SetUp();
    wa = Screen().WorkAreaRect();
    ASSERT_EQ(QGuiApplication::platformName().toStdString(), "xcb");
    const std::vector<long> area =
        NumbersAfter(RunProgram("xprop", {"-root", "_NET_WORKAREA"}).out, "=");
    ASSERT_GE(area.size(), 4u);
    xWorkArea = QRect(static_cast<int>(area[0]), static_cast<int>(area[1]),
                      static_cast<int>(area[2]), static_cast<int>(area[3]));
    // The window manager's margins are the panel's place.
    ASSERT_GT(xWorkArea.top(), 0) << "no work area smaller than the screen";
  }
  // Waits until the window manager has framed the shown window and the
  // window stands where the program put it last.
  void OnScreen(TCustomForm& form) {
    ASSERT_TRUE(WaitFor(
        [&] {
          const TRect m = form.FrameMargins();
          return form.FrameKnown() && form.Widget()->geometry().topLeft() ==
                                          QPoint(form.Left() + m.Left, form.Top() + m.Top);
        },
        20000))
        << form.Name() << " at " << form.Widget()->geometry().x() << ","
        << form.Widget()->geometry().y() << ", placed at " << form.Left() << "," << form.Top();
  }
  // The frame as the X server has it (the client window's place and size
  // and the frame the window manager announces, in device pixels) lies
  // inside the work area, and it is a real frame with a title bar.
  void FrameInside(TCustomForm& form, const std::string& what) {
    const std::string id = std::to_string(form.Widget()->winId());
    // The X server has the window where Qt has it (a move may still be on
    // its way there).
    std::string info;
    const QRect g = form.Widget()->geometry();
    const double ratio = form.Widget()->devicePixelRatioF();
    // Exact at a whole ratio: a pixel's tolerance there would take the
    // place before the last move (the first placement, made before the
    // frame was known, lies a frame's border away) while the window manager
    // has not yet carried out the last one. At a fractional ratio Qt rounds
    // each way, so a device pixel's difference is no other place.
    const double tolerance = ratio == std::floor(ratio) ? 0.0 : 1.0;
    auto near = [tolerance](long device, double logical) {
      return std::abs(static_cast<double>(device) - logical) <= tolerance;
    };
    EXPECT_TRUE(WaitFor(
        [&] {
          info = RunProgram("xwininfo", {"-id", id}).out;
          const std::vector<long> x = NumbersAfter(info, "Absolute upper-left X:"),
                                  y = NumbersAfter(info, "Absolute upper-left Y:");
          return x.size() == 1 && y.size() == 1 && near(x[0], g.x() * ratio) &&
                 near(y[0], g.y() * ratio);
        },
        20000, 20))
        << what << ": the X server has it elsewhere\n"
        << info;
    const std::vector<long> extents =
        NumbersAfter(RunProgram("xprop", {"-id", id, "_NET_FRAME_EXTENTS"}).out, "=");
    ASSERT_EQ(extents.size(), 4u) << what << ": no frame announced";
    const std::vector<long> x = NumbersAfter(info, "Absolute upper-left X:"),
                            y = NumbersAfter(info, "Absolute upper-left Y:"),
                            w = NumbersAfter(info, "Width:"), h = NumbersAfter(info, "Height:");
    ASSERT_TRUE(x.size() == 1 && y.size() == 1 && w.size() == 1 && h.size() == 1) << info;
    EXPECT_GT(extents[2], 0) << what << ": no title bar";
    const long left = x[0] - extents[0], top = y[0] - extents[2];
    const long right = x[0] + w[0] + extents[1], bottom = y[0] + h[0] + extents[3];
    EXPECT_GE(left, xWorkArea.left()) << what;
    EXPECT_GE(top, xWorkArea.top()) << what;
    EXPECT_LE(right, xWorkArea.left() + xWorkArea.width()) << what;
    EXPECT_LE(bottom, xWorkArea.top() + xWorkArea.height()) << what;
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

namespace {

// What the X server holds for a window: its WM_TRANSIENT_FOR window (0 when
// none) and whether its type is a dialog.
struct TXWindowFacts {
  unsigned long transientFor = 0;
  bool dialog = false;
};
TXWindowFacts XFacts(const QWidget* w) {
  const TRun r = RunProgram(
      "xprop", {"-id", std::to_string(w->winId()), "WM_TRANSIENT_FOR", "_NET_WM_WINDOW_TYPE"});
  TXWindowFacts facts;
  const std::string id = "window id # ";
  if (const size_t at = r.out.find(id); at != std::string::npos)
    facts.transientFor = std::stoul(r.out.substr(at + id.size()), nullptr, 16);
  facts.dialog = r.out.find("_NET_WM_WINDOW_TYPE_DIALOG") != std::string::npos;
  return facts;
}

}  // namespace

// A message and the progress window belong to the window they serve: the
// window manager is told whose dialogs they are, and keeps them above it
// without a taskbar entry of their own.
TEST_F(PlacementOnDesktop, DISABLED_DialogsBelongToTheirWindow) {
  TQuillboxConnection c;
  c.SerialMode = true;
  c.Current.IpAddress = c.Current.SubnetMask = c.Current.Gateway = "0.0.0.0";
  c.Current.AccessAddress = c.Current.AccessMask = "0.0.0.0";
  c.Original = c.Current;
  DeriveRequired(c, c.Current);
  auto* w = new TWQB(nullptr, c);
  TXWindowFacts message, progress;
  unsigned long owner = 0;
  ModalScript script;
  script.When<TWQB>("the settings window", [&](TWQB& shown) {
    OnScreen(shown);
    owner = static_cast<unsigned long>(shown.Widget()->winId());
    HeldWork work;
    ModalScript inner;
    inner.When<TWTP>("the progress window", [&](TWTP& p) {
      OnScreen(p);
      progress = XFacts(p.Widget());
      work.done = true;
    });
    TWindowExchangeUi(&shown).RunProgress(work, "Buy");
    inner.When<TWRN>("a message", [&](TWRN& d) {
      OnScreen(d);
      message = XFacts(d.Widget());
      d.Buttons()[0]->Click();
    });
    ShowMessageBox("A message of the settings window.");
    EXPECT_TRUE(inner.Finished()) << inner.Waiting();
    shown.SetModalResult(mrCancel);
  });
  w->Execute();
  EXPECT_TRUE(script.Finished()) << script.Waiting();
  delete w;
  ASSERT_NE(owner, 0u);
  EXPECT_EQ(progress.transientFor, owner);
  EXPECT_TRUE(progress.dialog);
  EXPECT_EQ(message.transientFor, owner);
  EXPECT_TRUE(message.dialog);
}

TEST(Dialogs, BelongToTheirWindowOnADesktop) {
  QB_SKIP_REAL_X_UNDER_THREAD_SANITIZER();
  RunOnDesktop("DISABLED_DialogsBelongToTheirWindow", TScale{"1x", ""});
}

namespace {

// Dark pixels (text) of an image inside the rectangle of device pixels.
int Ink(const QImage& image, const QRect& area) {
  int n = 0;
  for (int y = std::max(0, area.top()); y <= std::min(image.height() - 1, area.bottom()); ++y)
    for (int x = std::max(0, area.left()); x <= std::min(image.width() - 1, area.right()); ++x)
      if (qGray(image.pixel(x, y)) < 80) ++n;
  return n;
}

}  // namespace

// At 2x what the program draws itself (the what's-it note over the grabbed
// screen, a message's text) has the screen's own pixels: the whole note,
// its text down to the last line, and a message picture twice as large
// each way as its logical size.
TEST_F(PlacementOnDesktop, DISABLED_DrawnAtTheScreensPixels) {
  const qreal ratio = QGuiApplication::primaryScreen()->devicePixelRatio();
  ASSERT_EQ(ratio, 2.0);
  auto* note = ShowNote(TPoint{wa.Left + 100, wa.Top + 100},
                        "First line of the note|second line|third line|<B>the last line</B>");
  OnScreen(*note);
  const TBitmap& pic = note->THW_Img->Picture();
  EXPECT_EQ(pic.DevicePixelRatio(), ratio);
  EXPECT_EQ(pic.Image().width(), static_cast<int>(pic.Width() * ratio));
  EXPECT_EQ(pic.Image().height(), static_cast<int>(pic.Height() * ratio));
  // The last line of the text lies in the lower half of the note's body.
  const QRect lowerHalf(0, pic.Image().height() / 2, pic.Image().width() - 12 * 2,
                        pic.Image().height() / 2 - 12 * 2);
  EXPECT_GT(Ink(pic.Image(), lowerHalf), 20) << "the text ends in the upper half";
  note->Close();

  TWRN* shown = nullptr;
  qreal picRatio = 0;
  int picWidth = 0, deviceWidth = 0;
  ModalScript script;
  script.When<TWRN>("a message", [&](TWRN& d) {
    shown = &d;
    const TBitmap& p = d.WRN_Img->Picture();
    picRatio = p.DevicePixelRatio();
    picWidth = p.Width();
    deviceWidth = p.Image().width();
    d.Buttons()[0]->Click();
  });
  ShowMessageBox("<B>A message</B> drawn for this screen.");
  EXPECT_TRUE(script.Finished()) << script.Waiting();
  EXPECT_TRUE(shown);
  EXPECT_EQ(picRatio, ratio);
  EXPECT_EQ(deviceWidth, static_cast<int>(picWidth * ratio));
}

TEST(HighDpi, DrawnAtTheScreensPixelsOnADesktop) {
  QB_SKIP_REAL_X_UNDER_THREAD_SANITIZER();
  RunOnDesktop("DISABLED_DrawnAtTheScreensPixels", TScale{"2x", "QT_SCALE_FACTOR=2"});
}
