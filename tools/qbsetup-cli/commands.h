#pragma once
// The tool's commands and options as tables: parsing, --help, help COMMAND,
// the suggestions for a mistyped word and the bash completion (written at the
// build from --list-options and --list-commands) all work from these rows. A
// new option or command is a new row and its texts in the language data.
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "fleet/options.h"

namespace cli {

// What the completion offers as an option's value.
enum class TValueKind {
  None,    // a switch
  Text,    // anything (an address, a number): nothing is offered
  Words,   // one of Words
  File,    // a file
  Folder,  // a folder
  Port,    // a serial port of this machine, or any device path
  Hosts,   // a file, or "-" for standard input
  States,  // a comma list of the states of a unit
  Report,  // a file named as a report (.csv, .jsonl, .html), or a folder for it
};

// One option of the command line and what it sets: a switch (Flag), a
// number in Low..High (Number, Expected said when it is not), a text
// (Text, never empty when Empty says why), or a value of its own (Take).
struct TCliOption {
  std::string_view Name;
  std::string_view Short = {};
  bool fleet::TOptions::*Flag = nullptr;
  int fleet::TOptions::*Number = nullptr;
  int Low = 0, High = 0;
  std::string_view Expected = {};  // the values a Number takes, in figures
  int ExpectedText = 0;            // or in words: a text
  std::string fleet::TOptions::*Text = nullptr;
  int Empty = 0;  // text: why an empty Text is refused (* the option)
  bool (*Take)(fleet::TOptions& o, const std::string& value, std::string& error) = nullptr;
  bool fleet::TOptions::*Also = nullptr;  // a switch the option sets besides
  bool Hidden = false;                    // for the build, not in --help or the completion
  // For --help and the completion: the value's name ("HOST[:PORT]"), what
  // it is, the words it takes, the commands it works with (blank-separated;
  // empty: every command) and its text.
  std::string_view Value = {};
  TValueKind Kind = TValueKind::None;
  std::string_view Words = {};
  std::string_view For = {};
  int Help = 0;
};

std::span<const TCliOption> CliOptions();
// By its long or short name; null for none.
const TCliOption* FindCliOption(std::string_view name);
// The option works with command (an option for every command works with all).
bool OptionFor(const TCliOption& option, std::string_view command);

// One example of the help: a command line and what it does (a text).
struct TCliExample {
  std::string_view Line;
  int Help = 0;
};

// One command: its synopsis after the program's name, the line that names it
// in the list of commands and its own text, whether its help lists the keys
// of set, and its examples.
struct TCliCommand {
  std::string_view Name;
  std::string_view Synopsis;
  int Summary = 0;
  int Help = 0;
  bool Keys = false;
  std::span<const TCliExample> Examples = {};
};

std::span<const TCliCommand> CliCommands();
const TCliCommand* FindCliCommand(std::string_view name);

}  // namespace cli
