// The language data appended to the real program file: the button bars get
// the English captions and what's-it texts named for them.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "lang/lang.h"
#include "resources/modules.h"
#include "support/ui_test.h"
#include "ui/kit/frames.h"
#include "ui/kit/whatsit.h"
#include "ui/lang/translate.h"
#include "util/startup.h"

namespace {

class TWQB : public TForm {
 public:
  QB_CLASS(TWQB, TForm)
  explicit TWQB(TComponent* owner) : TForm(owner) { SetName("WQB"); }
};

// Points the language layer at the built program's own resource block, as
// the program does at start; false when the program is not built.
bool UseBuiltProgram() {
  const char* bin = std::getenv("QB_BIN_DIR");
  const std::string program = bin ? std::string(bin) + "/QBSetup" : std::string();
  if (program.empty() || !std::filesystem::exists(program)) return false;
  ResetModuleTable();
  SetAppName("QBSetup");
  SetProgramFolder(std::filesystem::path(program).parent_path().string() + "/");
  SetRunningProgramFile(program);
  SetLangFilePrefix("Tarvon Pro");
  return true;
}

TEST(LangProgramFile, ButtonBarsTakeTheirCaptionsFromTheAppendedIndex) {
  TestApp();
  if (!UseBuiltProgram()) GTEST_SKIP() << "QBSetup is not built";
  SetLangCurrentCode("en");
  InstallLangHooks();
  SetLangWarningHandler([](const std::string& m) { ADD_FAILURE() << m; });
  LangInit();
  if (LangSections().empty()) GTEST_SKIP() << "QBSetup carries no section index";
  ASSERT_EQ(LangCurrentCode(), "en");

  auto* form = new TWQB(nullptr);
  auto* ok = new TFOK(form);
  ok->SetName("WQB_FOK");
  ok->SetParent(form);
  auto* pn = new TFPN(form);
  pn->SetName("WPG_FPN");
  pn->SetParent(form);
  LangTranslate(form);
  EXPECT_EQ(ok->FOK_Act_OK->Caption(), "&OK");
  EXPECT_EQ(ok->FOK_Act_Cancel->Caption(), "&Cancel");
  EXPECT_EQ(ok->FOK_Act_Apply->Caption(), "&Apply");
  EXPECT_EQ(pn->FPN_Act_Prev->Caption(), "< &Previous");
  EXPECT_EQ(pn->FPN_Act_Next->Caption(), "&Next >");
  EXPECT_EQ(pn->FPN_Act_Finish->Caption(), "&Finish");
  ASSERT_GE(FindWhatsit(ok->FOK_Btn_OK), 0);
  EXPECT_EQ(WhatsitItemAt(FindWhatsit(ok->FOK_Btn_OK)).Number, 9);
  EXPECT_EQ(WhatsitItemAt(FindWhatsit(pn->FPN_Btn_Finish)).Number, 791);
  ASSERT_NE(WhatsitItem(), nullptr);
  EXPECT_EQ(WhatsitItem()->Caption(), "What's it?");
  UnregisterWhatsitTree(&Application());
  SetLangWarningHandler(nullptr);
  Application().FreeAll();
  ResetModuleTable();
}

// The message for a port refused for lack of rights has a place for each of
// its four values in every language, so none of them is dropped or shifted.
TEST(LangProgramFile, PortWithoutRightsNamesDeviceAndGroupInEveryLanguage) {
  TestApp();
  if (!UseBuiltProgram()) GTEST_SKIP() << "QBSetup is not built";
  for (const char* code : {"cz", "en", "sk"}) {
    SetLangCurrentCode(code);
    LangInit();
    ASSERT_EQ(LangCurrentCode(), code);
    const std::string m = LangMessage(LangText(787) + "|*:COM7\r/dev/ttyS6\rdialout\rdialout");
    EXPECT_NE(m.find("COM7"), std::string::npos) << code << ": " << m;
    EXPECT_NE(m.find("/dev/ttyS6"), std::string::npos) << code << ": " << m;
    EXPECT_NE(m.find("<B>dialout</B>"), std::string::npos) << code << ": " << m;
    EXPECT_NE(m.find("adduser $USER dialout"), std::string::npos) << code << ": " << m;
    EXPECT_EQ(m.find('*'), std::string::npos) << code << ": " << m;
  }
  ResetModuleTable();
}

}  // namespace
