// The simulated unit over real TCP connections on loopback.
#include <gtest/gtest.h>

#include <random>

#include "screen_reader.h"
#include "sim/device.h"
#include "sim_client.h"
#include "support/temp_dir.h"

namespace qbsim {
namespace {

// Seven characters with the final space; the pagination test compares exactly that many.
constexpr char kPrompt[] = "VEV51> ";

// Each test changes options_ first and then calls StartDevice, which hands them to the device and
// fills in port_.
class SimTcp : public ::testing::Test {
 protected:
  void StartDevice() {
    options_.tcpAddress = "127.0.0.1";
    // Port 0 leaves the choice to the system, so tests do not collide on a fixed number; the real
    // one is read back after Start.
    options_.tcpPort = 0;
    // Only the value 1500 is shortened; a test that sets another restart time keeps it.
    if (options_.restartMs == 1500) options_.restartMs = 200;
    options_.eraseMs = 100;
    device_ = std::make_unique<SimDevice>(options_);
    std::string error;
    ASSERT_TRUE(device_->Start(&error)) << error;
    port_ = device_->TcpPort();
    ASSERT_NE(port_, 0);
  }
  // Connects and reads the greeting up to the first prompt.
  void Connect(SimClient& client) {
    ASSERT_TRUE(ConnectWithin(client, "127.0.0.1", port_, 5000));
    ASSERT_NE(client.ReadUntil(kPrompt), "");
  }
  // Sends a line and returns everything up to the next prompt.
  std::string Ask(SimClient& client, const std::string& line) {
    // Reading on to the prompt leaves the next call to start with its own echo, not with the rest
    // of this answer.
    client.Send(line + "\r");
    return client.ReadUntil(kPrompt);
  }

  SimOptions options_;
  std::unique_ptr<SimDevice> device_;
  int port_ = 0;
};

TEST_F(SimTcp, GreetingMenuAndEchoedCommand) {
  StartDevice();
  SimClient client;
  ASSERT_TRUE(client.ConnectTcp("127.0.0.1", port_));
  std::string greeting = client.ReadUntil(kPrompt);
  ASSERT_NE(greeting, "");
  EXPECT_FALSE(HasMenuHeader(greeting));

  // An empty line changes nothing and brings up the menu, which the greeting does not contain.
  std::string menu = Ask(client, "");
  EXPECT_TRUE(HasMenuHeader(menu));
  EXPECT_EQ(LabelValue(menu, "&B: Speed"), "9600");
  EXPECT_EQ(ScreenLines(menu).back(), kPrompt);

  // The program sends its settings line as one write and waits for the echo
  // as the first line.
  std::string answer = Ask(client, "&B19200&PE");
  EXPECT_EQ(ScreenLines(answer).front(), "&B19200&PE");
  EXPECT_EQ(LabelValue(answer, "&B: Speed"), "19200");
  EXPECT_EQ(LabelValue(answer, "&P: Parity"), "Even");
  EXPECT_EQ(device_->Config().Speed, 19200u);
  EXPECT_EQ(device_->Config().Parity, 'E');

  // The empty line that asked for the menu is recorded too, hence two entries. The first
  // connection carries the channel name tcp1.
  std::vector<ReceivedLine> lines = device_->ReceivedLines();
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0].text, "");
  EXPECT_EQ(lines[1].text, "&B19200&PE");
  EXPECT_EQ(lines[1].channel, "tcp1");
}

TEST_F(SimTcp, LineEndsFromTerminalsAndEditing) {
  StartDevice();
  SimClient client;
  Connect(client);
  // LF alone (a plain TCP client), CR LF, CR NUL: one line end each.
  const std::string endings[] = {"\n", "\r\n", std::string("\r\0", 2)};
  for (const std::string& ending : endings) {
    client.Send("J100" + ending);
    EXPECT_NE(client.ReadUntil(kPrompt), "");
  }
  // The explicit length of 4 covers J, 4, CR and NUL; built from the bare literal, the string
  // would end before the NUL.
  client.Send(std::string("J4\r\0", 4));
  ASSERT_NE(client.ReadUntil(kPrompt), "");
  EXPECT_EQ(client.ReadFor(200), "");  // the NUL made no second line
  // The backspace takes away the 2, so J12, backspace, 3 is read as J13.
  std::string edited = Ask(client, "J12\b3");
  EXPECT_EQ(LabelValue(edited, "J: Port"), "13");
}

TEST_F(SimTcp, ConfirmationsSubmenuAndErrors) {
  StartDevice();
  SimClient client;
  Connect(client);
  struct Case {
    const char* line;
    const char* secondLine;
  };
  // The second line is the one after the echo. An answer therefore has at least three lines: the
  // echo, this text and the prompt.
  const Case cases[] = {
      {"&C?", "[serial port flow control]"},
      {"D0", "Reset config O.K."},
      {"F", "Erasing Data Flash"},
      {"ZZ", "Error: unknown command \"Z\""},
      {"&B1234", "Error: bad value in \"&B1234\" for &B"},
  };
  for (const Case& c : cases) {
    std::vector<std::string> lines = ScreenLines(Ask(client, c.line));
    ASSERT_GE(lines.size(), 3u) << c.line;
    EXPECT_EQ(lines[0], c.line);
    EXPECT_EQ(lines[1], c.secondLine) << c.line;
    EXPECT_EQ(lines.back(), kPrompt);
  }
  EXPECT_EQ(device_->FlashRecords(), 0);
  // Moves the speed away from 9600 first, so that the value after D0 shows a real reset.
  Ask(client, "&B4800");
  std::string reset = Ask(client, "D0");
  EXPECT_EQ(LabelValue(reset, "&B: Speed"), "9600");  // the menu follows the reset
  EXPECT_FALSE(HasMenuHeader(Ask(client, "F")));      // the erase ends with the prompt

  // One bad byte refuses the whole line: the address before it is echoed but not stored, and the
  // configuration keeps 192.168.1.200.
  std::vector<std::string> bad = ScreenLines(Ask(client, "I1.2.3.4\x01\xfe"));
  EXPECT_EQ(bad[0], "I1.2.3.4");  // only valid characters are echoed
  EXPECT_EQ(bad[1], "Error: invalid character");
  EXPECT_EQ(device_->Config().IpAddress, "192.168.1.200");
  // Of the 300 digits only the first 80 are echoed, and the error follows on its own line.
  std::vector<std::string> longLine = ScreenLines(Ask(client, std::string(300, '9')));
  EXPECT_EQ(longLine[0].size(), 80u);
  EXPECT_EQ(longLine[1].rfind("Error: line too long", 0), 0u);
  // Still alive and answering.
  EXPECT_TRUE(HasMenuHeader(Ask(client, "")));
}

TEST_F(SimTcp, PromptOnlyModeAnswersSettingsWithThePrompt) {
  options_.menuAfterCommand = false;
  StartDevice();
  SimClient client;
  Connect(client);
  // Without the menu the whole answer is the echo and the prompt, two lines.
  std::vector<std::string> lines = ScreenLines(Ask(client, "&B4800"));
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0], "&B4800");
  EXPECT_EQ(lines[1], kPrompt);
}

TEST_F(SimTcp, PaginationWaitsForEnter) {
  options_.pageLines = 10;
  StartDevice();
  SimClient client;
  Connect(client);
  client.Send("\r");
  std::string first = client.ReadUntil("Press <Enter> to continue");
  ASSERT_NE(first, "");
  EXPECT_EQ(ScreenLines(first).size(), 12u);  // echo, 10 lines, the request
  // Nothing more may come until Enter is pressed.
  EXPECT_EQ(client.ReadFor(300), "");
  int pages = 1;
  std::string rest;
  // Each Enter brings either another page or the end. Waiting for a CR makes sure that output has
  // begun, and ReadFor then gathers the rest. The loop ends when the collected text finishes with
  // the prompt, and the page limit stops a unit that keeps asking.
  for (;;) {
    client.Send("\r");
    std::string part = client.ReadUntil("\r");
    ASSERT_NE(part, "");
    std::string more = client.ReadFor(300);
    rest += part + more;
    if (rest.size() >= 7 && rest.compare(rest.size() - 7, 7, kPrompt) == 0) break;
    ASSERT_LT(++pages, 10);
  }
  // pages starts at 1 and rises only when a part did not end in the prompt. So 2 means that the
  // first Enter gave one more page and the second the remainder.
  EXPECT_EQ(pages, 2);
  // The pages are joined because the label may stand on any of them.
  EXPECT_EQ(LabelValue(first + rest, "%S: TCP/IP setup"), "On");
}

TEST_F(SimTcp, RestartDropsTheLinkAndComesBackWithTheNewValue) {
  StartDevice();
  SimClient client;
  Connect(client);
  // One line both sets the value and asks for the restart.
  client.Send("J4001R\r");
  std::string tail = client.ReadUntil("Restarting...");
  EXPECT_EQ(ScreenLines(tail).front(), "J4001R");
  EXPECT_TRUE(client.WaitClosed());
  EXPECT_TRUE(device_->WaitForRestart(1, 5000));
  SimClient again;
  // The J value is a setting that the menu reports; the connection itself still goes to port_.
  Connect(again);
  EXPECT_EQ(LabelValue(Ask(again, ""), "J: Port"), "4001");
  EXPECT_EQ(device_->RestartCount(), 1);
}

TEST_F(SimTcp, NewLoopbackAddressAfterRestart) {
  StartDevice();
  SimClient client;
  Connect(client);
  client.Send("I127.0.0.2R\r");
  EXPECT_TRUE(client.WaitClosed());
  ASSERT_TRUE(device_->WaitForRestart(1, 5000));
  EXPECT_EQ(device_->TcpAddress(), "127.0.0.2");
  SimClient moved;
  // The address moves with the restart while the TCP port stays the same, so the old address must
  // refuse on that port.
  ASSERT_TRUE(moved.ConnectTcp("127.0.0.2", port_));
  EXPECT_NE(moved.ReadUntil(kPrompt), "");
  SimClient old;
  EXPECT_FALSE(old.ConnectTcp("127.0.0.1", port_));
}

TEST_F(SimTcp, TcpSetupOffRefusesAdministrationAfterRestart) {
  StartDevice();
  SimClient client;
  Connect(client);
  // Takes effect at the restart; the menu already shows it.
  EXPECT_EQ(LabelValue(Ask(client, "%S0"), "%S: TCP/IP setup"), "Off");
  // A new connection made before the restart still gets its prompt, although the setting is
  // already off.
  SimClient meanwhile;
  Connect(meanwhile);
  client.Send("R\r");
  ASSERT_TRUE(device_->WaitForRestart(1, 5000));
  SimClient refused;
  // The connection itself still succeeds; the refusal is a text followed by a close. WaitClosed
  // comes before the checks because it reads up to the close, so Pending then holds the complete
  // text.
  ASSERT_TRUE(refused.ConnectTcp("127.0.0.1", port_));
  EXPECT_TRUE(refused.WaitClosed());
  EXPECT_EQ(refused.Pending().find(kPrompt), std::string::npos);
  EXPECT_NE(refused.Pending().find("disabled"), std::string::npos);
}

TEST_F(SimTcp, IpFilterRefusesOtherAddresses) {
  options_.settings = "AccessAddress=127.0.0.3\nAccessMask=127.0.0.3\n";
  StartDevice();
  SimClient other;
  // The last argument binds the client's own end, which is the address the filter sees.
  ASSERT_TRUE(other.ConnectTcp("127.0.0.1", port_, "127.0.0.1"));
  EXPECT_TRUE(other.WaitClosed());
  // Its one line of refusal, and no prompt.
  EXPECT_EQ(other.Pending(), "\r\nAccess denied.\r\n");
  SimClient allowed;
  ASSERT_TRUE(allowed.ConnectTcp("127.0.0.1", port_, "127.0.0.3"));
  EXPECT_NE(allowed.ReadUntil(kPrompt), "");
}

TEST_F(SimTcp, FaultNoEchoAndGarbage) {
  options_.faults.noEcho = true;
  options_.faults.garbage = true;
  StartDevice();
  SimClient client;
  Connect(client);
  // Without the echo the first line is empty, yet the command takes effect and the menu shows 7
  // data bits.
  std::string menu = Ask(client, "&D7");
  EXPECT_EQ(ScreenLines(menu).front(), "");
  EXPECT_NE(menu.find('\xff'), std::string::npos);
  EXPECT_EQ(LabelValue(menu, "&D: Data bits"), "7");
}

TEST_F(SimTcp, FaultDropAfterCommands) {
  options_.faults.dropAfter = 1;
  StartDevice();
  SimClient client;
  Connect(client);
  EXPECT_NE(Ask(client, ""), "");  // empty lines do not count
  EXPECT_NE(Ask(client, "&B2400"), "");
  // With dropAfter 1 the first command is answered and the second cuts the link. &B4800 gets
  // neither echo nor prompt and is not applied, so the speed stays 2400.
  client.Send("&B4800\r");
  EXPECT_TRUE(client.WaitClosed());
  EXPECT_EQ(client.Pending(), "");
  EXPECT_EQ(device_->Config().Speed, 2400u);
  // Once only: the next connection is served.
  SimClient again;
  Connect(again);
  EXPECT_NE(Ask(again, "&B4800"), "");
  EXPECT_EQ(device_->Config().Speed, 4800u);
}

TEST_F(SimTcp, FaultsSetWhileRunningCountFromThen) {
  StartDevice();
  SimClient client;
  Connect(client);
  EXPECT_NE(Ask(client, "&B2400"), "");
  EXPECT_NE(Ask(client, "&B4800"), "");
  Faults faults;
  faults.dropAfter = 1;
  // The two commands before this do not count: &B9600 is the one still answered and &B19200 the
  // one that drops the link.
  device_->SetFaults(faults);
  EXPECT_NE(Ask(client, "&B9600"), "");
  client.Send("&B19200\r");
  EXPECT_TRUE(client.WaitClosed());
  EXPECT_EQ(device_->Config().Speed, 9600u);
}

TEST_F(SimTcp, RandomBytesNeverStopTheUnit) {
  StartDevice();
  SimClient client;
  Connect(client);
  // The fixed seed gives the same bytes on each run, so a failure can be repeated.
  std::mt19937 random(20261220);
  std::string noise;
  while (noise.size() < 50000) {
    char c = static_cast<char>(random() & 0xFF);
    if (c != 'R' && c != 'r') noise += c;  // a restart would end the link
  }
  // 50000 bytes make 51 pieces, the last one of 150. The short read after each takes the answers
  // away, so that they do not pile up and block the sending.
  for (std::size_t at = 0; at < noise.size(); at += 997) {
    ASSERT_TRUE(client.Send(noise.substr(at, 997)));
    client.ReadFor(1);
  }
  // The noise may stop in the middle of a line. This CR finishes it, and its answers are read away
  // before the menu is asked for.
  client.Send("\r");
  client.ReadFor(500);
  EXPECT_TRUE(HasMenuHeader(Ask(client, "")));
}

TEST_F(SimTcp, FaultSlowPromptAndNoReturn) {
  options_.faults.slowPromptMs = 400;
  options_.faults.neverReturns = true;
  StartDevice();
  SimClient client;
  Connect(client);
  client.Send("\r");
  auto sent = std::chrono::steady_clock::now();
  ASSERT_NE(client.ReadUntil(kPrompt), "");
  EXPECT_GE(std::chrono::steady_clock::now() - sent, std::chrono::milliseconds(400));

  client.Send("R\r");
  EXPECT_TRUE(client.WaitClosed());
  // 800 ms is well beyond the 200 ms restart time set in StartDevice, so a unit that did return
  // would be noticed.
  EXPECT_FALSE(device_->WaitForRestart(1, 800));
  EXPECT_TRUE(device_->Away());
  SimClient later;
  EXPECT_FALSE(later.ConnectTcp("127.0.0.1", port_));
}

TEST_F(SimTcp, StateFileRemembersAndLogRecordsLines) {
  TempDir dir;
  options_.stateFile = dir.file("unit.state");
  options_.logFile = dir.file("unit.log");
  StartDevice();
  {
    SimClient client;
    Connect(client);
    Ask(client, "&B38400");
    // The control byte must appear in the log as the four visible characters \x01.
    Ask(client, "x\x01");
  }
  // The first device is stopped before its log is read and before a second one starts on the same
  // state file.
  device_->Stop();
  std::string log = ReadWholeFile(dir.file("unit.log"));
  EXPECT_NE(log.find(" tcp1 < &B38400\n"), std::string::npos);
  EXPECT_NE(log.find(" tcp1 < x\\x01\n"), std::string::npos);
  EXPECT_NE(log.find(" tcp1 * connect from 127.0.0.1:"), std::string::npos);
  // Lines start with a time stamp "YYYY-MM-DD HH:MM:SS.mmm".
  ASSERT_GT(log.size(), 24u);
  EXPECT_EQ(log[4], '-');
  EXPECT_EQ(log[19], '.');

  // With a default configuration put back, the speed 38400 can only come from the state file.
  options_.config = DeviceConfig{};
  StartDevice();
  EXPECT_EQ(device_->Config().Speed, 38400u);
}

TEST_F(SimTcp, StopWhileClientsAreConnected) {
  StartDevice();
  SimClient a;
  SimClient b;
  Connect(a);
  Connect(b);
  // No CR follows, so the unit is stopped while it holds an unfinished line.
  a.Send("&B");  // half a line
  device_->Stop();
  EXPECT_TRUE(a.WaitClosed());
  EXPECT_TRUE(b.WaitClosed());
  device_->Stop();  // harmless twice
}

}  // namespace
}  // namespace qbsim
