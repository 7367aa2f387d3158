// The in-memory INI file: how lines are read, written and saved.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>

#include "settings/mem_ini_file.h"
#include "settings/run_unprivileged.h"
#include "support/temp_dir.h"

namespace {

// SetText fills the object directly, so the tests that only read need no file on disk.
TMemIniFile FromText(const std::string& text) {
  TMemIniFile ini("");
  ini.SetText(text);
  return ini;
}

// The text mixes CR LF, LF and CR as line ends and has none after the last line; each form is
// accepted.
TEST(MemIniFile, ReadsTrimmedLinesSkippingCommentsAndLinesBeforeAnySection) {
  const auto ini = FromText(
      "orphan=1\r\n"
      "  [ Main ]  \r\n"
      "; Key=comment\r\n"
      "\r\n"
      "   Key  =  some value  \r\n"
      "Other==x=y\n"
      "NoEquals\r"
      "[second]\r\n"
      "key=2");
  EXPECT_EQ(ini.SectionNames(), (std::vector<std::string>{"Main", "second"}));
  EXPECT_EQ(ini.ReadValue("MAIN", "key"), "some value");
  // Only the first = divides key from value, so Other==x=y gives the value =x=y.
  EXPECT_EQ(ini.ReadValue("main", "OTHER"), "=x=y");
  EXPECT_FALSE(ini.ReadValue("Main", "NoEquals"));
  EXPECT_FALSE(ini.ReadValue("Main", "orphan"));
  EXPECT_EQ(ini.ReadValue("Second", "Key"), "2");
  EXPECT_FALSE(ini.ReadValue("Third", "Key"));
}

TEST(MemIniFile, SectionNamesAndKeysIgnoreCaseOfAccentedLettersToo) {
  // "Žluté" and "žLUTÉ" in Windows-1250.
  const auto ini = FromText("[\x8Elut\xE9]\r\n\x9A\x65=1\r\n");
  // Asks with the other case of each letter: ž for Ž, É for é, Š for š. The e is written as an
  // escape because a plain e or E right after \x9A or \x8A would be read as another hex digit.
  EXPECT_EQ(ini.ReadValue("\x9ELUT\xC9", "\x8A\x45"), "1");
}

TEST(MemIniFile, WritesInPlaceAppendsToSectionAndNewSectionsAtTheEnd) {
  auto ini = FromText("[A]\r\nk1=1\r\nk2=2\r\n\r\n[B]\r\nx=1\r\n");
  ini.WriteString("a", "K1", "one");     // in place, spelled as written now
  ini.WriteString("A", "k3", "3");       // end of its section
  ini.WriteString("C", "new", "value");  // new section at the end
  ini.DeleteKey("b", "X");
  // Section B stays although its last key is gone, and each section is followed by one blank line.
  EXPECT_EQ(ini.Text(),
            "[A]\r\nK1=one\r\nk2=2\r\nk3=3\r\n\r\n"
            "[B]\r\n\r\n"
            "[C]\r\nnew=value\r\n\r\n");
}

// The later [a] is joined to the first [A]: for the repeated x the first value, 1, stays, and z is
// added.
TEST(MemIniFile, RepeatedSectionIsOneSection) {
  const auto ini = FromText("[A]\r\nx=1\r\n[B]\r\ny=2\r\n[a]\r\nx=3\r\nz=4\r\n");
  EXPECT_EQ(ini.SectionNames(), (std::vector<std::string>{"A", "B"}));
  EXPECT_EQ(ini.ReadValue("A", "x"), "1");
  EXPECT_EQ(ini.ReadValue("A", "z"), "4");
}

TEST(MemIniFile, LineBreaksInAValueCannotAddLinesOrSections) {
  TMemIniFile ini("");
  ini.WriteString("A", "k", "evil\r\n[B]\nx=1");
  const auto again = FromText(ini.Text());
  EXPECT_EQ(again.SectionNames(), (std::vector<std::string>{"A"}));
  // Each CR or LF becomes one space: two after evil, one after [B].
  EXPECT_EQ(again.ReadValue("A", "k"), "evil  [B] x=1");
}

TEST(MemIniFile, MissingFileIsEmptyAndSavesCreateIt) {
  TempDir dir;
  TMemIniFile ini(dir.file("new.ini"));
  EXPECT_TRUE(ini.SectionNames().empty());
  ini.WriteString("S", "k", "v");
  ASSERT_TRUE(ini.UpdateFile());
  EXPECT_EQ(ReadWholeFile(dir.file("new.ini")), "[S]\r\nk=v\r\n\r\n");
  EXPECT_EQ(TMemIniFile(dir.file("new.ini")).ReadValue("s", "K"), "v");
}

// Sorted, because a directory is listed in no fixed order. Names with a leading dot are included,
// so a temporary left by a save would show.
std::vector<std::string> FolderEntries(const std::string& folder) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder))
    names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

TEST(MemIniFile, SaveReplacesTheFileWholeKeepingItsPermissions) {
  TempDir dir;
  const std::string path = dir.file("a.ini");
  WriteWholeFile(path, "[Old]\r\nk=1\r\n");
  // Set before the save, so a new file with merely default permissions would be noticed.
  chmod(path.c_str(), 0640);
  TMemIniFile ini(path);
  ini.WriteString("Old", "k", "2");
  ASSERT_TRUE(ini.UpdateFile());
  EXPECT_EQ(ReadWholeFile(path), "[Old]\r\nk=2\r\n\r\n");
  struct stat st {};
  ASSERT_EQ(stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0640u);
  EXPECT_EQ(FolderEntries(dir.path()), (std::vector<std::string>{"a.ini"}));  // no temporary left
}

// The id of a process that has ended.
pid_t EndedProcess() {
  // The child leaves by _exit, without running the test program's exit handlers. Waiting for it is
  // needed: until then its id would still belong to a zombie process.
  const pid_t child = fork();
  if (child == 0) _exit(0);
  waitpid(child, nullptr, 0);
  return child;
}

TEST(MemIniFile, SaveRemovesTemporariesThatEndedProcessesLeftForTheSameFile) {
  TempDir dir;
  const std::string dead = std::to_string(EndedProcess());
  const std::string alive = std::to_string(getpid());
  // A name is removed only if it is a dot, the file's name, the id of an ended process, a number
  // and tmp, joined by dots. The rows marked false each differ from that in one point.
  struct Entry {
    std::string name;
    bool removed;
  } entries[] = {
      {".a.ini." + dead + ".0.tmp", true},       {".a.ini." + dead + ".17.tmp", true},
      {".a.ini." + alive + ".0.tmp", false},  // a save that may be running
      {".b.ini." + dead + ".0.tmp", false},   // another file's
      {"a.ini." + dead + ".0.tmp", false},       {".a.ini." + dead + ".x.tmp", false},
      {".a.ini." + dead + ".0.tmp.keep", false}, {".a.ini..0.tmp", false},
  };
  WriteWholeFile(dir.file("a.ini"), "[S]\r\nk=1\r\n");
  for (const Entry& e : entries) WriteWholeFile(dir.file(e.name), "[S]\r\nk=half");
  // Only plain files go.
  const std::string folder = ".a.ini." + dead + ".1.tmp";
  std::filesystem::create_directory(dir.file(folder));
  const std::string link = ".a.ini." + dead + ".2.tmp";
  // The link points to a file that exists and must stay, and is_symlink looks at the link itself,
  // so its removal would be seen.
  std::filesystem::create_symlink(".b.ini." + dead + ".0.tmp", dir.file(link));

  TMemIniFile ini(dir.file("a.ini"));
  ini.WriteString("S", "k", "2");
  ASSERT_TRUE(ini.UpdateFile());
  for (const Entry& e : entries) EXPECT_EQ(FileExists(dir.file(e.name)), !e.removed) << e.name;
  EXPECT_TRUE(std::filesystem::is_directory(dir.file(folder)));
  EXPECT_TRUE(std::filesystem::is_symlink(dir.file(link)));
  EXPECT_EQ(ReadWholeFile(dir.file("a.ini")), "[S]\r\nk=2\r\n\r\n");
}

TEST(MemIniFile, FailedSaveLeavesTheOldFileAsItWas) {
  TempDir dir;
  RunUnprivileged(dir.path(), [&] {
    const std::string old = "[Keep]\r\nk=old\r\n\r\n";
    const std::string folder = dir.file("ro");
    // Made inside the body, so the folder belongs to the user whose rights are being tried.
    ASSERT_TRUE(std::filesystem::create_directory(folder));
    const std::string path = folder + "/a.ini";
    WriteWholeFile(path, old);
    TMemIniFile ini(path);
    ini.WriteString("Keep", "k", "new");

    chmod(folder.c_str(), 0555);  // folder read-only: no temporary file possible
    EXPECT_FALSE(ini.UpdateFile());
    EXPECT_EQ(ReadWholeFile(path), old);
    chmod(folder.c_str(), 0755);
    EXPECT_EQ(FolderEntries(folder), (std::vector<std::string>{"a.ini"}));

    // Replacing a file by rename needs rights on the folder only, so the save must heed the file's
    // own mode too.
    chmod(path.c_str(), 0444);  // file read-only in a writable folder
    EXPECT_FALSE(ini.UpdateFile());
    EXPECT_EQ(ReadWholeFile(path), old);
    EXPECT_EQ(FolderEntries(folder), (std::vector<std::string>{"a.ini"}));

    // A missing folder is not created; the save reports failure.
    EXPECT_FALSE(TMemIniFile(dir.file("missing/a.ini")).UpdateFile());
  });
}

}  // namespace
