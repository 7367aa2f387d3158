#pragma once
#include <string>

// Saves the message dialog for a table of markups and the progress window
// at a few moments of its busy bar into folder, file names ending in tag.
bool DrawDialogs(const std::string& folder, const std::string& tag);
