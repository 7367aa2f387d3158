// The Ansible collection of contrib/ansible as an integrator uses it: packed
// with ansible-galaxy, installed into a collections path of the test's own,
// and run by its modules' full names over an inventory of simulated units on
// loopback addresses.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "support/process.h"
#include "support/sim_process.h"
#include "support/temp_dir.h"

namespace {

using Json = nlohmann::json;

std::string SourceDir() {
  const char* dir = std::getenv("QB_SOURCE_DIR");
  return dir ? dir : ".";
}

std::string CollectionSource() { return SourceDir() + "/contrib/ansible"; }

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

// "changed=N" of every host in the play recap; -1 for a host that failed.
std::map<std::string, int> ChangedPerHost(const std::string& out) {
  std::map<std::string, int> changed;
  std::regex line(R"((\S+)\s+:\s+ok=\d+\s+changed=(\d+)\s+unreachable=\d+\s+failed=(\d+))");
  for (std::sregex_iterator it(out.begin(), out.end(), line), end; it != end; ++it)
    changed[(*it)[1]] = (*it)[3] == "0" ? std::stoi((*it)[2]) : -1;
  return changed;
}

int Count(const std::string& text, const std::string& part) {
  int n = 0;
  for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

std::string Address(int last) { return "127.0.0." + std::to_string(last); }

class AnsibleCollection : public ::testing::Test {
 protected:
  void SetUp() override {
    playbook_ = FindOnPath("ansible-playbook");
    galaxy_ = FindOnPath("ansible-galaxy");
    if (playbook_.empty() || galaxy_.empty())
      GTEST_SKIP() << "ansible-core is not installed (scripts/common.sh)";
    env_ = {"HOME=" + dir_.file("home"),
            "ANSIBLE_HOME=" + dir_.file("ansible-home"),
            "ANSIBLE_LOCAL_TEMP=" + dir_.file("ansible-tmp"),
            "ANSIBLE_COLLECTIONS_PATH=" + dir_.file("collections"),
            "ANSIBLE_NOCOLOR=1",
            "ANSIBLE_FORCE_COLOR=0",
            "ANSIBLE_RETRY_FILES_ENABLED=0"};
    // Packed from the source tree into the test's folder, and installed from
    // that file alone: what a user gets from the tar ball.
    TRun build = Run(
        galaxy_, {"collection", "build", CollectionSource(), "--output-path", dir_.file("dist")});
    ASSERT_EQ(build.code, 0) << build.out << build.err;
    for (const auto& entry : std::filesystem::directory_iterator(dir_.file("dist")))
      if (entry.path().extension() == ".gz") tarball_ = entry.path().string();
    ASSERT_FALSE(tarball_.empty()) << build.out;
    TRun install =
        Run(galaxy_, {"collection", "install", tarball_, "-p", dir_.file("collections")});
    ASSERT_EQ(install.code, 0) << install.out << install.err;
    installed_ = dir_.file("collections/ansible_collections/tarvon/quillbox");
  }

  // The control node in a Czech locale, built into the test's folder, where
  // qbsetup-cli left to itself speaks Czech: an English message then shows
  // that the modules ask for English.
  void CzechControlNode() {
    std::filesystem::create_directories(dir_.file("locales"));
    TRun made =
        RunProgram("/usr/bin/localedef",
                   {"-i", "cs_CZ", "-f", "UTF-8", dir_.file("locales/cs_CZ.UTF-8")}, "", 60000);
    ASSERT_EQ(made.code, 0) << "localedef (package locales, scripts/common.sh): " << made.err;
    env_.push_back("LOCPATH=" + dir_.file("locales"));
    env_.push_back("LANG=cs_CZ.UTF-8");
  }

  TRun Run(const std::string& program, std::vector<std::string> args) {
    return RunProgram(program, std::move(args), "", 180000, env_);
  }

  // Simulators on the given last octets of 127.0.0.0/8, all on one port:
  // the first binds port 0 and the others take the port it got; when one of
  // those is taken on its address, all start again on a new port.
  // faults: more arguments for the simulator on a last octet.
  void StartSims(const std::vector<int>& lasts,
                 std::map<int, std::vector<std::string>> faults = {}) {
    bool all = false;
    for (int attempt = 0; attempt < 5 && !all; ++attempt) {
      sims_.clear();
      port_ = 0;
      all = true;
      for (int last : lasts) {
        std::vector<std::string> args{"--tcp",        Address(last) + ":" + std::to_string(port_),
                                      "--restart-ms", "300",
                                      "--set",        "IpAddress=" + Address(last),
                                      "--log",        SimLog(last)};
        args.insert(args.end(), faults[last].begin(), faults[last].end());
        auto sim = std::make_unique<TSimProcess>(args);
        if (!sim->Started()) {
          all = false;
          break;
        }
        if (port_ == 0) port_ = std::stoi(sim->FirstLine().substr(sim->FirstLine().rfind(':') + 1));
        sims_[last] = std::move(sim);
      }
    }
    ASSERT_TRUE(all);
  }

  std::string SimLog(int last) { return dir_.file("sim" + std::to_string(last) + ".log"); }

  // One inventory host "unitN" per last octet; the tasks run on the control node.
  // more: more variables of a unit's line.
  std::string Inventory(const std::vector<int>& lasts, const std::string& group = "quillboxes",
                        std::map<int, std::string> more = {}) {
    std::string text = "[" + group + "]\n";
    for (int last : lasts)
      text += "unit" + std::to_string(last) + " quillbox_host=" + Address(last) + " " + more[last] +
              "\n";
    text += "[" + group + ":vars]\nquillbox_port=" + std::to_string(port_) +
            "\nansible_connection=local\n"
            "ansible_python_interpreter=\"{{ ansible_playbook_python }}\"\n";
    std::string path = dir_.file(group + ".ini");
    WriteWholeFile(path, text);
    return path;
  }

  TRun Playbook(const std::string& inventory, const std::string& file,
                std::vector<std::string> extra = {}) {
    std::vector<std::string> args{"-i", inventory, file, "-e",
                                  "qbsetup_cli=" + BinPath("qbsetup-cli")};
    args.insert(args.end(), extra.begin(), extra.end());
    return Run(playbook_, args);
  }

  TempDir dir_;
  std::string playbook_, galaxy_, tarball_, installed_;
  std::vector<std::string> env_;
  std::map<int, std::unique_ptr<TSimProcess>> sims_;
  int port_ = 0;
};

TEST_F(AnsibleCollection, InstallsWithItsLicenceAndEveryPluginDocumented) {
  TRun list = Run(galaxy_, {"collection", "list", "-p", dir_.file("collections")});
  EXPECT_TRUE(Has(list.out, "tarvon.quillbox")) << list.out << list.err;
  Json manifest = Json::parse(ReadWholeFile(installed_ + "/MANIFEST.json"), nullptr, false);
  EXPECT_EQ(manifest["collection_info"]["license"], Json::array({"GPL-3.0-or-later"}))
      << manifest.dump();
  // The licence is a file of its own, the project's text: a link out of the
  // folder would break in any copy of it.
  EXPECT_FALSE(std::filesystem::is_symlink(CollectionSource() + "/LICENSE"));
  EXPECT_EQ(ReadWholeFile(CollectionSource() + "/LICENSE"),
            ReadWholeFile(SourceDir() + "/LICENSE"));
  EXPECT_TRUE(Has(ReadWholeFile(installed_ + "/LICENSE"), "GNU GENERAL PUBLIC LICENSE"));
  for (const char* plugin : {"modules/settings", "modules/facts", "inventory/discover"}) {
    std::string source = ReadWholeFile(installed_ + "/plugins/" + plugin + ".py");
    EXPECT_TRUE(Has(source, "GPL-3.0-or-later")) << plugin;
  }
  // ansible-doc reads the documentation of each by its full name, with its
  // attributes and an author a maintainer can be reached by.
  TRun doc = Run(FindOnPath("ansible-doc"),
                 {"--json", "-t", "module", "tarvon.quillbox.settings", "tarvon.quillbox.facts"});
  ASSERT_EQ(doc.code, 0) << doc.err;
  Json docs = Json::parse(doc.out, nullptr, false);
  EXPECT_TRUE(docs["tarvon.quillbox.settings"]["doc"]["options"].contains("allow_access_change"));
  EXPECT_TRUE(docs["tarvon.quillbox.facts"]["doc"]["options"].contains("timeout_ms"));
  for (const auto& [support, module] :
       std::vector<std::pair<const char*, const char*>>{{"full", "settings"}, {"none", "facts"}}) {
    const Json& d = docs[std::string("tarvon.quillbox.") + module]["doc"];
    EXPECT_EQ(d["attributes"]["check_mode"]["support"], "full") << module;
    EXPECT_EQ(d["attributes"]["diff_mode"]["support"], support) << module;
    EXPECT_EQ(d["attributes"]["platform"]["platforms"], "posix") << module;
    EXPECT_TRUE(
        std::regex_match(d["author"][0].get<std::string>(), std::regex(R"(\w.* \(@[\w-]+\))")))
        << d["author"];
  }
  TRun inventory =
      Run(FindOnPath("ansible-doc"), {"--json", "-t", "inventory", "tarvon.quillbox.discover"});
  ASSERT_EQ(inventory.code, 0) << inventory.err;
  Json plugin = Json::parse(inventory.out, nullptr, false);
  EXPECT_TRUE(plugin["tarvon.quillbox.discover"]["doc"]["options"].contains("networks") &&
              plugin["tarvon.quillbox.discover"]["doc"]["options"].contains("cache"))
      << inventory.out;
}

// ansible-test's sanity tests that need nothing from PyPI, in a plain copy of
// the folder, as tests/sanity.sh runs them.
TEST_F(AnsibleCollection, PassesTheSanityTestsThatRunOffline) {
  if (FindOnPath("ansible-test").empty()) GTEST_SKIP() << "ansible-test is not installed";
  TRun sanity = RunProgram(CollectionSource() + "/tests/sanity.sh", {}, "", 300000, env_);
  EXPECT_EQ(sanity.code, 0) << sanity.out << sanity.err;
  EXPECT_TRUE(Has(sanity.out, "Running sanity test \"symlinks\"") &&
              Has(sanity.out, "Running sanity test \"compile\"") && !Has(sanity.out, "ERROR"))
      << sanity.out << sanity.err;
}

// The inventory plugin over a discovery of a range: the units by MAC address
// with firmware and state, one that refuses administration by its address;
// the cache serves the second run though a unit went away meanwhile, and a
// playbook over the inventory reaches every unit through the group's
// module_defaults.
TEST_F(AnsibleCollection, InventoryPluginListsTheUnitsFoundAndCachesThem) {
  StartSims({72, 73, 74}, {{72, {"--mac", "00:20:4A:00:00:72"}},
                           {73, {"--set", "TcpSetup=0"}},
                           {74, {"--mac", "00:20:4A:00:00:74"}}});
  auto config = [&](const std::string& name, bool cache) {
    std::string path = dir_.file(name);
    WriteWholeFile(path, "plugin: tarvon.quillbox.discover\nnetworks: [127.0.0.71-75]\nport: " +
                             std::to_string(port_) + "\ncli: " + BinPath("qbsetup-cli") +
                             "\ncache: " + (cache ? "true" : "false") +
                             "\ncache_plugin: ansible.builtin.jsonfile\ncache_connection: " +
                             dir_.file("inventory-cache") +
                             "\nkeyed_groups:\n  - key: quillbox_state\n    prefix: state\n");
    return path;
  };
  const std::string cached = config("quillbox.yml", true);
  std::string inventoryTool = FindOnPath("ansible-inventory");
  TRun graph = Run(inventoryTool, {"-i", cached, "--graph"});
  ASSERT_EQ(graph.code, 0) << graph.out << graph.err;
  for (const char* part : {"@quillboxes:", "00-20-4A-00-00-72", "00-20-4A-00-00-74", "127.0.0.73",
                           "@state_unit:", "@state_tcp_setup_off:"})
    EXPECT_TRUE(Has(graph.out, part)) << part << "\n" << graph.out;
  TRun list = Run(inventoryTool, {"-i", cached, "--list"});
  Json vars = Json::parse(list.out, nullptr, false)["_meta"]["hostvars"];
  EXPECT_EQ(vars["00-20-4A-00-00-74"]["quillbox_host"], Address(74)) << list.out;
  EXPECT_EQ(vars["00-20-4A-00-00-74"]["quillbox_state"], "unit");
  EXPECT_EQ(vars["00-20-4A-00-00-74"]["quillbox_firmware"], "HW 2.1 plastic case");
  EXPECT_EQ(vars["00-20-4A-00-00-72"]["quillbox"]["Speed"], 9600);
  EXPECT_EQ(vars["127.0.0.73"]["quillbox_state"], "tcp-setup-off");
  EXPECT_TRUE(Has(vars["127.0.0.73"].value("quillbox_error", ""), "TCP/IP setup")) << list.out;

  // A playbook over the inventory, the modules' options from module_defaults
  // of the collection's group; the unit that refuses is left out by its state.
  std::string play = dir_.file("play.yml");
  WriteWholeFile(play,
                 "- hosts: state_unit\n  gather_facts: false\n  module_defaults:\n"
                 "    group/tarvon.quillbox.quillbox:\n      host: \"{{ quillbox_host }}\"\n"
                 "      port: \"{{ quillbox_port }}\"\n      cli: \"{{ qbsetup_cli }}\"\n"
                 "  tasks:\n    - tarvon.quillbox.settings:\n        settings: {port: 1001}\n");
  TRun played = Playbook(cached, play);
  EXPECT_EQ(played.code, 0) << played.out << played.err;
  EXPECT_EQ(ChangedPerHost(played.out),
            (std::map<std::string, int>{{"00-20-4A-00-00-72", 1}, {"00-20-4A-00-00-74", 1}}))
      << played.out;

  sims_[74].reset();
  TRun again = Run(inventoryTool, {"-i", cached, "--graph"});
  EXPECT_TRUE(Has(again.out, "00-20-4A-00-00-74")) << "the cache was not used\n" << again.out;
  TRun fresh = Run(inventoryTool, {"-i", config("fresh.quillbox.yml", false), "--graph"});
  EXPECT_EQ(fresh.code, 0) << fresh.err;
  EXPECT_TRUE(Has(fresh.out, "00-20-4A-00-00-72") && !Has(fresh.out, "00-20-4A-00-00-74"))
      << fresh.out;
}

// The example playbook by the modules' full names: check and diff mode send
// nothing, the first run changes every unit, a second changes none, and a
// unit that is down fails alone with an English message that names it, on a
// control node whose locale is Czech.
TEST_F(AnsibleCollection, ExamplePlaybookChecksChangesOnceThenNothingAndADownUnitFailsAlone) {
  CzechControlNode();
  StartSims({61, 62, 63});
  std::string inventory = Inventory({61, 62, 63});
  std::string site = CollectionSource() + "/examples/site.yml";
  std::map<std::string, int> once{{"unit61", 1}, {"unit62", 1}, {"unit63", 1}};
  std::map<std::string, int> none{{"unit61", 0}, {"unit62", 0}, {"unit63", 0}};

  TRun check = Playbook(inventory, site, {"--check", "--diff"});
  EXPECT_EQ(check.code, 0) << check.out << check.err;
  EXPECT_EQ(ChangedPerHost(check.out), once) << check.out;
  EXPECT_TRUE(Has(check.out, "+    \"speed\": 19200")) << check.out;  // the diff
  for (int last : {61, 62, 63}) {
    std::string log = ReadWholeFile(SimLog(last));
    EXPECT_FALSE(Has(log, "< &B") || Has(log, "< R")) << log;
  }

  TRun first = Playbook(inventory, site);
  EXPECT_EQ(first.code, 0) << first.out << first.err;
  EXPECT_EQ(ChangedPerHost(first.out), once) << first.out;
  TRun second = Playbook(inventory, site);
  EXPECT_EQ(second.code, 0) << second.out << second.err;
  EXPECT_EQ(ChangedPerHost(second.out), none) << second.out;

  sims_[62].reset();
  TRun down = Playbook(inventory, site);
  EXPECT_NE(down.code, 0);
  EXPECT_EQ(ChangedPerHost(down.out),
            (std::map<std::string, int>{{"unit61", 0}, {"unit62", -1}, {"unit63", 0}}))
      << down.out;
  EXPECT_TRUE(Has(down.out, "\"rc\": 3") && Has(down.out, "\"state\": \"failed\"") &&
              Has(down.out, "Cannot connect to Quillbox") && Has(down.out, "127.0.0.62"))
      << down.out;
}

// The rolling example stops at a batch that failed: its first unit alone is
// the first batch, so a unit that is down there keeps the others untouched.
TEST_F(AnsibleCollection, RollingExampleStopsAfterAFailedFirstUnit) {
  StartSims({61, 62, 63});
  std::string inventory = Inventory({61, 62, 63});
  std::string rolling = CollectionSource() + "/examples/rolling.yml";
  sims_[61].reset();
  TRun run = Playbook(inventory, rolling);
  EXPECT_NE(run.code, 0);
  EXPECT_EQ(ChangedPerHost(run.out)["unit61"], -1) << run.out;
  for (int last : {62, 63}) {
    std::string log = ReadWholeFile(SimLog(last));
    EXPECT_FALSE(Has(log, "connect from")) << log;
  }
  // With the first unit up the roll-out goes through every batch.
  StartSims({61, 62, 63});
  inventory = Inventory({61, 62, 63});
  run = Playbook(inventory, rolling);
  EXPECT_EQ(run.code, 0) << run.out << run.err;
  EXPECT_EQ(ChangedPerHost(run.out),
            (std::map<std::string, int>{{"unit61", 1}, {"unit62", 1}, {"unit63", 1}}))
      << run.out;
}

// The renumbering example: two units given one address stop the play before
// any unit is contacted; each given its own moves to it and answers there;
// a unit given none is left alone.
TEST_F(AnsibleCollection, RenumberExampleRefusesOneAddressForTwoUnits) {
  StartSims({67, 69, 71});
  std::string renumber = CollectionSource() + "/examples/renumber.yml";
  std::string same =
      Inventory({67, 69, 71}, "quillboxes",
                {{67, "quillbox_new_ip=127.0.0.68"}, {69, "quillbox_new_ip=127.0.0.68"}});
  TRun refused = Playbook(same, renumber);
  EXPECT_NE(refused.code, 0);
  EXPECT_TRUE(Has(refused.out, "Given to more than one unit: 127.0.0.68")) << refused.out;
  for (int last : {67, 69, 71}) EXPECT_FALSE(Has(ReadWholeFile(SimLog(last)), "connect from"));

  std::string own =
      Inventory({67, 69, 71}, "quillboxes",
                {{67, "quillbox_new_ip=127.0.0.68"}, {69, "quillbox_new_ip=127.0.0.70"}});
  TRun moved = Playbook(own, renumber);
  EXPECT_EQ(moved.code, 0) << moved.out << moved.err;
  EXPECT_EQ(ChangedPerHost(moved.out),
            (std::map<std::string, int>{{"unit67", 1}, {"unit69", 1}, {"unit71", 0}}))
      << moved.out;
  // Read back at the new addresses by the last task.
  EXPECT_TRUE(Has(ReadWholeFile(SimLog(67)), "connect from")) << ReadWholeFile(SimLog(67));
  EXPECT_FALSE(Has(ReadWholeFile(SimLog(71)), "connect from"));
}

// Keys Ansible adds to every result, or that the module layer adds itself.
const std::set<std::string> kAnsibleKeys{"changed", "failed",   "msg",          "invocation",
                                         "skipped", "warnings", "deprecations", "ansible_facts"};

// What the modules return is what their RETURN documents: no key more, every
// key "returned: always" there, and diff only in diff mode; each state as the
// documentation names it; every failure explained in the modules' own words,
// without the tool's flags or a file name of the module's.
TEST_F(AnsibleCollection, ResultsAreTheDocumentedOnesAndFailuresNameTheModuleOptions) {
  CzechControlNode();
  // 64 answers, 65 is not there, 66 never comes back from its restart.
  StartSims({64, 66}, {{66, {"--fault", "no-return"}}});
  std::string inventory = Inventory({64}, "unit");
  std::string resultsFile = dir_.file("results.json");
  TRun run = Playbook(inventory, SourceDir() + "/tests/ansible/results.yml",
                      {"-e", "down_host=" + Address(65), "-e", "lost_host=" + Address(66), "-e",
                       "results_file=" + resultsFile});
  ASSERT_EQ(run.code, 0) << run.out << run.err;
  Json results = Json::parse(ReadWholeFile(resultsFile), nullptr, false);
  ASSERT_TRUE(results.is_object()) << run.out;

  TRun doc = Run(FindOnPath("ansible-doc"),
                 {"--json", "-t", "module", "tarvon.quillbox.settings", "tarvon.quillbox.facts"});
  Json docs = Json::parse(doc.out, nullptr, false);
  ASSERT_TRUE(docs.is_object()) << doc.err;
  for (const char* module : {"settings", "facts"}) {
    const Json& documented = docs[std::string("tarvon.quillbox.") + module]["return"];
    for (const auto& [name, result] : results[module].items()) {
      for (const auto& [key, value] : result.items())
        EXPECT_TRUE(kAnsibleKeys.count(key) || documented.contains(key))
            << module << " " << name << " returns " << key << ", which is not documented";
      for (const auto& [key, spec] : documented.items())
        EXPECT_TRUE(spec["returned"] != "always" || result.contains(key)) << name << ": " << key;
      EXPECT_EQ(result.contains("diff"), std::string(name) == "check_diff") << name;
    }
  }

  const Json& s = results["settings"];
  struct TCase {
    const char* name;
    const char* state;
    bool changed, failed;
  };
  for (const TCase& c : std::vector<TCase>{{"check", "would-change", true, false},
                                           {"check_diff", "would-change", true, false},
                                           {"apply", "changed", true, false},
                                           {"again", "unchanged", false, false},
                                           {"access_refused", "failed", false, true},
                                           {"access_allowed", "changed", true, false},
                                           {"access_same", "changed", true, false},
                                           {"access_back", "changed", true, false},
                                           {"tcpsetup_refused", "failed", false, true},
                                           {"ip_refused", "failed", false, true},
                                           {"bad_value", "failed", false, true},
                                           {"unknown_key", "failed", false, true},
                                           {"bad_timeout", "failed", false, true},
                                           {"settings_down", "failed", false, true},
                                           {"lost", "unverified", true, true},
                                           {"locked_out", "changed", true, false}}) {
    const Json& r = s[c.name];
    EXPECT_EQ(r["state"], c.state) << c.name << " " << r.dump();
    EXPECT_EQ(r["changed"], c.changed) << c.name << " " << r.dump();
    EXPECT_EQ(r.value("failed", false), c.failed) << c.name << " " << r.dump();
    std::string msg = r.value("msg", "");
    for (const char* flag : {"--", "standard input", "-:", "/tmp", "qbsetup-cli --help"})
      EXPECT_FALSE(Has(msg, flag)) << c.name << ": " << msg;
  }
  EXPECT_EQ(s["check_diff"]["diff"]["before"], (Json{{"speed", 9600}}));
  EXPECT_EQ(s["check_diff"]["diff"]["after"], (Json{{"speed", 19200}}));
  EXPECT_EQ(s["apply"]["changes"], (Json{{"speed", Json::array({9600, 19200})}}));
  EXPECT_EQ(s["apply"]["device"]["Speed"], 19200);
  EXPECT_EQ(s["apply"]["mac"], s["apply"]["device"]["MacAddress"]);
  EXPECT_EQ(s["apply"]["firmware"], s["apply"]["device"]["Firmware"]);
  EXPECT_EQ(s["settings_down"]["device"], nullptr);
  EXPECT_EQ(s["settings_down"]["mac"], nullptr);
  EXPECT_EQ(s["settings_down"]["rc"], 3);
  // Why, as a word a playbook can test.
  EXPECT_EQ(s["settings_down"]["reason"], "connect-refused");
  EXPECT_EQ(s["apply"]["reason"], nullptr);
  EXPECT_EQ(s["locked_out"]["reason"], "locked-out");
  EXPECT_EQ(s["lost"]["device"], nullptr);  // not read after the change
  EXPECT_EQ(s["lost"]["changes"], (Json{{"speed", Json::array({9600, 19200})}}));

  // Each refusal names the option that would allow it, or the bad part.
  std::map<std::string, std::vector<std::string>> named{
      {"access_refused", {"allow_access_change", "127.0.0.9", "from 127.0.0.1, which the filter"}},
      {"tcpsetup_refused", {"allow_tcpsetup_off"}},
      {"ip_refused", {"net_changes", "ip"}},
      {"bad_value", {"settings", "speed", "1234"}},
      {"unknown_key", {"settings", "spd"}},
      {"bad_timeout", {"timeout_ms"}},
      {"settings_down", {"Cannot connect to Quillbox", Address(65)}},
      // A change whose result was not seen is not told as done.
      {"lost", {"could not be read", "tarvon.quillbox.facts"}}};
  for (const auto& [name, parts] : named)
    for (const std::string& part : parts)
      EXPECT_TRUE(Has(s[name].value("msg", ""), part)) << name << ": " << s[name].dump();
  // The refused filter was never typed, only the one allowed at the end;
  // the one allowed first was typed once: asked for again without the guard
  // it is what the unit has, and only the parity goes.
  EXPECT_EQ(s["access_same"]["changes"], (Json{{"parity", Json::array({"N", "E"})}}));
  std::string log = ReadWholeFile(SimLog(64));
  EXPECT_EQ(Count(log, "W127.0.0.9"), 1) << log;
  EXPECT_EQ(Count(log, "W127.0.0.1"), 1) << log;
  EXPECT_EQ(s["settings_down"]["changes"], nullptr);
  // A filter taken that keeps the control node out is a change with a warning.
  EXPECT_TRUE(Has(s["locked_out"]["warnings"].dump(), "no longer admitted")) << s["locked_out"];
  EXPECT_TRUE(Has(run.out + run.err, "[WARNING]: Quillbox took the IP filter")) << run.err;

  const Json& f = results["facts"];
  EXPECT_EQ(f["facts"]["ansible_facts"]["quillbox"]["speed"], 19200) << f.dump();
  EXPECT_EQ(f["facts"]["ansible_facts"]["quillbox"]["Speed"], 19200) << "the alias stays";
  EXPECT_EQ(f["facts"]["ansible_facts"]["quillbox"]["AccessAddress"], "0.0.0.0") << f.dump();
  EXPECT_TRUE(f["facts_down"]["failed"] == true && f["facts_down"]["rc"] == 3) << f.dump();
  EXPECT_TRUE(Has(f["facts_down"].value("msg", ""), "Cannot connect to Quillbox")) << f.dump();
  // lang reaches the tool: the same failure in Czech.
  std::string czech = f["facts_down_cz"].value("msg", "");
  EXPECT_TRUE(f["facts_down_cz"]["failed"] == true && !czech.empty() &&
              !Has(czech, "Cannot connect") && Has(czech, Address(65)))
      << f.dump();
}

// The collection and its example playbooks pass Debian's ansible-lint with
// the production profile. It works offline, against the installed copy.
TEST_F(AnsibleCollection, PassesAnsibleLintWithTheProductionProfile) {
  std::string lint = FindOnPath("ansible-lint");
  if (lint.empty()) GTEST_SKIP() << "ansible-lint is not installed (scripts/common.sh)";
  // In a copy of the source, so that nothing it leaves behind lands in the tree.
  std::string copy = dir_.file("quillbox");
  TRun cp = RunProgram("/bin/cp", {"-rL", CollectionSource(), copy}, "", 60000);
  ASSERT_EQ(cp.code, 0) << cp.err;
  TRun lint1 = RunProgram(
      "/bin/sh",
      {"-c", "cd \"$1\" && exec \"$2\" --offline --nocolor --profile production", "sh", copy, lint},
      "", 300000, env_);
  EXPECT_EQ(lint1.code, 0) << lint1.out << lint1.err;
  EXPECT_TRUE(Has(lint1.out + lint1.err, "Passed with production profile"))
      << lint1.out << lint1.err;
}

}  // namespace
