#pragma once
// A client of a loopback port on a plain socket, for tests that speak to a
// server byte by byte: what it sends, what arrives, when the server closes.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>

namespace testutil {

class LoopbackClient {
 public:
  // receiveBuffer > 0 makes the socket's receive buffer that small (a slow reader).
  explicit LoopbackClient(uint16_t port, int receiveBuffer = 0) {
    fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (receiveBuffer > 0) setsockopt(fd_, SOL_SOCKET, SO_RCVBUF, &receiveBuffer, sizeof receiveBuffer);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ok_ = connect(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
  }
  ~LoopbackClient() { close(fd_); }
  LoopbackClient(const LoopbackClient&) = delete;
  LoopbackClient& operator=(const LoopbackClient&) = delete;

  bool Ok() const { return ok_; }
  bool Send(const std::string& s) { return send(fd_, s.data(), s.size(), MSG_NOSIGNAL) == ssize_t(s.size()); }
  // What one read brings within waitMs; empty at the end or when nothing came.
  std::string ReadSome(int waitMs) {
    pollfd p{fd_, POLLIN, 0};
    if (poll(&p, 1, waitMs) <= 0) return std::string();
    char buf[65536];
    const ssize_t n = recv(fd_, buf, sizeof buf, 0);
    return n > 0 ? std::string(buf, static_cast<size_t>(n)) : std::string();
  }
  // Reads into Got() until the server closes, `enough` holds or timeoutMs
  // pass; true when the server closed.
  bool Read(int timeoutMs, const std::function<bool(const std::string&)>& enough = nullptr) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
      if (enough && enough(got_)) return false;
      const auto left =
          std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now()).count();
      if (left <= 0) return false;
      pollfd p{fd_, POLLIN, 0};
      if (poll(&p, 1, static_cast<int>(left)) <= 0) continue;
      char buf[65536];
      const ssize_t n = recv(fd_, buf, sizeof buf, 0);
      if (n <= 0) return true;
      got_.append(buf, static_cast<size_t>(n));
    }
  }
  const std::string& Got() const { return got_; }
  // The answer's head, blank line included, and what follows it.
  std::string Head() const { return got_.substr(0, got_.find("\r\n\r\n") + 4); }
  std::string Body() const {
    const size_t at = got_.find("\r\n\r\n");
    return at == std::string::npos ? std::string() : got_.substr(at + 4);
  }

 private:
  int fd_ = -1;
  bool ok_ = false;
  std::string got_;
};

}  // namespace testutil
