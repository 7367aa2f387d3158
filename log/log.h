#pragma once
// The program's log file (application name + ".LOG" in the data folder) and
// the general append used by trace files. Failures are silent by design: the
// log is for events that have no window, so there is nobody to tell.
#include <cstddef>
#include <ctime>
#include <string>
#include <string_view>

inline constexpr std::string_view kLogStampPattern = "YYYY-MM-DD HH:NN:SS";

// Formats a local time with a pattern of YYYY, MM, DD, HH, NN and SS; every
// other character is copied.
std::string FormatTimeStamp(std::string_view pattern, std::time_t when);

// Full path of the log file, built anew on each call.
std::string LogFileName();

// Appends "stamp message CR LF" to the log; up to five attempts 100 ms apart,
// then the line is dropped.
void LogLine(std::string_view message, std::string_view stampPattern = kLogStampPattern);

// Appends text to the end of a file, creating it when missing. Returns the
// number of bytes written, 0 on any failure or for an empty text (which
// leaves the file untouched); errno says why when fewer bytes than the text
// went out. Only a plain file is written: a symbolic link at the name, a
// folder, a named pipe or a device is left alone.
std::size_t AppendToFile(std::string_view text, const std::string& fileName);
