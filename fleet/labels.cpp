#include "fleet/labels.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <nlohmann/json.hpp>
#include <system_error>

#include "fleet/fleet.h"
#include "fleet/hosts.h"
#include "util/file_replace.h"
#include "util/text.h"

namespace fleet {
namespace {

// The columns after mac and ip: the show object's fields the label takes.
struct TColumn {
  const char* Name;
  const char* Field;  // in the result's "device"
};
constexpr TColumn kColumns[] = {
    {"mac", "MacAddress"},    {"ip", "IpAddress"},      {"mask", "SubnetMask"},
    {"gateway", "Gateway"},   {"port", "DataPort"},     {"speed", "Speed"},
    {"databits", "DataBits"}, {"parity", "Parity"},     {"stopbits", "StopBits"},
    {"flow", "FlowControl"},  {"firmware", "Firmware"},
};

std::string Cell(const TJson& v) {
  if (v.is_null()) return "";
  return v.is_string() ? v.get<std::string>() : v.dump();
}

std::string IsoTime(std::time_t when) {
  std::tm tm{};
  gmtime_r(&when, &tm);
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &tm);
  return text;
}

// The unit as a label names it: a serial unit by its port's own name (the
// adapter's), a unit over TCP by its host.
std::string UnitName(const TJson& line) {
  std::string host = Cell(line.value("host", TJson()));
  if (!host.starts_with(kSerialPrefix)) return host;
  host.erase(0, kSerialPrefix.size());
  const std::size_t slash = host.rfind('/');
  return slash == std::string::npos ? host : host.substr(slash + 1);
}

std::string MacKey(std::string mac) { return UpperText(mac); }

}  // namespace

std::string TLabelSheet::Header() {
  std::string header;
  for (const TColumn& c : kColumns) header += std::string(header.empty() ? "" : ",") + c.Name;
  return header + ",unit,time";
}

bool TLabelSheet::Open(const std::string& file, std::string& error) {
  file_ = file;
  if (!LowerText(file).ends_with(".csv")) {
    error = "--labels " + file + ": give a name ending in .csv";
    return false;
  }
  struct stat st {};
  if (lstat(file.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) {
    error = "--labels " + file + ": not a plain file; left alone";
    return false;
  }
  const std::size_t slash = file.rfind('/');
  const std::string dir = slash == std::string::npos ? "."
                          : slash == 0               ? "/"
                                                     : file.substr(0, slash);
  if (access(dir.c_str(), W_OK | X_OK) != 0) {
    error = "--labels " + file + ": its folder " + dir + " cannot be written (" +
            std::error_code(errno, std::generic_category()).message() + ")";
    return false;
  }
  const std::optional<std::string> content = ReadFileContent(file);
  if (!content || content->empty()) return true;
  std::vector<std::string> lines = SplitLines(*content);
  std::string first = lines.empty() ? "" : lines.front();
  if (first.starts_with("\xEF\xBB\xBF")) first.erase(0, 3);
  if (first != Header()) {
    error = "--labels " + file +
            ": is there, and is no label sheet of this tool (its first row is not " + Header() +
            "); give another name";
    return false;
  }
  for (std::size_t i = 1; i < lines.size(); ++i) {
    if (Trim(lines[i]).empty()) continue;
    const std::vector<std::string> cells = CsvCells(lines[i]);
    const std::string mac = MacKey(cells.front());
    if (mac.empty()) continue;
    if (!rows_.count(mac)) order_.push_back(mac);
    rows_[mac] = lines[i];
  }
  return true;
}

bool TLabelSheet::Add(const std::string& text, std::time_t when) {
  TJson line;
  std::string why;
  if (!ParseJsonObject(text, line, why)) return false;
  const std::string state = Cell(line.value("state", TJson()));
  if (state != "changed" && state != "unchanged") return false;
  const TJson device = line.value("device", TJson());
  const std::string mac = MacKey(Cell(line.value("mac", TJson())));
  if (!device.is_object() || mac.empty()) return false;
  std::string row;
  for (const TColumn& c : kColumns) {
    const TJson v = std::string_view(c.Name) == "mac"        ? line.value("mac", TJson())
                    : std::string_view(c.Name) == "firmware" ? line.value("firmware", TJson())
                                                             : device.value(c.Field, TJson());
    row += (row.empty() ? "" : ",") + CsvCell(Cell(v));
  }
  row += "," + CsvCell(UnitName(line)) + "," + CsvCell(IsoTime(when));
  if (!rows_.count(mac)) order_.push_back(mac);
  rows_[mac] = row;
  return true;
}

bool TLabelSheet::Write(std::string& error) const {
  std::string content = Header() + "\r\n";
  for (const std::string& mac : order_) content += rows_.at(mac) + "\r\n";
  if (ReplaceFileContent(file_, content)) return true;
  error = "--labels " + file_ + ": cannot be written (" +
          std::error_code(errno, std::generic_category()).message() + ")";
  return false;
}

}  // namespace fleet
