#pragma once
// qbsetup-cli: the command-line face of the device link, for scripted and
// remote work. The same connection, engine and change scripts as the window
// program; only the seam to the user differs (device/console_ui.h).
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

std::string UsageText();
// The keys of set, one a line, each followed by the values it offers (none
// for numbers and addresses): what the build writes into the bash
// completion.
std::string KeyListText();
// The options of --help, one a line, " VALUE" after each that takes one:
// what the build writes into the bash completion.
std::string OptionListText();
// "qbsetup-cli " and the version.
std::string VersionText();

// Loads the texts of options.Language (says so on standard error when they
// are missing).
void StartLanguage(const fleet::TOptions& options);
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
