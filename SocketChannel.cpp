#include "SocketChannel.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "platform/win/LocalTime.h"

using plat::win::MonotonicMs;
namespace net = plat::net;

void SocketChannel::Attach(net::Socket socket) {
  boost::recursive_mutex::scoped_lock sendGuard(m_sendLock);
  boost::recursive_mutex::scoped_lock recvGuard(m_recvLock);
  m_socket.store(socket);
  m_peekBuffer.clear();
}

int SocketChannel::SendAll(const void* data, int length, int flags) {
  boost::recursive_mutex::scoped_lock guard(m_sendLock);
  const net::Socket s = m_socket.load();
  const char* p = static_cast<const char*>(data);
  int sent = 0;
  const uint64_t start = MonotonicMs();
  const int limit = m_timeLimitMs.load();
  // The socket is never waited on inside send itself, so a full send buffer
  // cannot hold the caller longer than the time limit.
  while (sent < length) {
    const long k = net::Send(s, p + sent, static_cast<size_t>(length - sent), (flags & ~kPeek) | net::kDontWait);
    if (k > 0) {
      sent += static_cast<int>(k);
      continue;
    }
    if (k < 0 && !net::IsRetryable(net::LastSocketError())) {
      m_lastError.store(net::LastSocketError());
      return -1;
    }
    const uint64_t elapsed = MonotonicMs() - start;
    if (elapsed >= static_cast<uint64_t>(limit)) {
      m_lastError.store(ETIMEDOUT);
      net::SetLastSocketError(ETIMEDOUT);
      return -1;
    }
    net::WaitWritable(s, std::min<int>(kRetryStepMs, limit - static_cast<int>(elapsed)));
  }
  return sent;
}

int SocketChannel::RecvData(void* buffer, int n, int flags, const std::atomic<bool>* keepGoing) {
  boost::recursive_mutex::scoped_lock guard(m_recvLock);
  if (n <= 0) return 0;
  char* out = static_cast<char*>(buffer);
  const bool peek = (flags & kPeek) != 0;
  const size_t want = static_cast<size_t>(n);
  if (m_peekBuffer.size() >= want) {
    std::memcpy(out, m_peekBuffer.data(), want);
    if (!peek) m_peekBuffer.erase(0, want);
    return n;
  }
  size_t got = m_peekBuffer.size();
  std::memcpy(out, m_peekBuffer.data(), got);
  if (!peek) m_peekBuffer.clear();

  const net::Socket s = m_socket.load();
  const int socketFlags = (flags & ~kPeek) | net::kDontWait;
  const int limit = m_timeLimitMs.load();
  const uint64_t start = MonotonicMs();
  while (got < want) {
    if (keepGoing != nullptr && !keepGoing->load()) break;
    const long k = net::Receive(s, out + got, want - got, socketFlags);
    if (k == 0) {
      m_lastError.store(0);
      return 0;
    }
    if (k < 0) {
      const int error = net::LastSocketError();
      if (!net::IsRetryable(error)) {
        m_lastError.store(error);
        return -1;
      }
      const uint64_t elapsed = MonotonicMs() - start;
      if (elapsed >= static_cast<uint64_t>(limit)) break;
      net::WaitReadable(s, std::min<int>(kRetryStepMs, limit - static_cast<int>(elapsed)));
      continue;
    }
    if (peek) m_peekBuffer.append(out + got, static_cast<size_t>(k));
    got += static_cast<size_t>(k);
  }
  return static_cast<int>(got);
}

int SocketChannel::RecvBuffer(void* buffer, int n) {
  if (n <= 0) return 0;
  const int got = RecvData(buffer, n, 0, nullptr);
  if (got > 0 && got < n) {
    m_lastError.store(ETIMEDOUT);
    net::SetLastSocketError(ETIMEDOUT);
    return -1;
  }
  return got;
}

int SocketChannel::Close() {
  boost::recursive_mutex::scoped_lock sendGuard(m_sendLock);
  boost::recursive_mutex::scoped_lock recvGuard(m_recvLock);
  const net::Socket old = m_socket.exchange(net::kInvalidSocket);
  m_peekBuffer.clear();
  return net::CloseSocket(old);
}

void SocketChannel::ClearPeekBuffer() {
  boost::recursive_mutex::scoped_lock guard(m_recvLock);
  m_peekBuffer.clear();
}
