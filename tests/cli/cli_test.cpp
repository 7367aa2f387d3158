// qbsetup-cli's own rules: options, KEY=VALUE settings and the outputs.
#include "tools/qbsetup-cli/cli.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "language.h"

namespace {

// The tool's messages in English, as a user with an English locale reads them.
::testing::Environment* const kEnglish = ::testing::AddGlobalTestEnvironment(new TEnglishTexts);

using Args = std::vector<std::string>;

// Words are given in one vector with the options first: each option is followed by its value as a
// separate word, the first word that belongs to no option is the command, and what follows it
// lands in Arguments in the given order. --json stands alone, so --lang after it is still read as
// an option.
TEST(CliOptions, Accepted) {
  fleet::TOptions o;
  std::string error;
  ASSERT_TRUE(cli::ParseOptions({"--tcp", "10.0.0.5:9099", "--timeout", "500", "--json", "--lang",
                                 "sk", "set", "speed=19200", "parity=e"},
                                o, error))
      << error;
  EXPECT_TRUE(o.Tcp);
  EXPECT_EQ(o.Host, "10.0.0.5");
  EXPECT_EQ(o.Port, 9099);
  EXPECT_EQ(o.Timeout, 500);
  EXPECT_EQ(o.Language, "sk");
  EXPECT_EQ(o.Command, "set");
  EXPECT_EQ(o.Arguments, (Args{"speed=19200", "parity=e"}));
  // A fresh object, because the first parse has already changed Port and the other fields. What is
  // checked below comes from this command line and the defaults alone.
  fleet::TOptions d;
  ASSERT_TRUE(cli::ParseOptions({"--serial", "COM2", "--model", "metal", "show"}, d, error));
  // No port is given here, so 99 is the default a caller gets; metal is stored as model 1.
  EXPECT_EQ(d.Port, 99);
  EXPECT_EQ(d.Model, 1);
}

// Each row is a command line that must be refused, together with a piece of text the error must
// contain. Usually that is the offending word, such as h:70000, whose port is above 65535. Where
// something is absent, it is what the user has to add, such as KEY=VALUE after set. The last three
// rows are numeric host spellings: classic resolvers read a leading 0 as octal, so 010 would mean
// 8, and 0x as hexadecimal.
TEST(CliOptions, RefusedWithTheBadPartNamed) {
  struct {
    Args args;
    const char* named;
  } cases[] = {
      {{"show"}, "--tcp"},
      {{"--tcp", "h", "--serial", "COM1", "show"}, "--tcp"},
      {{"--tcp", "h:70000", "show"}, "h:70000"},
      {{"--tcp", ":99", "show"}, ":99"},
      {{"--tcp", "h", "--timeout", "fast", "show"}, "fast"},
      {{"--tcp", "h", "--model", "wood", "show"}, "wood"},
      {{"--tcp", "h", "--lang", "de", "show"}, "de"},
      {{"--tcp", "h", "--frobnicate", "show"}, "--frobnicate"},
      {{"--tcp", "h"}, "command"},
      {{"--tcp", "h", "dance"}, "dance"},
      {{"--tcp", "h", "set"}, "KEY=VALUE"},
      {{"--tcp", "h", "show", "extra"}, "extra"},
      {{"--tcp", "h", "erase-flash"}, "serial"},
      {{"--tcp", "h", "factory-defaults"}, "serial"},
      {{"--tcp"}, "--tcp"},
      // Numeric spellings the resolver reads its own way reach some unit.
      {{"--tcp", "127.0.71.010", "show"}, "127.0.71.010"},
      {{"--tcp", "0x7f.0.71.1:99", "show"}, "0x7f.0.71.1"},
      {{"--tcp", "2130724609", "show"}, "2130724609"},
  };
  // Options and error are new for every row, so a message left by an earlier row cannot satisfy
  // the search. The failure text uses args.back(), so a row needs at least one word.
  for (const auto& c : cases) {
    fleet::TOptions o;
    std::string error;
    EXPECT_FALSE(cli::ParseOptions(c.args, o, error)) << c.args.back();
    EXPECT_NE(error.find(c.named), std::string::npos) << error;
  }
}

// The process environment is shared by all tests of the program, so both variables are saved first
// and put back after the table has run.
TEST(CliOptions, LanguageDefaultFollowsTheLocaleAndAnExplicitLangWins) {
  // The values are copied into strings because setenv can invalidate the pointers getenv returned.
  // An unset variable is taken as empty, since building a string from a null pointer is not
  // allowed.
  const std::string lang = std::getenv("LANG") ? std::getenv("LANG") : "";
  const std::string language = std::getenv("LANGUAGE") ? std::getenv("LANGUAGE") : "";
  // For de:cs_CZ:en the list is walked from the left: de is not one of the tool's languages, cs_CZ
  // is, so the result is cz although LANG is German. With de:fr nothing matches and the result is
  // en, even under a Czech LANG.
  struct {
    const char* locale;
    const char* language;  // LANGUAGE
    const char* expected;
  } cases[] = {{"sk_SK.UTF-8", "", "sk"},
               {"en_GB.UTF-8", "", "en"},
               {"cs_CZ.UTF-8", "", "cz"},
               {"C.UTF-8", "", "en"},
               {"POSIX", "", "en"},
               {"de_AT.UTF-8", "", "en"},
               {"", "", "en"},
               // LANGUAGE as GNU programs read it: its first language of ours
               // wins, none of ours is English, and the C locale ignores it.
               {"en_GB.UTF-8", "sk:cs", "sk"},
               {"de_AT.UTF-8", "de:cs_CZ:en", "cz"},
               {"cs_CZ.UTF-8", "de:fr", "en"},
               {"cs_CZ.UTF-8", "en_US", "en"},
               {"C", "sk", "en"},
               {"C.UTF-8", "cs", "en"}};
  for (const auto& c : cases) {
    // The last argument 1 makes setenv overwrite the value of the previous row. Both variables are
    // set before the options object exists, so the default is taken from this row.
    setenv("LANG", c.locale, 1);
    setenv("LANGUAGE", c.language, 1);
    fleet::TOptions o;
    std::string error;
    ASSERT_TRUE(cli::ParseOptions({"--tcp", "h", "show"}, o, error)) << error;
    EXPECT_EQ(o.Language, c.expected) << c.locale << " LANGUAGE=" << c.language;
    // The same environment with --lang en: in the cs_CZ.UTF-8 row without LANGUAGE the default is
    // cz, yet the result must be en.
    fleet::TOptions chosen;
    ASSERT_TRUE(cli::ParseOptions({"--tcp", "h", "--lang", "en", "show"}, chosen, error));
    EXPECT_EQ(chosen.Language, "en") << c.locale;
  }
  setenv("LANG", lang.c_str(), 1);
  setenv("LANGUAGE", language.c_str(), 1);
  fleet::TOptions czech;
  std::string error;
  ASSERT_TRUE(cli::ParseOptions({"--tcp", "h", "--lang", "cs", "show"}, czech, error)) << error;
  EXPECT_EQ(czech.Language, "cz") << "cs, the locale's code, is Czech";
}

// Each bad setting is parsed alone, so the error can only be about it, and must name both the key
// and the value.
TEST(CliSettings, BadKeysAndValuesNamed) {
  const char* cases[] = {"speed=fast", "speed=12345", "speed=14400", "speed=0", "databits=9",
                         "parity=X", "parity=NO", "stopbits=3", "flow=maybe", "ip=1.2.3",
                         "ip=1.2.3.4.5", "mask=256.0.0.0", "gateway=", "port=65536", "access=any",
                         "tcpsetup=maybe", "download=Off", "colour=red", "speed",
                         // The unit compares the filter's address as text.
                         "access=01.2.3.4", "ip=10.0.0.010", "mask=255.255.00.0",
                         // An address is no number.
                         "speed=1.2.3.4", "port=1.2.3.4", "databits=1.2.3.4"};
  for (const char* c : cases) {
    std::vector<fleet::TSetting> s;
    std::string error;
    EXPECT_FALSE(fleet::ParseSettings({c}, s, error)) << c;
    std::string arg = c;
    // Without an equals sign find returns npos, and npos + 1 wraps to 0, so value becomes the
    // whole argument. For gateway= the value is empty and is found in any text, which leaves the
    // key check below to decide.
    std::string value = arg.substr(arg.find('=') + 1);
    EXPECT_NE(error.find(arg.find('=') == std::string::npos ? arg : value), std::string::npos)
        << error;
    EXPECT_NE(error.find(arg.substr(0, arg.find('='))), std::string::npos) << error;
  }
}

// Letter case in a value does not matter, as in parity=m, flow=XOn/XOff and tcpsetup=ON. The ends
// of the ranges are included: ports 0 and 65535, and addresses of all zeros or all 255.
TEST(CliSettings, EveryValueTheDeviceOffersIsTaken) {
  const char* cases[] = {
      "speed=300",    "speed=600",   "speed=1200",       "speed=2400",  "speed=4800",
      "speed=9600",   "speed=19200", "speed=38400",      "speed=57600", "speed=115200",
      "databits=7",   "parity=m",    "parity=S",         "stopbits=2",  "flow=XOn/XOff",
      "flow=enqack",  "port=0",      "port=65535",       "ip=0.0.0.0",  "gateway=255.255.255.255",
      "download=rAw", "tcpsetup=ON", "access=10.0.0.100"};
  for (const char* c : cases) {
    std::vector<fleet::TSetting> s;
    std::string error;
    EXPECT_TRUE(fleet::ParseSettings({c}, s, error)) << c << ": " << error;
  }
}

// Parsing turns the words into a list of settings, and ApplySettings then writes them into
// Required of the connection, where the numeric codes below are checked.
TEST(CliSettings, AppliedToTheRequest) {
  std::vector<fleet::TSetting> s;
  std::string error;
  ASSERT_TRUE(fleet::ParseSettings(
      {"download=raw", "speed=19200", "databits=7", "parity=e", "stopbits=2", "flow=rts/cts",
       "port=2101", "access=10.0.0.9", "ip=10.0.0.2", "tcpsetup=off"},
      s, error));
  TQuillboxConnection c;
  // Serial mode, because ip and tcpsetup are refused over a network link unless the options allow
  // it.
  c.SerialMode = true;
  fleet::TOptions o;
  ASSERT_TRUE(fleet::ApplySettings(s, o, c, error)) << error;
  const TQuillboxParams& r = c.Required;
  EXPECT_EQ(r.DownloadMethod, 1);
  EXPECT_EQ(r.VirtualTerminal, 0);
  EXPECT_EQ(r.Speed, 19200u);
  EXPECT_EQ(r.DataBits, 7u);
  // The letter is stored in upper case whatever case was typed.
  EXPECT_EQ(r.Parity, 'E');
  EXPECT_EQ(r.StopBits, 2u);
  EXPECT_EQ(r.FlowControl, 1);
  EXPECT_EQ(r.DataPort, 2101);
  EXPECT_EQ(r.AccessAddress, "10.0.0.9");
  // One access setting fills two fields: the mask becomes the address itself.
  EXPECT_EQ(r.AccessMask, "10.0.0.9");
  EXPECT_EQ(r.IpAddress, "10.0.0.2");
  EXPECT_EQ(r.TcpSetup, 0);
}

// Refusals that depend on the link or the device. Parsing must succeed in each case, so the
// refusal comes from ApplySettings, which knows the connection.
TEST(CliSettings, LinkAndDeviceRules) {
  std::string error;
  TQuillboxConnection tcp;
  tcp.SerialMode = false;
  fleet::TOptions o;
  for (const char* arg : {"ip=10.0.0.2", "mask=255.0.0.0", "gateway=10.0.0.1", "tcpsetup=off"}) {
    std::vector<fleet::TSetting> s;
    ASSERT_TRUE(fleet::ParseSettings({arg}, s, error));
    EXPECT_FALSE(fleet::ApplySettings(s, o, tcp, error)) << arg;
  }
  fleet::TOptions allowed;
  // With both of these set, the same kind of network changes pass over TCP, here two in one
  // request.
  allowed.NetChanges = allowed.Yes = true;
  std::vector<fleet::TSetting> s;
  ASSERT_TRUE(fleet::ParseSettings({"ip=10.0.0.2", "tcpsetup=off"}, s, error));
  EXPECT_TRUE(fleet::ApplySettings(s, allowed, tcp, error)) << error;

  TQuillboxConnection noOptions;
  // Both words are valid for flow, but a device that does not offer them makes the request fail.
  noOptions.HeartBeatSupport = noOptions.EnqAckSupport = TOffer::NotOffered;
  for (const char* arg : {"flow=heartbeat", "flow=enqack"}) {
    std::vector<fleet::TSetting> f;
    ASSERT_TRUE(fleet::ParseSettings({arg}, f, error));
    EXPECT_FALSE(fleet::ApplySettings(f, o, noOptions, error)) << arg;
  }
}

// FormatChangeDetails is given the change result and the values read back. With nothing in Differ
// or Unseen it returns an empty text.
TEST(CliSettings, FieldsTheDeviceDidNotTake) {
  std::vector<fleet::TSetting> s;
  std::string error;
  ASSERT_TRUE(fleet::ParseSettings(
      {"speed=19200", "parity=e", "flow=rts/cts", "download=RepBuf", "access=10.0.0.9"}, s, error));
  TQuillboxConnection c;
  fleet::TOptions o;
  ASSERT_TRUE(fleet::ApplySettings(s, o, c, error)) << error;
  TChangeResult r;
  r.Requested = c.Required;
  TQuillboxParams shown = r.Requested;
  EXPECT_EQ(fleet::FormatChangeDetails(r, shown), "");

  // The read-back values are changed here and the matching fields entered in Differ by hand;
  // parity stays equal but goes into Unseen, so it is reported as unverified instead of passing as
  // confirmed. Fields without a key of their own appear under the key that sets them: the terminal
  // under download, the mask under access.
  shown.Speed = 9600;
  shown.FlowControl = 0;
  shown.VirtualTerminal = 0;  // method taken, terminal not
  shown.AccessMask = "0.0.0.0";
  r.Differ = {TParamField::Speed, TParamField::FlowControl, TParamField::VirtualTerminal,
              TParamField::AccessMask};
  r.Unseen = {TParamField::Parity};
  EXPECT_EQ(fleet::FormatChangeDetails(r, shown),
            "speed: requested 19200, the device shows 9600\n"
            "flow: requested rts/cts, the device shows none\n"
            "download: requested virtual terminal On, the device shows virtual terminal Off\n"
            "access: requested mask 10.0.0.9, the device shows mask 0.0.0.0\n"
            "parity: requested E, not shown by the device: unverified\n");
}

TEST(CliOutput, ScriptJsonAndTable) {
  // A tab is printed as a backslash and t, so it stays visible, and a carriage return ends the
  // line as a newline.
  EXPECT_EQ(cli::FormatScript("&B19200\t&PE\t\rR\r"), "&B19200\\t&PE\\t\nR\n");
  EXPECT_EQ(cli::FormatScript(""), "");
  TQuillboxConnection c;
  // The quote must come out escaped and byte 9A as the two UTF-8 bytes C5 A1, since JSON text is
  // UTF-8.
  c.Current.Firmware = "HW 2 \"x\" \x9A";  // a quote and a Windows-1250 letter
  c.Current.Speed = 9600;
  c.Current.Parity = 'N';
  c.Current.DownloadMethod = 2;
  c.Current.FlowControl = 3;
  // An offer is written in two forms: true or false under the key in lower case, 1 or -1 under the
  // record's name.
  c.HeartBeatSupport = TOffer::Offered;
  c.EnqAckSupport = TOffer::NotOffered;
  c.CurrentShown = TFieldSet::All();
  // A field not shown must become null in JSON and unknown in the table, not the number the record
  // happens to hold.
  c.CurrentShown.Remove(TParamField::DataBits);  // a firmware without the line
  std::string json = fleet::FormatJson(c);
  // The search is case-sensitive, so the two spellings are two separate keys and both must be
  // null.
  EXPECT_NE(json.find("\"DataBits\": null"), std::string::npos) << json;
  EXPECT_NE(json.find("\"databits\": null"), std::string::npos) << json;
  // The keys of set in the words set takes, then the record's names.
  for (const char* part : {"{\"firmware\": \"HW 2 \\\"x\\\" \xC5\xA1\"",
                           "\"speed\": 9600",
                           "\"parity\": \"N\"",
                           "\"download\": \"RepBuf\"",
                           "\"flow\": \"heartbeat\"",
                           "\"tcpsetup\": \"off\"",
                           "\"heartbeat-support\": true",
                           "\"enqack-support\": false",
                           "\"x-ports\": \"0.0\"",
                           "\"access-mask\": \"\"",
                           "\"Firmware\": \"HW 2 \\\"x\\\" \xC5\xA1\"",
                           "\"Speed\": 9600",
                           "\"Parity\": \"N\"",
                           "\"DownloadMethod\": \"RepBuf\"",
                           "\"FlowControl\": \"XOn/XOff with HeartBeat\"",
                           "\"TcpSetup\": \"Off\"",
                           "\"HeartBeatSupport\": 1",
                           "\"EnqAckSupport\": -1",
                           "\"XPortLow\": 0",
                           "\"AccessMask\": \"\""})
    EXPECT_NE(json.find(part), std::string::npos) << part << "\n" << json;
  std::string table = fleet::FormatTable(c);
  EXPECT_NE(table.find("speed              9600\n"), std::string::npos) << table;
  EXPECT_NE(table.find("databits           unknown\n"), std::string::npos) << table;
  EXPECT_EQ(table.find("Speed"), std::string::npos) << "the table has the keys alone\n" << table;
}

}  // namespace

// The attached form splits at the equals sign, so the colon of host and port stays in the value.
// The equals sign in speed=19200 is left alone, as that word follows the command.
TEST(CliOptions, EveryOptionTakesItsValueAttachedToo) {
  fleet::TOptions o;
  std::string error;
  ASSERT_TRUE(cli::ParseOptions(
      {"--tcp=10.0.0.5:9099", "--timeout=500", "--lang=en", "--json", "set", "speed=19200"}, o,
      error))
      << error;
  EXPECT_EQ(o.Host, "10.0.0.5");
  EXPECT_EQ(o.Port, 9099);
  EXPECT_EQ(o.Timeout, 500);
  EXPECT_EQ(o.Language, "en");
  EXPECT_EQ(o.Arguments, std::vector<std::string>{"speed=19200"});
  // A flag given a value is refused, not silently accepted with the value dropped.
  fleet::TOptions flag;
  EXPECT_FALSE(cli::ParseOptions({"--tcp", "10.0.0.5", "--json=yes", "show"}, flag, error));
  EXPECT_NE(error.find("--json takes no value"), std::string::npos) << error;
}
