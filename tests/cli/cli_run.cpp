/*
 * Runs a program to its end for a test: RunProgram wires three pipes to a child, hands it all of
 * its input at once, then gathers both outputs until each reaches end of file or the deadline
 * passes. What ends the wait is the outputs closing, not the exit, which is collected afterwards.
 * RunCli is the same path with the language fixed, and Has is the check the tests make on the
 * texts gathered.
 */
#include "cli/cli_run.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string_view>

#include "device/sim_process.h"

extern char** environ;

TRun RunProgram(const std::string& program, std::vector<std::string> args, const std::string& input,
                int timeoutMs, const std::vector<std::string>& env,
                std::function<bool()> interruptWhen, int interrupt) {
  TRun run;
  int outPipe[2], errPipe[2], inPipe[2];
  // Close-on-exec keeps these six descriptors out of the child; the copies made by dup2 on 0, 1
  // and 2 lose the flag and stay open there.
  if (pipe2(outPipe, O_CLOEXEC) || pipe2(errPipe, O_CLOEXEC) || pipe2(inPipe, O_CLOEXEC))
    return run;
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_adddup2(&fa, inPipe[0], 0);
  posix_spawn_file_actions_adddup2(&fa, outPipe[1], 1);
  posix_spawn_file_actions_adddup2(&fa, errPipe[1], 2);
  std::string path = program;
  std::vector<char*> argv{path.data()};
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  std::vector<std::string> envStrings = env;
  std::vector<char*> envp;
  for (std::string& e : envStrings) envp.push_back(e.data());
  // An entry given here replaces the inherited one: which of two a program
  // reads differs between runtimes.
  for (char** e = environ; *e; ++e) {
    // Names are compared with their '=', so LANG=x replaces LANG=y but leaves LANGUAGE=y in place.
    std::string_view entry(*e);
    bool replaced = false;
    for (const std::string& mine : env)
      replaced =
          replaced || entry.substr(0, entry.find('=') + 1) == mine.substr(0, mine.find('=') + 1);
    if (!replaced) envp.push_back(*e);
  }
  envp.push_back(nullptr);
  pid_t pid = -1;
  int spawned = posix_spawnp(&pid, path.c_str(), &fa, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&fa);
  // The child's ends must be closed here: a write end still held by this process would keep the
  // reads below from ever seeing end of file.
  close(inPipe[0]);
  close(outPipe[1]);
  close(errPipe[1]);
  if (!input.empty()) [[maybe_unused]]
    ssize_t n = write(inPipe[1], input.data(), input.size());
  close(inPipe[1]);
  if (spawned != 0) {
    close(outPipe[0]);
    close(errPipe[0]);
    return run;
  }
  auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  pollfd fds[2] = {{outPipe[0], POLLIN, 0}, {errPipe[0], POLLIN, 0}};
  int open = 2;
  while (open > 0 && std::chrono::steady_clock::now() < end) {
    if (interruptWhen && interruptWhen()) {
      kill(pid, interrupt);
      // Emptied so that the signal goes out once only.
      interruptWhen = {};
    }
    // The 100 ms limit brings the loop back to the deadline and interruptWhen even while the child
    // is silent.
    if (poll(fds, 2, 100) <= 0) continue;
    for (int i = 0; i < 2; ++i) {
      if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP))) continue;
      char b[4096];
      ssize_t n = read(fds[i].fd, b, sizeof b);
      if (n <= 0) {
        close(fds[i].fd);
        // poll skips a negative descriptor.
        fds[i].fd = -1;
        --open;
      } else {
        (i == 0 ? run.out : run.err).append(b, static_cast<std::size_t>(n));
      }
    }
  }
  for (auto& f : fds)
    if (f.fd >= 0) close(f.fd);
  if (open > 0) {
    kill(pid, SIGKILL);
    ADD_FAILURE() << program << " did not end in time";
  }
  int status = 0;
  waitpid(pid, &status, 0);
  // A child ended by a signal gives -1.
  run.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return run;
}

TRun RunCli(std::vector<std::string> args, const std::string& input, int timeoutMs,
            std::function<bool()> interruptWhen, int interrupt) {
  // The tool speaks the desktop's language; these tests read its English texts.
  return RunProgram(BinPath("qbsetup-cli"), std::move(args), input, timeoutMs, {"LANG=en_US.UTF-8"},
                    std::move(interruptWhen), interrupt);
}

bool Has(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}
