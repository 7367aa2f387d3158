#pragma once
// The gallery's pictures of the kit's dialogs: the message dialog for a table
// of markups and the progress window at a few moments of its busy bar.
#include <string>

// Saves them into folder, file names ending in tag; false when a file could
// not be written.
bool DrawDialogs(const std::string& folder, const std::string& tag);
