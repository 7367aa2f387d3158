#pragma once
// Which units a command talks to: the lines of a hosts file, or the
// addresses of a network to search. Both are outside input; every line is
// checked before any unit is contacted.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "device/connection.h"
#include "device/discovery.h"
#include "fleet/unit.h"

namespace fleet {

// One unit: a host and its service port, or a serial port.
struct TUnit {
  std::string Host;  // dotted address or host name; the port name when Serial
  int Port = kDefaultServicePort;
  bool Serial = false;
  int Model = -1;  // serial: 0 plastic, 1 metal, -1 the model of --model
  // The unit's own values of a hosts file ("settings" of a JSON line, the
  // cells of a CSV row): apply merges them over FILE, the unit's winning.
  std::vector<TSetting> Settings;
  // The state and reason of a result line of this tool ("failed",
  // "ip-filter"), for --only; empty for other lines.
  std::string State, Reason;
  // The MAC address a result line of this tool (or its CSV report) named:
  // the unit found at the address must show it, or it is another unit.
  std::string Mac;
  // "HOST:PORT" or the serial port name, as units are named in every output.
  std::string Label() const;
};

// A serial row of a hosts file names its port after this prefix
// ("serial:/dev/ttyUSB0"); a result line names a serial unit so too.
inline constexpr std::string_view kSerialPrefix = "serial:";
// The port name of a serial row ("serial:PORT"), in the forms --serial
// takes: COMn, a path, a name under /dev. False for anything else: no
// prefix, an empty name, control characters.
bool SerialRowPort(std::string_view text, std::string& port);

// Two serial rows must not name one port, also under two names (a link in
// /dev/serial/by-id and the device it leads to): two units cannot share a
// cable. False with an error naming both rows; looks only at the names and
// the devices they lead to, opens nothing.
bool CheckSerialPorts(const std::vector<TUnit>& units, std::string& error);

// A dotted address, or a host name of letters, digits, "-" and ".".
bool IsHostText(std::string_view text);

// Addresses and networks as the core's search reads them (device/discovery.h).
using ::DottedAddress;
using ::ParseDottedAddress;
using ::ParseNetwork;

// The most a hosts file may hold: far more than any fleet, small enough that
// a wrong file (a disk image given by mistake) is refused before it is read
// whole.
inline constexpr std::size_t kMaxHostsFileSize = 16 << 20;

// The lines of a hosts file: "HOST[:PORT]", or a JSON object with "host", an
// optional "port" and optional "settings" (the unit's own keys of set) - a
// line of discover --json or a result line of this tool, whose "state" is
// kept; "#" starts a comment, blank lines are skipped. Or CSV: a first row
// "host,port,KEY,..." (port, model and the keys of set optional), then a
// row per unit, where an empty cell sets nothing. A host "serial:PORT" is a
// unit on that serial port, of the model of a JSON line's "model" or the
// CSV's model cell (plastic or metal; else --model's). defaultPort is for
// lines without a port. A JSON line without "state" that carries an "error"
// (an address that is not a unit) and a unit listed a second time are
// skipped, each with a note; a serial port named twice is refused. False on
// the first bad line, with an error that names fileName and the line
// number.
bool ParseHostsText(std::string_view text, const std::string& fileName, int defaultPort,
                    std::vector<TUnit>& units, std::vector<std::string>& notes, std::string& error);
// The same for a file ("-": standard input).
bool ReadHostsFile(const std::string& fileName, int defaultPort, std::vector<TUnit>& units,
                   std::vector<std::string>& notes, std::string& error);

// The cells of a CSV row, blanks around each taken off; a cell in double
// quotes may hold the separator and doubled quotes, as spreadsheets write
// them. A spreadsheet set to Czech or Slovak separates cells with ";" (the
// comma is the decimal mark there).
std::vector<std::string> CsvCells(std::string_view line, char separator = ',');

// A whole file, at most maxSize bytes ("-": standard input). False with an
// error naming the file; a path that is no plain file (a named pipe, a
// folder, a device) is refused by name, never waited on. Standard input is
// read until its end or a stop (InterruptRequested).
bool ReadInputFile(const std::string& fileName, std::size_t maxSize, std::string& content,
                   std::string& error);

}  // namespace fleet
