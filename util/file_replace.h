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

// The bytes of the file at path; nothing when it cannot be opened, is no
// plain file (a named pipe, a device, a folder: never waited on) or a read
// fails part of the way.
std::optional<std::string> ReadFileContent(const std::string& path);

// False when the content could not be written; a file that exists but is no
// regular file (a symbolic link included) or is not writable is left alone
// and gives false too. A link is never followed: in a folder that others may
// write to, a link planted at the path would make this replace a file of
// someone else's. The temporary file goes beside the path as given. A
// replaced file keeps its permissions.
bool ReplaceFileContent(const std::string& path, std::string_view content);

// The same for a file written as it goes (a report of a long run): the
// new file, holding start, replaces the old one at once, and the descriptor
// returned (-1 on failure, errno set) writes on at its end. What is
// written is in the file at once, so a run cut short leaves what it wrote
// so far; the old file is gone from the start. The caller closes it.
int ReplaceWithGrowingFile(const std::string& path, std::string_view start);

// What is at path when it is there and is no plain file: "a symbolic link",
// "a folder", "a named pipe", "a device", "a socket"; empty for a plain file
// or nothing. A link is taken as itself unless follow is set, and then what
// it leads to counts (a link that leads nowhere counts as nothing).
std::string NotPlainFileKind(const std::string& path, bool follow = false);
