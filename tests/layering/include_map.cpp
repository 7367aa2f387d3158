/*
 * Holds a source tree to a Markdown table of allowed includes. ParseIncludeMap turns the table
 * into rules and a list of row errors, which the caller has to look at itself, since CheckTree
 * does not. CheckTree takes each file's room from its path, resolves every include to a file of
 * the tree or else to a library, and judges it by the room's rule. It notes what is used whether
 * allowed or not, then goes through the rules again for allowances without a use. RowFor turns the
 * same notes into the row the tree would need.
 */
#include "layering/include_map.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <regex>
#include <sstream>

namespace fs = std::filesystem;

namespace {

const char kNone[] = "—";

std::string Trim(const std::string& s) {
  const auto first = s.find_first_not_of(" \t");
  if (first == std::string::npos) return {};
  const auto last = s.find_last_not_of(" \t");
  return s.substr(first, last - first + 1);
}

// Takes off one pair of backticks. A name without them passes unchanged, which is how the plain
// library names get through Names.
std::string Unquote(std::string s) {
  s = Trim(s);
  if (s.size() >= 2 && s.front() == '`' && s.back() == '`') s = s.substr(1, s.size() - 2);
  return s;
}

std::vector<std::string> Cells(const std::string& row) {
  std::vector<std::string> cells;
  std::string inner = Trim(row);
  // A row must start and end with a bar. Any other text gives no cells, which ParseIncludeMap
  // reports as not three cells.
  if (inner.size() < 2 || inner.front() != '|' || inner.back() != '|') return cells;
  // The outer bars go first, or the split would yield an empty cell in front. getline gives no
  // last cell when nothing at all follows the last bar: "|a|b||" has two cells, "|a|b| |" has
  // three.
  inner = inner.substr(1, inner.size() - 2);
  std::stringstream in(inner);
  std::string cell;
  while (std::getline(in, cell, '|')) cells.push_back(Trim(cell));
  return cells;
}

// The names of a cell "`a`, `b`", nothing for "—".
std::vector<std::string> Names(const std::string& cell) {
  std::vector<std::string> names;
  if (cell == kNone) return names;
  std::stringstream list(cell);
  std::string item;
  while (std::getline(list, item, ',')) {
    const std::string name = Unquote(item);
    // Empty items are dropped, so an empty cell means none just as the dash does.
    if (!name.empty()) names.push_back(name);
  }
  return names;
}

// A file that cannot be opened gives an empty text, the same as an empty file.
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

// The headers of the C++ standard library, of the C library it includes and
// of C itself.
const std::set<std::string>& StandardHeaders() {
  static const std::set<std::string> kHeaders = {
      // C++
      "algorithm", "any", "array", "atomic", "barrier", "bit", "bitset", "charconv", "chrono",
      "compare", "complex", "concepts", "condition_variable", "coroutine", "deque", "exception",
      "execution", "expected", "filesystem", "format", "forward_list", "fstream", "functional",
      "future", "initializer_list", "iomanip", "ios", "iosfwd", "iostream", "istream", "iterator",
      "latch", "limits", "list", "locale", "map", "memory", "memory_resource", "mutex", "new",
      "numbers", "numeric", "optional", "ostream", "queue", "random", "ranges", "ratio", "regex",
      "scoped_allocator", "semaphore", "set", "shared_mutex", "source_location", "span", "sstream",
      "stack", "stdexcept", "stop_token", "streambuf", "string", "string_view", "syncstream",
      "system_error", "thread", "tuple", "type_traits", "typeindex", "typeinfo", "unordered_map",
      "unordered_set", "utility", "valarray", "variant", "vector", "version",
      // The C library as C++ has it
      "cassert", "cctype", "cerrno", "cfenv", "cfloat", "cinttypes", "climits", "clocale", "cmath",
      "csetjmp", "csignal", "cstdarg", "cstddef", "cstdint", "cstdio", "cstdlib", "cstring",
      "ctime", "cuchar", "cwchar", "cwctype",
      // C
      "assert.h", "complex.h", "ctype.h", "errno.h", "fenv.h", "float.h", "inttypes.h", "iso646.h",
      "limits.h", "locale.h", "math.h", "setjmp.h", "signal.h", "stdalign.h", "stdarg.h",
      "stdatomic.h", "stdbool.h", "stddef.h", "stdint.h", "stdio.h", "stdlib.h", "stdnoreturn.h",
      "string.h", "tgmath.h", "threads.h", "time.h", "uchar.h", "wchar.h", "wctype.h"};
  return kHeaders;
}

// POSIX and the Linux system headers, by name or by folder.
bool IsSystemHeader(const std::string& header) {
  static const std::set<std::string> kHeaders = {
      "aio.h",    "dirent.h", "dlfcn.h",  "endian.h",  "err.h",    "fcntl.h",   "fnmatch.h",
      "ftw.h",    "getopt.h", "glob.h",   "grp.h",     "iconv.h",  "ifaddrs.h", "langinfo.h",
      "libgen.h", "mqueue.h", "netdb.h",  "paths.h",   "poll.h",   "pthread.h", "pty.h",
      "pwd.h",    "sched.h",  "spawn.h",  "strings.h", "syslog.h", "termios.h", "unistd.h",
      "utime.h",  "utmp.h",   "wordexp.h"};
  // The slash belongs to the prefix: "net/if.h" matches, "network/if.h" does not.
  static const char* const kFolders[] = {"sys/", "netinet/", "arpa/", "net/", "linux/", "asm/"};
  if (kHeaders.contains(header)) return true;
  return std::any_of(std::begin(kFolders), std::end(kFolders),
                     [&](const char* folder) { return header.starts_with(folder); });
}

const std::set<std::string>& UseOf(const std::map<std::string, std::set<std::string>>& byRoom,
                                   const std::string& room) {
  // Static because a reference to it is returned. A room that includes nothing has no entry in the
  // map, and the callers can then treat it like any other.
  static const std::set<std::string> kEmpty;
  const auto it = byRoom.find(room);
  return it == byRoom.end() ? kEmpty : it->second;
}

}  // namespace

// A name that LibraryOf returns must stand here too: otherwise ParseIncludeMap reports rows that
// use it and RowFor leaves it out. The order here is the order RowFor writes.
const std::vector<std::string>& KnownLibraries() {
  static const std::vector<std::string> kNames = {"std",        "POSIX", "zlib", "nlohmann-json",
                                                  "GoogleTest", "Qt",    "xcb"};
  return kNames;
}

std::string LibraryOf(const std::string& header) {
  // Matches the start of the name only: QWidget, QtWidgets/qdrawutil.h and whatever begins with qt
  // or qpa/. Being this loose it is tried after the exact names and folders.
  static const std::regex kQt(R"(^(Q[A-Za-z]|qt|qpa/))");
  if (StandardHeaders().contains(header)) return "std";
  if (IsSystemHeader(header)) return "POSIX";
  if (header == "zlib.h" || header == "zconf.h") return "zlib";
  if (header.starts_with("nlohmann/")) return "nlohmann-json";
  if (header.starts_with("gtest/") || header.starts_with("gmock/")) return "GoogleTest";
  if (header.starts_with("xcb/")) return "xcb";
  if (std::regex_search(header, kQt)) return "Qt";
  return {};
}

TIncludeMap ParseIncludeMap(const std::string& markdown) {
  TIncludeMap map;
  const std::vector<std::string>& libraries = KnownLibraries();
  std::stringstream in(markdown);
  std::string line;
  bool inSection = false;
  int number = 0;
  while (std::getline(in, line)) {
    // Counts lines outside the section as well, so that the numbers in errors and faults are those
    // of the whole document.
    ++number;
    // The next heading of this level ends the section. A deeper one such as "### Notes" does not
    // match and leaves it open.
    if (line.starts_with("## ")) {
      inSection = Trim(line.substr(3)) == "Allowed includes";
      continue;
    }
    if (!inSection || !line.starts_with("|")) continue;
    // The cells still have their backticks here, so a room whose folder is called room is not
    // taken for the header row.
    const std::vector<std::string> cells = Cells(line);
    // The header row and the line under it.
    if (cells.size() == 3 && (cells[0] == "room" || cells[0].starts_with("---"))) continue;
    const std::string where = "line " + std::to_string(number) + ": ";
    if (cells.size() != 3) {
      map.Errors.push_back(where + "not three cells: " + line);
      continue;
    }
    const std::string room = Unquote(cells[0]);
    // The first row of a room stands; a repeated one is reported and dropped.
    if (room.empty() || map.Rooms.contains(room)) {
      map.Errors.push_back(where + "empty or repeated room: " + line);
      continue;
    }
    TRoomRule rule;
    rule.Line = number;
    for (const std::string& other : Names(cells[1])) {
      // The rows run bottom first: a room names only rooms below it.
      if (!map.Rooms.contains(other)) {
        map.Errors.push_back(where + room + " may include " + other +
                             ", which is no room of a row above it");
      }
      // Kept although reported, so that CheckTree does not fault the same edge again in every file
      // that uses it.
      rule.MayInclude.insert(other);
    }
    for (const std::string& library : Names(cells[2])) {
      if (std::find(libraries.begin(), libraries.end(), library) == libraries.end()) {
        map.Errors.push_back(where + "no library is called " + library);
      }
      rule.Libraries.insert(library);
    }
    // Entered only after its cells are read, so a row that names its own room is reported like one
    // that names a later room.
    map.Rooms[room] = rule;
    map.Order.push_back(room);
  }
  // Also reached when the table is there but none of its rows could be used.
  if (map.Rooms.empty()) map.Errors.push_back("no \"## Allowed includes\" table");
  return map;
}

std::string RoomOf(const TIncludeMap& map, const std::string& path) {
  std::string best;
  for (const auto& [room, rule] : map.Rooms) {
    // The added slash keeps utility/x.h out of the room util. With rooms ui and ui/kit, the path
    // ui/kit/bar.h fits both and the longer one wins.
    if (path.starts_with(room + "/") && room.size() > best.size()) best = room;
  }
  return best;
}

// Looks at the one edge only, never along a chain: if a may include b and b may include c, a still
// needs c in its own row.
bool EdgeAllowed(const TIncludeMap& map, const std::string& from, const std::string& to) {
  if (from == to) return true;
  const auto it = map.Rooms.find(from);
  if (it == map.Rooms.end()) return false;
  return it->second.MayInclude.contains(to);
}

std::vector<TIncludeLine> IncludesOf(const std::string& source) {
  // Works on single lines and does not evaluate conditions, so an include inside any #if branch
  // counts. One behind a line comment does not match, as only blanks may stand before the hash.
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
                           const TIncludeLine& include) {
  const fs::path root(sourceRoot);
  std::vector<fs::path> bases;
  if (include.Quoted) bases.push_back(fs::path(file).parent_path());
  // The empty base is the source root itself. The order of the bases matters because the first
  // file found wins.
  bases.emplace_back();
  if (file.starts_with("tests/")) {
    bases.emplace_back("tests");
    bases.emplace_back("tests/sim");
  }
  for (const fs::path& base : bases) {
    // Normalizing removes the dots: "../util/text.h" in a file of device/ becomes util/text.h,
    // from which RoomOf can read the room.
    const fs::path candidate = (base / include.Target).lexically_normal();
    if (fs::is_regular_file(root / candidate)) return candidate.generic_string();
  }
  return {};
}

TTreeCheck CheckTree(const TIncludeMap& map, const std::string& sourceRoot,
                     const std::string& mapName) {
  TTreeCheck check;
  std::vector<TIncludeFault>& faults = check.Faults;
  TTreeUse& use = check.Use;
  const fs::path root(sourceRoot);
  std::vector<std::string> files;
  for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator();
       ++it) {
    const fs::path& path = it->path();
    if (it->is_directory()) {
      const std::string name = path.filename().string();
      // The iterator does not yield the root itself, so neither test applies to it.
      if (name.starts_with(".") || fs::exists(path / "CMakeCache.txt"))
        it.disable_recursion_pending();
      continue;
    }
    if (it->is_regular_file() && IsSourceFile(path)) {
      files.push_back(fs::relative(path, root).generic_string());
    }
  }
  // Directory order is unspecified; sorting gives the faults the same order on each run.
  std::sort(files.begin(), files.end());
  for (const std::string& file : files) {
    const std::string from = RoomOf(map, file);
    if (from.empty()) {
      faults.push_back({file, 0, "lies in no room of the map"});
      continue;
    }
    // Counted before the includes are read, so a file without any still makes its room a used one.
    ++use.Files[from];
    const TRoomRule& rule = map.Rooms.at(from);
    for (const TIncludeLine& inc : IncludesOf(ReadFile(root / file))) {
      const std::string shown = inc.Quoted ? "\"" + inc.Target + "\"" : "<" + inc.Target + ">";
      const std::string resolved = ResolveInclude(sourceRoot, file, inc);
      // A room's header generated into the build tree is judged by its name.
      const std::string to = RoomOf(map, resolved.empty() ? inc.Target : resolved);
      if (!to.empty()) {
        // Noted before the edge is judged, so RowFor also shows the forbidden ones. Includes
        // within a room are not noted, since they need no allowance.
        if (to != from) use.Rooms[from].insert(to);
        if (!EdgeAllowed(map, from, to)) {
          faults.push_back({file, inc.Line, shown + ": " + from + " may not include " + to});
        }
        continue;
      }
      // A file that was found in the tree but lies in no room comes here too, and is then judged
      // by the text of the include.
      const std::string library = LibraryOf(inc.Target);
      if (library.empty()) {
        faults.push_back(
            {file, inc.Line, shown + ": no file of the tree and of no library the map knows"});
        continue;
      }
      use.Libraries[from].insert(library);
      if (!rule.Libraries.contains(library)) {
        faults.push_back({file, inc.Line, shown + ": " + from + " uses no " + library});
      }
    }
  }
  // What the map allows and no file uses.
  for (const std::string& room : map.Order) {
    const TRoomRule& rule = map.Rooms.at(room);
    if (!use.Files.contains(room)) {
      faults.push_back({mapName, rule.Line, "room " + room + " holds no source file"});
      // One fault for the empty room is enough; going on would add one for each of its allowances.
      continue;
    }
    for (const std::string& other : rule.MayInclude) {
      // If ui/kit may include util and device but only includes device, this gives one fault, for
      // util, at the line of the ui/kit row.
      if (!UseOf(use.Rooms, room).contains(other)) {
        faults.push_back(
            {mapName, rule.Line, room + " may include " + other + ", but no file of it does"});
      }
    }
    for (const std::string& library : rule.Libraries) {
      if (!UseOf(use.Libraries, room).contains(library)) {
        faults.push_back(
            {mapName, rule.Line, room + " uses " + library + ", but no file of it does"});
      }
    }
  }
  return check;
}

std::string RowFor(const TIncludeMap& map, const std::string& room, const TTreeUse& use) {
  const auto Join = [](const std::vector<std::string>& names, bool quoted) {
    // The dash is what Names reads back as none, so the row can be pasted into the table.
    if (names.empty()) return std::string(kNone);
    std::string out;
    for (const std::string& name : names) {
      if (!out.empty()) out += ", ";
      out += quoted ? "`" + name + "`" : name;
    }
    return out;
  };
  std::vector<std::string> rooms;
  const std::set<std::string>& used = UseOf(use.Rooms, room);
  // Goes through the map's order and picks what is used, as the set itself is alphabetical: config
  // and util come out as util, config when the util row stands first.
  std::copy_if(map.Order.begin(), map.Order.end(), std::back_inserter(rooms),
               [&](const std::string& r) { return used.contains(r); });
  std::vector<std::string> libraries;
  const std::set<std::string>& usedLibraries = UseOf(use.Libraries, room);
  std::copy_if(KnownLibraries().begin(), KnownLibraries().end(), std::back_inserter(libraries),
               [&](const std::string& l) { return usedLibraries.contains(l); });
  return "| `" + room + "` | " + Join(rooms, true) + " | " + Join(libraries, false) + " |";
}
