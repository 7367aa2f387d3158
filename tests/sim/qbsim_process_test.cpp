// The qbsim command run the way a person runs it.
#include <gtest/gtest.h>
#include <signal.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "screen_reader.h"
#include "sim_client.h"
#include "support/process.h"
#include "support/temp_dir.h"

namespace {

// Starts the built qbsim program as a child process and checks what a user sees: its output, its
// exit code and its log. The Process class gathers normal output and errors in one stream, read by
// line while the program serves or as a whole once it ends. SimClient then talks to the addresses
// the program printed, so those lines must be read before connecting.
constexpr char kPrompt[] = "VEV51> ";

// qbsim of this build with its standard output and error in one catch.
class Process : public TChildProcess {
 public:
  explicit Process(std::vector<std::string> args)
      : TChildProcess(BinPath("qbsim"), std::move(args), Merged()) {}
  // The next line of output (without its end); empty at the deadline.
  std::string Line() { return NextLine(5000); }
  // Everything it wrote once it has closed its output (5 s at most).
  std::string Rest() {
    ReadToEnd(5000);
    return Output();
  }

 private:
  // Static, because it runs before the base class is constructed. Only descriptor 1 is caught, and
  // errors are sent into it.
  static TChildOptions Merged() {
    TChildOptions o;
    o.caught = {1};
    o.errorsWithOutput = true;
    return o;
  }
};

TEST(QbsimProcess, HelpAndBadArguments) {
  Process help({"--help"});
  std::string text = help.Rest();
  EXPECT_EQ(help.WaitExit(5000), 0);
  for (const char* word : {"--tcp", "--pty", "--model", "--state", "--log", "--page", "no-echo",
                           "drop-after", "garbage", "slow-prompt", "no-return"}) {
    EXPECT_NE(text.find(word), std::string::npos) << word;
  }
  // An empty command line is an error too. The last three cases give a valid --tcp, so only the
  // option after it can cause the failure.
  const std::vector<std::vector<std::string>> bad = {
      {},
      {"--tcp", "127.0.0.1"},
      {"--tcp", "127.0.0.1:70000"},
      {"--model", "wood"},
      {"--fault", "fire"},
      {"--frobnicate"},
      {"--tcp", "127.0.0.1:0", "--set", "Speed=12345"},
      {"--tcp", "127.0.0.1:0", "--set", "Colour=red"},
      {"--tcp", "127.0.0.1:0", "--page", "x"}};
  for (const auto& args : bad) {
    Process p(args);
    std::string message = p.Rest();
    EXPECT_EQ(p.WaitExit(5000), 2) << message;
    EXPECT_NE(message.find("qbsim: "), std::string::npos);
  }
}

TEST(QbsimProcess, ServesTcpAndPtyAndEndsOnSigterm) {
  TempDir dir;
  Process sim({"--pty", "--tcp", "127.0.0.1:0", "--log", dir.file("sim.log")});
  std::string ptyPath = sim.Line();
  ASSERT_EQ(ptyPath.rfind("/dev/", 0), 0u) << ptyPath;
  std::string tcp = sim.Line();
  ASSERT_EQ(tcp.rfind("tcp 127.0.0.1:", 0), 0u) << tcp;
  int port = std::atoi(tcp.c_str() + 14);
  ASSERT_GT(port, 0);

  SimClient net;
  ASSERT_TRUE(net.ConnectTcp("127.0.0.1", port));
  // Takes the greeting's prompt off the stream; otherwise the read after &B19200 would stop at it
  // instead of at the answer.
  ASSERT_NE(net.ReadUntil(kPrompt), "");
  net.Send("&B19200\r");
  std::string answer = net.ReadUntil(kPrompt);
  EXPECT_EQ(ScreenLines(answer).front(), "&B19200");
  EXPECT_EQ(LabelValue(answer, "&B: Speed"), "19200");

  SimClient serial;
  ASSERT_TRUE(serial.OpenTerminal(ptyPath));
  serial.Send("&PO\r");
  // Reading up to the echo also skips the greeting, so the next read holds only the menu.
  std::string fromPty = serial.ReadUntil("&PO\r\n");
  ASSERT_NE(fromPty, "");
  std::string menu = serial.ReadUntil(kPrompt);
  EXPECT_EQ(LabelValue(menu, "&P: Parity"), "Odd");
  EXPECT_EQ(LabelValue(menu, "&B: Speed"), "19200");  // one unit behind both

  sim.Signal(SIGTERM);
  // The log is read only after the process has ended, when nothing more can be written to it.
  EXPECT_EQ(sim.WaitExit(10000), 0);
  std::string log = ReadWholeFile(dir.file("sim.log"));
  EXPECT_NE(log.find(" tcp1 < &B19200\n"), std::string::npos) << log;
  EXPECT_NE(log.find(" pty < &PO\n"), std::string::npos) << log;
}

TEST(QbsimProcess, PortInUseIsReported) {
  Process first({"--tcp", "127.0.0.1:0"});
  std::string tcp = first.Line();
  ASSERT_EQ(tcp.rfind("tcp 127.0.0.1:", 0), 0u);
  // Dropping the four characters of "tcp " leaves the address and port that the first process
  // still holds.
  Process second({"--tcp", tcp.substr(4)});
  std::string message = second.Rest();
  // The arguments are valid here, so the code is 1 and not the 2 given for bad usage.
  EXPECT_EQ(second.WaitExit(5000), 1);
  EXPECT_NE(message.find("cannot listen"), std::string::npos) << message;
  first.Signal(SIGINT);
  EXPECT_EQ(first.WaitExit(10000), 0);
}

}  // namespace
