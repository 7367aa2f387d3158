// Starts a program on the X display of $DISPLAY and measures it as a user
// sees it: the time from the start until its first top-level window is
// mapped, the processor time its threads had used by then (which a busy
// machine disturbs less), and, SETTLE_MS later (the first paint done), its
// resident memory and its number of threads. Then ends it with SIGTERM.
//   qb_bench_map_watch SETTLE_MS PROGRAM [ARGS...]
// Prints "map_us rss_kb threads cpu_us" on one line; exit 1 when no window
// came within 30 s.
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

// A field of /proc/PID/status as a number ("VmRSS:  1234 kB" -> 1234).
long StatusField(pid_t pid, const std::string& field) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(in, line))
    if (line.rfind(field + ":", 0) == 0)
      return std::strtol(line.c_str() + field.size() + 1, nullptr, 10);
  return -1;
}

// Processor time of every thread of the process so far (the first field of
// each thread's schedstat, in nanoseconds).
long CpuUs(pid_t pid) {
  long long ns = 0;
  std::error_code ec;
  const std::string tasks = "/proc/" + std::to_string(pid) + "/task";
  for (std::filesystem::directory_iterator it(tasks, ec), end; !ec && it != end; it.increment(ec)) {
    std::ifstream in(it->path() / "schedstat");
    long long run = 0;
    if (in >> run) ns += run;
  }
  return static_cast<long>(ns / 1000);
}

void End(pid_t pid) {
  kill(pid, SIGTERM);
  for (int i = 0; i < 500; ++i) {
    if (waitpid(pid, nullptr, WNOHANG) == pid) return;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  kill(pid, SIGKILL);
  waitpid(pid, nullptr, 0);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: %s SETTLE_MS PROGRAM [ARGS...]\n", argv[0]);
    return 2;
  }
  const int settleMs = std::atoi(argv[1]);
  int screenNumber = 0;
  std::unique_ptr<xcb_connection_t, void (*)(xcb_connection_t*)> x(nullptr, xcb_disconnect);
  // A server that has many clients just ended can refuse for a moment.
  for (int attempt = 0; attempt < 20; ++attempt) {
    x.reset(xcb_connect(nullptr, &screenNumber));
    if (!xcb_connection_has_error(x.get())) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  if (xcb_connection_has_error(x.get())) {
    std::fprintf(stderr, "cannot open the display\n");
    return 2;
  }
  xcb_screen_iterator_t screens = xcb_setup_roots_iterator(xcb_get_setup(x.get()));
  for (int i = 0; i < screenNumber; ++i) xcb_screen_next(&screens);
  const xcb_window_t root = screens.data->root;
  const std::uint32_t mask = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
  xcb_request_check(x.get(),
                    xcb_change_window_attributes_checked(x.get(), root, XCB_CW_EVENT_MASK, &mask));

  const auto start = Clock::now();
  pid_t pid = -1;
  if (posix_spawnp(&pid, argv[2], nullptr, nullptr, argv + 2, environ) != 0) {
    std::fprintf(stderr, "cannot start %s\n", argv[2]);
    return 2;
  }
  long mapUs = -1, cpuUs = -1;
  const auto deadline = start + std::chrono::seconds(30);
  while (mapUs < 0 && Clock::now() < deadline) {
    pollfd p{xcb_get_file_descriptor(x.get()), POLLIN, 0};
    poll(&p, 1, 100);
    while (xcb_generic_event_t* e = xcb_poll_for_event(x.get())) {
      if ((e->response_type & 0x7F) == XCB_MAP_NOTIFY && mapUs < 0 &&
          !reinterpret_cast<xcb_map_notify_event_t*>(e)->override_redirect) {
        mapUs = std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - start).count();
        cpuUs = CpuUs(pid);
      }
      std::free(e);
    }
    if (waitpid(pid, nullptr, WNOHANG) == pid) {
      std::fprintf(stderr, "%s ended before it showed a window\n", argv[2]);
      return 1;
    }
  }
  if (mapUs < 0) {
    std::fprintf(stderr, "%s showed no window within 30 s\n", argv[2]);
    End(pid);
    return 1;
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(settleMs));
  const long rss = StatusField(pid, "VmRSS"), threads = StatusField(pid, "Threads");
  End(pid);
  std::printf("%ld %ld %ld %ld\n", mapUs, rss, threads, cpuUs);
  return 0;
}
