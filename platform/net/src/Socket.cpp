#include "platform/net/Socket.h"

#include <arpa/inet.h>
#include <cerrno>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/uio.h>
#include <sys/time.h>
#include <unistd.h>

namespace plat::net {

namespace {

bool OptionName(Option option, int* level, int* name) {
  switch (option) {
    case Option::OobInline: *level = SOL_SOCKET; *name = SO_OOBINLINE; return true;
    case Option::NoDelay: *level = IPPROTO_TCP; *name = TCP_NODELAY; return true;
    case Option::ReuseAddress: *level = SOL_SOCKET; *name = SO_REUSEADDR; return true;
    case Option::SendBuffer: *level = SOL_SOCKET; *name = SO_SNDBUF; return true;
    case Option::ReceiveBuffer: *level = SOL_SOCKET; *name = SO_RCVBUF; return true;
    case Option::Broadcast: *level = SOL_SOCKET; *name = SO_BROADCAST; return true;
  }
  return false;
}

int SystemFlags(int flags) {
  int out = MSG_NOSIGNAL;
  if (flags & kPeek) out |= MSG_PEEK;
  if (flags & kDontWait) out |= MSG_DONTWAIT;
  return out;
}

sockaddr_in MakeAddress(uint32_t networkOrder, uint16_t port) {
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = networkOrder;
  addr.sin_port = htons(port);
  return addr;
}

}  // namespace

int LastSocketError() { return errno; }
void SetLastSocketError(int error) { errno = error; }
bool IsRetryable(int error) { return error == EAGAIN || error == EWOULDBLOCK || error == EINTR; }

Socket CreateTcpSocket() { return ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, IPPROTO_TCP); }

int CloseSocket(Socket s) {
  if (s == kInvalidSocket) return 0;
  return ::close(s);
}

int SetBlocking(Socket s, bool blocking) {
  int flags = ::fcntl(s, F_GETFL, 0);
  if (flags < 0) return -1;
  flags = blocking ? (flags & ~O_NONBLOCK) : (flags | O_NONBLOCK);
  return ::fcntl(s, F_SETFL, flags) < 0 ? -1 : 0;
}

bool ParseIPv4(const std::string& text, uint32_t* networkOrder) {
  in_addr addr{};
  if (::inet_pton(AF_INET, text.c_str(), &addr) != 1) return false;
  *networkOrder = addr.s_addr;
  return true;
}

std::string FormatIPv4(uint32_t networkOrder) {
  in_addr addr{};
  addr.s_addr = networkOrder;
  char text[INET_ADDRSTRLEN] = {};
  if (::inet_ntop(AF_INET, &addr, text, sizeof text) == nullptr) return std::string();
  return text;
}

int StartConnect(Socket s, const std::string& ipv4, uint16_t port) {
  uint32_t address = 0;
  if (!ParseIPv4(ipv4, &address)) {
    errno = EINVAL;
    return -1;
  }
  sockaddr_in addr = MakeAddress(address, port);
  if (::connect(s, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0) return 0;
  // A non-blocking connect goes on in the background; its result is read later
  // with PendingError once the socket turns writable.
  if (errno == EINPROGRESS || errno == EINTR) return 0;
  return -1;
}

int PendingError(Socket s) {
  int error = 0;
  socklen_t length = sizeof error;
  if (::getsockopt(s, SOL_SOCKET, SO_ERROR, &error, &length) != 0) return errno != 0 ? errno : EBADF;
  return error;
}

int SetOption(Socket s, Option option, int value) {
  int level = 0, name = 0;
  if (!OptionName(option, &level, &name)) {
    errno = EINVAL;
    return -1;
  }
  return ::setsockopt(s, level, name, &value, sizeof value) == 0 ? 0 : -1;
}

int GetOption(Socket s, Option option, int* value) {
  int level = 0, name = 0;
  if (!OptionName(option, &level, &name)) {
    errno = EINVAL;
    return -1;
  }
  socklen_t length = sizeof *value;
  return ::getsockopt(s, level, name, value, &length) == 0 ? 0 : -1;
}

int SetTimeout(Socket s, TimeoutOption which, int milliseconds) {
  timeval tv{};
  if (milliseconds > 0) {
    tv.tv_sec = milliseconds / 1000;
    tv.tv_usec = (milliseconds % 1000) * 1000;
  }
  const int name = which == TimeoutOption::Send ? SO_SNDTIMEO : SO_RCVTIMEO;
  return ::setsockopt(s, SOL_SOCKET, name, &tv, sizeof tv) == 0 ? 0 : -1;
}

int Wait(std::vector<WaitEntry>& entries, int timeoutMs) {
  std::vector<pollfd> fds;
  fds.reserve(entries.size());
  for (WaitEntry& e : entries) {
    e.ready = 0;
    pollfd p{};
    // A negative descriptor is ignored by poll.
    p.fd = e.socket;
    if (e.want & kReadable) p.events |= POLLIN;
    if (e.want & kWritable) p.events |= POLLOUT;
    fds.push_back(p);
  }
  const int n = ::poll(fds.data(), fds.size(), timeoutMs);
  if (n < 0) return errno == EINTR ? 0 : -1;
  int ready = 0;
  for (size_t i = 0; i < fds.size(); ++i) {
    const short got = fds[i].revents;
    short r = 0;
    if (got & (POLLIN | POLLHUP | POLLERR)) {
      if (entries[i].want & kReadable) r |= kReadable;
    }
    if (got & (POLLOUT | POLLERR | POLLHUP)) {
      // A failed connect is reported as writable too, as select does: the caller
      // reads the outcome with PendingError.
      if (entries[i].want & kWritable) r |= kWritable;
    }
    if (got & (POLLERR | POLLHUP | POLLNVAL)) r |= kFailed;
    entries[i].ready = r;
    if (r != 0) ++ready;
  }
  return ready;
}

namespace {
int WaitOne(Socket s, short want, int timeoutMs) {
  // The receive loops call this every few milliseconds: no allocation here.
  pollfd p{};
  p.fd = s;
  p.events = static_cast<short>(((want & kReadable) ? POLLIN : 0) | ((want & kWritable) ? POLLOUT : 0));
  const int n = ::poll(&p, 1, timeoutMs);
  if (n < 0) return errno == EINTR ? 0 : -1;
  if (n == 0) return 0;
  if (p.revents & POLLNVAL) {
    // Not an open descriptor: nothing will ever become ready on it.
    errno = EBADF;
    return -1;
  }
  // Hang-up and error count as ready: the next read or write tells what happened.
  return 1;
}
}  // namespace

int WaitReadable(Socket s, int timeoutMs) { return WaitOne(s, kReadable, timeoutMs); }
int WaitWritable(Socket s, int timeoutMs) { return WaitOne(s, kWritable, timeoutMs); }

long Send(Socket s, const void* data, size_t length, int flags) {
  return static_cast<long>(::send(s, data, length, SystemFlags(flags)));
}

long SendParts(Socket s, const SendPart* parts, size_t count, int flags) {
  if (count > kMaxSendParts) {
    errno = EINVAL;
    return -1;
  }
  iovec iov[kMaxSendParts];
  for (size_t i = 0; i < count; ++i) {
    iov[i].iov_base = const_cast<void*>(parts[i].data);
    iov[i].iov_len = parts[i].length;
  }
  msghdr m{};
  m.msg_iov = iov;
  m.msg_iovlen = count;
  return static_cast<long>(::sendmsg(s, &m, SystemFlags(flags)));
}

long Receive(Socket s, void* buffer, size_t length, int flags) {
  return static_cast<long>(::recv(s, buffer, length, SystemFlags(flags) & ~MSG_NOSIGNAL));
}

Socket ListenTcp(const std::string& ipv4, uint16_t port, int backlog) {
  uint32_t address = 0;
  if (!ParseIPv4(ipv4, &address)) {
    errno = EINVAL;
    return kInvalidSocket;
  }
  Socket s = CreateTcpSocket();
  if (s == kInvalidSocket) return kInvalidSocket;
  SetOption(s, Option::ReuseAddress, 1);
  sockaddr_in addr = MakeAddress(address, port);
  if (::bind(s, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(s, backlog) != 0) {
    const int error = errno;
    ::close(s);
    errno = error;
    return kInvalidSocket;
  }
  return s;
}

int Bind(Socket s, const std::string& ipv4, uint16_t port) {
  uint32_t address = 0;
  if (!ParseIPv4(ipv4, &address)) {
    errno = EINVAL;
    return -1;
  }
  sockaddr_in addr = MakeAddress(address, port);
  return ::bind(s, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 ? 0 : -1;
}

int Listen(Socket s, int backlog) { return ::listen(s, backlog) == 0 ? 0 : -1; }

int MaxBacklog() { return SOMAXCONN; }

Socket Accept(Socket listener, uint32_t* peerAddress, uint16_t* peerPort) {
  sockaddr_in addr{};
  socklen_t length = sizeof addr;
  Socket s = ::accept4(listener, reinterpret_cast<sockaddr*>(&addr), &length, SOCK_CLOEXEC);
  if (s < 0) return kInvalidSocket;
  if (peerAddress != nullptr) *peerAddress = addr.sin_addr.s_addr;
  if (peerPort != nullptr) *peerPort = ntohs(addr.sin_port);
  return s;
}

namespace {
template <typename F>
int ReadAddress(F get, Socket s, uint32_t* address, uint16_t* port) {
  sockaddr_in addr{};
  socklen_t length = sizeof addr;
  if (get(s, reinterpret_cast<sockaddr*>(&addr), &length) != 0) return -1;
  if (addr.sin_family != AF_INET) {
    errno = EAFNOSUPPORT;
    return -1;
  }
  if (address != nullptr) *address = addr.sin_addr.s_addr;
  if (port != nullptr) *port = ntohs(addr.sin_port);
  return 0;
}
}  // namespace

int LocalAddress(Socket s, uint32_t* address, uint16_t* port) { return ReadAddress(::getsockname, s, address, port); }
int PeerAddress(Socket s, uint32_t* address, uint16_t* port) { return ReadAddress(::getpeername, s, address, port); }

}  // namespace plat::net
