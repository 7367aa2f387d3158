// The message dialog: results, countdown, layout and placement, sounds, the
// opt-out message, and markup that is malformed in every way we could think
// of.
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>

#include "config/app_settings.h"
#include "kit_fixture.h"
#include "lang/lang.h"
#include "support/ui_test.h"
#include "ui/kit/markup_text.h"
#include "ui/kit/placement.h"
#include "ui/platform/stdctrls.h"

namespace {

using Act = std::function<void(TWRN&)>;

// The key goes to the focused widget of the dialog, so Enter reaches the button that holds the
// focus; when nothing in the dialog has it, the key goes to the dialog itself.
const Act kEnter = [](TWRN& d) { PressKey(d, Qt::Key_Return); };
const Act kEsc = [](TWRN& d) { PressKey(d, Qt::Key_Escape); };
// Closes the window without a button. The table below expects the same result as for Esc.
const Act kCloseBox = [](TWRN& d) { d.Close(); };
// Counts from 1, like the button number in a result, while Buttons() counts from 0: Click(2)
// presses Buttons()[1]. at() throws when the dialog has fewer buttons instead of reading past the
// end.
Act Click(int button) {
  return [button](TWRN& d) { d.Buttons().at(static_cast<size_t>(button - 1))->Click(); };
}
// Clears a check box, counted from 1, and then runs another action that must close the dialog, so
// one case can show what a changed box reports under different ways of closing.
Act Untick(int box, Act then) {
  return [box, then](TWRN& d) {
    d.CheckBoxes().at(static_cast<size_t>(box - 1))->SetChecked(false);
    then(d);
  };
}

struct MessageDialog : KitTest {};

// No script is set up here: empty markup has to return a blank result at once, without entering a
// modal loop that somebody would have to end.
TEST_F(MessageDialog, EmptyMarkupShowsNothing) {
  EXPECT_EQ(ShowMessageBox(""), TMessageResult{});
  EXPECT_EQ(OpenModal<TWRN>(), nullptr);
}

// The expected numbers are the button, the check boxes and the radio button. Buttons and radios
// count from 1, with 0 for none; check box n adds 1 << n, so the first gives 2 and the seventh
// 0x80. In the markup + marks the default or preselected entry and - the button that Esc stands
// for. Literals are split after \xA6 where a hex digit follows, because the escape would otherwise
// swallow it: "\xA6b" is one escape, not a separator and a b.
TEST_F(MessageDialog, ResultRules) {
  const std::string okCancel = OkCancelMarkup();
  const struct {
    const char* what;
    std::string markup;
    Act act;
    TMessageResult expected;
  } cases[] = {
      {"text only, OK", "Just a text", kEnter, {1, 0, 0}},
      {"text only, Esc", "Just a text", kEsc, {0, 0, 0}},
      {"OK/Cancel, Enter",
       "|T:Sure?|C:+a\xA6"
       "b|R:x\xA6+y" +
           okCancel,
       kEnter,
       {1, 2, 2}},
      {"OK/Cancel, Esc",
       "|T:Sure?|C:+a\xA6"
       "b|R:x\xA6+y" +
           okCancel,
       kEsc,
       {2, 2, 2}},
      {"OK/Cancel, close box",
       "|T:Sure?|C:+a\xA6"
       "b|R:x\xA6+y" +
           okCancel,
       kCloseBox,
       {2, 2, 2}},
      {"+- on one button, Enter", "|T:x|B:One\xA6+-Two", kEnter, {2, 0, 0}},
      {"+- on one button, Esc", "|T:x|B:One\xA6+-Two", kEsc, {2, 0, 0}},
      {"radio kept, OK",
       "|T:x|R:a\xA6+b\xA6"
       "c",
       Click(1),
       {1, 0, 2}},
      {"radio kept, Esc",
       "|T:x|R:a\xA6+b\xA6"
       "c",
       kEsc,
       {0, 0, 2}},
      {"check unticked, OK", "|T:x|C:+first", Untick(1, Click(1)), {1, 0, 0}},
      {"check unticked, Esc", "|T:x|C:+first", Untick(1, kEsc), {0, 2, 0}},
      {"eighth check box not reported",
       "|T:x|C:1\xA6"
       "2\xA6"
       "3\xA6"
       "4\xA6"
       "5\xA6"
       "6\xA6+7\xA6+8",
       Click(1),
       {1, 0x80, 0}},
      {"second button clicked",
       "|T:x|B:A\xA6"
       "B\xA6"
       "C",
       Click(2),
       {2, 0, 0}},
      {"help button counts", "|T:x|H:5|B:OK", Click(1), {1, 0, 0}},
  };
  // Esc without a - button gives button 0 and reports a check box as it was at the start:
  // Untick(1, kEsc) on "+first" still yields 2, while the same change followed by OK yields 0.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(ShowAndAct(c.markup, c.act), c.expected);
  }
}

// A test that only answers a message says beforehand how: no window opens,
// the answers go out in the order given, and each message is kept.
TEST_F(MessageDialog, PresetAnswersReturnAtOnceInOrder) {
  // Answers queue up and are used first in, first out. The second one means button 1 with check
  // box 1 ticked (bit 1, value 2), which the opt-out message below must turn into false.
  AnswerNextMessage({2, 0, 0});
  AnswerNextMessage({1, 2, 1});
  {
    // A guard rather than a helper: should a window open after all, this step fails the test and
    // closes it, so the modal loop ends. The block limits it to the preset calls, as a real dialog
    // is wanted further down.
    ModalScript none(15000);
    none.When<TWRN>("no window", [](TWRN& d) {
      ADD_FAILURE() << "a window opened for a preset answer";
      d.Close();
    });
    EXPECT_EQ(ShowMessageBox("|T:first" + OkCancelMarkup()), (TMessageResult{2, 0, 0}));
    EXPECT_EQ(ShowOptOutMessage("|T:second" + DontShowAgainMarkup()), false);
  }
  // Taking the messages also empties the list, which the next check relies on.
  EXPECT_EQ(TakeAnsweredMessages(),
            (std::vector<std::string>{"|T:first" + OkCancelMarkup(),
                                      "|T:second" + DontShowAgainMarkup()}));
  EXPECT_TRUE(TakeAnsweredMessages().empty());
  EXPECT_EQ(ShowMessageBox(""), TMessageResult{}) << "an empty markup uses no answer";
  // The forgotten answer equals the result expected from the real dialog, so the result alone
  // cannot tell them apart. ShowAndAct does, by requiring that its step ran, and so does the empty
  // list of answered messages.
  AnswerNextMessage({1, 0, 0});
  ForgetMessageAnswers();
  EXPECT_EQ(ShowAndAct("|T:shown again", Click(1)), (TMessageResult{1, 0, 0}));
  EXPECT_TRUE(TakeAnsweredMessages().empty());
}

TEST_F(MessageDialog, HelpButtonShowsNoteAndStaysOpen) {
  // Noted inside the step and checked after it, because the dialog is only there to be asked while
  // ShowMessageBox runs.
  bool stillOpen = false;
  int helpNumber = 0;
  const TMessageResult r = ShowAndAct("|T:x|H:5\xA6 and more|B:OK\xA6-Cancel", [&](TWRN& d) {
    ASSERT_NE(d.HelpButton(), nullptr);
    // The position in Buttons() plus one. The help button comes after those of the B field, so
    // with OK and Cancel it is number 3 and leaves their numbers unchanged.
    helpNumber =
        static_cast<int>(std::find(d.Buttons().begin(), d.Buttons().end(), d.HelpButton()) -
                         d.Buttons().begin()) +
        1;
    EXPECT_EQ(d.HelpButton()->Caption(), "Help");
    d.HelpButton()->Click();
    // Lets whatever the click has posted run first; a close that was merely queued would otherwise
    // go unnoticed.
    QCoreApplication::processEvents();
    stillOpen = d.Modal() && d.Showing();
    d.Buttons()[0]->Click();
  });
  EXPECT_EQ(helpNumber, 3);
  EXPECT_TRUE(stillOpen);
  ASSERT_EQ(ShownNotes().size(), 1u);
  // Entry 5 of the language table, followed by the second part of the H field.
  EXPECT_EQ(ShownNotes()[0], "Help text five. and more");
  EXPECT_EQ(r.Button, 1);
}

TEST_F(MessageDialog, CountdownClicksItself) {
  std::string firstCaption;
  ModalScript script(15000);
  // This step only reads the caption and presses nothing, so the result of 2 can come from the
  // countdown alone.
  WhenMessageReady(script, [&](TWRN& d) {
    ASSERT_NE(d.CountdownButton(), nullptr);
    firstCaption = d.CountdownButton()->Caption();
  });
  const TMessageResult r = ShowMessageBox("|T:Restarting|B:Now\xA6+Later[1]");
  EXPECT_EQ(firstCaption, "Later [1 sec.]");
  EXPECT_EQ(r.Button, 2);
}

TEST_F(MessageDialog, PictureTextAndSound) {
  // The dialog is built but not shown: layout, caption and sound are all settled by the
  // constructor. "i-" keeps the sound of the icon but drops its picture and title word, and "Oki"
  // finds the entry 32X32_OKI.
  TWRN d("|I:i-\xA6Oki|T:Hello");
  // 12 margin + 32 picture + 8 + 8 = 60.
  EXPECT_EQ(d.TextLeft(), 60);
  EXPECT_EQ(PlayedSounds(), std::vector<std::string>{"dialog-information"});
  EXPECT_EQ(d.Caption(), "   QBSetup") << "no title word without the icon";
  // The picture is drawn at (12, 13): its colour is there, not the face.
  EXPECT_EQ(d.WRN_Img->Picture().Canvas().Pixel(20, 20), RGBColor(0x00, 0xA0, 0x00));

  TWRN icon("|I:!|T:Careful|W:Title");
  EXPECT_EQ(icon.TextLeft(), 60) << "a built-in icon takes 32 + 8 and 8 after";
  EXPECT_EQ(icon.Caption(), "   QBSetup - Title - warning");
}

TEST_F(MessageDialog, PictureEntries) {
  TWRN shifted("|I:QB_Recycle(5,3)|T:t");
  // Only the first number of the shift counts for the width: 52 + 5 + 12 + 8 + 8 = 85.
  EXPECT_EQ(shifted.TextLeft(), 52 + 5 + 12 + 8 + 8)
      << "the shift moves the picture and widens the room";
  TWRN twice("|I:Oki\xA6Oki|T:t");
  EXPECT_EQ(twice.TextLeft(), 60) << "the same picture once per dialog";
  TWRN missing("|I:Nothing_Here|T:t");
  EXPECT_EQ(missing.TextLeft(), 12) << "a missing picture takes no room";
  TBitmap mark;
  mark.SetPixelFormat(TPixelFormat::Bit24);
  mark.SetSize(20, 10);
  // The number returned is how markup names the bitmap: P followed by n.
  const int n = RegisterMessageBitmap(mark);
  TWRN numbered("|I:P" + std::to_string(n) + "|T:t");
  EXPECT_EQ(numbered.TextLeft(), 12 + 20 + 8 + 8);
  // Taken back before mark goes out of scope, so that the number does not outlive this test.
  UnregisterMessageBitmap(n);
  TWRN single("|I:[|T:t");
  EXPECT_EQ(single.BorderStyle(), TFormBorderStyle::Single);
}

TEST_F(MessageDialog, TitleRule) {
  // A comma can open a field as well as a bar can; the next line shows that keys ignore case and
  // that the first of two titles wins.
  EXPECT_EQ(TWRN("Text,W:Comma title").Caption(), "   QBSetup - Comma title");
  EXPECT_EQ(TWRN("|T:x|w:Bar|W:Second").Caption(), "   QBSetup - Bar");
  EXPECT_EQ(TWRN("|T:x").Caption(), "   QBSetup");
}

TEST_F(MessageDialog, TextFieldRules) {
  // Without a T field the part before the first field is the text; with
  // one, anything before the first field is ignored.
  TWRN lead("Leading text|B:OK");
  TWRN ignored("ignored|T:real");
  TWRN lowerKey("t:lower|B:OK");
  EXPECT_EQ(lead.Buttons().size(), 1u);
  EXPECT_GT(MarkupTextWidth("Leading text", lead.WRN_Img->Picture().Canvas(), true), 0);
  EXPECT_LT(ignored.ClientWidth(), 260);
  EXPECT_EQ(lowerKey.Buttons().size(), 1u);
}

TEST_F(MessageDialog, Geometry) {
  TWRN one("|T:one line");
  TWRN two("|T:first\xA6second");
  // The height of one text line with its spacing. If TextHeight gave 15, h would be 19 and a
  // single line would start at 14 + 9 = 23.
  const int h = one.WRN_Img->Picture().Canvas().TextHeight("X") + 4;
  EXPECT_EQ(two.TextTop(), 14);
  EXPECT_EQ(one.TextTop(), 14 + h / 2) << "a single line sits half a line lower";
  EXPECT_GE(one.ClientWidth(), 200);
  EXPECT_GE(one.WRN_Pnl_Btn->Top(), 48);
  TWRN empty("|T:|B:OK");
  EXPECT_GE(empty.WRN_Pnl_Btn->Top(), 48);
  TWRN wide(
      "|T:x|B:A\xA6"
      "B\xA6"
      "C\xA6"
      "D");
  EXPECT_GE(wide.ClientWidth(), wide.WRN_Pnl_Btn->Width() + 12);
  EXPECT_EQ(wide.WRN_Pnl_Btn->Left(), (wide.ClientWidth() - wide.WRN_Pnl_Btn->Width()) / 2);
}

TEST_F(MessageDialog, Placement) {
  // A minus sign does not mean a negative position: it makes the number the centre of the dialog,
  // where a plain number is its left or top edge. One pixel of slack covers halving an odd size.
  TWRN at("|T:x|X:-300|Y:-200");
  EXPECT_NEAR(at.Left() + at.Width() / 2, 300, 1);
  EXPECT_NEAR(at.Top() + at.Height() / 2, 200, 1);
  TWRN corner("|T:x|X:40|Y:30");
  EXPECT_EQ(corner.Left(), 40);
  EXPECT_EQ(corner.Top(), 30);
  TWRN plain("|T:x");
  TWRN xOnly("|T:x|X:40");
  EXPECT_EQ(xOnly.Left(), plain.Left()) << "X without Y is ignored";
  EXPECT_EQ(xOnly.Top(), plain.Top());
  const TRect wa = Screen().WorkAreaRect();
  // Numbers too large for an int must not wrap round into some odd place; the dialog ends up at
  // the limits of the work area.
  TWRN far("|T:x|X:99999999999999999999|Y:-99999999999");
  EXPECT_LE(far.Left() + far.Width(), wa.Right) << "kept inside the work area";
  EXPECT_GE(far.Top(), wa.Top);
  // The dialog centres on the mouse unless that would push it past the left edge. With the mouse
  // at 150, a width of 200 gives centre 150, but a width of 400 gives 200.
  Screen().SetCursorPos(TPoint{wa.Left + 150, wa.Top + 140});
  TWRN mouse("|M: |T:x|I:!");
  EXPECT_NEAR(mouse.Left() + mouse.ClientWidth() / 2,
              std::max(wa.Left + 150, wa.Left + mouse.Width() / 2), 2);
}

TEST_F(MessageDialog, OwnedByTheActiveFormAndSafeWhenItGoes) {
  auto* owner = new TForm(nullptr);
  owner->SetClientSize(300, 200);
  owner->Show();
  owner->Activate();
  if (!WaitFor([&] { return owner->Active(); }, 3000)) GTEST_SKIP() << "no window activation here";
  bool ownedByIt = false;
  ModalScript script(15000);
  // The owner is compared before it is deleted, and d must not be touched afterwards, as it goes
  // with its owner. ShowMessageBox is still running at that point and has to return a blank
  // result.
  WhenMessageReady(script, [&](TWRN& d) {
    ownedByIt = d.Owner() == owner;
    delete owner;  // frees the open dialog with it
  });
  EXPECT_EQ(ShowMessageBox("|T:x|B:A\xA6-B"), TMessageResult{});
  EXPECT_TRUE(ownedByIt) << "the active form owns the dialog";
}

TEST_F(MessageDialog, SoundsFollowTheSetting) {
  // Four calls, three sounds: letters work in either case, 'h' shares the error sound, and the
  // unknown 'Z' plays nothing.
  PlayMessageSound('x');
  PlayMessageSound('?');
  PlayMessageSound('h');
  PlayMessageSound('Z');
  EXPECT_EQ(PlayedSounds(),
            (std::vector<std::string>{"dialog-error", "dialog-question", "dialog-error"}));
  PlayedSounds().clear();
  AppSettings().Sounds = false;
  PlayMessageSound('I');
  TWRN quiet("|I:!|T:quiet");
  // The settings are shared by the tests, so the sounds are switched on again before the check.
  AppSettings().Sounds = true;
  EXPECT_TRUE(PlayedSounds().empty()) << "the sounds setting is off";
}

TEST_F(MessageDialog, OptOutMessage) {
  // True means that the message may be shown again. Only a button pressed with the box ticked
  // gives false; closing the window or leaving the box clear keeps it.
  const std::string optOut = "|T:Note" + DontShowAgainMarkup();
  {
    ModalScript script(15000);
    WhenMessageReady(script, kCloseBox);
    EXPECT_TRUE(ShowOptOutMessage(optOut)) << "closed without a button";
  }
  {
    ModalScript script(15000);
    WhenMessageReady(script, [](TWRN& d) {
      d.CheckBoxes().at(0)->SetChecked(true);
      d.Buttons().at(0)->Click();
    });
    EXPECT_FALSE(ShowOptOutMessage(optOut)) << "OK with the box ticked";
  }
  {
    ModalScript script(15000);
    WhenMessageReady(script, Click(1));
    EXPECT_TRUE(ShowOptOutMessage(optOut));
  }
}

TEST_F(MessageDialog, PendingMessage) {
  PendingMessage() =
      "|T:pending|B:A\xA6"
      "B";
  ModalScript script(15000);
  WhenMessageReady(script, Click(2));
  EXPECT_EQ(ShowPendingMessage().Button, 2);
}

TEST_F(MessageDialog, BuiltinIconsAreCachedAndMagentaKeyed) {
  for (int i = 0; i < 5; ++i) {
    const TBitmap* icon = BuiltinIcon(i);
    ASSERT_NE(icon, nullptr);
    EXPECT_EQ(icon, BuiltinIcon(i));
    EXPECT_EQ(icon->Width(), 32);
    EXPECT_EQ(icon->Height(), 32);
    // The bottom-left test does not apply here: the top-left pixel of an icon is background and
    // must carry the key colour. The cast is needed because Canvas() is not const.
    EXPECT_EQ(const_cast<TBitmap*>(icon)->Canvas().Pixel(0, 0), clFuchsia);
    // For a screen of twice the density: the same icon drawn with twice the
    // pixels, of the same size for the layout, the same picture at its
    // corners and centre, and finer where the 1x icon steps.
    const TBitmap* sharp = BuiltinIcon(i, 2);
    ASSERT_NE(sharp, nullptr);
    // A ratio between 1 and 2 shares the cached bitmap of ratio 2, hence the same pointer.
    EXPECT_EQ(sharp, BuiltinIcon(i, 1.5));
    EXPECT_EQ(sharp->Width(), 32);
    EXPECT_EQ(sharp->Height(), 32);
    EXPECT_EQ(sharp->DevicePixelRatio(), 2);
    const QImage big = sharp->Image(), small = icon->Image();
    ASSERT_EQ(big.width(), 64);
    EXPECT_EQ(big.pixel(0, 0) & 0xFFFFFF, 0xFF00FFu);
    // The sizes above are logical, the image is in device pixels: point (16, 16) of the 32 pixel
    // icon lies at (32, 32) of the 64 pixel one. The mask leaves the alpha byte out of the
    // comparison.
    EXPECT_EQ(big.pixel(32, 32) & 0xFFFFFF, small.pixel(16, 16) & 0xFFFFFF);
    EXPECT_NE(big, small.scaled(64, 64)) << "more than the 1x icon scaled up";
  }
  EXPECT_EQ(BuiltinIcon(5), nullptr);
}

// Malformed markup of every kind builds a dialog (or nothing) and closes.
TEST_F(MessageDialog, BadMarkupNeverCrashesOrHangs) {
  // The string with a zero byte is given its length of 6, since it would otherwise end at that
  // byte.
  const std::vector<std::string> bad = {
      "|",
      "||||",
      "|T",
      "|T:",
      "|:",
      "|X:|Y:",
      "|X:-|Y:-",
      "|X:abc|Y:12",
      "|X:99999999999999999999999|Y:-9999999999999",
      "|T:<B",
      "|T:<C>x</C>",
      "|T:<Cxyzxyz>x",
      "|T:<C0000FF",
      "|T:&;&#;&amp&#99999999999;",
      "|T:\r\r\r",
      "|B:[99999999999999]",
      "|B:x[0]",
      "|B:x[-5]",
      "|B:x[",
      "|B:]x[3",
      "|B:+",
      "|B:-",
      "|B:+-",
      "|B:\r\r",
      "|R:+\r+\r+",
      "|C:+|C:-",
      "|I:P0\rP99999999999\rP\r(\r(1,\r[\r-",
      "|I:i(5,5)\rOki(-999999,99999)",
      "|H:99999999999999|B:OK",
      "|M:|T:x",
      "T:x",
      "|*:a\rb|T:* and *",
      "\xA6\xA6\xA6",
      std::string(3000, '<'),
      "|T:" + std::string(5000, 'W'),
      std::string("|T:a\0b", 6),
      "|T:<B>" + std::string(200000, 'W'),
      "|T:" + std::string(20000, '\r') + "x",
  };
  for (const std::string& m : bad) {
    SCOPED_TRACE(m.substr(0, 60));
    ModalScript script(15000);
    // ShowAndAct is not used because it demands that the step has run, and some of these strings
    // may open no dialog at all.
    WhenMessageReady(script, kCloseBox);
    ShowMessageBox(m);
  }
}

}  // namespace

// A text larger than the screen: the dialog keeps inside the work area, the
// text wraps at its width and scrolls beyond its height, and the buttons
// are always in view.
TEST_F(MessageDialog, LongTextsKeepTheDialogAndItsButtonsOnTheScreen) {
  std::string words, lines, long_lines;
  // Each word is followed by a space, which makes the 150 spaces counted further down.
  for (int i = 0; i < 150; ++i) words += "word" + std::to_string(i) + " ";
  for (int i = 1; i <= 90; ++i) lines += "Line " + std::to_string(i) + "\xA6";
  for (int i = 1; i <= 90; ++i) long_lines += "<B>" + std::to_string(i) + "</B> " + words + "\xA6";
  const struct {
    const char* what;
    std::string markup;
    bool scrolls;
  } cases[] = {
      {"one long line", words + "|I:!|B:OK\xA6-Cancel", false},
      {"90 lines", lines + "|I:i|R:one\xA6two|B:OK", true},
      {"90 long lines", long_lines + "|C:keep|B:OK", true},
  };
  const TRect wa = Screen().WorkAreaRect();
  for (const auto& k : cases) {
    SCOPED_TRACE(k.what);
    TWRN d(k.markup);
    d.Show();
    ASSERT_TRUE(WaitFor([&] { return d.Showing(); }));
    EXPECT_GE(d.Left(), wa.Left);
    EXPECT_GE(d.Top(), wa.Top);
    EXPECT_LE(d.Left() + d.Width(), wa.Right);
    EXPECT_LE(d.Top() + d.Height(), wa.Bottom);
    // The buttons and choices lie whole in the client area, below the text.
    EXPECT_LE(d.WRN_Pnl_Btn->Left() + d.WRN_Pnl_Btn->Width(), d.ClientWidth());
    EXPECT_GE(d.WRN_Pnl_Btn->Left(), 0);
    EXPECT_LE(d.WRN_Pnl_Btn->Top() + d.WRN_Pnl_Btn->Height(), d.ClientHeight());
    for (TButton* b : d.Buttons()) EXPECT_TRUE(b->Showing());
    std::vector<TWinControl*> choices(d.RadioButtons().begin(), d.RadioButtons().end());
    choices.insert(choices.end(), d.CheckBoxes().begin(), d.CheckBoxes().end());
    // TextBox() is null when the text fits without scrolling; the text is then drawn on WRN_Img
    // itself, whose height marks its end.
    const int text_bottom =
        d.TextBox() ? d.TextBox()->Top() + d.TextBox()->Height() : d.WRN_Img->Height();
    for (TWinControl* c : choices) {
      EXPECT_GE(c->Top(), text_bottom - 12) << c->Name();
      EXPECT_LE(c->Top() + c->Height(), d.WRN_Pnl_Btn->Top()) << c->Name();
    }
    // Must stop the test on a mismatch, as the lines below use the text box without asking again.
    ASSERT_EQ(d.TextBox() != nullptr, k.scrolls);
    if (!k.scrolls) {
      EXPECT_LE(d.WRN_Img->Width(), d.ClientWidth()) << "wrapped to the width";
      // Wrapping must not replace spaces in the stored text by line breaks.
      EXPECT_GE(std::count(d.MessageText().begin(), d.MessageText().end(), ' '), 150)
          << "the caller's text as given";
      continue;
    }
    // All of the text can be scrolled into view, and nothing wider than the
    // work area needs the bar across.
    QScrollArea* area = d.TextBox()->ScrollArea();
    QScrollBar* bar = area->verticalScrollBar();
    QCoreApplication::processEvents();  // the bars show once their ranges are known
    EXPECT_TRUE(bar->isVisible());
    EXPECT_GT(bar->maximum(), 0);
    // A scroll bar ends where the last page begins: a text 2000 high in a view of 600 has a
    // maximum of 1400. A smaller sum would leave the end of the text out of reach.
    EXPECT_EQ(bar->maximum() + area->viewport()->height(), d.WRN_Img->Height());
    EXPECT_FALSE(area->horizontalScrollBar()->isVisible());
  }
}
