// The layering of docs/ARCHITECTURE.md held by a test: every #include of the
// tree's own files follows the map's table of allowed includes, and the rooms
// the map keeps without Qt include no Qt header. Every library exports the
// whole source root as its include folder, so the compiler alone would let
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
    "| room | may include | Qt |\n"
    "|---|---|---|\n"
    "| `util` | — | no |\n"
    "| `device` | `util` | no |\n"
    "| `ui/kit` | `util`, `device` | yes |\n"
    "| `tests` | * | yes |\n"
    "## Threads\n"
    "| `ignored` | `util` | no |\n";

TEST(IncludeMap, ReadsTheTableOfItsOwnSectionOnly) {
  const TIncludeMap map = ParseIncludeMap(kMap);
  EXPECT_TRUE(map.Errors.empty());
  EXPECT_EQ(map.Rooms.size(), 4u);
  EXPECT_FALSE(map.Rooms.contains("ignored"));
  EXPECT_TRUE(map.Rooms.at("util").MayInclude.empty());
  EXPECT_TRUE(map.Rooms.at("ui/kit").Qt);
  EXPECT_FALSE(map.Rooms.at("device").Qt);
}

TEST(IncludeMap, NamesRowsItCannotUse) {
  EXPECT_FALSE(ParseIncludeMap("## Allowed includes\n| `a` | `b` | no |\n").Errors.empty());
  EXPECT_FALSE(ParseIncludeMap("## Allowed includes\n| `a` | — | maybe |\n").Errors.empty());
  EXPECT_FALSE(ParseIncludeMap("# no table here\n").Errors.empty());
}

TEST(IncludeMap, JudgesEdgesAndRooms) {
  const TIncludeMap map = ParseIncludeMap(kMap);
  struct Case {
    const char* from;
    const char* to;
    bool allowed;
  } cases[] = {
      {"util", "util", true},      {"device", "util", true},   {"util", "device", false},
      {"device", "ui/kit", false}, {"ui/kit", "device", true}, {"tests", "ui/kit", true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(EdgeAllowed(map, c.from, c.to), c.allowed) << c.from << " -> " << c.to;
  }
  EXPECT_EQ(RoomOf(map, "ui/kit/frames.cpp"), "ui/kit");
  EXPECT_EQ(RoomOf(map, "ui/setup/wizard.cpp"), "");
  EXPECT_EQ(RoomOf(map, "utility/x.h"), "");
}

TEST(IncludeMap, KnowsQtHeadersAndIncludeLines) {
  EXPECT_TRUE(IsQtHeader("QWidget"));
  EXPECT_TRUE(IsQtHeader("QtCore/QString"));
  EXPECT_FALSE(IsQtHeader("queue"));
  EXPECT_FALSE(IsQtHeader("zlib.h"));
  const std::vector<TIncludeLine> lines =
      IncludesOf("#pragma once\n#include <string>\n  #  include \"util/text.h\"\n// #x\n");
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_FALSE(lines[0].Quoted);
  EXPECT_EQ(lines[1].Line, 3);
  EXPECT_EQ(lines[1].Target, "util/text.h");
}

// A forbidden edge, a Qt header where the map has none and a file outside
// every room are each found, with their file and line; a header beside the
// file and one from tests/ resolve to their own room.
TEST(IncludeMap, FindsEveryFaultOfATree) {
  TempDir dir;
  namespace fs = std::filesystem;
  for (const char* folder : {"util", "device", "ui/kit", "tests/device", "tests/support", "misc"}) {
    fs::create_directories(dir.path() + folder);
  }
  WriteWholeFile(dir.file("util/text.h"), "#include <string>\n");
  WriteWholeFile(dir.file("device/link.h"),
                 "#include \"util/text.h\"\n#include \"ui/kit/bar.h\"\n");
  WriteWholeFile(dir.file("device/link.cpp"), "#include \"device/link.h\"\n#include <QTimer>\n");
  WriteWholeFile(dir.file("ui/kit/bar.h"), "#include <QWidget>\n#include \"device/link.h\"\n");
  WriteWholeFile(dir.file("tests/support/wait.h"), "\n");
  WriteWholeFile(dir.file("tests/device/local.h"), "\n");
  WriteWholeFile(dir.file("tests/device/link_test.cpp"),
                 "#include \"local.h\"\n#include \"support/wait.h\"\n#include \"generated.h\"\n");
  WriteWholeFile(dir.file("misc/stray.cpp"), "\n");
  fs::create_directories(dir.path() + "build/util");
  WriteWholeFile(dir.file("build/CMakeCache.txt"), "");
  WriteWholeFile(dir.file("build/util/moc.cpp"), "#include <QObject>\n");

  EXPECT_EQ(ResolveInclude(dir.path(), "tests/device/link_test.cpp", "support/wait.h"),
            "tests/support/wait.h");
  EXPECT_EQ(ResolveInclude(dir.path(), "tests/device/link_test.cpp", "local.h"),
            "tests/device/local.h");

  const std::vector<TIncludeFault> faults = CheckTree(ParseIncludeMap(kMap), dir.path());
  std::vector<std::string> seen;
  for (const TIncludeFault& f : faults) seen.push_back(f.File + ":" + std::to_string(f.Line));
  EXPECT_EQ(seen,
            (std::vector<std::string>{"device/link.cpp:2", "device/link.h:2", "misc/stray.cpp:0"}));
}

// The real tree against the real map.
TEST(IncludeMap, TheTreeFollowsTheMap) {
  const std::string root = SourceRoot();
  ASSERT_FALSE(root.empty()) << "QB_SOURCE_DIR is not set";
  const TIncludeMap map = ParseIncludeMap(ReadWholeFile(root + "/docs/ARCHITECTURE.md"));
  for (const std::string& error : map.Errors) ADD_FAILURE() << "docs/ARCHITECTURE.md: " << error;
  for (const TIncludeFault& f : CheckTree(map, root)) {
    ADD_FAILURE() << f.File << ":" << f.Line << ": " << f.Message
                  << " (docs/ARCHITECTURE.md, \"Allowed includes\")";
  }
}

}  // namespace
