#pragma once
// Reading the change log (device/change_log.h): its records for people, or
// its lines as they are (--json), filtered by unit (an address or a MAC
// address) and by time (UTC, as the log writes it). qbsetup-cli log.
#include <string>

#include "fleet/options.h"

namespace fleet {

// A time of --since or --until as the log writes times, "YYYY-MM-DDTHH:MM:SSZ":
// "2027-01-03", "2027-01-03 14:05", "2027-01-03T14:05:09Z" and alike; the
// parts not given are the start (since) or the end (until) of the day or
// minute. False for anything else.
bool LogTimeBound(const std::string& text, bool end, std::string& bound);

// Checks the options of log; false with a message naming the bad one.
bool CheckLogOptions(const TOptions& o, std::string& error);

// Prints the records of the log at path that pass the filters of o.
int RunLog(const TOptions& o, const std::string& path);

}  // namespace fleet
