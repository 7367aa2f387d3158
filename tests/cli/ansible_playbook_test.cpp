// The Ansible modules as an integrator runs them: the example playbook over
// an inventory of simulated units on loopback addresses.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <map>
#include <memory>
#include <regex>
#include <string>
#include <vector>

#include "cli/cli_run.h"
#include "device/sim_process.h"
#include "support/temp_dir.h"

namespace {

// Runs the example playbook four times against three simulated units and judges each run by its
// exit code and the changed count of each host in the play recap. The runs build on the state the
// simulators keep, so their order matters: a check run that altered a unit would leave the first
// real run nothing to change there. The simulators' logs are a second witness, showing what
// reached a unit whatever Ansible reports. Paths into the source tree start at QB_SOURCE_DIR, or
// at the current directory when it is unset.
std::string SourceDir() {
  const char* dir = std::getenv("QB_SOURCE_DIR");
  return dir ? dir : ".";
}

// Tries the entries of PATH in order and returns the first executable match, or an empty string,
// which the test takes as a reason to skip. The last entry has no colon after it, so the end of
// the string stands in and pos moves past it, ending the loop.
std::string FindOnPath(const std::string& name) {
  const char* path = std::getenv("PATH");
  std::string rest = path ? path : "";
  for (std::size_t pos = 0; pos <= rest.size();) {
    std::size_t colon = rest.find(':', pos);
    if (colon == std::string::npos) colon = rest.size();
    std::string candidate = rest.substr(pos, colon - pos) + "/" + name;
    if (access(candidate.c_str(), X_OK) == 0) return candidate;
    pos = colon + 1;
  }
  return "";
}

// "changed=N" of every host in the play recap.
std::map<std::string, int> ChangedPerHost(const std::string& out) {
  std::map<std::string, int> changed;
  // The groups are the host, its changed count and its failed count. "unit61 : ok=3 changed=1
  // unreachable=0 failed=0" gives unit61 the value 1; with failed=1 it would get -1.
  std::regex line(R"((\S+)\s+:\s+ok=\d+\s+changed=(\d+)\s+unreachable=\d+\s+failed=(\d+))");
  for (std::sregex_iterator it(out.begin(), out.end(), line), end; it != end; ++it)
    changed[(*it)[1]] = (*it)[3] == "0" ? std::stoi((*it)[2]) : -1;  // -1: the host failed
  return changed;
}

TEST(AnsiblePlaybook, ChangesOnceThenNothingAndCheckModeSendsNothing) {
  std::string playbook = FindOnPath("ansible-playbook");
  if (playbook.empty()) GTEST_SKIP() << "ansible-playbook is not installed (scripts/common.sh)";
  TempDir dir;
  // Three units on 127.0.0.61-63, one port: the first binds port 0.
  std::vector<std::unique_ptr<TSimProcess>> sims;
  int port = 0;
  // The port the system picks for the first address may be taken on another one. A unit that does
  // not start ends the round, and the next round drops the whole set and asks for a new port.
  for (int attempt = 0; attempt < 5 && sims.size() < 3; ++attempt) {
    sims.clear();
    port = 0;
    for (int last = 61; last <= 63; ++last) {
      std::string address = "127.0.0." + std::to_string(last);
      auto sim = std::make_unique<TSimProcess>(std::vector<std::string>{
          "--tcp", address + ":" + std::to_string(port), "--restart-ms", "300", "--set",
          "IpAddress=" + address, "--log", dir.file("sim" + std::to_string(last) + ".log")});
      if (!sim->Started()) break;
      // The port follows the last colon of the simulator's first line. The other two units must
      // bind the same one, as the inventory has a single quillbox_port for the group.
      if (port == 0) port = std::stoi(sim->FirstLine().substr(sim->FirstLine().rfind(':') + 1));
      sims.push_back(std::move(sim));
    }
  }
  ASSERT_EQ(sims.size(), 3u);

  std::string inventory = dir.file("inventory.ini");
  {
    FILE* f = std::fopen(inventory.c_str(), "w");
    std::fprintf(f, "[quillboxes]\n");
    for (int last = 61; last <= 63; ++last)
      std::fprintf(f, "unit%d quillbox_host=127.0.0.%d\n", last, last);
    std::fprintf(f,
                 "[quillboxes:vars]\nquillbox_port=%d\nansible_connection=local\n"
                 "ansible_python_interpreter=\"{{ ansible_playbook_python }}\"\n",
                 port);
    std::fclose(f);
  }
  // Ansible's home and temporary files stay in the test's own directory. Colour is off because
  // escape codes in the recap would break the match in ChangedPerHost.
  std::vector<std::string> env{"ANSIBLE_LIBRARY=" + SourceDir() + "/contrib/ansible/library",
                               "ANSIBLE_LOCAL_TEMP=" + dir.file("ansible-tmp"),
                               "ANSIBLE_HOME=" + dir.file("ansible-home"),
                               "ANSIBLE_NOCOLOR=1",
                               "ANSIBLE_RETRY_FILES_ENABLED=0",
                               "ANSIBLE_FORCE_COLOR=0"};
  auto run = [&](std::vector<std::string> extra) {
    std::vector<std::string> args{"-i", inventory,
                                  SourceDir() + "/contrib/ansible/examples/site.yml", "-e",
                                  "qbsetup_cli=" + BinPath("qbsetup-cli")};
    args.insert(args.end(), extra.begin(), extra.end());
    return RunProgram(playbook, args, "", 180000, env);
  };
  std::map<std::string, int> once{{"unit61", 1}, {"unit62", 1}, {"unit63", 1}};
  std::map<std::string, int> none{{"unit61", 0}, {"unit62", 0}, {"unit63", 0}};

  TRun check = run({"--check", "--diff"});
  EXPECT_EQ(check.code, 0) << check.out << check.err;
  EXPECT_EQ(ChangedPerHost(check.out), once) << check.out;
  EXPECT_TRUE(Has(check.out, "\"speed\": 19200")) << check.out;  // the diff
  for (int last = 61; last <= 63; ++last) {
    std::string log = ReadWholeFile(dir.file("sim" + std::to_string(last) + ".log"));
    EXPECT_FALSE(Has(log, "< &B") || Has(log, "< R")) << log;
  }

  TRun first = run({});
  EXPECT_EQ(first.code, 0) << first.out << first.err;
  EXPECT_EQ(ChangedPerHost(first.out), once) << first.out;
  TRun second = run({});
  EXPECT_EQ(second.code, 0) << second.out << second.err;
  EXPECT_EQ(ChangedPerHost(second.out), none) << second.out;

  // A unit that is down fails its host with the tool's message; the others go on.
  sims[1].reset();
  // The two units left already hold the playbook's values, so unit61 is expected to report 0
  // changes, not 1.
  TRun down = run({});
  EXPECT_NE(down.code, 0);
  EXPECT_EQ(ChangedPerHost(down.out)["unit62"], -1) << down.out;
  EXPECT_EQ(ChangedPerHost(down.out)["unit61"], 0) << down.out;
  // The tool's own message, in whatever language it speaks here: it names the unit.
  EXPECT_TRUE(Has(down.out, "\"rc\": 3") && Has(down.out, "127.0.0.62")) << down.out;
}

}  // namespace
