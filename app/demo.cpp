#include "app/demo.h"

#include <cstdio>
#include <string>

#include "ui/setup/units_window.h"
#include "ui/setup/wizard.h"

std::unique_ptr<qbsim::SimDevice> StartDemoDevice() {
  std::string error;
  // The same unit on a pseudo-terminal too, for RS232 Setup; without one
  // the demonstration still works over TCP.
  for (bool pty : {true, false}) {
    qbsim::SimOptions options;
    options.tcpAddress = "127.0.0.1";
    options.tcpPort = 0;
    options.pty = pty;
    // The menu shows where the unit answers: an address it keeps after a
    // restart is one the guide may follow.
    options.config.IpAddress = options.tcpAddress;
    auto device = std::make_unique<qbsim::SimDevice>(options);
    if (device->Start(&error)) return device;
  }
  std::fprintf(stderr, "QBSetup: the simulated device could not start: %s\n", error.c_str());
  return nullptr;
}

void UseDemoDevice(TWPG& wizard, const qbsim::SimDevice& device) {
  wizard.UseTcpDevice(device.TcpAddress(), device.TcpPort());
  // "Find units..." finds the simulated unit and nothing of the real network.
  wizard.SearchNetworks = {device.TcpAddress()};
  if (!device.PtyPath().empty()) wizard.OfferSerialPort(device.PtyPath());
  wizard.RememberChoices = false;
  wizard.LoopbackOnly = true;
  wizard.DemoAddress = device.TcpAddress() + ":" + std::to_string(device.TcpPort());
}

void UseDemoDevice(TWUN& units, const qbsim::SimDevice& device) {
  units.LoopbackOnly = true;
  units.DemoAddress = device.TcpAddress() + ":" + std::to_string(device.TcpPort());
}
