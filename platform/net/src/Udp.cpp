#include "platform/net/Udp.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

namespace plat::net {

UdpSocket::~UdpSocket() { Close(); }

UdpSocket::UdpSocket(UdpSocket&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }

UdpSocket& UdpSocket::operator=(UdpSocket&& other) noexcept {
  if (this != &other) {
    Close();
    fd_ = other.fd_;
    other.fd_ = -1;
  }
  return *this;
}

int UdpSocket::Open() {
  Close();
  fd_ = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, IPPROTO_UDP);
  return fd_ >= 0 ? 0 : -1;
}

int UdpSocket::EnableBroadcast() {
  int on = 1;
  return setsockopt(fd_, SOL_SOCKET, SO_BROADCAST, &on, sizeof on) == 0 ? 0 : -1;
}

int UdpSocket::Bind(uint16_t port) {
  sockaddr_in local{};
  local.sin_family = AF_INET;
  local.sin_addr.s_addr = htonl(INADDR_ANY);
  local.sin_port = htons(port);
  return bind(fd_, reinterpret_cast<const sockaddr*>(&local), sizeof local) == 0 ? 0 : -1;
}

uint16_t UdpSocket::LocalPort() const {
  sockaddr_in local{};
  socklen_t size = sizeof local;
  if (fd_ < 0 || getsockname(fd_, reinterpret_cast<sockaddr*>(&local), &size) != 0) return 0;
  return ntohs(local.sin_port);
}

long UdpSocket::SendTo(const void* data, size_t length, uint32_t address, uint16_t port) {
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_addr.s_addr = address;
  to.sin_port = htons(port);
  ssize_t sent;
  do {
    sent = sendto(fd_, data, length, MSG_NOSIGNAL, reinterpret_cast<const sockaddr*>(&to), sizeof to);
  } while (sent < 0 && errno == EINTR);
  return static_cast<long>(sent);
}

long UdpSocket::ReceiveFrom(void* buffer, size_t capacity, uint32_t* address, uint16_t* port) {
  sockaddr_in from{};
  socklen_t size = sizeof from;
  ssize_t got;
  do {
    got = recvfrom(fd_, buffer, capacity, MSG_DONTWAIT | MSG_TRUNC, reinterpret_cast<sockaddr*>(&from), &size);
  } while (got < 0 && errno == EINTR);
  if (got >= 0) {
    if (address) *address = from.sin_addr.s_addr;
    if (port) *port = ntohs(from.sin_port);
  }
  return static_cast<long>(got);
}

int UdpSocket::Close() {
  if (fd_ < 0) return 0;
  int result = close(fd_);
  fd_ = -1;
  return result == 0 ? 0 : -1;
}

int UdpSocket::LastError() { return errno; }

int WaitDatagrams(const std::vector<const UdpSocket*>& sockets, int timeoutMs, std::vector<bool>& ready) {
  std::vector<pollfd> fds(sockets.size());
  for (size_t i = 0; i < sockets.size(); ++i) {
    fds[i].fd = sockets[i] ? sockets[i]->Fd() : -1;
    fds[i].events = POLLIN;
  }
  ready.assign(sockets.size(), false);
  int result = poll(fds.data(), fds.size(), timeoutMs);
  if (result < 0) {
    if (errno == EINTR) return 0;
    return -1;
  }
  int count = 0;
  for (size_t i = 0; i < fds.size(); ++i) {
    // An error pending on a socket is delivered by the next receive, so it counts as ready.
    if (fds[i].fd >= 0 && (fds[i].revents & (POLLIN | POLLERR))) {
      ready[i] = true;
      ++count;
    }
  }
  return count;
}

}  // namespace plat::net
