// The bench: many new units, each on a serial cable of its own, as a
// technician prepares them. qbsim offers the units and plugs their adapters
// in and out by links in a folder, as udev does in /dev/serial/by-id;
// qbsetup-cli runs them as serial rows of a fleet, or takes each one as it
// is plugged in (provision).
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/file.h>
#include <unistd.h>

#include <filesystem>
#include <memory>
#include <nlohmann/json.hpp>
#include <set>
#include <string>
#include <vector>

#include "label_page.h"
#include "support/loopback.h"
#include "support/process.h"
#include "support/sim_process.h"
#include "support/temp_dir.h"
#include "support/wait.h"
#include "util/text.h"

namespace {

using Json = nlohmann::json;

std::vector<Json> JsonLines(const std::string& text) {
  std::vector<Json> lines;
  for (const std::string& line : SplitLines(text))
    if (!line.empty()) lines.push_back(Json::parse(line, nullptr, false));
  return lines;
}

int CountOf(const std::string& text, const std::string& part) {
  int n = 0;
  for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

class Bench : public ::testing::Test {
 protected:
  void SetUp() override { std::filesystem::create_directory(Links()); }

  std::string Links() const { return dir_.file("by-id"); }
  // The link of the i-th unit (from 1), as qbsim names it.
  std::string Link(int i) const {
    char name[64];
    std::snprintf(name, sizeof name, "/usb-QBSim_Bench_Adapter_QB%04d-if00-port0", i);
    return Links() + name;
  }
  std::string SimLog() { return ReadWholeFile(dir_.file("sim.log")); }

  // A bench of count units; extra are more options of qbsim.
  void StartBench(int count, std::vector<std::string> extra = {}) {
    std::vector<std::string> args{"--units", std::to_string(count), "--plug-dir",
                                  Links(),   "--restart-ms",        "300",
                                  "--log",   dir_.file("sim.log")};
    args.insert(args.end(), extra.begin(), extra.end());
    bench_ = std::make_unique<TSimProcess>(args);
    ASSERT_TRUE(bench_->Started()) << bench_->Output();
  }

  // provision with args, its standard error caught apart; started once it
  // watches the folder.
  std::unique_ptr<TChildProcess> StartProvision(std::vector<std::string> args) {
    args.insert(args.begin(), {"provision", "--watch", Links(), "--state", dir_.file("pool.json")});
    TChildOptions options;
    options.env = {"LANG=en_US.UTF-8"};
    auto tool = std::make_unique<TChildProcess>(BinPath("qbsetup-cli"), args, options);
    EXPECT_TRUE(tool->WaitOutput([](const std::string& e) { return Has(e, "watching"); }, 10000, 2))
        << tool->Output(2);
    return tool;
  }

  // Waits until the tool has written count result lines.
  static bool Results(TChildProcess& tool, int count) {
    return tool.WaitOutput([&](const std::string& out) { return CountOf(out, "\n") >= count; },
                           30000);
  }

  TempDir dir_;
  std::unique_ptr<TSimProcess> bench_;
};

// Three units plugged in one after another: each gets an address of its own
// from the pool (past the gateway), is changed, restarted and announced by
// its adapter, and the record, the report and the label sheet hold all
// three. A unit plugged in again in a later run is known by its MAC and
// keeps its address.
TEST_F(Bench, UnitsPluggedInOneAfterAnotherEachGetAnAddressOfTheirOwn) {
  WriteWholeFile(dir_.file("want.json"),
                 R"({"speed": 19200, "mask": "255.255.255.0", "gateway": "10.0.0.20"})");
  auto tool = StartProvision({"--pool", "10.0.0.20-29", "--once", "3", "--json", "--labels",
                              dir_.file("labels.csv"), "--report", dir_.file("report.jsonl"),
                              dir_.file("want.json")});
  StartBench(3, {"--plug-every", "300"});
  ASSERT_TRUE(tool->ReadToEnd(60000)) << tool->Output(2);
  ASSERT_EQ(tool->WaitExit(5000), 0) << tool->Output(2);

  const std::vector<Json> lines = JsonLines(tool->Output());
  ASSERT_EQ(lines.size(), 3u) << tool->Output();
  EXPECT_EQ(SchemaProblems(tool->Output()), "") << tool->Output();
  std::set<std::string> ips, macs;
  for (const Json& line : lines) {
    EXPECT_EQ(line["state"], "changed") << line.dump();
    ips.insert(line["device"]["IpAddress"].get<std::string>());
    macs.insert(line["mac"].get<std::string>());
  }
  EXPECT_EQ(ips, (std::set<std::string>{"10.0.0.21", "10.0.0.22", "10.0.0.23"}));
  EXPECT_EQ(macs.size(), 3u);
  const std::string& err = tool->Output(2);
  for (int i = 1; i <= 3; ++i)
    EXPECT_TRUE(Has(err, "usb-QBSim_Bench_Adapter_QB000" + std::to_string(i) +
                             "-if00-port0: changed, 00:20:4A:B0:00:0" + std::to_string(i) +
                             " at 10.0.0.2"))
        << err;
  EXPECT_EQ(CountOf(SimLog(), "< R"), 3) << "each restarted out of its setup mode";
  EXPECT_EQ(CountOf(ReadWholeFile(dir_.file("report.jsonl")), "\"state\": \"changed\""), 3);
  const std::string labels = ReadWholeFile(dir_.file("labels.csv"));
  EXPECT_EQ(CountOf(labels, "\r\n"), 4) << labels;
  EXPECT_TRUE(Has(labels, ",10.0.0.21,255.255.255.0,10.0.0.20,23,19200,")) << labels;

  // A later run: the first unit plugged in again keeps its address.
  std::string first;
  for (const Json& line : lines)
    if (line["mac"] == "00:20:4A:B0:00:01") first = line["device"]["IpAddress"];
  // Its labels on a page to print, and in its HTML report.
  auto again = StartProvision({"--pool", "10.0.0.20-29", "--once", "1", "--json", "--labels",
                               dir_.file("labels.html"), "--report", dir_.file("report.html"),
                               dir_.file("want.json")});
  bench_->Signal(SIGUSR2);  // the unit plugged in first is unplugged ...
  ASSERT_TRUE(WaitFor([&] { return !std::filesystem::exists(Link(1)); }));
  bench_->Signal(SIGUSR1);  // ... and plugged in again
  ASSERT_TRUE(again->ReadToEnd(60000)) << again->Output(2);
  EXPECT_EQ(again->WaitExit(5000), 0) << again->Output(2);
  const std::vector<Json> rerun = JsonLines(again->Output());
  ASSERT_EQ(rerun.size(), 1u) << again->Output();
  EXPECT_EQ(rerun[0]["state"], "unchanged") << rerun[0].dump();
  EXPECT_EQ(rerun[0]["device"]["IpAddress"], first);
  for (const std::string& file : {dir_.file("labels.html"), dir_.file("report.html")}) {
    const std::vector<std::string> page = LabelPageLines(file);
    ASSERT_EQ(page.size(), 2u) << file << "\n" << ReadWholeFile(file);
    EXPECT_EQ(page[0], "lang=en views=1") << file;
    EXPECT_TRUE(page[1].starts_with("00:20:4A:B0:00:01|IP address=" + first + "|")) << page[1];
    EXPECT_TRUE(Has(page[1], "|Unit=usb-QBSim_Bench_Adapter_QB0001-if00-port0|")) << page[1];
  }
  const Json record = Json::parse(ReadWholeFile(dir_.file("pool.json")), nullptr, false);
  ASSERT_EQ(record["units"].size(), 3u) << record.dump();
  EXPECT_EQ(record["units"][0]["ip"], first) << record.dump();
}

// A unit unplugged in the middle of its change is a row that says so; plugged
// in again, it is taken again with the address it was given. Ctrl-C then
// ends the run after the unit in progress, with the summary.
TEST_F(Bench, UnpluggedInTheMiddleIsTakenAgainAndCtrlCEndsAfterTheUnitInProgress) {
  WriteWholeFile(dir_.file("want.json"), R"({"speed": 19200})");
  auto tool = StartProvision({"--pool", "10.0.0.40-49", "--json", dir_.file("want.json")});
  StartBench(2, {"--fault", "slow-prompt=300"});
  bench_->Signal(SIGUSR1);
  ASSERT_TRUE(WaitFor([&] { return Has(SimLog(), "pty1 < &B19200"); }, 30000)) << SimLog();
  bench_->Signal(SIGUSR2);
  ASSERT_TRUE(Results(*tool, 1)) << tool->Output(2);
  Json cut = JsonLines(tool->Output())[0];
  EXPECT_EQ(cut["reason"], "unplugged") << cut.dump();
  EXPECT_TRUE(cut["failed"].get<bool>()) << cut.dump();
  EXPECT_TRUE(Has(cut["error"].get<std::string>(), "unplugged during the change")) << cut.dump();

  bench_->Signal(SIGUSR1);  // the same unit again
  ASSERT_TRUE(Results(*tool, 2)) << tool->Output(2);
  Json done = JsonLines(tool->Output())[1];
  EXPECT_EQ(done["state"], "changed") << done.dump();
  EXPECT_EQ(done["mac"], cut["mac"]);
  EXPECT_EQ(done["device"]["IpAddress"], "10.0.0.40");

  bench_->Signal(SIGUSR1);  // the second unit
  ASSERT_TRUE(WaitFor([&] { return Has(SimLog(), "pty2 < &C?"); }, 30000)) << SimLog();
  tool->Signal(SIGINT);
  ASSERT_TRUE(tool->ReadToEnd(60000)) << tool->Output(2);
  EXPECT_EQ(tool->WaitExit(5000), 0) << tool->Output(2);
  const std::string& err = tool->Output(2);
  EXPECT_TRUE(Has(err, "stopping after the unit in progress")) << err;
  ASSERT_EQ(JsonLines(tool->Output()).size(), 3u) << tool->Output();
  EXPECT_EQ(SchemaProblems(tool->Output()), "") << tool->Output();
  Json second = JsonLines(tool->Output())[2];
  EXPECT_EQ(second["state"], "changed") << second.dump();
  EXPECT_EQ(second["device"]["IpAddress"], "10.0.0.41");
  EXPECT_TRUE(Has(err, "2 changed, 0 unchanged, 0 failed, 0 would change, 1 unverified")) << err;
}

// Serial rows beside a TCP row in one hosts file: each port opened, locked,
// set and restored as --serial does, in parallel; a port another program
// holds is a failed row with its reason at once, and a port named twice
// stops the run before any contact.
TEST_F(Bench, SerialRowsOfAFleetBesideTcpRows) {
  StartBench(3, {"--plug-every", "0"});
  ASSERT_TRUE(WaitFor([&] { return std::filesystem::exists(Link(3)); }));
  const int port = FreeTcpPort();
  TSimProcess tcp({"--tcp", "127.0.0.1:" + std::to_string(port), "--set", "IpAddress=127.0.0.1",
                   "--restart-ms", "300"});
  ASSERT_TRUE(tcp.Started());
  const int held = open(Link(3).c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  ASSERT_GE(held, 0);
  ASSERT_EQ(flock(held, LOCK_EX | LOCK_NB), 0);
  const std::string hosts = dir_.file("hosts.txt");
  WriteWholeFile(hosts, "serial:" + Link(1) + "\n" + "{\"host\": \"serial:" + Link(2) +
                            "\", \"model\": \"plastic\"}\n" + "serial:" + Link(3) + "\n" +
                            "127.0.0.1:" + std::to_string(port) + "\n");

  TRun backup = RunCli({"--hosts", hosts, "--json", "--labels", dir_.file("labels.csv"), "backup",
                        dir_.file("backups")});
  // The one failure is a port another program holds: no connection, 3, as
  // for that unit alone.
  EXPECT_EQ(backup.code, 3) << backup.err;
  const std::vector<Json> saved = JsonLines(backup.out);
  ASSERT_EQ(saved.size(), 4u) << backup.out;
  EXPECT_EQ(saved[0]["host"], "serial:" + Link(1));
  EXPECT_TRUE(saved[0]["port"].is_null());
  EXPECT_EQ(saved[2]["state"], "failed");
  EXPECT_EQ(saved[2]["reason"], "port-busy") << saved[2].dump();
  EXPECT_EQ(CountOf(ReadWholeFile(dir_.file("labels.csv")), "\r\n"), 4);

  TRun apply = RunCli({"--hosts", hosts, "--json", "apply", "-"}, R"({"speed": 4800})");
  const std::vector<Json> changed = JsonLines(apply.out);
  ASSERT_EQ(changed.size(), 4u) << apply.out << apply.err;
  EXPECT_EQ(SchemaProblems(backup.out + apply.out), "") << backup.out << apply.out;
  for (std::size_t i : {0u, 1u, 3u}) EXPECT_EQ(changed[i]["state"], "changed") << changed[i].dump();
  EXPECT_EQ(changed[2]["reason"], "port-busy");
  EXPECT_EQ(CountOf(SimLog(), "< &B4800"), 2) << SimLog();
  close(held);

  const std::string twice = dir_.file("twice.txt");
  WriteWholeFile(twice, "serial:" + Link(1) +
                            "\nserial:" + std::filesystem::read_symlink(Link(1)).string() + "\n");
  const int typed = CountOf(SimLog(), " < ");
  TRun refused = RunCli({"--hosts", twice, "show"});
  EXPECT_EQ(refused.code, 2);
  EXPECT_TRUE(Has(refused.err, "are one port")) << refused.err;
  EXPECT_EQ(CountOf(SimLog(), " < "), typed) << "nothing reached a unit";
}

}  // namespace
