// The layering of docs/ARCHITECTURE.md held by a test: every #include of the
// tree's own files, quoted or in angle brackets, follows the map's table of
// allowed includes, every outside header belongs to a library the room's row
// names, and the map allows nothing that no file uses. Every library exports
// the whole source root as its include folder, so the compiler alone would let
// any room include any other.
#include "layering/include_map.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "support/temp_dir.h"

namespace {

std::string SourceRoot() {
  const char* root = std::getenv("QB_SOURCE_DIR");
  return root ? root : "";
}

// A small map in the shape of the real one.
const char kMap[] =
    "# Map\n"
    "## Allowed includes\n"
    "| room | may include | outside libraries |\n"
    "|---|---|---|\n"
    "| `util` | — | std, zlib |\n"
    "| `config` | `util` | std |\n"
    "| `device` | `util` | std, POSIX |\n"
    "| `ui/kit` | `util`, `device` | std, Qt |\n"
    "| `tests` | `util`, `device` | std, GoogleTest |\n"
    "## Threads\n"
    "| `ignored` | `util` | std |\n";

TEST(IncludeMap, ReadsTheTableOfItsOwnSectionOnly) {
  const TIncludeMap map = ParseIncludeMap(kMap);
  EXPECT_TRUE(map.Errors.empty());
  EXPECT_EQ(map.Order, (std::vector<std::string>{"util", "config", "device", "ui/kit", "tests"}));
  EXPECT_FALSE(map.Rooms.contains("ignored"));
  EXPECT_TRUE(map.Rooms.at("util").MayInclude.empty());
  EXPECT_EQ(map.Rooms.at("ui/kit").Libraries, (std::set<std::string>{"std", "Qt"}));
  EXPECT_EQ(map.Rooms.at("device").Line, 7);
}

// A row the reader cannot use, a library nobody knows, a room named before
// its row (the rows run from the bottom up, so the map has no cycle).
TEST(IncludeMap, NamesRowsItCannotUse) {
  for (const char* map : {
           "## Allowed includes\n| `a` | — |\n",
           "## Allowed includes\n| `a` | — | std, boost |\n",
           "## Allowed includes\n| `a` | `b` | std |\n| `b` | — | std |\n",
           "## Allowed includes\n| `a` | `a` | std |\n",
           "## Allowed includes\n| `a` | — | std |\n| `b` | * | std |\n",
           "## Allowed includes\n| `a` | — | std |\n| `a` | — | std |\n",
           "# no table here\n",
       }) {
    EXPECT_FALSE(ParseIncludeMap(map).Errors.empty()) << map;
  }
}

TEST(IncludeMap, JudgesEdgesAndRooms) {
  const TIncludeMap map = ParseIncludeMap(kMap);
  struct Case {
    const char* from;
    const char* to;
    bool allowed;
  } cases[] = {
      {"util", "util", true},      {"device", "util", true},   {"util", "device", false},
      {"device", "ui/kit", false}, {"ui/kit", "device", true}, {"tests", "ui/kit", false},
      {"device", "config", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(EdgeAllowed(map, c.from, c.to), c.allowed) << c.from << " -> " << c.to;
  }
  EXPECT_EQ(RoomOf(map, "ui/kit/frames.cpp"), "ui/kit");
  EXPECT_EQ(RoomOf(map, "ui/setup/wizard.cpp"), "");
  EXPECT_EQ(RoomOf(map, "utility/x.h"), "");
}

TEST(IncludeMap, KnowsTheLibraryOfEachHeader) {
  struct Case {
    const char* header;
    const char* library;
  } cases[] = {
      {"string", "std"},
      {"cstdio", "std"},
      {"stdio.h", "std"},
      {"signal.h", "std"},
      {"unistd.h", "POSIX"},
      {"sys/socket.h", "POSIX"},
      {"linux/serial.h", "POSIX"},
      {"zlib.h", "zlib"},
      {"nlohmann/json.hpp", "nlohmann-json"},
      {"gtest/gtest.h", "GoogleTest"},
      {"QWidget", "Qt"},
      {"QtWidgets/qdrawutil.h", "Qt"},
      {"xcb/xcb.h", "xcb"},
      {"queue", "std"},
      {"boost/asio.hpp", ""},
      {"generated.h", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(LibraryOf(c.header), c.library) << c.header;
  for (const std::string& name : KnownLibraries()) {
    EXPECT_TRUE(ParseIncludeMap("## Allowed includes\n| `a` | — | " + name + " |\n").Errors.empty())
        << name;
  }
  const std::vector<TIncludeLine> lines =
      IncludesOf("#pragma once\n#include <string>\n  #  include \"util/text.h\"\n// #x\n");
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_FALSE(lines[0].Quoted);
  EXPECT_EQ(lines[1].Line, 3);
  EXPECT_EQ(lines[1].Target, "util/text.h");
}

// Every kind of fault of a tree, each with its file and line: a forbidden
// edge quoted and in angle brackets (config/ from device/), a library the
// room does not use (nlohmann-json in util/, Qt in device/), a header of no
// library, a file outside every room, and what the map allows that no file
// uses. A header beside the file and one from tests/ resolve to their own
// room; a build tree is left alone.
TEST(IncludeMap, FindsEveryFaultOfATree) {
  TempDir dir;
  namespace fs = std::filesystem;
  for (const char* folder :
       {"util", "config", "device", "ui/kit", "tests/device", "tests/support", "misc"}) {
    fs::create_directories(dir.path() + folder);
  }
  WriteWholeFile(dir.file("util/text.h"), "#include <string>\n#include <zlib.h>\n");
  WriteWholeFile(dir.file("util/json.h"), "#include <nlohmann/json.hpp>\n");
  WriteWholeFile(dir.file("config/app.h"), "#include <string>\n#include \"util/text.h\"\n");
  WriteWholeFile(dir.file("device/link.h"),
                 "#include <unistd.h>\n#include \"util/text.h\"\n#include \"ui/kit/bar.h\"\n"
                 "#include <string>\n");
  WriteWholeFile(dir.file("device/link.cpp"),
                 "#include \"device/link.h\"\n#include <QTimer>\n#include \"config/app.h\"\n"
                 "#include <config/app.h>\n#include <boost/any.hpp>\n#include \"link.h\"\n");
  WriteWholeFile(dir.file("ui/kit/bar.h"),
                 "#include <QWidget>\n#include <string>\n#include \"device/link.h\"\n");
  WriteWholeFile(dir.file("tests/support/wait.h"), "#include <string>\n");
  WriteWholeFile(dir.file("tests/device/local.h"), "\n");
  WriteWholeFile(dir.file("tests/device/link_test.cpp"),
                 "#include <gtest/gtest.h>\n#include \"local.h\"\n#include \"support/wait.h\"\n"
                 "#include \"util/generated.h\"\n#include <device/link.h>\n");
  WriteWholeFile(dir.file("misc/stray.cpp"), "\n");
  fs::create_directories(dir.path() + "build/util");
  WriteWholeFile(dir.file("build/CMakeCache.txt"), "");
  WriteWholeFile(dir.file("build/util/moc.cpp"), "#include <QObject>\n");

  const auto Resolve = [&](const char* file, bool quoted, const char* target) {
    return ResolveInclude(dir.path(), file, {1, quoted, target});
  };
  EXPECT_EQ(Resolve("tests/device/link_test.cpp", true, "support/wait.h"), "tests/support/wait.h");
  EXPECT_EQ(Resolve("tests/device/link_test.cpp", true, "local.h"), "tests/device/local.h");
  EXPECT_EQ(Resolve("device/link.cpp", false, "config/app.h"), "config/app.h");
  // Angle brackets never look beside the file.
  EXPECT_EQ(Resolve("device/link.cpp", false, "link.h"), "");
  EXPECT_EQ(Resolve("device/link.cpp", true, "link.h"), "device/link.h");

  const TTreeCheck check = CheckTree(ParseIncludeMap(kMap), dir.path(), "MAP.md");
  std::vector<std::string> seen;
  for (const TIncludeFault& f : check.Faults) {
    seen.push_back(f.File + ":" + std::to_string(f.Line));
  }
  EXPECT_EQ(seen, (std::vector<std::string>{
                      "device/link.cpp:2",  // <QTimer>
                      "device/link.cpp:3",  // "config/app.h"
                      "device/link.cpp:4",  // <config/app.h>
                      "device/link.cpp:5",  // <boost/any.hpp>
                      "device/link.h:3",    // "ui/kit/bar.h"
                      "misc/stray.cpp:0",
                      "util/json.h:1",  // <nlohmann/json.hpp>
                      "MAP.md:8",       // ui/kit may include util: no file does
                  }))
      << [&] {
           std::string all;
           for (const TIncludeFault& f : check.Faults) {
             all += f.File + ":" + std::to_string(f.Line) + ": " + f.Message + "\n";
           }
           return all;
         }();

  // What the tree uses, whatever the map allows, as the rows that would allow it.
  const TIncludeMap map = ParseIncludeMap(kMap);
  EXPECT_EQ(RowFor(map, "device", check.Use),
            "| `device` | `util`, `config`, `ui/kit` | std, POSIX, Qt |");
  EXPECT_EQ(RowFor(map, "ui/kit", check.Use), "| `ui/kit` | `device` | std, Qt |");
  EXPECT_EQ(RowFor(map, "util", check.Use), "| `util` | — | std, zlib, nlohmann-json |");
  EXPECT_EQ(RowFor(map, "tests", check.Use), "| `tests` | `util`, `device` | std, GoogleTest |");
}

// An allowance nobody uses is a fault of its row: a room without files, an
// edge and a library no file of the room includes.
TEST(IncludeMap, FindsWhatTheMapAllowsInVain) {
  TempDir dir;
  std::filesystem::create_directories(dir.path() + "util");
  std::filesystem::create_directories(dir.path() + "device");
  WriteWholeFile(dir.file("util/text.h"), "#include <string>\n");
  WriteWholeFile(dir.file("device/link.h"), "#include <string>\n");
  const TTreeCheck check = CheckTree(ParseIncludeMap(kMap), dir.path(), "MAP.md");
  std::vector<std::string> seen;
  for (const TIncludeFault& f : check.Faults) seen.push_back(f.File + ":" + f.Message);
  EXPECT_EQ(seen, (std::vector<std::string>{
                      "MAP.md:util uses zlib, but no file of it does",
                      "MAP.md:room config holds no source file",
                      "MAP.md:device may include util, but no file of it does",
                      "MAP.md:device uses POSIX, but no file of it does",
                      "MAP.md:room ui/kit holds no source file",
                      "MAP.md:room tests holds no source file",
                  }));
}

// The real tree against the real map. Where a row and the tree differ, the
// failure shows the row as the tree has it, to take over when the change of
// the layering is meant.
TEST(IncludeMap, TheTreeFollowsTheMap) {
  const std::string root = SourceRoot();
  ASSERT_FALSE(root.empty()) << "QB_SOURCE_DIR is not set";
  const TIncludeMap map = ParseIncludeMap(ReadWholeFile(root + "/docs/ARCHITECTURE.md"));
  for (const std::string& error : map.Errors) ADD_FAILURE() << "docs/ARCHITECTURE.md: " << error;
  const TTreeCheck check = CheckTree(map, root, "docs/ARCHITECTURE.md");
  for (const TIncludeFault& f : check.Faults) {
    ADD_FAILURE() << f.File << ":" << f.Line << ": " << f.Message
                  << " (docs/ARCHITECTURE.md, \"Allowed includes\")";
  }
  if (!check.Faults.empty()) {
    std::string rows;
    for (const std::string& room : map.Order) rows += RowFor(map, room, check.Use) + "\n";
    ADD_FAILURE() << "the rows as the tree has them (take over only what is meant):\n" << rows;
  }
}

}  // namespace
