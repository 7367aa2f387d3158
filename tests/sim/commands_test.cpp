// The device's command interpreter, screens and state file, without I/O.
#include "sim/commands.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <sstream>

#include "device/settings_table.h"
#include "screen_reader.h"
#include "sim/device.h"
#include "sim/screen.h"
#include "sim/state_file.h"
#include "support/temp_dir.h"

namespace qbsim {
namespace {

// Ends every line with CR LF, the last one included, so the result reads like text sent to a
// terminal. A test can append the prompt after it as a last line with no ending. An empty list
// gives an empty string.
std::string Joined(const std::vector<std::string>& lines) {
  std::string text;
  for (const auto& line : lines) text += line + "\r\n";
  return text;
}

// Each row runs one command on a fresh config and reads back the field it should have changed. No
// row can pass because of what an earlier row set.
TEST(SimCommands, EveryCommandSetsItsField) {
  struct Case {
    const char* line;
    // Turns the field into text, so numbers, characters and addresses share one expected column.
    // The lambdas capture nothing, which is what lets them convert to this plain function pointer.
    std::string (*read)(const DeviceConfig&);
    const char* expected;
  };
  const Case cases[] = {
      {"&F2", [](const DeviceConfig& c) { return std::to_string(c.DownloadMethod); }, "2"},
      {"V1", [](const DeviceConfig& c) { return std::to_string(c.VirtualTerminal); }, "1"},
      {"&B19200", [](const DeviceConfig& c) { return std::to_string(c.Speed); }, "19200"},
      {"&D7", [](const DeviceConfig& c) { return std::to_string(c.DataBits); }, "7"},
      {"&PE", [](const DeviceConfig& c) { return std::string(1, c.Parity); }, "E"},
      {"&po", [](const DeviceConfig& c) { return std::string(1, c.Parity); }, "O"},
      {"&S2", [](const DeviceConfig& c) { return std::to_string(c.StopBits); }, "2"},
      {"&C2", [](const DeviceConfig& c) { return std::to_string(c.FlowControl); }, "1"},
      {"&C5", [](const DeviceConfig& c) { return std::to_string(c.FlowControl); }, "4"},
      {"J1024", [](const DeviceConfig& c) { return std::to_string(c.DataPort); }, "1024"},
      {"%S0", [](const DeviceConfig& c) { return std::to_string(c.TcpSetup); }, "0"},
      {"I10.0.0.5", [](const DeviceConfig& c) { return c.IpAddress; }, "10.0.0.5"},
      {"I010.000.0.5", [](const DeviceConfig& c) { return c.IpAddress; }, "10.0.0.5"},
      {"M255.255.0.0", [](const DeviceConfig& c) { return c.SubnetMask; }, "255.255.0.0"},
      {"G10.0.0.1", [](const DeviceConfig& c) { return c.Gateway; }, "10.0.0.1"},
      {"W10.0.0.9", [](const DeviceConfig& c) { return c.AccessAddress; }, "10.0.0.9"},
      {"N10.0.0.9", [](const DeviceConfig& c) { return c.AccessMask; }, "10.0.0.9"},
      {"m0.0.0.0g0.0.0.0", [](const DeviceConfig& c) { return c.SubnetMask + "/" + c.Gateway; },
       "0.0.0.0/0.0.0.0"},
      {"x10.20",
       [](const DeviceConfig& c) {
         // Joins both ends of the range, so one expected string catches a swapped or missing end.
         return std::to_string(c.XPortLow) + "." + std::to_string(c.XPortHigh);
       },
       "10.20"},
      {"y0.65535",
       [](const DeviceConfig& c) {
         return std::to_string(c.YPortLow) + "." + std::to_string(c.YPortHigh);
       },
       "0.65535"},
  };
  Hardware hw;
  for (const Case& c : cases) {
    DeviceConfig config;
    // Matches no expected gateway in the table, so the G and g rows pass only if the command
    // really writes the field.
    config.Gateway = "10.9.9.9";
    LineOutcome out = RunCommandLine(c.line, config, hw);
    EXPECT_EQ(out.error, "") << c.line;
    EXPECT_TRUE(out.settingsApplied) << c.line;
    EXPECT_FALSE(out.restart) << c.line;
    EXPECT_EQ(c.read(config), c.expected) << c.line;
  }
}

// Commands follow each other without a separator, so the interpreter has to see where a value
// ends: 19200 stops at the next &, and the address in the second line stops at R.
TEST(SimCommands, SeveralCommandsOnOneLineApplyInOrder) {
  DeviceConfig config;
  LineOutcome out = RunCommandLine("&B19200&PE&D7&S2", config, Hardware{});
  EXPECT_EQ(out.error, "");
  EXPECT_EQ(config.Speed, 19200u);
  EXPECT_EQ(config.Parity, 'E');
  EXPECT_EQ(config.DataBits, 7u);
  EXPECT_EQ(config.StopBits, 2u);

  // A restart at the end of a network line, the way the program sends it.
  out = RunCommandLine("G192.168.7.1R", config, Hardware{});
  EXPECT_EQ(out.error, "");
  EXPECT_TRUE(out.restart);
  EXPECT_EQ(config.Gateway, "192.168.7.1");
}

// The list covers values outside a fixed set (&B12345), digits just past either end (&C0 and &C6
// around 1 to 5), ports of 0 or above 65535, addresses with a missing, empty or too large part, a
// port range with one number, unknown commands, and commands with no value.
TEST(SimCommands, BadCommandStopsTheLineButKeepsWhatCameBefore) {
  const char* bad[] = {"&B12345", "&D9", "&PX",    "&S3",        "&C6",     "&C0", "J0",
                       "J70000",  "%S2", "I1.2.3", "I256.1.1.1", "I1..2.3", "x10", "x70000.1",
                       "&F3",     "V2",  "D1",     "Q",          "&Z1",     "&",   "&B"};
  for (const char* line : bad) {
    DeviceConfig config;
    LineOutcome out = RunCommandLine(line, config, Hardware{});
    EXPECT_NE(out.error, "") << line;
    // Comparing the whole config also catches a half-done write: x70000.1 must not leave its valid
    // second number behind.
    EXPECT_TRUE(config == DeviceConfig{}) << line;
  }
  // The speed is applied, &D9 fails, and &S2 is never reached, so the stop bits keep their default
  // of 1. A failed line is not rolled back.
  DeviceConfig config;
  LineOutcome out = RunCommandLine("&B19200&D9&S2", config, Hardware{});
  EXPECT_NE(out.error, "");
  EXPECT_EQ(config.Speed, 19200u);
  EXPECT_EQ(config.StopBits, 1u);
}

// A refused key makes a well-formed command fail as a bad one would: the line stops there, and
// earlier commands stay applied.
TEST(SimCommands, RefusedKeyKeepsItsValueAndStopsTheLine) {
  struct Case {
    // May be a setting's word, such as speed, or its command in either case, such as &b.
    // RefusableKey turns both into the key that RunCommandLine takes in its list of refused keys.
    const char* fault;  // as given to --fault refuse=
    const char* line;
    const char* shown;  // in the error text
  };
  const Case cases[] = {
      {"speed", "&B19200", "&B19200"},
      {"&b", "&D7&B19200", "&B19200"},
      {"parity", "&PE", "&PE"},
      {"ip", "I10.0.0.5", "I10.0.0.5"},
      {"%S", "%S0", "%S0"},
      {"mask", "m0.0.0.0g0.0.0.0", "m0.0.0.0"},
  };
  for (const Case& c : cases) {
    std::string key = RefusableKey(c.fault);
    // An empty key means the name was not recognised. Going on would run the line with nothing
    // properly refused, so the test ends here.
    ASSERT_NE(key, "") << c.fault;
    DeviceConfig config;
    LineOutcome out = RunCommandLine(c.line, config, Hardware{}, {key});
    EXPECT_NE(out.error.find(c.shown), std::string::npos) << c.fault << ": " << out.error;
    DeviceConfig expected;
    // Only the &b row has a command ahead of the refused one, and that command must still take
    // effect.
    if (std::string_view(c.line).starts_with("&D7")) expected.DataBits = 7;
    EXPECT_TRUE(config == expected) << c.fault;
  }
  // The flow-control query is no setting and still answers.
  DeviceConfig config;
  EXPECT_EQ(RunCommandLine("&C?", config, Hardware{}, {"&C"}).error, "");
  // Names that match no setting, the empty one included, give an empty key rather than an error.
  EXPECT_EQ(RefusableKey("Q"), "");
  EXPECT_EQ(RefusableKey(""), "");
}

// Two flow-control choices depend on the hardware: &C4 needs heartBeat and &C5 needs enqAck.
// Without them the command is refused and the choice is missing from the screens, while &C3 works
// either way.
TEST(SimCommands, FlowControlOptionsFollowTheFirmware) {
  Hardware plain;
  plain.heartBeat = false;
  plain.enqAck = false;
  DeviceConfig config;
  EXPECT_NE(RunCommandLine("&C4", config, plain).error, "");
  EXPECT_NE(RunCommandLine("&C5", config, plain).error, "");
  EXPECT_EQ(RunCommandLine("&C3", config, plain).error, "");

  std::string withOptions = Joined(FlowMenuLines(config, Hardware{}));
  EXPECT_NE(withOptions.find(kFlowMenuTitle), std::string::npos);
  EXPECT_NE(withOptions.find("XOn/XOff with HeartBeat"), std::string::npos);
  EXPECT_NE(withOptions.find("Enq/Ack (Rx only)"), std::string::npos);
  // The flow menu and the main menu are searched together, so neither may name a choice this
  // hardware lacks.
  std::string without = Joined(FlowMenuLines(config, plain)) + Joined(MenuLines(config, plain, 0));
  EXPECT_EQ(without.find("XOn/XOff with HeartBeat"), std::string::npos);
  EXPECT_EQ(without.find("Enq/Ack (Rx only)"), std::string::npos);
}

// Covers the commands that do something other than store one setting: reset, flash erase, the
// flow-control query and restart.
TEST(SimCommands, SpecialCommandsAndFactoryReset) {
  DeviceConfig config;
  config.MacAddress = "00:11:22:33:44:55";
  // Moves several settings off their defaults first, so that the reset has something to undo.
  RunCommandLine("&B38400I10.1.1.1%S0", config, Hardware{});
  LineOutcome out = RunCommandLine("D0", config, Hardware{});
  ASSERT_EQ(out.replies.size(), 1u);
  EXPECT_EQ(out.replies[0].text, "Reset config O.K.");
  // The reset restores every setting but keeps the MAC address, which is why FactoryConfig is
  // given it.
  EXPECT_TRUE(config == FactoryConfig("00:11:22:33:44:55"));

  out = RunCommandLine("F", config, Hardware{});
  ASSERT_EQ(out.replies.size(), 1u);
  // The erase and the flow-control query are told apart by the kind of their reply, where the
  // reset was checked by its text.
  EXPECT_EQ(out.replies[0].kind, Reply::EraseFlash);
  out = RunCommandLine("&C?", config, Hardware{});
  ASSERT_EQ(out.replies.size(), 1u);
  EXPECT_EQ(out.replies[0].kind, Reply::FlowMenu);
  EXPECT_TRUE(RunCommandLine("r", config, Hardware{}).restart);
}

// Builds the screen as it would arrive and reads it with the screen reader's functions, so the
// menu's layout and the reader's rules are checked against each other.
TEST(SimScreen, MenuFollowsTheScreenRules) {
  DeviceConfig config;
  config.FlowControl = 3;
  config.Parity = 'E';
  config.XPortLow = 10;
  config.XPortHigh = 20;
  Hardware hw;
  hw.model = Model::Metal;
  std::vector<std::string> lines = MenuLines(config, hw, 5);
  // The prompt comes last with no line ending, so the reader has to accept an unfinished line as
  // the last one.
  std::string screen = "\r\n" + Joined(lines) + std::string(kPrompt);

  // rfind with position 0 can match only at the start, so this tests that the first line begins
  // with the stars.
  ASSERT_EQ(lines[0].rfind("*** ", 0), 0u);
  EXPECT_NE(lines[0].find("HW "), std::string::npos);
  EXPECT_EQ(CountLinesStartingWith(screen, "*** "), 1u);
  EXPECT_TRUE(HasMenuHeader(screen));
  for (std::string_view label : MenuLabels()) {
    // Exactly once: a missing label would leave a setting unread, and a repeated one would make
    // its value ambiguous.
    EXPECT_EQ(CountLinesStartingWith(screen, label), 1u) << label;
  }
  EXPECT_EQ(ScreenLines(screen).back(), "VEV51> ");
  // The stored 3 is the fourth choice, the one &C4 selects.
  EXPECT_EQ(LabelValue(screen, "&C: Flow Control"), "XOn/XOff with HeartBeat");
  EXPECT_EQ(LabelValue(screen, "&P: Parity"), "Even");
  EXPECT_EQ(LabelValue(screen, "X: Port"), "10.20");
  EXPECT_EQ(LabelValue(screen, "MAC Address"), config.MacAddress);
  EXPECT_EQ(LabelValue(screen, "%S: TCP/IP setup"), "On");

  // The greeting must not look like a menu: no header, no labelled line.
  std::string greeting = Joined(GreetingLines(hw));
  EXPECT_FALSE(HasMenuHeader(greeting));
  for (std::string_view label : MenuLabels()) {
    EXPECT_EQ(CountLinesStartingWith(greeting, label), 0u) << label;
  }
}

// The simulator keeps its own screen and commands, apart from the program's
// table, yet shows every setting of the table and takes each setting's
// command as the program types it: a setting the table has and the
// simulator lacks is named.
TEST(SimScreen, ShowsAndTakesEverySettingOfTheTable) {
  const Hardware hw;
  // Draws the menu for a config and parses it back into p, returning the set of fields found.
  // Lines end in a bare CR here, unlike in Joined.
  auto read = [&](const DeviceConfig& config, TQuillboxParams& p) {
    std::string screen;
    for (const std::string& line : MenuLines(config, hw, 0)) screen += line + "\r";
    return ParseMenuInto(screen + std::string(kPrompt), p);
  };
  DeviceConfig config;
  TQuillboxParams shown;
  const TFieldSet fields = read(config, shown);
  for (const TSettingRow& row : SettingRows()) {
    EXPECT_TRUE(fields.Has(row.Field)) << row.Key << " (" << row.Label << ") is not on the screen";
    // Rows that cannot be set, or that have no command, only have to appear on the screen.
    if (!row.Settable || row.Command.empty()) continue;
    // Another value the row takes than the one shown, typed as the program
    // types it.
    std::vector<std::string> candidates;
    for (const TSettingChoice& choice : row.Choices) candidates.emplace_back(choice.Word);
    for (std::uint32_t n : row.Numbers) candidates.push_back(std::to_string(n));
    // High above 0 marks a row with a number range. Its top and its midpoint are both offered, so
    // at least one differs from the shown value when the range has more than one number. For 1 to
    // 65535 the midpoint is 1 + 65534 / 2 = 32768.
    if (row.High > 0)
      for (std::uint32_t n : {row.High, row.Low + (row.High - row.Low) / 2})
        candidates.push_back(std::to_string(n));
    // Two addresses, so that one of them differs whatever the screen shows.
    if (row.Kind == TSettingKind::Address) candidates = {"10.1.2.3", "10.1.2.4"};
    TQuillboxParams wanted = shown;
    bool found = false;
    for (const std::string& value : candidates) {
      // Starts each try from the shown values, so a rejected candidate leaves nothing behind.
      wanted = shown;
      // The value must be accepted and also differ from the shown one. With an equal value, a
      // command that did nothing would still pass.
      if (WriteSettingValue(row, value, wanted) && SettingDiffers(row, shown, wanted)) {
        found = true;
        break;
      }
    }
    ASSERT_TRUE(found) << row.Key << ": no other value to try";
    // A copy for each row, so one row's command cannot affect the next.
    DeviceConfig changed = config;
    const std::string line = std::string(row.Command) + SettingCommandValue(row, wanted);
    const LineOutcome outcome = RunCommandLine(line, changed, hw);
    EXPECT_EQ(outcome.error, "") << row.Key << ": " << line;
    // Starts from the old values. If the field is not read from the new screen, it keeps the old
    // value, differs from wanted, and the check below fails.
    TQuillboxParams after = shown;
    read(changed, after);
    EXPECT_FALSE(SettingDiffers(row, after, wanted))
        << row.Key << ": " << line << " shows " << SettingMenuText(row, after);
  }
}

TEST(SimStateFile, RoundTripAndDamagedLines) {
  DeviceConfig config;
  config.Speed = 57600;
  config.Parity = 'S';
  config.IpAddress = "10.20.30.40";
  config.YPortLow = 7;
  config.YPortHigh = 8;
  config.TcpSetup = 0;
  DeviceConfig back;
  // Every key written is taken back.
  EXPECT_EQ(ParseState(FormatState(config), back), static_cast<int>(StateKeys().size()));
  EXPECT_TRUE(back == config);

  DeviceConfig kept;
  // Six lines, two taken. The speed is not in the allowed set, Q is no parity, the address has
  // three parts, XPort has one number instead of two, and the fifth line has no equals sign.
  // DataPort is taken despite its CR, and Gateway despite the spaces around key and value.
  int taken = ParseState(
      "Speed=12345\nParity=Q\nIpAddress=1.2.3\nXPort=5\nnonsense\n"
      "DataPort=99\r\n  Gateway = 10.0.0.1  \n",
      kept);
  EXPECT_EQ(taken, 2);
  // A rejected value leaves the field as it was, here at the default of 9600.
  EXPECT_EQ(kept.Speed, 9600u);
  EXPECT_EQ(kept.DataPort, 99);
  EXPECT_EQ(kept.Gateway, "10.0.0.1");
}

// The simulator keeps its own record, apart from the program's, but its
// memory holds every setting the program's table knows: a setting added to
// the table and not to the state file (or one there that the table lacks)
// is named. The firmware is the hardware's, not the configuration's.
TEST(SimStateFile, HoldsEveryFieldOfTheSettingsTable) {
  const std::vector<std::string_view> keys = StateKeys();
  std::vector<std::string_view> names;
  for (const TSettingRow& row : SettingRows()) {
    if (row.Field == TParamField::Firmware) continue;
    names.push_back(row.JsonName);
    EXPECT_NE(std::find(keys.begin(), keys.end(), row.JsonName), keys.end())
        << row.JsonName << " (" << row.Key << ") has no key in the simulator's state file";
  }
  for (std::string_view key : keys)
    EXPECT_NE(std::find(names.begin(), names.end(), key), names.end())
        << key << " of the state file is no field of the settings table";
  // Every key is written and read back.
  DeviceConfig config;
  EXPECT_EQ(ParseState(FormatState(config), config), static_cast<int>(keys.size()));
}

// A key of another version is kept and written back as it was, and every
// line not taken is said, never lost without a word.
TEST(SimStateFile, KeyItDoesNotKnowIsKeptAndSaid) {
  DeviceConfig config;
  std::vector<std::string> unknown, skipped;
  // Only Speed counts as taken. The unknown key goes into both lists, as the raw line to write
  // back and as a message, while the bad Parity value gives a message only.
  EXPECT_EQ(ParseState("Speed=19200\nPortLock=3\nParity=Q\n", config, &unknown, &skipped), 1);
  EXPECT_EQ(config.Speed, 19200u);
  ASSERT_EQ(unknown, std::vector<std::string>{"PortLock=3"});
  ASSERT_EQ(skipped.size(), 2u);
  EXPECT_NE(skipped[0].find("unknown key \"PortLock\", kept"), std::string::npos) << skipped[0];
  EXPECT_NE(skipped[1].find("unusable value for Parity: \"Q\""), std::string::npos) << skipped[1];
  // The line break in front makes sure the kept line stands on its own and is not joined to the
  // one before.
  EXPECT_NE(FormatState(config, unknown).find("\nPortLock=3\n"), std::string::npos);

  // A unit started on such a file says so and keeps the line through its
  // saves.
  TempDir dir;
  const std::string file = dir.file("unit.state");
  // The temporary stream closes at the end of this statement, so the file is complete before the
  // device starts.
  std::ofstream(file) << "Speed=19200\nPortLock=3\n";
  SimOptions options;
  options.stateFile = file;
  SimDevice device(options);
  std::string error;
  ASSERT_TRUE(device.Start(&error)) << error;
  const std::vector<std::string> notes = device.StartNotes();
  // Exactly one note: the valid Speed line gives none.
  ASSERT_EQ(notes.size(), 1u);
  EXPECT_NE(notes[0].find("PortLock"), std::string::npos) << notes[0];
  // The file is read only after the stop, so the text checked is what the unit leaves behind.
  device.Stop();
  std::stringstream saved;
  saved << std::ifstream(file).rdbuf();
  EXPECT_NE(saved.str().find("\nPortLock=3\n"), std::string::npos) << saved.str();
  EXPECT_NE(saved.str().find("Speed=19200\n"), std::string::npos) << saved.str();
}

}  // namespace
}  // namespace qbsim
