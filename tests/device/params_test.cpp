// The settings record: reading menu screens, comparing, deriving the request,
// what a sent line is assumed to change, the address test and the change
// scripts.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "device/change_check.h"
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

// The record stores codes where the screen shows words: RepBuf is read as 2, XOn/XOff as 2, On as
// 1, and None as the letter N.
TEST(ParseMenu, FullScreenFillsEveryField) {
  TQuillboxParams p;
  ParseMenuInto(Screen(), p);
  // The text in front of HW is dropped, and so are the blanks and stars that pad the end of the
  // header line.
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
  // Becomes the last part of the test's name through the generator at the end of the
  // instantiation, so it has to be unique and made of letters and digits.
  const char* name;
  std::string line;
  // A plain function pointer, so the lambdas cannot capture anything; each check compares with
  // literal values that come from the baseline screen.
  void (*check)(const TQuillboxParams&);
};

class ParseLine : public ::testing::TestWithParam<LineCase> {};

// Parses twice into the same record. The first pass fills it from the full screen, the second sees
// a single line framed by a CR and the prompt. A Keeps case therefore shows that a value which
// cannot be read leaves the old one in place instead of resetting it.
TEST_P(ParseLine, ChangesOnlyWhatItCanRead) {
  TQuillboxParams p;
  ParseMenuInto(Screen(), p);
  ParseMenuInto("\r" + GetParam().line + "\rVEV51> ", p);
  GetParam().check(p);
}

// Numbers are taken whole or not at all: 70000, 21a and -5 leave the old value. A port pair is
// also one unit: 5.70000 has a good first half, yet neither half is stored, which the sum of the
// two halves shows by staying 0. Addresses are different: the parser stores nonsense as it stands
// and skips just an empty value. In the header, the text from the last HW counts, so HW 1 and HW
// 3.2 gives HW 3.2.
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
                   // The number before the dot goes to the low half and the one after it to the
                   // high half, so 10.20 must not arrive swapped.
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
  // Parsed once and copied for each input, so that damage done by one input cannot carry over to
  // the next.
  ParseMenuInto(Screen(), before);
  // The input with the NUL needs its length, 17, because a C string would end at the NUL: 13
  // characters before it, the NUL, then 00 and a CR. Its literal is split after \0 since \000
  // would be read as one octal escape. If the NUL ended the value, the speed would become 96. The
  // cut after 200 characters falls inside the Data bits line, so the speed line before it is still
  // complete.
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
    // Holds for both kinds of input: those with no usable speed, where the old 9600 stays, and the
    // shortened screen, which states 9600 itself.
    EXPECT_EQ(p.Speed, 9600u);
    EXPECT_EQ(p.DownloadMethod, before.DownloadMethod);
  }
}

// The result is a level, not a count: 0 for no difference that matters, 1 for a difference in the
// plain settings, 2 for one in the other group. The third argument decides to which group TcpSetup
// belongs.
TEST(CompareParams, Groups) {
  TQuillboxParams a;
  ParseMenuInto(Screen(), a);
  TQuillboxParams b = a;
  EXPECT_EQ(CompareParams(a, b, false), 0);
  // Firmware and MAC address identify the unit and are not settings, so a difference in them still
  // compares as 0.
  b.Firmware = "other";
  b.MacAddress = "other";
  EXPECT_EQ(CompareParams(a, b, false), 0);
  b = a;
  // The same single difference gives 1 with the flag set and 2 without it.
  b.TcpSetup = 0;
  EXPECT_EQ(CompareParams(a, b, true), 1);
  EXPECT_EQ(CompareParams(a, b, false), 2);
  b = a;
  b.Speed = 19200;
  EXPECT_EQ(CompareParams(a, b, false), 1);
  // The record is not reset here, so speed and port pair differ together; the higher level, 2,
  // wins over the 1 that the speed gave alone.
  b.XPortHigh = 1;
  EXPECT_EQ(CompareParams(a, b, false), 2);
}

// The request is not a plain copy of the record. Method 0 turns into 2, the virtual terminal
// follows the method, the access mask is replaced by the access address, and both port pairs go to
// zero.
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
  // Set against the method: with method 1 the derived value must be 0, whatever the record held.
  s.VirtualTerminal = 1;
  EXPECT_EQ(DerivedRequest(s).VirtualTerminal, 0);
}

// The two setters change a second field as well. Code that assigns DownloadMethod or AccessAddress
// directly does not get this, and has to set the follower itself.
TEST(ParamsRecord, FollowersMoveWithTheirField) {
  TQuillboxParams p;
  p.SetDownloadMethod(2);
  EXPECT_EQ(p.VirtualTerminal, 1) << "RepBuf switches the virtual terminal on";
  p.SetDownloadMethod(1);
  EXPECT_EQ(p.VirtualTerminal, 0);
  // A different mask is put in first, so the last check can pass only if the setter overwrites it.
  p.AccessMask = "255.255.255.0";
  p.SetAccessAddress("10.1.2.3");
  EXPECT_EQ(p.AccessAddress, "10.1.2.3");
  EXPECT_EQ(p.AccessMask, "10.1.2.3");
}

// A group may have at most three digits and a value up to 255, and none may be empty. Signs,
// letters and text after the last digit make the address invalid.
TEST(IsIPv4, Table) {
  struct {
    const char* text;
    bool ok;
  } cases[] = {{"192.168.1.10", true},    {"1.2.3.4.5", true},   {"0.0.0.0", true},
               {"255.255.255.255", true}, {"1.2.3", false},      {"256.1.1.1", false},
               {"1..2.3", false},         {"1234.1.1.1", false}, {"", false},
               {"a.b.c.d", false},        {"1.2.3.4x", false},   {"-1.2.3.4", false}};
  // The text is added to the failure message because the whole table shares this one expectation.
  for (const auto& c : cases) EXPECT_EQ(IsIPv4(c.text), c.ok) << c.text;
}

// Takes a line that was sent and updates the current record as if the device had accepted it. The
// result counts recognised tokens, which is not the same as the number of values stored.
TEST(ApplyLastLine, TakesValuesAndCountsTokens) {
  TQuillboxParams cur, req;
  req.Speed = 19200;
  req.Parity = 'E';
  req.FlowControl = 3;
  // Four tokens give 3; the checks below cover the three values that arrive. The digit in &C4 is
  // one above the record's own code, so it ends up as flow control 3.
  EXPECT_EQ(ApplyLastLineTo("&B19200\t&PE\t&C4\t%S0\t", req, cur), 3);
  EXPECT_EQ(cur.Speed, 19200u);
  EXPECT_EQ(cur.Parity, 'E');
  EXPECT_EQ(cur.FlowControl, 3);
  // The R directly behind the address is a command of its own and must not become part of the
  // stored gateway.
  EXPECT_EQ(ApplyLastLineTo("G10.0.0.1R", req, cur), 1);
  EXPECT_EQ(cur.Gateway, "10.0.0.1");
  EXPECT_EQ(ApplyLastLineTo("I300.0.0.1R", req, cur), 1);  // counted, not taken
  // The record began with an empty address, so an invalid one leaves it empty.
  EXPECT_EQ(cur.IpAddress, "");
  // The lower-case clearing commands count as 0, unlike their upper-case partners.
  EXPECT_EQ(ApplyLastLineTo("m0.0.0.0g0.0.0.0", req, cur), 0);
  EXPECT_EQ(ApplyLastLineTo("x0.0", req, cur), 0);
  // The same kind of command without a trailing R is read just as well.
  EXPECT_EQ(ApplyLastLineTo("W10.1.1.1", req, cur), 1);
  EXPECT_EQ(cur.AccessAddress, "10.1.1.1");
}

// A CR ends a line and does not open another, so R with and without it both count as 1. The tab
// between settings does not split a line, which is why the last script counts 2.
TEST(ScriptLineCount, Table) {
  EXPECT_EQ(ScriptLineCount(""), 0);
  EXPECT_EQ(ScriptLineCount("R"), 1);
  EXPECT_EQ(ScriptLineCount("R\r"), 1);
  EXPECT_EQ(ScriptLineCount("&B1\t\rR\r"), 2);
}

// Change scripts: a record as the device shows it, one change, the script.
struct ScriptCase {
  const char* name;
  // True for the cable, false for TCP. Over TCP the script also carries R, either on a line of its
  // own or attached to an address command.
  bool serial;
  // Permission to change gateway, mask and address over TCP. Over the cable it makes no
  // difference: the NetworkSerial case passes false and its three lines are still sent.
  bool netChanges;
  // Applied to the derived request, not to the current record.
  void (*change)(TQuillboxParams&);
  // Compared character by character, including tabs and CRs. An empty script means there is
  // nothing to send, and then no R is written either.
  std::string script;
};

// The instantiated suite is called Cases/ChangeScript, so the plain tests named ChangeScript
// further down form a separate suite and need no fixture.
class ChangeScript : public ::testing::TestWithParam<ScriptCase> {};

TEST_P(ChangeScript, Table) {
  TQuillboxParams cur;
  ParseMenuInto(Screen(), cur);
  // Deriving has to come before the change. The other way round, the derivation would set the port
  // pairs back to zero and the PairsTcp case would lose its 5. For the baseline screen the derived
  // request equals the current record in what is sent, so the two Nothing cases stay empty.
  TQuillboxParams req = DerivedRequest(cur);
  GetParam().change(req);
  EXPECT_EQ(BuildChangeScript(cur, req, GetParam().serial, GetParam().netChanges),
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
                                   // The setter also turns the virtual terminal off, which is
                                   // where V0 in the expected script comes from.
                                   r.SetDownloadMethod(1);
                                   r.Speed = 300;
                                   r.DataBits = 7;
                                   r.Parity = 'O';
                                   r.StopBits = 2;
                                   // Record code 1 is sent as &C2, the same shift by one that the
                                   // last-line test reads back.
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
                                   // Three changes without permission produce an empty script, not
                                   // a lone R.
                                   r.Gateway = "10.0.0.1";
                                   r.SubnetMask = "255.0.0.0";
                                   r.IpAddress = "10.0.0.2";
                                 },
                                 ""},
                      ScriptCase{"NetworkSerial", true, false,
                                 [](TQuillboxParams& r) {
                                   // The same three changes as in the case before, now over the
                                   // cable: gateway, mask, address, one line each, with no
                                   // clearing and no R.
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
                                   // The settings line goes out before the address line, and the R
                                   // behind the address takes the place of a separate R line.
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
  EXPECT_EQ(BuildChangeScript(cur, req, false, false), "n0.0.0.0w0.0.0.0\rR\r");
}

// No change is asked for here; the difference arises because the derivation clears both pairs. A
// record holding 3.0 and 0.9 therefore yields x0.0 and y0.0, each on its own line.
TEST(ChangeScript, FirstChangeClearsNonZeroPairs) {
  TQuillboxParams cur;
  ParseMenuInto(Screen() + "", cur);
  cur.XPortLow = 3;
  cur.YPortHigh = 9;
  TQuillboxParams req = DerivedRequest(cur);
  EXPECT_EQ(BuildChangeScript(cur, req, true, true), "x0.0\ry0.0\r");
}

}  // namespace

TEST(ChangeCheck, FieldsSentAndNotTaken) {
  TQuillboxParams cur;
  ParseMenuInto(Screen(), cur);
  // A plain copy instead of a derived request, so the differences are exactly the four made below.
  TQuillboxParams req = cur;
  req.Speed = 19200;
  req.Parity = 'E';
  req.Gateway = "192.168.1.254";
  req.XPortLow = 4;
  using F = TParamField;
  // The expected lists are vectors, so the order of the fields is checked along with their
  // presence.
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
  // Only fields that were sent are looked at, so a difference in some other field would not be
  // reported as refused.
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
  // The access address was changed after the earlier checks, on top of the speed, parity, gateway
  // and pair changes, so this call sees them together. Touched fields include those the script
  // rewrites although their value is the same in both records, here the subnet mask.
  const TFieldSet tcp = FieldsTouched(cur, req, false, true);
  for (F f : {F::Gateway, F::SubnetMask, F::AccessAddress, F::AccessMask, F::Speed})
    EXPECT_TRUE(tcp.Has(f)) << static_cast<int>(f);
  EXPECT_FALSE(tcp.Has(F::IpAddress));
  const TFieldSet serial = FieldsTouched(cur, req, true, true);
  EXPECT_FALSE(serial.Has(F::SubnetMask)) << "the cable sets the gateway alone";
  // Without permission the gateway is not sent over TCP, so nothing clears the mask.
  EXPECT_FALSE(FieldsTouched(cur, req, false, false).Has(F::SubnetMask));
}

TEST(ChangeCheck, ScreenTellsWhichFieldsItShowed) {
  TQuillboxParams p;
  // The result tells which fields the text really showed. The record alone cannot tell, because a
  // field that was not read keeps its old value.
  const TFieldSet all = ParseMenuInto(Screen(), p);
  for (TParamField f : ComparedFields()) EXPECT_TRUE(all.Has(f)) << static_cast<int>(f);
  // A firmware without the speed line, and one whose port pair does not
  // parse: neither is shown, and the record keeps what it had.
  std::string screen = Screen();
  for (const char* label : {"&B: Speed", "X: Port"}) {
    std::size_t at = screen.find(label);
    ASSERT_NE(at, std::string::npos) << label;
    // Erases from the label through the CR that ends its line, so the neighbouring lines stay
    // whole.
    screen.erase(at, screen.find('\r', at) + 1 - at);
  }
  // Brings the port line back without a dot: the label is there, but the pair cannot be read and
  // must not count as shown.
  screen += "\rX: Port 10\r";
  TQuillboxParams q;
  // A known start value, so the last check proves that the parse did not write the speed.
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
  // Two different halves reveal a swap, and 65535 is the largest value a 16-bit port can have.
  full.XPortLow = 7;
  full.XPortHigh = 65535;
  full.Parity = 'E';
  std::string screen = "\r";
  // Builds a menu from the table's own labels and texts, so a row whose text the parser does not
  // understand shows up as a missing field or a differing record.
  for (const TSettingRow& row : SettingRows())
    screen += std::string(row.Label) + "  " + SettingMenuText(row, full) + "\r";
  TQuillboxParams read;
  const TFieldSet shown = ParseMenuInto(screen + "VEV51> ", read);
  EXPECT_EQ(shown, TFieldSet::All());
  EXPECT_EQ(read, full);
  std::vector<std::string_view> commands;
  for (const TSettingRow& row : SettingRows()) {
    // A row has a script step above zero exactly when it has a command; one without the other
    // fails here.
    EXPECT_EQ(row.ScriptStep > 0, !row.Command.empty()) << row.JsonName;
    if (row.Command.empty()) continue;
    // Counted before the command is added, so a hit means that an earlier row already uses it.
    EXPECT_EQ(std::count(commands.begin(), commands.end(), row.Command), 0) << row.Command;
    commands.push_back(row.Command);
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
