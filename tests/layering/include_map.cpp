/*
 * Reads a Markdown table of allowed includes into rules per room and judges a source tree by them.
 * ParseIncludeMap builds the rules and gathers unusable rows in Errors; CheckTree does not look at
 * Errors, so a caller has to check them itself. For each source file CheckTree finds the room with
 * RoomOf and the include lines with IncludesOf. Angle includes are tested only against the room's
 * Qt flag, while quoted ones pass through ResolveInclude and RoomOf to EdgeAllowed. Faults are
 * returned as a list, so one run reports them together.
 */
#include "layering/include_map.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>

namespace fs = std::filesystem;

namespace {

// Strips spaces and tabs only. A carriage return counts as text, so headings and rows are expected
// to end in a bare newline.
std::string Trim(const std::string& s) {
  const auto first = s.find_first_not_of(" \t");
  if (first == std::string::npos) return {};
  const auto last = s.find_last_not_of(" \t");
  return s.substr(first, last - first + 1);
}

std::string Unquote(std::string s) {
  s = Trim(s);
  // The size test keeps a lone backtick, which is both front and back, from being cut to a
  // negative length.
  if (s.size() >= 2 && s.front() == '`' && s.back() == '`') s = s.substr(1, s.size() - 2);
  return s;
}

std::vector<std::string> Cells(const std::string& row) {
  std::vector<std::string> cells;
  std::string inner = Trim(row);
  // Both outer bars are required and removed before the split, as the leading one would otherwise
  // yield an empty first cell. A row without them gives no cells, which the caller reports as not
  // three.
  if (inner.size() < 2 || inner.front() != '|' || inner.back() != '|') return cells;
  inner = inner.substr(1, inner.size() - 2);
  std::stringstream in(inner);
  std::string cell;
  while (std::getline(in, cell, '|')) cells.push_back(Trim(cell));
  return cells;
}

std::string ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

bool IsSourceFile(const fs::path& path) {
  static const std::set<std::string> kExtensions = {".c", ".cc", ".cpp", ".h", ".hpp", ".inc"};
  return kExtensions.contains(path.extension().string());
}

}  // namespace

TIncludeMap ParseIncludeMap(const std::string& markdown) {
  TIncludeMap map;
  std::stringstream in(markdown);
  std::string line;
  bool inSection = false;
  while (std::getline(in, line)) {
    if (line.starts_with("## ")) {
      // Every second-level heading sets the flag anew, so the next one closes the section. Deeper
      // headings do not match "## " and leave it open.
      inSection = Trim(line.substr(3)) == "Allowed includes";
      continue;
    }
    if (!inSection || !line.starts_with("|")) continue;
    const std::vector<std::string> cells = Cells(line);
    // The header row and the line under it.
    if (cells.size() == 3 && (cells[0] == "room" || cells[0].starts_with("---"))) continue;
    if (cells.size() != 3) {
      map.Errors.push_back("not three cells: " + line);
      continue;
    }
    const std::string room = Unquote(cells[0]);
    TRoomRule rule;
    if (cells[2] == "yes") {
      rule.Qt = true;
    } else if (cells[2] != "no") {
      // The row is reported but still entered, with Qt left false, so other rows that name this
      // room raise no further error.
      map.Errors.push_back("Qt is neither yes nor no: " + line);
    }
    // Without this test the dash itself would be taken for a room name and reported as unknown
    // below.
    if (cells[1] != "—") {
      std::stringstream list(cells[1]);
      std::string item;
      while (std::getline(list, item, ',')) {
        const std::string name = Unquote(item);
        if (!name.empty()) rule.MayInclude.insert(name);
      }
    }
    // The first row of a repeated room wins; later ones are only reported.
    if (room.empty() || map.Rooms.contains(room)) {
      map.Errors.push_back("empty or repeated room: " + line);
      continue;
    }
    map.Rooms[room] = rule;
  }
  // Names are checked only after the whole table is read, so a row may name a room listed further
  // down.
  for (const auto& [room, rule] : map.Rooms) {
    for (const std::string& other : rule.MayInclude) {
      if (other != "*" && !map.Rooms.contains(other)) {
        map.Errors.push_back(room + " may include " + other + ", which is no room");
      }
    }
  }
  if (map.Rooms.empty()) map.Errors.push_back("no \"## Allowed includes\" table");
  return map;
}

std::string RoomOf(const TIncludeMap& map, const std::string& path) {
  std::string best;
  for (const auto& [room, rule] : map.Rooms) {
    // The added slash keeps "utility/x.h" out of room "util". With rooms "ui" and "ui/kit", the
    // path "ui/kit/frames.cpp" goes to the longer one.
    if (path.starts_with(room + "/") && room.size() > best.size()) best = room;
  }
  return best;
}

bool EdgeAllowed(const TIncludeMap& map, const std::string& from, const std::string& to) {
  // A room may always include itself and need not list its own name; a room unknown to the map may
  // include nothing else.
  if (from == to) return true;
  const auto it = map.Rooms.find(from);
  if (it == map.Rooms.end()) return false;
  return it->second.MayInclude.contains("*") || it->second.MayInclude.contains(to);
}

bool IsQtHeader(const std::string& angleInclude) {
  // The match is case-sensitive and anchored at the start, so "QWidget" passes while "queue" does
  // not.
  static const std::regex kQt(R"(^(Q[A-Za-z]|qt|qpa/))");
  return std::regex_search(angleInclude, kQt);
}

std::vector<TIncludeLine> IncludesOf(const std::string& source) {
  // Works on text line by line without evaluating conditions, so an include in an inactive #if
  // branch counts too. Group 1 is the opening mark, group 2 the target.
  static const std::regex kInclude(R"(^\s*#\s*include\s*(["<])([^">]+)[">])");
  std::vector<TIncludeLine> out;
  std::stringstream in(source);
  std::string line;
  int number = 0;
  while (std::getline(in, line)) {
    ++number;
    std::smatch m;
    if (std::regex_search(line, m, kInclude)) {
      out.push_back({number, m[1].str() == "\"", m[2].str()});
    }
  }
  return out;
}

std::string ResolveInclude(const std::string& sourceRoot, const std::string& file,
                           const std::string& target) {
  const fs::path root(sourceRoot);
  std::vector<fs::path> bases = {fs::path(file).parent_path(), fs::path()};
  if (file.starts_with("tests/")) bases.emplace_back("tests");
  for (const fs::path& base : bases) {
    // Folding ".." matters because RoomOf compares prefixes: "ui/kit/../bar.h" has to become
    // "ui/bar.h", or it would count as part of "ui/kit".
    const fs::path candidate = (base / target).lexically_normal();
    if (fs::is_regular_file(root / candidate)) return candidate.generic_string();
  }
  return {};
}

std::vector<TIncludeFault> CheckTree(const TIncludeMap& map, const std::string& sourceRoot) {
  std::vector<TIncludeFault> faults;
  const fs::path root(sourceRoot);
  std::vector<std::string> files;
  // The iterator is kept by hand because only it can be told not to descend into a folder. The
  // root itself is not tested for being hidden or a build tree.
  for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator();
       ++it) {
    const fs::path& path = it->path();
    if (it->is_directory()) {
      const std::string name = path.filename().string();
      if (name.starts_with(".") || fs::exists(path / "CMakeCache.txt"))
        it.disable_recursion_pending();
      continue;
    }
    if (it->is_regular_file() && IsSourceFile(path)) {
      files.push_back(fs::relative(path, root).generic_string());
    }
  }
  // Directory order is unspecified; sorting makes the list of faults the same on each run.
  std::sort(files.begin(), files.end());
  for (const std::string& file : files) {
    const std::string from = RoomOf(map, file);
    if (from.empty()) {
      faults.push_back({file, 0, "lies in no room of the map"});
      continue;
    }
    const TRoomRule& rule = map.Rooms.at(from);
    for (const TIncludeLine& inc : IncludesOf(ReadFile(root / file))) {
      if (!inc.Quoted) {
        if (!rule.Qt && IsQtHeader(inc.Target)) {
          faults.push_back({file, inc.Line, "<" + inc.Target + ">: " + from + " has no Qt"});
        }
        continue;
      }
      std::string resolved = ResolveInclude(sourceRoot, file, inc.Target);
      if (resolved.empty()) resolved = inc.Target;
      const std::string to = RoomOf(map, resolved);
      if (to.empty()) continue;  // generated beside the build, in no room
      if (!EdgeAllowed(map, from, to)) {
        faults.push_back(
            {file, inc.Line, "\"" + inc.Target + "\": " + from + " may not include " + to});
      }
    }
  }
  return faults;
}
