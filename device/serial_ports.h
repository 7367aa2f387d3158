#pragma once
// The serial ports a technician is offered, as the guide's port list shows
// them: the USB adapters found on this machine first, each by its stable
// name under /dev/serial/by-id with the kernel's device beside it, then the
// adapters without such a name, then COM1 ... COM256, each with the device
// it stands for. Reading the folders needs no rights beyond listing /dev.
#include <string>
#include <string_view>
#include <vector>

struct TSerialPortItem {
  std::string Name;   // what is opened and kept in the settings: a path, or "COM1"
  std::string Shown;  // the list's line: "COM1 (/dev/ttyS0)"
};

// dev: the device folder (tests give a folder of their own).
std::vector<TSerialPortItem> SerialPortList(const std::string& dev = "/dev");

// The port a line of the list names: the line without the device shown
// beside it ("COM1 (/dev/ttyS0)" is COM1); any other text (a typed path)
// as it stands.
std::string PortOfListLine(std::string_view line);
