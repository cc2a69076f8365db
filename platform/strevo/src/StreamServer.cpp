#include "platform/strevo/StreamServer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>

#include "platform/strevo/AsfFraming.h"
#include "platform/strevo/StreamRequest.h"

namespace plat::strevo {

// --- ClientQueue -------------------------------------------------------------

void ClientQueue::Push(Bytes bytes) {
  m_bytes += bytes->size();
  m_items.push_back({std::move(bytes), false});
}

bool ClientQueue::Offer(Bytes packet, bool keyFrameStart) {
  if (!m_streaming) return false;
  if (m_waitingForKey) {
    if (!keyFrameStart) return false;
    m_waitingForKey = false;
  }
  if (m_bytes + packet->size() > m_limit) {
    DropUnstarted();
    if (!keyFrameStart) {
      m_waitingForKey = true;
      return true;
    }
  }
  m_bytes += packet->size();
  m_items.push_back({std::move(packet), true});
  return false;
}

void ClientQueue::EndWith(Bytes endChunk) {
  DropUnstarted();
  Push(std::move(endChunk));
}

void ClientQueue::DropUnstarted() {
  // A front that has begun stays, so what was sent of it is still counted
  // from the same place; a front that is dropped had nothing sent.
  std::deque<Item> kept;
  size_t bytes = 0;
  for (size_t i = 0; i < m_items.size(); ++i) {
    const bool begun = i == 0 && m_sentOfFront > 0;
    if (m_items[i].droppable && !begun) continue;
    bytes += m_items[i].bytes->size() - (i == 0 ? m_sentOfFront : 0);
    kept.push_back(std::move(m_items[i]));
  }
  m_items.swap(kept);
  m_bytes = bytes;
}

std::string_view ClientQueue::Front() const {
  if (m_items.empty()) return {};
  const std::string& s = *m_items.front().bytes;
  return std::string_view(s).substr(m_sentOfFront);
}

void ClientQueue::Consumed(size_t n) {
  m_bytes -= n;
  m_sentOfFront += n;
  if (!m_items.empty() && m_sentOfFront >= m_items.front().bytes->size()) {
    m_items.pop_front();
    m_sentOfFront = 0;
  }
}

// --- StreamServer ------------------------------------------------------------

namespace {

using Clock = std::chrono::steady_clock;

// Reads and forgets what a client sends; false when it has closed or failed.
bool DiscardInput(int fd) {
  char scratch[4096];
  for (;;) {
    const ssize_t n = recv(fd, scratch, sizeof scratch, MSG_DONTWAIT);
    if (n > 0) continue;
    if (n == 0) return false;
    return errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR;
  }
}

}  // namespace

struct StreamServer::Client {
  Client(int socket, size_t queueLimit, Clock::time_point requestDeadline)
      : fd(socket), deadline(requestDeadline), queue(queueLimit) {}
  ~Client() {
    // Whatever the client sent and nobody read would turn the close into a
    // reset, and a reset can destroy what it has not yet read of ours.
    DiscardInput(fd);
    close(fd);
  }
  int fd;
  std::string request;
  bool answered = false;
  bool closeWhenSent = false;
  bool gone = false;
  Clock::time_point deadline;
  ClientQueue queue;
};

StreamServer::StreamServer() = default;
StreamServer::StreamServer(Limits limits) : m_limits(limits) {}
StreamServer::~StreamServer() { End(0); }

int StreamServer::Listen(uint16_t port) {
  const int s = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (s < 0) return errno;
  const int one = 1;
  // Another listener on the port still makes the bind fail; only connections
  // of an earlier run that linger in TIME_WAIT do not.
  setsockopt(s, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(port);
  a.sin_addr.s_addr = htonl(INADDR_ANY);
  if (bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || listen(s, 16) != 0) {
    const int err = errno;
    close(s);
    return err;
  }
  m_listen = s;
  return 0;
}

uint16_t StreamServer::Port() const {
  sockaddr_in a{};
  socklen_t length = sizeof a;
  if (m_listen < 0 || getsockname(m_listen, reinterpret_cast<sockaddr*>(&a), &length) != 0) return 0;
  return ntohs(a.sin_port);
}

int StreamServer::Start(std::string headerChunk, KeyFrameWanted keyFrameWanted) {
  m_header = std::make_shared<const std::string>(std::move(headerChunk));
  m_keyFrameWanted = std::move(keyFrameWanted);
  m_wake = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
  if (m_wake < 0) return errno;
  try {
    m_thread = std::thread(&StreamServer::Run, this);
  } catch (...) {
    close(m_wake);
    m_wake = -1;
    return EAGAIN;
  }
  return 0;
}

void StreamServer::Publish(Bytes packet, bool keyFrameStart) {
  // The wake-up is written under the lock: once End has marked the end, no
  // publisher can still be about to write to a descriptor End closes.
  std::lock_guard<std::mutex> hold(m_lock);
  if (m_ending) return;
  m_inbox.push_back({std::move(packet), keyFrameStart});
  WakeUp();
}

void StreamServer::End(uint32_t reason) {
  if (m_thread.joinable()) {
    {
      std::lock_guard<std::mutex> hold(m_lock);
      m_ending = true;
      m_endReason = reason;
    }
    WakeUp();
    m_thread.join();
  }
  if (m_listen >= 0) close(m_listen);
  m_listen = -1;
  if (m_wake >= 0) close(m_wake);
  m_wake = -1;
}

size_t StreamServer::ClientCount() {
  std::lock_guard<std::mutex> hold(m_lock);
  return m_clientCount;
}

void StreamServer::WakeUp() {
  const uint64_t one = 1;
  if (m_wake >= 0) {
    const ssize_t n = write(m_wake, &one, sizeof one);
    (void)n;
  }
}

void StreamServer::Run() {
  std::vector<pollfd> fds;
  for (;;) {
    {
      std::lock_guard<std::mutex> hold(m_lock);
      if (m_ending) break;
    }
    Distribute();

    const Clock::time_point now = Clock::now();
    int timeout = -1;
    fds.clear();
    fds.push_back({m_wake, POLLIN, 0});
    fds.push_back({m_listen, POLLIN, 0});
    for (const auto& c : m_clients) {
      short events = POLLIN;
      if (!c->queue.Empty()) events |= POLLOUT;
      fds.push_back({c->fd, events, 0});
      if (!c->answered) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(c->deadline - now).count();
        const int ms = static_cast<int>(std::max<long long>(0, left) + 1);
        timeout = timeout < 0 ? ms : std::min(timeout, ms);
      }
    }
    if (poll(fds.data(), fds.size(), timeout) < 0 && errno != EINTR) break;

    if (fds[0].revents & POLLIN) {
      uint64_t count;
      const ssize_t n = read(m_wake, &count, sizeof count);
      (void)n;
    }
    const Clock::time_point after = Clock::now();
    for (size_t i = 0; i < m_clients.size(); ++i) {
      Client& c = *m_clients[i];
      const short re = fds[i + 2].revents;
      if (re & POLLIN) {
        if (!c.answered) {
          ReadRequest(c);
        } else if (!DiscardInput(c.fd)) {
          c.gone = true;
        }
      }
      if ((re & (POLLERR | POLLNVAL)) || ((re & POLLHUP) && !(re & POLLIN))) c.gone = true;
      if (!c.gone && !c.queue.Empty() && (re & POLLOUT) && !Write(c)) c.gone = true;
      if (!c.answered && after >= c.deadline) c.gone = true;
      if (c.closeWhenSent && c.queue.Empty()) c.gone = true;
    }
    m_clients.erase(std::remove_if(m_clients.begin(), m_clients.end(), [](const auto& c) { return c->gone; }),
                    m_clients.end());
    if (fds[1].revents & POLLIN) Accept();
    std::lock_guard<std::mutex> hold(m_lock);
    m_clientCount = m_clients.size();
  }
  Finish();
}

void StreamServer::Accept() {
  for (;;) {
    const int fd = accept4(m_listen, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
    if (fd < 0) return;
    if (m_clients.size() >= m_limits.maxClients) {
      close(fd);
      continue;
    }
    setsockopt(fd, SOL_SOCKET, SO_SNDBUF, &m_limits.socketSendBytes, sizeof m_limits.socketSendBytes);
    m_clients.push_back(std::make_unique<Client>(
        fd, m_limits.queueBytes, Clock::now() + std::chrono::milliseconds(m_limits.requestTimeoutMs)));
  }
}

void StreamServer::ReadRequest(Client& c) {
  char buf[2048];
  // One byte beyond the bound is enough to tell an over-long head.
  const size_t room = m_limits.maxRequestBytes + 1 - c.request.size();
  const ssize_t n = recv(c.fd, buf, std::min(room, sizeof buf), MSG_DONTWAIT);
  if (n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)) {
    c.gone = true;
    return;
  }
  if (n < 0) return;
  c.request.append(buf, static_cast<size_t>(n));
  const RequestKind kind = ParseStreamRequest(c.request, m_limits.maxRequestBytes);
  switch (kind) {
    case RequestKind::kIncomplete:
      return;
    case RequestKind::kBad:
      c.queue.Push(std::make_shared<const std::string>(BadRequestAnswer()));
      c.closeWhenSent = true;
      break;
    case RequestKind::kHeaderOnly:
      c.queue.Push(std::make_shared<const std::string>(
          AnswerHead(kHeaderContentType, static_cast<long>(m_header->size()))));
      c.queue.Push(m_header);
      c.closeWhenSent = true;
      break;
    case RequestKind::kStream:
      c.queue.Push(std::make_shared<const std::string>(AnswerHead(kStreamContentType, -1)));
      c.queue.Push(m_header);
      c.queue.StartStream();
      if (m_keyFrameWanted) m_keyFrameWanted();
      break;
  }
  c.answered = true;
  c.request.clear();
  c.request.shrink_to_fit();
  if (!Write(c)) c.gone = true;
}

void StreamServer::Distribute() {
  std::vector<Published> inbox;
  {
    std::lock_guard<std::mutex> hold(m_lock);
    inbox.swap(m_inbox);
  }
  if (inbox.empty()) return;
  bool keyFrameWanted = false;
  // Each packet is written on at once, so that a queue holds only what its
  // client's socket could not take.
  for (const Published& p : inbox) {
    for (auto& c : m_clients) {
      if (c->gone) continue;
      keyFrameWanted |= c->queue.Offer(p.packet, p.keyFrameStart);
      if (!c->queue.Empty() && !Write(*c)) c->gone = true;
    }
  }
  if (keyFrameWanted && m_keyFrameWanted) m_keyFrameWanted();
}

bool StreamServer::Write(Client& c) {
  while (!c.queue.Empty()) {
    const std::string_view front = c.queue.Front();
    const ssize_t n = send(c.fd, front.data(), front.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
    if (n > 0) {
      c.queue.Consumed(static_cast<size_t>(n));
      continue;
    }
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) return true;
    return false;
  }
  return true;
}

void StreamServer::Finish() {
  // New connections are refused from here on.
  close(m_listen);
  m_listen = -1;
  uint32_t reason;
  {
    std::lock_guard<std::mutex> hold(m_lock);
    reason = m_endReason;
    m_inbox.clear();
  }
  const Bytes end = std::make_shared<const std::string>(EndChunk(reason));
  for (auto& c : m_clients) {
    if (c->queue.Streaming()) {
      c->queue.EndWith(end);
      c->closeWhenSent = true;
    } else if (!c->answered) {
      c->gone = true;
    }
  }
  const Clock::time_point until = Clock::now() + std::chrono::milliseconds(m_limits.endFlushMs);
  std::vector<pollfd> fds;
  for (;;) {
    fds.clear();
    std::vector<Client*> waiting;
    for (auto& c : m_clients) {
      if (c->gone || c->queue.Empty()) continue;
      if (!Write(*c)) {
        c->gone = true;
        continue;
      }
      if (c->queue.Empty()) continue;
      waiting.push_back(c.get());
      fds.push_back({c->fd, POLLOUT, 0});
    }
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - Clock::now()).count();
    if (waiting.empty() || left <= 0) break;
    poll(fds.data(), fds.size(), static_cast<int>(left));
  }
  for (auto& c : m_clients) shutdown(c->fd, SHUT_WR);
  m_clients.clear();
  std::lock_guard<std::mutex> hold(m_lock);
  m_clientCount = 0;
}

}  // namespace plat::strevo
