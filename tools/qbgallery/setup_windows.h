#pragma once
// The gallery's pictures of the setup windows: the guide's pages, the
// settings window and the Units window, on the sample unit of the settings
// table.
#include <string>

// Saves them as PNG files named with tag (the language code) in folder;
// false when a file could not be written.
bool DrawSetupWindows(const std::string& folder, const std::string& tag);
