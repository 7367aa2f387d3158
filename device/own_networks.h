#pragma once
// The networks this computer is on, for looking for units nearby: one CIDR
// block ("192.168.1.0/24") per IPv4 address of an interface that is up,
// loopback left out. A block wider than /22 is narrowed to the /22 around
// the computer's own address: a search is meant for the site's own segment,
// not for a whole /8 that a router happens to announce.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// The widest block a search takes from an interface.
inline constexpr int kWidestOwnNetworkPrefix = 22;

struct TOwnAddress {
  std::uint32_t Address = 0;  // host order
  int Prefix = 32;            // length of the network mask
  bool Loopback = false;
};

// The blocks for the given interface addresses, each once, in the order
// given: loopback ones dropped, each narrowed to /22 at the widest.
std::vector<std::string> OwnNetworksOf(const std::vector<TOwnAddress>& addresses);
// The same for this computer's interfaces (getifaddrs); empty when it has
// none up or the list cannot be read.
std::vector<std::string> OwnNetworks();
// Networks named in a list separated by commas or blanks ("127.0.0.0/30,
// 10.0.0.5"), as written; the search checks each.
std::vector<std::string> SplitNetworkList(std::string_view list);
