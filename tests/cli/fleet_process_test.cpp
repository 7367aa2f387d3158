// Many units at once: qbsetup-cli against several qbsim processes, each on an
// address of its own in 127.0.0.0/8 and all on one port, as units on a
// network are.
#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "label_page.h"
#include "support/loopback.h"
#include "support/process.h"
#include "support/sim_process.h"
#include "support/temp_dir.h"
#include "util/text.h"

namespace {

using Json = nlohmann::json;

// Runs qbsetup-cli with its standard error on a terminal; what the terminal
// got.
std::string StderrOnTerminal(std::vector<std::string> args) {
  int master = -1, slave = -1;
  if (openpty(&master, &slave, nullptr, nullptr, nullptr) != 0) return "openpty failed";
  // Neither side may reach the tool as a stray descriptor; it gets the terminal as its descriptor
  // 2 only, through given below.
  fcntl(master, F_SETFD, FD_CLOEXEC);
  fcntl(slave, F_SETFD, FD_CLOEXEC);
  TChildOptions o;
  o.caught = {};
  o.given = {{2, slave}};
  TChildProcess tool(BinPath("qbsetup-cli"), std::move(args), o);
  // This process must let go of its own slave side. While it is held open the master never reports
  // that the terminal closed, and the loop would sit out the full 60 seconds of poll.
  close(slave);
  std::string got;
  pollfd p{master, POLLIN, 0};
  // Read until the tool has gone and closed the terminal (EIO on the master).
  while (tool.Started() && poll(&p, 1, 60000) > 0) {
    char b[4096];
    ssize_t n = read(master, b, sizeof b);
    if (n <= 0) break;
    got.append(b, static_cast<std::size_t>(n));
  }
  close(master);
  tool.WaitExit(60000);
  return got;
}

std::string Address(int last) { return "127.0.0." + std::to_string(last); }

// Parsing without exceptions turns a line that is not JSON into a discarded value, so a broken
// line still counts in the size checks.
std::vector<Json> JsonLines(const std::string& text) {
  std::vector<Json> lines;
  for (const std::string& line : SplitLines(text))
    lines.push_back(Json::parse(line, nullptr, false));
  return lines;
}

// The search goes on one character after each hit, so overlapping matches count too.
int Count(const std::string& text, const std::string& part) {
  int n = 0;
  for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

// Shares one port among all units of a test, told apart by their last octet alone. StartSims has
// to come first, since SilentListener and Unit build on port_. A test then checks two sides: what
// the tool printed and, through SimLog, what really reached each unit.
class FleetProcess : public ::testing::Test {
 protected:
  // Simulators on the given last octets, all on one port; extra[i] are more
  // arguments for the i-th.
  void StartSims(std::vector<int> lasts, std::vector<std::vector<std::string>> extra = {}) {
    // Units without arguments of their own get an empty list, so extra[i] below exists for each
    // simulator.
    extra.resize(lasts.size());
    sims_ = StartSimsOnOnePort(
        lasts.size(),
        [&](std::size_t i, int port) {
          char mac[32];
          std::snprintf(mac, sizeof mac, "00:20:4A:00:00:%02X", lasts[i]);
          std::vector<std::string> args{
              "--tcp",        Address(lasts[i]) + ":" + std::to_string(port),
              "--log",        dir_.file("sim" + std::to_string(lasts[i]) + ".log"),
              "--set",        "IpAddress=" + Address(lasts[i]),
              "--mac",        mac,
              "--restart-ms", "300"};
          // Placed last so that a test's own --mac or --set follows the defaults; tests that give
          // a unit another MAC need theirs to be the one that counts.
          args.insert(args.end(), extra[i].begin(), extra[i].end());
          return args;
        },
        port_);
    ASSERT_FALSE(sims_.empty()) << "the simulators did not start";
  }

  // A port that is open but no unit.
  void SilentListener(int last) {
    // The leading :: picks the free function from the support code; without it the name would find
    // this method.
    const int fd = ::SilentListener(Address(last), port_);
    ASSERT_GE(fd, 0) << Address(last);
    listeners_.push_back(fd);
  }

  void TearDown() override {
    for (int fd : listeners_) close(fd);
  }

  std::string Unit(int last) { return Address(last) + ":" + std::to_string(port_); }
  // The log is read afresh on each call, so it can be watched while the simulator runs. In it
  // "connect from" marks a connection and "< " a line the unit received.
  std::string SimLog(int last) {
    return ReadWholeFile(dir_.file("sim" + std::to_string(last) + ".log"));
  }
  std::string WriteFile(const std::string& name, const std::string& content) {
    std::string path = dir_.file(name);
    FILE* f = std::fopen(path.c_str(), "w");
    std::fputs(content.c_str(), f);
    std::fclose(f);
    return path;
  }

  // Declared before sims_ and so destroyed after it: the folder with the logs is still there while
  // the simulators are being stopped.
  TempDir dir_;
  std::vector<std::unique_ptr<TSimProcess>> sims_;
  std::vector<int> listeners_;
  int port_ = 0;
};

TEST_F(FleetProcess, DiscoverFindsTheUnitsAmongPortsThatAreNoUnit) {
  StartSims({21, 23, 26});
  SilentListener(22);
  SilentListener(25);
  std::string range = "127.0.0.20-27";
  std::vector<std::string> common{"discover",  range, "--port", std::to_string(port_),
                                  "--timeout", "1000"};

  auto args = common;
  args.push_back("--json");
  TRun found = RunCli(args);
  ASSERT_EQ(found.code, 0) << found.err;
  auto lines = JsonLines(found.out);
  ASSERT_EQ(lines.size(), 3u) << found.out;
  int expected[] = {21, 23, 26};
  for (std::size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(lines[i]["host"], Address(expected[i]));
    EXPECT_EQ(lines[i]["port"], port_);
    EXPECT_EQ(lines[i]["state"], "found");
    EXPECT_EQ(lines[i]["device"]["ip"], Address(expected[i]));
    EXPECT_EQ(lines[i]["device"]["tcpsetup"], "on");
    EXPECT_TRUE(lines[i]["firmware"].is_string());
    // The record's names of the first versions stay at the top.
    EXPECT_EQ(lines[i]["IpAddress"], Address(expected[i]));
    EXPECT_EQ(lines[i]["TcpSetup"], "On");
  }
  EXPECT_EQ(SchemaProblems(found.out, "discover"), "") << found.out;

  args.push_back("--verbose");
  TRun all = RunCli(args);
  lines = JsonLines(all.out);
  ASSERT_EQ(lines.size(), 5u) << all.out;
  EXPECT_EQ(lines[1]["host"], Address(22));
  EXPECT_EQ(lines[1]["state"], "no-unit");
  EXPECT_TRUE(lines[1]["error"].is_string());
  EXPECT_EQ(lines[3]["host"], Address(25));
  EXPECT_TRUE(lines[2]["error"].is_null());
  EXPECT_EQ(SchemaProblems(all.out, "discover"), "") << all.out;

  TRun table = RunCli(common);
  EXPECT_EQ(table.code, 0);
  EXPECT_TRUE(Has(table.out, "00:20:4A:00:00:17")) << table.out;
  EXPECT_FALSE(Has(table.out, Address(22))) << table.out;

  // discover --json feeds --hosts as it is.
  std::string fleet = WriteFile("fleet.jsonl", all.out);
  TRun show = RunCli({"--hosts", fleet, "--json", "show"});
  EXPECT_EQ(show.code, 0) << show.err;
  EXPECT_EQ(JsonLines(show.out).size(), 3u) << show.out;
  EXPECT_EQ(SchemaProblems(show.out), "") << show.out;
  EXPECT_TRUE(Has(show.err, "0 changed, 3 unchanged, 0 failed")) << show.err;

  TRun none = RunCli({"discover", "127.0.0.28-29", "--port", std::to_string(port_)});
  EXPECT_EQ(none.code, 3) << none.out << none.err;
}

TEST_F(FleetProcess, ApplyToUnitsThatChangeStayRefuseAreDownOrDrop) {
  StartSims({31, 32, 33, 35}, {{},
                               {"--set", "Speed=19200", "--set", "Parity=E"},
                               {"--fault", "refuse=speed"},
                               {"--fault", "drop-after=1"}});
  std::string hosts =
      WriteFile("hosts.txt", "# the fleet\n" + Unit(31) + "\n" + Unit(32) + "\n" + Unit(33) + "\n" +
                                 Unit(34) + "\n" + Unit(35) + "\n");
  std::string want = WriteFile("want.json", R"({"speed": 19200, "parity": "E"})");
  TRun r = RunCli({"--hosts", hosts, "--json", "apply", want});
  EXPECT_EQ(r.code, 1) << r.err;
  auto lines = JsonLines(r.out);
  ASSERT_EQ(lines.size(), 5u) << r.out;
  // 33 refuses the speed and keeps its values; 35 drops the link after the
  // change line, and its screen read again shows it took nothing.
  struct {
    int last;
    bool changed, failed;
    const char* state;
  } expected[] = {{31, true, false, "changed"},
                  {32, false, false, "unchanged"},
                  {33, false, true, "failed"},
                  {34, false, true, "failed"},
                  {35, false, true, "failed"}};
  for (std::size_t i = 0; i < 5; ++i) {
    SCOPED_TRACE(lines[i].dump());
    EXPECT_EQ(lines[i]["host"], Address(expected[i].last));
    EXPECT_EQ(lines[i]["port"], port_);
    EXPECT_EQ(lines[i]["changed"], expected[i].changed);
    EXPECT_EQ(lines[i]["failed"], expected[i].failed);
    EXPECT_EQ(lines[i]["error"].is_string(), expected[i].failed);
    EXPECT_EQ(lines[i]["state"], expected[i].state);
  }
  EXPECT_EQ(lines[4]["device"]["Speed"], 9600) << "35 as it was read after the failure";
  EXPECT_TRUE(lines[3]["device"].is_null()) << "34 is down: no screen";
  EXPECT_EQ(SchemaProblems(r.out), "") << r.out;
  EXPECT_EQ(lines[0]["changes"], Json::parse(R"({"speed": [9600, 19200], "parity": ["N", "E"]})"));
  EXPECT_EQ(lines[0]["device"]["speed"], 19200);
  EXPECT_TRUE(Has(lines[2]["error"].get<std::string>(), "speed")) << lines[2]["error"];
  EXPECT_TRUE(Has(r.err,
                  "1 changed, 1 unchanged, 3 failed, 0 would change, 0 unverified, 0 skipped, "
                  "0 not contacted; failed: " +
                      Unit(33) + ", " + Unit(34) + ", " + Unit(35)))
      << r.err;
  EXPECT_FALSE(Has(r.err, " done, ")) << r.err;  // no progress line into a pipe

  // Run again: the unit that changed is left alone, with no change line and
  // no restart.
  TRun again = RunCli({"--tcp", Unit(31), "--json", "apply", want});
  EXPECT_EQ(again.code, 0) << again.err;
  EXPECT_TRUE(Has(again.out, "\"changed\": false")) << again.out;
  std::string log = SimLog(31);
  EXPECT_EQ(Count(log, "< &B"), 1) << log;
  EXPECT_EQ(Count(log, "< R"), 1) << log;
  EXPECT_EQ(Count(SimLog(32), "< &B"), 0);
  // 33 refused its one change line: nothing to put in force, no restart.
  EXPECT_TRUE(Has(SimLog(33), "< &B19200")) << SimLog(33);
  EXPECT_FALSE(Has(SimLog(33), "< R")) << SimLog(33);
}

TEST_F(FleetProcess, BackupRollsOutToAnotherUnitAndCheckSendsNothing) {
  StartSims({41, 42, 43}, {{"--set", "Speed=38400", "--set", "Parity=O", "--set", "FlowControl=1"},
                           {},
                           {"--mac", "../../outside"}});
  std::string dirName = dir_.file("backups");
  std::string hosts = WriteFile("hosts.txt", Unit(41) + "\n" + Unit(43) + "\n");
  TRun b = RunCli({"--hosts", hosts, "backup", dirName});
  EXPECT_EQ(b.code, 1) << b.err;
  // What a unit shows never names a file outside the folder.
  EXPECT_TRUE(Has(b.out, Unit(43) + ": failed")) << b.out;
  EXPECT_TRUE(Has(b.err,
                  "0 changed, 1 unchanged, 1 failed, 0 would change, 0 unverified, 0 skipped, "
                  "0 not contacted; failed: " +
                      Unit(43)))
      << b.err;
  EXPECT_FALSE(FileExists(dir_.file("outside.json")));
  std::string file = dirName + "/00-20-4A-00-00-29.json";
  Json saved = Json::parse(ReadWholeFile(file), nullptr, false);
  ASSERT_TRUE(saved.is_object()) << ReadWholeFile(file);
  EXPECT_EQ(saved["host"], Address(41));
  EXPECT_EQ(saved["service-port"], port_);
  EXPECT_EQ(saved["speed"], 38400);
  EXPECT_EQ(saved["Speed"], 38400) << "the record's name stays, for older readers";
  EXPECT_EQ(saved["port"], 23) << "the data port, as set names it";
  EXPECT_TRUE(saved["time"].get<std::string>().ends_with("Z"));

  TRun check = RunCli({"--tcp", Unit(42), "--json", "apply", file, "--check"});
  EXPECT_EQ(check.code, 0) << check.err;
  EXPECT_TRUE(Has(check.out, "\"changed\": true")) << check.out;
  EXPECT_TRUE(Has(check.out, "\"Speed\": [9600, 38400]")) << check.out;
  std::string log = SimLog(42);
  EXPECT_FALSE(Has(log, "< &B") || Has(log, "< R")) << log;

  ASSERT_EQ(RunCli({"--tcp", Unit(42), "backup", dirName}).code, 0);
  std::string second = dirName + "/00-20-4A-00-00-2A.json";
  EXPECT_EQ(Json::parse(ReadWholeFile(second), nullptr, false)["Speed"], 9600);

  TRun roll = RunCli({"--tcp", Unit(42), "apply", file, "--diff"});
  EXPECT_EQ(roll.code, 0) << roll.err;
  for (const char* line :
       {"changed", "- Speed=9600", "+ Speed=38400", "+ Parity=O", "+ FlowControl=RTS/CTS"})
    EXPECT_TRUE(Has(roll.out, line)) << line << "\n" << roll.out;
  TRun show = RunCli({"--tcp", Unit(42), "--json", "show"});
  Json now = Json::parse(show.out, nullptr, false);
  EXPECT_EQ(now["Speed"], 38400);
  EXPECT_EQ(now["IpAddress"], Address(42));  // the network identity stays the unit's own
  EXPECT_EQ(now["MacAddress"], "00:20:4A:00:00:2A");
  // A second backup replaces the file whole, and leaves nothing else behind.
  ASSERT_EQ(RunCli({"--tcp", Unit(42), "backup", dirName}).code, 0);
  EXPECT_EQ(Json::parse(ReadWholeFile(second), nullptr, false)["Speed"], 38400);
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(dirName))
    names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"00-20-4A-00-00-29.json", "00-20-4A-00-00-2A.json"}));
}

// backup with --labels FILE.html and an HTML report, in Slovak: a page with
// a label for each unit backed up (none for the one that failed), and the
// report ending with the same labels, both in the language of the run.
TEST_F(FleetProcess, BackupMakesALabelPerUnitInThePageAndTheReport) {
  StartSims({46, 47});
  const TRefusingPort refusing(Address(48));
  const std::string hosts = WriteFile("hosts.txt", Unit(46) + "\n" + Unit(47) + "\n127.0.0.48:" +
                                                       std::to_string(refusing.Port()) + "\n");
  TRun b = RunCli({"--lang", "sk", "--hosts", hosts, "--labels", dir_.file("labels.html"),
                   "--report", dir_.file("report.html"), "backup", dir_.file("backups")});
  EXPECT_EQ(b.code, 3) << b.err;
  for (const std::string& file : {dir_.file("labels.html"), dir_.file("report.html")}) {
    SCOPED_TRACE(file);
    const std::vector<std::string> page = LabelPageLines(file);
    ASSERT_EQ(page.size(), 3u) << ReadWholeFile(file);
    EXPECT_EQ(page[0], "lang=sk views=1");
    EXPECT_TRUE(page[1].starts_with("00:20:4A:00:00:2E|IP adresa=" + Address(46) + "|")) << page[1];
    EXPECT_TRUE(page[2].starts_with("00:20:4A:00:00:2F|IP adresa=" + Address(47) + "|")) << page[2];
    EXPECT_TRUE(Has(page[2], "|Jednotka=" + Address(47) +
                                 "|\xC4\x8C"
                                 "as="))
        << page[2];
  }
}

TEST_F(FleetProcess, ProgressLineOnATerminalUnlessQuiet) {
  StartSims({71, 72});
  std::string hosts = WriteFile("hosts.txt", Unit(71) + "\n" + Unit(72) + "\n");
  std::string a = WriteFile("a.json", R"({"speed": 19200})");
  // A second speed, because after the first run both units hold 19200 and would be left unchanged
  // by the same file.
  std::string b = WriteFile("b.json", R"({"speed": 4800})");
  std::string shown = StderrOnTerminal({"--hosts", hosts, "apply", a});
  EXPECT_TRUE(Has(shown, "0/2 done, 0 failed, slowest 127.0.0.7")) << shown;
  EXPECT_TRUE(Has(shown, "2 changed, 0 unchanged, 0 failed")) << shown;
  std::string quiet = StderrOnTerminal({"--hosts", hosts, "--quiet", "apply", b});
  EXPECT_FALSE(Has(quiet, " done, ")) << quiet;
  // --quiet drops the progress line but keeps the summary.
  EXPECT_TRUE(Has(quiet, "2 changed, 0 unchanged, 0 failed")) << quiet;
}

TEST_F(FleetProcess, InterruptLeavesTheUnitsNotYetBegunAlone) {
  StartSims({81, 82});
  std::string hosts = WriteFile("hosts.txt", Unit(81) + "\n" + Unit(82) + "\n");
  std::string want = WriteFile("want.json", R"({"speed": 19200})");
  TRun r = RunCli(
      {"--hosts", hosts, "--parallel", "1", "--json", "apply", want}, "", 60000,
      [&] { return Has(SimLog(81), "< &B"); }, SIGINT);
  EXPECT_EQ(r.code, 128 + SIGINT) << r.err;
  auto lines = JsonLines(r.out);
  ASSERT_EQ(lines.size(), 2u) << r.out;
  // 81 was caught in its change: it changed, or what it holds is not known;
  // never a plain failure.
  EXPECT_TRUE(lines[0]["state"] == "unverified" || lines[0]["state"] == "changed") << r.out;
  EXPECT_EQ(lines[1]["state"], "not-contacted") << r.out;
  EXPECT_EQ(lines[1]["reason"], "interrupted") << r.out;
  EXPECT_EQ(lines[1]["error"], "not contacted: interrupted") << r.out;
  EXPECT_NE(lines[0]["error"], "failed") << r.out;
  EXPECT_FALSE(Has(SimLog(82), "connect from")) << SimLog(82);
}

TEST_F(FleetProcess, BadFilesStopBeforeAnyContact) {
  StartSims({51});
  std::string good = WriteFile("good.json", R"({"speed": 19200})");
  // Each mistake must end in exit 2 with a message that has the named text in it, such as file and
  // line in "h1.txt:2". The hosts files list a good unit first, so a tool that read and worked
  // line by line would reach it before the mistake.
  struct {
    std::vector<std::string> args;
    const char* named;
  } cases[] = {
      {{"--hosts", WriteFile("h1.txt", Unit(51) + "\nnot a host\n"), "show"}, "h1.txt:2"},
      {{"--hosts", WriteFile("h2.txt", Unit(51) + "\n"), "apply",
        WriteFile("bad.json", R"({"speed": 12345})")},
       "12345"},
      {{"--hosts", WriteFile("h3.txt", Unit(51) + "\n"), "apply",
        WriteFile("net.json", R"({"ip": "10.0.0.9"})")},
       "--net-changes"},
      {{"--tcp", Unit(51), "apply", WriteFile("broken.json", "{\"speed\": ")}, "broken.json"},
      {{"--tcp", Unit(51), "apply", dir_.file("missing.json")}, "missing.json"},
      {{"--tcp", Unit(51), "set", "speed=19200", "--check"}, "--check"},
      {{"--hosts", good, "reboot"}, "--hosts"},
  };
  for (auto& c : cases) {
    TRun r = RunCli(c.args);
    EXPECT_EQ(r.code, 2) << c.named << "\n" << r.err;
    EXPECT_TRUE(Has(r.err, c.named)) << r.err;
  }
  // " < " would mark any line received, so its absence shows that the unit was sent nothing in all
  // the runs.
  EXPECT_EQ(SimLog(51).find(" < "), std::string::npos) << SimLog(51);
}

}  // namespace

namespace {

// The guards of a change that would cut units off: each is refused with
// exit 2 before any unit is contacted.
TEST_F(FleetProcess, ChangesThatWouldLockUnitsOutAreRefusedBeforeAnyContact) {
  StartSims({81, 82});
  std::string hosts = WriteFile("hosts.txt", Unit(81) + "\n" + Unit(82) + "\n");
  std::string ip = WriteFile("ip.json", R"({"ip": "10.1.1.1", "speed": 19200})");
  std::string backup =
      WriteFile("backup.json", R"({"MacAddress": "00:20:4A:00:00:99", "IpAddress": "10.1.1.1",
                                   "SubnetMask": "255.0.0.0", "Speed": 19200})");
  std::string filter = WriteFile("filter.json", R"({"access": "127.0.0.9"})");
  struct {
    std::vector<std::string> args;
    std::vector<std::string> said;
  } cases[] = {
      {{"--hosts", hosts, "--net-changes", "apply", ip},
       {"ip=10.1.1.1 would go to every one of the 2 units"}},
      {{"--hosts", hosts, "--net-changes", "apply", backup},
       {"ip=10.1.1.1 would go to every one of the 2 units"}},
      {{"--hosts", hosts, "apply", filter},
       {"keep this computer out of 2 units", Unit(81) + " (access=127.0.0.9",
        "reaches it from 127.0.0.1", "--yes"}},
      {{"--tcp", Unit(81), "set", "access=127.0.0.9"},
       {"access=127.0.0.9", "reaches the unit from 127.0.0.1", "give --yes"}},
  };
  for (const auto& c : cases) {
    TRun r = RunCli(c.args);
    SCOPED_TRACE(c.args.back());
    EXPECT_EQ(r.code, 2) << r.err;
    for (const std::string& part : c.said) EXPECT_TRUE(Has(r.err, part)) << r.err;
  }
  for (int last : {81, 82}) EXPECT_FALSE(Has(SimLog(last), "connect from")) << SimLog(last);

  // With --yes the filter is sent; the unit keeps this computer out from
  // its restart on, and the result says so with the change: a reason of
  // its own, and 1 unless --allow-lockout asked for it.
  TRun yes = RunCli({"--tcp", Unit(81), "--yes", "--json", "apply", filter});
  EXPECT_EQ(yes.code, 1) << yes.err;
  EXPECT_TRUE(Has(yes.out, "\"state\": \"changed\"")) << yes.out;
  EXPECT_TRUE(Has(yes.out, "\"reason\": \"locked-out\"")) << yes.out;
  EXPECT_TRUE(Has(yes.err, "no longer reachable from here (IP filter): " + Unit(81))) << yes.err;
  EXPECT_TRUE(Has(yes.out, "\"warning\": ")) << yes.out;
  EXPECT_EQ(SchemaProblems(yes.out), "") << yes.out;
  EXPECT_EQ(RunCli({"--tcp", Unit(81), "show"}).code, 4);
}

// A batch where another unit answers at one address after the restart: that
// unit's change is not taken as seen.
TEST_F(FleetProcess, AnotherUnitAnsweringAfterTheChangeLeavesItUnverified) {
  // Unit 72 takes the change but shows another MAC address after its restart, as if a different
  // unit had come up at its address.
  StartSims({71, 72, 73}, {{}, {"--fault", "new-mac=00:20:4A:00:00:77"}, {}});
  std::string hosts = WriteFile("hosts.txt", Unit(71) + "\n" + Unit(72) + "\n" + Unit(73) + "\n");
  std::string want = WriteFile("want.json", R"({"speed": 19200})");
  TRun r = RunCli({"--hosts", hosts, "--json", "apply", want});
  // An unverified unit alone is enough for exit 1, with none counted as failed.
  EXPECT_EQ(r.code, 1) << r.err;
  auto lines = JsonLines(r.out);
  ASSERT_EQ(lines.size(), 3u) << r.out;
  EXPECT_EQ(lines[0]["state"], "changed");
  EXPECT_EQ(lines[1]["state"], "unverified");
  EXPECT_EQ(lines[2]["state"], "changed");
  // The result keeps the MAC seen before the change, 48 being 72 in hex. The values read
  // afterwards belong to the stranger, so device stays null.
  EXPECT_EQ(lines[1]["mac"], "00:20:4A:00:00:48") << "the unit that was changed";
  EXPECT_TRUE(lines[1]["device"].is_null());
  EXPECT_TRUE(Has(lines[1]["error"].get<std::string>(), "00:20:4A:00:00:77")) << lines[1];
  EXPECT_TRUE(Has(r.err, "2 changed, 0 unchanged, 0 failed, 0 would change, 1 unverified"))
      << r.err;
  EXPECT_EQ(SchemaProblems(r.out), "") << r.out;
}

// Per-unit values over a common file, in both forms of a hosts file; the
// results fed back pick the units to retry; the report holds every unit.
TEST_F(FleetProcess, PerUnitValuesResultsThatFeedBackAndTheReport) {
  StartSims({91, 92, 93});
  std::string csv = WriteFile("hosts.csv", "host,port,speed,parity\n" + Address(91) + "," +
                                               std::to_string(port_) + ",19200,\n" + Address(92) +
                                               "," + std::to_string(port_) + ",38400,O\n" +
                                               Address(94) + "," + std::to_string(port_) + ",,\n");
  std::string jsonl = WriteFile("hosts.jsonl", "{\"host\": \"" + Address(93) +
                                                   "\", \"port\": " + std::to_string(port_) +
                                                   ", \"settings\": {\"port\": 2101}}\n");
  std::string common = WriteFile("common.json", R"({"parity": "E"})");
  std::string report = dir_.file("report.csv");
  TRun r = RunCli({"--hosts", csv, "--json", "--report", report, "apply", common});
  // The one failure is a unit that nothing answers for: 3, as for one unit.
  EXPECT_EQ(r.code, 3) << r.err;
  auto lines = JsonLines(r.out);
  ASSERT_EQ(lines.size(), 3u) << r.out;
  EXPECT_EQ(lines[0]["device"]["speed"], 19200);
  EXPECT_EQ(lines[0]["device"]["Parity"], "E") << "an empty cell sets nothing: the common value";
  EXPECT_EQ(lines[1]["device"]["Speed"], 38400);
  EXPECT_EQ(lines[1]["device"]["Parity"], "O") << "the unit's own value wins";
  EXPECT_EQ(lines[2]["state"], "failed");
  EXPECT_EQ(SchemaProblems(r.out), "") << r.out;
  std::string rows = ReadWholeFile(report);
  EXPECT_TRUE(rows.starts_with("host,port,mac,firmware,state,reason,changes,error\r\n")) << rows;
  EXPECT_EQ(Count(rows, "\r\n"), 4) << rows;
  EXPECT_TRUE(Has(rows, Address(94) + "," + std::to_string(port_) + ",,,failed,connect-refused,"))
      << rows;
  EXPECT_TRUE(Has(rows, "speed: 9600 -> 38400; parity: N -> O")) << rows;

  TRun own = RunCli({"--hosts", jsonl, "--json", "apply", WriteFile("none.json", "{}")});
  EXPECT_EQ(own.code, 0) << own.err;
  EXPECT_TRUE(Has(own.out, "\"port\": [23, 2101]")) << own.out;

  // The results as the next run's hosts: only the failed unit is tried.
  std::string results = WriteFile("results.jsonl", r.out);
  TRun retry = RunCli({"--hosts", results, "--only", "failed,unverified", "apply", common});
  EXPECT_EQ(retry.code, 3) << retry.err;
  EXPECT_TRUE(Has(retry.err, "0 changed, 0 unchanged, 1 failed")) << retry.err;
  TRun none = RunCli({"--hosts", results, "--only", "unverified", "apply", common});
  EXPECT_EQ(none.code, 0) << none.err;
  EXPECT_TRUE(Has(none.err, "nothing to do")) << none.err;

  // One address for two units is refused in per-unit values too.
  std::string twice = WriteFile(
      "twice.csv", "host,port,ip\n" + Unit(91) + ",,10.0.0.5\n" + Unit(92) + ",,10.0.0.5\n");
  TRun same = RunCli({"--hosts", twice, "--net-changes", "apply", common});
  EXPECT_EQ(same.code, 2) << same.err;
  EXPECT_TRUE(Has(same.err,
                  "ip=10.0.0.5 would go to both " + Unit(91) + " (its own values) and " + Unit(92)))
      << same.err;
}

// A canary that fails stops the rollout; a failure limit starts no new unit.
TEST_F(FleetProcess, CanaryAndFailureLimitStopARollout) {
  // The first unit refuses each time, so the other two must stay untouched in all three runs and
  // the same simulators can serve each case.
  StartSims({101, 102, 103}, {{"--fault", "refuse=speed"}, {}, {}});
  std::string hosts =
      WriteFile("hosts.txt", Unit(101) + "\n" + Unit(102) + "\n" + Unit(103) + "\n");
  std::string want = WriteFile("want.json", R"({"speed": 19200})");
  struct {
    std::vector<std::string> options;
    const char* why;
  } cases[] = {{{"--canary", "1"}, "the canary unit did not end changed or unchanged"},
               {{"--max-fail", "1", "--parallel", "1"}, "failure limit of 1 was reached"},
               {{"--max-fail", "30%", "--parallel", "1"}, "failure limit of 1 was reached"}};
  // The two limit cases run with --parallel 1, as otherwise 102 and 103 could have begun before
  // 101 fails. A share is turned into a number of units: 30% of three is 0.9, and the message
  // speaks of a limit of 1.
  for (const auto& c : cases) {
    std::vector<std::string> args{"--hosts", hosts, "--json"};
    args.insert(args.end(), c.options.begin(), c.options.end());
    args.insert(args.end(), {"apply", want});
    TRun r = RunCli(args);
    SCOPED_TRACE(c.options[0]);
    EXPECT_EQ(r.code, 1) << r.err;
    auto lines = JsonLines(r.out);
    ASSERT_EQ(lines.size(), 3u) << r.out;
    EXPECT_EQ(lines[0]["state"], "failed");
    for (std::size_t i : {1u, 2u}) {
      EXPECT_EQ(lines[i]["state"], "not-contacted") << lines[i];
      EXPECT_TRUE(Has(lines[i]["error"].get<std::string>(), c.why)) << lines[i];
    }
    EXPECT_EQ(SchemaProblems(r.out), "") << r.out;
  }
  // Read after the last case, so it covers the canary and both forms of the limit.
  for (int last : {102, 103}) EXPECT_FALSE(Has(SimLog(last), "connect from")) << SimLog(last);
}

// Restore from a folder of backups: each unit gets its own file by its MAC
// address; a unit without one is skipped.
TEST_F(FleetProcess, RestoreFromAFolderTakesEachUnitsOwnBackup) {
  StartSims({111, 112, 113}, {{"--set", "Speed=38400"}, {"--set", "Speed=19200"}, {}});
  std::string dir = dir_.file("backups");
  std::string two = WriteFile("two.txt", Unit(111) + "\n" + Unit(112) + "\n");
  ASSERT_EQ(RunCli({"--hosts", two, "backup", dir}).code, 0);
  std::string slow = WriteFile("slow.json", R"({"speed": 9600})");
  ASSERT_EQ(RunCli({"--hosts", two, "apply", slow}).code, 0);

  std::string all = WriteFile("all.txt", Unit(111) + "\n" + Unit(112) + "\n" + Unit(113) + "\n");
  TRun r = RunCli({"--hosts", all, "--json", "apply", dir});
  EXPECT_EQ(r.code, 0) << r.err;
  auto lines = JsonLines(r.out);
  ASSERT_EQ(lines.size(), 3u) << r.out;
  EXPECT_EQ(lines[0]["device"]["Speed"], 38400);
  EXPECT_EQ(lines[1]["device"]["Speed"], 19200);
  EXPECT_EQ(lines[2]["state"], "skipped");
  EXPECT_EQ(lines[2]["reason"], "no-backup");
  EXPECT_TRUE(Has(lines[2]["error"].get<std::string>(), "no backup for MAC 00:20:4A:00:00:71"))
      << lines[2];
  EXPECT_EQ(SchemaProblems(r.out), "") << r.out;
  EXPECT_TRUE(
      Has(r.err, "2 changed, 0 unchanged, 0 failed, 0 would change, 0 unverified, 1 skipped"))
      << r.err;
}

// Units that refuse administration over TCP are rows of discover with why,
// without --verbose.
// Many units in the user's language: the lines and the summary of
// discover, each unit's block and state and the summary of apply.
TEST_F(FleetProcess, ManyUnitsInTheLanguageOfTheRun) {
  StartSims({161, 162});
  const std::string hosts = WriteFile("hosts.txt", Unit(161) + "\n" + Unit(162) + "\n");
  const std::string desired = WriteFile("desired.json", R"({"speed": 19200})");
  const std::string port = std::to_string(port_);
  const struct {
    std::vector<std::string> args;
    const char* out;
    const char* err;
  } cases[] = {
      {{"--lang", "cz", "discover", "127.0.0.161-163", "--port", port},
       "00:20:4A:00:00:A1",
       "nalezeny 2 jednotky na 3 adres\xC3\xA1"
       "ch"},
      {{"--lang", "sk", "discover", "127.0.0.161-162", "--port", port, "--verbose"},
       "00:20:4A:00:00:A2",
       "n\xC3\xA1jden\xC3\xA9 2 jednotky na 2 adres\xC3\xA1"
       "ch"},
      {{"--lang", "cz", "--hosts", hosts, "apply", desired, "--check"},
       ": zm\xC4\x9Bnila by se",
       "zm\xC4\x9Bnilo by se: 2"},
      {{"--lang", "sk", "--hosts", hosts, "apply", desired, "--check"},
       ": zmenila by sa",
       "zmenilo by sa: 2, neoveren\xC3\xA9: 0"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args[1] + " " + c.args[2]);
    TRun r = RunCli(c.args);
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_TRUE(Has(r.out, c.out)) << r.out;
    EXPECT_TRUE(Has(r.err, c.err)) << r.err;
    for (const char* english : {"found", "would change", "unchanged", "not contacted"})
      EXPECT_FALSE(Has(r.out + r.err, english)) << english << "\n" << r.out << r.err;
  }
}

// The JSON a script reads: show --json by its schema, and one result line
// on standard output from every single-unit --json run that fails, whatever
// stopped it.
TEST_F(FleetProcess, EverySingleUnitJsonRunPrintsOneObjectByItsSchema) {
  StartSims({131, 132}, {{}, {"--set", "TcpSetup=0"}});
  TRun show = RunCli({"--tcp", Unit(131), "--json", "show"});
  ASSERT_EQ(show.code, 0) << show.err;
  EXPECT_EQ(SchemaProblems(show.out, "show"), "") << show.out;

  const TRefusingPort refusing;
  const std::string nobody = "127.0.0.1:" + std::to_string(refusing.Port());
  const struct {
    std::vector<std::string> args;
    int code;
    const char* told;
  } cases[] = {
      {{"--tcp", nobody, "--timeout", "300", "show"}, 3, "Cannot connect"},
      {{"--tcp", Unit(131), "set", "speed=12345"}, 2, "12345"},
      {{"--tcp", Unit(131), "set", "ip=10.0.0.9"}, 2, "--net-changes"},
      {{"--tcp", Unit(132), "set", "speed=19200"}, 4, "TCP Setup"},
      {{"--tcp", Unit(131), "erase-flash", "--yes"}, 2, "serial"},
  };
  for (const auto& c : cases) {
    std::vector<std::string> args = c.args;
    args.push_back("--json");
    TRun r = RunCli(args);
    EXPECT_EQ(r.code, c.code) << r.err;
    const auto lines = JsonLines(r.out);
    if (c.code == 2 && c.args.back() == "--yes") {
      // Not a unit's run: the command line itself is wrong.
      EXPECT_EQ(r.out, "");
      continue;
    }
    ASSERT_EQ(lines.size(), 1u) << r.out;
    EXPECT_EQ(SchemaProblems(r.out), "") << r.out;
    EXPECT_EQ(lines[0]["state"], "failed");
    EXPECT_TRUE(Has(lines[0]["error"].get<std::string>(), c.told)) << r.out;
  }
}

TEST_F(FleetProcess, DiscoverShowsUnitsThatRefuseAdministration) {
  StartSims({121, 122, 123}, {{}, {"--set", "AccessAddress=127.0.0.99"}, {"--set", "TcpSetup=0"}});
  std::vector<std::string> args{"discover", "127.0.0.121-123", "--port", std::to_string(port_)};
  TRun table = RunCli(args);
  EXPECT_EQ(table.code, 0) << table.err;
  EXPECT_TRUE(Has(table.out, Address(122) + "  ")) << table.out;
  EXPECT_TRUE(Has(table.out, "an IP filter that keeps this computer out")) << table.out;
  EXPECT_TRUE(Has(table.out, "TCP/IP setup is Off")) << table.out;
  EXPECT_TRUE(Has(table.err, "3 units found at 3 addresses, 2 refusing administration over TCP"))
      << table.err;
  args.push_back("--json");
  auto lines = JsonLines(RunCli(args).out);
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[0]["state"], "found");
  EXPECT_EQ(lines[1]["state"], "ip-filter");
  EXPECT_EQ(lines[2]["state"], "tcp-setup-off");
  EXPECT_TRUE(lines[2]["device"].is_null());
}

// A backup folder that cannot be written stops the run before any unit is
// loaded for nothing.
TEST_F(FleetProcess, BackupIntoAFolderThatCannotBeWrittenStopsFirst) {
  if (geteuid() == 0) GTEST_SKIP() << "root writes into a read-only folder all the same";
  StartSims({141});
  std::string dir = dir_.file("locked");
  // Mode 0500 lets the owner list and enter the folder but create nothing in it.
  ASSERT_EQ(mkdir(dir.c_str(), 0500), 0);
  TRun r = RunCli({"--tcp", Unit(141), "backup", dir});
  EXPECT_EQ(r.code, 2) << r.err;
  EXPECT_TRUE(Has(r.err, dir + ": cannot be written")) << r.err;
  EXPECT_FALSE(Has(SimLog(141), "connect from")) << SimLog(141);
}

// Two units that show one MAC address in one backup run: the first in the
// hosts file keeps the file, even when the second answers first.
TEST_F(FleetProcess, OfTwoUnitsWithOneMacTheFirstListedKeepsTheBackup) {
  // The delay of 400 at the prompt makes 151 the later one to answer, and its speed of 38400 marks
  // whose values ended up in the file.
  StartSims({151, 152},
            {{"--mac", "00:20:4A:00:00:99", "--fault", "slow-prompt=400", "--set", "Speed=38400"},
             {"--mac", "00:20:4A:00:00:99"}});
  std::string hosts = WriteFile("hosts.txt", Unit(151) + "\n" + Unit(152) + "\n");
  std::string dir = dir_.file("backups");
  TRun r = RunCli({"--hosts", hosts, "--json", "backup", dir});
  EXPECT_EQ(r.code, 1) << r.err;
  auto lines = JsonLines(r.out);
  ASSERT_EQ(lines.size(), 2u) << r.out;
  EXPECT_EQ(lines[0]["state"], "unchanged");
  EXPECT_EQ(lines[1]["state"], "failed");
  // The error names the unit that keeps the file, so the user can tell which two collide.
  EXPECT_TRUE(Has(lines[1]["error"].get<std::string>(), "shows the MAC address of " + Unit(151)))
      << lines[1];
  // The second unit has the simulator's default speed, so finding 38400 proves that the file is
  // from the first.
  EXPECT_TRUE(Has(ReadWholeFile(dir + "/00-20-4A-00-00-99.json"), "38400"));
  EXPECT_EQ(SchemaProblems(r.out), "") << r.out;
}

// --retry: a unit that could not be reached at all is tried again after a
// pause, and one that has come up by then is changed.
TEST_F(FleetProcess, RetryReachesAUnitThatCameUpLate) {
  const int port = FreeTcpPort(Address(161));  // the port of a unit that is not up yet
  ASSERT_NE(port, 0);
  std::string unit = Address(161) + ":" + std::to_string(port);
  std::string want = WriteFile("want.json", R"({"speed": 19200})");
  TChildOptions options;
  options.caught = {1, 2};
  // Started directly and not by RunCli, which would return only after the tool had ended, while
  // here the unit has to come up during the run. --lang en stands in for the LANG that RunCli
  // sets, as the wait below looks for an English text.
  TChildProcess tool(BinPath("qbsetup-cli"),
                     {"--tcp", unit, "--json", "--retry", "2", "--lang", "en", "apply", want},
                     options);
  // "trying again" proves that the first attempt has failed. Were the simulator started any
  // sooner, that attempt could succeed and the retry would go untested.
  ASSERT_TRUE(
      tool.WaitOutput([](const std::string& err) { return Has(err, "trying again"); }, 30000, 2))
      << tool.Output(2);
  // It takes the address and port the tool has been trying from the start, so the next attempt
  // finds it.
  TSimProcess sim({"--tcp", unit, "--restart-ms", "300"});
  ASSERT_TRUE(sim.Started());
  ASSERT_TRUE(tool.ReadToEnd(60000));
  // An attempt that failed leaves no trace in the exit code once a later one has changed the unit.
  EXPECT_EQ(tool.WaitExit(10000), std::optional<int>(0)) << tool.Output(2);
  EXPECT_TRUE(Has(tool.Output(1), "\"state\": \"changed\"")) << tool.Output(1);
  EXPECT_TRUE(Has(tool.Output(2), Address(161) + ":")) << tool.Output(2);
}

// Lines the unit received besides the menu requests of a load: a change.
bool TypedAChange(const std::string& log) {
  for (const std::string& line : SplitLines(log)) {
    const std::size_t at = line.find(" < ");
    if (at == std::string::npos) continue;
    const std::string typed = line.substr(at + 3);
    if (!typed.empty() && typed != "&C?") return true;
  }
  return false;
}

// Every source of an address and every IP filter is checked before any
// change: FILE, a unit's own row, backups, a backup two units would share,
// and a unit moved onto the address of another listed unit. Only the
// restore by MAC address reads the units first, and types nothing.
TEST_F(FleetProcess, EveryAddressAndFilterIsGuardedBeforeAnyChange) {
  StartSims({171, 172, 173}, {{"--mac", "00:20:4A:00:00:AB"}, {"--mac", "00:20:4A:00:00:AB"}, {}});
  const std::string units = WriteFile("units.txt", Unit(171) + "\n" + Unit(172) + "\n");
  const std::string three =
      WriteFile("three.txt", Unit(171) + "\n" + Unit(172) + "\n" + Unit(173) + "\n");
  std::filesystem::create_directories(dir_.file("shared"));
  WriteFile("shared/00-20-4A-00-00-AB.json",
            R"({"MacAddress": "00:20:4A:00:00:AB", "IpAddress": "127.0.0.179", "Speed": 9600})");
  const std::string none = WriteFile("none.json", "{}");
  const std::string common = WriteFile("common.json", R"({"ip": "127.0.0.179"})");
  auto rows = [&](const std::string& name, const std::string& a, const std::string& b,
                  const std::string& c = "") {
    return WriteFile(name, "host,port," + a + "\n" + Address(171) + "," + std::to_string(port_) +
                               "," + b + "\n" + Address(172) + "," + std::to_string(port_) + "," +
                               c + "\n");
  };
  struct TCase {
    const char* what;
    std::vector<std::string> args;
    std::vector<std::string> said;
  };
  const std::vector<TCase> cases{
      {"FILE for two units",
       {"--hosts", units, "--net-changes", "apply", common},
       {"ip=127.0.0.179 would go to every one of the 2 units"}},
      {"two rows",
       {"--hosts", rows("two.csv", "ip", "127.0.0.179", "127.0.0.179"), "--net-changes", "apply",
        none},
       {"ip=127.0.0.179 would go to both " + Unit(171), "and " + Unit(172)}},
      {"a backup two units share",
       {"--hosts", units, "--net-changes", "apply", dir_.file("shared")},
       {"ip=127.0.0.179 would go to both " + Unit(171), "it shows 00:20:4A:00:00:AB"}},
      {"onto a unit that stays",
       {"--hosts", rows("onto.csv", "ip", "", Address(171)), "--net-changes", "apply", none},
       {"ip=" + Address(171) + " for " + Unit(172), "is the address of " + Unit(171), "keeps it"}},
      {"a swap",
       {"--hosts", rows("swap.csv", "ip", Address(172), Address(171)), "--net-changes", "apply",
        none},
       {"is the address of " + Unit(172), "moves away only after it"}},
      {"a filter of one row keeps this computer out",
       {"--hosts", rows("filters.csv", "access", "127.0.0.1", "10.1.1.1"), "apply", none},
       {"keep this computer out of 1 unit: " + Unit(172) + " (access=10.1.1.1"}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.what);
    TRun r = RunCli(c.args);
    EXPECT_EQ(r.code, 2) << r.err;
    for (const std::string& part : c.said) EXPECT_TRUE(Has(r.err, part)) << part << "\n" << r.err;
    EXPECT_FALSE(Has(r.err, Unit(171) + " (access=")) << "the harmless row is not named";
  }
  for (int last : {171, 172, 173}) EXPECT_FALSE(TypedAChange(SimLog(last))) << SimLog(last);

  // A unit moves onto an address another listed unit leaves: that one is
  // listed first, the second waits for it, and both end at their new place.
  const std::string moving =
      WriteFile("moving.csv", "host,port,ip\n" + Unit(171) + ",," + Address(174) + "\n" +
                                  Unit(173) + ",," + Address(171) + "\n");
  TRun moved =
      RunCli({"--hosts", moving, "--net-changes", "--json", "--parallel", "2", "apply", none});
  EXPECT_EQ(moved.code, 0) << moved.err;
  auto lines = JsonLines(moved.out);
  ASSERT_EQ(lines.size(), 2u) << moved.out;
  EXPECT_EQ(lines[0]["state"], "changed") << moved.out;
  EXPECT_EQ(lines[1]["state"], "changed") << moved.out;
  TRun at171 = RunCli({"--tcp", Address(171) + ":" + std::to_string(port_), "--json", "show"});
  EXPECT_TRUE(Has(at171.out, "00:20:4A:00:00:AD")) << "the third unit answers there\n" << at171.out;
}

// A word for why each unit did not end as asked; the message without its
// icon's title and without double blanks; the results and the report feed
// the next run by reason; and the exit code of one unit holds when every
// failure shares it.
TEST_F(FleetProcess, ReasonsAreWordsThatTheNextRunPicksBy) {
  StartSims(
      {181, 182, 183, 184},
      {{"--set", "TcpSetup=0"}, {"--set", "AccessAddress=10.9.9.9"}, {}, {"--fault", "refuse=J"}});
  std::string hosts;
  for (int last : {181, 182, 183, 184, 185}) hosts += Unit(last) + "\n";
  const std::string want = WriteFile("want.json", R"({"port": 1001})");
  const std::string report = dir_.file("report.csv");
  TRun r = RunCli({"--hosts", WriteFile("hosts.txt", hosts), "--json", "--timeout", "1000",
                   "--report", report, "apply", want});
  EXPECT_EQ(r.code, 1) << r.err;
  auto lines = JsonLines(r.out);
  ASSERT_EQ(lines.size(), 5u) << r.out;
  const std::vector<Json> reasons{"tcp-setup-off", "ip-filter", nullptr, "refused-value",
                                  "connect-refused"};
  for (std::size_t i = 0; i < lines.size(); ++i) {
    EXPECT_EQ(lines[i]["reason"], reasons[i]) << lines[i];
    if (!lines[i]["error"].is_string()) continue;
    const std::string error = lines[i]["error"].get<std::string>();
    EXPECT_FALSE(Has(error, "  ") || error.starts_with("error:") || Has(error, "Stop!:") ||
                 error.starts_with("warning:"))
        << error;
  }
  EXPECT_EQ(SchemaProblems(r.out), "") << r.out;

  const std::string results = WriteFile("results.jsonl", r.out);
  TRun filter = RunCli({"--hosts", results, "--json", "--only", "reason=ip-filter", "show"});
  EXPECT_EQ(filter.code, 4) << "every failure refuses administration over TCP\n" << filter.err;
  EXPECT_EQ(JsonLines(filter.out).size(), 1u) << filter.out;
  EXPECT_TRUE(Has(filter.out, "\"host\": \"" + Address(182) + "\"")) << filter.out;
  TRun refusing =
      RunCli({"--hosts", results, "--only", "reason=ip-filter,reason=tcp-setup-off", "show"});
  EXPECT_EQ(refusing.code, 4) << refusing.err;
  // The report is a hosts file too.
  TRun down = RunCli({"--hosts", report, "--only", "reason=connect-refused", "show"});
  EXPECT_EQ(down.code, 3) << down.err;
  EXPECT_TRUE(Has(down.err, "0 unchanged, 1 failed") && Has(down.err, "failed: " + Unit(185)))
      << down.err;
  TRun bad = RunCli({"--hosts", results, "--only", "reason=gone", "show"});
  EXPECT_EQ(bad.code, 2);
  EXPECT_TRUE(Has(bad.err, "connect-refused")) << bad.err;
}

// A result line names the unit it was about: another unit at its address in
// the next run is told as such and left alone.
TEST_F(FleetProcess, AnotherUnitAtTheAddressOfAResultLineIsLeftAlone) {
  StartSims({191});
  TRun first = RunCli({"--hosts", WriteFile("one.txt", Unit(191) + "\n"), "--json", "show"});
  ASSERT_EQ(first.code, 0) << first.err;
  const std::string results = WriteFile("results.jsonl", first.out);
  sims_.clear();
  TSimProcess other(
      {"--tcp", Unit(191), "--mac", "00:20:4A:00:00:EE", "--log", dir_.file("o.log")});
  ASSERT_TRUE(other.Started());
  const std::string want = WriteFile("want.json", R"({"speed": 19200})");
  TRun again = RunCli({"--hosts", results, "--json", "--only", "unchanged", "apply", want});
  EXPECT_EQ(again.code, 1) << again.err;
  EXPECT_TRUE(Has(again.out, "\"reason\": \"other-unit\"")) << again.out;
  EXPECT_TRUE(Has(again.out, "00:20:4A:00:00:EE")) << again.out;
  EXPECT_FALSE(TypedAChange(ReadWholeFile(dir_.file("o.log"))));
}

// A check ends with its plan, and --detailed-exitcode says whether anything
// is pending.
TEST_F(FleetProcess, ACheckEndsWithThePlanAndTellsWhetherAChangeIsPending) {
  StartSims({201, 202, 203}, {{}, {}, {"--set", "Speed=4800"}});
  const std::string hosts =
      WriteFile("hosts.txt", Unit(201) + "\n" + Unit(202) + "\n" + Unit(203) + "\n");
  const std::string want = WriteFile("want.json", R"({"speed": 19200, "parity": "E"})");
  TRun check = RunCli({"--hosts", hosts, "--json", "--check", "apply", want});
  EXPECT_EQ(check.code, 0) << check.err;
  EXPECT_TRUE(Has(check.err,
                  "plan: 3 of 3 units would change\n"
                  "  speed: 9600 -> 19200 on 2 units, 4800 -> 19200 on 1 unit\n"
                  "  parity: N -> E on 3 units\n"))
      << check.err;
  EXPECT_EQ(RunCli({"--hosts", hosts, "--check", "--detailed-exitcode", "apply", want}).code, 2);
  ASSERT_EQ(RunCli({"--hosts", hosts, "apply", want}).code, 0);
  TRun after = RunCli({"--hosts", hosts, "--check", "--detailed-exitcode", "apply", want});
  EXPECT_EQ(after.code, 0) << after.err;
  EXPECT_FALSE(Has(after.err, "plan:")) << after.err;
}

// Under a small limit of open files, a high --parallel is lowered to what
// the limit allows, said once, and every unit is reached.
TEST_F(FleetProcess, AHighParallelStaysWithinTheLimitOfOpenFiles) {
  std::vector<int> lasts;
  std::string hosts;
  for (int last = 211; last < 223; ++last) lasts.push_back(last);
  // A little slow to answer, so that the units would be in flight at once.
  StartSims(lasts,
            std::vector<std::vector<std::string>>(lasts.size(), {"--fault", "slow-prompt=100"}));
  for (int last : lasts) hosts += Unit(last) + "\n";
  const std::string file = WriteFile("hosts.txt", hosts);
  TRun r = RunProgram(
      "/bin/sh", {"-c", "ulimit -n 12 && exec \"$0\" \"$@\"", BinPath("qbsetup-cli"), "--hosts",
                  file, "--json", "--timeout", "500", "--parallel", "12", "show"});
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(Count(r.err, "--parallel 12 lowered to"), 1) << r.err;
  EXPECT_EQ(Count(r.out, "\"state\": \"unchanged\""), 12) << r.out << r.err;
}

// A field of a backup that this unit cannot take (a flow control its
// firmware lacks) is named, and the unit is not told as restored.
TEST_F(FleetProcess, AFieldThisUnitCannotTakeIsNamedNotRestorable) {
  StartSims({232}, {{"--no-heartbeat"}});
  std::filesystem::create_directories(dir_.file("b"));
  WriteFile("b/00-20-4A-00-00-E8.json",
            R"({"MacAddress": "00:20:4A:00:00:E8", "Speed": 19200,
                "FlowControl": "XOn/XOff with HeartBeat"})");
  TRun r = RunCli({"--tcp", Unit(232), "--json", "apply", dir_.file("b")});
  EXPECT_EQ(r.code, 1) << r.err;
  EXPECT_TRUE(Has(r.out, "\"state\": \"unverified\"") &&
              Has(r.out, "\"reason\": \"not-restorable\"") &&
              Has(r.out, "not restorable: flow: the backup holds XOn/XOff with HeartBeat"))
      << r.out;
  EXPECT_TRUE(Has(r.out, "\"Speed\": 19200")) << "what it can take is put back\n" << r.out;
  EXPECT_EQ(SchemaProblems(r.out), "") << r.out;
}

}  // namespace
