// The networks a search is given: the list of the guide's
// QBSETUP_FIND_NETWORKS (split as the guide splits it) and each network in
// it. Whatever the list holds, reading it ends, never throws, names the bad
// network when it refuses, and gives each address once, in order, never
// more than a search takes.
#include <algorithm>
#include <string>
#include <vector>

#include "device/discovery.h"
#include "device/own_networks.h"
#include "fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > 4096) return 0;
  const std::vector<std::string> networks = SplitNetworkList(fuzz::Bytes(data, size));
  std::vector<std::uint32_t> addresses;
  std::string error;
  if (!ParseNetworks(networks, addresses, error)) {
    // A message of the engine: a text number, then the text quoted.
    const std::size_t bar = error.find("|*:");
    QB_FUZZ_REQUIRE(bar != std::string::npos && bar > 0 &&
                    error.find_first_not_of("0123456789") == bar);
    QB_FUZZ_REQUIRE(error.size() < 256);
    return 0;
  }
  QB_FUZZ_REQUIRE(std::adjacent_find(addresses.begin(), addresses.end(),
                                     [](std::uint32_t a, std::uint32_t b) { return a >= b; }) ==
                  addresses.end());
  QB_FUZZ_REQUIRE(addresses.empty() == networks.empty());
  QB_FUZZ_REQUIRE(addresses.size() <= kMostSearchedAddresses);
  return 0;
}
