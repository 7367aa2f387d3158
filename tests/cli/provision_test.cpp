// provision's own rules: which address each unit plugged in gets from its
// row, from the pool or from what the pool's record says it got before,
// never one address twice; and the label sheet.
#include "fleet/provision.h"

#include <gtest/gtest.h>

#include <ctime>
#include <string>
#include <vector>

#include "fleet/labels.h"
#include "label_page.h"
#include "language.h"
#include "support/process.h"
#include "support/temp_dir.h"

namespace {

// Runs the provisioning code on real files in a temporary directory: a table of cases feeds pool,
// rows, wanted settings and an earlier record through ReadProvisionInput into a TProvisionPlan,
// then picks an address for one unit after another. The pool's record links the steps, since it
// holds earlier addresses, takes new ones and admits one run at a time. The label tests feed
// result lines in JSON to a TLabelSheet, write it, open it again as a later run would and compare
// the file's content. The language is state of the whole process, so the page test sets it for
// each case and puts English back.
constexpr const char* kA = "00:20:4A:00:00:0A";
constexpr const char* kB = "00:20:4A:00:00:0B";

// A record of a pool with one unit and its address.
std::string Record(const char* mac, const char* ip) {
  // The two texts go into the JSON as they are, so they must hold no quote or backslash.
  return std::string("{\"units\": [{\"mac\": \"") + mac + "\", \"ip\": \"" + ip +
         "\", \"adapter\": \"usb-x\", \"state\": \"changed\", \"time\": "
         "\"2027-01-01T00:00:00Z\"}]}";
}

TEST(ProvisionPool, EveryUnitGetsAnAddressOfItsOwnOnceAndItIsRecordedFirst) {
  // The third unit is never plugged in; its row only holds an address back. In "used up before the
  // run" the pool is .2 and .3: the record gave .2 to the second unit, this row claims .3, and
  // nothing is left.
  const std::string a = kA, b = kB, c = "00:20:4A:00:00:0C";
  // Used with a pool, this row holds .2 back, so the first unit gets .3 although it comes first.
  // Used without one, it leaves the first unit with neither row nor pool.
  const std::string rowOfB = "mac,ip\n" + b + ",10.0.0.2\n";
  // An empty pool, rows, desired or state leaves that input out of the case. When macs is longer
  // than ips, the picks past the end of ips must be refused.
  struct {
    const char* name;
    std::string pool, rows, desired, state;
    std::vector<std::string> macs;  // plugged in, in turn
    std::vector<std::string> ips;   // what each gets; "" skipped
    std::string refused;            // the message of the input or of the last pick
  } cases[] = {
      {"the first free address, past the gateway",
       "10.0.0.1-3",
       "",
       R"({"gateway": "10.0.0.1", "mask": "255.255.255.0"})",
       "",
       {a},
       {"10.0.0.2"},
       ""},
      {"past an address given to another unit before",
       "10.0.0.2-3",
       "",
       "",
       Record(kB, "10.0.0.2"),
       {a},
       {"10.0.0.3"},
       ""},
      {"a unit plugged in again keeps its address",
       "10.0.0.2-5",
       "",
       "",
       Record(kA, "10.0.0.4"),
       {a, a},
       {"10.0.0.4", "10.0.0.4"},
       ""},
      {"... also one of another pool",
       "10.0.0.2-5",
       "",
       "",
       Record(kA, "10.9.9.9"),
       {a},
       {"10.9.9.9"},
       ""},
      {"past the addresses of the rows",
       "10.0.0.2-3",
       rowOfB,
       "",
       "",
       {a, b},
       {"10.0.0.3", "10.0.0.2"},
       ""},
      {"its own row wins, in a ; sheet",
       "10.0.0.2-3",
       "mac;ip;speed\n" + a + ";10.0.0.9;19200\n",
       "",
       "",
       {a},
       {"10.0.0.9"},
       ""},
      {"no row and no pool: skipped", "", rowOfB, "", "", {a}, {""}, ""},
      {"a block without its network address",
       "10.0.0.0/30",
       "",
       "",
       "",
       {a, b},
       {"10.0.0.1", "10.0.0.2"},
       ""},
      {"used up in the run", "10.0.0.2", "", "", "", {a, b}, {"10.0.0.2"}, "no free address left"},
      {"used up before the run",
       "10.0.0.2-3",
       "mac,ip\n" + c + ",10.0.0.3\n",
       "",
       Record(kB, "10.0.0.2"),
       {},
       {},
       "no address is free"},
      {"one ip in DESIRED for every unit",
       "10.0.0.2-3",
       "",
       R"({"ip": "10.0.0.7"})",
       "",
       {},
       {},
       "would go to every unit"},
      {"a row's address given to another unit before",
       "",
       "mac,ip\n" + a + ",10.0.0.9\n",
       "",
       Record(kB, "10.0.0.9"),
       {},
       {},
       "was given to " + b},
      {"two rows of one address",
       "",
       "mac,ip\n" + a + ",10.0.0.9\n" + b + ",10.0.0.9\n",
       "",
       "",
       {},
       {},
       "units.csv:3: ip=10.0.0.9 is given before, at"},
      {"two rows of one unit",
       "",
       "mac,ip\n" + a + ",10.0.0.8\n00-20-4a-00-00-0a,10.0.0.9\n",
       "",
       "",
       {},
       {},
       "has a row before"},
      {"a bad MAC address",
       "",
       "mac,ip\n00:20:4A:00:00,10.0.0.8\n",
       "",
       "",
       {},
       {},
       "bad MAC address"},
      {"an address twice in the pool", "10.0.0.2-4,10.0.0.3", "", "", "", {}, {}, "twice"},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.name);
    // A new directory for each case, so that no record or sheet of one case gives addresses away
    // in the next.
    TempDir dir;
    fleet::TOptions o;
    o.Pool = k.pool;
    if (!k.rows.empty()) {
      o.UnitsFile = dir.file("units.csv");
      WriteWholeFile(o.UnitsFile, k.rows);
    }
    if (!k.desired.empty()) {
      // The argument file holds settings meant for every unit alike, which is why an ip in it is
      // refused while a gateway is fine.
      o.Arguments = {dir.file("want.json")};
      WriteWholeFile(o.Arguments[0], k.desired);
    }
    const std::string stateFile = dir.file("pool.json");
    // Without a state the file is not there yet, as on the first use of a pool, and Open must
    // still succeed.
    if (!k.state.empty()) WriteWholeFile(stateFile, k.state);
    fleet::TPoolState state;
    std::string error;
    ASSERT_TRUE(state.Open(stateFile, error)) << error;
    fleet::TProvisionInput in;
    // Conflicts that can be seen before a unit is plugged in, such as two rows of one address, are
    // refused here, and the case ends. A case without a refused text must get past this point.
    if (!fleet::ReadProvisionInput(o, &state, in, error)) {
      EXPECT_FALSE(k.refused.empty()) << error;
      EXPECT_TRUE(Has(error, k.refused)) << error;
      continue;
    }
    // One plan serves all the units of a case: the second pick has to know what the first one
    // took.
    fleet::TProvisionPlan plan(in, &state);
    for (std::size_t i = 0; i < k.macs.size(); ++i) {
      fleet::TDesired desired;
      std::string skipped;
      error.clear();
      const bool picked = plan.Pick(k.macs[i], "usb-" + std::to_string(i), desired, skipped, error);
      // In "used up in the run" the pool is .2 alone: i=0 gets it, and i=1 is past the one entry
      // of ips, so the pick must fail with the refused text.
      if (i >= k.ips.size()) {
        EXPECT_FALSE(picked);
        EXPECT_TRUE(Has(error, k.refused)) << error;
        continue;
      }
      std::string ip;
      // The address arrives as an ordinary setting among the others; ip stays empty if the pick
      // added none.
      for (const fleet::TSetting& s : desired.Settings)
        if (s.Key == "ip") ip = s.Value;
      EXPECT_EQ(ip, k.ips[i]) << k.macs[i];
      EXPECT_EQ(picked, !k.ips[i].empty()) << error << skipped;
      // A skipped unit is not an error of the pool: the reason comes in skipped, and there is no
      // address to look up in the record.
      if (ip.empty()) {
        EXPECT_TRUE(Has(skipped, "no row in")) << skipped;
        continue;
      }
      // On the disk before the address is typed into the unit.
      fleet::TPoolState saved;
      // Parsed from the file's text into a second object, because asking state would only show
      // what is in memory, and a second Open of this path is refused while state holds it.
      ASSERT_TRUE(saved.Parse(ReadWholeFile(stateFile), error)) << error;
      EXPECT_EQ(saved.AddressOf(k.macs[i]), ip);
    }
  }
}

// Both objects live in one process, so the refusal must also work there, not just between two
// processes. The first must stay alive until the second has tried.
TEST(ProvisionPool, OneRunAtATimeUsesARecord) {
  TempDir dir;
  fleet::TPoolState first, second;
  std::string error;
  ASSERT_TRUE(first.Open(dir.file("pool.json"), error)) << error;
  EXPECT_FALSE(second.Open(dir.file("pool.json"), error));
  EXPECT_TRUE(Has(error, "in use by another provision run")) << error;
}

TEST(LabelSheet, ARowForEachUnitDoneAsItsScreenShowedIt) {
  TempDir dir;
  const std::string file = dir.file("labels.csv");
  const std::string device =
      R"("device": {"IpAddress": "10.0.0.2", "SubnetMask": "255.255.255.0", "Gateway": "10.0.0.1", )"
      R"("DataPort": 23, "Speed": 19200, "DataBits": 8, "Parity": "N", "StopBits": 1, )"
      R"("FlowControl": "RTS/CTS"})";
  // Builds one result line; without a device the field is null, as for a unit whose settings were
  // not read.
  auto line = [&](const char* state, const char* mac, bool withDevice) {
    return std::string(R"({"host": "serial:/dev/serial/by-id/usb-FTDI_A10K-if00-port0", )") +
           R"("port": null, "state": ")" + state + R"(", "mac": ")" + mac +
           R"(", "firmware": "fw 3.12", )" + (withDevice ? device : R"("device": null)") + "}";
  };
  fleet::TLabelSheet sheet;
  std::string error;
  ASSERT_TRUE(sheet.Open(file, error)) << error;
  const std::time_t when = 1798761600;  // 2027-01-01T00:00:00Z
  EXPECT_TRUE(sheet.Add(line("changed", kA, true), when));
  EXPECT_FALSE(sheet.Add(line("failed", kB, false), when));
  // The settings are there this time, yet the state alone keeps the unit off the sheet.
  EXPECT_FALSE(sheet.Add(line("unverified", kB, true), when));
  EXPECT_TRUE(sheet.Add(line("unchanged", kB, true), when));
  EXPECT_TRUE(sheet.Add(line("changed", kA, true), when + 60));  // plugged in again
  ASSERT_TRUE(sheet.Write(error)) << error;
  const std::string text = ReadWholeFile(file);
  // The unit added twice has one row, still in first place but with the later time, 00:01:00. The
  // adapter column is the last part of the host's path, and rows end in CR LF.
  EXPECT_EQ(text, fleet::TLabelSheet::Header() + "\r\n" + kA +
                      ",10.0.0.2,255.255.255.0,10.0.0.1,23,19200,8,N,1,RTS/CTS,fw 3.12,"
                      "usb-FTDI_A10K-if00-port0,2027-01-01T00:01:00Z\r\n" +
                      kB +
                      ",10.0.0.2,255.255.255.0,10.0.0.1,23,19200,8,N,1,RTS/CTS,fw 3.12,"
                      "usb-FTDI_A10K-if00-port0,2027-01-01T00:00:00Z\r\n");

  // A run that goes on keeps the rows; a file that is no sheet is not touched.
  fleet::TLabelSheet again;
  ASSERT_TRUE(again.Open(file, error)) << error;
  // The two rows come from the file alone, as nothing was added to this object.
  EXPECT_EQ(again.Rows(), 2u);
  WriteWholeFile(dir.file("notes.csv"), "name,phone\n");
  EXPECT_FALSE(again.Open(dir.file("notes.csv"), error));
  EXPECT_TRUE(Has(error, "no label sheet")) << error;
}

// The label page: a label per unit done, ready to print, its fields named
// in the language of the run; a run that goes on takes the page's labels
// over, a unit's replaced; a page of someone else's is not touched.
TEST(LabelSheet, APageOfALabelPerUnitInTheLanguageOfTheRun) {
  const std::string device =
      R"("device": {"IpAddress": "10.0.0.2", "SubnetMask": "255.255.255.0", "Gateway": "10.0.0.1", )"
      R"("DataPort": 23, "Speed": 19200, "DataBits": 8, "Parity": "N", "StopBits": 1, )"
      R"("FlowControl": "RTS/CTS"})";
  // The firmware goes into the JSON unescaped: a sample may hold <, & and ', but no double quote
  // or backslash.
  auto line = [&](const char* mac, const char* firmware) {
    return std::string(R"({"host": "serial:/dev/serial/by-id/usb-FTDI_A10K-if00-port0", )") +
           R"("port": null, "state": "changed", "mac": ")" + mac + R"(", "firmware": ")" +
           firmware + R"(", )" + device + "}";
  };
  // The tool's language code and the page's lang attribute can differ: cz must come out as cs.
  const struct {
    const char* code;
    const char* lang;
    const char* first;  // the first label as a printer shows it
  } cases[] = {
      {"cz", "cs",
       "00:20:4A:00:00:0A|IP adresa=10.0.0.2|Maska podsítě=255.255.255.0|Brána=10.0.0.1|"
       "Datový port=23|Rychlost=19200|Datové bity=8|Parita=N|Stop bity=1|Řízení toku=RTS/CTS|"
       "Firmware=fw <3.12>, & 'a'|Jednotka=usb-FTDI_A10K-if00-port0|Čas=2027-01-01T00:01:00Z"},
      {"en", "en",
       "00:20:4A:00:00:0A|IP address=10.0.0.2|Subnet mask=255.255.255.0|Gateway=10.0.0.1|"
       "Data port=23|Speed=19200|Data bits=8|Parity=N|Stop bits=1|Flow control=RTS/CTS|"
       "Firmware=fw <3.12>, & 'a'|Unit=usb-FTDI_A10K-if00-port0|Time=2027-01-01T00:01:00Z"},
      {"sk", "sk",
       "00:20:4A:00:00:0A|IP adresa=10.0.0.2|Maska podsiete=255.255.255.0|Brána=10.0.0.1|"
       "Dátový port=23|Rýchlosť=19200|Dátové bity=8|Parita=N|Stop bity=1|Riadenie toku=RTS/CTS|"
       "Firmvér=fw <3.12>, & 'a'|Jednotka=usb-FTDI_A10K-if00-port0|Čas=2027-01-01T00:01:00Z"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.code);
    // Must come before the sheet is written, since the field names are taken from the language
    // then current.
    ASSERT_TRUE(UseLanguageData(c.code));
    TempDir dir;
    const std::string file = dir.file("labels.html");
    fleet::TLabelSheet sheet;
    std::string error;
    ASSERT_TRUE(sheet.Open(file, error)) << error;
    const std::time_t when = 1798761600;  // 2027-01-01T00:00:00Z
    EXPECT_TRUE(sheet.Add(line(kA, "fw 3.11"), when));
    EXPECT_TRUE(sheet.Add(line(kB, "fw 3.12"), when));
    ASSERT_TRUE(sheet.Write(error)) << error;
    // The next run: the first unit again, its firmware since updated.
    fleet::TLabelSheet again;
    ASSERT_TRUE(again.Open(file, error)) << error;
    EXPECT_EQ(again.Rows(), 2u);
    // The characters <, > and & mean something in HTML, so this text shows whether the page gives
    // a value back exactly as it was read from the unit.
    EXPECT_TRUE(again.Add(line(kA, "fw <3.12>, & 'a'"), when + 60));
    ASSERT_TRUE(again.Write(error)) << error;
    const std::vector<std::string> page = LabelPageLines(file);
    // One line for the page and one for each unit: a label appended instead of replaced would make
    // it four.
    ASSERT_EQ(page.size(), 3u) << ReadWholeFile(file);
    EXPECT_EQ(page[0], std::string("lang=") + c.lang + " views=1");
    EXPECT_EQ(page[1], c.first);
    // This unit was not added in the second run, so its label can only have come from the page
    // that was opened.
    EXPECT_TRUE(page[2].starts_with(std::string(kB) + "|")) << page[2];
    // Matched from the equals sign on, because the field's name changes with the language
    // (Firmware, Firmvér).
    EXPECT_TRUE(Has(page[2], "=fw 3.12|")) << page[2];
  }
  // The loop ended in Slovak; the messages checked below and the tests that run later in this
  // process expect English.
  ASSERT_TRUE(UseLanguageData("en"));
  TempDir dir;
  WriteWholeFile(dir.file("notes.html"), "<!DOCTYPE html><html><body>notes</body></html>\n");
  fleet::TLabelSheet other;
  std::string error;
  EXPECT_FALSE(other.Open(dir.file("notes.html"), error));
  EXPECT_TRUE(Has(error, "no label page of this tool")) << error;
  EXPECT_EQ(ReadWholeFile(dir.file("notes.html")),
            "<!DOCTYPE html><html><body>notes</body></html>\n");
  // Refused for its extension, which selects the format; no such file was ever written.
  EXPECT_FALSE(other.Open(dir.file("labels.txt"), error));
  EXPECT_TRUE(Has(error, ".csv or .html")) << error;
}

}  // namespace
