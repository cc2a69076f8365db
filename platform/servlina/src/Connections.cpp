#include "Connections.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <system_error>

namespace servlina {

namespace {

// How often a wait looks whether the server has stopped.
constexpr std::chrono::milliseconds kStopCheck{50};

// The address of either end of a connection, as text and port.
void EndOfConnection(socket_t sock, bool peer, std::string& ip, int& port) {
  sockaddr_storage addr{};
  socklen_t length = sizeof addr;
  auto* name = reinterpret_cast<sockaddr*>(&addr);
  char text[INET6_ADDRSTRLEN] = "";
  port = 0;
  if ((peer ? ::getpeername(sock, name, &length) : ::getsockname(sock, name, &length)) == 0) {
    if (addr.ss_family == AF_INET) {
      const auto& in = reinterpret_cast<const sockaddr_in&>(addr);
      inet_ntop(AF_INET, &in.sin_addr, text, sizeof text);
      port = ntohs(in.sin_port);
    } else if (addr.ss_family == AF_INET6) {
      const auto& in6 = reinterpret_cast<const sockaddr_in6&>(addr);
      inet_ntop(AF_INET6, &in6.sin6_addr, text, sizeof text);
      port = ntohs(in6.sin6_port);
    }
  }
  ip = text;
}

}  // namespace

void WorkerPool::enqueue(std::function<void()> job) {
  std::lock_guard<std::mutex> hold(m_lock);
  m_jobs.push_back(std::move(job));
  if (m_jobs.size() > m_idle && m_workers.size() < m_maxWorkers) {
    try {
      m_workers.emplace_back([this] { Work(); });
    } catch (const std::system_error&) {
      // No thread to be had: the connection waits for a worker that is running.
    }
  }
  m_wake.notify_one();
}

void WorkerPool::Work() {
  std::unique_lock<std::mutex> hold(m_lock);
  for (;;) {
    ++m_idle;
    m_wake.wait(hold, [this] { return !m_jobs.empty() || m_stopping; });
    --m_idle;
    if (m_jobs.empty()) return;  // stopping, nothing left
    std::function<void()> job = std::move(m_jobs.front());
    m_jobs.pop_front();
    hold.unlock();
    job();
    hold.lock();
  }
}

void WorkerPool::shutdown() {
  std::vector<std::thread> workers;
  {
    std::lock_guard<std::mutex> hold(m_lock);
    m_stopping = true;
    workers.swap(m_workers);
  }
  m_wake.notify_all();
  for (std::thread& worker : workers) worker.join();
}

bool ConnectionStream::WaitFor(short events, Clock::time_point until) const {
  for (;;) {
    if (m_listening == INVALID_SOCKET) return false;  // the server stops
    const Clock::time_point now = Clock::now();
    if (now >= until) return false;
    const auto step = std::min<Clock::duration>(until - now, kStopCheck);
    pollfd p{m_sock, events, 0};
    const int n = ::poll(&p, 1, static_cast<int>(std::chrono::ceil<std::chrono::milliseconds>(step).count()));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return false;
    if (n == 0) continue;
    if (p.revents & POLLNVAL) return false;
    // A closed or failed peer is readable (the read sees the end), not writable.
    if (events & POLLIN) return true;
    return (p.revents & (POLLERR | POLLHUP)) == 0;
  }
}

bool ConnectionStream::WaitForRequest(std::chrono::milliseconds idle) {
  if (m_bufferStart < m_bufferEnd) return true;
  return WaitFor(POLLIN, Clock::now() + idle);
}

void ConnectionStream::StartRequest(std::chrono::milliseconds deadline) { m_deadline = Clock::now() + deadline; }

bool ConnectionStream::is_readable() const {
  if (m_bufferStart < m_bufferEnd) return true;
  return WaitFor(POLLIN, std::min(Clock::now() + m_timeouts.read, m_deadline));
}

bool ConnectionStream::is_writable() const { return WaitFor(POLLOUT, Clock::now() + m_timeouts.write); }

ssize_t ConnectionStream::read(char* ptr, size_t size) {
  if (m_bufferStart == m_bufferEnd) {
    if (!is_readable()) return -1;
    ssize_t n;
    do {
      n = ::recv(m_sock, m_buffer, sizeof m_buffer, 0);
    } while (n < 0 && errno == EINTR);
    if (n <= 0) return n;
    m_bufferStart = 0;
    m_bufferEnd = static_cast<size_t>(n);
  }
  const size_t count = std::min(size, m_bufferEnd - m_bufferStart);
  std::memcpy(ptr, m_buffer + m_bufferStart, count);
  m_bufferStart += count;
  return static_cast<ssize_t>(count);
}

ssize_t ConnectionStream::write(const char* ptr, size_t size) {
  if (!is_writable()) return -1;
  ssize_t n;
  do {
    n = ::send(m_sock, ptr, size, MSG_NOSIGNAL);
  } while (n < 0 && errno == EINTR);
  return n;
}

void ConnectionStream::get_remote_ip_and_port(std::string& ip, int& port) const {
  EndOfConnection(m_sock, true, ip, port);
}

void ConnectionStream::get_local_ip_and_port(std::string& ip, int& port) const {
  EndOfConnection(m_sock, false, ip, port);
}

bool FileServer::WidenBacklog(int backlog) { return ::listen(svr_sock_, backlog) == 0; }

bool FileServer::process_and_close_socket(socket_t sock) {
  using std::chrono::milliseconds;
  using std::chrono::seconds;
  using std::chrono::microseconds;
  const ConnectionStream::Timeouts timeouts{
      std::chrono::duration_cast<milliseconds>(seconds(read_timeout_sec_) + microseconds(read_timeout_usec_)),
      std::chrono::duration_cast<milliseconds>(seconds(write_timeout_sec_) + microseconds(write_timeout_usec_))};
  ConnectionStream stream(sock, svr_sock_, timeouts);
  bool ok = false;
  for (size_t left = keep_alive_max_count_; left > 0; --left) {
    if (!stream.WaitForRequest(seconds(keep_alive_timeout_sec_))) break;
    stream.StartRequest(kHeaderDeadline);
    bool closed = false;
    ok = process_request(stream, left == 1, closed, nullptr);
    if (!ok || closed) break;
  }
  ::shutdown(sock, SHUT_RDWR);
  ::close(sock);
  return ok;
}

}  // namespace servlina
