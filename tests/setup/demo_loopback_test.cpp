// The demonstration stays on this computer: the test moves its own process
// into a network namespace of its own (gone with the process), where one
// end of a virtual cable, with an address of the unit's network and the
// default route, stands for the real network. Every packet that would leave this
// computer goes out there and is counted; the demonstration is then walked
// as a user walks it, with an address of that network typed into the guide
// and given to the unit, and the count must not move. A binary of its own:
// the namespace must not outlive this one test.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sched.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>

#include "app/demo.h"
#include "lang/lang.h"
#include "lang/text_numbers.h"
#include "setup/setup_fixture.h"
#include "support/process.h"
#include "ui/kit/message_dialog.h"
#include "ui/setup/settings_window.h"
#include "ui/setup/wizard.h"

namespace {

constexpr const char* kOut = "qbout";    // the interface to the "real" network
constexpr const char* kPeer = "qbpeer";  // the cable's other end

std::string Program(const std::string& name) {
  for (const char* dir : {"/usr/sbin/", "/sbin/", "/usr/bin/", "/bin/"})
    if (access((dir + name).c_str(), X_OK) == 0) return dir + name;
  return "";
}

// The packets sent out of the interface, as this process's namespace
// counts them (/proc/self/net/dev: eight received counts, then sent bytes
// and packets).
long SentPackets() {
  std::ifstream in("/proc/self/net/dev");
  for (std::string line; std::getline(in, line);) {
    const size_t colon = line.find(':');
    if (colon == std::string::npos || line.substr(0, colon).find(kOut) == std::string::npos)
      continue;
    std::istringstream counts(line.substr(colon + 1));
    long n = -1;
    for (int i = 0; i < 10 && counts >> n; ++i) {
    }
    return n;
  }
  return -1;
}

struct DemoLoopback : SetupTest {};

}  // namespace

TEST_F(DemoLoopback, NoPacketOfTheDemonstrationLeavesThisComputer) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root: the test makes a network namespace of its own";
  const std::string ip = Program("ip");
  if (ip.empty()) GTEST_SKIP() << "needs ip (iproute2)";
  if (unshare(CLONE_NEWNET) != 0)
    GTEST_SKIP() << "no network namespace of our own: " << std::strerror(errno);
  ASSERT_EQ(RunProgram(ip, {"link", "set", "lo", "up"}).code, 0);
  ASSERT_EQ(RunProgram(ip, {"link", "add", kOut, "type", "veth", "peer", "name", kPeer}).code, 0);
  // No packets of the links' own making (IPv6 announces itself on every
  // new link).
  for (const char* link : {kOut, kPeer})
    std::ofstream(std::string("/proc/sys/net/ipv6/conf/") + link + "/disable_ipv6") << "1\n";
  ASSERT_EQ(RunProgram(ip, {"addr", "add", "192.168.1.10/24", "dev", kOut}).code, 0);
  ASSERT_EQ(RunProgram(ip, {"link", "set", kPeer, "up"}).code, 0);
  ASSERT_EQ(RunProgram(ip, {"link", "set", kOut, "up"}).code, 0);
  ASSERT_EQ(RunProgram(ip, {"route", "add", "default", "dev", kOut}).code, 0);
  const long before = SentPackets();
  ASSERT_GE(before, 0);

  std::unique_ptr<qbsim::SimDevice> device = StartDemoDevice();
  ASSERT_TRUE(device);
  EXPECT_EQ(device->Config().IpAddress, device->TcpAddress()) << "the menu shows where it is";
  auto* guide = new TWPG(nullptr);
  UseDemoDevice(*guide, *device);
  guide->Show();

  // An address of the network typed into the guide is not contacted.
  guide->WPG_Edi_IP->SetText("192.168.1.201");
  AnswerNextMessage({1, 0, 0});
  guide->WPG_FPN->FPN_Act_Next->Execute();
  std::vector<std::string> said = TakeAnsweredMessages();
  ASSERT_EQ(said.size(), 1u);
  EXPECT_NE(said[0].find(LangText(kTextDemonstrationStaysHere).substr(3, 20)), std::string::npos)
      << said[0];
  EXPECT_FALSE(guide->Connection) << "no connection was made";

  // The unit given that address: after its restart the guide keeps its
  // link on the unit's loopback address, where the unit still answers.
  guide->WPG_Edi_IP->SetText(device->TcpAddress());
  std::string linkAfter, shownAfter;
  guide->OpenSettingsWindow = [&](TWPG&, TQuillboxConnection& c) {
    c.NetChangesEnabled = true;
    auto* w = new TWQB(nullptr, c);
    w->Show();
    w->WQB_Edi_Req_IP->SetText("192.168.1.201");
    AnswerNextMessage({1, 0, 0});
    w->FOK_ApplyExecute(w);
    said = TakeAnsweredMessages();
    linkAfter = c.Address();
    shownAfter = c.Current.IpAddress;
    delete w;
  };
  guide->WPG_FPN->FPN_Act_Next->Execute();
  ASSERT_TRUE(guide->Connection) << "the demonstration's unit was loaded";
  EXPECT_EQ(shownAfter, "192.168.1.201") << "the unit took the address";
  EXPECT_EQ(linkAfter, device->TcpAddress()) << "the link stayed on this computer";
  EXPECT_EQ(said.size(), 1u) << "the result of Apply";
  EXPECT_EQ(SentPackets(), before) << "a packet of the demonstration left this computer";
  delete guide;
  device.reset();

  // The count does see a packet that leaves.
  const int s = socket(AF_INET, SOCK_DGRAM, 0);
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_port = htons(9);
  inet_pton(AF_INET, "192.168.1.201", &to.sin_addr);
  EXPECT_EQ(sendto(s, "x", 1, 0, reinterpret_cast<sockaddr*>(&to), sizeof to), 1);
  close(s);
  EXPECT_GT(SentPackets(), before) << "the count misses packets that leave";
}
