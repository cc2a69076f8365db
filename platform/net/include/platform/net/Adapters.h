#pragma once
// The IPv4 addresses and subnet masks of the PC's network adapters, in place of
// the IP Helper adapter list. The system's list comes from getifaddrs; a test
// can put a source of its own in its place.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace plat::net {

struct AdapterAddress {
  uint32_t address = 0;  // network order
  uint32_t mask = 0;     // network order; 0 when the adapter reports none
};

// Fills `out` (emptied first) with one entry per IPv4 address of every adapter.
// Returns 0, or -1 with the reason in errno when the list cannot be read.
using AdapterSource = std::function<int(std::vector<AdapterAddress>& out)>;

// Reads the list through the current source.
int ReadAdapterAddresses(std::vector<AdapterAddress>& out);

// Replaces the source for the whole process; an empty source restores the system's.
void SetAdapterSource(AdapterSource source);

// The system's list: every IPv4 address of every interface except loopback ones,
// which an adapter list of the PC's network cards does not hold either.
int ReadSystemAdapterAddresses(std::vector<AdapterAddress>& out);

// One network interface that is up, as a connection of the PC: its name and
// its first IPv4 address (0 when it has none). Loopback is left out.
struct NetInterface {
  std::string name;
  uint32_t address = 0;  // network order
};
// The system's interfaces in the order the kernel lists them; -1 with errno on failure.
int ReadSystemInterfaces(std::vector<NetInterface>& out);

// The names of every network interface but loopback ones, up or down, in the
// kernel's order (the adapter list of the PC); -1 with errno on failure.
int ReadInterfaceNames(std::vector<std::string>& out);

}  // namespace plat::net
