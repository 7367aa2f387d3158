// The real QBSetup on a real X server (an Xvfb of the test's own, on a
// display the server picks itself): the title the window system is given
// for the guide is the window's caption and nothing more. Offscreen cannot
// show this; the X client library composes the title it sends.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "support/process.h"
#include "support/temp_dir.h"
#include "support/wait.h"

namespace {

using namespace std::chrono_literals;
// Only bounds a failure: a sanitizer build on a loaded machine starts slowly.
constexpr auto kDeadline = 60s;

std::string CommandOutput(const std::string& program, std::vector<std::string> args) {
  const TRun run = RunProgram(program, std::move(args));
  return run.out + run.err;
}

// The titles of the program's windows as the X server has them, from the
// window tree ('0x... " QBSetup - ...": ("QBSetup" "QBSetup") ...'); the
// program's other windows (list pop-ups and the like) have no such title.
std::vector<std::string> ProgramWindowTitles(const std::string& display) {
  std::vector<std::string> titles;
  const std::string tree = CommandOutput("xwininfo", {"-display", display, "-root", "-tree"});
  const std::string head = "\" QBSetup -", tail = "\": (\"QBSetup\" \"QBSetup\")";
  for (size_t end = tree.find(tail); end != std::string::npos; end = tree.find(tail, end + 1)) {
    const size_t start = tree.rfind(head, end);
    if (start != std::string::npos && tree.find('\n', start) > end)
      titles.push_back(tree.substr(start + 1, end - start - 1));
  }
  return titles;
}

}  // namespace

TEST(WindowTitle, GuideTitleIsItsCaptionAlone) {
  QB_SKIP_REAL_X_UNDER_THREAD_SANITIZER();
  TXServer x;
  ASSERT_FALSE(x.Display().empty()) << "Xvfb did not start";

  TempDir dir;
  const std::string folder = std::filesystem::canonical(dir.path()).string() + "/";
  std::filesystem::copy_file(BinPath("QBSetup"), folder + "QBSetup");
  WriteWholeFile(folder + "QBSetup.INI", "[CFG OPTIONS]\r\nLanguage=en\r\n");

  TChildOptions options;
  options.env = {"DISPLAY=" + x.Display(), "QT_QPA_PLATFORM=xcb"};
  options.caught = {};
  TChildProcess program(folder + "QBSetup", {}, options);
  ASSERT_TRUE(program.Started());

  std::vector<std::string> titles;
  WaitFor([&] { return !(titles = ProgramWindowTitles(x.Display())).empty(); },
          static_cast<int>(std::chrono::milliseconds(kDeadline).count()), 50);
  program.Stop();
  ASSERT_EQ(titles.size(), 1u) << CommandOutput("xwininfo",
                                                {"-display", x.Display(), "-root", "-tree"});
  EXPECT_EQ(titles.front(), " QBSetup - Quillbox Setup Guide");
}
