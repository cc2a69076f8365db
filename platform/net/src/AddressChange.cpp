#include "platform/net/AddressChange.h"

#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <vector>

#include "platform/net/Adapters.h"

namespace plat::net {

AddressChangeWatch::~AddressChangeWatch() {
  if (fd_ >= 0) close(fd_);
}

int AddressChangeWatch::Start() {
  if (fd_ >= 0) close(fd_);
  fd_ = socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC | SOCK_NONBLOCK, NETLINK_ROUTE);
  if (fd_ < 0) return -1;
  sockaddr_nl local{};
  local.nl_family = AF_NETLINK;
  local.nl_groups = RTMGRP_IPV4_IFADDR;
  if (bind(fd_, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0) {
    const int saved = errno;
    close(fd_);
    fd_ = -1;
    errno = saved;
    return -1;
  }
  return 0;
}

namespace {

// Reads what is queued; true when it held an address being added or removed.
bool DrainChanges(int fd) {
  bool changed = false;
  std::vector<char> buffer(16384);
  for (;;) {
    const ssize_t n = recv(fd, buffer.data(), buffer.size(), 0);
    if (n < 0) {
      // An overrun lost messages, which were changes all the same.
      if (errno == ENOBUFS) changed = true;
      return changed;
    }
    int left = static_cast<int>(n);
    for (auto* h = reinterpret_cast<nlmsghdr*>(buffer.data()); NLMSG_OK(h, left); h = NLMSG_NEXT(h, left)) {
      if (h->nlmsg_type == RTM_NEWADDR || h->nlmsg_type == RTM_DELADDR) changed = true;
    }
  }
}

}  // namespace

int AddressChangeWatch::Wait(int timeoutMs, const std::atomic<bool>* cancel) {
  if (fd_ < 0) {
    errno = EBADF;
    return -1;
  }
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  for (;;) {
    if (cancel != nullptr && cancel->load()) {
      errno = ECANCELED;
      return -1;
    }
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
    if (left.count() <= 0) return 0;
    const int slice = cancel != nullptr ? std::min<int>(static_cast<int>(left.count()), kCancelPollMs)
                                        : static_cast<int>(left.count());
    pollfd p{fd_, POLLIN, 0};
    const int r = poll(&p, 1, slice);
    if (r < 0) {
      if (errno == EINTR) continue;
      return -1;
    }
    if (r > 0 && DrainChanges(fd_)) return 1;
  }
}

bool InternetGetConnectedState(uint32_t* flags) {
  std::vector<NetInterface> interfaces;
  bool lan = false;
  if (ReadSystemInterfaces(interfaces) == 0) {
    for (const NetInterface& i : interfaces) lan = lan || i.address != 0;
  }
  if (flags != nullptr) *flags = lan ? kConnectionLan : 0;
  return lan;
}

}  // namespace plat::net
