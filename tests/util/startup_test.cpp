/*
 * Checks how the program derives its name, its parameter list and the folders for its data and its
 * change log. The folder tests set a program folder and the XDG or HOME variables, then ask
 * DataFolder or StateFolder for the result. These settings belong to the whole process and can
 * outlast a test, so a test sets the ones it relies on before it reads a result.
 */
#include "util/startup.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>

#include "support/temp_dir.h"

TEST(Startup, ProgramValuesFromExecutable) {
  char arg0[] = "test_util";
  char halt[] = "hAlT";
  char empty[] = "";
  char other[] = "/x";
  // The count passed below is 4 and leaves out the closing null pointer, as in a real main.
  char* argv[] = {arg0, halt, empty, other, nullptr};
  UtilStartup(4, argv);
  EXPECT_EQ(ProgramBaseName(), "test_util");
  EXPECT_EQ(AppName(), "test_util");
  ASSERT_FALSE(ProgramFolder().empty());
  EXPECT_EQ(ProgramFolder().back(), '/');
  EXPECT_EQ(ParamList(), "hAlT\r/x\r");  // empty parameters are left out
}

TEST(Startup, ParamPresentMatchesWholeParametersWithoutCase) {
  SetParamList("Halt\r-debug\r");
  EXPECT_TRUE(ParamPresent("HALT"));
  EXPECT_TRUE(ParamPresent("halt"));
  EXPECT_FALSE(ParamPresent("debug"));
  // Every entry ends in a carriage return and must match as a whole, so neither a part of Halt nor
  // debug without its dash is found.
  EXPECT_FALSE(ParamPresent("Hal"));
  SetParamList("/Halt\r");
  EXPECT_FALSE(ParamPresent("Halt"));
  SetParamList("");
  EXPECT_FALSE(ParamPresent("Halt"));
}

TEST(Startup, MonthNames) {
  EXPECT_EQ(ShortMonthName(1), "JAN");
  EXPECT_EQ(ShortMonthName(12), "DEC");
  EXPECT_EQ(ShortMonthName(13), "");
}

TEST(Startup, DataFolderFallsBackWhenProgramFolderIsNotWritable) {
  TempDir dir;
  SetProgramFolder(dir.path());
  EXPECT_EQ(DataFolder(), dir.path());
  const std::string config = dir.path() + "config";
  setenv("XDG_CONFIG_HOME", config.c_str(), 1);
  SetProgramFolder(dir.path() + "gone");  // cannot be written by anyone
  EXPECT_EQ(DataFolder(), config + "/QBSetup/");
  EXPECT_TRUE(FileExists(config + "/QBSetup"));
  if (geteuid() != 0) {  // root writes into read-only folders
    SetProgramFolder(dir.path());
    // The folder was still writable when it was set, so the result below shows that DataFolder
    // judges the folder as it is when asked.
    chmod(dir.path().c_str(), 0555);
    EXPECT_EQ(DataFolder(), config + "/QBSetup/");
    // Gives the write permission back, without which the folder's contents could not be removed.
    chmod(dir.path().c_str(), 0755);
  }
}

// The change log lies beside a program used where it lies, and in the
// user's state folder, for the user alone, beside an installed one.
TEST(Startup, StateFolderIsThePortableFolderOrTheUsersStateFolder) {
  TempDir dir;
  SetProgramFolder(dir.path());
  EXPECT_EQ(StateFolder(), dir.path());
  const std::string state = dir.path() + "state";
  setenv("XDG_STATE_HOME", state.c_str(), 1);
  SetProgramFolder("/usr/bin/");
  EXPECT_EQ(StateFolder(), state + "/qbsetup/");
  struct stat st {};
  ASSERT_EQ(stat((state + "/qbsetup").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  unsetenv("XDG_STATE_HOME");
  const char* given = std::getenv("HOME");
  // Copied, because the pointer from getenv may no longer hold the old value once setenv has
  // changed HOME.
  const std::string kept = given ? given : "";
  const std::string home = dir.path() + "home";
  setenv("HOME", home.c_str(), 1);
  EXPECT_EQ(StateFolder(), home + "/.local/state/qbsetup/");
  if (given) setenv("HOME", kept.c_str(), 1);
}

TEST(Startup, InstalledProgramsKeepTheirDataPerUserEvenWhereRootMayWrite) {
  TempDir dir;
  const std::string config = dir.path() + "config";
  setenv("XDG_CONFIG_HOME", config.c_str(), 1);
  struct {
    const char* folder;
    bool system;
  } cases[] = {
      {"/usr/bin/", true}, {"/usr/local/bin/", true}, {"/opt/qbsetup/bin/", true}, {"/bin/", true},
      {"/sbin/", true},    {"/usrlocal/", false},     {"/home/u/QB/", false},      {"/tmp/", false},
  };
  for (const auto& c : cases) EXPECT_EQ(IsSystemProgramFolder(c.folder), c.system) << c.folder;
  SetProgramFolder("/usr/bin/");
  EXPECT_EQ(DataFolder(), config + "/QBSetup/");
}
