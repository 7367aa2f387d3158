/*
 * Collects the computer's IPv4 interface addresses, reduces them to distinct CIDR blocks, and
 * separately splits a written network list into items. The system query only gathers raw
 * addresses; filtering, narrowing and formatting happen in one function that needs no system call.
 */
#include "device/own_networks.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>

#include <algorithm>
#include <bit>
#include <cstdint>

namespace {
std::string Dotted(std::uint32_t a) {
  return std::to_string(a >> 24) + "." + std::to_string((a >> 16) & 0xFF) + "." +
         std::to_string((a >> 8) & 0xFF) + "." + std::to_string(a & 0xFF);
}
}  // namespace

std::vector<std::string> OwnNetworksOf(const std::vector<TOwnAddress>& addresses) {
  std::vector<std::string> out;
  for (const TOwnAddress& a : addresses) {
    if (a.Loopback || (a.Address >> 24) == 127 || a.Address == 0) continue;
    const int prefix = std::clamp(a.Prefix, kWidestOwnNetworkPrefix, 32);
    // Shifting 32 bits by 32 is undefined, hence the case for 0.
    const std::uint32_t mask = prefix == 0 ? 0 : ~std::uint32_t{0} << (32 - prefix);
    const std::string block = Dotted(a.Address & mask) + "/" + std::to_string(prefix);
    if (std::find(out.begin(), out.end(), block) == out.end()) out.push_back(block);
  }
  return out;
}

std::vector<std::string> OwnNetworks() {
  ifaddrs* list = nullptr;
  if (getifaddrs(&list) != 0) return {};
  std::vector<TOwnAddress> addresses;
  for (const ifaddrs* i = list; i; i = i->ifa_next) {
    // getifaddrs leaves ifa_addr null for an interface without an address, so that test comes
    // first.
    if (!i->ifa_addr || i->ifa_addr->sa_family != AF_INET || !(i->ifa_flags & IFF_UP)) continue;
    TOwnAddress a;
    a.Address = ntohl(reinterpret_cast<const sockaddr_in*>(i->ifa_addr)->sin_addr.s_addr);
    // Without an IPv4 mask the prefix stays 32, a block of one address.
    if (i->ifa_netmask && i->ifa_netmask->sa_family == AF_INET)
      a.Prefix = std::popcount(
          ntohl(reinterpret_cast<const sockaddr_in*>(i->ifa_netmask)->sin_addr.s_addr));
    a.Loopback = (i->ifa_flags & IFF_LOOPBACK) != 0;
    addresses.push_back(a);
  }
  freeifaddrs(list);
  return OwnNetworksOf(addresses);
}

std::vector<std::string> SplitNetworkList(std::string_view list) {
  std::vector<std::string> out;
  std::string item;
  for (size_t i = 0; i <= list.size(); ++i) {
    // A comma supplied past the end flushes the last item.
    const char c = i < list.size() ? list[i] : ',';
    if (c == ',' || c == ' ' || c == '\t' || c == ';') {
      if (!item.empty()) out.push_back(item);
      item.clear();
    } else {
      item += c;
    }
  }
  return out;
}
