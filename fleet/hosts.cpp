#include "fleet/hosts.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <set>
#include <system_error>

#include "device/comm_port_driver.h"
#include "fleet/json.h"
#include "fleet/unit.h"
#include "util/number.h"
#include "util/text.h"

namespace fleet {
namespace {

bool ParsePort(std::string_view text, int& port) {
  const auto n = text.size() > 5 ? std::nullopt : ParseNumber(text, 1, 65535);
  if (n) port = *n;
  return n.has_value();
}

// A port's name is let longer in a message: the adapter's serial number
// stands at its end.
std::string ShownPort(std::string_view port) { return QuotedText(port, 200); }

// KEY=VALUE pairs checked as set checks them.
bool UnitSettings(const std::vector<std::string>& args, TUnit& unit, std::string& error) {
  std::string why;
  if (!ParseSettings(args, unit.Settings, why)) {
    error = why;
    return false;
  }
  return true;
}

bool ParseModel(std::string_view text, int& model) {
  if (text != "plastic" && text != "metal") return false;
  model = text == "metal" ? 1 : 0;
  return true;
}

// A serial row: "serial:PORT", the port in the forms --serial takes.
bool SerialUnit(std::string_view text, TUnit& unit, std::string& error) {
  std::string port;
  if (!SerialRowPort(text, port)) {
    error = TextOf(kTextBadSerialPort, {ShownPort(text)});
    return false;
  }
  unit.Host = port;
  unit.Serial = true;
  return true;
}

bool UnitFromJson(const TJson& object, int defaultPort, TUnit& unit, bool& notAUnit,
                  std::string& error) {
  auto host = object.find("host");
  if (host == object.end() || !host->is_string()) {
    error = TextOf(kTextJsonNeedsHost);
    return false;
  }
  std::string text = host->get<std::string>();
  auto model = object.find("model");
  if (text.starts_with(kSerialPrefix)) {
    if (!SerialUnit(text, unit, error)) return false;
    if (auto port = object.find("port"); port != object.end() && !port->is_null()) {
      error = TextOf(kTextSerialRowNoPort, {JsonQuote(*port)});
      return false;
    }
    if (model != object.end() && !model->is_null() &&
        !(model->is_string() && ParseModel(model->get<std::string>(), unit.Model))) {
      error = TextOf(kTextBadModel, {JsonQuote(*model)});
      return false;
    }
  } else if (!IsHostText(text)) {
    const std::string why = HostProblem(text);
    error = TextOf(kTextBadHost, {QuotedText(text)}) + (why.empty() ? "" : " (" + why + ")");
    return false;
  } else if (model != object.end() && !model->is_null()) {
    error = TextOf(kTextModelForSerialRows);
    return false;
  } else {
    unit.Host = text;
    unit.Port = defaultPort;
  }
  if (auto port = object.find("port"); !unit.Serial && port != object.end()) {
    bool ok = port->is_number_unsigned() && port->get<std::uint64_t>() >= 1 &&
              port->get<std::uint64_t>() <= 65535;
    if (ok) unit.Port = port->get<int>();
    if (port->is_string()) ok = ParsePort(port->get<std::string>(), unit.Port);
    if (!ok) {
      error = TextOf(kTextBadHostPort, {JsonQuote(*port)});
      return false;
    }
  }
  if (auto settings = object.find("settings"); settings != object.end() && !settings->is_null()) {
    if (!settings->is_object()) {
      error = TextOf(kTextSettingsNotObject);
      return false;
    }
    std::vector<std::string> args;
    for (const auto& [key, value] : settings->items()) {
      std::string cell;
      if (!SettingValueText(value, cell)) {
        error = TextOf(kTextBadValueOfKey, {key, JsonQuote(value)});
        return false;
      }
      args.push_back(LowerText(key) + "=" + cell);
    }
    if (!UnitSettings(args, unit, error)) return false;
  }
  // A result line of this tool is a unit whatever its error; a line of
  // discover that found no unit at its address ("no-unit", or an error and
  // no state in the lines of the first versions) is none.
  auto state = object.find("state");
  if (state != object.end() && state->is_string()) unit.State = state->get<std::string>();
  if (auto reason = object.find("reason");
      !unit.State.empty() && reason != object.end() && reason->is_string())
    unit.Reason = reason->get<std::string>();
  if (auto mac = object.find("mac"); !unit.State.empty() && mac != object.end() && mac->is_string())
    unit.Mac = mac->get<std::string>();
  auto failure = object.find("error");
  notAUnit = unit.State == "no-unit" ||
             (unit.State.empty() && failure != object.end() && !failure->is_null());
  return true;
}

}  // namespace

std::vector<std::string> CsvCells(std::string_view line, char separator) {
  std::vector<std::string> cells(1);
  bool quoted = false;
  for (std::size_t i = 0; i < line.size(); ++i) {
    char c = line[i];
    if (quoted) {
      if (c == '"' && i + 1 < line.size() && line[i + 1] == '"') {
        cells.back() += '"';
        ++i;
      } else if (c == '"') {
        quoted = false;
      } else {
        cells.back() += c;
      }
    } else if (c == '"') {
      quoted = true;
    } else if (c == separator) {
      cells.emplace_back();
    } else {
      cells.back() += c;
    }
  }
  for (std::string& cell : cells) cell = std::string(Trim(cell));
  return cells;
}

namespace {
// The columns of a report (--report FILE.csv) that are no keys of set: a
// report is a hosts file too. firmware, changes and error are read past.
bool IsReportColumn(std::string_view column) {
  for (std::string_view c : {"mac", "firmware", "state", "reason", "changes", "error"})
    if (column == c) return true;
  return false;
}

bool UnitFromText(std::string_view line, int defaultPort, TUnit& unit, std::string& error) {
  // A port's name may hold colons (/dev/serial/by-path/pci-0000:00:14.0-...).
  if (line.starts_with(kSerialPrefix)) return SerialUnit(line, unit, error);
  std::string_view host = line, port;
  std::size_t colon = line.rfind(':');
  if (colon != std::string_view::npos) {
    host = line.substr(0, colon);
    port = line.substr(colon + 1);
  }
  if (!IsHostText(host)) {
    const std::string why = HostProblem(host);
    error = why.empty() ? TextOf(kTextBadHostLine, {QuotedText(host)})
                        : TextOf(kTextBadHost, {QuotedText(host)}) + " (" + why + ")";
    return false;
  }
  unit.Host = std::string(host);
  unit.Port = defaultPort;
  if (colon != std::string_view::npos && !ParsePort(port, unit.Port)) {
    error = TextOf(kTextBadHostPort, {QuotedText(port)});
    return false;
  }
  return true;
}

}  // namespace

std::string TUnit::Label() const { return Serial ? Host : Host + ":" + std::to_string(Port); }

bool SerialRowPort(std::string_view text, std::string& port) {
  if (!text.starts_with(kSerialPrefix)) return false;
  const std::string_view name = Trim(text.substr(kSerialPrefix.size()));
  if (name.empty() || name.size() > 4096) return false;
  for (char c : name)
    if (static_cast<unsigned char>(c) < 0x20 || c == '\x7f') return false;
  port = std::string(name);
  return true;
}

bool CheckSerialPorts(const std::vector<TUnit>& units, std::string& error) {
  // The device a name leads to: the same character device under two names
  // is one port.
  std::map<std::pair<dev_t, std::string>, std::string> owner;
  for (const TUnit& unit : units) {
    if (!unit.Serial) continue;
    const std::string path = TLumCommPortDriver::DevicePath(unit.Host);
    struct stat st {};
    std::pair<dev_t, std::string> key{0, path};
    if (::stat(path.c_str(), &st) == 0 && S_ISCHR(st.st_mode)) {
      key = {st.st_rdev, ""};
    } else if (char* real = realpath(path.c_str(), nullptr)) {
      key.second = real;
      std::free(real);
    }
    auto [at, fresh] = owner.emplace(key, unit.Host);
    if (!fresh) {
      error = TextOf(kTextOnePort, {ShownPort(at->second), ShownPort(unit.Host)});
      return false;
    }
  }
  return true;
}

bool IsHostText(std::string_view text) {
  std::uint32_t a;
  if (ParseDottedAddress(text, a)) return true;
  if (text.empty() || text.size() > 253) return false;
  std::size_t pos = 0;
  bool allDigits = true;
  while (pos <= text.size()) {
    std::size_t dot = text.find('.', pos);
    std::string_view label = text.substr(pos, dot == std::string_view::npos ? dot : dot - pos);
    if (label.empty() || label.size() > 63 || label.front() == '-' || label.back() == '-')
      return false;
    for (char c : label) {
      bool digit = c >= '0' && c <= '9';
      bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
      if (!digit && !letter && c != '-') return false;
      allDigits = allDigits && digit;
    }
    if (dot == std::string_view::npos) break;
    pos = dot + 1;
  }
  // Digits and dots that are no address ("10.0.0", "1.2.3.4.5") are a typing
  // mistake, not a host name; other numeric spellings ("0x7f.0.0.1",
  // "127.1", a leading zero) reach some unit that nobody named.
  return !allDigits && !LooksLikeAddress(text);
}

bool ParseHostsText(std::string_view text, const std::string& fileName, int defaultPort,
                    std::vector<TUnit>& units, std::vector<std::string>& notes,
                    std::string& error) {
  if (text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);
  std::set<std::pair<std::string, int>> seen;
  // The lines skipped, one note for each reason: a file of a hundred
  // thousand repeated lines is one note with the count, not as many lines.
  // Lines left out, said once for each kind: the one (where, the unit), or
  // how many with the first (the three forms of the count from Many on).
  struct TSkipped {
    int One, Many;
    std::size_t count = 0;
    std::string where, unit;  // of the first
  } errorLines{kTextSkippedError, kTextSkippedErrorLinesOne, 0, {}, {}},
      repeated{kTextSkippedTwice, kTextSkippedTwiceLinesOne, 0, {}, {}};
  auto skip = [](TSkipped& s, const std::string& where, const TUnit& unit) {
    if (s.count++ > 0) return;
    s.where = where;
    s.unit = unit.Label();
  };
  std::map<std::string, std::string> serialRows;  // device path -> where it was named
  const std::vector<std::string> lines = SplitLines(text);
  std::vector<std::string> columns;  // CSV: the header's cells, lower case
  char separator = ',';
  for (std::size_t k = 0; k < lines.size(); ++k) {
    std::string_view line = Trim(lines[k]);
    std::string where = fileName + ":" + std::to_string(k + 1);
    TUnit unit;
    std::string why;
    bool notAUnit = false;
    const std::string lower = LowerText(std::string(line));
    if (columns.empty() && units.empty() &&
        (lower == "host" || lower.starts_with("host,") || lower.starts_with("host;"))) {
      separator = lower.starts_with("host;") ? ';' : ',';
      for (const std::string& cell : CsvCells(line, separator)) columns.push_back(LowerText(cell));
      for (std::size_t c = 1; c < columns.size(); ++c) {
        if (columns[c] != "port" && columns[c] != "model" && !IsSetKey(columns[c]) &&
            !IsReportColumn(columns[c])) {
          error = TextOf(kTextCsvColumn, {where, QuotedText(columns[c])});
          return false;
        }
        // Which of two values was meant cannot be told.
        if (std::find(columns.begin(), columns.begin() + static_cast<std::ptrdiff_t>(c),
                      columns[c]) != columns.begin() + static_cast<std::ptrdiff_t>(c)) {
          error = TextOf(kTextCsvColumnTwice, {where, QuotedText(columns[c])});
          return false;
        }
      }
      continue;
    }
    if (!columns.empty()) {
      if (line.empty() || line.starts_with("#")) continue;
      std::vector<std::string> cells = CsvCells(line, separator);
      if (cells.size() > columns.size()) {
        error = TextOf(kTextCsvCells,
                       {where, std::to_string(cells.size()), std::to_string(columns.size())});
        return false;
      }
      std::string host = cells[0];
      const bool serial = host.starts_with(kSerialPrefix);
      std::vector<std::string> args;
      for (std::size_t c = 1; c < cells.size(); ++c) {
        if (cells[c].empty()) continue;  // an empty cell sets nothing
        if (columns[c] == "port" && serial) {
          error = where + ": " + TextOf(kTextSerialRowNoPort, {QuotedText(cells[c])});
          return false;
        }
        if (columns[c] == "model" && (!serial || !ParseModel(cells[c], unit.Model))) {
          error = where + ": " +
                  (serial ? TextOf(kTextBadModel, {QuotedText(cells[c])})
                          : TextOf(kTextModelColumnForSerial));
          return false;
        }
        if (columns[c] == "port")
          host += ":" + cells[c];
        else if (columns[c] == "state")
          unit.State = cells[c];
        else if (columns[c] == "reason")
          unit.Reason = cells[c];
        else if (columns[c] == "mac")
          unit.Mac = cells[c];
        else if (IsSetKey(columns[c]))
          args.push_back(columns[c] + "=" + Utf8ToCp1250(cells[c]));
      }
      if (!UnitFromText(host, defaultPort, unit, why) || !UnitSettings(args, unit, why)) {
        error = where + ": " + why;
        return false;
      }
    } else if (line.starts_with("{")) {
      TJson object;
      if (!ParseJsonObject(line, object, why) ||
          !UnitFromJson(object, defaultPort, unit, notAUnit, why)) {
        error = where + ": " + why;
        return false;
      }
    } else {
      line = Trim(line.substr(0, line.find('#')));
      if (line.empty()) continue;
      if (!UnitFromText(line, defaultPort, unit, why)) {
        error = where + ": " + why;
        return false;
      }
    }
    if (notAUnit) {
      skip(errorLines, where, unit);
      continue;
    }
    if (unit.Serial) {
      // Two rows on one cable would fight over the port: which of them the
      // unit there is meant to be cannot be told, so neither is run.
      auto [at, fresh] = serialRows.emplace(TLumCommPortDriver::DevicePath(unit.Host), where);
      if (!fresh) {
        error = TextOf(kTextPortNamedBefore, {where, ShownPort(unit.Host), at->second});
        return false;
      }
    } else if (!seen.insert({unit.Host, unit.Port}).second) {
      skip(repeated, where, unit);
      continue;
    }
    units.push_back(unit);
  }
  for (const TSkipped* s : {&errorLines, &repeated}) {
    if (s->count == 1) notes.push_back(TextOf(s->One, {s->where, s->unit}));
    if (s->count > 1)
      notes.push_back(TextOf(s->Many + PluralForm(static_cast<long>(s->count)),
                             {fileName, std::to_string(s->count), s->where + ": " + s->unit}));
  }
  return true;
}

bool ReadInputFile(const std::string& fileName, std::size_t maxSize, std::string& content,
                   std::string& error) {
  content.clear();
  const bool standardInput = fileName == "-";
  const std::string shown = standardInput ? TextOf(kTextStandardInput) : fileName;
  // Not waiting at the open: a named pipe nobody writes to would hold it
  // for ever, and no signal could end the tool meanwhile.
  int fd =
      standardInput ? dup(0) : open(fileName.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) {
    error = TextOf(kTextCannotBeRead, {shown, SystemReason(errno)});
    return false;
  }
  struct stat st {};
  if (!standardInput && (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode))) {
    close(fd);
    // Anyone who may write into a folder of backups or hosts files could
    // otherwise hang a run with a named pipe, or feed it without end.
    error = TextOf(S_ISDIR(st.st_mode)    ? kTextIsAFolder
                   : S_ISFIFO(st.st_mode) ? kTextIsANamedPipe
                                          : kTextIsADevice,
                   {shown});
    return false;
  }
  if (!standardInput) fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  char buffer[65536];
  for (;;) {
    // Standard input may be a pipe or a terminal that never ends: a stop
    // (a signal) ends the wait.
    if (standardInput) {
      pollfd p{fd, POLLIN, 0};
      const int ready = poll(&p, 1, 100);
      if (InterruptRequested()) {
        close(fd);
        error = TextOf(kTextInterruptedReading, {shown});
        return false;
      }
      if (ready == 0 || (ready < 0 && errno == EINTR)) continue;
    }
    ssize_t n = read(fd, buffer, sizeof buffer);
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    if (n < 0) {
      error = TextOf(kTextCannotBeRead, {shown, SystemReason(errno)});
      close(fd);
      return false;
    }
    if (n == 0) break;
    content.append(buffer, static_cast<std::size_t>(n));
    if (content.size() > maxSize) {
      close(fd);
      error = TextOf(kTextLargerThan, {shown, std::to_string(maxSize >> 10)});
      return false;
    }
  }
  close(fd);
  return true;
}

bool ReadHostsFile(const std::string& fileName, int defaultPort, std::vector<TUnit>& units,
                   std::vector<std::string>& notes, std::string& error) {
  std::string content;
  if (!ReadInputFile(fileName, kMaxHostsFileSize, content, error)) return false;
  if (!ParseHostsText(content, fileName == "-" ? TextOf(kTextStandardInput) : fileName, defaultPort,
                      units, notes, error))
    return false;
  if (units.empty()) {
    error = TextOf(kTextNoUnitsListed, {fileName == "-" ? TextOf(kTextStandardInput) : fileName});
    return false;
  }
  return true;
}

}  // namespace fleet
