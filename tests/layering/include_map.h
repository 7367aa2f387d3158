#pragma once
// The include rule of docs/ARCHITECTURE.md ("Allowed includes"), read from the
// map itself so that the map and the check cannot drift apart: which room may
// include which, and which outside libraries each room uses. The check holds
// the map to the tree both ways: an include the map does not allow fails, and
// so does an allowance that no file of the room uses, so the map says what
// the code does and not only what it might do.
#include <map>
#include <set>
#include <string>
#include <vector>

struct TRoomRule {
  std::set<std::string> MayInclude;  // rooms of the rows above
  std::set<std::string> Libraries;   // outside libraries, by the names of LibraryOf
  int Line = 0;                      // the row's line in the map
};

struct TIncludeMap {
  std::map<std::string, TRoomRule> Rooms;  // by folder, e.g. "ui/kit"
  std::vector<std::string> Order;          // the rooms in the order of the rows
  std::vector<std::string> Errors;         // rows the reader could not use
};

// Reads the table under the heading "## Allowed includes" of the map's text:
// rows "| `room` | `a`, `b` | std, POSIX |", "—" for none. The rows run from
// the bottom up: a row may name only rooms of the rows above it, so the map
// is a layering without cycles.
TIncludeMap ParseIncludeMap(const std::string& markdown);

// The room a path (relative to the source root, "/"-separated) lies in: the
// longest room folder it starts with; empty when none.
std::string RoomOf(const TIncludeMap& map, const std::string& path);

// Whether a file in room `from` may include a header of room `to`.
bool EdgeAllowed(const TIncludeMap& map, const std::string& from, const std::string& to);

// The outside library a header that is no file of the tree belongs to, by the
// name the map's column uses: "std" (the C and C++ standard libraries),
// "POSIX" (POSIX and Linux system headers), "zlib", "nlohmann-json",
// "GoogleTest", "Qt", "xcb". Empty for a header of none of them.
std::string LibraryOf(const std::string& header);
// Every name LibraryOf gives.
const std::vector<std::string>& KnownLibraries();

struct TIncludeLine {
  int Line = 0;
  bool Quoted = false;  // "…" rather than <…>
  std::string Target;
};
// The #include lines of a source text.
std::vector<TIncludeLine> IncludesOf(const std::string& source);

// Which file of the tree an include reaches, relative to the source root, as
// the compiler looks: a quoted include beside the including file first; then
// either form in the include folders of the build (the source root, and for
// test files tests/ and tests/sim). Empty when no file of the tree is found:
// the include is then judged by its own text, as a room's header generated
// into the build tree when it starts with a room's folder, else as a header
// of an outside library.
std::string ResolveInclude(const std::string& sourceRoot, const std::string& file,
                           const TIncludeLine& include);

struct TIncludeFault {
  std::string File;
  int Line = 0;
  std::string Message;
};

// What the rooms of a tree include, whatever the map allows.
struct TTreeUse {
  std::map<std::string, std::set<std::string>> Rooms;      // other rooms, by room
  std::map<std::string, std::set<std::string>> Libraries;  // outside libraries, by room
  std::map<std::string, int> Files;                        // source files, by room
};

struct TTreeCheck {
  std::vector<TIncludeFault> Faults;
  TTreeUse Use;
};

// Every fault of the tree under sourceRoot: an edge the map does not allow, a
// library the room's row does not name, a header of no library known, a
// source file in no room; and every allowance of the map that no file uses (a
// room without files, an edge or a library nobody includes), as a fault of
// the row in mapName. Build trees (a folder holding CMakeCache.txt) and hidden
// folders are skipped.
TTreeCheck CheckTree(const TIncludeMap& map, const std::string& sourceRoot,
                     const std::string& mapName);

// The row of the table that allows a room exactly what it uses, rooms and
// libraries in the order of the map's rows and of KnownLibraries.
std::string RowFor(const TIncludeMap& map, const std::string& room, const TTreeUse& use);
