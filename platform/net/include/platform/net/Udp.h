#pragma once
// UDP datagram sockets for the receiver search, in place of Winsock's.
//
// Every call that fails returns -1 and leaves the system error number in
// errno (UdpSocket::LastError), which the library stores negated.
#include <cstddef>
#include <cstdint>
#include <vector>

namespace plat::net {

class UdpSocket {
 public:
  UdpSocket() = default;
  ~UdpSocket();
  UdpSocket(UdpSocket&& other) noexcept;
  UdpSocket& operator=(UdpSocket&& other) noexcept;
  UdpSocket(const UdpSocket&) = delete;
  UdpSocket& operator=(const UdpSocket&) = delete;

  // A fresh IPv4 datagram socket (close-on-exec); 0 or -1.
  int Open();
  bool IsOpen() const { return fd_ >= 0; }
  int Fd() const { return fd_; }

  // SO_BROADCAST = 1; 0 or -1.
  int EnableBroadcast();
  // Binds to any local address and this port, without address reuse, so a port
  // that another program holds is refused; 0 or -1.
  int Bind(uint16_t port);
  // The bound port in host order, 0 when unknown.
  uint16_t LocalPort() const;

  // Sends one datagram to address (network order) and port (host order);
  // the number of bytes sent or -1.
  long SendTo(const void* data, size_t length, uint32_t address, uint16_t port);
  // Receives one datagram without waiting: copies at most `capacity` bytes and
  // returns the datagram's whole length (so a longer datagram shows as such),
  // or -1. The source address (network order) and port are optional outputs.
  long ReceiveFrom(void* buffer, size_t capacity, uint32_t* address, uint16_t* port);

  // 0 or -1; closing a closed socket does nothing.
  int Close();

  static int LastError();

 private:
  int fd_ = -1;
};

// Waits up to timeoutMs (0 = just look) until some of the sockets have a
// datagram; ready[i] tells for sockets[i]. Returns the number of ready
// sockets, 0 when none, -1 on error.
int WaitDatagrams(const std::vector<const UdpSocket*>& sockets, int timeoutMs, std::vector<bool>& ready);

}  // namespace plat::net
