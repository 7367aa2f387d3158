// Many units on a network that loses packets: a network namespace of this
// test process's own (made by unshare, gone with the process), in which only
// its loopback exists, with simulated units on loopback addresses and
// nftables dropping every packet to a few addresses (real connect time-outs,
// not refusals) and a share of the packets to and from others. discover and
// apply must finish, and each unit's state must be what its unit holds.
// A binary of its own: the namespace must not outlive this one test.
#include <gtest/gtest.h>
#include <sched.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "support/process.h"
#include "support/sim_process.h"
#include "support/temp_dir.h"
#include "util/text.h"

namespace {

using Json = nlohmann::json;

std::string Address(int last) { return "127.0.5." + std::to_string(last); }

std::string Mac(int last) {
  char mac[32];
  std::snprintf(mac, sizeof mac, "00:20:4A:00:05:%02X", last);
  return mac;
}

std::string Program(const std::string& name) {
  for (const char* dir : {"/usr/sbin/", "/sbin/", "/usr/bin/", "/bin/"})
    if (access((dir + name).c_str(), X_OK) == 0) return dir + name;
  return "";
}

std::vector<Json> JsonLines(const std::string& text) {
  std::vector<Json> lines;
  for (const std::string& line : SplitLines(text))
    lines.push_back(Json::parse(line, nullptr, false));
  return lines;
}

// The speed a simulator's state file says it holds.
int StoredSpeed(const std::string& stateFile) {
  for (const std::string& line : SplitLines(ReadWholeFile(stateFile)))
    if (line.starts_with("Speed=")) return std::stoi(line.substr(6));
  return 0;
}

TEST(FleetOnALossyNetwork, DiscoverAndApplyTellEachUnitsStateTruly) {
  if (geteuid() != 0)
    GTEST_SKIP() << "needs root: the test makes a network namespace of its own with nftables "
                    "rules";
  const std::string ip = Program("ip"), nft = Program("nft");
  if (ip.empty() || nft.empty()) GTEST_SKIP() << "needs ip (iproute2) and nft (nftables)";
  // From here on this process and what it starts see only the new
  // namespace: its loopback, and no other interface.
  if (unshare(CLONE_NEWNET) != 0)
    GTEST_SKIP() << "no network namespace of our own: " << std::strerror(errno);
  ASSERT_EQ(RunProgram(ip, {"link", "set", "lo", "up"}).code, 0);
  const char kRules[] = R"(table ip qbtest {
  chain out {
    type filter hook output priority 0; policy accept;
    ip daddr { 127.0.5.20, 127.0.5.21 } drop
    ip daddr { 127.0.5.30, 127.0.5.31 } numgen random mod 100 < 10 drop
    ip saddr { 127.0.5.30, 127.0.5.31 } numgen random mod 100 < 10 drop
  }
}
)";
  TRun rules = RunProgram(nft, {"-f", "-"}, kRules);
  ASSERT_EQ(rules.code, 0) << rules.err;

  // Units at .10 and .11, one behind the drop at .20 (and nothing at .21),
  // two behind the losses at .30 and .31; nothing listens at .40.
  TempDir dir;
  const int lasts[] = {10, 11, 20, 30, 31};
  std::map<int, std::string> states;
  std::vector<std::unique_ptr<TSimProcess>> sims;
  int port = 0;
  for (int last : lasts) {
    states[last] = dir.file("state" + std::to_string(last) + ".txt");
    auto sim = std::make_unique<TSimProcess>(
        std::vector<std::string>{"--tcp", Address(last) + ":" + std::to_string(port), "--mac",
                                 Mac(last), "--state", states[last], "--restart-ms", "300"});
    ASSERT_TRUE(sim->Started()) << Address(last);
    if (port == 0) port = std::stoi(sim->FirstLine().substr(sim->FirstLine().rfind(':') + 1));
    sims.push_back(std::move(sim));
  }

  TRun found = RunCli(
      {"discover", "127.0.5.0/24", "--port", std::to_string(port), "--timeout", "1500", "--json"},
      "", 120000);
  EXPECT_TRUE(found.code == 0) << found.err;
  std::map<std::string, Json> rows;
  for (const Json& row : JsonLines(found.out)) rows[row.value("host", "")] = row;
  for (int last : {10, 11}) {
    ASSERT_TRUE(rows.count(Address(last))) << found.out;
    EXPECT_EQ(rows[Address(last)]["MacAddress"], Mac(last));
  }
  for (int last : {20, 21, 40}) EXPECT_FALSE(rows.count(Address(last))) << found.out;
  // A unit behind the losses may be missed; one that is found is itself.
  for (int last : {30, 31})
    if (rows.count(Address(last)) && !rows[Address(last)].contains("error")) {
      EXPECT_EQ(rows[Address(last)]["MacAddress"], Mac(last));
    }
  EXPECT_EQ(rows.size(), SplitLines(found.out).size()) << "one row per address";

  std::string hosts = dir.file("hosts.txt");
  std::string list;
  for (int last : {10, 11, 20, 21, 30, 31, 40})
    list += Address(last) + ":" + std::to_string(port) + "\n";
  std::FILE* f = std::fopen(hosts.c_str(), "w");
  std::fputs(list.c_str(), f);
  std::fclose(f);
  std::string want = dir.file("want.json");
  f = std::fopen(want.c_str(), "w");
  std::fputs(R"({"speed": 19200})", f);
  std::fclose(f);
  TRun r =
      RunCli({"--hosts", hosts, "--json", "--parallel", "7", "--timeout", "3000", "apply", want},
             "", 240000);
  auto lines = JsonLines(r.out);
  ASSERT_EQ(lines.size(), 7u) << r.out << r.err;
  std::map<std::string, int> counted;
  for (const Json& line : lines) {
    SCOPED_TRACE(line.dump());
    ASSERT_TRUE(line.contains("state"));
    std::string state = line["state"];
    ++counted[state];
    int last = std::stoi(line["host"].get<std::string>().substr(8));
    if (last == 10 || last == 11) {
      EXPECT_EQ(state, "changed");
    }
    if (last == 20 || last == 21 || last == 40) {
      EXPECT_EQ(state, "failed");
      EXPECT_TRUE(line["device"].is_null());
    }
    // What the result claims is what the unit holds.
    if (states.count(last) && state == "changed") {
      EXPECT_EQ(StoredSpeed(states[last]), 19200);
      EXPECT_EQ(line["device"]["Speed"], 19200);
    }
    if (states.count(last) && state == "failed") {
      EXPECT_EQ(StoredSpeed(states[last]), 9600);
    }
  }
  EXPECT_EQ(StoredSpeed(states[20]), 9600) << "the unit behind the drop was never reached";
  std::string summary = std::to_string(counted["changed"]) + " changed, 0 unchanged, " +
                        std::to_string(counted["failed"]) + " failed, 0 would change, " +
                        std::to_string(counted["unverified"]) + " unverified";
  EXPECT_TRUE(Has(r.err, summary)) << r.err;
}

}  // namespace
