// The real QBSetup on a real X server (an Xvfb of the test's own, on a
// display the server picks itself): the title the window system is given
// for the guide is the window's caption and nothing more. Offscreen cannot
// show this; the X client library composes the title it sends.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "support/temp_dir.h"

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;
constexpr auto kDeadline = 20s;

pid_t Spawn(const std::vector<std::string>& args, char** env,
            posix_spawn_file_actions_t* actions = nullptr) {
  std::vector<char*> argv;
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  posix_spawn_file_actions_t quiet;
  if (!actions) {
    posix_spawn_file_actions_init(&quiet);
    posix_spawn_file_actions_addopen(&quiet, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&quiet, 2, "/dev/null", O_WRONLY, 0);
  }
  pid_t pid = -1;
  if (posix_spawnp(&pid, argv[0], actions ? actions : &quiet, nullptr, argv.data(), env) != 0)
    pid = -1;
  if (!actions) posix_spawn_file_actions_destroy(&quiet);
  return pid;
}

// Ends a process: a polite signal first, then a hard one.
void Stop(pid_t pid) {
  if (pid <= 0) return;
  kill(pid, SIGTERM);
  for (auto end = Clock::now() + kDeadline; Clock::now() < end;) {
    if (waitpid(pid, nullptr, WNOHANG) == pid) return;
    std::this_thread::sleep_for(20ms);
  }
  kill(pid, SIGKILL);
  waitpid(pid, nullptr, 0);
}

// An X server for the test; Display() is empty when it did not start.
class XServer {
 public:
  XServer() {
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) return;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], 3);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_ = Spawn({"Xvfb", "-displayfd", "3", "-screen", "0", "1024x768x24", "-nolisten", "tcp"},
                 environ, &actions);
    posix_spawn_file_actions_destroy(&actions);
    close(fds[1]);
    // The server writes its display number once it accepts clients.
    std::string number;
    for (auto end = Clock::now() + kDeadline; pid_ > 0 && Clock::now() < end;) {
      pollfd p{fds[0], POLLIN, 0};
      if (poll(&p, 1, 100) <= 0) continue;
      char c;
      if (read(fds[0], &c, 1) != 1 || c == '\n') break;
      number += c;
    }
    close(fds[0]);
    if (!number.empty()) display_ = ":" + number;
  }
  ~XServer() { Stop(pid_); }
  const std::string& Display() const { return display_; }

 private:
  pid_t pid_ = -1;
  std::string display_;
};

std::string CommandOutput(const std::string& command) {
  std::string out;
  std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(command.c_str(), "r"), pclose);
  if (!pipe) return out;
  char buffer[4096];
  size_t n;
  while ((n = fread(buffer, 1, sizeof buffer, pipe.get())) > 0) out.append(buffer, n);
  return out;
}

// The titles of the program's windows as the X server has them, from the
// window tree ('0x... " QBSetup - ...": ("QBSetup" "QBSetup") ...'); the
// program's other windows (list pop-ups and the like) have no such title.
std::vector<std::string> ProgramWindowTitles(const std::string& display) {
  std::vector<std::string> titles;
  const std::string tree = CommandOutput("xwininfo -display " + display + " -root -tree 2>&1");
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
  XServer x;
  ASSERT_FALSE(x.Display().empty()) << "Xvfb did not start";

  TempDir dir;
  const std::string folder = std::filesystem::canonical(dir.path()).string() + "/";
  std::filesystem::copy_file(std::string(std::getenv("QB_BIN_DIR")) + "/QBSetup",
                             folder + "QBSetup");
  WriteWholeFile(folder + "QBSetup.INI", "[CFG OPTIONS]\r\nLanguage=en\r\n");

  std::vector<std::string> env_text;
  for (char** e = environ; *e; ++e) {
    const std::string v = *e;
    if (v.rfind("DISPLAY=", 0) != 0 && v.rfind("QT_QPA_PLATFORM=", 0) != 0) env_text.push_back(v);
  }
  env_text.push_back("DISPLAY=" + x.Display());
  env_text.push_back("QT_QPA_PLATFORM=xcb");
  std::vector<char*> env;
  for (auto& v : env_text) env.push_back(v.data());
  env.push_back(nullptr);
  const pid_t program = Spawn({folder + "QBSetup"}, env.data());
  ASSERT_GT(program, 0);

  std::vector<std::string> titles;
  for (auto end = Clock::now() + kDeadline; Clock::now() < end; std::this_thread::sleep_for(50ms)) {
    titles = ProgramWindowTitles(x.Display());
    if (!titles.empty()) break;
  }
  Stop(program);
  ASSERT_EQ(titles.size(), 1u) << CommandOutput("xwininfo -display " + x.Display() +
                                                " -root -tree");
  EXPECT_EQ(titles.front(), " QBSetup - Quillbox Setup Guide");
}
