/*
 * Checks log lines, time stamps and raw appends against real files in a temporary folder. The
 * fixture points the program folder and application name there before each case, so LogLine writes
 * to QBSetup.LOG inside it and no case sees another's lines. AppendToFile is tested first alone,
 * by its byte count and the file's content, then under load from several threads and several
 * processes. The last cases cover a log that cannot be written.
 */
#include "log/log.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <regex>
#include <thread>
#include <vector>

#include "support/temp_dir.h"
#include "util/startup.h"

class LogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Folder and name together give the log's path, so both are set before the first LogLine.
    SetProgramFolder(dir_.path());
    SetAppName("QBSetup");
  }
  TempDir dir_;
};

TEST_F(LogTest, FirstLineCreatesFileWithStampAndCrLf) {
  const std::string log = dir_.file("QBSetup.LOG");
  ASSERT_FALSE(FileExists(log));
  LogLine("Halted from param.");
  const std::string text = ReadWholeFile(log);
  // regex_match has to cover the whole text, so this also proves that the new file holds nothing
  // but the one line.
  EXPECT_TRUE(std::regex_match(
      text, std::regex(R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d Halted from param\.\r\n)")))
      << text;
}

TEST_F(LogTest, LinesKeepTheirOrder) {
  LogLine("one");
  LogLine("two");
  const std::string text = ReadWholeFile(dir_.file("QBSetup.LOG"));
  // A line is 19 characters of stamp, a space, 3 of text and CR LF, 25 in all. The texts therefore
  // begin at 20 and at 25 + 20 = 45.
  ASSERT_EQ(text.size(), 2 * (19 + 1 + 3 + 2));
  EXPECT_EQ(text.substr(20, 5), "one\r\n");
  EXPECT_EQ(text.substr(45, 5), "two\r\n");
}

TEST_F(LogTest, TimeStampFormatIgnoresLocale) {
  std::tm tm{};
  // tm counts years from 1900 and months from 0, so 2 is March. An tm_isdst of -1 lets mktime work
  // out daylight saving time itself.
  tm.tm_year = 2010 - 1900, tm.tm_mon = 2, tm.tm_mday = 8, tm.tm_hour = 14, tm.tm_min = 5,
  tm.tm_sec = 9, tm.tm_isdst = -1;
  EXPECT_EQ(FormatTimeStamp(kLogStampPattern, mktime(&tm)), "2010-03-08 14:05:09");
}

TEST_F(LogTest, AppendToFile) {
  const std::string file = dir_.file("trace.txt");
  EXPECT_EQ(AppendToFile("", file), 0u);
  EXPECT_FALSE(FileExists(file));  // an empty text does not create the file
  EXPECT_EQ(AppendToFile("abc", file), 3u);
  // The explicit length is needed because the text starts with a NUL, where a plain C string would
  // end.
  EXPECT_EQ(AppendToFile(std::string("\0\xFF", 2), file), 2u);
  EXPECT_EQ(ReadWholeFile(file), std::string("abc\0\xFF", 5));
  // A missing folder is not created, and the failure returns 0 just as an empty text does.
  EXPECT_EQ(AppendToFile("x", dir_.file("no/such/folder.txt")), 0u);
}

TEST_F(LogTest, ThreadsAppendingToOneFileLoseNothing) {
  // Units talked to at once from one process trace and log side by side.
  const std::string file = dir_.file("shared.txt");
  constexpr int kThreads = 8, kLines = 200;
  std::vector<std::thread> threads;
  // The lambda copies t, since the loop goes on changing it while the threads run.
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([&, t] {
      for (int i = 0; i < kLines; ++i)
        AppendToFile(std::string(10, static_cast<char>('a' + t)) + "\n", file);
    });
  for (auto& t : threads) t.join();
  const std::string text = ReadWholeFile(file);
  // The size shows lost bytes: 8 * 200 lines of 11 make 17600. The loop then shows torn lines, as
  // every block of 11 must be one repeated letter and a newline.
  ASSERT_EQ(text.size(), static_cast<std::size_t>(kThreads * kLines * 11));
  for (std::size_t at = 0; at < text.size(); at += 11)
    ASSERT_EQ(text.substr(at, 11), std::string(10, text[at]) + "\n") << at;
}

TEST_F(LogTest, ProcessesAppendingToOneFileLoseNothing) {
  // The program and the command-line tool may share one log: no line of one
  // may land where the other has just written.
  const std::string file = dir_.file("shared.txt");
  constexpr int kProcesses = 4, kLines = 400;
  std::vector<pid_t> children;
  for (int p = 0; p < kProcesses; ++p) {
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      for (int i = 0; i < kLines; ++i)
        AppendToFile(std::string(10, static_cast<char>('a' + p)) + "\n", file);
      // _exit ends the child here without running exit handlers or flushing inherited buffers;
      // otherwise it would go on with the loop and fork children of its own.
      _exit(0);
    }
    children.push_back(pid);
  }
  for (pid_t pid : children) {
    int status = 0;
    // The file is read only after every child has ended, and a child that crashed fails the case
    // here.
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
  const std::string text = ReadWholeFile(file);
  ASSERT_EQ(text.size(), static_cast<std::size_t>(kProcesses * kLines * 11));
  for (std::size_t at = 0; at < text.size(); at += 11)
    ASSERT_EQ(text.substr(at, 11), std::string(10, text[at]) + "\n") << at;
}

TEST_F(LogTest, UnwritableLogCostsAboutHalfASecondAndIsSilent) {
  // A folder in the place of the log file cannot be opened for writing by
  // anyone, root included; a read-only file stops only other users.
  const std::string log = dir_.file("QBSetup.LOG");
  ASSERT_EQ(mkdir(log.c_str(), 0755), 0);
  const auto start = std::chrono::steady_clock::now();
  LogLine("lost");
  const auto took = std::chrono::steady_clock::now() - start;
  // The lower bound shows that LogLine does not give up at once, the upper one that it does not
  // hang; 5 seconds leaves room for a busy machine.
  EXPECT_GE(took, std::chrono::milliseconds(450));
  EXPECT_LT(took, std::chrono::seconds(5));
}

TEST_F(LogTest, ReadOnlyLogIsNotWritten) {
  if (geteuid() == 0) GTEST_SKIP() << "root writes into read-only files";
  const std::string log = dir_.file("QBSetup.LOG");
  WriteWholeFile(log, "old\r\n");
  // The mode changes only after the old content is written, as it bars this process from writing
  // too.
  chmod(log.c_str(), 0444);
  LogLine("lost");
  EXPECT_EQ(ReadWholeFile(log), "old\r\n");
}
