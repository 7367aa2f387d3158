// Edit frames, greying of groups, what's-it help, the editor menu and the
// note window.
#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>

#include "lang/lang.h"
#include "support/ui_test.h"
#include "ui/kit/frames.h"
#include "ui/kit/note.h"
#include "ui/kit/whatsit.h"

namespace {

// Every test works on a new 400 by 300 form named TST and leaves the removal of its controls to
// that form, which owns them. The what's-it register, the popup hook, the clipboard and the open
// note outlive a single test, so TearDown has to undo what a test left in the first two and in the
// note.
struct KitTest : ::testing::Test {
  TForm* form = nullptr;
  void SetUp() override {
    TestApp();
    InitWhatsit();
    // Texts are numbered from 0, so the help numbers 2 and 3 used below are "A short note" and
    // "Save button help".
    LangSetTextTable({"OK", "Cancel", "A short note", "Save button help"});
    form = new TForm(nullptr);
    form->SetName("TST");
    form->SetClientSize(400, 300);
  }
  void TearDown() override {
    // The hook may hold references to locals of the test that has just ended.
    TPopupMenu::TestPopupHook = nullptr;
    // Entries are dropped while the components they refer to still exist, so before the form goes.
    UnregisterWhatsitTree(&Application());
    delete form;
    // Some tests call Close without waiting, and a failed assertion can end one early, so a note
    // may still be listed among the forms.
    for (TCustomForm* f : Screen().Forms())
      if (dynamic_cast<TTHW*>(f)) delete f;
  }
  // The window system activates a window in its own time, hence the wait. A failed assertion here
  // ends only this helper; the calling test is marked failed but runs on.
  void ShowAndActivate() {
    form->Show();
    form->Activate();
    ASSERT_TRUE(WaitFor([&] { return form->Active(); }));
  }
  // Sends one event straight to the control's widget, whatever has the focus, so press and release
  // can be tested apart.
  static void Key(TControl* c, QEvent::Type type, int key) {
    QKeyEvent e(type, key, Qt::NoModifier);
    QApplication::sendEvent(c->Widget(), &e);
  }
};

TEST_F(KitTest, ComboEditSortsBaudRatesByValueAndKeepsValuesOnce) {
  auto* f = new TFCE(form);
  f->SetName("TST_FCE_Req_BaudRate");
  f->SetParent(form);
  // The 3 asks for order by value; as plain text 115200 would come before 300.
  f->SetItems("9600;300;115200;1200;19200", 3);
  EXPECT_EQ(f->FCE_Cbx->Items(),
            (std::vector<std::string>{"300", "1200", "9600", "19200", "115200"}));
  // A value not in the list is added at its sorted place: after 300 and 1200, hence index 2 below.
  f->SetValue("2400");
  EXPECT_EQ(f->FCE_Cbx->Items(),
            (std::vector<std::string>{"300", "1200", "2400", "9600", "19200", "115200"}));
  EXPECT_EQ(f->FCE_Cbx->ItemIndex(), 2);
  EXPECT_FALSE(f->ReadOnly());

  auto* list = new TFCE(form);
  list->SetName("TST_FCE_Req_Plain");
  // With 0 the given order stays, b before a, and B is dropped as a repeat of b.
  list->SetItems("b;a;B", 0);
  list->SetValue("A");  // already listed, without case
  // "A" selects the listed "a" at index 1; the list keeps its own spelling and does not grow.
  EXPECT_EQ(list->FCE_Cbx->Items(), (std::vector<std::string>{"b", "a"}));
  EXPECT_EQ(list->FCE_Cbx->ItemIndex(), 1);
}

// Items sort by the number they begin with, blanks ignored; a run of digits
// too long for any number sorts last instead of wrapping round.
TEST(SortItems, ByValueWithSignsBlanksAndLongRuns) {
  // "x" has no number and lands where 0 would, between -3 and 5. "1 200" counts as 1200 but keeps
  // its blank in the result. The long run is beyond the signed 64-bit limit of about 9.2e18.
  EXPECT_EQ(SortItems({"10000000000000000000", "5", "-3", "1 200", "x", "+7"}, 3),
            (std::vector<std::string>{"-3", "x", "5", "+7", "1 200", "10000000000000000000"}));
}

TEST_F(KitTest, ReadOnlyComboEditOnlyPicks) {
  auto* f = new TFCE(form);
  f->SetName("TST_FCE_roReq_Parity");
  f->SetParent(form);
  f->SetItems("N;O;E", 0);
  // Nothing but the "ro" in the name makes this frame read-only.
  EXPECT_TRUE(f->ReadOnly());
  EXPECT_TRUE(f->FCE_Edi->ReadOnly());
  // The inner edit also refuses the focus, so the list is the way to change the value.
  EXPECT_EQ(f->FCE_Edi->Widget()->focusPolicy(), Qt::NoFocus);
  f->FCE_Cbx->SetItemIndex(2);
  // Stands for the user's pick: the index is set first, and the value is expected to follow the
  // click.
  f->FCE_Cbx->Click();
  EXPECT_EQ(f->Value(), "E");
  auto* fro = new TFCE(form);
  fro->SetName("TST_fce_RO_x");  // the convention is case-sensitive
  fro->SetItems("1", 0);
  EXPECT_FALSE(fro->ReadOnly());
}

TEST_F(KitTest, LeavingTheFrameLeavesBaseItemsPlusTheValueOnce) {
  auto* f = new TFCE(form);
  f->SetName("TST_FCE_Req_DataBits");
  f->SetParent(form);
  f->SetBounds(10, 10, 144, 21);
  f->SetItems("7;8", 0);
  auto* other = new TEdit(form);
  other->SetParent(form);
  other->SetTop(100);
  int changes = 0, exits = 0;
  SetFrameHandlers(
      form, [&](TComponent*) { ++changes; }, nullptr, [&](TComponent*) { ++exits; });
  ShowAndActivate();
  f->FCE_Edi->SetFocus();
  ASSERT_TRUE(WaitFor([&] { return f->FCE_Edi->Focused(); }));
  // 9 is not a base item and must leave no trace in the list once 8 has replaced it.
  f->FCE_Edi->LineEdit()->setText("9");
  f->FCE_Edi->LineEdit()->setText("8");
  // Each text set from outside counts as a change, two in all.
  EXPECT_EQ(changes, 2);
  // The exit handler is due when the focus moves to a control outside the frame, not before.
  other->SetFocus();
  ASSERT_TRUE(WaitFor([&] { return other->Focused(); }));
  EXPECT_EQ(exits, 1);
  // The final 8 is already a base item, so it is selected at index 1 and not added a second time.
  EXPECT_EQ(f->FCE_Cbx->Items(), (std::vector<std::string>{"7", "8"}));
  EXPECT_EQ(f->FCE_Cbx->ItemIndex(), 1);
}

TEST_F(KitTest, ButtonBarsKeepTheirButtonsAtTheRightEdge) {
  auto* ok = new TFOK(form);
  ok->SetName("TST_FOK");
  ok->SetParent(form);
  EXPECT_FALSE(ok->FOK_Act_Apply->Enabled());
  EXPECT_EQ(ok->FOK_Btn_Cancel->Caption(), "Cancel");
  // At a width of 436 both buttons are expected 36 pixels right of 157 and 319, so their distance
  // stays 162.
  ok->SetBounds(0, 264, 436, 36);
  EXPECT_EQ(ok->FOK_Btn_OK->Left(), 157 + 36);
  EXPECT_EQ(ok->FOK_Btn_Apply->Left(), 319 + 36);
  auto* pn = new TFPN(form);
  // Next and Finish occupy the same place in the bar.
  EXPECT_EQ(pn->FPN_Btn_Next->Left(), pn->FPN_Btn_Finish->Left());
  EXPECT_TRUE(pn->FPN_Btn_Cancel->Cancel);
  EXPECT_STREQ(pn->ParentClassName(), "TFrame");
}

TEST_F(KitTest, GreyingAGroupAndBack) {
  auto* panel = new TPanel(form);
  panel->SetParent(form);
  auto* edit = new TEdit(form);
  edit->SetParent(panel);
  auto* combo = new TComboBox(form);
  combo->SetParent(panel);
  auto* shape = new TShape(form);
  shape->SetParent(panel);
  shape->Brush().Color = clWindow;
  auto* action = new TAction(form);
  auto* button = new TButton(form);
  button->SetParent(panel);
  // A button with an action is greyed through the action, which is why the checks below ask the
  // action.
  button->SetAction(action);
  auto* ro = new TEdit(form);  // a read-only value field is already grey
  ro->SetParent(panel);
  ro->SetColor(clBtnFace);

  SetGroupEnabled(panel, false);
  EXPECT_FALSE(panel->Enabled());
  EXPECT_EQ(edit->Color(), clBtnFace);
  // The marker bit records that the greying was done here; the way back depends on it.
  EXPECT_TRUE(edit->Tag & kGreyedMarker);
  EXPECT_EQ(combo->Font().Color(), clInactiveCaption);
  EXPECT_EQ(shape->Brush().Color, clBtnFace);
  // A shape keeps its former brush colour in Tag, so any colour can be put back, not just the
  // window colour.
  EXPECT_EQ(shape->Tag, clWindow);
  EXPECT_FALSE(action->Enabled());
  EXPECT_FALSE(ro->Tag & kGreyedMarker);

  SetGroupEnabled(panel, true);
  EXPECT_TRUE(edit->Enabled());
  EXPECT_EQ(edit->Color(), clWindow);
  EXPECT_FALSE(edit->Tag & kGreyedMarker);
  EXPECT_EQ(combo->Color(), clWindow);
  EXPECT_EQ(combo->Font().Color(), clWindowText);
  EXPECT_EQ(shape->Brush().Color, clWindow);
  EXPECT_TRUE(action->Enabled());
  EXPECT_EQ(ro->Color(), clBtnFace);  // not greyed by us, not turned white
}

TEST_F(KitTest, RegisteringTwiceKeepsOneItemWithTheLaterNumber) {
  auto* b = new TButton(form);
  b->SetName("TST_Btn_Save");
  // The register is shared by the whole process, so counts are compared with this starting value.
  const int before = WhatsitCount();
  RegisterWhatsit(b, 2);
  RegisterWhatsit(b, 3);
  EXPECT_EQ(WhatsitCount(), before + 1);
  ASSERT_GE(FindWhatsit(b), 0);
  EXPECT_EQ(WhatsitItemAt(FindWhatsit(b)).Number, 3);
  // The path joins the names of the form and the button in capitals.
  EXPECT_EQ(WhatsitItemAt(FindWhatsit(b)).NamePath, "TST.TST_BTN_SAVE");
  // Registering also hands the button the shared what's-it menu.
  EXPECT_EQ(b->PopupMenu(), WhatsitMenu());
  UnregisterWhatsit(b);
  EXPECT_EQ(FindWhatsit(b), -1);
  delete b;
  EXPECT_EQ(WhatsitCount(), before);
}

TEST_F(KitTest, F1ShowsTheNoteAndOnlyOtherKeysCloseIt) {
  auto* b = new TButton(form);
  b->SetName("TST_Btn_Save");
  b->SetParent(form);
  RegisterWhatsit(b, 3);
  ShowAndActivate();
  // The note is expected to open with its corner at the mouse, not at the button.
  Screen().SetCursorPos(TPoint{50, 60});
  Key(b, QEvent::KeyPress, Qt::Key_F1);
  TTHW* note = OpenNote();
  ASSERT_NE(note, nullptr);
  ASSERT_TRUE(WaitFor([&] { return note->Showing(); }));
  EXPECT_EQ(note->Left(), 50);
  EXPECT_EQ(note->Top(), 60);
  // The release of the F1 that opened the note reaches the note itself and must not close it at
  // once.
  Key(note, QEvent::KeyRelease, Qt::Key_F1);
  // Lets a close that was queued take effect, otherwise the next check could pass too early.
  QCoreApplication::processEvents();
  EXPECT_TRUE(note->Showing());
  Key(note, QEvent::KeyRelease, Qt::Key_A);
  // Closing is completed later, so the test waits and does not touch the note pointer again.
  EXPECT_TRUE(WaitFor([&] { return OpenNote() == nullptr; }));
}

TEST_F(KitTest, NoteOfOneShortLineHasTheMinimumWidth) {
  TTHW* note = ShowNote(TPoint{10, 10}, "Hi");
  EXPECT_EQ(note->Width(), 166);
  TFont font;
  const TPoint two = TTHW::NoteSize(font, "one|two");
  const TPoint one = TTHW::NoteSize(font, "one");
  EXPECT_EQ(two.Y - one.Y, font.Height() > 0 ? two.Y - one.Y : 0);
  EXPECT_GT(two.Y, one.Y);
  // Sixty letters without a break, then twenty words: one part that cannot wrap and one that must.
  std::string long_text(60, 'a');
  for (int i = 0; i < 20; ++i) long_text += " word";
  std::string laid_out;
  const TPoint wide = TTHW::NoteSize(font, long_text, &laid_out);
  EXPECT_LE(wide.X, 256 + 38 + 200);  // one long word may pass the wrap width
  // The laid-out text marks its line breaks with a carriage return.
  EXPECT_NE(laid_out.find('\r'), std::string::npos);
  // The frame and the shadow: black corner, silver inner frame, dithered edge.
  TBitmap& pic = note->THW_Img->Picture();
  const int w = pic.Width(), h = pic.Height();
  EXPECT_EQ(pic.Canvas().Pixel(0, 0), clBlack);
  EXPECT_EQ(pic.Canvas().Pixel(1, 1), clSilver);
  EXPECT_EQ(pic.Canvas().Pixel(5, 5), RGBColor(255, 255, 239));
  // The parity of this point follows w + h, so a change of the note's size that makes the sum odd
  // moves the check to the other half of the dither.
  EXPECT_EQ(pic.Canvas().Pixel(w - 2, h - 2), clBlack);  // x + y even
  note->Close();
  EXPECT_TRUE(WaitFor([&] { return OpenNote() == nullptr; }));
}

TEST_F(KitTest, TurningToAnotherWindowShowsThePlainBackgroundThenCloses) {
  TTHW* note = ShowNote(TPoint{10, 10}, "Hi");
  ASSERT_TRUE(WaitFor([&] { return note->Showing(); }));
  // The event is sent by hand, so no second window is needed.
  QEvent deactivate(QEvent::WindowDeactivate);
  QCoreApplication::sendEvent(note->Widget(), &deactivate);
  // Images of different formats never compare equal, so both are converted first. The comparison
  // must come before the wait, after which the note is gone.
  EXPECT_EQ(note->THW_Img->Picture().Image().convertToFormat(QImage::Format_RGB32),
            note->Background.Image().convertToFormat(QImage::Format_RGB32));
  EXPECT_TRUE(WaitFor([&] { return OpenNote() == nullptr; }));
}

TEST_F(KitTest, EditorMenuEnablingAndTheWhatsitItem) {
  auto* e = new TEdit(form);
  e->SetName("TST_Edi_Name");
  e->SetParent(form);
  // The edit already has to be on the form, since the menu is given to the controls found there.
  AttachEditorMenu(form);
  ASSERT_EQ(e->PopupMenu(), EditorMenu());
  e->SetText("hello");
  TTPE& menu = *EditorMenu();
  // Enabling is worked out for this control at this moment, so Prepare is called again after each
  // change below.
  menu.Prepare(e, TPoint{0, 0});
  EXPECT_FALSE(menu.Items().Item(2)->Enabled);  // cut: no selection
  EXPECT_FALSE(menu.Items().Item(3)->Enabled);  // copy
  EXPECT_TRUE(menu.Items().Item(7)->Enabled);   // select all
  EXPECT_EQ(menu.Items().Count(), 8);           // unregistered: no what's-it
  e->SelectAll();
  // Gives paste, item 4, something to insert; what the clipboard held earlier is unknown and so
  // not tested.
  QGuiApplication::clipboard()->setText("x");
  menu.Prepare(e, TPoint{0, 0});
  EXPECT_TRUE(menu.Items().Item(2)->Enabled);
  EXPECT_TRUE(menu.Items().Item(4)->Enabled);
  // Everything is selected already, so select all has nothing to add.
  EXPECT_FALSE(menu.Items().Item(7)->Enabled);
  // A read-only field still lets its selection be copied, but cut and paste go off although the
  // clipboard has text.
  e->SetReadOnly(true);
  menu.Prepare(e, TPoint{0, 0});
  EXPECT_FALSE(menu.Items().Item(2)->Enabled);
  EXPECT_FALSE(menu.Items().Item(4)->Enabled);
  EXPECT_TRUE(menu.Items().Item(3)->Enabled);

  RegisterWhatsit(e, 2);
  menu.Prepare(e, TPoint{0, 0});
  // The 8 standing items, a separator at 8 and the shared what's-it item at 9.
  ASSERT_EQ(menu.Items().Count(), 10);
  EXPECT_TRUE(menu.Items().Item(8)->IsLine());
  EXPECT_EQ(menu.Items().Last(), WhatsitItem());
  UnregisterWhatsit(e);
  menu.Prepare(e, TPoint{0, 0});
  EXPECT_EQ(menu.Items().Count(), 8);  // no separators left behind
}

TEST_F(KitTest, WhatsitMenuItemShowsTheNoteOfTheControlUnderThePoint) {
  auto* box = new TGroupBox(form);
  box->SetName("TST_Gbx_Net");
  box->SetParent(form);
  box->SetBounds(0, 0, 200, 100);
  // The label has no help of its own; the search has to go up to the group box around it.
  auto* label = new TLabel(form);
  label->SetParent(box);
  label->SetBounds(20, 30, 50, 13);
  RegisterWhatsit(box, 3);
  ShowAndActivate();
  std::vector<std::string> shown;
  // The hook takes the user's place: it notes the captions offered and returns the item to be
  // picked.
  TPopupMenu::TestPopupHook = [&](TPopupMenu&, QMenu& qmenu) -> TMenuItem* {
    for (QAction* a : qmenu.actions()) shown.push_back(a->text().toStdString());
    return WhatsitItem();
  };
  // Needs the form on the screen. The point is inside the label, at 22, 32 within the box.
  const TPoint at = label->ClientToScreen(TPoint{2, 2});
  box->PopupMenu()->SetPopupComponent(box);
  box->PopupMenu()->Popup(at.X, at.Y);
  ASSERT_EQ(shown.size(), 1u);
  TTHW* note = OpenNote();
  ASSERT_NE(note, nullptr);
  EXPECT_EQ(note->Left(), at.X);
  note->Close();
}

TEST_F(KitTest, PasteIntoAPasteAllFieldReplacesItsText) {
  auto* e = new TEdit(form);
  e->SetName("TST_Edi_Key_PA");
  e->SetParent(form);
  e->SetText("old text");
  // An ordinary paste at this place would give "oldNEW text"; the ending _PA in the name makes it
  // replace everything.
  e->SetSelStart(3);
  QGuiApplication::clipboard()->setText("NEW");
  // Command acts on the popup component, so that has to be set first.
  EditorMenu()->SetPopupComponent(e);
  EditorMenu()->Command(4);
  EXPECT_EQ(e->Text(), "NEW");
  auto* p = new TEdit(form);
  p->SetName("TST_Edi_Passwd");
  AttachEditorMenu(p);
  // Nothing here asks for hidden text except the name of the field.
  EXPECT_EQ(p->LineEdit()->echoMode(), QLineEdit::Password);
}

}  // namespace
