#pragma once
// qbsetup-cli: the command-line face of the device link, for scripted and
// remote work. The same connection, engine and change scripts as the window
// program; only the seam to the user differs (device/console_ui.h).
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "fleet/options.h"
#include "fleet/unit.h"

namespace cli {

// Parses the command line (argv without the program name). False with a
// message that names the bad option or value.
bool ParseOptions(const std::vector<std::string>& args, fleet::TOptions& options,
                  std::string& error);

// What --as-guide adds to the keys given, as lines "download=RepBuf
// (virtual terminal On)": the fields in which guided (the guide's request
// with the keys applied) differs from named (the keys applied to what the
// unit shows).
std::string FormatGuideAdditions(const TQuillboxParams& named, const TQuillboxParams& guided);

// A change script with each line on its own output line, TAB shown as "\t".
std::string FormatScript(std::string_view script);

// The whole help (--help); the help of one command (help COMMAND, COMMAND
// --help); what a bare start prints; the help as help2man reads it for the
// manual page (sections it knows by no heading of their own marked). In the
// language of the run, UTF-8.
std::string UsageText();
std::string CommandHelpText(std::string_view command);
std::string ShortUsageText();
std::string ManHelpText();
// The commands, one a line: what the build writes into the completion.
std::string CommandListText();
// A command of the tool; false with a message that suggests the nearest.
bool KnownCommand(std::string_view name, std::string& error);
// The keys of set, one a line, each followed by the values it offers (none
// for numbers and addresses): what the build writes into the bash
// completion.
std::string KeyListText();
// The options of --help, one a line: the name, what its value is ("-" for a
// switch, text, words, file, folder, port, hosts, states), the words it
// takes ("-" for none) and the commands it works with, separated by TABs:
// what the build
// writes into the bash completion.
std::string OptionListText();
// "qbsetup-cli " and the version.
std::string VersionText();

// Loads the texts of options.Language, once (says so on standard error when
// they are missing).
void StartLanguage(const fleet::TOptions& options);
// Text for people (UTF-8) on stream, in the locale's character set.
void Say(std::FILE* stream, const std::string& utf8);
// Makes SIGINT, SIGTERM and SIGHUP end the tool the ordinary way: a running
// exchange stops, the link is closed as always (line settings put back, lock
// released, socket closed), and Run tells so and returns 128 + the signal.
// A second signal changes nothing. SIGPIPE is ignored: a write to standard
// output whose reader is gone fails with EPIPE (fleet::OutputFailure), and
// Run then returns kExitOutputClosed once the link is closed. Call before
// any thread starts.
void WatchInterrupts();

// The whole tool; returns the exit code.
int Run(const std::vector<std::string>& args);

}  // namespace cli
