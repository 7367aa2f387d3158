#pragma once
// The simulated unit's configuration memory on disk: one "Key=Value" line per
// setting, so that a device remembers its configuration between runs when
// asked to. One table holds every key with how it is read and written. An
// unusable value is skipped and keeps what the record held, so a hand-edited
// file never stops the simulator; a key it does not know (a file of another
// version) is kept and written back as it was. Either is reported.
#include <string>
#include <string_view>
#include <vector>

#include "sim/config.h"

namespace qbsim {

// The keys of the state file, in its order.
std::vector<std::string_view> StateKeys();

// kept: lines of keys the table does not know, written after the known ones.
std::string FormatState(const DeviceConfig& config, const std::vector<std::string>& kept = {});
// Applies every usable line of text to config; returns the number of values
// taken. The lines of keys it does not know go to unknown, and why each line
// not taken was not to skipped (when not null).
int ParseState(const std::string& text, DeviceConfig& config,
               std::vector<std::string>* unknown = nullptr,
               std::vector<std::string>* skipped = nullptr);

// Reads the file into config. False when the file cannot be read (config is
// left as it was).
bool LoadStateFile(const std::string& path, DeviceConfig& config,
                   std::vector<std::string>* unknown = nullptr,
                   std::vector<std::string>* skipped = nullptr);
// Writes through a temporary file and a rename, so a crash never leaves half
// a file. False on failure.
bool SaveStateFile(const std::string& path, const DeviceConfig& config,
                   const std::vector<std::string>& kept = {});

}  // namespace qbsim
