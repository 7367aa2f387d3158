/*
 * Starts simulator children and learns from their first output line where each can be reached. The
 * constructor blocks on that line, so a caller can use the address at once. A group is built one
 * at a time, because the first child's line supplies the port for the others.
 */
#include "support/sim_process.h"

#include <unistd.h>

#include <chrono>

#include "device/comm_port_driver.h"

namespace {

TChildOptions OutputOnly() {
  TChildOptions o;
  o.caught = {1};
  o.errorsToTest = true;
  return o;
}

}  // namespace

TSimProcess::TSimProcess(std::vector<std::string> args)
    : child_(BinPath("qbsim"), std::move(args), OutputOnly()) {
  if (child_.Started()) firstLine_ = child_.NextLine(10000);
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

std::vector<std::unique_ptr<TSimProcess>> StartSimsOnOnePort(
    std::size_t count, const std::function<std::vector<std::string>(std::size_t, int)>& argsFor,
    int& port) {
  std::vector<std::unique_ptr<TSimProcess>> sims;
  for (int attempt = 0; attempt < 5; ++attempt) {
    // Dropping the children of the last attempt stops them before a new port is asked for.
    sims.clear();
    port = 0;
    bool all = true;
    for (std::size_t i = 0; i < count && all; ++i) {
      auto sim = std::make_unique<TSimProcess>(argsFor(i, port));
      all = sim->Started();
      // A first line ending in ":40123" gives 40123, which argsFor then receives for the later
      // children.
      if (all && port == 0)
        port = std::stoi(sim->FirstLine().substr(sim->FirstLine().rfind(':') + 1));
      sims.push_back(std::move(sim));
    }
    if (all) return sims;
  }
  sims.clear();
  return sims;
}
