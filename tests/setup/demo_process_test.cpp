// QBSetup --demo started the way scripts/run starts it, offscreen, from a
// copy of the program file in a folder of its own: the simulated device
// answers on the port it names, a close signal ends the program the
// ordinary way, and the settings file keeps none of the demonstration's
// choices.
#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <regex>
#include <string>
#include <thread>

#include "support/temp_dir.h"

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

// Reads what the device sends after a connect until its prompt, up to a
// deadline.
std::string Greeting(int port) {
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(static_cast<std::uint16_t>(port));
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  std::string got;
  if (connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0) {
    const auto end = Clock::now() + std::chrono::seconds(10);
    while (got.find("VEV51> ") == std::string::npos && Clock::now() < end) {
      pollfd p{fd, POLLIN, 0};
      if (poll(&p, 1, 100) <= 0) continue;
      char buf[512];
      const ssize_t n = read(fd, buf, sizeof buf);
      if (n <= 0) break;
      got.append(buf, static_cast<size_t>(n));
    }
  }
  close(fd);
  return got;
}

}  // namespace

TEST(DemoProcess, SimulatedDeviceAnswersAndNothingOfItIsRemembered) {
  TempDir dir;
  const std::string folder = std::filesystem::canonical(dir.path()).string() + "/";
  const std::string program = folder + "QBSetup";
  std::filesystem::copy_file(std::string(std::getenv("QB_BIN_DIR")) + "/QBSetup", program);
  const std::string err = folder + "stderr.txt";

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  char* argv[] = {const_cast<char*>(program.c_str()), const_cast<char*>("--demo"), nullptr};
  pid_t pid = 0;
  setenv("QT_QPA_PLATFORM", "offscreen", 1);
  ASSERT_EQ(posix_spawn(&pid, program.c_str(), &actions, nullptr, argv, environ), 0);
  posix_spawn_file_actions_destroy(&actions);

  // The port the demonstration names on standard error.
  int port = 0;
  const std::regex line("demonstration with a simulated device at 127\\.0\\.0\\.1:([0-9]+)");
  for (auto end = Clock::now() + std::chrono::seconds(20); Clock::now() < end && port == 0;) {
    std::smatch m;
    const std::string text = ReadWholeFile(err);
    if (std::regex_search(text, m, line))
      port = std::stoi(m[1]);
    else
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  if (port == 0) kill(pid, SIGKILL);
  ASSERT_NE(port, 0) << ReadWholeFile(err);
  EXPECT_NE(Greeting(port).find("VEV51> "), std::string::npos);

  // Running offscreen until closed; a close signal closes it the ordinary way.
  int status = 0;
  EXPECT_EQ(waitpid(pid, &status, WNOHANG), 0) << "the program ended by itself";
  kill(pid, SIGTERM);
  pid_t done = 0;
  for (auto end = Clock::now() + std::chrono::seconds(20); Clock::now() < end && done == 0;) {
    done = waitpid(pid, &status, WNOHANG);
    if (done == 0) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  if (done == 0) {
    kill(pid, SIGKILL);
    waitpid(pid, &status, 0);
    FAIL() << "QBSetup --demo did not end after SIGTERM";
  }
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);

  const std::string ini = ReadWholeFile(folder + "QBSetup.INI");
  EXPECT_NE(ini.find("[MAIN WINDOW]"), std::string::npos) << ini;
  EXPECT_EQ(ini.find("127.0.0.1"), std::string::npos) << ini;
  EXPECT_EQ(ini.find("QuillboxSetup=TCP"), std::string::npos) << ini;
  EXPECT_EQ(ini.find("/dev/pts"), std::string::npos) << ini;
}
