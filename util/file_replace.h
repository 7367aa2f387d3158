#pragma once
// Reading a file's whole content, and replacing it without ever leaving half
// a file: the new
// content goes to a temporary file in the same folder, is flushed to disk and
// renamed over the old one. A failure at any step leaves the old file as it
// was. Temporary files that earlier processes left for the same file (cut
// off by a kill) are removed on the next replace.
#include <optional>
#include <string>
#include <string_view>

// The bytes of the file at path; nothing when it cannot be opened or a read
// fails part of the way.
std::optional<std::string> ReadFileContent(const std::string& path);

// False when the content could not be written; a file that exists but is no
// regular file or is not writable is left alone and gives false too. A file
// reached through a symbolic link is replaced where it really is, so the link
// stays a link, and it keeps its permissions.
bool ReplaceFileContent(const std::string& path, std::string_view content);
