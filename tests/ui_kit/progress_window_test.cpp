// The progress window: icon lines, text placement, the busy bar's numbers
// and frames, its lifetime against its worker, and the window side of the
// exchange seam against a real TCP peer on loopback.
#include "ui/kit/progress_window.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QTimer>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "device/connection.h"
#include "device/exchange.h"
#include "kit_fixture.h"
#include "support/loopback.h"
#include "support/ui_test.h"
#include "ui/kit/placement.h"
#include "ui/kit/worm_bar.h"

namespace {

// A worker on a thread of its own that sets a few progress texts and ends
// after runMs.
class TestWork : public TExchangeWork {
 public:
  TestWork(int runMs, std::vector<std::string> texts) : run_ms_(runMs), texts_(std::move(texts)) {}
  // Asks the worker to stop before joining it, so a test that ends early does not wait out runMs.
  // The join is needed because destroying a std::thread that is still joinable ends the program;
  // without Start there is no thread and it is skipped.
  ~TestWork() override {
    RequestStop();
    if (thread_.joinable()) thread_.join();
  }
  void Start() override {
    ++starts;
    // Sampled on the calling thread before the worker thread exists, so it tells whether the
    // window was already up when the work began.
    windowUpAtStart = OpenModal<TWTP>() != nullptr;
    thread_ = std::thread([this] {
      const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(run_ms_);
      // Each text overwrites the one before it, with the lock released in between. A reader that
      // polls slowly may therefore see only the last of them.
      for (const std::string& t : texts_) {
        std::lock_guard<std::mutex> lock(mutex_);
        pending_ = t;
      }
      std::unique_lock<std::mutex> lock(mutex_);
      // Sleeps until the run time is over or a stop is asked for. The condition is tested before
      // the first sleep, so a stop that came earlier still counts, and a run time of 0 goes
      // straight on.
      cv_.wait_until(lock, end, [this] { return stop_.load(); });
      finished_ = true;
      cv_.notify_all();
    });
  }
  // Shares cv_ with the worker's own sleep, so a wake-up may be meant for the other side; the
  // condition sorts that out. Returns false when the time runs out first.
  bool WaitFinished(int timeoutMs) override {
    std::unique_lock<std::mutex> lock(mutex_);
    cv_.wait_for(lock, std::chrono::milliseconds(timeoutMs), [this] { return finished_; });
    return finished_;
  }
  std::string TakePendingText() override {
    std::lock_guard<std::mutex> lock(mutex_);
    std::string t;
    // The swap hands the text over and clears it in one step under the lock, so a text is
    // delivered once and an empty result means nothing new.
    t.swap(pending_);
    return t;
  }
  void RequestStop() override {
    std::lock_guard<std::mutex> lock(mutex_);
    // Set under the mutex although it is atomic: otherwise the worker could test it, miss the
    // change and then sleep through the notification.
    stop_ = true;
    cv_.notify_all();
  }
  bool Finished() {
    std::lock_guard<std::mutex> lock(mutex_);
    return finished_;
  }
  int starts = 0;
  bool windowUpAtStart = false;
  std::atomic<bool> stop_{false};

 private:
  int run_ms_;
  std::vector<std::string> texts_;
  std::thread thread_;
  std::mutex mutex_;
  std::condition_variable cv_;
  bool finished_ = false;
  std::string pending_;
};

struct ProgressWindow : KitTest {};

TEST_F(ProgressWindow, WormNumbers) {
  const TWormGeometry g = WormGeometry(174, 14);
  EXPECT_EQ(g.Block, 11);
  EXPECT_EQ(g.Length, 8);
  EXPECT_EQ(g.Positions, 23);
  EXPECT_EQ(g.Travel, 250);
  EXPECT_EQ(g.StartLead, 132);
  EXPECT_EQ(WormPosition(g, 0.0), -7) << "the worm enters from the left";
  // Position 16 starts at pixel 16 * 11 = 176, past the 174 pixels of the bar, so the worm is out
  // of view. At -7 its eight blocks cover positions -7 to 0, and only the last one shows.
  EXPECT_EQ(WormPosition(g, 0.999), 16) << "and leaves at the right";

  QImage img(174, 14, QImage::Format_RGB888);
  const QColor face(Qt::gray), hi(Qt::blue);
  DrawWormFrame(img, g, 0, face, hi);
  // Eight blocks of 9 pixels with 2-pixel gaps: 0..8, 11..19, ...
  for (int x : {0, 8, 11, 19, 77, 85}) EXPECT_EQ(img.pixelColor(x, 7), hi) << x;
  // The eighth block starts at 7 * 11 = 77 and ends at 85. Pixel 88, where a ninth would start,
  // must keep the background colour.
  for (int x : {9, 10, 20, 21, 86, 88, 173}) EXPECT_EQ(img.pixelColor(x, 7), face) << x;
  DrawWormFrame(img, g, -7, face, hi);
  EXPECT_EQ(img.pixelColor(0, 0), hi) << "only the head is in view";
  // The image still held the eight blocks of the previous frame, with one at 11..19, so this also
  // proves that a new frame wipes the old one.
  EXPECT_EQ(img.pixelColor(11, 0), face);
}

TEST_F(ProgressWindow, IconLinesAndTextPlacement) {
  auto* w = new TWTP(nullptr, nullptr, "", "Buy");
  // The timer handler is called by hand, here and after each new text, so the checks need no event
  // loop and no waiting.
  w->WTP_TimTimer(w->WTP_Tim);
  EXPECT_EQ(w->DrawnIconIndex(), 0);
  EXPECT_EQ(w->WTP_Img_Ico->Picture().Canvas().Pixel(20, 20), RGBColor(0, 0, 0xC0))
      << "32X32_BUY at (12, 13)";
  // The icon starts at x = 12, so x = 8 lies to its left and shows the background.
  EXPECT_EQ(w->WTP_Img_Ico->Picture().Canvas().Pixel(8, 20), clFuchsia);

  w->SetPendingText("I:Tel\rfirst line\r<B>second</B> line");
  w->WTP_TimTimer(w->WTP_Tim);
  EXPECT_EQ(w->IconIndex(), 1);
  EXPECT_EQ(w->IconNames(), (std::vector<std::string>{"Buy", "Tel"}));
  // The I: line is taken off before the text is placed, which leaves two lines here. The single
  // line further down starts 8 pixels lower, at 22.
  EXPECT_EQ(w->TextY(), 14);
  EXPECT_EQ(w->ShownText(), "first line\r<B>second</B> line");
  EXPECT_EQ(w->WTP_Img_Ico->Picture().Canvas().Pixel(20, 20), RGBColor(0xC0, 0, 0)) << "32X32_TEL";

  w->SetPendingText("one line");
  w->WTP_TimTimer(w->WTP_Tim);
  EXPECT_EQ(w->TextY(), 22);
  EXPECT_EQ(w->IconIndex(), 1) << "no I: line keeps the icon";

  w->SetPendingText("I:\rstill");
  w->WTP_TimTimer(w->WTP_Tim);
  EXPECT_EQ(w->IconIndex(), 1) << "an empty name keeps the icon";
  w->SetPendingText("I:x:buy\rback");
  w->WTP_TimTimer(w->WTP_Tim);
  EXPECT_EQ(w->IconIndex(), 0) << "the name after the last colon, without case";
  w->SetPendingText("I:Nope");
  w->WTP_TimTimer(w->WTP_Tim);
  // A name not yet in the list is appended even when it has no picture: Buy is 0, Tel is 1, so
  // Nope becomes 2. Known names, such as buy above, reuse their index.
  EXPECT_EQ(w->IconIndex(), 2);
  EXPECT_EQ(w->WTP_Img_Ico->Picture().Canvas().Pixel(20, 20), clFuchsia)
      << "a missing picture leaves it empty";
  EXPECT_EQ(w->Caption(), "   QBSetup - wait please...");
  delete w;
}

TEST_F(ProgressWindow, BusyBarDrawsFromItsThread) {
  auto* w = new TWTP(nullptr, nullptr, "", "Buy");
  ASSERT_NE(w->WormBar(), nullptr);
  // Waiting for several frames shows that the bar keeps drawing, not just that it painted once
  // when it was made.
  EXPECT_TRUE(WaitFor([&] { return w->WormBar()->FramesShown() >= 3; }, 5000));
  EXPECT_EQ(w->WTP_Img_Prg->Picture().Width(), 174);
  EXPECT_EQ(w->WTP_Img_Prg->Picture().Height(), 14);
  delete w;  // stops the bar; nothing may touch the freed image afterwards
  QCoreApplication::processEvents();
}

TEST_F(ProgressWindow, ClosesWithItsWorker) {
  // With 0 the worker may be done almost as soon as it starts, which tests a finish that races
  // with the opening of the window; 600 leaves time to see the window open.
  for (int runMs : {0, 50, 600}) {
    SCOPED_TRACE(runMs);
    TestWork work(runMs, {"I:Tel\rA\rB"});
    bool seenOpen = false;
    QTimer probe;
    QObject::connect(&probe, &QTimer::timeout, [&] {
      if (OpenModal<TWTP>()) seenOpen = true;
    });
    probe.start(5);
    QTimer watchdog;
    watchdog.setSingleShot(true);
    // RunProgress blocks this thread, so a window that hangs can only be reported from a timer
    // inside its event loop. Stopping the worker then gives the window its reason to close.
    QObject::connect(&watchdog, &QTimer::timeout, [&] {
      ADD_FAILURE() << "progress window still open";
      work.RequestStop();
    });
    watchdog.start(15000);
    TWindowExchangeUi ui;
    const auto t0 = std::chrono::steady_clock::now();
    ui.RunProgress(work, "Buy");
    EXPECT_TRUE(work.Finished()) << "the window never returns before its worker";
    EXPECT_EQ(work.starts, 1);
    // The shorter runs may be over before the 5 ms probe fires, so only the long one must have
    // been seen.
    if (runMs >= 600) {
      EXPECT_TRUE(seenOpen);
    }
    EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(10));
    // Two rounds, because an event handled in the first may queue another for the second.
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
    EXPECT_EQ(OpenModal<TWTP>(), nullptr);
  }
}

// The window that starts an exchange takes the focus change to the progress
// window without running its handlers, and the worker starts only once the
// progress window is up: nothing of the calling window runs beside it.
TEST_F(ProgressWindow, CallingWindowStaysStillWhileTheWorkerRuns) {
  auto* caller = new TForm(nullptr);
  auto* edit = new TEdit(caller);
  edit->SetParent(caller);
  caller->Show();
  caller->Activate();
  ASSERT_TRUE(WaitFor([&] { return caller->Active(); }));
  edit->SetFocus();
  ASSERT_TRUE(WaitFor([&] { return edit->Focused(); }));
  TestWork work(300, {"I:Tel\rA"});
  bool handlerBesideWorker = false;
  // Set only after the focus has settled, so the enter event of the setup is not taken for one
  // caused by the exchange.
  edit->OnExit = edit->OnEnter = [&](TComponent*) {
    if (work.starts > 0 && !work.Finished()) handlerBesideWorker = true;
  };
  QTimer watchdog;
  watchdog.setSingleShot(true);
  QObject::connect(&watchdog, &QTimer::timeout, [&] {
    ADD_FAILURE() << "progress window still open";
    work.RequestStop();
  });
  watchdog.start(15000);
  TWindowExchangeUi ui(caller);
  ui.RunProgress(work, "Buy");
  EXPECT_EQ(work.starts, 1);
  EXPECT_TRUE(work.windowUpAtStart) << "the worker started before its window was shown";
  EXPECT_FALSE(handlerBesideWorker) << "a handler of the calling window ran beside the worker";
  // The handlers hold references to locals of this test, so the window has to go before those do.
  delete caller;
  QCoreApplication::processEvents();
}

TEST_F(ProgressWindow, CancelAsksTheWorkerToStop) {
  TestWork work(20000, {});
  auto* w = new TWTP(nullptr, &work, "Working", "Buy");
  w->WTP_Btn_Cancel->SetEnabled(true);
  // The script has to be in place before RunProgress, which does not return until the window is
  // done.
  ModalScript script(15000);
  script.When<TWTP>("the progress window", [](TWTP& open) { open.WTP_Btn_Cancel->Click(); });
  QTimer watchdog;
  watchdog.setSingleShot(true);
  QObject::connect(&watchdog, &QTimer::timeout, [&] { work.RequestStop(); });
  watchdog.start(15000);
  const auto t0 = std::chrono::steady_clock::now();
  RunProgress(*w);
  EXPECT_TRUE(work.Finished());
  // The limit is below both the watchdog's 15 seconds and the worker's 20, so only a stop that
  // came from the Cancel button can pass.
  EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(10));
}

TEST_F(ProgressWindow, ShowFormAtRemembersTheMove) {
  TPoint offset{0, 0};
  const TRect wa = Screen().WorkAreaRect();
  // Relative to the corner of the work area, not of the screen, which is also how OwnerCentre
  // counts.
  const TPoint centre{wa.Width() / 2, wa.Height() / 2};
  auto* f = new TForm(nullptr);
  f->SetBorderStyle(TFormBorderStyle::Dialog);
  f->SetClientSize(200, 100);
  {
    ModalScript script(15000);
    script.Add(
        // On the screen: only then can the user take it.
        "the first form", [f] { return f->Showing() && f->FrameKnown(); },
        [f] {
          // The user drags the window by its title bar.
          QWidget* w = f->Widget();
          // QWidget::move places the outer frame, so the start is read from frameGeometry; with
          // geometry the frame's own size would get into the remembered offset.
          w->move(w->frameGeometry().x() + 30, w->frameGeometry().y() - 20);
          f->Close();
        });
    ShowFormAt(f, centre, offset, true);
  }
  EXPECT_EQ(offset.X, 30);
  EXPECT_EQ(offset.Y, -20);
  QCoreApplication::processEvents();

  auto* g = new TForm(nullptr);
  g->SetBorderStyle(TFormBorderStyle::Dialog);
  g->SetClientSize(200, 100);
  TPoint shownCentre{0, 0};
  ModalScript script(15000);
  script.Add(
      "the second form", [g] { return g->Showing(); },
      [g, &shownCentre] {
        // Measured while the form is still open. The offset of (30, -20) left by the first form is
        // passed in again and must shift this one by as much.
        shownCentre = ::OwnerCentre(g);
        g->Close();
      });
  ShowFormAt(g, centre, offset, true);
  EXPECT_EQ(shownCentre.X, centre.X + 30) << "shown where the user left the first one";
  EXPECT_EQ(shownCentre.Y, centre.Y - 20);
}

TEST_F(ProgressWindow, KeepInWorkArea) {
  const TRect wa = Screen().WorkAreaRect();
  TForm f(nullptr);
  f.SetBorderStyle(TFormBorderStyle::Dialog);
  // Sticks out by 150 pixels on the right and 80 at the bottom. The form fits, so it is moved back
  // until its edges touch those of the work area.
  f.SetBounds(wa.Right - 50, wa.Bottom - 20, 200, 100);
  KeepInWorkArea(f);
  EXPECT_EQ(f.Left() + f.Width(), wa.Right);
  EXPECT_EQ(f.Top() + f.Height(), wa.Bottom);
  // 300 pixels wider than the work area, so moving is not enough: the left edge is aligned and the
  // width is cut.
  f.SetBounds(wa.Left - 500, wa.Top - 10, wa.Width() + 300, 100);
  KeepInWorkArea(f);
  EXPECT_EQ(f.Left(), wa.Left);
  EXPECT_EQ(f.Width(), wa.Width());

  TForm tall(nullptr);
  tall.SetBorderStyle(TFormBorderStyle::Dialog);
  auto* base = new TPanel(&tall);
  base->SetName("XYZ_Pnl_Base");
  base->SetParent(&tall);
  base->SetBounds(0, 0, 240, wa.Height() + 200);
  tall.SetBounds(wa.Left + 100, wa.Top, 240, wa.Height() + 200);
  KeepInWorkArea(tall);
  EXPECT_EQ(tall.Height(), wa.Height());
  EXPECT_EQ(tall.BorderStyle(), TFormBorderStyle::Sizeable);
  // Only the height had to give way; the client area must stay as wide as the 240 pixel panel.
  EXPECT_EQ(tall.ClientWidth(), 240);
}

TEST_F(ProgressWindow, OwnerCentre) {
  const TRect wa = Screen().WorkAreaRect();
  EXPECT_EQ(::OwnerCentre(nullptr).X, wa.Width() / 2);
  EXPECT_EQ(::OwnerCentre(&Application()).Y, wa.Height() / 2);
  TForm f(nullptr);
  f.SetBounds(wa.Left + 10, wa.Top + 20, 100, 60);
  const TPoint c = ::OwnerCentre(&f);
  // The form's left edge is wa.Left + 10, and wa.Left drops out because the result counts from the
  // work area. Half of the client width is added, not half of the outer width.
  EXPECT_EQ(c.X, 10 + f.ClientWidth() / 2);
  EXPECT_EQ(c.Y, 20 + f.ClientHeight() / 2);
}

// The exchange engine behind the real windows: a device address that
// refuses the connection ends in the error message; one that accepts but
// never answers ends in the time-out message. The progress window comes
// and goes on its own; the test answers the message.
TEST_F(ProgressWindow, RunExchangeBehindTheWindows) {
  int port = 0;
  // Nothing here calls accept: the system completes the connection on the listening socket by
  // itself, and the peer then stays silent.
  const int listener = ListenTcp(port);
  ASSERT_GE(listener, 0);
  const TRefusingPort refusing;
  const int refusedPort = refusing.Port();

  const struct {
    int port;
    TExchangeResult expected;
    const char* textStart;
  } cases[] = {{refusedPort, TExchangeResult::NoConnection, "Cannot connect to Quillbox"},
               {port, TExchangeResult::Failed, ""}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.port);
    TQuillboxConnection connection;
    connection.SerialMode = false;
    connection.UseTcp("127.0.0.1", c.port, 400);
    std::string shownCaption;
    bool progressSeen = false;
    QTimer probe;
    QObject::connect(&probe, &QTimer::timeout, [&] {
      if (OpenModal<TWTP>()) progressSeen = true;
    });
    probe.start(5);
    ModalScript script(30000);
    // Prepared before RunExchange, which blocks until the message is answered. The caption is
    // copied before the click, while the dialog is surely there.
    WhenMessageReady(script, [&](TWRN& d) {
      shownCaption = d.Caption();
      d.Buttons().at(0)->Click();
    });
    TWindowExchangeUi ui;
    const TExchangeResult result = RunExchange(connection, ui, TExchangeMode::Load, {});
    EXPECT_EQ(result, c.expected);
    EXPECT_TRUE(script.Finished()) << "a failure is reported in the message dialog";
    EXPECT_NE(shownCaption.find("error"), std::string::npos) << shownCaption;
    // A refused connection can fail before the probe fires, so the window must have been seen only
    // in the case that waits for an answer.
    if (c.expected == TExchangeResult::Failed) {
      EXPECT_TRUE(progressSeen);
    }
    EXPECT_EQ(OpenModal<TWTP>(), nullptr);
  }
  // Closed only after the last case, as closing it earlier would end the silent connection instead
  // of letting it time out.
  close(listener);
}

}  // namespace
