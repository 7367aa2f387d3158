// The component layer: ownership, class names, geometry rules, bitmaps,
// modal windows, actions, focus events and threads.
#include <gtest/gtest.h>

#include <QAbstractItemView>
#include <QComboBox>
#include <QCoreApplication>
#include <QGroupBox>
#include <QImage>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QWidget>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "support/ui_test.h"
#include "ui/platform/forms.h"
#include "ui/platform/stdctrls.h"
#include "ui/platform/thread.h"

namespace {

// Exercises the component layer on forms, controls and bitmaps built inside each test, with
// expected numbers that can be worked out by hand. The tests run on the PlatformTest fixture,
// which makes the application object first and frees leftover components at the end. That is why
// forms are made with a null owner and mostly never deleted. Tests about modal windows, focus and
// threads need a running event loop: they register a ModalScript step before ShowModal, or call
// WaitFor, which processes events until a condition holds.
class TTST : public TForm {
 public:
  // The ownership test reads both names back, as ClassName() and ParentClassName().
  QB_CLASS(TTST, TForm)
  explicit TTST(TComponent* owner) : TForm(owner) {}
};

// No test needs clean-up code of its own: a failed ASSERT leaves the test early, and its form is
// still freed here.
struct PlatformTest : ::testing::Test {
  // The application must exist before the first widget is made. Later calls return the same
  // object, so running this before each test does no harm.
  void SetUp() override { TestApp(); }
  void TearDown() override { Application().FreeAll(); }
};

// Deletes in two steps, first a parent while its child's owner lives on, then the owner. It shows
// that Owner decides who frees a component and Parent just where its widget sits.
TEST_F(PlatformTest, OwnerFreesWhatItOwnsAndListsItInOrder) {
  auto* form = new TTST(nullptr);
  // A null owner means the application object, which is how FreeAll finds the form later.
  EXPECT_EQ(form->Owner(), &Application());
  auto* panel = new TPanel(form);
  panel->SetParent(form);
  auto* label = new TLabel(form);  // owned by the form, placed on the panel
  label->SetParent(panel);
  label->SetName("TST_Lab_X");
  // The count and the indexes follow the order of creation under this owner; putting the label on
  // the panel does not move it to another list.
  ASSERT_EQ(form->ComponentCount(), 2);
  EXPECT_EQ(form->Component(0), panel);
  EXPECT_EQ(form->Component(1), label);
  EXPECT_EQ(label->Owner(), form);
  EXPECT_EQ(label->Parent(), panel);
  // The name was set as "TST_Lab_X", so the search must ignore case.
  EXPECT_EQ(form->FindComponent("tst_lab_x"), label);
  EXPECT_STREQ(form->ClassName(), "TTST");
  EXPECT_STREQ(form->ParentClassName(), "TForm");
  delete panel;  // the label's widget dies with the panel's; the label lives on
  ASSERT_EQ(form->ComponentCount(), 1);
  EXPECT_EQ(label->Widget(), nullptr);
  EXPECT_EQ(label->Parent(), nullptr);
  // The label has no widget now, so the setter must work without one.
  label->SetCaption("still safe");
  delete form;
  // A deleted form must also leave the application's list, or FreeAll would meet a dangling
  // pointer.
  EXPECT_EQ(Application().ComponentCount(), 0);
}

TEST_F(PlatformTest, FreeNotificationClearsReferences) {
  auto* form = new TForm(nullptr);
  auto* edit = new TEdit(form);
  auto* menu = new TPopupMenu(form);
  auto* action = new TAction(form);
  edit->SetPopupMenu(menu);
  edit->SetAction(action);
  // The edit still refers to both objects here. Each must tell the edit that it is going, or the
  // getters below would return pointers to freed memory.
  delete menu;
  delete action;
  EXPECT_EQ(edit->PopupMenu(), nullptr);
  EXPECT_EQ(edit->Action(), nullptr);
}

TEST_F(PlatformTest, AnchorsKeepRightAndBottomDistances) {
  auto* form = new TForm(nullptr);
  form->SetClientSize(400, 300);
  auto* right = new TButton(form);
  right->SetParent(form);
  // With a form of 400 by 300 this leaves 400 - 300 - 75 = 25 to the right and 300 - 250 - 23 = 27
  // below. The anchors keep these two distances.
  right->SetBounds(300, 250, 75, 23);
  right->SetAnchors(akRight | akBottom);
  auto* stretch = new TEdit(form);
  stretch->SetParent(form);
  stretch->SetBounds(10, 10, 380, 21);
  stretch->SetAnchors(akLeft | akTop | akRight);
  auto* client = new TPanel(form);
  client->SetParent(form);
  client->SetAlign(TAlign::Client);
  // The form grows by 100 and 40. The button keeps its size and moves to 500 - 25 - 75 = 400 and
  // 340 - 27 - 23 = 290; the edit is held on both sides, so its width grows from 380 to 480.
  form->SetClientSize(500, 340);
  EXPECT_EQ(right->Left(), 400);
  EXPECT_EQ(right->Top(), 290);
  EXPECT_EQ(stretch->Width(), 480);
  EXPECT_EQ(client->Width(), 500);
  EXPECT_EQ(client->Height(), 340);
}

TEST_F(PlatformTest, BitmapRowsAreInDeviceIndependentLayout) {
  TBitmap b;
  b.SetPixelFormat(TPixelFormat::Bit24);
  b.SetSize(3, 2);
  // Rows count from the top, so row 1 of two is the last one, and its first pixel is also the
  // bottom-left pixel that TransparentColor() reads below.
  std::uint8_t* row = b.ScanLine(1);
  ASSERT_NE(row, nullptr);
  row[0] = 0x10, row[1] = 0x20, row[2] = 0x30;  // blue, green, red
  EXPECT_EQ(b.Canvas().Pixel(0, 1), RGBColor(0x30, 0x20, 0x10));
  EXPECT_EQ(b.TransparentColor(), RGBColor(0x30, 0x20, 0x10));  // bottom-left

  TBitmap four;
  four.SetPixelFormat(TPixelFormat::Bit4);
  four.SetSize(3, 1);
  // Two pixels share a byte and the high half is the left one: 0xD is pixel 0 and 9 is pixel 1.
  // The third pixel is the high half of the next byte, whose low half is unused.
  four.ScanLine(0)[0] = 0xD9;  // fuchsia, red
  four.ScanLine(0)[1] = 0xF0;  // white
  EXPECT_EQ(four.Canvas().Pixel(0, 0), clFuchsia);
  EXPECT_EQ(four.Canvas().Pixel(1, 0), clRed);
  EXPECT_EQ(four.Canvas().Pixel(2, 0), clWhite);
  // 32 pixels take 16 bytes at 4 bits and 96 bytes at 24 bits, so the sums are 16 * 32 + 9 = 521
  // and 96 * 32 + 9 = 3081.
  EXPECT_EQ(RowBytes(TPixelFormat::Bit4, 32) * 32 + 9, 521);
  EXPECT_EQ(RowBytes(TPixelFormat::Bit24, 32) * 32 + 9, 3081);
}

TEST_F(PlatformTest, TransparentDrawLeavesKeyColourOut) {
  TBitmap picture;
  picture.SetPixelFormat(TPixelFormat::Bit24);
  picture.SetSize(2, 2);
  picture.Canvas().Brush.Color = clFuchsia;
  picture.Canvas().FillRect(Rect(0, 0, 2, 2));
  // Just the top right pixel changes. The bottom-left one stays fuchsia and so remains the key
  // colour.
  picture.Canvas().SetPixel(1, 0, clBlue);
  picture.Transparent = true;
  TBitmap target;
  target.SetPixelFormat(TPixelFormat::Bit24);
  target.SetSize(4, 4);
  target.Canvas().Brush.Color = clWhite;
  target.Canvas().FillRect(Rect(0, 0, 4, 4));
  // Picture pixel (0, 0) falls on target (1, 1) and is skipped as key colour, so white shows
  // through; picture pixel (1, 0) falls on (2, 1) and is copied.
  target.Canvas().Draw(1, 1, picture);
  EXPECT_EQ(target.Canvas().Pixel(1, 1), clWhite);
  EXPECT_EQ(target.Canvas().Pixel(2, 1), clBlue);
}

TEST_F(PlatformTest, CanvasRectangleExcludesRightAndBottom) {
  TBitmap b;
  b.SetPixelFormat(TPixelFormat::Bit24);
  b.SetSize(6, 6);
  TCanvas& c = b.Canvas();
  c.Brush.Color = clWhite;
  c.FillRect(Rect(0, 0, 6, 6));
  c.Pen.Color = clBlack;
  c.Brush.Color = clYellow;
  // The outline runs from 1 to 4 in both directions, since 5 is already outside. Pixel (4, 4) is
  // therefore its last corner and (5, 5) keeps the white background.
  c.Rectangle(1, 1, 5, 5);
  EXPECT_EQ(c.Pixel(1, 1), clBlack);
  EXPECT_EQ(c.Pixel(4, 4), clBlack);
  EXPECT_EQ(c.Pixel(2, 2), clYellow);
  EXPECT_EQ(c.Pixel(5, 5), clWhite);
}

TEST_F(PlatformTest, ModalFormEndsWithButtonResultAndCloseGivesCancel) {
  auto* form = new TForm(nullptr);
  auto* ok = new TButton(form);
  ok->SetParent(form);
  ok->ModalResult = mrOk;
  {
    ModalScript script(10000);
    // ShowModal does not return until the form is closed, so the click has to be registered
    // beforehand and happens inside the modal loop.
    script.When<TForm>("the form", [ok](TForm&) { ok->PushButton()->click(); });
    EXPECT_EQ(form->ShowModal(), mrOk);
  }
  {
    ModalScript script(10000);
    // The same form is shown a second time, so this also proves that mrOk from the first run does
    // not linger.
    script.When<TForm>("the form", [form](TForm&) { form->Widget()->close(); });
    EXPECT_EQ(form->ShowModal(), mrCancel);
  }
  EXPECT_FALSE(form->Showing());
}

TEST_F(PlatformTest, GroupedActionsCheckOneAtATime) {
  auto* form = new TForm(nullptr);
  auto* list = new TActionList(form);
  auto* a = new TAction(form, list);
  auto* b = new TAction(form, list);
  int ran = 0;
  // The shared group index makes the two exclude each other, and AutoCheck makes Execute set the
  // check mark without help from the handler.
  for (TAction* x : {a, b})
    x->GroupIndex = 1, x->AutoCheck = true, x->OnExecute = [&](TComponent*) { ++ran; };
  auto* radio = new TRadioButton(form);
  radio->SetParent(form);
  // The radio button is never checked directly; it must follow the state of b.
  radio->SetAction(b);
  a->Execute();
  EXPECT_TRUE(a->Checked());
  b->Execute();
  EXPECT_FALSE(a->Checked());
  EXPECT_TRUE(b->Checked());
  EXPECT_TRUE(radio->Checked());
  a->SetEnabled(false);
  // A disabled action refuses to run and reports false. Its handler stays silent, so the count
  // remains at the two earlier runs.
  EXPECT_FALSE(a->Execute());
  EXPECT_EQ(ran, 2);
}

TEST_F(PlatformTest, RadioButtonsOnOneParentExcludeEachOther) {
  auto* form = new TForm(nullptr);
  auto* r1 = new TRadioButton(form);
  auto* r2 = new TRadioButton(form);
  r1->SetParent(form);
  r2->SetParent(form);
  int clicks = 0;
  // Checking by code raises OnClick too, and exactly once: when r2 becomes checked.
  r2->OnClick = [&](TComponent*) { ++clicks; };
  r1->SetChecked(true);
  r2->SetChecked(true);
  EXPECT_FALSE(r1->Checked());
  EXPECT_EQ(clicks, 1);
}

TEST_F(PlatformTest, FocusEntersAndLeavesContainers) {
  auto* form = new TForm(nullptr);
  auto* frame = new TFrame(form);
  frame->SetParent(form);
  auto* inner = new TEdit(form);
  // The form owns the edit, but its parent is the frame, and the parent decides whose focus events
  // it raises.
  inner->SetParent(frame);
  auto* outer = new TEdit(form);
  outer->SetParent(form);
  outer->SetTop(100);
  std::string log;
  frame->OnEnter = [&](TComponent*) { log += "F+"; };
  frame->OnExit = [&](TComponent*) { log += "F-"; };
  inner->OnExit = [&](TComponent*) { log += "E-"; };
  form->Show();
  form->Activate();
  // Activation and focus changes may arrive later through the event loop, so each step waits for
  // its effect before the next one starts.
  ASSERT_TRUE(WaitFor([&] { return form->Active(); }));
  inner->SetFocus();
  ASSERT_TRUE(WaitFor([&] { return inner->Focused(); }));
  outer->SetFocus();
  ASSERT_TRUE(WaitFor([&] { return outer->Focused(); }));
  // Focusing inner enters the frame (F+). Moving on to outer first leaves the edit (E-) and then
  // the frame around it (F-), from the inside out.
  EXPECT_EQ(log, "F+E-F-");
}

TEST_F(PlatformTest, ThreadEndHandlerRunsOnUserInterfaceThread) {
  struct Worker : TThread {
    void Execute() override {
      while (!Terminated()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
      // Set after the loop, so the handler can read 7 only once Execute has run to its end.
      ReturnValue = 7;
    }
  };
  auto* w = new Worker;
  bool ended = false;
  std::thread::id where;
  // The thread object frees itself, so w must not be used once the handler has run.
  w->FreeOnTerminate = true;
  w->OnTerminate = [&](TThread* t) {
    ended = true;
    where = std::this_thread::get_id();
    EXPECT_EQ(t->ReturnValue, 7);
  };
  w->Resume();
  w->Terminate();
  // WaitFor keeps processing events, which gives the handler its turn on this thread. The handler
  // writes to locals of this test, so the test must not go on before it has run.
  ASSERT_TRUE(WaitFor([&] { return ended; }));
  EXPECT_EQ(where, std::this_thread::get_id());
}

}  // namespace

namespace {
TEST_F(PlatformTest, ControlTakesOverOnlyWhatChangedInItsAction) {
  auto* form = new TForm(nullptr);
  auto* action = new TAction(form);
  action->SetCaption("Next");
  auto* button = new TButton(form);
  button->SetParent(form);
  button->SetAction(action);
  EXPECT_EQ(button->Caption(), "Next");
  // From here the button differs from its action, which is still visible. A new caption must not
  // bring the old visibility back with it.
  button->Hide();  // the window decides which of two buttons shows
  action->SetCaption("&Next >");
  EXPECT_EQ(button->Caption(), "&Next >");
  EXPECT_FALSE(button->Visible());
  action->SetEnabled(false);
  EXPECT_FALSE(button->Enabled());
}
}  // namespace

namespace {
TEST_F(PlatformTest, MaxLengthLimitsTypingButNotTextSetByCode) {
  auto* form = new TForm(nullptr);
  auto* e = new TEdit(form);
  e->SetParent(form);
  e->SetMaxLength(6);
  e->SetText("N (none)");
  EXPECT_EQ(e->Text(), "N (none)");
  // Clears the field through the widget itself, so the typing below starts from an empty text.
  e->LineEdit()->setText("");
  // Eight digits are typed against a limit of six, so 7 and 8 are refused. sendEvent delivers at
  // once, and no event loop is needed.
  for (char ch : std::string("12345678")) {
    QKeyEvent key(QEvent::KeyPress, Qt::Key_0 + (ch - '0'), Qt::NoModifier, QString(QChar(ch)));
    QCoreApplication::sendEvent(e->LineEdit(), &key);
  }
  EXPECT_EQ(e->Text(), "123456");
}

// The open list is made when it first opens, and then shows the box's font,
// also one set before; a later change reaches the list as well.
TEST_F(PlatformTest, ComboListShowsTheBoxFont) {
  auto* form = new TForm(nullptr);
  auto* combo = new TComboBox(form);
  combo->SetParent(form);
  combo->SetItems({"COM1", "COM2"});
  combo->Font().SetHeight(17);
  auto* box = qobject_cast<QComboBox*>(combo->Widget());
  ASSERT_NE(box, nullptr);
  // Asking for the view makes the list without opening it, so its font can be read straight away.
  EXPECT_EQ(box->view()->font().pixelSize(), 17);
  combo->Font().SetHeight(23);
  EXPECT_EQ(box->view()->font().pixelSize(), 23);
}
}  // namespace

namespace {
// Threads of Qt's pool in this process ("Thread (pooled)").
int PooledThreads() {
  int n = 0;
  // With an error code, a directory that cannot be opened gives no entries and a count of 0
  // instead of an exception.
  std::error_code ec;
  for (const auto& task : std::filesystem::directory_iterator("/proc/self/task", ec)) {
    std::ifstream comm(task.path() / "comm");
    std::string name;
    // A thread may end between the listing and this read; the name then stays empty and is not
    // counted.
    std::getline(comm, name);
    // Linux keeps 15 characters of a thread name, and this one is exactly that long, so the whole
    // name can be compared.
    n += name == "Thread (pooled)";
  }
  return n;
}

// Whether a library of that name is loaded into this process.
bool Loaded(const std::string& library) {
  // The file lists what is mapped into the process with its path, so part of a path such as
  // "imageformats/libqgif" is enough to find a library.
  std::ifstream maps("/proc/self/maps");
  const std::string mapped((std::istreambuf_iterator<char>(maps)), {});
  return mapped.find(library) != std::string::npos;
}

// A page of the guide's size with opaque panels on it, as the guide's first
// page has, with its title and without: the frame looks as the stock box
// draws it, and drawing it neither starts a pool of image threads (which
// would stay for the rest of the run) nor loads image plugins to read the
// style's frame picture.
TEST_F(PlatformTest, PageSizedGroupBoxDrawsAsTheStockOneWithoutImageThreads) {
  auto* form = new TForm(nullptr);
  form->SetClientSize(362, 297);
  std::vector<TGroupBox*> pages;
  for (const char* title : {"Select a method", ""}) {
    auto* page = new TGroupBox(form);
    page->SetParent(form);
    page->SetBounds(4, 2, 354, 255);
    page->SetCaption(title);
    for (int top : {22, 102, 182}) {
      auto* panel = new TPanel(form);
      panel->SetParent(page);
      panel->SetBevelOuter(TBevelCut::None);
      panel->SetBounds(170, top, 176, 44);
    }
    pages.push_back(page);
  }
  form->Show();
  QCoreApplication::processEvents();
  // Paints a widget into an image of its own size on white. Pages and stock boxes both go through
  // it, so their images can be compared directly.
  auto draw = [](QWidget* w) {
    QImage image(w->size(), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::white);
    w->render(&image);
    return image;
  };
  const int before = PooledThreads();
  std::vector<QImage> drawn;
  // The pages are drawn and checked before any stock box is painted, so threads or plugins that a
  // stock box brings in cannot be blamed on them.
  for (TGroupBox* page : pages) drawn.push_back(draw(page->Widget()));
  EXPECT_EQ(PooledThreads(), before) << "the pool of image threads was started";
  for (const char* plugin : {"imageformats/libqgif", "imageformats/libqjpeg"})
    EXPECT_FALSE(Loaded(plugin)) << plugin;

  for (std::size_t i = 0; i < pages.size(); ++i) {
    QWidget* ours = pages[i]->Widget();
    SCOPED_TRACE(ours->property("title").toString().toStdString());
    // The stock box has no parent to inherit from, so font, palette, background filling and size
    // are copied from ours; what remains to differ is the drawing of the frame.
    QGroupBox stock;
    stock.setTitle(ours->property("title").toString());
    stock.setFont(ours->font());
    stock.setPalette(ours->palette());
    stock.setAutoFillBackground(ours->autoFillBackground());
    stock.resize(ours->size());
    // Plain widgets take the panels' places with the same geometry and colours, so the areas the
    // panels cover match as well.
    for (QWidget* panel : ours->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
      auto* copy = new QWidget(&stock);
      copy->setGeometry(panel->geometry());
      copy->setPalette(panel->palette());
      copy->setAutoFillBackground(panel->autoFillBackground());
    }
    EXPECT_TRUE(drawn[i] == draw(&stock)) << "the frame looks other than the stock one";
  }
  delete form;
}
}  // namespace
