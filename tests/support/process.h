#pragma once
// Programs started by the tests as a user starts them: arguments, an
// environment of their own, standard input, the outputs caught. One kind of
// child for all of them, so that every test stops what it started, and a
// test that fails cannot leave a program running behind it.
#include <sys/types.h>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

// Path of a program in the build's bin folder: $QB_BIN_DIR, else bin/
// beside the folder of this test binary (build/tests -> build/bin).
std::string BinPath(const std::string& name);

bool Has(const std::string& text, const std::string& part);

struct TChildOptions {
  // "NAME=value": replaces an inherited entry of that name or adds one. A
  // runtime reads the first or the last of two; a replaced one is never
  // there twice.
  std::vector<std::string> env;
  // Bytes on standard input, which is closed after them; empty: /dev/null.
  std::string input;
  // Descriptors of the child whose writes are caught for Output (1 and 2,
  // or others such as a display number on 3). Others of 1 and 2 go to
  // /dev/null.
  std::vector<int> caught = {1, 2};
  // Standard error into the same catch as standard output, in the order
  // written.
  bool errorsWithOutput = false;
  // Descriptors of the test the child gets as its own (the child's number
  // -> the test's), such as a terminal for standard error. The test's own
  // are best close-on-exec, so that the child has them only there.
  std::map<int, int> given;
  // Standard error, when not caught, goes to the test's own: a helper's
  // complaints then stand in the test's log.
  bool errorsToTest = false;
};

class TChildProcess {
 public:
  TChildProcess(const std::string& program, std::vector<std::string> args,
                TChildOptions options = {});
  // Stops the child if it still runs (Stop): a server left behind by a
  // hard kill keeps its lock files.
  ~TChildProcess();
  TChildProcess(const TChildProcess&) = delete;
  TChildProcess& operator=(const TChildProcess&) = delete;

  bool Started() const { return pid_ > 0; }
  pid_t Pid() const { return pid_; }

  // What the child wrote to fd so far; when nothing new is there, after
  // waiting up to waitMs for more (0: what is there now).
  const std::string& Output(int fd = 1, int waitMs = 0);
  // Reads until pred holds for what fd holds, that descriptor closes, or
  // timeoutMs pass; whether pred held.
  bool WaitOutput(const std::function<bool(const std::string&)>& pred, int timeoutMs, int fd = 1);
  // Reads every caught descriptor until all are closed or timeoutMs pass;
  // whether all closed.
  bool ReadToEnd(int timeoutMs);
  // The next line written to fd, without its end, once it is complete;
  // empty when none came within timeoutMs.
  std::string NextLine(int timeoutMs, int fd = 1);

  // The exit code once the child has ended by itself, -1 for an end by a
  // signal; nothing while it still runs after timeoutMs.
  std::optional<int> WaitExit(int timeoutMs);
  bool Running() { return !WaitExit(0); }
  void Signal(int sig);
  // SIGTERM, and SIGKILL when it has not ended within graceMs; the exit as
  // WaitExit tells it.
  std::optional<int> Stop(int graceMs = 5000);

 private:
  // Reads what is there on every caught descriptor, waiting up to waitMs
  // for the first bytes; false when nothing came.
  bool ReadSome(int waitMs);

  pid_t pid_ = -1;
  std::optional<int> exit_;
  std::map<int, int> pipes_;  // child's descriptor -> our read end (-1: closed)
  std::map<int, std::string> caught_;
  std::map<int, std::size_t> lineRead_;
};

// A program run to its end.
struct TRun {
  int code = -1;  // exit code; -1 for a signal, a kill at the deadline, no start
  std::string out, err;
};

// Runs program with args; both outputs caught. Killed after timeoutMs (a
// test failure). Once interruptWhen holds, it is sent the signal interrupt.
TRun RunProgram(const std::string& program, std::vector<std::string> args,
                const std::string& input = "", int timeoutMs = 60000,
                const std::vector<std::string>& env = {}, std::function<bool()> interruptWhen = {},
                int interrupt = 0);
// The same for qbsetup-cli of this build, in English.
TRun RunCli(std::vector<std::string> args, const std::string& input = "", int timeoutMs = 60000,
            std::function<bool()> interruptWhen = {}, int interrupt = 0);

// What is wrong with each line of qbsetup-cli's --json output by
// docs/<schema>.schema.json (Debian's python3-jsonschema); empty when every
// line is valid.
std::string SchemaProblems(const std::string& lines, const std::string& schema = "result");

// A program of a thread-sanitizer build shown on a real X server loads Qt's X
// libraries, which are not built with the sanitizer: what it reports there is
// about their locks, not ours. Such tests run in every other build.
#if defined(__SANITIZE_THREAD__)
#define QB_SKIP_REAL_X_UNDER_THREAD_SANITIZER() \
  GTEST_SKIP() << "Qt's X libraries are not built with the thread sanitizer"
#else
#define QB_SKIP_REAL_X_UNDER_THREAD_SANITIZER() static_cast<void>(0)
#endif

// A virtual X server of the test's own, on a display number it picks itself,
// for what only shows on a real display. Stopped when the object goes away.
class TXServer {
 public:
  explicit TXServer(const std::string& screen = "1024x768x24");
  ~TXServer();
  TXServer(const TXServer&) = delete;
  TXServer& operator=(const TXServer&) = delete;
  // ":n", or empty when the server did not come up.
  const std::string& Display() const { return display_; }
  // A program run to its end against this display.
  TRun Run(const std::string& program, std::vector<std::string> args) const;
  // Starts a decorating window manager (openbox) on this display, as a
  // desktop has one: a frame with a title bar around each window, and a
  // work area that leaves the given margins of the screen free, as a panel
  // would. True once it manages the screen with that work area.
  bool StartWindowManager(int topMargin = 0, int bottomMargin = 0);
  // What the window manager wrote so far, and its exit when it ended: the
  // report of a start that failed.
  std::string WindowManagerOutput();

 private:
  TChildProcess server_;
  std::string display_;
  std::string wmConfig_;
  std::unique_ptr<TChildProcess> wm_;  // stopped before the server
};
