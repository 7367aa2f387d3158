// The many-unit commands' own rules: host lines, networks, desired
// configurations, backup names and the summary.
#include "fleet/fleet.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <nlohmann/json.hpp>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "device/settings_table.h"
#include "fleet/apply.h"
#include "fleet/backup.h"
#include "fleet/plan.h"
#include "fleet/reasons.h"
#include "fleet/report_html.h"
#include "fleet/unit_rows.h"
#include "lang/text_numbers.h"
#include "language.h"
#include "support/temp_dir.h"
#include "tools/qbsetup-cli/cli.h"
#include "util/text.h"

namespace {

// The tool's messages in English, as a user with an English locale reads them.
::testing::Environment* const kEnglish = ::testing::AddGlobalTestEnvironment(new TEnglishTexts);

using fleet::TJson;

// Parses the text as a hosts file called "fleet.txt" with 99 as the service port for rows that
// name none. That is why the tests below look for fragments such as "fleet.txt:7" and for labels
// ending in ":99". The units are returned whether or not parsing succeeded, so a caller that cares
// must pass error.
std::vector<fleet::TUnit> Hosts(const std::string& text, std::string* error = nullptr,
                                std::vector<std::string>* notes = nullptr) {
  std::vector<fleet::TUnit> units;
  std::vector<std::string> n;
  std::string e;
  bool ok = fleet::ParseHostsText(text, "fleet.txt", 99, units, n, e);
  // A good parse writes an empty string, so one variable can serve several calls without keeping
  // the message of an earlier one.
  if (error) *error = ok ? "" : e;
  if (notes) *notes = n;
  return units;
}

TEST(HostsFile, LinesOfEveryForm) {
  std::vector<std::string> notes;
  auto units = Hosts(
      "\xEF\xBB\xBF# office\n"
      "10.0.0.5\n"
      "\n"
      "  unit-7.example.net:9099  # rack 2\r\n"
      "{\"host\": \"10.0.0.6\", \"port\": 9100, \"Speed\": 9600}\n"
      "{\"host\": \"10.0.0.8\"}\n"
      "{\"host\": \"10.0.0.9\", \"port\": 99, \"error\": \"no prompt\"}\n"
      "10.0.0.5:99\n",
      nullptr, &notes);
  ASSERT_EQ(units.size(), 4u);
  EXPECT_EQ(units[0].Label(), "10.0.0.5:99");
  EXPECT_EQ(units[1].Label(), "unit-7.example.net:9099");
  EXPECT_EQ(units[2].Label(), "10.0.0.6:9100");
  EXPECT_EQ(units[3].Label(), "10.0.0.8:99");
  ASSERT_EQ(notes.size(), 2u);  // the address that is no unit, the unit listed twice
  // Blank and comment lines count towards the number, so the note points at the line an editor
  // shows.
  EXPECT_NE(notes[0].find("fleet.txt:7"), std::string::npos) << notes[0];
  EXPECT_NE(notes[1].find("fleet.txt:8"), std::string::npos) << notes[1];
}

TEST(HostsFile, BadLineNamesFileAndLine) {
  // Each named fragment is either the place of the bad line or the offending text itself. "10.0.0"
  // and "1.2.3.4.5" must not pass as host names just because they fail as addresses, and a JSON
  // object nested too far is refused for its depth even though its host is good.
  struct {
    const char* text;
    const char* named;
  } cases[] = {
      {"10.0.0.1\n10.0.0.2:0\n", "fleet.txt:2"},
      {"10.0.0.1:70000\n", "70000"},
      {"10.0.0.1:\n", "fleet.txt:1"},
      {"../etc/passwd\n", "passwd"},
      {"10.0.0\n", "fleet.txt:1"},
      {"1.2.3.4.5\n", "fleet.txt:1"},
      {"host name\n", "fleet.txt:1"},
      {"\n\n{\"port\": 99}\n", "fleet.txt:3"},
      {"{\"host\": 5}\n", "host"},
      {"{\"host\": \"a b\"}\n", "a b"},
      {"{\"host\": \"10.0.0.1\", \"port\": \"x\"}\n", "port"},
      {"{\"host\": \"10.0.0.1\", \"port\": -1}\n", "port"},
      {"{\"host\": \"10.0.0.1\"\n", "JSON"},
      {"[1, 2]\n", "fleet.txt:1"},
      {"{\"host\": \"10.0.0.1\", \"x\": [[[[[[[[[[[[[[[[[[[[1]]]]]]]]]]]]]]]]]]]}\n", "deep"},
  };
  // The units are ignored here; a row passes when the message holds its fragment, so an empty
  // error, meaning the text was accepted, fails it.
  for (const auto& c : cases) {
    std::string error;
    Hosts(c.text, &error);
    EXPECT_NE(error.find(c.named), std::string::npos) << c.text << " -> " << error;
  }
}

// Serial rows beside TCP rows, in each form a hosts file takes, and what is
// refused: a port named twice (also as COM1 and /dev/ttyS0), a service port
// or a model where none belongs.
TEST(HostsFile, SerialRowsBesideTcpRows) {
  // After "serial:" the rest of the word is the port's name, so the colons in the by-path name are
  // not taken for a host:port split. A null port in the JSON row counts as no port given, unlike
  // the 99 refused further down.
  auto units = Hosts(
      "serial:/dev/ttyUSB0\n"
      "serial:/dev/serial/by-path/pci-0000:00:14.0-usb-0:2:1.0-port0  # colons in the name\n"
      "{\"host\": \"serial:/dev/ttyUSB1\", \"port\": null, \"model\": \"metal\", "
      "\"state\": \"failed\"}\n"
      "10.0.0.5\n");
  ASSERT_EQ(units.size(), 4u);
  EXPECT_TRUE(units[0].Serial);
  EXPECT_EQ(units[0].Label(), "/dev/ttyUSB0");
  EXPECT_EQ(units[0].Model, -1);  // --model's
  EXPECT_EQ(units[1].Host, "/dev/serial/by-path/pci-0000:00:14.0-usb-0:2:1.0-port0");
  // The word "metal" is read as model 1, while a row that names no model keeps -1, so the two
  // cases stay distinct.
  EXPECT_EQ(units[2].Model, 1);
  EXPECT_EQ(units[2].State, "failed");
  EXPECT_FALSE(units[3].Serial);
  // A result line of a serial unit reads back as the same serial row.
  EXPECT_EQ(fleet::JsonLine(fleet::UnitObject(units[2])),
            "{\"host\": \"serial:/dev/ttyUSB1\", \"port\": null}");

  // With a header row the cells are matched by column name. An empty cell means not given: the
  // serial row has no port, and the TCP row gets neither a model nor a speed. The speed column
  // turns into a setting to apply rather than a property of the unit.
  auto csv = Hosts("host,port,model,speed\nserial:/dev/ttyACM0,,metal,19200\n10.0.0.6,9100,,\n");
  ASSERT_EQ(csv.size(), 2u);
  EXPECT_TRUE(csv[0].Serial);
  EXPECT_EQ(csv[0].Model, 1);
  ASSERT_EQ(csv[0].Settings.size(), 1u);
  EXPECT_EQ(csv[0].Settings[0].Value, "19200");
  EXPECT_EQ(csv[1].Label(), "10.0.0.6:9100");

  // For a port listed twice the first case checks that the message names the repeated row,
  // fleet.txt:3. The second checks that it also points back to the earlier row, since COM1 and
  // /dev/ttyS0 do not look alike to the reader.
  struct {
    const char* text;
    const char* named;
  } bad[] = {
      {"serial:/dev/ttyUSB0\n10.0.0.1\nserial:/dev/ttyUSB0\n", "fleet.txt:3"},
      {"serial:COM1\nserial:/dev/ttyS0\n", "named before, at fleet.txt:1"},
      {"serial:\n", "serial:PORT"},
      {"{\"host\": \"serial:/dev/ttyUSB0\", \"port\": 99}\n", "no service port"},
      {"{\"host\": \"serial:/dev/ttyUSB0\", \"model\": \"wood\"}\n", "wood"},
      {"{\"host\": \"10.0.0.1\", \"model\": \"metal\"}\n", "serial rows"},
      {"host,port\nserial:/dev/ttyUSB0,99\n", "no service port"},
      {"host,model\n10.0.0.1,metal\n", "serial rows"},
  };
  for (const auto& c : bad) {
    std::string error;
    Hosts(c.text, &error);
    EXPECT_NE(error.find(c.named), std::string::npos) << c.text << " -> " << error;
  }
}

TEST(Network, AddressesOfEveryForm) {
  struct {
    const char* text;
    std::size_t count;
    const char* first;
    const char* last;
  } cases[] = {
      {"127.0.0.7", 1, "127.0.0.7", "127.0.0.7"},
      {"127.0.0.2-9", 8, "127.0.0.2", "127.0.0.9"},
      {"127.0.0.5-5", 1, "127.0.0.5", "127.0.0.5"},
      {"192.168.7.0/24", 254, "192.168.7.1", "192.168.7.254"},
      {"192.168.7.99/24", 254, "192.168.7.1", "192.168.7.254"},
      {"10.1.0.0/16", 65534, "10.1.0.1", "10.1.255.254"},
      {"10.0.0.4/30", 2, "10.0.0.5", "10.0.0.6"},
      {"10.0.0.4/31", 2, "10.0.0.4", "10.0.0.5"},
      {"10.0.0.4/32", 1, "10.0.0.4", "10.0.0.4"},
  };
  for (const auto& c : cases) {
    std::vector<std::uint32_t> a;
    std::string error;
    ASSERT_TRUE(fleet::ParseNetwork(c.text, a, error)) << c.text << ": " << error;
    // The size is asserted before front() and back() are used, as those are undefined on an empty
    // vector.
    ASSERT_EQ(a.size(), c.count) << c.text;
    EXPECT_EQ(fleet::DottedAddress(a.front()), c.first) << c.text;
    EXPECT_EQ(fleet::DottedAddress(a.back()), c.last) << c.text;
  }
  // A /16 is the widest network taken, so /15 is refused although it is valid notation. The others
  // are prefixes over 32, ranges that run backwards or pass 255, missing parts, and trailing
  // characters such as the x in "/2x", which a lenient number parser would skip.
  for (const char* bad : {"10.0.0.0/15", "10.0.0.0/33", "10.0.0.0/", "10.0.0.9-3", "10.0.0.1-256",
                          "10.0.0.1-", "10.0.0", "10.0.0.256", "net", "10.0.0.1/2x", ""}) {
    std::vector<std::uint32_t> a;
    std::string error;
    EXPECT_FALSE(fleet::ParseNetwork(bad, a, error)) << bad;
    EXPECT_NE(fleet::MarkupText(error).find("bad network"), std::string::npos) << error;
  }
}

// Runs the two steps a desired configuration goes through: text to JSON object, then object to
// settings. If the first fails the second is not run, so the error is the parser's own. netChanges
// says whether the unit's own network settings may be taken from a backup.
fleet::TDesired Desired(const std::string& json, bool netChanges, std::string* error = nullptr) {
  TJson object;
  std::string e;
  fleet::TDesired d;
  bool ok = fleet::ParseJsonObject(json, object, e) &&
            fleet::DesiredFromJson(object, "want.json", netChanges, d, e);
  if (error) *error = ok ? "" : e;
  return d;
}

// Flattens the settings to one comparable string in the order they were taken. Each setting is
// followed by a space, so the expected strings end in one as well.
std::string Keys(const fleet::TDesired& d) {
  std::string out;
  for (const fleet::TSetting& s : d.Settings) out += s.Key + "=" + s.Value + " ";
  return out;
}

TEST(DesiredFile, KeysOfSetAndBackupFields) {
  // With netChanges false a backup's IpAddress, SubnetMask and Gateway are left out, so one unit's
  // backup can be applied to another without giving both the same address; with true they come
  // through as ip and gateway. In the backups here VirtualTerminal and a DownloadMethod of "Off"
  // give no setting, while "RepBuf" gives download=RepBuf. The settings follow the order of the
  // object's keys.
  struct {
    const char* json;
    bool netChanges;
    const char* keys;
  } cases[] = {
      {R"({"speed": 19200, "parity": "E", "flow": "rts/cts"})", false,
       "speed=19200 parity=E flow=rts/cts "},
      {R"({"ip": "10.0.0.9", "tcpsetup": "on", "port": "1001"})", true,
       "ip=10.0.0.9 tcpsetup=on port=1001 "},
      // A backup: mapped, its identity left out, its host and service port ignored.
      {R"({"Firmware": "HW 2.1", "MacAddress": "00:20:4A:8C:11:05", "DownloadMethod": "RepBuf",
          "VirtualTerminal": "On", "Speed": 38400, "FlowControl": "XOn/XOff with HeartBeat",
          "IpAddress": "10.0.0.5", "DataPort": 23, "SubnetMask": "255.0.0.0",
          "Gateway": "10.0.0.1", "AccessAddress": "0.0.0.0", "TcpSetup": "On",
          "host": "10.0.0.5", "port": 99, "time": "2026-01-01T00:00:00Z"})",
       false, "download=RepBuf speed=38400 flow=heartbeat port=23 access=0.0.0.0 tcpsetup=on "},
      {R"({"MacAddress": "00:20:4A:8C:11:05", "IpAddress": "10.0.0.5", "Gateway": "10.0.0.1",
          "DownloadMethod": "Off"})",
       true, "ip=10.0.0.5 gateway=10.0.0.1 "},
      // What show --json prints now: the keys of set decide, in set's words;
      // "port" is the data port where no host stands beside it.
      {R"({"firmware": "HW 2.1", "mac": "00:20:4A:8C:11:05", "speed": 19200, "flow": "rts/cts",
          "port": 2101, "tcpsetup": "off", "x-ports": "0.0", "heartbeat-support": true,
          "Speed": 9600, "FlowControl": "none", "DataPort": 23, "TcpSetup": "On"})",
       false, "speed=19200 flow=rts/cts port=2101 tcpsetup=off "},
      // A backup of this version: where the unit was reached is service-port.
      {R"({"mac": "00:20:4A:8C:11:05", "speed": 4800, "port": 2101, "Speed": 4800, "DataPort": 2101,
          "host": "10.0.0.5", "service-port": 99, "time": "2026-01-01T00:00:00Z"})",
       false, "speed=4800 port=2101 "},
      // A result line of the first versions: its port is the service port.
      {R"({"host": "10.0.0.5", "port": 99, "state": "unchanged", "Speed": 9600})", false,
       "speed=9600 "},
  };
  // The meaning of "port" depends on its neighbours. Without a host it is the data port, as in
  // port=2101; with host and service-port it is still the data port; with a host and no
  // service-port it is where the unit was reached and must not become a setting. Mixing these up
  // would set a unit's data port to 99.
  for (const auto& c : cases) {
    std::string error;
    fleet::TDesired d = Desired(c.json, c.netChanges, &error);
    EXPECT_EQ(error, "") << c.json;
    EXPECT_EQ(Keys(d), c.keys) << c.json;
  }
}

TEST(DesiredFile, BadKeyOrValueNamesFileKeyAndValue) {
  // A value must fit exactly: 12345 is a number but not a speed, and 19200.5 is not rounded to
  // 19200. A boolean or a list is refused by its key, and an empty object is an error rather than
  // a file that changes nothing.
  struct {
    const char* json;
    const char* named;
  } cases[] = {
      {R"({"colour": "red"})", "colour"},
      {R"({"speed": 12345})", "12345"},
      {R"({"speed": 19200.5})", "19200.5"},
      {R"({"parity": true})", "parity"},
      {R"({"flow": ["none"]})", "flow"},
      {R"({"ip": "10.0.0"})", "10.0.0"},
      {R"({"Speed": "fast", "MacAddress": "x"})", "fast"},
      {R"({})", "no settings"},
  };
  for (const auto& c : cases) {
    std::string error;
    // Network changes are allowed here so that the ip row is judged by its malformed address.
    Desired(c.json, true, &error);
    // The file's name has to be in the message as well as the bad part, because a run may involve
    // a hosts file and a desired file at once.
    EXPECT_NE(error.find("want.json"), std::string::npos) << c.json << " -> " << error;
    EXPECT_NE(error.find(c.named), std::string::npos) << c.json << " -> " << error;
  }
}

// A round trip for each key: SetKeyValue turns the parameters into a word or number, ParseSettings
// and ApplySettings put that into an empty connection, and SetKeyValue must give the same value
// again. A word that is shown but not accepted would break a result line that is fed back as a
// desired file.
TEST(DesiredFile, SetFormOfEveryKeyIsTakenBySet) {
  // What apply reports as a key's value is what set (and so apply) accepts.
  TQuillboxParams p;
  p.DownloadMethod = 2;
  p.Speed = 57600;
  p.DataBits = 7;
  p.Parity = 'M';
  p.StopBits = 2;
  p.IpAddress = p.SubnetMask = p.Gateway = p.AccessAddress = "10.1.2.3";
  p.DataPort = 4001;
  // Flow codes 0 to 4 each need a word that set takes back, so all twelve keys are repeated for
  // every code.
  for (int flow = 0; flow < 5; ++flow) {
    p.FlowControl = static_cast<std::uint8_t>(flow);
    for (const char* key : {"download", "speed", "databits", "parity", "stopbits", "flow", "ip",
                            "port", "mask", "gateway", "access", "tcpsetup"}) {
      TJson v = fleet::SetKeyValue(key, p);
      // A string is taken without its JSON quotes; dump() would give "E" with the quotes inside
      // the setting. Numbers such as 57600 are dumped as they are.
      std::string text = v.is_string() ? v.get<std::string>() : v.dump();
      std::vector<fleet::TSetting> s;
      std::string error;
      ASSERT_TRUE(fleet::ParseSettings({std::string(key) + "=" + text}, s, error)) << error;
      // Each key gets a fresh connection with default parameters, so a value left by the key
      // before it cannot make this one pass.
      TQuillboxConnection c;
      c.SerialMode = true;
      c.Required = TQuillboxParams{};
      fleet::TOptions o;
      ASSERT_TRUE(fleet::ApplySettings(s, o, c, error)) << error;
      // The comparison is of JSON values and not of their text, so a number has to come back as a
      // number: 4001 is not equal to "4001".
      EXPECT_EQ(fleet::SetKeyValue(key, c.Required), v) << key;
    }
  }
}

TEST(DesiredFile, ResultsAndSetShowAKeysValueAlike) {
  // apply's changes and the lines after set name a value in the same words;
  // a value no word names is unknown, never a word of another value.
  struct {
    // Each row sets one field through make and gives the value expected for its key. TcpSetup 2
    // and FlowControl 9 have no word and must give "?", so a damaged or newer value is not
    // reported as a known one. The port is expected as a number, the others as strings.
    const char* key;
    void (*make)(TQuillboxParams&);
    TJson value;
  } cases[] = {
      {"tcpsetup", [](TQuillboxParams& p) { p.TcpSetup = 1; }, "on"},
      {"tcpsetup", [](TQuillboxParams& p) { p.TcpSetup = 2; }, "?"},
      {"flow", [](TQuillboxParams& p) { p.FlowControl = 3; }, "heartbeat"},
      {"flow", [](TQuillboxParams& p) { p.FlowControl = 9; }, "?"},
      {"download", [](TQuillboxParams& p) { p.DownloadMethod = 0; }, "Off"},
      {"parity", [](TQuillboxParams& p) { p.Parity = 'M'; }, "M"},
      {"port", [](TQuillboxParams& p) { p.DataPort = 2101; }, 2101},
  };
  for (const auto& c : cases) {
    TQuillboxParams p;
    c.make(p);
    EXPECT_EQ(fleet::SetKeyValue(c.key, p), c.value) << c.key;
    const std::string plain = c.value.is_string() ? c.value.get<std::string>() : c.value.dump();
    // The second set of parameters stands for what the unit shows. Each tested field is moved to
    // another value, whatever the row chose: flow 3 becomes 0, download 0 becomes 1, parity M
    // becomes N and port 2101 becomes 1. Without a difference the line would have nothing to tell.
    TQuillboxParams other = p;
    other.TcpSetup = other.TcpSetup == 0 ? 1 : 0;
    other.FlowControl = other.FlowControl == 0 ? 1 : 0;
    other.DownloadMethod = other.DownloadMethod == 1 ? 2 : 1;
    other.Parity = 'N';
    other.DataPort = 1;
    TChangeResult r;
    r.Requested = p;
    // The result is put together by hand, with the key's own field as the one difference.
    // SettingByKey is dereferenced unchecked, so a key added to the cases has to be in the
    // settings table.
    r.Differ = {SettingByKey(c.key)->Field};
    // For flow code 3 the line must begin "flow: requested heartbeat, ". The part after the comma,
    // which is about the other value, is not checked here.
    const std::string line = fleet::FormatChangeDetails(r, other);
    EXPECT_TRUE(line.starts_with(std::string(c.key) + ": requested " + plain + ", "))
        << c.key << ": " << line;
  }
}

// A MAC address read from a unit becomes a file name, so just six pairs of hex digits joined by
// ":" or "-" are taken and written in one form, upper case with dashes. Both spellings of one
// address thus lead to one file. Slashes, a missing pair, a trailing colon, a dot or a letter past
// F give no name at all.
TEST(Backup, FileNameOnlyFromAMacAddress) {
  struct {
    const char* mac;
    const char* name;  // null: refused
  } cases[] = {
      {"00:20:4a:8c:11:05", "00-20-4A-8C-11-05.json"},
      {"00-20-4A-8C-11-05", "00-20-4A-8C-11-05.json"},
      {"", nullptr},
      {"00:20:4A:8C:11", nullptr},
      {"../../../etc/x", nullptr},
      {"00:20:4A:8C:11:05:", nullptr},
      {"00/20/4A/8C/11/05", nullptr},
      {"0G:20:4A:8C:11:05", nullptr},
      {"00:20:4A:8C:11.05", nullptr},
  };
  for (const auto& c : cases) {
    std::string name;
    bool ok = fleet::BackupFileName(c.mac, name);
    EXPECT_EQ(ok, c.name != nullptr) << c.mac;
    // The name is compared only for rows that expect one; after a refusal its content is not
    // relied on.
    if (c.name) {
      EXPECT_EQ(name, c.name);
    }
  }
}

TEST(Backup, ContentIsTheShowObjectWithHostServicePortAndTime) {
  fleet::TUnit unit;
  unit.Host = "10.0.0.5";
  unit.Port = 9099;
  TJson show = {{"MacAddress", "00:20:4A:8C:11:05"}, {"Speed", 9600}};
  // 86400 * 365 seconds is one year after the start of 1970, which was not a leap year, so the
  // time must read 1971-01-01T00:00:00Z in UTC.
  std::string text = fleet::BackupContent(show, unit, 86400 * 365);
  TJson back;
  std::string error;
  // Reading the text back with the tool's own parser also proves that no key stands in it twice,
  // since ParseJsonObject refuses that.
  ASSERT_TRUE(fleet::ParseJsonObject(text, back, error)) << text;
  EXPECT_EQ(back["Speed"], 9600);
  EXPECT_EQ(back["host"], "10.0.0.5");
  EXPECT_EQ(back["service-port"], 9099) << "port is the data port, as set names it";
  // The show object here had no data port, so no "port" may appear. Written beside host, the
  // unit's 9099 under that name would be taken for the data port by whoever reads the backup as
  // settings.
  EXPECT_FALSE(back.contains("port"));
  EXPECT_EQ(back["time"], "1971-01-01T00:00:00Z");
  EXPECT_TRUE(text.ends_with("}\n"));
}

TEST(Fleet, OutputNeverCarriesControlCharacters) {
  // ESC, CR and DEL each turn into one "?", while the newline stays. The "[2J" that followed ESC
  // is left as ordinary text, because without the ESC a terminal does not act on it.
  EXPECT_EQ(ControlsVisible("MAC\x1b[2J\r\x7f ok\n", TTabs::Shown), "MAC?[2J?? ok\n");
}

TEST(Fleet, SummaryAndProgressLines) {
  // The first two counts are set directly, without labels, to show that a summary with nothing to
  // name ends after the counts. Add then raises a count and remembers the unit's label.
  fleet::TFleetSummary s;
  s.Changed = 2;
  s.Unchanged = 1;
  EXPECT_EQ(fleet::SummaryText(s),
            "2 changed, 1 unchanged, 0 failed, 0 would change, 0 unverified, 0 skipped, 0 not "
            "contacted");
  s.Add(fleet::TOutcome::Failed, "10.0.0.7:99");
  s.Add(fleet::TOutcome::Failed, "10.0.0.9:99");
  s.Add(fleet::TOutcome::Unverified, "10.0.0.3:99");
  s.Add(fleet::TOutcome::NotContacted, "10.0.0.4:99");
  s.Add(fleet::TOutcome::Skipped, "10.0.0.5:99");
  s.Add(fleet::TOutcome::WouldChange, "10.0.0.6:99");
  // The lists come in a fixed order, failed, unverified, not contacted, skipped, and not in the
  // order of the Add calls, where skipped was last but one. The unit that would change is counted
  // but not named.
  EXPECT_EQ(fleet::SummaryText(s),
            "2 changed, 1 unchanged, 2 failed, 1 would change, 1 unverified, 1 skipped, 1 not "
            "contacted; failed: 10.0.0.7:99, 10.0.0.9:99; unverified: 10.0.0.3:99; not contacted: "
            "10.0.0.4:99; skipped: 10.0.0.5:99");
  EXPECT_TRUE(s.AnyFailed());
  // The arguments are units done, units in all and failures, then the slowest unit and its time.
  // 12500 ms is cut down to 12 s, not rounded up to 13.
  EXPECT_EQ(fleet::ProgressText(3, 50, 1, "10.0.0.7:99", std::chrono::milliseconds(12500)),
            "3/50 done, 1 failed, slowest 10.0.0.7:99 (12 s)");
}

TEST(Fleet, EveryUnitRunsOnceAndOutputKeepsTheirOrder) {
  // Later units finish first; the output still follows the list, and a unit
  // whose job throws fails alone.
  std::vector<fleet::TUnit> units(12);
  // The last part of the address is the unit's index; the job reads it back with substr(7), which
  // skips the seven characters of "10.0.0.".
  for (std::size_t i = 0; i < units.size(); ++i) units[i].Host = "10.0.0." + std::to_string(i);
  // Both streams go to one temporary file, so the units' output and the error text of the unit
  // that throws can be read back together.
  std::FILE* out = std::tmpfile();
  fleet::TFleetIo io;
  io.Out = out;
  io.Err = out;
  std::atomic<int> calls{0};
  // A unit ends only once no later one is still running: the later units
  // finish first, whatever the machine's pace.
  std::mutex mutex;
  std::condition_variable changed;
  std::set<int> running;
  fleet::TFleetSummary s = fleet::RunFleet(
      units, 5,
      [&](const fleet::TUnit& u) {
        ++calls;
        int n = std::stoi(u.Host.substr(7));
        {
          std::unique_lock<std::mutex> lock(mutex);
          running.insert(n);
          // A unit leaves only while it has the highest number among those inside. With 0 to 4
          // inside, 4 goes first and frees a slot for 5, so unit 0 is held back until the later
          // ones are gone. There is no deadlock, as the highest one inside can always leave.
          changed.wait(lock, [&] { return *running.rbegin() == n; });
          running.erase(n);
        }
        // All waiters are woken because just one of them, the new highest, can go on; waking a
        // single wrong thread would leave the run hanging.
        changed.notify_all();
        // The throw comes after the unit has left the set and told the others. Thrown earlier, 4
        // would stay in the set and units 0 to 3 would wait forever.
        if (n == 4) throw std::runtime_error("boom");
        fleet::TUnitResult r;
        r.Outcome = n % 3 == 0 ? fleet::TOutcome::Changed : fleet::TOutcome::Unchanged;
        r.Output = u.Host + "\n";
        return r;
      },
      io);
  EXPECT_EQ(calls, 12);
  // Units 0, 3, 6 and 9 divide by three and are changed. Of the other eight, unit 4 throws, which
  // leaves seven unchanged and one failed.
  EXPECT_EQ(s.Changed, 4);
  EXPECT_EQ(s.Unchanged, 7);
  EXPECT_EQ(s.Failed, 1);
  EXPECT_EQ(s.FailedUnits, std::vector<std::string>{"10.0.0.4:99"});
  // The file position is at the end after the run's writes, so it has to go back to the start
  // before reading.
  std::rewind(out);
  std::string text;
  char buffer[4096];
  for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, out)) > 0;) text.append(buffer, n);
  std::fclose(out);
  std::size_t at = 0;
  for (int i = 0; i < 12; ++i) {
    // Each search begins at the previous match, so a unit printed ahead of one before it in the
    // list is not found and the test stops. Unit 4 must be found too, although its job returned no
    // output.
    std::size_t found = text.find("10.0.0." + std::to_string(i), at);
    ASSERT_NE(found, std::string::npos) << i << "\n" << text;
    at = found;
  }
  EXPECT_NE(text.find("boom"), std::string::npos);
}

TEST(Fleet, ARunsCancelStartsNoNewUnitAndLetsThoseRunningEnd) {
  // Two units at a time: the two begun hold until the cancel, then end as
  // their job says; the rest are not contacted, cancelled, and the canary's
  // second part the same. The process-wide stop is not touched.
  std::vector<fleet::TUnit> units(6);
  // All six units keep the default port; only their addresses tell them apart.
  for (std::size_t i = 0; i < units.size(); ++i) units[i].Host = "10.0.0." + std::to_string(i);
  std::atomic<bool> cancel{false};
  std::atomic<int> begun{0};
  fleet::TFleetIo io;
  io.Out = nullptr;
  io.Err = nullptr;
  // The runner asks this callback whether to go on, so the stop belongs to this run and not to the
  // process.
  io.Cancelled = [&] { return cancel.load(); };
  fleet::TOptions o;
  o.Parallel = 2;
  o.Canary = 3;
  // Waits until two jobs are inside and then cancels. The number must match o.Parallel: with one
  // unit at a time the job would wait for the cancel and the canceller for a second job, and the
  // test would hang.
  std::thread canceller([&] {
    while (begun < 2) std::this_thread::yield();
    cancel = true;
  });
  fleet::TFleetSummary s = fleet::RunWithCanary(
      units,
      [&](const fleet::TUnit&) {
        // Counting comes before the wait, since the canceller sets the flag only after it has seen
        // both jobs.
        ++begun;
        while (!cancel) std::this_thread::yield();
        fleet::TUnitResult r;
        r.Outcome = fleet::TOutcome::Unchanged;
        return r;
      },
      io, o);
  canceller.join();
  EXPECT_EQ(begun, 2);
  // There is one state for each unit, in list order, also for those that were not begun. Unit 2 is
  // still in the canary part of three, while units 3 to 5 are in the second part, so the cancel
  // has to reach across both.
  EXPECT_EQ(s.States, (std::vector<fleet::TOutcome>{
                          fleet::TOutcome::Unchanged, fleet::TOutcome::Unchanged,
                          fleet::TOutcome::NotContacted, fleet::TOutcome::NotContacted,
                          fleet::TOutcome::NotContacted, fleet::TOutcome::NotContacted}));
  EXPECT_EQ(s.Reasons,
            (std::vector<fleet::TReason>{fleet::TReason::None, fleet::TReason::None,
                                         fleet::TReason::Cancelled, fleet::TReason::Cancelled,
                                         fleet::TReason::Cancelled, fleet::TReason::Cancelled}));
  // The last unit, whose part of the run was not begun, still gets a result line that gives the
  // reason.
  EXPECT_NE(s.Lines[5].find("not contacted: cancelled"), std::string::npos) << s.Lines[5];
  EXPECT_FALSE(fleet::InterruptRequested());
}

TEST(Fleet, APlanCountsEachKeysStepsOverTheUnits) {
  fleet::TPlan plan;
  // Each Add is one unit's changes, key to a pair of old and new value.
  plan.Add(TJson::parse(R"({"speed": [9600, 19200], "parity": ["N", "E"]})"));
  plan.Add(TJson::parse(R"({"speed": [9600, 19200]})"));
  plan.Add(TJson::parse(R"({"speed": [4800, 19200]})"));
  plan.Add(TJson::object());
  plan.Add(nullptr);  // a unit that could not be read
  plan.Add(TJson::parse(R"({"speed": [4800, 19200]})"));
  plan.Add(TJson::parse(R"({"speed": [4800, 19200]})"));
  // Sorting follows the last Add. The step from 9600 was added first and has two units; the step
  // from 4800 came later but reaches three, so it moves to the front.
  plan.SortSteps();
  // All seven calls count as units, but only five are changing: the empty object has nothing to
  // change and null has no known values.
  EXPECT_EQ(plan.Units, 7);
  EXPECT_EQ(plan.Changing, 5);
  std::vector<std::string> steps;
  for (const fleet::TPlanKey& k : plan.Keys)
    for (const fleet::TPlanStep& s : k.Steps)
      steps.push_back(k.Key + " " + s.From + ">" + s.To + " " + std::to_string(s.Units));
  // Each key in the order first seen, its steps most units first.
  EXPECT_EQ(steps,
            (std::vector<std::string>{"speed 4800>19200 3", "speed 9600>19200 2", "parity N>E 1"}));
  // A key's count is the sum over its steps, 3 + 2 for speed.
  EXPECT_EQ(plan.Keys[0].Units(), 5);
}

// A backup folder as rows: each unit where it was reached (a backup's
// service-port; port in one of the first versions, when it was no data
// port yet) with the values it showed; other files are no backups, and a
// folder of none says so.
TEST(FleetRows, ABackupFolderGivesEachUnitWhereItWasReached) {
  TempDir dir;
  fleet::TUnit unit;
  unit.Host = "10.0.0.5";
  unit.Port = 9099;
  // This unit was reached at 9099 while its data port is 3001. BackupContent stores the first as
  // service-port, so the row's label must end in 9099 even though the file also has a "port".
  WriteWholeFile(dir.file("00-20-4A-8C-11-05.json"),
                 fleet::BackupContent({{"mac", "00:20:4A:8C:11:05"},
                                       {"firmware", "3.1 plastic"},
                                       {"port", 3001},
                                       {"DataPort", 3001},
                                       {"Speed", 9600}},
                                      unit, 86400));
  // An older backup: host and port stand together with no service-port, so 99 is read as the place
  // where the unit was reached.
  WriteWholeFile(dir.file("00-20-4A-8C-11-06.json"),
                 R"({"host": "10.0.0.6", "port": 99, "MacAddress": "00:20:4A:8C:11:06",)"
                 R"( "DataPort": 3002})");
  // Has a host and a port like the file above, but no MAC address in its name or content, so it
  // must give no row.
  WriteWholeFile(dir.file("notes.json"), R"({"host": "10.0.0.7", "port": 99})");
  std::vector<fleet::TUnitRow> rows;
  std::vector<std::string> notes;
  std::string error;
  ASSERT_TRUE(fleet::RowsFromBackupDir(dir.path(), rows, notes, error)) << error;
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0].Unit.Label(), "10.0.0.5:9099");
  EXPECT_EQ(rows[0].Mac, "00:20:4A:8C:11:05");
  EXPECT_EQ(rows[0].Firmware, "3.1 plastic");
  EXPECT_EQ(fleet::UnitCell(rows[0], fleet::TUnitColumn::DataPort), "3001");
  // The model is not stored in the backup; the cell takes it from the firmware text, "3.1
  // plastic".
  EXPECT_EQ(fleet::UnitCell(rows[0], fleet::TUnitColumn::Model), "plastic");
  EXPECT_EQ(rows[1].Unit.Label(), "10.0.0.6:99");
  EXPECT_EQ(rows[1].Mac, "00:20:4A:8C:11:06");
  // A file that is no backup is passed over without a note.
  EXPECT_EQ(notes, std::vector<std::string>{});
  TempDir empty;
  WriteWholeFile(empty.file("notes.json"), "{}");
  // A folder without backups is a failure that names the folder, not a success with an empty list.
  EXPECT_FALSE(fleet::RowsFromBackupDir(empty.path(), rows, notes, error));
  EXPECT_EQ(error, fleet::TextOf(kTextNoBackups, {empty.path()}));
}

TEST(FleetRows, SourcesMergeByMacAndResultsReplaceWhatTheUnitShowed) {
  std::vector<fleet::TUnitRow> rows;
  // Builds a row as one source would give it. Device is the JSON text of what the unit showed,
  // empty where the source knows nothing.
  auto row = [](const char* host, const char* mac, fleet::TRowAction action, const char* device) {
    fleet::TUnitRow r;
    r.Unit.Host = host;
    r.Mac = mac;
    r.Action = action;
    r.Device = device;
    return r;
  };
  // A backup of a unit since moved, and a hosts file's row without a MAC.
  EXPECT_EQ(fleet::MergeRow(rows, row("10.0.0.9", "00:20:4a:00:00:01",
                                      fleet::TRowAction::BackupFile, R"({"Speed": 4800})")),
            0u);
  // This row has a wished ip but no MAC address, as from a hosts file. Its setting is what the
  // unit should get and must outlive any later reading of the unit.
  fleet::TUnitRow own = row("10.0.0.2", "", fleet::TRowAction::Hosts, "");
  std::string error;
  ASSERT_TRUE(fleet::ParseSettings({"ip=10.0.0.22"}, own.Unit.Settings, error)) << error;
  // MergeRow returns the index of the row it filled. There is no match for this one, so it is
  // added as row 1.
  EXPECT_EQ(fleet::MergeRow(rows, own), 1u);
  // The search finds the first unit elsewhere (one row, its live address
  // and values) and the second one where the hosts file named it.
  EXPECT_EQ(fleet::MergeRow(rows, row("10.0.0.1", "00-20-4A-00-00-01", fleet::TRowAction::Search,
                                      R"({"Speed": 9600, "AccessAddress": "0.0.0.0"})")),
            0u);
  // Row 1 has no MAC address yet, so the match is by address. The search row before it matched row
  // 0 by MAC although one is written with colons and lower case and the other with dashes and
  // upper case.
  EXPECT_EQ(fleet::MergeRow(rows, row("10.0.0.2", "00:20:4A:00:00:02", fleet::TRowAction::Search,
                                      R"({"Speed": null})")),
            1u);
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0].Unit.Label(), "10.0.0.1:99");
  EXPECT_EQ(fleet::UnitCell(rows[0], fleet::TUnitColumn::Speed), "9600");
  EXPECT_EQ(fleet::UnitCell(rows[0], fleet::TUnitColumn::IpFilter), "Off");
  EXPECT_EQ(rows[1].Unit.Settings.size(), 1u) << "the hosts file's own values stay";
  EXPECT_EQ(fleet::UnitCell(rows[1], fleet::TUnitColumn::Speed), std::nullopt) << "not shown";
  // A change whose outcome was not seen leaves the values unknown; a
  // failure that typed nothing leaves them as they were.
  fleet::TUnit unit = rows[0].Unit;
  // A failed read carries no device values, yet the earlier 9600 stays in the row, because nothing
  // was typed that could have changed it. The new state and reason are taken all the same.
  fleet::TakeRow(rows[0], fleet::RowFromResult(
                              unit, R"({"state": "failed", "reason": "no-answer", "device": null})",
                              fleet::TRowAction::Read, 1));
  EXPECT_EQ(fleet::UnitCell(rows[0], fleet::TUnitColumn::Speed), "9600");
  EXPECT_EQ(rows[0].Reason, "no-answer");
  // Also without device values, but this time a change may have reached the unit. The old speed
  // could now be wrong, so the cell becomes unknown and no longer shows 9600.
  fleet::TakeRow(rows[0],
                 fleet::RowFromResult(
                     unit, R"({"state": "unverified", "reason": "lost-line", "device": null})",
                     fleet::TRowAction::Apply, 2));
  EXPECT_EQ(fleet::UnitCell(rows[0], fleet::TUnitColumn::Speed), std::nullopt);
  EXPECT_EQ(fleet::UnitCell(rows[0], fleet::TUnitColumn::State), "unverified");
  // Addresses sort by value, not as text.
  rows[1].Unit.Host = "10.0.0.10";
  EXPECT_LT(fleet::UnitSortKey(rows[0], fleet::TUnitColumn::Address,
                               fleet::UnitCell(rows[0], fleet::TUnitColumn::Address)),
            fleet::UnitSortKey(rows[1], fleet::TUnitColumn::Address,
                               fleet::UnitCell(rows[1], fleet::TUnitColumn::Address)));
  // Lines end in CRLF, and a row with no state yet gets an empty cell after its comma, so the
  // columns stay aligned.
  EXPECT_EQ(fleet::UnitsCsv(rows, {fleet::TUnitColumn::Address, fleet::TUnitColumn::State}),
            "address,state\r\n10.0.0.1:99,unverified\r\n10.0.0.10:99,\r\n");
}

TEST(FleetReport, TheHtmlPageEscapesWhatTheUnitsShowed) {
  // What is typed by the user and goes into the heading, so it holds angle brackets here to be
  // checked along with the units' values.
  fleet::TReportRun run;
  run.What = "apply <desired>.json";
  run.User = "tech";
  run.Computer = "bench";
  const std::string page = fleet::ReportHtml(
      run,
      {R"({"host": "10.0.0.1", "port": 99, "state": "failed", "changes": {"speed": [9600, 19200]},)"
       R"( "reason": "refused-value", "error": "<script>&\"'", "mac": null, "firmware": "HW <b>"})"});
  // No raw tag may remain anywhere on the page, so the report's own markup must not have a plain
  // script element either.
  EXPECT_EQ(page.find("<script>"), std::string::npos);
  // The error text holds all five characters that matter in HTML, less-than, greater-than,
  // ampersand, double and single quote, and each must come out as its entity exactly once.
  EXPECT_NE(page.find("&lt;script&gt;&amp;&quot;&#39;"), std::string::npos) << page;
  EXPECT_NE(page.find("HW &lt;b&gt;"), std::string::npos);
  EXPECT_NE(page.find("speed: 9600 \u2192 19200"), std::string::npos);
  // The reason's code as the result line has it, its words beside it.
  EXPECT_NE(page.find("<td class=\"reason\">refused-value <span class=\"words\">(" +
                      fleet::TextOf(fleet::FindReason("refused-value")->Words) + ")</span></td>"),
            std::string::npos)
      << page;
  // The leading 1 is the number of units; the counts after it are taken from the states in the
  // result lines.
  EXPECT_NE(page.find("1: 0 changed, 0 unchanged, 0 would change, 1 failed"), std::string::npos);
  // Written as the run goes, the page is whole after every row, and the same
  // at its end.
  TempDir dir;
  fleet::TReportWriter writer;
  std::string error;
  ASSERT_TRUE(writer.Open(dir.file("r.html"), error, run)) << error;
  // Right after Open the file already has its closing part, so a run that breaks off leaves a page
  // a browser can show.
  EXPECT_EQ(ReadWholeFile(dir.file("r.html")), fleet::HtmlHead(run) + fleet::HtmlRowsEnd());
  const std::string line = R"({"host": "10.0.0.2", "port": 99, "state": "changed"})";
  writer.Add(line);
  // The new row goes in ahead of the closing part, and the file holds it before Close is called,
  // so Add has to write through and not keep the row in memory.
  EXPECT_EQ(ReadWholeFile(dir.file("r.html")),
            fleet::HtmlHead(run) + fleet::HtmlUnitRow(line) + fleet::HtmlRowsEnd());
  ASSERT_TRUE(writer.Close(error, 1798790400)) << error;
  // Close was given the end time and writes it into the page, so the run compared with it needs
  // the same time. The page written step by step must then equal the one made in a single call.
  run.Ended = 1798790400;
  EXPECT_EQ(ReadWholeFile(dir.file("r.html")), fleet::ReportHtml(run, {line}));
  EXPECT_NE(page.find("apply &lt;desired&gt;.json"), std::string::npos);
}

// The page is in the language of the run, and says which: its title,
// headings, the run's choices and the words of each state and reason (the
// codes stay as the result lines have them).
TEST(FleetReport, ThePageIsInTheLanguageOfTheRun) {
  // Code is the tool's own name for the language and PageLanguage the one HTML uses: the tool's cz
  // is cs on the page. In English the words for failed are the code itself, so that cell has no
  // second part.
  struct {
    const char* Code;
    const char* PageLanguage;
    const char* Title;
    const char* Heading;
    const char* Choice;
    const char* StateCell;  // the words where they differ from the code
  } cases[] = {
      {"cz", "cs", "Jednotky Quillbox: apply", "<th>Důvod</th>", "mez selhání: 2",
       "failed <span class=\"words\">(selhala)</span>"},
      {"en", "en", "Quillbox units: apply", "<th>Reason</th>", "failure limit: 2", "failed"},
      {"sk", "sk", "Jednotky Quillbox: apply", "<th>Dôvod</th>", "hranica zlyhaní: 2",
       "failed <span class=\"words\">(zlyhala)</span>"},
  };
  for (const auto& c : cases) {
    // Switches the texts for the whole process, not just for this page, which is why the test goes
    // back to English at its end.
    ASSERT_TRUE(UseLanguageData(c.Code));
    fleet::TOptions o;
    // The limit is held as text because it may also be a percentage.
    o.MaxFail = "2";
    fleet::TReportRun run;
    run.What = "apply";
    // The notes are made after the switch, as their words are part of what has to be in the run's
    // language.
    run.Notes = fleet::ReportNotes(o);
    const std::string page = fleet::ReportHtml(
        run, {R"({"host": "10.0.0.1", "port": 99, "state": "failed", "reason": "no-answer"})"});
    EXPECT_NE(page.find(std::string("<html lang=\"") + c.PageLanguage + "\">"), std::string::npos)
        << c.Code;
    EXPECT_NE(page.find(std::string("<title>") + c.Title + "</title>"), std::string::npos)
        << c.Code;
    EXPECT_NE(page.find(c.Heading), std::string::npos) << c.Code;
    EXPECT_NE(page.find(c.Choice), std::string::npos) << c.Code;
    EXPECT_NE(page.find(std::string("<td class=\"state\">") + c.StateCell + "</td>"),
              std::string::npos)
        << c.Code;
    EXPECT_NE(page.find("no-answer <span class=\"words\">(" +
                        fleet::TextOf(fleet::FindReason("no-answer")->Words) + ")"),
              std::string::npos)
        << c.Code;
    // Besides the expected words, the page is searched for English headings left over. English
    // itself is skipped, since they belong there.
    if (std::string(c.Code) != "en") {
      for (const char* english : {">Reason<", ">Summary<", ">Units<", ">Started<", "lang=\"en\""})
        EXPECT_EQ(page.find(english), std::string::npos) << c.Code << ": " << english;
    }
  }
  // The tests that follow compare English messages, so the language must be put back.
  ASSERT_TRUE(UseLanguageData("en"));
}

TEST(Fleet, AWindowGetsEveryFinalResultInTheOrderOfTheUnitsWithoutAStream) {
  // A window's face of the runner: nothing written, each result handed over
  // once it is complete, in the order of the units, across both parts of a
  // canary run too.
  std::vector<fleet::TUnit> units(6);
  for (std::size_t i = 0; i < units.size(); ++i) units[i].Host = "10.0.0." + std::to_string(i);
  fleet::TFleetIo io;
  io.Out = nullptr;
  io.Err = nullptr;
  std::vector<std::string> seen;
  // The vector has no lock although four jobs run at a time, so the results have to be handed over
  // one after another. The order in the vector is the order of the calls.
  io.Result = [&](const fleet::TUnit& u, const fleet::TUnitResult& r) {
    seen.push_back(u.Label() + " " + fleet::OutcomeName(r.Outcome) + " " + r.Output);
  };
  fleet::TOptions o;
  // Units 0 and 1 are the canary and 2 to 5 the second part. Unit 3 fails after the canary has
  // passed, so units 4 and 5 still run.
  o.Canary = 2;
  o.Parallel = 4;
  fleet::TFleetSummary s = fleet::RunWithCanary(
      units,
      [](const fleet::TUnit& u) {
        fleet::TUnitResult r;
        r.Outcome = u.Host.back() == '3' ? fleet::TOutcome::Failed : fleet::TOutcome::Unchanged;
        r.Output = "ran";
        // Complete finishes a result after the job has returned. The expected "ran+" for unit 1
        // shows that it runs before the result is handed over.
        if (u.Host.back() == '1') r.Complete = [](fleet::TUnitResult& done) { done.Output += "+"; };
        return r;
      },
      io, o);
  EXPECT_EQ(seen,
            (std::vector<std::string>{"10.0.0.0:99 unchanged ran", "10.0.0.1:99 unchanged ran+",
                                      "10.0.0.2:99 unchanged ran", "10.0.0.3:99 failed ran",
                                      "10.0.0.4:99 unchanged ran", "10.0.0.5:99 unchanged ran"}));
  // The labels of both parts end up in one summary, one for each unit.
  EXPECT_EQ(s.Labels.size(), units.size());
  EXPECT_EQ(s.FailedUnits, std::vector<std::string>{"10.0.0.3:99"});
}

}  // namespace

namespace {

// Without --parallel, discover uses 256 at a time and the other commands here use 16; a given
// number wins, as 50 does. Options are taken on either side of the command, and "-" is an accepted
// name for both a hosts file and a desired file.
TEST(FleetOptions, AcceptedAfterTheCommandTooWithTheirDefaults) {
  struct {
    std::vector<std::string> args;
    int parallel;
  } cases[] = {
      {{"discover", "127.0.0.0/24", "--port", "9099", "--json"}, 256},
      {{"apply", "want.json", "--tcp", "10.0.0.5", "--check", "--diff"}, 16},
      {{"--hosts", "-", "--parallel", "50", "backup", "dir"}, 50},
      {{"--hosts", "fleet.txt", "show", "--json"}, 16},
      {{"--hosts", "fleet.txt", "apply", "-"}, 16},
  };
  for (const auto& c : cases) {
    fleet::TOptions o;
    std::string error;
    EXPECT_TRUE(cli::ParseOptions(c.args, o, error)) << c.args[0] << ": " << error;
    EXPECT_EQ(o.Parallel, c.parallel) << c.args[0];
  }
}

// Most rows are options that exist but do not fit: a canary belongs to apply, --only needs a hosts
// file, --tcp, --serial and --hosts exclude one another, and h:9 already has the port that --port
// would give. The last row is refused because the hosts file and the desired file cannot both be
// read from standard input.
TEST(FleetOptions, RefusedWithTheBadPartNamed) {
  struct {
    std::vector<std::string> args;
    const char* named;
  } cases[] = {
      {{"discover"}, "NETWORK"},
      {{"discover", "10.0.0.0/8"}, "/16"},
      {{"discover", "10.0.0.1", "10.0.0.2"}, "10.0.0.2"},
      {{"--tcp", "h", "discover", "10.0.0.1"}, "--tcp"},
      {{"--hosts", "f", "set", "speed=19200"}, "--hosts"},
      {{"--tcp", "h", "--hosts", "f", "show"}, "exactly one"},
      {{"--serial", "COM1", "--hosts", "f", "backup", "d"}, "exactly one"},
      {{"--tcp", "h", "--only", "failed", "apply", "x"}, "--hosts"},
      {{"--hosts", "f", "--only", "failed,broken", "show"}, "broken"},
      {{"--hosts", "f", "--canary", "2", "show"}, "--canary"},
      {{"--hosts", "f", "--canary", "0", "apply", "x"}, "--canary"},
      {{"--hosts", "f", "--max-fail", "0", "apply", "x"}, "--max-fail"},
      {{"--hosts", "f", "--max-fail", "101%", "apply", "x"}, "101%"},
      {{"--hosts", "f", "--retry", "11", "show"}, "--retry"},
      {{"--hosts", "f", "--report", "r.txt", "show"}, ".csv"},
      {{"--hosts", "f", "--report", "/nonexistent-folder/r.csv", "show"}, "nonexistent-folder"},
      {{"discover", "10.0.0.1", "--report", "r.csv"}, "--report"},
      {{"--tcp", "h", "set", "speed=9600", "--only", "failed"}, "--only"},
      {{"backup", "d"}, "--hosts"},
      {{"--tcp", "h", "apply"}, "FILE"},
      {{"--tcp", "h", "apply", "a", "b"}, "\"b\""},
      {{"--tcp", "h", "show", "--check"}, "--check"},
      {{"--tcp", "h", "backup", "d", "--diff"}, "--diff"},
      {{"--tcp", "h:9", "--port", "1", "apply", "f"}, "--port"},
      {{"--hosts", "f", "show", "--verbose"}, "--verbose"},
      {{"--hosts", "f", "--parallel", "0", "show"}, "--parallel"},
      {{"--hosts", "f", "--parallel", "many", "show"}, "many"},
      {{"discover", "10.0.0.1", "--port", "0"}, "--port"},
      {{"--hosts", "f", "show", "extra"}, "extra"},
      {{"--hosts", "-", "apply", "-"}, "standard input"},
  };
  for (const auto& c : cases) {
    fleet::TOptions o;
    std::string error;
    EXPECT_FALSE(cli::ParseOptions(c.args, o, error)) << c.named;
    // The message must hold the part the user has to correct, which may be the option, its value
    // or the argument that is lacking.
    EXPECT_NE(error.find(c.named), std::string::npos) << c.named << ": " << error;
  }
}

}  // namespace

namespace {

// The engine's judgement of a change, and the state the unit gets.
struct TJudgeCase {
  // Becomes the last part of the test's name, where GoogleTest allows letters, digits and
  // underscores but no spaces.
  const char* name;
  TChangeVerdict verdict;
  // The number of lines already sent to the unit. It decides whether a failure can have left
  // something behind.
  int linesTyped;
  bool interrupted;
  fleet::TOutcome state;
};

// Has no state of its own; it binds the parameter type so that each case runs as a separate test.
class JudgeChange : public ::testing::TestWithParam<TJudgeCase> {};

TEST_P(JudgeChange, OnlyWhatTheUnitsOwnScreenShowedIsChanged) {
  const TJudgeCase& c = GetParam();
  TChangeResult change;
  change.Verdict = c.verdict;
  change.LinesTyped = c.linesTyped;
  fleet::TUnitVerdict v = fleet::JudgeChange(change, c.interrupted, "");
  EXPECT_EQ(v.State, c.state) << fleet::OutcomeName(v.State);
  // A reason text is required exactly for the states that count as failures, and Unverified is one
  // of them.
  EXPECT_EQ(v.Why.empty(), !fleet::OutcomeFailed(c.state)) << v.Why;
}

// An interruption matters when the change failed after something was typed: with one line sent the
// unit's state is unknown, so Unverified, and with none sent it is a plain Failed. A change
// already verified stays Changed even if the interruption came afterwards.
INSTANTIATE_TEST_SUITE_P(
    Cases, JudgeChange,
    ::testing::Values(
        TJudgeCase{"Verified", TChangeVerdict::Verified, 2, false, fleet::TOutcome::Changed},
        TJudgeCase{"NotTaken", TChangeVerdict::NotTaken, 2, false, fleet::TOutcome::Failed},
        TJudgeCase{"NothingTyped", TChangeVerdict::Failed, 0, false, fleet::TOutcome::Failed},
        TJudgeCase{"Unseen", TChangeVerdict::Unverified, 1, false, fleet::TOutcome::Unverified},
        TJudgeCase{"InterruptedAfterItWasSeen", TChangeVerdict::Verified, 2, true,
                   fleet::TOutcome::Changed},
        TJudgeCase{"InterruptedAfterALine", TChangeVerdict::Failed, 1, true,
                   fleet::TOutcome::Unverified},
        TJudgeCase{"InterruptedBeforeAnyLine", TChangeVerdict::Failed, 0, true,
                   fleet::TOutcome::Failed}),
    [](const auto& p) { return std::string(p.param.name); });

TEST(FleetStates, NamesRoundTripAndSayChangedAndFailed) {
  // Casts every number below kOutcomeCount to a state, so the enumeration has to run from 0
  // without gaps and the count has to grow with it.
  for (int i = 0; i < fleet::kOutcomeCount; ++i) {
    auto state = static_cast<fleet::TOutcome>(i);
    fleet::TOutcome back{};
    ASSERT_TRUE(fleet::ParseOutcome(fleet::OutcomeName(state), back)) << i;
    EXPECT_EQ(back, state);
  }
  fleet::TOutcome none{};
  // "would change" with a space is the summary's wording and not a state's name, so it must not
  // parse.
  EXPECT_FALSE(fleet::ParseOutcome("would change", none));
  fleet::TUnit unit;
  unit.Host = "10.0.0.1";
  // An unverified unit counts as changed and as failed at once, since the change may have happened
  // and still needs attention. Fields without a value are written as null, so a reader finds the
  // same keys in this line as in a fuller one.
  fleet::TJson line = fleet::ResultObject(unit, fleet::TOutcome::Unverified);
  EXPECT_EQ(
      line.dump(),
      R"({"host":"10.0.0.1","port":99,"state":"unverified","changed":true,"failed":true,)"
      R"("reason":null,"changes":null,"error":null,"mac":null,"firmware":null,"device":null})");
}

}  // namespace

TEST(FleetFiles, AKeyGivenTwiceInAnObjectIsRefusedByName) {
  fleet::TJson object;
  std::string error;
  // JSON parsers commonly keep one of two equal keys without a word, and the unit would then get
  // 9600 or 19200 by chance. Here the object is refused and the key named.
  EXPECT_FALSE(
      fleet::ParseJsonObject(R"({"speed": 9600, "parity": "E", "speed": 19200})", object, error));
  EXPECT_NE(error.find("\"speed\" is given twice"), std::string::npos) << error;
  // The same key in an inner and an outer object is no repeat, so the check has to be kept for
  // each object by itself.
  EXPECT_TRUE(fleet::ParseJsonObject(R"({"a": {"speed": 1}, "speed": 2})", object, error)) << error;
}

namespace {

// What a spreadsheet or this tool's own report writes is a hosts file:
// ";" between cells (Czech and Slovak settings), a header of the one column
// host, and a report with its state, reason and MAC columns. A column given
// twice is refused by name.
TEST(HostsFile, SpreadsheetsAndReportsAreHostsFiles) {
  std::string error;
  // The second row has a quoted address and two empty cells, which give it the usual port 99 and
  // no settings.
  auto semicolon = Hosts("host;port;speed\n10.0.0.5;9099;19200\n\"10.0.0.6\";;\n", &error);
  ASSERT_EQ(semicolon.size(), 2u) << error;
  EXPECT_EQ(semicolon[0].Label(), "10.0.0.5:9099");
  ASSERT_EQ(semicolon[0].Settings.size(), 1u);
  EXPECT_EQ(semicolon[0].Settings[0].Value, "19200");
  EXPECT_EQ(semicolon[1].Label(), "10.0.0.6:99");

  // With one column there is no separator to show that this is a table, so the word Host, in any
  // case, has to be known as a header and not taken for a unit of that name.
  auto column = Hosts("Host\n10.0.0.5\n10.0.0.6\n", &error);
  ASSERT_EQ(column.size(), 2u) << error;
  EXPECT_EQ(column[0].Label(), "10.0.0.5:99");

  // The tool's own report, as --report wrote it.
  auto report = Hosts(
      fleet::ReportCsv(
          {R"({"host": "10.0.0.5", "port": 99, "state": "failed", "reason": "ip-filter", "mac": null, "error": "Access denied."})",
           R"({"host": "10.0.0.6", "port": 99, "state": "changed", "reason": null, "mac": "00:20:4A:8C:11:05", "firmware": "HW 2.1", "changes": {"speed": [9600, 19200]}})"}),
      &error);
  // The report text is made by ReportCsv itself, so a change to its columns that the hosts reader
  // cannot follow shows up here.
  ASSERT_EQ(report.size(), 2u) << error;
  EXPECT_EQ(report[0].State, "failed");
  EXPECT_EQ(report[0].Reason, "ip-filter");
  EXPECT_EQ(report[1].State, "changed");
  EXPECT_EQ(report[1].Mac, "00:20:4A:8C:11:05");
  // The changes column tells what was done, speed from 9600 to 19200. It must not turn into a wish
  // for the next run, so the row has no settings.
  EXPECT_TRUE(report[1].Settings.empty());

  // Column names are compared without regard to case, so speed and Speed are the same one. The
  // second text has no rows at all: the header alone is enough for the refusal.
  for (const char* twice : {"host,speed,Speed\n10.0.0.5,9600,19200\n", "host;port;port\n"}) {
    Hosts(twice, &error);
    EXPECT_NE(error.find("is given twice"), std::string::npos) << twice << " -> " << error;
  }
}

// A cell that a spreadsheet would run as a formula stays text, also behind
// a TAB or a CR.
TEST(Report, CellsThatWouldBeFormulasStayText) {
  // Each text begins with a character that can make a spreadsheet start a formula, or hides one
  // behind a TAB or a CR.
  for (const char* error : {"=1+1", "+1", "-1", "@SUM(A1)", "\t=1+1", "\r=1+1"}) {
    const std::string csv = fleet::ReportCsv(
        {fleet::JsonLine(TJson{{"host", "10.0.0.5"}, {"state", "failed"}, {"error", error}})});
    // Skips the header, which ends at the first CRLF. A lone CR inside a cell does not end the
    // row.
    const std::string row = csv.substr(csv.find("\r\n") + 2);
    // The cell must be quoted and have an apostrophe in front, so =1+1 is written as "'=1+1" and
    // the original text stays readable after it.
    EXPECT_NE(row.find("\"'" + std::string(error) + "\""), std::string::npos)
        << ControlsVisible(row, TTabs::Shown);
  }
}

// The reasons of the table are the words the schema allows, and each has
// its meaning and the exit code of one unit.
TEST(Reasons, TheTableIsTheSchemasWordsEachWithItsMeaning) {
  // The schema is read from the source tree, so the test needs this variable set by whoever starts
  // it and fails without it.
  const char* source = std::getenv("QB_SOURCE_DIR");
  ASSERT_NE(source, nullptr);
  std::ifstream in(std::string(source) + "/docs/result.schema.json");
  const TJson schema = TJson::parse(in, nullptr, false);
  std::set<std::string> allowed, table;
  // The list can also hold null, for a result without a reason, so only its strings are compared
  // with the table.
  for (const TJson& word : schema["properties"]["reason"]["enum"])
    if (word.is_string()) allowed.insert(word.get<std::string>());
  for (const fleet::TReasonRow& row : fleet::Reasons()) {
    table.insert(std::string(row.Code));
    EXPECT_FALSE(fleet::TextOf(row.Meaning).starts_with("[")) << row.Code;  // a text of the data
    fleet::TReason back{};
    EXPECT_TRUE(fleet::ParseReason(row.Code, back) && back == row.Reason) << row.Code;
  }
  // Equal sets work in both directions: a reason added to the table but not to the schema fails,
  // and so does the reverse.
  EXPECT_EQ(allowed, table);
  EXPECT_EQ(fleet::ReasonExitCode(fleet::TReason::NoAnswer), fleet::kExitNoConnection);
  EXPECT_EQ(fleet::ReasonExitCode(fleet::TReason::IpFilter), fleet::kExitTcpRefused);
}

// The exit code of many units: 0 when all ended as asked; 3 or 4 when every
// failure has a reason of that code, as for one unit; else 1. A unit locked
// out by its new filter needs --allow-lockout for 0.
TEST(Reasons, TheExitCodeOfARunKeepsTheMeaningOfOneUnit) {
  using O = fleet::TOutcome;
  using R = fleet::TReason;
  struct TCase {
    std::vector<std::pair<O, R>> units;
    bool allowLockout;
    int code;
  };
  // No answer and a refused connection share code 3, so they may be mixed, and a changed unit
  // beside them does not alter it. A filter and a missing answer have codes 4 and 3, so the run
  // falls back to 1. A unit changed but locked out gives 1, or 0 when that was allowed.
  for (const TCase& c : std::vector<TCase>{
           {{{O::Changed, R::None}, {O::Unchanged, R::None}}, false, 0},
           {{{O::Changed, R::None}, {O::Failed, R::NoAnswer}, {O::Failed, R::ConnectRefused}},
            false,
            3},
           {{{O::Failed, R::IpFilter}, {O::Failed, R::TcpSetupOff}}, false, 4},
           {{{O::Failed, R::IpFilter}, {O::Failed, R::NoAnswer}}, false, 1},
           {{{O::NotContacted, R::MaxFail}}, false, 1},
           {{{O::Changed, R::LockedOut}}, false, 1},
           {{{O::Changed, R::LockedOut}}, true, 0},
       }) {
    fleet::TFleetSummary s;
    // All units share one label, as the exit code is worked out from state and reason.
    for (const auto& [state, reason] : c.units) s.Add(state, "unit", reason);
    EXPECT_EQ(s.ExitCode(c.allowLockout), c.code) << c.units.size();
  }
}

// The plan of a check: each key once, its changes most units first.
TEST(Plan, EachKeyFromWhichValuesToWhichOnHowManyUnits) {
  fleet::TFleetSummary s;
  // Adds the state and then the result line by hand, because PlanText takes the changes from the
  // summary's lines.
  auto add = [&](fleet::TOutcome state, const char* changes) {
    s.Add(state, "unit");
    s.Lines.push_back(fleet::JsonLine(TJson{{"changes", TJson::parse(changes)}}));
  };
  add(fleet::TOutcome::WouldChange, R"({"speed": [9600, 19200]})");
  add(fleet::TOutcome::WouldChange, R"({"speed": [4800, 19200], "parity": ["N", "E"]})");
  add(fleet::TOutcome::WouldChange, R"({"speed": [4800, 19200]})");
  add(fleet::TOutcome::Unchanged, R"({})");
  // Three of the four units have changes; the unchanged one is counted in the total alone. The
  // step from 4800 leads with two units though 9600 was seen first, speed stays ahead of parity as
  // first seen, and a count of one is written "1 unit".
  EXPECT_EQ(fleet::PlanText(s),
            "plan: 3 of 4 units would change\n"
            "  speed: 4800 -> 19200 on 2 units, 9600 -> 19200 on 1 unit\n"
            "  parity: N -> E on 1 unit\n");
  fleet::TFleetSummary none;
  // A summary without units gives no text at all, not a plan of 0 of 0 units.
  EXPECT_EQ(fleet::PlanText(none), "");
}

}  // namespace
