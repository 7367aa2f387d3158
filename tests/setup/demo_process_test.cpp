// QBSetup --demo started the way scripts/run starts it, offscreen, from a
// copy of the program file in a folder of its own, with the guide and with
// the Units window (--units): the simulated device answers on the port it
// names, a close signal ends the program the ordinary way, and the settings
// file keeps none of the demonstration's choices.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <optional>
#include <regex>
#include <string>
#include <vector>

#include "support/process.h"
#include "support/temp_dir.h"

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

void TryDemo(const std::vector<std::string>& args);

}  // namespace

TEST(DemoProcess, SimulatedDeviceAnswersAndNothingOfItIsRemembered) {
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"--demo"}, std::vector<std::string>{"--units", "--demo"}}) {
    SCOPED_TRACE(args[0]);
    TryDemo(args);
  }
}

namespace {

void TryDemo(const std::vector<std::string>& args) {
  TempDir dir;
  const std::string folder = std::filesystem::canonical(dir.path()).string() + "/";
  const std::string program = folder + "QBSetup";
  std::filesystem::copy_file(BinPath("QBSetup"), program);
  TChildOptions options;
  options.env = {"QT_QPA_PLATFORM=offscreen"};
  options.caught = {2};
  TChildProcess demo(program, args, options);
  ASSERT_TRUE(demo.Started());

  // The port the demonstration names on standard error.
  int port = 0;
  const std::regex line("demonstration with a simulated device at 127\\.0\\.0\\.1:([0-9]+)");
  demo.WaitOutput(
      [&](const std::string& text) {
        std::smatch m;
        if (std::regex_search(text, m, line)) port = std::stoi(m[1]);
        return port != 0;
      },
      20000, 2);
  ASSERT_NE(port, 0) << demo.Output(2);
  EXPECT_NE(Greeting(port).find("VEV51> "), std::string::npos);

  // Running offscreen until closed; a close signal closes it the ordinary way.
  EXPECT_TRUE(demo.Running()) << "the program ended by itself";
  demo.Signal(SIGTERM);
  const std::optional<int> exit = demo.WaitExit(20000);
  ASSERT_TRUE(exit) << "QBSetup --demo did not end after SIGTERM";
  EXPECT_EQ(*exit, 0);

  const std::string ini = ReadWholeFile(folder + "QBSetup.INI");
  EXPECT_NE(ini.find("[MAIN WINDOW]"), std::string::npos) << ini;
  EXPECT_EQ(ini.find("127.0.0.1"), std::string::npos) << ini;
  EXPECT_EQ(ini.find("QuillboxSetup=TCP"), std::string::npos) << ini;
  EXPECT_EQ(ini.find("/dev/pts"), std::string::npos) << ini;
}

}  // namespace
