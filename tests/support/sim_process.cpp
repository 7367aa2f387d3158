#include "support/sim_process.h"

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
