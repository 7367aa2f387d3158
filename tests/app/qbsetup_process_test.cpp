// The real QBSetup started the way a user does, offscreen: instance control,
// "Halt", the close signals and the settings file they leave behind. Each
// test runs its own copy of the program file in a fresh folder, since the
// program folder (and with it the instance) comes from the file's own place.
#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <sstream>
#include <vector>

#include "settings/run_unprivileged.h"
#include "support/process.h"
#include "support/temp_dir.h"
#include "support/wait.h"
#include "util/checksum.h"

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;
constexpr auto kDeadline = 15s;  // generous: shared machines are slow at times

// A copy of the program file in a folder of its own.
class ProgramCopy {
 public:
  explicit ProgramCopy(const std::string& name = "QBSetup") { Add(name); }

  // Another program file in the same folder.
  std::string Add(const std::string& name) {
    const std::string target = Folder() + name;
    std::filesystem::copy_file(BinPath("QBSetup"), target,
                               std::filesystem::copy_options::overwrite_existing);
    files_.push_back(target);
    return target;
  }
  // The folder as the program sees it through /proc/self/exe, ending in "/".
  std::string Folder() const { return std::filesystem::canonical(dir_.path()).string() + "/"; }
  std::string File(const std::string& name) const { return Folder() + name; }
  const std::string& Program(std::size_t i = 0) const { return files_.at(i); }
  std::string InstanceId(const std::string& appName = "QBSetup") const {
    return Crc32Hex(Folder() + appName);
  }

 private:
  TempDir dir_;
  std::vector<std::string> files_;
};

// One started program with its outputs dropped.
class Process : public TChildProcess {
 public:
  // env: "NAME=value" entries that replace or add to this process's own.
  Process(const std::string& program, const std::vector<std::string>& args,
          const std::vector<std::string>& env = {})
      : TChildProcess(program, args, Quiet(env)) {}

  // The exit code once the process ended by itself within the deadline; -1
  // for an end by a signal; nothing while it still runs.
  std::optional<int> WaitExit(Clock::duration deadline = kDeadline) {
    return TChildProcess::WaitExit(Ms(deadline));
  }

  // Running and catching SIGTERM: the main window is up and the close
  // signals are handled (the handlers are installed last before the loop).
  bool WaitReady() {
    bool ended = false;
    WaitFor([&] { return (ended = !Running()) || CatchesSigterm(); }, Ms(kDeadline));
    return !ended && CatchesSigterm();
  }

  std::optional<int> Signal(int sig) {
    TChildProcess::Signal(sig);
    return WaitExit();
  }

 private:
  static TChildOptions Quiet(const std::vector<std::string>& env) {
    TChildOptions o;
    o.env = env;
    o.caught = {};
    return o;
  }
  static int Ms(Clock::duration d) {
    return static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(d).count());
  }
  bool CatchesSigterm() const {
    std::ifstream status("/proc/" + std::to_string(Pid()) + "/status");
    std::string line;
    while (std::getline(status, line)) {
      if (line.rfind("SigCgt:", 0) == 0) {
        const unsigned long long mask = std::stoull(line.substr(7), nullptr, 16);
        return mask & (1ull << (SIGTERM - 1));
      }
    }
    return false;
  }
};

// Stands in for a running instance: holds the instance socket of a copy and
// reads what a second start sends.
class FakeInstance {
 public:
  // Without listening the name is taken but nobody answers: the state a
  // start finds when it cannot make the instance socket its own.
  // nameUid: the user whose instance name is taken (another user may take
  // anyone's).
  explicit FakeInstance(const std::string& instanceId, bool listening = true,
                        uid_t nameUid = getuid()) {
    fd_ = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const std::string name = "QBSetup." + std::to_string(nameUid) + "." + instanceId;
    std::memcpy(address.sun_path + 1, name.data(), name.size());
    const auto length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + name.size());
    bound_ = bind(fd_, reinterpret_cast<sockaddr*>(&address), length) == 0 &&
             (!listening || listen(fd_, 4) == 0);
  }
  ~FakeInstance() { close(fd_); }
  bool Bound() const { return bound_; }

  // The bytes of the next knock (the sender has already ended).
  std::string Receive() {
    const int peer = accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
    if (peer < 0) return "(no connection)";
    std::string bytes;
    char buffer[128];
    ssize_t n;
    while ((n = read(peer, buffer, sizeof buffer)) > 0)
      bytes.append(buffer, static_cast<std::size_t>(n));
    close(peer);
    return bytes;
  }

 private:
  int fd_ = -1;
  bool bound_ = false;
};

std::vector<std::string> SectionsOf(const std::string& ini) {
  std::vector<std::string> names;
  std::istringstream in(ini);
  std::string line;
  while (std::getline(in, line))
    if (!line.empty() && line.front() == '[') names.push_back(line);
  return names;
}

// The log's lines when each is "YYYY-MM-DD HH:NN:SS message" ending in CR LF;
// nothing when a line has another form.
std::optional<std::vector<std::string>> LogMessages(const std::string& log) {
  std::vector<std::string> messages;
  std::size_t at = 0;
  while (at < log.size()) {
    const std::size_t end = log.find("\r\n", at);
    if (end == std::string::npos) return std::nullopt;
    const std::string line = log.substr(at, end - at);
    at = end + 2;
    const std::string_view shape = "dddd-dd-dd dd:dd:dd ";
    if (line.size() < shape.size()) return std::nullopt;
    for (std::size_t i = 0; i < shape.size(); ++i) {
      const bool digit = line[i] >= '0' && line[i] <= '9';
      if (shape[i] == 'd' ? !digit : line[i] != shape[i]) return std::nullopt;
    }
    messages.push_back(line.substr(shape.size()));
  }
  return messages;
}

const std::vector<std::string> kFourSections = {"[MAIN WINDOW]\r", "[CFG OPTIONS]\r",
                                                "[CONNECTIONS]\r", "[QUILLBOX]\r"};

class QBSetupProcess : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(FileExists(BinPath("QBSetup"))) << "no " << BinPath("QBSetup");
  }
};

TEST_F(QBSetupProcess, SecondStartOfTheSameCopyEndsAtOnceAndSigtermSavesTheSettings) {
  ProgramCopy copy;
  Process first(copy.Program(), {});
  ASSERT_TRUE(first.WaitReady());

  for (const std::vector<std::string>& args : {std::vector<std::string>{}, {"Halt"}}) {
    Process second(copy.Program(), args);
    EXPECT_EQ(second.WaitExit(), 0);
    EXPECT_TRUE(first.Running());  // the running instance ignores the message
  }
  EXPECT_FALSE(FileExists(copy.File("QBSetup.LOG")));  // silent
  EXPECT_FALSE(FileExists(copy.File("QBSetup.INI")));  // nothing written at start

  EXPECT_EQ(first.Signal(SIGTERM), 0);
  const std::string ini = ReadWholeFile(copy.File("QBSetup.INI"));
  EXPECT_EQ(SectionsOf(ini), kFourSections) << ini;
  for (const char* line :
       {"Language=en\r\n" /* the tests' C.UTF-8 locale */, "Diacritics=Yes\r\n", "Sounds=Yes\r\n",
        "Diag=0\r\n", "SerialSetupCommPort=COM1\r\n", "QuillboxModel=Plastic\r\n",
        "QuillboxSetup=Serial\r\n", "QuillboxIP=\r\n", "QuillboxDownload=RepBuf\r\n",
        "QuillboxTCPPort=23\r\n", "QuillboxTCPTimeout=2000\r\n"})
    EXPECT_NE(ini.find(line), std::string::npos) << line;
  EXPECT_EQ(ini.find("QuillboxMAC"), std::string::npos);
  EXPECT_EQ(ini.rfind("[MAIN WINDOW]\r\nCenter=X:", 0), 0u) << ini;
}

TEST_F(QBSetupProcess, SigintAndSighupCloseTheWindowKeepingHandEditedSections) {
  for (const int sig : {SIGINT, SIGHUP}) {
    SCOPED_TRACE(strsignal(sig));
    ProgramCopy copy;
    Process program(copy.Program(), {});
    ASSERT_TRUE(program.WaitReady());
    WriteWholeFile(copy.File("QBSetup.INI"),
                   "[MINE]\r\nNote=keep\r\n[QUILLBOX]\r\nQuillboxTCPPort=2323\r\n");
    EXPECT_EQ(program.Signal(sig), 0);
    const std::string ini = ReadWholeFile(copy.File("QBSetup.INI"));
    EXPECT_EQ(ini.rfind("[MINE]\r\nNote=keep\r\n\r\n[QUILLBOX]\r\n", 0), 0u) << ini;
    // The value read at start wins: the program started before the edit.
    EXPECT_NE(ini.find("QuillboxTCPPort=23\r\n"), std::string::npos) << ini;
  }
}

TEST_F(QBSetupProcess, SecondStartSendsTheInstanceMessageWithItsParameter) {
  struct Case {
    std::vector<std::string> args;
    const char* lParam;
  };
  const Case cases[] = {{{}, "1"},
                        {{"Halt"}, "255"},
                        {{"hALT"}, "255"},
                        {{"x", "HALT"}, "255"},
                        {{"/Halt"}, "1"},
                        {{"-Halt"}, "1"},
                        {{"Halted"}, "1"},
                        {{"--units"}, "2"},
                        {{"--units", "Halt"}, "255"}};
  ProgramCopy copy;
  FakeInstance running(copy.InstanceId());
  ASSERT_TRUE(running.Bound());
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args.empty() ? "(none)" : c.args.back());
    Process second(copy.Program(), c.args);
    ASSERT_EQ(second.WaitExit(), 0);
    EXPECT_EQ(running.Receive(), "WM_" + copy.InstanceId() + " 0 " + c.lParam + "\n");
  }
  EXPECT_FALSE(FileExists(copy.File("QBSetup.LOG")));
}

// Two real starts of one copy on an X server of the test's own: the second
// with --units (the desktop entry's Units action) ends at once, and the
// first opens its Units window for it (the guide) or brings the one it
// shows forward (a first start with --units); asked again, it brings that
// one forward rather than open another. Closing still closes it all.
TEST_F(QBSetupProcess, SecondStartWithUnitsOpensTheRunningInstancesUnitsWindow) {
  QB_SKIP_REAL_X_UNDER_THREAD_SANITIZER();
  TXServer x("1024x768x24");
  ASSERT_FALSE(x.Display().empty()) << "no virtual X server";
  ASSERT_TRUE(x.StartWindowManager()) << x.WindowManagerOutput();
  const std::vector<std::string> env = {"DISPLAY=" + x.Display(), "QT_QPA_PLATFORM=xcb",
                                        "LANG=C.UTF-8", "LC_ALL=", "LC_MESSAGES="};
  const int deadline = static_cast<int>(std::chrono::milliseconds(kDeadline).count());
  auto active = [&] {
    std::string id = x.Run("xdotool", {"getactivewindow"}).out;
    while (!id.empty() && (id.back() == '\n' || id.back() == ' ')) id.pop_back();
    return id;
  };
  for (const std::vector<std::string>& firstArgs :
       {std::vector<std::string>{}, std::vector<std::string>{"--units"}}) {
    SCOPED_TRACE(firstArgs.empty() ? "the guide runs" : "the Units window runs");
    ProgramCopy copy;
    Process first(copy.Program(), firstArgs, env);
    ASSERT_TRUE(first.WaitReady());
    // The first one's shown windows of that title.
    auto windows = [&](const char* title) {
      std::vector<std::string> ids;
      std::istringstream found(x.Run("xdotool", {"search", "--all", "--onlyvisible", "--pid",
                                                 std::to_string(first.Pid()), "--name", title})
                                   .out);
      for (std::string id; std::getline(found, id);) ids.push_back(id);
      return ids;
    };
    ASSERT_TRUE(WaitFor(
        [&] {
          return windows(firstArgs.empty() ? "Quillbox Setup" : "Quillbox units").size() == 1;
        },
        deadline, 50));
    if (firstArgs.empty()) {
      EXPECT_TRUE(windows("Quillbox units").empty());
    }

    for (int start = 0; start < 2; ++start) {
      SCOPED_TRACE(start ? "asked again" : "asked first");
      Process second(copy.Program(), {"--units"}, env);
      EXPECT_EQ(second.WaitExit(), 0);
      ASSERT_TRUE(WaitFor([&] { return windows("Quillbox units").size() == 1; }, deadline, 50))
          << "the running instance shows " << windows("Quillbox units").size() << " Units windows";
      const std::string units = windows("Quillbox units").front();
      EXPECT_TRUE(WaitFor([&] { return active() == units; }, deadline, 50))
          << "the Units window is not the active one";
    }
    EXPECT_TRUE(first.Running());
    EXPECT_FALSE(FileExists(copy.File("QBSetup.LOG")));  // a request, no event to log
    EXPECT_EQ(first.Signal(SIGTERM), 0);
  }
}

TEST_F(QBSetupProcess, HaltWithNoInstanceRunningLogsOneLineAndEnds) {
  ProgramCopy copy;
  for (const char* halt : {"Halt", "HALT", "halt"}) {
    Process program(copy.Program(), {halt});
    EXPECT_EQ(program.WaitExit(), 0) << halt;
  }
  const std::string log = ReadWholeFile(copy.File("QBSetup.LOG"));
  // One line per start: the time stamp, a blank, the message, CR LF.
  EXPECT_EQ(LogMessages(log), std::vector<std::string>(3, "Halted from param.")) << log;
  EXPECT_FALSE(FileExists(copy.File("QBSetup.INI")));

  // A parameter that merely looks like it starts the program as usual.
  Process slash(copy.Program(), {"/Halt"});
  ASSERT_TRUE(slash.WaitReady());
  EXPECT_EQ(slash.Signal(SIGTERM), 0);
}

TEST_F(QBSetupProcess, InstanceSocketThatCannotBeMadeIsLoggedAndTheProgramRuns) {
  ProgramCopy copy;
  FakeInstance squatter(copy.InstanceId(), false);
  ASSERT_TRUE(squatter.Bound());
  Process program(copy.Program(), {});
  ASSERT_TRUE(program.WaitReady());
  EXPECT_EQ(program.Signal(SIGTERM), 0);
  const std::string log = ReadWholeFile(copy.File("QBSetup.LOG"));
  EXPECT_EQ(LogMessages(log),
            (std::vector<std::string>{
                "Could not create shared memory pointer \"" + copy.InstanceId() + "\"",
                "Could not create an instance handle pointer shared memory"}))
      << log;
}

TEST_F(QBSetupProcess, InstanceNameHeldByAnotherUserIsNamedAndTheProgramRuns) {
  if (geteuid() != 0) GTEST_SKIP() << "listening as another user needs root";
  ProgramCopy copy;
  // The other user's listener: a child that has become nobody and listens
  // under this user's instance name until the test lets it go.
  int ready[2], done[2];
  ASSERT_EQ(pipe2(ready, O_CLOEXEC), 0);
  ASSERT_EQ(pipe2(done, O_CLOEXEC), 0);
  const uid_t self = getuid();
  const pid_t squatter = fork();
  ASSERT_GE(squatter, 0);
  if (squatter == 0) {
    close(ready[0]);
    close(done[1]);
    constexpr uid_t kNobody = 65534;
    if (setgroups(0, nullptr) != 0 || setgid(kNobody) != 0 || setuid(kNobody) != 0) _exit(3);
    FakeInstance listener(copy.InstanceId(), true, self);
    const char bound = listener.Bound() ? '1' : '0';
    if (write(ready[1], &bound, 1) != 1) _exit(4);
    char end = 0;
    [[maybe_unused]] const ssize_t n = read(done[0], &end, 1);
    _exit(0);
  }
  close(ready[1]);
  close(done[0]);
  char bound = 0;
  ASSERT_EQ(read(ready[0], &bound, 1), 1);
  close(ready[0]);
  ASSERT_EQ(bound, '1');

  Process program(copy.Program(), {});
  EXPECT_TRUE(program.WaitReady());
  EXPECT_EQ(program.Signal(SIGTERM), 0);
  close(done[1]);
  waitpid(squatter, nullptr, 0);
  const std::string log = ReadWholeFile(copy.File("QBSetup.LOG"));
  EXPECT_TRUE(Has(log, "is held by a process of user nobody (65534)")) << log;
}

TEST_F(QBSetupProcess, CopiesInOtherFoldersRunBesideButNamesInOneFolderAreOneInstance) {
  ProgramCopy one;
  ProgramCopy two;
  Process first(one.Program(), {});
  Process other(two.Program(), {});
  ASSERT_TRUE(first.WaitReady());
  ASSERT_TRUE(other.WaitReady());

  // Another name in the first folder: the application name is QBSetup all
  // the same, so it is the same instance.
  Process renamed(one.Add("QBSetup-copy"), {});
  EXPECT_EQ(renamed.WaitExit(), 0);

  EXPECT_EQ(first.Signal(SIGTERM), 0);
  EXPECT_EQ(other.Signal(SIGTERM), 0);
  EXPECT_TRUE(FileExists(one.File("QBSetup.INI")));
  EXPECT_TRUE(FileExists(two.File("QBSetup.INI")));
}

TEST_F(QBSetupProcess, StartsAtTheSameMomentLeaveOneInstance) {
  ProgramCopy copy;
  std::vector<std::unique_ptr<Process>> starts;
  for (int i = 0; i < 4; ++i)
    starts.push_back(std::make_unique<Process>(copy.Program(), std::vector<std::string>{}));
  // Every start either ends or comes up; only then is the one left ended.
  std::vector<Process*> running;
  for (auto& start : starts) {
    if (start->WaitReady())
      running.push_back(start.get());
    else
      EXPECT_EQ(start->WaitExit(), 0);
  }
  EXPECT_EQ(running.size(), 1u);
  for (Process* start : running) EXPECT_EQ(start->Signal(SIGTERM), 0);
  EXPECT_FALSE(FileExists(copy.File("QBSetup.LOG")));
}

TEST_F(QBSetupProcess, KilledInstanceDoesNotStopTheNextStart) {
  ProgramCopy copy;
  {
    Process first(copy.Program(), {});
    ASSERT_TRUE(first.WaitReady());
    EXPECT_EQ(first.Signal(SIGKILL), -1);
  }
  Process next(copy.Program(), {});
  ASSERT_TRUE(next.WaitReady());
  EXPECT_EQ(next.Signal(SIGTERM), 0);
  EXPECT_FALSE(FileExists(copy.File("QBSetup.LOG")));
}

TEST_F(QBSetupProcess, SettingsFileOfAFewHundredThousandSectionsStartsAndIsKeptWhole) {
  // A start that looked at every section for each took a minute here, and
  // a signal meanwhile ended the program before it could save.
  ProgramCopy copy;
  constexpr int kSections = 200000;
  std::string ini;
  for (int i = 0; i < kSections; ++i) ini += "[Mine " + std::to_string(i) + "]\r\nk=v\r\n\r\n";
  WriteWholeFile(copy.File("QBSetup.INI"), ini);
  Process program(copy.Program(), {});
  ASSERT_TRUE(program.WaitReady());
  EXPECT_EQ(program.Signal(SIGTERM), 0);
  const std::string saved = ReadWholeFile(copy.File("QBSetup.INI"));
  EXPECT_EQ(saved.rfind(ini, 0), 0u);
  EXPECT_EQ(SectionsOf(saved).size(), kSections + kFourSections.size());
}

TEST_F(QBSetupProcess, ProgramInAFolderItMayNotWriteKeepsItsFilesInTheUsersFolder) {
  TempDir dir;
  RunUnprivileged(dir.path(), [&] {
    const std::string installed = dir.file("bin");
    ASSERT_TRUE(std::filesystem::create_directory(installed));
    std::filesystem::copy_file(BinPath("QBSetup"), installed + "/QBSetup");
    chmod(installed.c_str(), 0555);
    const char* before = std::getenv("XDG_CONFIG_HOME");
    const std::string saved = before ? before : "";
    setenv("XDG_CONFIG_HOME", dir.file("config").c_str(), 1);
    struct Restore {
      const std::string& value;
      ~Restore() { setenv("XDG_CONFIG_HOME", value.c_str(), 1); }
    } restore{saved};

    Process program(installed + "/QBSetup", {});
    ASSERT_TRUE(program.WaitReady());
    EXPECT_EQ(program.Signal(SIGTERM), 0);
    EXPECT_EQ(SectionsOf(ReadWholeFile(dir.file("config/QBSetup/QBSetup.INI"))), kFourSections);
    Process halted(installed + "/QBSetup", {"Halt"});
    EXPECT_EQ(halted.WaitExit(), 0);
    EXPECT_TRUE(FileExists(dir.file("config/QBSetup/QBSetup.LOG")));
    EXPECT_FALSE(FileExists(installed + "/QBSetup.INI"));
  });
}

TEST_F(QBSetupProcess, ThreeCharacterNameTakesItsFolderFromAltIni) {
  ProgramCopy copy("QBS");
  const std::string data = copy.File("data");
  std::filesystem::create_directory(data);
  WriteWholeFile(copy.File("Alt.ini"), "[ALT]\r\nAppPath=" + data + "\r\n");
  {
    Process program(copy.Program(), {});
    ASSERT_TRUE(program.WaitReady());
    EXPECT_EQ(program.Signal(SIGTERM), 0);
  }
  EXPECT_TRUE(FileExists(data + "/QBSetup.INI"));
  EXPECT_FALSE(FileExists(copy.File("QBSetup.INI")));

  // A folder that does not exist leaves the program folder as it is.
  WriteWholeFile(copy.File("Alt.ini"), "[ALT]\r\nAppPath=" + copy.File("missing") + "\r\n");
  Process program(copy.Program(), {});
  ASSERT_TRUE(program.WaitReady());
  EXPECT_EQ(program.Signal(SIGTERM), 0);
  EXPECT_TRUE(FileExists(copy.File("QBSetup.INI")));
}

TEST_F(QBSetupProcess, LanguageFolderHeaderErrorShowsItsBoxAndEndsAfterOk) {
  QB_SKIP_REAL_X_UNDER_THREAD_SANITIZER();
  TXServer x("800x600x24");
  ASSERT_FALSE(x.Display().empty()) << "no virtual X server";
  ProgramCopy copy("QBS");
  std::filesystem::create_directory(copy.File("_LNG"));
  WriteWholeFile(copy.File("_LNG/__ML_Tarvon Pro.TXT"),
                 "[0]\r\nen = OK\r\n[7]\r\nen = seven\r\n[5]\r\nen = five\r\n");
  Process program(copy.Program(), {}, {"DISPLAY=" + x.Display(), "QT_QPA_PLATFORM=xcb"});

  std::string window;
  WaitFor(
      [&] {
        std::istringstream found(
            x.Run("xdotool", {"search", "--onlyvisible", "--name", "QBSetup"}).out);
        std::getline(found, window);
        return !window.empty() || !program.Running();
      },
      static_cast<int>(std::chrono::milliseconds(kDeadline).count()), 50);
  ASSERT_FALSE(window.empty()) << "no box; the program "
                               << (program.Running() ? "still runs" : "has ended");
  EXPECT_TRUE(program.Running()) << "the box waits for OK";
  x.Run("xdotool", {"windowfocus", "--sync", window, "key", "Return"});
  EXPECT_EQ(program.WaitExit(), 1);
  const auto log = LogMessages(ReadWholeFile(copy.File("QBSetup.LOG")));
  ASSERT_TRUE(log);
  ASSERT_EQ(log->size(), 1u);
  EXPECT_NE(log->front().find("Section [5] Unexpected"), std::string::npos) << log->front();
}

}  // namespace
