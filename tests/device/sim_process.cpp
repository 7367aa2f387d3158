/*
 * Starts the simulator as a child process, collects what it prints through a pipe, and ends it
 * again. The constructor waits for the first output line, which tells a test where to connect.
 * Output() gathers text in one growing buffer that is never emptied, so a later call returns the
 * earlier lines too.
 */
#include "sim_process.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <thread>

#include "device/comm_port_driver.h"

extern char** environ;

std::string BinPath(const std::string& name) {
  const char* dir = std::getenv("QB_BIN_DIR");
  return std::string(dir ? dir : "bin") + "/" + name;
}

int FreeTcpPort() {
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  // The port stays 0, so bind lets the system choose a free one and getsockname reports it.
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
  socklen_t len = sizeof a;
  getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
  close(fd);
  return ntohs(a.sin_port);
}

TSimProcess::TSimProcess(std::vector<std::string> args) {
  int pipeFds[2];
  // Both ends close themselves in the child at exec; the copy on descriptor 1 stays open.
  if (pipe2(pipeFds, O_CLOEXEC) != 0) return;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, pipeFds[1], 1);
  std::string program = BinPath("qbsim");
  std::vector<char*> argv;
  argv.push_back(program.data());
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid;
  if (posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ) == 0) pid_ = pid;
  posix_spawn_file_actions_destroy(&actions);
  // With the parent's write end open, reading would never reach the end after the child exits.
  close(pipeFds[1]);
  out_ = pipeFds[0];
  auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (pid_ > 0 && output_.find('\n') == std::string::npos &&
         std::chrono::steady_clock::now() < end)
    Output(100);
  std::size_t nl = output_.find('\n');
  if (nl != std::string::npos) firstLine_ = output_.substr(0, nl);
}

std::string TSimProcess::Output(int waitMs) {
  if (out_ < 0) return output_;
  pollfd p{out_, POLLIN, 0};
  while (poll(&p, 1, waitMs) > 0) {
    char b[4096];
    ssize_t n = read(out_, b, sizeof b);
    if (n <= 0) break;
    output_.append(b, static_cast<std::size_t>(n));
    // Waits once, then just drains what is ready.
    waitMs = 0;
  }
  return output_;
}

void TSimProcess::Stop() {
  if (pid_ <= 0) return;
  kill(pid_, SIGTERM);
  // 50 tries of 100 ms give the child about 5 s before SIGKILL.
  for (int i = 0; i < 50; ++i) {
    if (waitpid(pid_, nullptr, WNOHANG) == pid_) {
      pid_ = -1;
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  if (pid_ > 0) {
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
    pid_ = -1;
  }
}

TSimProcess::~TSimProcess() {
  Stop();
  if (out_ >= 0) close(out_);
}

void DrainGreeting(const std::string& ptyPath) {
  TLumCommPortDriver port(ptyPath, 9600, 8, 'N', 1, true, true);
  if (!port.Open()) return;
  std::string got;
  auto end = std::chrono::steady_clock::now() + std::chrono::seconds(2);
  while (std::chrono::steady_clock::now() < end && !got.ends_with("VEV51> ")) {
    port.WaitReadable(50);
    got += port.Read();
  }
}
