#include "StubStream.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace strevo {

namespace {
const char kAnswer[] =
    "HTTP/1.0 503 Service Unavailable\r\n"
    "Content-Type: text/plain\r\n"
    "Connection: close\r\n"
    "\r\n"
    "Screen video encoding is not available on this platform.\r\n";
}

int StubStream::Start(uint16_t port) {
  Stop();
  int s = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (s < 0) return errno;
  int one = 1;
  setsockopt(s, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(port);
  a.sin_addr.s_addr = htonl(INADDR_ANY);
  if (bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || listen(s, 8) != 0) {
    int err = errno;
    close(s);
    return err;
  }
  m_listen = s;
  m_stop = false;
  m_thread = std::thread(&StubStream::Loop, this);
  return 0;
}

void StubStream::Stop() {
  m_stop = true;
  if (m_thread.joinable()) m_thread.join();
  if (m_listen >= 0) close(m_listen);
  m_listen = -1;
}

void StubStream::Loop() {
  while (!m_stop) {
    pollfd p{m_listen, POLLIN, 0};
    int r = poll(&p, 1, 30);
    if (r < 0 && errno != EINTR) break;
    if (r <= 0) continue;
    int c = accept4(m_listen, nullptr, nullptr, SOCK_CLOEXEC);
    if (c < 0) continue;
    ssize_t ignored = send(c, kAnswer, sizeof kAnswer - 1, MSG_NOSIGNAL);
    (void)ignored;
    shutdown(c, SHUT_WR);
    close(c);
  }
}

}  // namespace strevo
