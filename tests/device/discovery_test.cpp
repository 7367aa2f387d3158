// The search for units against real simulators on loopback addresses: a
// unit, one whose IP filter keeps this computer out, one with TCP/IP setup
// Off, a port that accepts but says nothing, and an address with nothing.
#include "device/discovery.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <memory>

#include "support/loopback.h"
#include "support/sim_process.h"
#include "support/temp_dir.h"

namespace {

std::string Address(int last) { return "127.0.0." + std::to_string(last); }

class Discovery : public ::testing::Test {
 protected:
  // One simulator per entry, all on the port the first one got.
  void StartSims(const std::vector<std::pair<int, std::vector<std::string>>>& sims) {
    sims_ = StartSimsOnOnePort(
        sims.size(),
        [&](std::size_t i, int port) {
          std::vector<std::string> args{"--tcp",
                                        Address(sims[i].first) + ":" + std::to_string(port),
                                        "--mac", "00:20:4A:00:00:" + std::to_string(sims[i].first)};
          args.insert(args.end(), sims[i].second.begin(), sims[i].second.end());
          return args;
        },
        port_);
    ASSERT_FALSE(sims_.empty()) << "the simulators did not start";
  }

  // Accepts (the kernel does, without accept) and never says a word.
  void SilentListener(int last) {
    listener_ = ::SilentListener(Address(last), port_);
    ASSERT_GE(listener_, 0) << Address(last);
  }

  void TearDown() override {
    if (listener_ >= 0) close(listener_);
  }

  std::vector<std::uint32_t> Range(const std::string& network) {
    std::vector<std::uint32_t> a;
    std::string error;
    EXPECT_TRUE(ParseNetwork(network, a, error)) << error;
    return a;
  }

  std::vector<std::unique_ptr<TSimProcess>> sims_;
  int port_ = 0;
  int listener_ = -1;
};

TEST_F(Discovery, TellsUnitsRefusalsAndSilentPortsApart) {
  StartSims({{41, {}}, {42, {"--set", "AccessAddress=127.0.0.99"}}, {43, {"--set", "TcpSetup=0"}}});
  SilentListener(44);
  TDiscoveryOptions o;
  o.Port = port_;
  o.Timeout = 1000;
  std::vector<TDiscoveryProgress> progress;
  std::vector<std::string> found;
  o.Progress = [&](const TDiscoveryProgress& p) { progress.push_back(p); };
  o.Found = [&](const TDiscoveredUnit& u) { found.push_back(u.Address); };
  std::vector<TDiscoveredUnit> rows = DiscoverUnits(Range("127.0.0.41-45"), o);

  ASSERT_EQ(rows.size(), 4u);
  const TDiscoveryState expected[] = {TDiscoveryState::Unit, TDiscoveryState::IpFilter,
                                      TDiscoveryState::TcpSetupOff, TDiscoveryState::Other};
  for (std::size_t i = 0; i < rows.size(); ++i) {
    EXPECT_EQ(rows[i].Address, Address(41 + static_cast<int>(i)));
    EXPECT_EQ(rows[i].Port, port_);
    EXPECT_EQ(rows[i].State, expected[i]) << rows[i].Address;
  }
  EXPECT_EQ(rows[0].Settings.MacAddress, "00:20:4A:00:00:41");
  EXPECT_FALSE(rows[0].Settings.Firmware.empty());
  EXPECT_FALSE(rows[3].Messages.empty()) << "the silent port's row says why it is no unit";
  EXPECT_EQ(found.size(), 4u);
  ASSERT_FALSE(progress.empty());
  EXPECT_EQ(progress.back().Total, 5u);
  EXPECT_EQ(progress.back().Tried, 5u);
  EXPECT_EQ(progress.back().Found, 4u);
  EXPECT_EQ(progress.back().Loading, 0u);
}

TEST_F(Discovery, ACancelStopsTheSearchAndTheLoads) {
  StartSims({{51, {"--fault", "slow-prompt=5000"}}});
  TDiscoveryOptions o;
  o.Port = port_;
  o.Timeout = 20000;
  // Cancelled is asked on the load threads too, while Progress sets it.
  std::atomic<bool> loading = false;
  o.Progress = [&](const TDiscoveryProgress& p) {
    if (p.Loading > 0) loading = true;
  };
  o.Cancelled = [&] { return loading.load(); };
  // The first unit is being loaded when the cancel comes: no other address
  // is tried, and the load is stopped rather than ended as a unit.
  std::vector<TDiscoveredUnit> rows = DiscoverUnits(Range("127.0.0.51-255"), o);
  EXPECT_TRUE(loading);
  for (const TDiscoveredUnit& r : rows) EXPECT_NE(r.State, TDiscoveryState::Unit);
}

TEST(DiscoveryNetworks, SeveralNetworksAreOneAscendingListWithoutRepeats) {
  std::vector<std::uint32_t> a;
  std::string error;
  ASSERT_TRUE(ParseNetworks({"10.0.0.5-6", "10.0.0.4/30", "10.0.0.1"}, a, error)) << error;
  std::vector<std::string> shown;
  for (std::uint32_t x : a) shown.push_back(DottedAddress(x));
  EXPECT_EQ(shown, (std::vector<std::string>{"10.0.0.1", "10.0.0.5", "10.0.0.6"}));
  EXPECT_FALSE(ParseNetworks({"10.0.0.1", "10.0.0/24"}, a, error));
  EXPECT_NE(error.find("10.0.0/24"), std::string::npos) << error;
}

}  // namespace
