#pragma once
// The PC's own network state, in place of IP Helper's address-change
// notification and WinINet's connected state: a wait for the next change of
// an IPv4 address (a netlink route socket), and whether the PC has a LAN
// connection (an interface that is up, not loopback, with an IPv4 address).
// Any thread may use its own watch; one watch is not for two threads at once.
#include <atomic>
#include <cstdint>

namespace plat::net {

// How often a wait looks at its cancel flag.
constexpr int kCancelPollMs = 50;

class AddressChangeWatch {
 public:
  AddressChangeWatch() = default;
  ~AddressChangeWatch();
  AddressChangeWatch(const AddressChangeWatch&) = delete;
  AddressChangeWatch& operator=(const AddressChangeWatch&) = delete;

  // Starts listening for IPv4 address changes; only changes from now on
  // count. 0, or -1 with the reason in errno.
  int Start();
  // Waits for the next change: 1 a change came, 0 the time ran out, -1 an
  // error (errno) or *cancel became true.
  int Wait(int timeoutMs, const std::atomic<bool>* cancel = nullptr);

 private:
  int fd_ = -1;
};

// The LAN bit of the connected state (INTERNET_CONNECTION_LAN).
constexpr uint32_t kConnectionLan = 2;

// True when the PC is connected; *flags (when given) gets kConnectionLan then, else 0.
bool InternetGetConnectedState(uint32_t* flags);

}  // namespace plat::net
