#pragma once
#include <string>

// Saves the guide's pages and the settings window as PNG files named with
// tag (the language code) in folder; false when a file could not be written.
bool DrawSetupWindows(const std::string& folder, const std::string& tag);
