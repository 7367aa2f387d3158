/*
 * Starts programs as children of the test, collects what they write through pipes and waits for
 * them against deadlines. The constructor wires the child's descriptors and spawns it; after that
 * ReadSome alone reads the pipes, and the output, line and end-of-output methods loop over it, so
 * text gathers in caught_ only while one of them runs. Exit is tracked apart from output, in
 * exit_, set once the child has been reaped. RunProgram makes one complete run of this, and
 * TXServer uses it for an X server, its window manager and the tools that query them.
 */
#include "support/process.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string_view>

#include "support/temp_dir.h"
#include "support/wait.h"

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

// Clamped at 0 because the result goes to poll, where a negative timeout means to wait without
// end.
int MsLeft(Clock::time_point end) {
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now());
  return static_cast<int>(std::max<long long>(0, left.count()));
}

// Keeps the "=" so that whole names are compared: "LANG=C" gives "LANG=", which differs from the
// "LANGUAGE=" of another entry.
std::string_view NameOf(std::string_view entry) { return entry.substr(0, entry.find('=') + 1); }

}  // namespace

std::string BinPath(const std::string& name) {
  if (const char* dir = std::getenv("QB_BIN_DIR"); dir && *dir)
    return std::string(dir) + "/" + name;
  std::error_code ec;
  // Without the variable the path follows from the running test: /b/tests/x gives /b/bin/name. If
  // the link cannot be read, it is relative to the working directory.
  const auto self = std::filesystem::read_symlink("/proc/self/exe", ec);
  return ec ? "bin/" + name : (self.parent_path().parent_path() / "bin" / name).string();
}

bool Has(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

// The file actions run in the child in the order they are added here. The pipes are close-on-exec,
// so the child keeps just the copies dup2 makes on the wanted numbers and none of the original
// ends.
TChildProcess::TChildProcess(const std::string& program, std::vector<std::string> args,
                             TChildOptions options) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  std::vector<int> ours;  // write ends, closed here once the child has them
  int inPipe[2] = {-1, -1};
  if (options.input.empty()) {
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  } else if (pipe2(inPipe, O_CLOEXEC) == 0) {
    posix_spawn_file_actions_adddup2(&actions, inPipe[0], 0);
  }
  for (int fd : options.caught) {
    int p[2];
    if (pipe2(p, O_CLOEXEC) != 0) continue;
    posix_spawn_file_actions_adddup2(&actions, p[1], fd);
    if (fd == 1 && options.errorsWithOutput) posix_spawn_file_actions_adddup2(&actions, p[1], 2);
    pipes_[fd] = p[0];
    ours.push_back(p[1]);
  }
  for (const auto& [theirs, mine] : options.given)
    posix_spawn_file_actions_adddup2(&actions, mine, theirs);
  for (int fd : {1, 2}) {
    // Standard output and error go to /dev/null unless caught, merged or kept. With caught = {1}
    // and errorsWithOutput, descriptor 2 already shares the pipe of 1, and opening /dev/null on it
    // would undo that.
    const bool merged = fd == 2 && options.errorsWithOutput && pipes_.count(1);
    const bool kept = (fd == 2 && options.errorsToTest) || options.given.count(fd);
    if (!pipes_.count(fd) && !merged && !kept)
      posix_spawn_file_actions_addopen(&actions, fd, "/dev/null", O_WRONLY, 0);
  }

  std::vector<char*> argv{const_cast<char*>(program.c_str())};
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  std::vector<char*> envp;
  for (std::string& e : options.env) envp.push_back(e.data());
  // The test's own entries are in the list already; an inherited one of the same name is left out,
  // so that the child does not find two values for it.
  for (char** e = environ; *e; ++e) {
    const bool replaced =
        std::any_of(options.env.begin(), options.env.end(),
                    [&](const std::string& mine) { return NameOf(*e) == NameOf(mine); });
    if (!replaced) envp.push_back(*e);
  }
  envp.push_back(nullptr);

  pid_t pid = -1;
  // A program name without a slash is looked up in PATH. On failure pid_ is not set, and the
  // methods that signal or wait do nothing for a pid_ that is not positive.
  if (posix_spawnp(&pid, program.c_str(), &actions, nullptr, argv.data(), envp.data()) == 0)
    pid_ = pid;
  posix_spawn_file_actions_destroy(&actions);
  // While the test held a write end itself, reading would never meet the end of the output, even
  // after the child had ended.
  for (int fd : ours) close(fd);
  if (inPipe[0] >= 0) {
    close(inPipe[0]);
    // Small inputs only: a pipe holds 64 KiB, and the child reads at its pace.
    if (pid_ > 0) [[maybe_unused]]
      const ssize_t n = write(inPipe[1], options.input.data(), options.input.size());
    // Closing the write end gives the child its end of input after the last byte.
    close(inPipe[1]);
  }
  for (auto& [fd, read] : pipes_) caught_[fd];
}

TChildProcess::~TChildProcess() {
  // The child is ended before the read ends close, so it does not meet a broken pipe while it is
  // shutting down.
  Stop();
  for (auto& [fd, read] : pipes_)
    if (read >= 0) close(read);
}

// One round: waits for any open pipe, then reads at most 4096 bytes from those that are ready.
// True also when the round only found a pipe ended; false on a timeout, a poll error or when no
// pipe is open.
bool TChildProcess::ReadSome(int waitMs) {
  std::vector<pollfd> fds;
  std::vector<int> which;
  for (auto& [fd, read] : pipes_) {
    if (read < 0) continue;
    fds.push_back({read, POLLIN, 0});
    which.push_back(fd);
  }
  if (fds.empty() || poll(fds.data(), fds.size(), waitMs) <= 0) return false;
  for (std::size_t i = 0; i < fds.size(); ++i) {
    // A pipe whose writer has gone may report a hangup without POLLIN; the read then returns 0 and
    // the pipe is retired below.
    if (!(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
    char b[4096];
    const ssize_t n = read(fds[i].fd, b, sizeof b);
    if (n <= 0) {
      close(fds[i].fd);
      // The key stays with -1 as its value, which is how WaitOutput and ReadToEnd recognise an
      // ended pipe.
      pipes_[which[i]] = -1;
    } else {
      caught_[which[i]].append(b, static_cast<std::size_t>(n));
    }
  }
  return true;
}

const std::string& TChildProcess::Output(int fd, int waitMs) {
  // What is there already; else the first bytes within waitMs and what came
  // with them. Bounded, so that a child that writes without end cannot
  // keep the test here.
  bool got = false;
  // At 4096 bytes a round, this takes about 4 MB from a pipe at most.
  for (int i = 0; i < 1000 && ReadSome(0); ++i) got = true;
  if (!got && waitMs > 0 && ReadSome(waitMs))
    for (int i = 0; i < 1000 && ReadSome(0); ++i) {
    }
  return caught_[fd];
}

bool TChildProcess::WaitOutput(const std::function<bool(const std::string&)>& pred, int timeoutMs,
                               int fd) {
  const auto end = Clock::now() + std::chrono::milliseconds(timeoutMs);
  for (;;) {
    for (int i = 0; i < 1000 && ReadSome(0); ++i) {
    }
    // The predicate gets all the text since the start, not just the new part. It is asked before
    // the check for an ended pipe, so the child's last words still count, and a child that closed
    // its output is not waited for until the deadline.
    if (pred(caught_[fd])) return true;
    const auto it = pipes_.find(fd);
    if (it == pipes_.end() || it->second < 0 || MsLeft(end) == 0) return false;
    ReadSome(MsLeft(end));
  }
}

// True means that the pipes have ended, not that the child has exited: a process that inherited a
// write end can hold one open after the child is gone, and a child can close its output and run
// on.
bool TChildProcess::ReadToEnd(int timeoutMs) {
  const auto end = Clock::now() + std::chrono::milliseconds(timeoutMs);
  auto open = [this] {
    return std::any_of(pipes_.begin(), pipes_.end(), [](const auto& p) { return p.second >= 0; });
  };
  while (open() && MsLeft(end) > 0) ReadSome(std::min(MsLeft(end), 100));
  return !open();
}

std::string TChildProcess::NextLine(int timeoutMs, int fd) {
  // Where the next line begins, kept per descriptor. For "a\nbc\n" the first call returns "a" and
  // moves from 0 to 2, the second returns "bc" and moves to 5. An unfinished line is left for a
  // later call.
  std::size_t& from = lineRead_[fd];
  std::size_t nl = std::string::npos;
  WaitOutput(
      [&](const std::string& text) { return (nl = text.find('\n', from)) != std::string::npos; },
      timeoutMs, fd);
  if (nl == std::string::npos) return {};
  std::string line = caught_[fd].substr(from, nl - from);
  from = nl + 1;
  return line;
}

std::optional<int> TChildProcess::WaitExit(int timeoutMs) {
  // A child can be reaped only once, so its result is remembered and later calls return it.
  if (pid_ <= 0 || exit_) return exit_;
  WaitFor(
      [this] {
        int status = 0;
        if (waitpid(pid_, &status, WNOHANG) != pid_) return false;
        // A child ended by a signal has no exit code and is reported as -1.
        exit_ = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        return true;
      },
      timeoutMs);
  return exit_;
}

void TChildProcess::Signal(int sig) {
  // Once the child is reaped its number may belong to another process, so nothing is sent after
  // that.
  if (pid_ > 0 && !exit_) kill(pid_, sig);
}

std::optional<int> TChildProcess::Stop(int graceMs) {
  if (pid_ <= 0 || exit_) return exit_;
  kill(pid_, SIGTERM);
  if (!WaitExit(graceMs)) {
    kill(pid_, SIGKILL);
    int status = 0;
    // This wait needs no deadline, since SIGKILL cannot be caught or ignored.
    waitpid(pid_, &status, 0);
    exit_ = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  return exit_;
}

TRun RunProgram(const std::string& program, std::vector<std::string> args, const std::string& input,
                int timeoutMs, const std::vector<std::string>& env,
                std::function<bool()> interruptWhen, int interrupt) {
  TChildOptions options;
  options.env = env;
  options.input = input;
  TChildProcess child(program, std::move(args), std::move(options));
  TRun run;
  if (!child.Started()) return run;
  const auto end = Clock::now() + std::chrono::milliseconds(timeoutMs);
  bool closed = false;
  // The pipes are read while waiting, because a child blocked on a full pipe would never end.
  // Slices of 100 ms let interruptWhen be asked about ten times a second.
  while (!closed && MsLeft(end) > 0) {
    if (interruptWhen && interruptWhen()) {
      child.Signal(interrupt);
      // Cleared so that the signal is sent only once.
      interruptWhen = {};
    }
    closed = child.ReadToEnd(std::min(MsLeft(end), 100));
  }
  run.out = child.Output(1);
  run.err = child.Output(2);
  if (!closed) {
    ADD_FAILURE() << program << " did not end in time";
    child.Signal(SIGKILL);
  }
  // Closed output comes shortly before the exit, so at least 5 seconds are granted even when the
  // deadline is nearly used up. A code of -1 stands for death by a signal or no exit seen.
  run.code = child.WaitExit(closed ? std::max(MsLeft(end), 5000) : 5000).value_or(-1);
  return run;
}

TRun RunCli(std::vector<std::string> args, const std::string& input, int timeoutMs,
            std::function<bool()> interruptWhen, int interrupt) {
  // The tool speaks the desktop's language; these tests read its English
  // texts in UTF-8, whatever the runner's own locale and LANGUAGE say.
  return RunProgram(BinPath("qbsetup-cli"), std::move(args), input, timeoutMs,
                    {"LANG=en_US.UTF-8", "LC_ALL=", "LC_MESSAGES=", "LC_CTYPE=", "LANGUAGE="},
                    std::move(interruptWhen), interrupt);
}

// Checks one JSON document per line, counted from 1, and returns one line per problem; empty means
// that all fit. QB_SOURCE_DIR must be set, or the script fails and its error text is returned
// instead.
std::string SchemaProblems(const std::string& lines, const std::string& schema) {
  // The schemas a schema refers to ($ref) are read from docs/ as well.
  static const char kCheck[] = R"(
import glob, json, os, sys, warnings
import jsonschema
warnings.simplefilter("ignore")
docs = os.environ["QB_SOURCE_DIR"] + "/docs/"
store = {}
for path in glob.glob(docs + "*.schema.json"):
    s = json.load(open(path))
    store[s["$id"]] = s
schema = json.load(open(docs + sys.argv[1] + ".schema.json"))
check = jsonschema.Draft202012Validator(
    schema, resolver=jsonschema.RefResolver.from_schema(schema, store=store))
for n, line in enumerate(sys.stdin, 1):
    for e in check.iter_errors(json.loads(line)):
        print(f"line {n}: {e.message}")
)";
  TRun r = RunProgram("/usr/bin/python3", {"-c", kCheck, schema}, lines);
  return r.code == 0 ? r.out : "python3 failed: " + r.err;
}

namespace {

TChildOptions DisplayNumberOnly() {
  TChildOptions o;
  o.caught = {3};
  return o;
}

}  // namespace

TXServer::TXServer(const std::string& screen)
    // No reset when the last client leaves: a reset turns away whoever
    // connects at that moment (the window manager after the readiness
    // check, the program after a tool).
    : server_("Xvfb", {"-displayfd", "3", "-nolisten", "tcp", "-noreset", "-screen", "0", screen},
              DisplayNumberOnly()) {
  // The server writes its display number once it accepts clients.
  if (server_.Started()) {
    const std::string number = server_.NextLine(20000, 3);
    // A number 5 becomes ":5". Without one display_ stays empty, which StartWindowManager takes as
    // no server.
    if (!number.empty()) display_ = ":" + number;
  }
}

TRun TXServer::Run(const std::string& program, std::vector<std::string> args) const {
  return RunProgram(program, std::move(args), "", 30000, {"DISPLAY=" + display_});
}

TXServer::~TXServer() {
  // The window manager goes first, while its server still runs: server_ is a member and is
  // destroyed only after this body.
  if (wm_) wm_->Stop();
  if (!wmConfig_.empty()) std::remove(wmConfig_.c_str());
}

bool TXServer::StartWindowManager(int topMargin, int bottomMargin) {
  // One attempt per server: wm_ stays set even when the start fails, so that its output can still
  // be read.
  if (display_.empty() || wm_) return false;
  // The window manager gives up at once when it cannot connect: it starts
  // once a client got in.
  if (!WaitFor([&] { return Run("xprop", {"-root", "_NET_WORKAREA"}).code == 0; }, 60000, 50))
    return false;
  char name[] = "/tmp/qb-openbox-XXXXXX";
  const int fd = mkstemp(name);
  if (fd < 0) return false;
  // Only the unique name is needed; the file is written by path below.
  close(fd);
  wmConfig_ = name;
  // Only what differs from openbox's own defaults.
  WriteWholeFile(wmConfig_,
                 "<?xml version=\"1.0\"?>\n"
                 "<openbox_config xmlns=\"http://openbox.org/3.4/rc\">\n"
                 "<margins><top>" +
                     std::to_string(topMargin) + "</top><bottom>" + std::to_string(bottomMargin) +
                     "</bottom><left>0</left><right>0</right></margins>\n"
                     "</openbox_config>\n");
  TChildOptions options;
  options.env = {"DISPLAY=" + display_};
  // Caught for the report of a start that failed; it writes a few lines at
  // most.
  options.caught = {1, 2};
  wm_ = std::make_unique<TChildProcess>(
      "openbox", std::vector<std::string>{"--config-file", wmConfig_}, options);
  if (!wm_->Started()) return false;
  // Managing once it announces itself on the root window; its margins are
  // then in the work area. A busy machine can take long for that (several
  // servers with their window managers starting at once), so the bound is
  // generous; a window manager that ended is waited for no longer.
  const std::string top = ", " + std::to_string(topMargin) + ", ";
  bool managing = false;
  WaitFor(
      [&] {
        // Ends the wait without success: managing stays false, which is why it is returned rather
        // than the result of WaitFor.
        if (!wm_->Running()) return true;
        const TRun r = Run("xprop", {"-root", "_NET_SUPPORTING_WM_CHECK", "_NET_WORKAREA"});
        managing = r.out.find("window id") != std::string::npos &&
                   r.out.find("_NET_WORKAREA(CARDINAL) = 0" + top) != std::string::npos;
        return managing;
      },
      90000, 50);
  return managing;
}

std::string TXServer::WindowManagerOutput() {
  if (!wm_) return "no window manager started";
  // Two separate pipes, so errors follow the standard output here whatever order they were written
  // in.
  std::string text = wm_->Output(1) + wm_->Output(2);
  if (!wm_->Running()) text += "(ended with " + std::to_string(wm_->WaitExit(0).value_or(-1)) + ")";
  return text;
}
