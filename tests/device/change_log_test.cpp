// The change log's writer: what a line holds, and that lines from many
// threads arrive whole while a link or a FIFO at the path is refused.
#include "device/change_log.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <vector>

#include "device/quillbox_params.h"
#include "support/temp_dir.h"
#include "util/text.h"

namespace {

using Json = nlohmann::json;

TChangeRecord Record() {
  TChangeRecord r;
  r.Time = "2027-01-03T10:00:00Z";
  r.Command = "qbsetup-cli --tcp 10.0.0.5 set speed=19200";
  r.Address = "10.0.0.5";
  r.Port = 99;
  r.Mac = "00:20:4A:8C:11:05";
  r.Before.Speed = 9600;
  r.Before.IpAddress = "10.0.0.5";
  r.Before.Firmware = "HW 2.1 \"quoted\"\t\xE8";  // a quote, a TAB and a Czech letter
  r.BeforeShown = TFieldSet::All();
  r.BeforeShown.Remove(TParamField::Gateway);  // a line the firmware lacks
  r.Requested = r.Before;
  r.Requested.Speed = 19200;
  r.After = r.Requested;
  r.AfterShown = TFieldSet::All();
  r.AfterKnown = true;
  r.State = "changed";
  return r;
}

TEST(ChangeLog, ALineNamesWhoWhatWhereAndTheFieldsBeforeAndAfter) {
  const Json line = Json::parse(ChangeLogLine(Record()));
  for (const char* key : {"time", "user", "hostname", "address", "port", "mac", "command", "action",
                          "state", "requested", "before", "after"})
    EXPECT_TRUE(line.contains(key)) << key << " " << line.dump();
  EXPECT_EQ(line["time"], "2027-01-03T10:00:00Z");
  EXPECT_FALSE(line["user"].get<std::string>().empty());
  EXPECT_EQ(line["port"], 99);
  EXPECT_EQ(line["action"], "change");
  EXPECT_EQ(line["requested"], (Json{{"Speed", 19200}}));
  EXPECT_EQ(line["before"]["Speed"], 9600);
  EXPECT_EQ(line["before"]["Gateway"], nullptr);  // not shown: unknown, never a value
  EXPECT_EQ(line["before"]["Firmware"], "HW 2.1 \"quoted\"\t\xC4\x8D");
  EXPECT_EQ(line["after"]["Speed"], 19200);

  // Over the cable there is no port; a change whose result was not seen has
  // no after.
  TChangeRecord unseen = Record();
  unseen.Port = 0;
  unseen.AfterKnown = false;
  unseen.State = "unverified";
  const Json other = Json::parse(ChangeLogLine(unseen));
  EXPECT_EQ(other["port"], nullptr);
  EXPECT_EQ(other["after"], nullptr);
  EXPECT_EQ(other["requested"], (Json{{"Speed", 19200}}));
}

TEST(ChangeLog, LinesOfManyThreadsArriveWholeAndAreFlushedToTheFile) {
  TempDir dir;
  const std::string path = dir.file("changes.jsonl");
  constexpr int kThreads = 8, kEach = 40;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([&, t] {
      TChangeRecord r = Record();
      // Lines of different lengths, so that a split would show.
      r.Command += std::string(static_cast<std::size_t>(t * 300), 'x');
      std::string error;
      for (int i = 0; i < kEach; ++i) EXPECT_TRUE(AppendChangeRecord(r, path, error)) << error;
    });
  for (std::thread& t : threads) t.join();
  const std::vector<std::string> lines = SplitLines(ReadWholeFile(path));
  ASSERT_EQ(lines.size(), static_cast<std::size_t>(kThreads * kEach));
  for (const std::string& l : lines) EXPECT_TRUE(Json::accept(l)) << l.substr(0, 80);
  struct stat st {};
  ASSERT_EQ(stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);  // the user's own
}

TEST(ChangeLog, ALinkAFifoOrAFolderAtThePathIsRefusedAndNamed) {
  TempDir dir;
  const std::string target = dir.file("elsewhere");
  WriteWholeFile(target, "kept\n");
  struct TCase {
    const char* name;
    std::function<void(const std::string&)> plant;
  };
  const std::vector<TCase> cases{
      {"link", [&](const std::string& p) { ASSERT_EQ(symlink(target.c_str(), p.c_str()), 0); }},
      {"fifo", [](const std::string& p) { ASSERT_EQ(mkfifo(p.c_str(), 0600), 0); }},
      {"folder", [](const std::string& p) { std::filesystem::create_directory(p); }},
  };
  for (const TCase& c : cases) {
    const std::string path = dir.file(std::string(c.name) + ".jsonl");
    c.plant(path);
    std::string error;
    EXPECT_FALSE(AppendChangeRecord(Record(), path, error)) << c.name;
    EXPECT_NE(error.find(path), std::string::npos) << c.name << ": " << error;
  }
  EXPECT_EQ(ReadWholeFile(target), "kept\n");
}

}  // namespace
