// The translation walk on a small window tree with a section index of the
// test's own, the language action list and the language switch.
#include "lang/lang.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>

#include "resources/modules.h"
#include "resources/packed.h"
#include "support/temp_dir.h"
#include "support/ui_test.h"
#include "ui/kit/frames.h"
#include "ui/kit/whatsit.h"
#include "ui/lang/translate.h"
#include "util/startup.h"

namespace {

// An empty window. Its class TTST and its name both come down to TST, so the section chain has
// [TST] just once.
class TTST : public TForm {
 public:
  QB_CLASS(TTST, TForm)
  explicit TTST(TComponent* owner) : TForm(owner) { SetName("TST"); }
};

// Section lines first, then key lines, as the compiler writes them.
const std::vector<std::string> kIndex = {
    "[APP] 0 4",     "[APP_WHATSIT] 5 6", "[TST] 7 11", "[TST] 12 12", "[APP_HINT] 13 13",
    "BTN_OK 1",      "ACT_OK 2",          "_SHARED 3",  "CHB_LEFT 4",  "TIM_X 5",  // [APP] 0-4
    "BTN_OK 6",      "TIM_X 6",  // [APP_WHATSIT] 5-6
    "TST 7",         "BTN_OK 8",          "CBX_LIST 9", "CHB_LEFT 10", "LAB_NEW 11",  // [TST] 7-11
    "LAB_SECOND 12",  // second [TST]
    "BTN_OK 13"};     // [APP_HINT]

// Entry i reads "T" and its number, so an expected "T8" names the table entry it came from. The 14
// entries cover the numbers 0 to 13 used by the index.
std::vector<std::string> Texts() {
  std::vector<std::string> t;
  for (int i = 0; i < 14; ++i) t.push_back("T" + std::to_string(i));
  // The bars separate the items of a list.
  t[9] = "alpha|beta|gamma";
  t[10] = "A much longer caption for the box";
  t[11] = "New^label";
  return t;
}

struct LangTest : ::testing::Test {
  TTST* form = nullptr;
  std::vector<std::string> warnings;
  void SetUp() override {
    TestApp();
    SetAppName("QBSetup");
    InitWhatsit();
    // A section's two numbers are its first and last key line, counted from 0 after the section
    // lines: [TST] 7 11 runs from "TST 7" to "LAB_NEW 11". The number on a key line is the entry
    // in the text table.
    LangLoadSectionIndex(kIndex);
    LangSetTextTable(Texts());
    // The handler holds a pointer to this fixture, so TearDown must remove it.
    SetLangWarningHandler([this](const std::string& m) { warnings.push_back(m); });
    form = new TTST(nullptr);
    form->SetClientSize(400, 300);
  }
  void TearDown() override {
    // The entries go before FreeAll destroys the components they refer to.
    UnregisterWhatsitTree(&Application());
    SetLangWarningHandler(nullptr);
    Application().FreeAll();
  }
  // The form owns the control even when another parent is given; the parent decides only where it
  // sits.
  template <class T>
  T* Add(const char* name, TWinControl* parent = nullptr) {
    auto* c = new T(form);
    c->SetName(name);
    c->SetParent(parent ? parent : form);
    return c;
  }
};

TEST(LangNames, StrippedNames) {
  // Digits at the end are cut first, then the underscores before them: X__3 loses 3 and both
  // underscores. A name made of nothing else, like _12, comes out empty.
  const struct {
    const char* in;
    const char* out;
  } cases[] = {{"BTN_OK_2", "BTN_OK"},
               {"Label1", "LABEL1"},
               {"X__3", "X"},
               {"Pnl_", "PNL"},
               {"_12", ""},
               {"", ""},
               {"WPG_Edi_IP", "WPG_EDI_IP"}};
  for (const auto& c : cases) EXPECT_EQ(StrippedName(c.in), c.out) << c.in;
  EXPECT_EQ(KindOfClass("TBitBtn"), lkBitBtn);
  EXPECT_EQ(KindOfClass("TMemo"), lkOther);
}

TEST_F(LangTest, PathsChainsAndAlternativeKeys) {
  auto* bar = Add<TFOK>("TST_FOK");
  EXPECT_EQ(LangNamePath(bar->FOK_Act_OK), "TST.TST_FOK.FOK_ACT_OK");
  // The chain runs from the outside in: the program, the window, then the bar by its class and by
  // its name. Later sections win.
  EXPECT_EQ(LangSectionChain(bar->FOK_Act_OK), "[APP][TST][FOK][TST_FOK]");
  EXPECT_EQ(LangSectionChain(form), "[APP][TST]");
  auto* panel = Add<TPanel>("TST_Pnl_Frm_Inner");
  auto* edit = Add<TEdit>("TST_Edi_X", panel);
  // Here the key is the name of what the control sits in: the panel for the edit, the form for the
  // label.
  EXPECT_EQ(LangAlternativeKey(edit), "TST_PNL_FRM_INNER");
  auto* ftb = Add<TLabel>("FTB_Lab");
  EXPECT_EQ(LangAlternativeKey(ftb), "TST");
}

TEST_F(LangTest, WalkPutsTextsByKindAndTheInnermostSectionWins) {
  // Without their end numbers both buttons look for BTN_OK. [APP] offers T1 and [TST] T8, and the
  // inner one is taken.
  auto* ok1 = Add<TButton>("BTN_OK_1");
  auto* ok2 = Add<TButton>("BTN_OK_2");
  auto* bar = Add<TFOK>("TST_FOK");
  auto* shared = Add<TLabel>("TST_Lab_Shared");
  auto* second = Add<TLabel>("LAB_SECOND");
  second->SetCaption("designed");
  auto* fresh = Add<TLabel>("TST_Lab_New");
  auto* combo = Add<TComboBox>("TST_Cbx_List");
  combo->SetStyle(TComboStyle::DropDownList);
  // Shows that the 0 expected later is set by the walk and was not there before.
  ASSERT_EQ(combo->ItemIndex(), -1);
  auto* box = Add<TCheckBox>("TST_Chb_Left");
  // The text stands left of the box, so the control must grow to the left: its right edge is 200 +
  // 60 = 260.
  box->SetAlignment(TAlignment::LeftJustify);
  box->SetBounds(200, 50, 60, 17);

  LangTranslate(form);

  EXPECT_EQ(form->Caption(), " QBSetup - T7");
  EXPECT_EQ(ok1->Caption(), "T8");
  EXPECT_EQ(ok2->Caption(), "T8");
  // Hints have a section of their own, [APP_HINT], and get a blank on either side.
  EXPECT_EQ(ok1->Hint(), " T13 ");
  // The key is ACT_OK, without the bar's prefix. No inner section has it, so the search falls back
  // to [APP].
  EXPECT_EQ(bar->FOK_Act_OK->Caption(), "T2");
  EXPECT_EQ(bar->FOK_Btn_OK->Caption(), "T2");  // through its action
  EXPECT_EQ(shared->Caption(), "T3");           // a key starting with "_"
  EXPECT_EQ(second->Caption(), "designed");     // the second [TST] is never searched
  EXPECT_EQ(fresh->Caption(), "New label");     // "^" shows as a blank
  EXPECT_EQ(combo->Items(), (std::vector<std::string>{"alpha", "beta", "gamma"}));
  EXPECT_EQ(combo->ItemIndex(), 0);
  EXPECT_EQ(box->Caption(), "A much longer caption for the box ");
  EXPECT_GT(box->Width(), 60);
  EXPECT_EQ(box->Left() + box->Width(), 260);  // caption on the left: the right edge stays

  ASSERT_GE(FindWhatsit(ok1), 0);
  // The help number comes from [APP_WHATSIT], apart from the caption's entry 8.
  EXPECT_EQ(WhatsitItemAt(FindWhatsit(ok1)).Number, 6);
  ASSERT_GE(FindWhatsit(form), 0);  // a window explains itself with its caption
  EXPECT_EQ(WhatsitItemAt(FindWhatsit(form)).Number, 7);
  EXPECT_NE(FindInTree(form, "Acl_DYN_Lang"), nullptr);
  EXPECT_TRUE(warnings.empty());
}

TEST_F(LangTest, WhatsitOnAComponentThatCannotShowHelpIsReportedAndTheWalkGoesOn) {
  auto* list = new TActionList(form);
  list->SetName("TIM_X");  // an action list has no help of its own
  auto* timer = new TTimer(form);
  // Matches the same key TIM_X as the list above, yet must add no second warning.
  timer->SetName("Tim_X");  // timers are quietly skipped
  auto* ok = Add<TButton>("BTN_OK");
  LangTranslate(form);
  ASSERT_EQ(warnings.size(), 1u);
  EXPECT_EQ(warnings[0], "Could not set Whatsit item for Component TIM_X");
  // The button was created after the failing component, so its caption shows that the walk went
  // on.
  EXPECT_EQ(ok->Caption(), "T8");
}

TEST_F(LangTest, DamagedOrMissingIndexKeepsDesignedCaptions) {
  // First no index at all, then one with a range and a number that are not digits, a line without
  // a number, and a range running past the last line.
  for (const std::vector<std::string>& index :
       {std::vector<std::string>{},
        std::vector<std::string>{"[APP] x y", "BTN_OK one", "garbage", "[TST] 5 900"}}) {
    LangLoadSectionIndex(index);
    auto* ok = Add<TButton>("BTN_OK");
    ok->SetCaption("Designed");
    LangTranslate(form);
    EXPECT_EQ(ok->Caption(), "Designed");
    // Not even the program name is put in when the window's own text is missing.
    EXPECT_EQ(form->Caption(), "");
    // Frees the name BTN_OK for the next round on the same form.
    delete ok;
  }
}

TEST_F(LangTest, FitCaptionWidthKeepsTheRightEdgeOfRightAnchoredButtons) {
  auto* b = Add<TButton>("TST_Btn_Wide");
  b->SetBounds(300, 10, 40, 23);
  // Anchored to the right, the button has to grow to the left and keep its right edge at 300 + 40
  // = 340.
  b->SetAnchors(akRight | akTop);
  b->SetCaption("A caption far wider than forty pixels");
  FitCaptionWidth(b);
  EXPECT_GT(b->Width(), 40);
  EXPECT_EQ(b->Left() + b->Width(), 340);
  const int wide = b->Width();
  b->SetCaption("x");
  FitCaptionWidth(b);
  EXPECT_EQ(b->Width(), wide);  // buttons never shrink
}

// Language files as standalone packed files in the working folder.
struct SwitchTest : LangTest {
  TempDir dir;  // language files are looked for in the current folder
  std::string old_cwd;
  void SetUp() override {
    old_cwd = std::filesystem::current_path().string();
    // The language files are written and found by bare name, so the folder changes before anything
    // else.
    std::filesystem::current_path(dir.path());
    LangTest::SetUp();
    SetLangFilePrefix("QBT");
    std::vector<std::string> cz = Texts(), en = Texts();
    cz[11] = "Nov\xFD";  // Windows-1250
    en[11] = "New";
    WriteWholeFile("QBT_cz.LNG", PackLines(cz));
    WriteWholeFile("QBT_en.LNG", PackLines(en));
    // Replaces the table set by the base fixture with the Czech file, so the files must exist by
    // now.
    ASSERT_TRUE(LangLoad("cz"));
  }
  void TearDown() override {
    std::remove("QBT_cz.LNG");
    std::remove("QBT_en.LNG");
    LangTest::TearDown();
    // The temporary folder is removed with the fixture, after TearDown, and should not be the
    // current one then.
    std::filesystem::current_path(old_cwd);
  }
};

TEST_F(SwitchTest, SwitchingRetranslatesOpenWindowsAndAGoneFileDisablesItsLanguage) {
  auto* label = Add<TLabel>("TST_Lab_New");
  LangTranslate(form);
  EXPECT_EQ(label->Caption(), "Nov\xFD");
  auto* lal = dynamic_cast<TLumLAL*>(FindInTree(form, "Acl_DYN_Lang"));
  ASSERT_NE(lal, nullptr);
  // The actions are numbered in the order cz, de, en.
  TAction* cz = lal->LanguageAction(0);
  TAction* de = lal->LanguageAction(1);
  TAction* en = lal->LanguageAction(2);
  EXPECT_TRUE(cz->Checked());
  EXPECT_FALSE(de->Enabled());  // no file for German
  ASSERT_TRUE(en->Enabled());

  en->Execute();
  EXPECT_EQ(LangCurrentCode(), "en");
  // The test does not translate again; running the action has to reach the open window.
  EXPECT_EQ(label->Caption(), "New");
  EXPECT_TRUE(en->Checked());

  // The action stays enabled until it is tried. Running it finds no file, disables it and leaves
  // English in force.
  std::remove("QBT_cz.LNG");
  cz->Execute();
  EXPECT_FALSE(cz->Enabled());
  EXPECT_FALSE(cz->Checked());
  EXPECT_TRUE(en->Checked());
  EXPECT_EQ(LangCurrentCode(), "en");
  EXPECT_EQ(label->Caption(), "New");
}

TEST_F(SwitchTest, LanguageButtonGetsAMenuWithFlagsAndDiacriticsItems) {
  auto* button = Add<TBitBtn>("TST_Bib_Language");
  LangTranslate(form);
  // The button owns its menu, so it is looked up there and not on the form.
  auto* menu = dynamic_cast<TPopupMenu*>(button->FindComponent("Pom_Language"));
  ASSERT_NE(menu, nullptr);
  // Items 0 to 4 stand before the line at 5, and the two diacritics items follow as 6 and 7.
  ASSERT_EQ(menu->Items().Count(), 8);
  EXPECT_EQ(menu->Items().Item(0)->Action()->Name(), "cz");
  EXPECT_TRUE(menu->Items().Item(5)->IsLine());
  EXPECT_EQ(menu->Items().Item(6)->Action()->Name(), "LAL_Act_DcOn");
  EXPECT_EQ(menu->Items().Item(7)->Action()->Name(), "LAL_Act_DcOff");
  EXPECT_EQ(FindInTree(form, "Acl_DYN_Lang")->Owner(), form);
  // Translating again builds nothing twice.
  LangRetranslateAll();
  EXPECT_EQ(menu->Items().Count(), 8);
  int lists = 0;
  // Adds one for each action list the form owns; a second translation must not bring another.
  ForEachOwned(form, [&](TComponent* c) { lists += dynamic_cast<TLumLAL*>(c) != nullptr; });
  EXPECT_EQ(lists, 1);

  TAction* off = static_cast<TLumLAL*>(FindInTree(form, "Acl_DYN_Lang"))->DiacriticsAction(false);
  off->Execute();
  EXPECT_FALSE(LangDiacritics());
  // Czech is loaded, so entry 11 is the word ending in byte FD, which is now read as a plain y.
  EXPECT_EQ(LangText(11), "Novy");
  // The setting is global and TearDown does not reset it, so later tests depend on this line.
  SetLangDiacritics(true);
}

}  // namespace
