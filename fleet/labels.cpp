/*
 * Keeps a sheet of unit labels, one row per MAC address, stored as a CSV file or an HTML page.
 * Open comes first: it fixes the file name and format and loads the rows of an earlier run. Add
 * then turns result lines into rows, and Write puts out the whole sheet from memory. Both formats
 * carry the same CSV row text, held in rows_ under the upper-case MAC, while order_ keeps the
 * sequence in which the addresses were first seen.
 */
#include "fleet/labels.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <nlohmann/json.hpp>
#include <system_error>

#include "fleet/fleet.h"
#include "fleet/hosts.h"
#include "fleet/report_html.h"
#include "lang/text_numbers.h"
#include "util/file_replace.h"
#include "util/text.h"

namespace fleet {
namespace {

// The columns before unit and time: the show object's fields the label
// takes, and the words a label of the HTML view names each by (the Units
// window's columns).
struct TColumn {
  const char* Name;
  const char* Field;  // in the result's "device"
  int Words;
};
// The order here is the file format: Header, Add and View all follow it, and Open refuses a CSV
// whose header differs. The MAC must stay first, since Open takes the key from the first cell and
// View takes the label's MAC from there.
constexpr TColumn kColumns[] = {
    {"mac", "MacAddress", kTextFindColumnMac},     {"ip", "IpAddress", kTextFindColumnAddress},
    {"mask", "SubnetMask", kTextColumnMask},       {"gateway", "Gateway", kTextColumnGateway},
    {"port", "DataPort", kTextColumnDataPort},     {"speed", "Speed", kTextColumnSpeed},
    {"databits", "DataBits", kTextColumnDataBits}, {"parity", "Parity", kTextColumnParity},
    {"stopbits", "StopBits", kTextColumnStopBits}, {"flow", "FlowControl", kTextColumnFlow},
    {"firmware", "Firmware", kTextColumnFirmware},
};

// What marks a label page as this tool's, so that a run going on takes its
// labels over and a page of anyone else's is never overwritten.
constexpr const char* kPageMark = "<meta name=\"generator\" content=\"qbsetup-cli labels\">";

// A page to print has nothing on it but the labels.
constexpr const char* kPrintOnly = "<style>@media print{h1{display:none}}</style>\n";

// The rows a label page keeps in its labels' data-row attributes.
std::vector<std::string> PageRows(const std::string& page) {
  static const std::string kStart = "<div class=\"label\" data-row=\"";
  std::vector<std::string> rows;
  for (std::size_t at = page.find(kStart); at != std::string::npos; at = page.find(kStart, at)) {
    at += kStart.size();
    const std::size_t end = page.find('"', at);
    // An attribute without its closing quote ends the search; the rows found before it are kept.
    if (end == std::string::npos) break;
    std::string row;
    // Entities are decoded in one pass from left to right, so "&amp;lt;" gives "&lt;" and is not
    // decoded again to "<".
    for (std::size_t i = at; i < end; ++i) {
      bool entity = false;
      for (const auto& [name, c] : {std::pair<std::string_view, char>{"&amp;", '&'},
                                    {"&lt;", '<'},
                                    {"&gt;", '>'},
                                    {"&quot;", '"'},
                                    {"&#39;", '\''}})
        if (page.compare(i, name.size(), name) == 0) {
          row += c;
          // One less than the entity's length, because the loop's own step adds the last one.
          i += name.size() - 1;
          entity = true;
          break;
        }
      if (!entity) row += page[i];
    }
    rows.push_back(row);
    at = end;
  }
  return rows;
}

std::string Cell(const TJson& v) {
  // A missing or null member gives an empty cell; strings lose their JSON quotes, numbers keep
  // their JSON form.
  if (v.is_null()) return "";
  return v.is_string() ? v.get<std::string>() : v.dump();
}

// The unit as a label names it: a serial unit by its port's own name (the
// adapter's), a unit over TCP by its host.
std::string UnitName(const TJson& line) {
  // "serial:/dev/ttyUSB0" gives "ttyUSB0" and "serial:COM3" gives "COM3".
  std::string host = Cell(line.value("host", TJson()));
  if (!host.starts_with(kSerialPrefix)) return host;
  host.erase(0, kSerialPrefix.size());
  const std::size_t slash = host.rfind('/');
  return slash == std::string::npos ? host : host.substr(slash + 1);
}

// Upper case makes one unit of a MAC written in either case, so it does not get two labels.
std::string MacKey(std::string mac) { return UpperText(mac); }

}  // namespace

std::string TLabelSheet::Header() {
  std::string header;
  for (const TColumn& c : kColumns) header += std::string(header.empty() ? "" : ",") + c.Name;
  return header + ",unit,time";
}

bool TLabelSheet::Open(const std::string& file, std::string& error) {
  file_ = file;
  html_ = IsHtmlReport(file);
  if (!html_ && !LowerText(file).ends_with(".csv")) {
    error = TextOf(kTextLabelsName, {file});
    return false;
  }
  struct stat st {};
  // lstat does not follow links, so a symbolic link is refused as well; a file that does not exist
  // yet passes.
  if (lstat(file.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) {
    error = TextOf(kTextLabelsNotPlain, {file});
    return false;
  }
  const std::size_t slash = file.rfind('/');
  // "labels.csv" gives ".", "/labels.csv" gives "/" and "out/labels.csv" gives "out".
  const std::string dir = slash == std::string::npos ? "."
                          : slash == 0               ? "/"
                                                     : file.substr(0, slash);
  // Creating or renaming a file takes write and search permission on its folder. Asking now
  // reports a wrong folder before any label is collected, not at Write.
  if (access(dir.c_str(), W_OK | X_OK) != 0) {
    error = TextOf(kTextLabelsFolder, {file, dir, SystemReason(errno)});
    return false;
  }
  const std::optional<std::string> content = ReadFileContent(file);
  if (!content || content->empty()) return true;
  std::vector<std::string> lines;
  if (html_) {
    if (content->find(kPageMark) == std::string::npos) {
      error = TextOf(kTextLabelsNoPage, {file});
      return false;
    }
    lines = PageRows(*content);
  } else {
    lines = SplitLines(*content);
    std::string first = lines.empty() ? "" : lines.front();
    // A UTF-8 byte order mark, as spreadsheets may put in front, would otherwise make the header
    // comparison fail.
    if (first.starts_with("\xEF\xBB\xBF")) first.erase(0, 3);
    if (first != Header()) {
      error = TextOf(kTextLabelsNoSheet, {file, Header()});
      return false;
    }
    // There is a first line to erase: an empty list would have failed the comparison with the
    // header.
    lines.erase(lines.begin());
  }
  for (const std::string& line : lines) {
    if (Trim(line).empty()) continue;
    const std::vector<std::string> cells = CsvCells(line);
    const std::string mac = MacKey(cells.front());
    if (mac.empty()) continue;
    // A MAC listed twice keeps its first place in the order but takes the text of its last row.
    if (!rows_.count(mac)) order_.push_back(mac);
    rows_[mac] = line;
  }
  return true;
}

bool TLabelSheet::Add(const std::string& text, std::time_t when) {
  TJson line;
  std::string why;
  if (!ParseJsonObject(text, line, why)) return false;
  const std::string state = Cell(line.value("state", TJson()));
  // Only a unit that was reached and has its settings confirmed gets a label; for any other state
  // the sheet stays as it was.
  if (state != "changed" && state != "unchanged") return false;
  const TJson device = line.value("device", TJson());
  const std::string mac = MacKey(Cell(line.value("mac", TJson())));
  if (!device.is_object() || mac.empty()) return false;
  std::string row;
  for (const TColumn& c : kColumns) {
    // MAC and firmware come from the result line itself, the other columns from its "device"
    // object.
    const TJson v = std::string_view(c.Name) == "mac"        ? line.value("mac", TJson())
                    : std::string_view(c.Name) == "firmware" ? line.value("firmware", TJson())
                                                             : device.value(c.Field, TJson());
    // The test for an empty row works as the comma rule because the first cell is the MAC, checked
    // above to be non-empty; later empty cells still get their commas.
    row += (row.empty() ? "" : ",") + CsvCell(Cell(v));
  }
  row += "," + CsvCell(UnitName(line)) + "," + CsvCell(IsoUtcTime(when));
  if (!rows_.count(mac)) order_.push_back(mac);
  // A unit seen again, in this run or an earlier one, has its row replaced and keeps its place.
  rows_[mac] = row;
  return true;
}

std::string TLabelSheet::View() const {
  if (order_.empty()) return "";
  std::string out = "<section class=\"labels-view\">\n<h2>" +
                    HtmlEscape(TextOf(kTextLabelsHeading)) + "</h2>\n<div class=\"labels\">\n";
  for (const std::string& mac : order_) {
    const std::string& row = rows_.at(mac);
    std::vector<std::string> cells = CsvCells(row);
    // A row loaded from an edited file may be short; padding it with empty cells keeps the fixed
    // indexes below in range.
    cells.resize(std::size(kColumns) + 2);
    std::vector<std::pair<std::string, std::string>> fields;
    // Starts at 1 because the MAC is handed to HtmlLabel separately.
    for (std::size_t i = 1; i < std::size(kColumns); ++i)
      fields.emplace_back(TextOf(kColumns[i].Words), cells[i]);
    fields.emplace_back(TextOf(kTextLabelUnit), cells[std::size(kColumns)]);
    fields.emplace_back(TextOf(kTextColumnTime), cells[std::size(kColumns) + 1]);
    out += HtmlLabel(row, cells[0], fields);
  }
  return out + "</div>\n</section>\n";
}

std::string TLabelSheet::Page() const {
  // The mark has to be in the page, or Open would refuse it on the next run.
  return HtmlPageStart(TextOf(kTextLabelsTitle), std::string(kPageMark) + "\n" + kPrintOnly) +
         View() + HtmlPageEnd();
}

bool TLabelSheet::Write(std::string& error) const {
  std::string content;
  if (html_) {
    content = Page();
  } else {
    // The header is written even without rows, so the next Open accepts the file.
    content = Header() + "\r\n";
    for (const std::string& mac : order_) content += rows_.at(mac) + "\r\n";
  }
  if (ReplaceFileContent(file_, content)) return true;
  error = TextOf(kTextLabelsCannotWrite, {file_, SystemReason(errno)});
  return false;
}

}  // namespace fleet
