/*
 * Polls a condition against a steady-clock deadline, with one idle step between checks that the
 * whole process shares.
 */
#include "support/wait.h"

#include <chrono>
#include <thread>
#include <utility>

namespace {

std::function<void(int)>& Idle() {
  static std::function<void(int)> idle;
  return idle;
}

}  // namespace

void SetWaitIdle(std::function<void(int maxMs)> idle) { Idle() = std::move(idle); }

bool WaitFor(const std::function<bool()>& pred, int deadlineMs, int everyMs) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(deadlineMs);
  while (!pred()) {
    // Tested only after a failed check, so a deadlineMs of 0 still asks pred once.
    if (std::chrono::steady_clock::now() >= end) return false;
    if (Idle())
      Idle()(everyMs);
    else
      std::this_thread::sleep_for(std::chrono::milliseconds(everyMs));
  }
  return true;
}
