// The settings record: reading menu screens, comparing, deriving the request,
// what a sent line is assumed to change, the address test and the change
// scripts.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "device/change_check.h"
#include "device/change_scripts.h"
#include "device/quillbox_params.h"
#include "device/settings_table.h"

namespace {

// A full screen as the device shows it (lines end in CR LF on the wire; the
// link removes the LF).
std::string Screen() {
  return "\r*** Quillbox serial buffer HW 2.1 FW 4.07 ***   \r"
         "MAC Address   00-20-4A-12-34-56\r"
         "&F: Flash buffer          RepBuf\r"
         "V: NetworkVirtualTerminal On\r"
         "&B: Speed                 9600\r"
         "&D: Data bits             8\r"
         "&P: Parity                None\r"
         "&S: Stop bits             1\r"
         "&C: Flow Control          XOn/XOff\r"
         "I: Address                192.168.1.50\r"
         "J: Port                   2101\r"
         "M: Mask                   255.255.255.0\r"
         "G: Gateway                192.168.1.1\r"
         "W: Address                0.0.0.0\r"
         "N: Mask                   0.0.0.0\r"
         "X: Port                   0.0\r"
         "Y: Port Mask              0.0\r"
         "%S: TCP/IP setup          On\r"
         "VEV51> ";
}

TEST(ParseMenu, FullScreenFillsEveryField) {
  TQuillboxParams p;
  ParseMenuInto(Screen(), p);
  EXPECT_EQ(p.Firmware, "HW 2.1 FW 4.07");
  EXPECT_EQ(p.MacAddress, "00-20-4A-12-34-56");
  EXPECT_EQ(p.DownloadMethod, 2);
  EXPECT_EQ(p.VirtualTerminal, 1);
  EXPECT_EQ(p.Speed, 9600u);
  EXPECT_EQ(p.DataBits, 8u);
  EXPECT_EQ(p.Parity, 'N');
  EXPECT_EQ(p.StopBits, 1u);
  EXPECT_EQ(p.FlowControl, 2);
  EXPECT_EQ(p.IpAddress, "192.168.1.50");
  EXPECT_EQ(p.DataPort, 2101);
  EXPECT_EQ(p.SubnetMask, "255.255.255.0");
  EXPECT_EQ(p.Gateway, "192.168.1.1");
  EXPECT_EQ(p.AccessAddress, "0.0.0.0");
  EXPECT_EQ(p.AccessMask, "0.0.0.0");
  EXPECT_EQ(p.TcpSetup, 1);
}

// One line on top of a known record; what changes and what stays.
struct LineCase {
  const char* name;
  std::string line;
  void (*check)(const TQuillboxParams&);
};

class ParseLine : public ::testing::TestWithParam<LineCase> {};

TEST_P(ParseLine, ChangesOnlyWhatItCanRead) {
  TQuillboxParams p;
  ParseMenuInto(Screen(), p);
  ParseMenuInto("\r" + GetParam().line + "\rVEV51> ", p);
  GetParam().check(p);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ParseLine,
    ::testing::Values(
        LineCase{"FlowLowerCaseAfterBlanks", "&C: Flow Control      xon/xoff",
                 [](const TQuillboxParams& p) { EXPECT_EQ(p.FlowControl, 2); }},
        LineCase{"FlowTrailingBlanks", "&C: Flow Control RTS/CTS    ",
                 [](const TQuillboxParams& p) { EXPECT_EQ(p.FlowControl, 1); }},
        LineCase{"FlowUnknownWordKeeps", "&C: Flow Control XOn",
                 [](const TQuillboxParams& p) { EXPECT_EQ(p.FlowControl, 2); }},
        LineCase{"PortTooLargeKeeps", "J: Port 70000",
                 [](const TQuillboxParams& p) { EXPECT_EQ(p.DataPort, 2101); }},
        LineCase{"PortNotNumberKeeps", "J: Port 21a",
                 [](const TQuillboxParams& p) { EXPECT_EQ(p.DataPort, 2101); }},
        LineCase{"XPair", "X: Port 10.20",
                 [](const TQuillboxParams& p) {
                   EXPECT_EQ(p.XPortLow, 10);
                   EXPECT_EQ(p.XPortHigh, 20);
                 }},
        LineCase{"XWithoutDotKeeps", "X: Port 10",
                 [](const TQuillboxParams& p) { EXPECT_EQ(p.XPortLow + p.XPortHigh, 0); }},
        LineCase{"YHalfBadKeepsBoth", "Y: Port Mask 5.70000",
                 [](const TQuillboxParams& p) { EXPECT_EQ(p.YPortLow + p.YPortHigh, 0); }},
        LineCase{"LeadingBlankNotALabel", " &B: Speed 19200",
                 [](const TQuillboxParams& p) { EXPECT_EQ(p.Speed, 9600u); }},
        LineCase{"LabelWithoutCase", "&b: SPEED 19200",
                 [](const TQuillboxParams& p) { EXPECT_EQ(p.Speed, 19200u); }},
        LineCase{"SpeedNegativeKeeps", "&B: Speed -5",
                 [](const TQuillboxParams& p) { EXPECT_EQ(p.Speed, 9600u); }},
        LineCase{"ParityFirstCharacter", "&P: Parity Even",
                 [](const TQuillboxParams& p) { EXPECT_EQ(p.Parity, 'E'); }},
        LineCase{"EmptyAddressKeeps", "I: Address   ",
                 [](const TQuillboxParams& p) { EXPECT_EQ(p.IpAddress, "192.168.1.50"); }},
        LineCase{"AddressNotChecked", "G: Gateway nonsense",
                 [](const TQuillboxParams& p) { EXPECT_EQ(p.Gateway, "nonsense"); }},
        LineCase{"TcpSetupOff", "%S: TCP/IP setup off",
                 [](const TQuillboxParams& p) { EXPECT_EQ(p.TcpSetup, 0); }},
        LineCase{"HeaderWithoutHwEmpties", "*** Some other box ***",
                 [](const TQuillboxParams& p) { EXPECT_EQ(p.Firmware, ""); }},
        LineCase{"HeaderLastHw", "*** HW 1 and HW 3.2 **** ",
                 [](const TQuillboxParams& p) { EXPECT_EQ(p.Firmware, "HW 3.2"); }},
        LineCase{"HeaderStarsBlanksAndControlsMixedAtTheEnd", "*** HW 3.2 *\t* \x01** ",
                 [](const TQuillboxParams& p) { EXPECT_EQ(p.Firmware, "HW 3.2"); }},
        LineCase{"HeaderDeleteAndHighBytesKept", "*** HW 3.2\x7f\xa0 ***",
                 [](const TQuillboxParams& p) { EXPECT_EQ(p.Firmware, "HW 3.2\x7f\xa0"); }},
        LineCase{"HeaderPaddingInsideKept", "*** HW 3.2 * FW 4 ***",
                 [](const TQuillboxParams& p) { EXPECT_EQ(p.Firmware, "HW 3.2 * FW 4"); }}),
    [](const auto& test) { return std::string(test.param.name); });

TEST(ParseMenu, OutsideBytesNeverHurt) {
  // Cut-off screens, NUL and high bytes, a line far too long, no prompt.
  TQuillboxParams before;
  ParseMenuInto(Screen(), before);
  const std::string inputs[] = {
      "",
      "\r",
      std::string("\r&B: Speed 96\0"
                  "00\r",
                  17),
      "\r&B: Speed " + std::string(100000, '9'),
      "\r\xff\xfe\x80*** \r&F: Flash buffer \xe8\xe9\r",
      Screen().substr(0, 200),
      "&B: Speed",
  };
  for (const std::string& in : inputs) {
    TQuillboxParams p = before;
    ParseMenuInto(in, p);
    EXPECT_EQ(p.Speed, 9600u);
    EXPECT_EQ(p.DownloadMethod, before.DownloadMethod);
  }
}

TEST(CompareParams, Groups) {
  TQuillboxParams a;
  ParseMenuInto(Screen(), a);
  TQuillboxParams b = a;
  EXPECT_EQ(CompareParams(a, b, false), TDifference::None);
  b.Firmware = "other";
  b.MacAddress = "other";
  EXPECT_EQ(CompareParams(a, b, false), TDifference::None);
  b = a;
  b.TcpSetup = 0;
  EXPECT_EQ(CompareParams(a, b, true), TDifference::Settings);
  EXPECT_EQ(CompareParams(a, b, false), TDifference::CutsLink);
  b = a;
  b.Speed = 19200;
  EXPECT_EQ(CompareParams(a, b, false), TDifference::Settings);
  b.XPortHigh = 1;
  EXPECT_EQ(CompareParams(a, b, false), TDifference::CutsLink);
}

TEST(DerivedRequest, OffBecomesRepBufAndPairsClear) {
  TQuillboxParams s;
  s.DownloadMethod = 0;
  s.AccessAddress = "10.0.0.9";
  s.AccessMask = "255.0.0.0";
  s.XPortLow = 4;
  s.YPortHigh = 7;
  TQuillboxParams r = DerivedRequest(s);
  EXPECT_EQ(r.DownloadMethod, 2);
  EXPECT_EQ(r.VirtualTerminal, 1);
  EXPECT_EQ(r.AccessMask, "10.0.0.9");
  EXPECT_EQ(r.XPortLow + r.XPortHigh + r.YPortLow + r.YPortHigh, 0);
  s.DownloadMethod = 1;
  s.VirtualTerminal = 1;
  EXPECT_EQ(DerivedRequest(s).VirtualTerminal, 0);
}

TEST(ParamsRecord, FollowersMoveWithTheirField) {
  TQuillboxParams p;
  p.SetDownloadMethod(2);
  EXPECT_EQ(p.VirtualTerminal, 1) << "RepBuf switches the virtual terminal on";
  p.SetDownloadMethod(1);
  EXPECT_EQ(p.VirtualTerminal, 0);
  p.AccessMask = "255.255.255.0";
  p.SetAccessAddress("10.1.2.3");
  EXPECT_EQ(p.AccessAddress, "10.1.2.3");
  EXPECT_EQ(p.AccessMask, "10.1.2.3");
}

TEST(IsIPv4, Table) {
  struct {
    const char* text;
    bool ok;
  } cases[] = {{"192.168.1.10", true},    {"1.2.3.4.5", true},   {"0.0.0.0", true},
               {"255.255.255.255", true}, {"1.2.3", false},      {"256.1.1.1", false},
               {"1..2.3", false},         {"1234.1.1.1", false}, {"", false},
               {"a.b.c.d", false},        {"1.2.3.4x", false},   {"-1.2.3.4", false}};
  for (const auto& c : cases) EXPECT_EQ(IsIPv4(c.text), c.ok) << c.text;
}

// The line of the script built for a change whose text is text; an empty
// line when the script has none.
TScriptLine LineOf(const TQuillboxParams& cur, const TQuillboxParams& req, bool serial,
                   std::string_view text) {
  for (const TScriptLine& line : BuildChangeScript(cur, req, serial, true).Lines)
    if (line.Text == text) return line;
  ADD_FAILURE() << "no line " << text << " in " << BuildChangeScript(cur, req, serial, true).Text();
  return {};
}

TEST(ApplyLastLine, TakesValuesAndCountsTokens) {
  TQuillboxParams cur, req;
  cur.TcpSetup = 1;
  cur.SubnetMask = req.SubnetMask = "255.0.0.0";
  cur.XPortLow = 3;
  req.Speed = 19200;
  req.Parity = 'E';
  req.FlowControl = 3;
  req.Gateway = "10.0.0.1";
  req.IpAddress = "300.0.0.1";
  req.AccessAddress = req.AccessMask = "10.1.1.1";
  TQuillboxParams taken;
  taken.TcpSetup = 1;
  // TCP setup rides on the settings line over the cable, but is never taken
  // for set: only the unit's screen tells.
  EXPECT_EQ(ApplyScriptLine(LineOf(cur, req, true, "&B19200\t&PE\t&C4\t%S0\t"), req, taken), 3);
  EXPECT_EQ(taken.Speed, 19200u);
  EXPECT_EQ(taken.Parity, 'E');
  EXPECT_EQ(taken.FlowControl, 3);
  EXPECT_EQ(taken.TcpSetup, 1);
  EXPECT_EQ(ApplyScriptLine(LineOf(cur, req, false, "G10.0.0.1R"), req, taken), 1);
  EXPECT_EQ(taken.Gateway, "10.0.0.1");
  EXPECT_EQ(ApplyScriptLine(LineOf(cur, req, false, "I300.0.0.1R"), req, taken), 1);
  EXPECT_EQ(taken.IpAddress, "");  // counted, not taken
  EXPECT_EQ(ApplyScriptLine(LineOf(cur, req, false, "m0.0.0.0g0.0.0.0"), req, taken), 0);
  EXPECT_EQ(ApplyScriptLine(LineOf(cur, req, true, "x0.0"), req, taken), 0);
  EXPECT_EQ(ApplyScriptLine(LineOf(cur, req, true, "W10.1.1.1"), req, taken), 1);
  EXPECT_EQ(taken.AccessAddress, "10.1.1.1");
}

// The script's text is its lines, each ended by one CR.
TEST(ScriptLineCount, Table) {
  TQuillboxParams cur, req;
  EXPECT_EQ(BuildChangeScript(cur, req, false, true).LineCount(), 0);
  EXPECT_EQ(BuildChangeScript(cur, req, false, true).Text(), "");
  req.Speed = 1;
  const TChangeScript tcp = BuildChangeScript(cur, req, false, true);
  EXPECT_EQ(tcp.LineCount(), 2);
  EXPECT_EQ(tcp.Text(), "&B1\t\rR\r");
  EXPECT_EQ(tcp.Lines[1].Kind, TLineKind::Restart);
  EXPECT_TRUE(tcp.Lines[1].Restarts);
  EXPECT_EQ(BuildChangeScript(cur, req, true, true).LineCount(), 1);
}

// Change scripts: a record as the device shows it, one change, the script.
struct ScriptCase {
  const char* name;
  bool serial;
  bool netChanges;
  void (*change)(TQuillboxParams&);
  std::string script;
};

class ChangeScript : public ::testing::TestWithParam<ScriptCase> {};

TEST_P(ChangeScript, Table) {
  TQuillboxParams cur;
  ParseMenuInto(Screen(), cur);
  TQuillboxParams req = DerivedRequest(cur);
  GetParam().change(req);
  EXPECT_EQ(BuildChangeScript(cur, req, GetParam().serial, GetParam().netChanges).Text(),
            GetParam().script);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ChangeScript,
    ::testing::Values(ScriptCase{"NothingSerial", true, true, [](TQuillboxParams&) {}, ""},
                      ScriptCase{"NothingTcp", false, true, [](TQuillboxParams&) {}, ""},
                      ScriptCase{"SpeedSerial", true, true,
                                 [](TQuillboxParams& r) { r.Speed = 19200; }, "&B19200\t\r"},
                      ScriptCase{"SpeedParityTcp", false, false,
                                 [](TQuillboxParams& r) {
                                   r.Speed = 19200;
                                   r.Parity = 'E';
                                 },
                                 "&B19200\t&PE\t\rR\r"},
                      ScriptCase{"AllSettingsSerial", true, true,
                                 [](TQuillboxParams& r) {
                                   r.SetDownloadMethod(1);
                                   r.Speed = 300;
                                   r.DataBits = 7;
                                   r.Parity = 'O';
                                   r.StopBits = 2;
                                   r.FlowControl = 1;
                                   r.DataPort = 23;
                                   r.TcpSetup = 0;
                                 },
                                 "&F1\tV0\t&B300\t&D7\t&PO\t&S2\t&C2\tJ23\t%S0\t\r"},
                      ScriptCase{"FlowRtsCtsIsTwo", true, true,
                                 [](TQuillboxParams& r) { r.FlowControl = 1; }, "&C2\t\r"},
                      ScriptCase{"GatewayTcp", false, true,
                                 [](TQuillboxParams& r) { r.Gateway = "192.168.1.254"; },
                                 "m0.0.0.0g0.0.0.0\rG192.168.1.254R\rM255.255.255.0R\r"},
                      ScriptCase{"GatewayToNoneTcp", false, true,
                                 [](TQuillboxParams& r) { r.Gateway = "0.0.0.0"; },
                                 "m0.0.0.0g0.0.0.0\rM255.255.255.0R\r"},
                      ScriptCase{"NetworkWithoutPermissionTcp", false, false,
                                 [](TQuillboxParams& r) {
                                   r.Gateway = "10.0.0.1";
                                   r.SubnetMask = "255.0.0.0";
                                   r.IpAddress = "10.0.0.2";
                                 },
                                 ""},
                      ScriptCase{"NetworkSerial", true, false,
                                 [](TQuillboxParams& r) {
                                   r.Gateway = "10.0.0.1";
                                   r.SubnetMask = "255.0.0.0";
                                   r.IpAddress = "10.0.0.2";
                                 },
                                 "G10.0.0.1\rM255.0.0.0\rI10.0.0.2\r"},
                      ScriptCase{"AddressTcp", false, true,
                                 [](TQuillboxParams& r) { r.IpAddress = "127.0.0.2"; },
                                 "I127.0.0.2R\r"},
                      ScriptCase{"SpeedAndAddressTcp", false, true,
                                 [](TQuillboxParams& r) {
                                   r.Speed = 19200;
                                   r.IpAddress = "127.0.0.2";
                                 },
                                 "&B19200\t\rI127.0.0.2R\r"},
                      ScriptCase{"TcpSetupOffTcp", false, true,
                                 [](TQuillboxParams& r) { r.TcpSetup = 0; }, "%S0\rR\r"},
                      ScriptCase{"AccessTcp", false, true,
                                 [](TQuillboxParams& r) { r.SetAccessAddress("10.1.1.1"); },
                                 "n0.0.0.0w0.0.0.0\rW10.1.1.1\rN10.1.1.1R\r"},
                      ScriptCase{"AccessSerial", true, true,
                                 [](TQuillboxParams& r) { r.SetAccessAddress("10.1.1.1"); },
                                 "W10.1.1.1\rN10.1.1.1\r"},
                      ScriptCase{"PairsTcp", false, true,
                                 [](TQuillboxParams& r) { r.XPortHigh = 5; }, "x0.5\rR\r"}),
    [](const auto& test) { return std::string(test.param.name); });

TEST(ChangeScript, AccessOffOverTcpOnlyClears) {
  TQuillboxParams cur;
  ParseMenuInto(Screen(), cur);
  cur.SetAccessAddress("10.1.1.1");
  TQuillboxParams req = DerivedRequest(cur);
  req.SetAccessAddress("0.0.0.0");
  EXPECT_EQ(BuildChangeScript(cur, req, false, false).Text(), "n0.0.0.0w0.0.0.0\rR\r");
}

TEST(ChangeScript, FirstChangeClearsNonZeroPairs) {
  TQuillboxParams cur;
  ParseMenuInto(Screen() + "", cur);
  cur.XPortLow = 3;
  cur.YPortHigh = 9;
  TQuillboxParams req = DerivedRequest(cur);
  EXPECT_EQ(BuildChangeScript(cur, req, true, true).Text(), "x0.0\ry0.0\r");
}

}  // namespace

TEST(ChangeCheck, FieldsSentAndNotTaken) {
  TQuillboxParams cur;
  ParseMenuInto(Screen(), cur);
  TQuillboxParams req = cur;
  req.Speed = 19200;
  req.Parity = 'E';
  req.Gateway = "192.168.1.254";
  req.XPortLow = 4;
  using F = TParamField;
  struct {
    bool serial, net;
    std::vector<F> sent;
  } cases[] = {
      {true, false, {F::Speed, F::Parity, F::Gateway, F::XPorts}},
      {false, true, {F::Speed, F::Parity, F::Gateway, F::XPorts}},
      {false, false, {F::Speed, F::Parity, F::XPorts}},  // network identity stays
  };
  for (const auto& c : cases)
    EXPECT_EQ(FieldsToSend(cur, req, c.serial, c.net), c.sent) << c.serial << c.net;

  // The unit kept its speed and took the rest.
  TQuillboxParams shown = req;
  shown.Speed = 9600;
  std::vector<F> refused = FieldsNotTaken(FieldsToSend(cur, req, true, true), req, shown);
  ASSERT_EQ(refused, std::vector<F>{F::Speed});
  EXPECT_EQ(FieldText(req, F::Speed), "19200");
  EXPECT_EQ(FieldText(shown, F::Speed), "9600");
  EXPECT_EQ(FieldText(cur, F::FlowControl), "XOn/XOff");
  EXPECT_EQ(FieldText(req, F::XPorts), "4.0");
  EXPECT_EQ(FieldText(cur, F::DownloadMethod), "RepBuf");

  // Over TCP the script clears the mask with the gateway, and the access
  // mask with the access address: those are touched too, and checked.
  req.SetAccessAddress("10.0.0.9");
  const TFieldSet tcp = FieldsTouched(cur, req, false, true);
  for (F f : {F::Gateway, F::SubnetMask, F::AccessAddress, F::AccessMask, F::Speed})
    EXPECT_TRUE(tcp.Has(f)) << static_cast<int>(f);
  EXPECT_FALSE(tcp.Has(F::IpAddress));
  const TFieldSet serial = FieldsTouched(cur, req, true, true);
  EXPECT_FALSE(serial.Has(F::SubnetMask)) << "the cable sets the gateway alone";
  EXPECT_FALSE(FieldsTouched(cur, req, false, false).Has(F::SubnetMask));
}

TEST(ChangeCheck, ScreenTellsWhichFieldsItShowed) {
  TQuillboxParams p;
  const TFieldSet all = ParseMenuInto(Screen(), p);
  for (TParamField f : ComparedFields()) EXPECT_TRUE(all.Has(f)) << static_cast<int>(f);
  // A firmware without the speed line, and one whose port pair does not
  // parse: neither is shown, and the record keeps what it had.
  std::string screen = Screen();
  for (const char* label : {"&B: Speed", "X: Port"}) {
    std::size_t at = screen.find(label);
    ASSERT_NE(at, std::string::npos) << label;
    screen.erase(at, screen.find('\r', at) + 1 - at);
  }
  screen += "\rX: Port 10\r";
  TQuillboxParams q;
  q.Speed = 0;
  const TFieldSet some = ParseMenuInto(screen, q);
  EXPECT_FALSE(some.Has(TParamField::Speed));
  EXPECT_FALSE(some.Has(TParamField::XPorts));
  EXPECT_TRUE(some.Has(TParamField::DataBits));
  EXPECT_TRUE(some.Has(TParamField::MacAddress));
  EXPECT_EQ(q.Speed, 0u);
}

// What the table writes for a field, it reads back from the menu, and the
// commands of the script are one per field.
TEST(SettingsTable, MenuTextReadsBackAndCommandsAreDistinct) {
  TQuillboxParams full;
  ParseMenuInto(Screen(), full);
  full.XPortLow = 7;
  full.XPortHigh = 65535;
  full.Parity = 'E';
  std::string screen = "\r";
  for (const TSettingRow& row : SettingRows())
    screen += std::string(row.Label) + "  " + SettingMenuText(row, full) + "\r";
  TQuillboxParams read;
  const TFieldSet shown = ParseMenuInto(screen + "VEV51> ", read);
  EXPECT_EQ(shown, TFieldSet::All());
  EXPECT_EQ(read, full);
  std::vector<std::string_view> commands;
  for (const TSettingRow& row : SettingRows()) {
    EXPECT_EQ(row.ScriptStep > 0, !row.Command.empty()) << row.JsonName;
    if (row.Command.empty()) continue;
    EXPECT_EQ(std::count(commands.begin(), commands.end(), row.Command), 0) << row.Command;
    commands.push_back(row.Command);
  }
}

// The script's order comes from the rows' steps: one row a step, every row
// with a command placed over the cable, a pair cleared together each
// other's. A row given a step another has, or none, is named.
TEST(SettingsTable, ScriptOrderHasEveryCommandOnce) {
  EXPECT_EQ(ScriptOrderFaults(SettingRows()), std::vector<std::string>{});
  auto rowOf = [](std::vector<TSettingRow>& rows, TParamField f) -> TSettingRow& {
    return *std::find_if(rows.begin(), rows.end(),
                         [&](const TSettingRow& r) { return r.Field == f; });
  };
  struct {
    const char* what;
    void (*spoil)(TSettingRow& speed, TSettingRow& gateway);
    const char* fault;
  } cases[] = {
      {"a step twice", [](TSettingRow& speed, TSettingRow&) { speed.ScriptStep = 4; },
       "Speed and DataBits share the script's step 4"},
      {"no step", [](TSettingRow& speed, TSettingRow&) { speed.ScriptStep = 0; },
       "Speed has a command but no step"},
      {"no place", [](TSettingRow& speed, TSettingRow&) { speed.OverCable = TScriptPlace::Never; },
       "Speed has a command but no place in the script over the cable"},
      {"a pair of one",
       [](TSettingRow&, TSettingRow& gateway) { gateway.ClearedWith = TParamField::IpAddress; },
       "Gateway is cleared with a row that is not cleared with it"},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.what);
    std::vector<TSettingRow> rows(SettingRows().begin(), SettingRows().end());
    k.spoil(rowOf(rows, TParamField::Speed), rowOf(rows, TParamField::Gateway));
    const std::vector<std::string> faults = ScriptOrderFaults(rows);
    EXPECT_TRUE(std::any_of(faults.begin(), faults.end(), [&](const std::string& f) {
      return f.find(k.fault) != std::string::npos;
    })) << (faults.empty() ? std::string("no fault") : faults.front());
  }
  // The order the script sends in is the steps', and the rows without a
  // command are in none of it.
  int last = 0;
  for (const TSettingRow* row : ScriptRows()) {
    EXPECT_GT(row->ScriptStep, last) << row->JsonName;
    last = row->ScriptStep;
  }
}

// A row that set takes writes into a command only a value it can check:
// a number needs its list or its range, an address the one spelling.
TEST(SettingsTable, ValueACommandCannotTakeIsRefusedByName) {
  TSettingRow unbounded;
  unbounded.Kind = TSettingKind::Number;
  unbounded.Key = "level";
  TSettingRow ranged = unbounded;
  ranged.Low = 1;
  ranged.High = 30;
  TSettingRow pair;
  pair.Kind = TSettingKind::PortPair;
  pair.Key = "x-ports";
  struct {
    const TSettingRow* row;
    const char* value;
    bool taken;
    const char* expected;
  } cases[] = {
      {&unbounded, "7", false, "level has no values"},
      {&unbounded, "1.2.3.4", false, "level has no values"},
      {&ranged, "30", true, ""},
      {&ranged, "31", false, "a number 1..30"},
      {&ranged, "1.2.3.4", false, "a number 1..30"},
      {&pair, "1.2", false, "x-ports cannot be written into a command"},
      {&SettingRow(TParamField::DataPort), "65535", true, ""},
      {&SettingRow(TParamField::DataPort), "10.0.0.1", false, "a port number 0..65535"},
      {&SettingRow(TParamField::Gateway), "10.0.0.1", true, ""},
      {&SettingRow(TParamField::Gateway), "10.0.0.01", false, "without leading zeros"},
      {&SettingRow(TParamField::Speed), "10.0.0.1", false, "one of 300"},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(std::string(k.row->Key) + "=" + k.value);
    std::string expected;
    EXPECT_EQ(CheckSettingValue(*k.row, k.value, expected), k.taken);
    EXPECT_NE(expected.find(k.expected), std::string::npos) << expected;
  }
}

// Every write by key goes by the row's kind and range, and a screen value
// goes only into a field that holds it: a number 0..255 kept in a byte
// takes neither 256 nor an address, from set or from the menu.
TEST(SettingsTable, WritesGoByTheRowsKind) {
  TSettingRow level = SettingRow(TParamField::TcpSetup);  // a byte of the record
  level.Kind = TSettingKind::Number;
  level.Key = "level";
  level.Choices = {};
  level.Low = 0;
  level.High = 255;
  struct {
    const TSettingRow* row;
    const char* value;
    bool written;
    std::string shown;  // the field as the menu shows it afterwards
  } cases[] = {
      {&level, "200", true, "200"},
      {&level, "256", false, "0"},
      {&level, "1.2.3.4", false, "0"},
      {&SettingRow(TParamField::DataPort), "65535", true, "65535"},
      {&SettingRow(TParamField::DataPort), "65536", false, "0"},
      {&SettingRow(TParamField::Gateway), "10.0.0.1", true, "10.0.0.1"},
      {&SettingRow(TParamField::Gateway), "10.0.0.01", false, ""},
      {&SettingRow(TParamField::Speed), "19200", true, "19200"},
      {&SettingRow(TParamField::Speed), "14400", false, "0"},
      {&SettingRow(TParamField::Parity), "e", true, "E"},
      {&SettingRow(TParamField::FlowControl), "rts/cts", true, "RTS/CTS"},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(std::string(k.row->Key) + "=" + k.value);
    TQuillboxParams p;
    EXPECT_EQ(WriteSettingValue(*k.row, k.value, p), k.written);
    EXPECT_EQ(SettingMenuText(*k.row, p), k.shown);
  }
  // What follows the row moves with it.
  TQuillboxParams p;
  ASSERT_TRUE(WriteSettingValue(SettingRow(TParamField::DownloadMethod), "RepBuf", p));
  EXPECT_EQ(p.VirtualTerminal, 1);
  ASSERT_TRUE(WriteSettingValue(SettingRow(TParamField::AccessAddress), "10.1.1.1", p));
  EXPECT_EQ(p.AccessMask, "10.1.1.1");
  // From the screen: what the byte cannot hold is not read.
  TQuillboxParams q;
  EXPECT_FALSE(TakeSettingValue(level, "300", q));
  EXPECT_TRUE(TakeSettingValue(level, "255", q));
  EXPECT_EQ(q.TcpSetup, 255);
}

// The sample record of the gallery and the tests is the table's: every row
// has a sample its menu reader takes, named when it has none.
TEST(SettingsTable, EveryRowHasASampleTheMenuReaderTakes) {
  for (const TSettingRow& row : SettingRows()) {
    TQuillboxParams p;
    EXPECT_TRUE(TakeSettingValue(row, row.Sample, p)) << row.JsonName << " has no usable sample";
  }
  const TQuillboxParams sample = SampleUnit();
  EXPECT_EQ(sample.Speed, 9600u);
  EXPECT_EQ(SettingMenuText(SettingRow(TParamField::DownloadMethod), sample), "RAW");
  EXPECT_EQ(sample.TcpSetup, 1);
}
