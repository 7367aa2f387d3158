#pragma once
// The table of units a window shows: one row per unit, filled from the
// sources (a search, a hosts file, a backup folder) and from the result
// lines of each run, merged by MAC address. Qt-free, so that what a row says
// comes from the same result lines and readers as the tool's output, and a
// row's cells and the table's exports are tested without a display.
#include <ctime>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "device/discovery.h"
#include "fleet/fleet.h"

namespace fleet {

enum class TUnitColumn : int {
  Address,
  Mac,
  Firmware,
  Model,
  Speed,
  DataBits,
  Parity,
  StopBits,
  Flow,
  Ip,
  Mask,
  Gateway,
  DataPort,
  TcpSetup,
  IpFilter,
  State,
  Reason,
  Action,
  Time,
};
inline constexpr int kUnitColumnCount = 19;

// What gave a row its last values.
enum class TRowAction : int {
  None,
  Search,      // the search of a network
  Hosts,       // a hosts file or CSV
  BackupFile,  // a backup file of a folder
  Read,
  Backup,
  Apply,
  Restore,
  Check,     // the reading a plan is made from (apply --check)
  Settings,  // the settings window
};

struct TUnitRow {
  TUnit Unit;            // where it is reached, with a hosts file's own values
  std::string Mac;       // as the unit shows it (UTF-8); empty: not known
  std::string Firmware;  // UTF-8; empty: not known
  // The settings as the unit's screen showed them last (the show --json
  // object, as JSON text); empty: no screen of this unit seen.
  std::string Device;
  TRowAction Action = TRowAction::None;
  std::string State;    // the last result's state ("changed"...); empty: none
  std::string Reason;   // its code (fleet/reasons.h), or a search's refusal
  std::string Error;    // its error or reason in words (UTF-8)
  std::string Changes;  // its "changes" (JSON text), empty when none
  std::time_t Time = 0;
  std::string Line;        // the last result line
  std::string BackupFile;  // a backup of this unit that a source named
};

// A column's name in exports and the tool's CSV ("address", "mac", ...).
const char* UnitColumnKey(TUnitColumn column);

// The text of a cell (UTF-8): settings as the unit showed them, nullopt
// where the unit's screen did not show the value or none was seen; State
// and Reason as codes, Action empty for none, Time as local
// "YYYY-MM-DD HH:MM:SS" (nullopt while none).
std::optional<std::string> UnitCell(const TUnitRow& row, TUnitColumn column);
// Every cell of the row at once, by column.
std::vector<std::optional<std::string>> UnitCells(const TUnitRow& row);
// A text that sorts the column's values in their order (cell: the column's
// UnitCell): addresses and numbers by value, the rest as text without case.
std::string UnitSortKey(const TUnitRow& row, TUnitColumn column,
                        const std::optional<std::string>& cell);
// The model a firmware text names ("plastic", "metal"); empty when none.
std::string ModelOfFirmware(std::string_view firmware);

// A unit found by a search (a unit or one that refuses administration over
// TCP); false for an address where no unit answered.
bool RowFromDiscovery(const TDiscoveredUnit& found, TUnitRow& row);
// A row that a unit's result gives: its line (state, reason, error,
// changes, MAC, firmware, the device as shown), at time when.
TUnitRow RowFromResult(const TUnit& unit, const std::string& line, TRowAction action,
                       std::time_t when);
// The units of a hosts file or CSV (fleet/hosts.h), with their own values.
bool RowsFromHostsFile(const std::string& fileName, int defaultPort, std::vector<TUnitRow>& rows,
                       std::vector<std::string>& notes, std::string& error);
// Every backup of a folder (files named by a MAC address, as backup writes
// them): the unit's address and settings as they were backed up.
bool RowsFromBackupDir(const std::string& dir, std::vector<TUnitRow>& rows,
                       std::vector<std::string>& notes, std::string& error);
// One backup file's text, from path; false with why for one that is not a
// backup of a unit (no JSON object, no host and port).
bool RowFromBackupText(std::string_view text, const std::string& path, TUnitRow& row,
                       std::string& why);

// Takes a row into the table: the row of the same unit (same MAC address;
// without one on either side, same address and port) takes what the new
// row knows, else the row is added. A result or a search replaces the
// unit's address and values; a hosts file adds the unit's own values; a
// backup file fills only what is not known yet. Returns the row's index.
std::size_t MergeRow(std::vector<TUnitRow>& rows, TUnitRow row);
// The same for a row known to be the unit's (a run's result for its row).
void TakeRow(TUnitRow& into, TUnitRow from);
// MAC addresses as one form (upper case, "-" between the pairs), to compare.
std::string MacKey(std::string_view mac);

// Exports: the columns given as CSV with a header of their keys (cells as
// UnitCell gives them, unknown empty; RFC 4180, CR LF); or one JSON line
// per row, its last result line, or a line a hosts file reads back (host,
// port, mac, firmware, device) for a row without one.
std::string UnitsCsv(const std::vector<TUnitRow>& rows, const std::vector<TUnitColumn>& columns);
std::string UnitsJsonLines(const std::vector<TUnitRow>& rows);

}  // namespace fleet
