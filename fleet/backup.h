#pragma once
// backup DIR: one file per unit, named by its MAC address, holding its show
// --json object with host, port and the time of the backup.
#include <map>
#include <mutex>
#include <string>
#include <string_view>

#include "fleet/fleet.h"

namespace fleet {

// "00-20-4A-8C-11-05.json" for a MAC address of six hexadecimal pairs
// separated by ":" or "-" (upper case, "-" between the pairs). False for
// anything else: the name comes from the unit, and nothing it shows may lead
// the file out of the folder.
bool BackupFileName(std::string_view macAddress, std::string& name);

// The folder and the MAC addresses saved in this run: two units that show
// the same address would otherwise overwrite each other's backup unseen.
struct TBackupTarget {
  std::string Dir;
  std::mutex Lock;
  std::map<std::string, std::string> Saved;  // file name -> unit label
};

// Creates the folder when missing. False with a message.
bool PrepareBackupDir(const std::string& dir, std::string& error);

// The backup file's content: the show object, host, port and time (ISO 8601,
// UTC), indented, with a final line end.
std::string BackupContent(const TJson& show, const TUnit& unit, std::time_t when);

TUnitResult BackupUnit(const TUnit& unit, const TOptions& o, TBackupTarget& target);

}  // namespace fleet
