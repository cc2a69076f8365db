#include "MediaPortProbe.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <thread>

#include "Logger.h"

namespace {

// One connect to 127.0.0.1:port, waiting at most waitMs; true when it connected.
bool ConnectOnce(uint16_t port, int waitMs) {
  int s = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (s < 0) return false;
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(port);
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bool ok = false;
  if (connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0) {
    ok = true;
  } else if (errno == EINPROGRESS) {
    pollfd p{s, POLLOUT, 0};
    if (poll(&p, 1, waitMs) == 1) {
      int err = 0;
      socklen_t len = sizeof err;
      ok = getsockopt(s, SOL_SOCKET, SO_ERROR, &err, &len) == 0 && err == 0;
    }
  }
  close(s);
  return ok;
}

}  // namespace

bool ProbeLocalPort(uint16_t port, int timeoutSeconds, Logger* logger) {
  // A refused connect comes back at once; the probe is a wait until the port
  // listens, so it tries again until its time is up.
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(timeoutSeconds);
  bool ok = false;
  for (;;) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
    if (left.count() <= 0) break;
    if (ConnectOnce(port, static_cast<int>(left.count()))) {
      ok = true;
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  HIX_LOG(logger, LOG_DEBUG, "ProbeLocalPort %hu %d", port, ok ? 1 : 0);
  return ok;
}
