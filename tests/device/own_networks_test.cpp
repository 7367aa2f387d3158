// The networks a search takes from this computer's interfaces: loopback left
// out, each block at most a /22 around the computer's own address, each once.
#include "device/own_networks.h"

#include <gtest/gtest.h>

namespace {
constexpr std::uint32_t Ip(int a, int b, int c, int d) {
  return static_cast<std::uint32_t>(a) << 24 | static_cast<std::uint32_t>(b) << 16 |
         static_cast<std::uint32_t>(c) << 8 | static_cast<std::uint32_t>(d);
}
}  // namespace

TEST(OwnNetworks, InterfaceAddressesGiveTheirBlocksNarrowedToA22) {
  const struct {
    const char* what;
    TOwnAddress address;
    const char* block;  // null: left out
  } cases[] = {
      {"a /24", {Ip(192, 168, 1, 17), 24, false}, "192.168.1.0/24"},
      {"a /16 is narrowed", {Ip(172, 16, 9, 200), 16, false}, "172.16.8.0/22"},
      {"a /8 is narrowed", {Ip(10, 1, 2, 3), 8, false}, "10.1.0.0/22"},
      {"a /22 as it is", {Ip(10, 20, 30, 40), 22, false}, "10.20.28.0/22"},
      {"a point-to-point /32", {Ip(100, 64, 0, 5), 32, false}, "100.64.0.5/32"},
      {"a /30", {Ip(10, 0, 0, 6), 30, false}, "10.0.0.4/30"},
      {"loopback by its flag", {Ip(10, 9, 9, 9), 8, true}, nullptr},
      {"loopback by its address", {Ip(127, 0, 0, 1), 8, false}, nullptr},
      {"no address", {0, 0, false}, nullptr},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.what);
    const std::vector<std::string> got = OwnNetworksOf({k.address});
    if (k.block)
      EXPECT_EQ(got, std::vector<std::string>{k.block});
    else
      EXPECT_TRUE(got.empty());
  }
  // Two addresses of one block give it once, in the order met.
  EXPECT_EQ(OwnNetworksOf({{Ip(192, 168, 1, 17), 24, false},
                           {Ip(10, 0, 0, 1), 24, false},
                           {Ip(192, 168, 1, 99), 24, false}}),
            (std::vector<std::string>{"192.168.1.0/24", "10.0.0.0/24"}));
  // This machine's own list never holds loopback and never a block wider
  // than a /22 (whatever its interfaces are).
  for (const std::string& block : OwnNetworks()) {
    EXPECT_NE(block.rfind("127.", 0), 0u) << block;
    EXPECT_GE(std::stoi(block.substr(block.find('/') + 1)), kWidestOwnNetworkPrefix) << block;
  }
}

TEST(OwnNetworks, ListsSplitAtCommasAndBlanks) {
  EXPECT_EQ(SplitNetworkList("127.0.0.0/30, 10.0.0.5;;10.0.0.7-9\t 1.2.3.4"),
            (std::vector<std::string>{"127.0.0.0/30", "10.0.0.5", "10.0.0.7-9", "1.2.3.4"}));
  EXPECT_TRUE(SplitNetworkList(" , ").empty());
}
