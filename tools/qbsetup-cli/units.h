#pragma once
// The tool's commands of many units (discover, backup, apply, provision,
// and any command given --hosts): their options, and their run on the fleet core
// (fleet/) with the tool's own output: each unit's result on standard
// output, notes, progress and the summary on standard error.
#include <string>

#include "fleet/options.h"

namespace cli {

// The commands that work on many units (discover, backup, apply, and any
// command given --hosts).
bool IsUnitsCommand(const fleet::TOptions& o);
// Checks the options of those commands; false with a message.
bool CheckUnitsOptions(fleet::TOptions& o, std::string& error);
// Refuses the options of those commands on the other commands.
bool CheckNoUnitsOptions(const fleet::TOptions& o, std::string& error);
// Runs them; returns the exit code.
int RunUnitsCommand(const fleet::TOptions& o);

// provision's options (called by CheckUnitsOptions); false with a message.
bool CheckProvisionOptions(fleet::TOptions& o, std::string& error);
// provision [DESIRED]: every unit plugged in where --watch watches.
int RunProvisionCommand(const fleet::TOptions& o);

// discover NETWORK.
int RunDiscover(const fleet::TOptions& o);

}  // namespace cli
