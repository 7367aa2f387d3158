#include "device/serial_ports.h"

#include <algorithm>
#include <filesystem>
#include <set>

#include "device/comm_port_driver.h"

namespace {

namespace fs = std::filesystem;

// The entries of folder whose names start with prefix, as paths, sorted.
std::vector<std::string> Listed(const std::string& folder, std::string_view prefix) {
  std::vector<std::string> found;
  std::error_code ec;
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec))
    if (it->path().filename().string().starts_with(prefix)) found.push_back(it->path().string());
  std::sort(found.begin(), found.end());
  return found;
}

std::string Beside(const std::string& name, const std::string& device) {
  return name + " (" + device + ")";
}

}  // namespace

std::vector<TSerialPortItem> SerialPortList(const std::string& dev) {
  std::vector<TSerialPortItem> items;
  // A by-id name stays the same whichever socket the adapter is plugged
  // into and whatever else is plugged in: it is the name worth keeping.
  std::set<std::string> named;
  for (const std::string& link : Listed(dev + "/serial/by-id", "")) {
    std::error_code ec;
    const fs::path target = fs::canonical(link, ec);
    if (ec) continue;  // a link left behind by an adapter pulled out
    named.insert(target.string());
    items.push_back({link, Beside(link, target.string())});
  }
  for (std::string_view prefix : {"ttyUSB", "ttyACM"})
    for (const std::string& device : Listed(dev, prefix)) {
      std::error_code ec;
      const fs::path real = fs::canonical(device, ec);
      if (!named.contains(ec ? device : real.string())) items.push_back({device, device});
    }
  for (int i = 1; i <= 256; ++i) {
    const std::string com = "COM" + std::to_string(i);
    items.push_back({com, Beside(com, TLumCommPortDriver::DevicePath(com))});
  }
  return items;
}

std::string PortOfListLine(std::string_view line) {
  const std::size_t open = line.rfind(" (/");
  if (open == std::string_view::npos || !line.ends_with(")")) return std::string(line);
  return std::string(line.substr(0, open));
}
