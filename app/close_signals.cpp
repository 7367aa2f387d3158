/*
 * Turns signals into readable bytes: OnCloseSignal and the two public functions share the pipe in
 * gPipe, and until InstallCloseSignals succeeds DrainCloseSignals returns false.
 */
#include "app/close_signals.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <initializer_list>

namespace {

int gPipe[2] = {-1, -1};

void OnCloseSignal(int) {
  // The interrupted code may be about to read errno, which write can change.
  const int saved = errno;
  const char byte = 1;
  // A full pipe already holds a request to close; dropping this one is fine.
  [[maybe_unused]] const ssize_t n = write(gPipe[1], &byte, 1);
  errno = saved;
}

}  // namespace

int InstallCloseSignals() {
  if (gPipe[0] >= 0) return gPipe[0];
  if (pipe2(gPipe, O_CLOEXEC | O_NONBLOCK) != 0) {
    gPipe[0] = gPipe[1] = -1;
    return -1;
  }
  struct sigaction action {};
  action.sa_handler = OnCloseSignal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  for (int sig : {SIGTERM, SIGINT, SIGHUP}) sigaction(sig, &action, nullptr);
  return gPipe[0];
}

bool DrainCloseSignals() {
  if (gPipe[0] < 0) return false;
  bool any = false;
  char buffer[64];
  // Three queued signals give one true; the loop ends because an empty non-blocking pipe fails
  // with EAGAIN.
  for (;;) {
    const ssize_t n = read(gPipe[0], buffer, sizeof buffer);
    if (n > 0) {
      any = true;
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    return any;
  }
}
