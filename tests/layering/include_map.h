#pragma once
// The include rule of docs/ARCHITECTURE.md ("Allowed includes"), read from the
// map itself so that the map and the check cannot drift apart: which room may
// include which, and which rooms stay without Qt.
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

struct TRoomRule {
  std::set<std::string> MayInclude;  // rooms; "*" stands for every room
  bool Qt = false;                   // may include Qt headers
};

struct TIncludeMap {
  std::map<std::string, TRoomRule> Rooms;  // by folder, e.g. "ui/kit"
  std::vector<std::string> Errors;         // rows the reader could not use
};

// Reads the table under the heading "## Allowed includes" of the map's text:
// rows "| `room` | `a`, `b` | yes |", "—" for no other room.
TIncludeMap ParseIncludeMap(const std::string& markdown);

// The room a path (relative to the source root, "/"-separated) lies in: the
// longest room folder it starts with; empty when none.
std::string RoomOf(const TIncludeMap& map, const std::string& path);

// Whether a file in room `from` may include a header of room `to`.
bool EdgeAllowed(const TIncludeMap& map, const std::string& from, const std::string& to);

// Whether an angle-bracket include names a Qt header (<QWidget>, <QtCore/…>).
bool IsQtHeader(const std::string& angleInclude);

struct TIncludeLine {
  int Line = 0;
  bool Quoted = false;  // "…" rather than <…>
  std::string Target;
};
// The #include lines of a source text.
std::vector<TIncludeLine> IncludesOf(const std::string& source);

// Where a quoted include of a file finds its header, relative to the source
// root, as the compiler looks: beside the including file, then from the
// source root, then (for test files) from tests/. Empty when none of them
// holds it (a header generated into the build tree): the check then judges
// the include by its own text when that starts with a room.
std::string ResolveInclude(const std::string& sourceRoot, const std::string& file,
                           const std::string& target);

struct TIncludeFault {
  std::string File;
  int Line = 0;
  std::string Message;
};
// Every fault of the tree under sourceRoot: a forbidden edge, a Qt header in
// a room without Qt, a source file in no room of the map. Build trees (a
// folder holding CMakeCache.txt) and hidden folders are skipped.
std::vector<TIncludeFault> CheckTree(const TIncludeMap& map, const std::string& sourceRoot);
