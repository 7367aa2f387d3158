#pragma once
// The simulated unit's configuration memory on disk: one "Key=Value" line per
// setting, so that a device remembers its configuration between runs when
// asked to. Unknown keys and unusable values are skipped and keep what the
// record held, so a hand-edited file never stops the simulator.
#include <string>

#include "sim/config.h"

namespace qbsim {

std::string FormatState(const DeviceConfig& config);
// Applies every usable line of text to config; returns the number of values
// taken.
int ParseState(const std::string& text, DeviceConfig& config);

// Reads the file into config. False when the file cannot be read (config is
// left as it was).
bool LoadStateFile(const std::string& path, DeviceConfig& config);
// Writes through a temporary file and a rename, so a crash never leaves half
// a file. False on failure.
bool SaveStateFile(const std::string& path, const DeviceConfig& config);

}  // namespace qbsim
