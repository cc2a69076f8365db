#pragma once
// The socket of one channel, with the locks that keep whole frames together and
// a peek buffer that lets the receive loop look at bytes before it takes them.
#include <atomic>
#include <boost/thread/recursive_mutex.hpp>
#include <string>

#include "platform/net/Socket.h"

class SocketChannel {
 public:
  // Flag of RecvData: deliver the bytes but keep them for the next read.
  static constexpr int kPeek = 2;
  // A send or a receive gives up this long after it started.
  static constexpr int kDefaultTimeLimitMs = 5000;
  // Pause between two tries when the socket has nothing to give or take.
  static constexpr int kRetryStepMs = 5;

  SocketChannel() = default;
  ~SocketChannel() { Close(); }
  SocketChannel(const SocketChannel&) = delete;
  SocketChannel& operator=(const SocketChannel&) = delete;

  plat::net::Socket GetSocket() const { return m_socket.load(); }

  // Puts a socket into the holder (which must be empty) and empties the peek buffer.
  void Attach(plat::net::Socket socket);

  // Sends all `length` bytes under the send lock. Returns `length`, or -1 when
  // they could not all be sent: the connection failed, or the time limit passed
  // with bytes still unsent (LastError() then reads ETIMEDOUT). Some bytes may
  // have left before a failure.
  int SendAll(const void* data, int length, int flags);

  // Delivers exactly `n` bytes under the receive lock unless the connection
  // fails (returns 0 when the peer closed, -1 on an error) or fewer arrive
  // before the time limit, or before *keepGoing turns false (returns the count
  // delivered). With kPeek in `flags` the bytes are kept for the next read.
  int RecvData(void* buffer, int n, int flags, const std::atomic<bool>* keepGoing);

  // Reads exactly `n` bytes for good: `n`, 0 when the peer closed, or -1 on an
  // error. A read still short at the time limit is an error (-1, ETIMEDOUT): the
  // bytes of a frame that stops half-way cannot be told from the next frame's.
  int RecvBuffer(void* buffer, int n);

  // Marks the holder empty and closes its socket, under both locks; the close result.
  int Close();

  void ClearPeekBuffer();

  // The system error of the last failed send or receive; 0 after the peer closed.
  int LastError() const { return m_lastError.load(); }

  // Scales the time limit of sends and receives (tests); kDefaultTimeLimitMs otherwise.
  void SetTimeLimitMs(int milliseconds) { m_timeLimitMs.store(milliseconds); }
  int TimeLimitMs() const { return m_timeLimitMs.load(); }

 private:
  int Receive(void* buffer, int n, int flags, const std::atomic<bool>* keepGoing, bool* closed);

  std::atomic<plat::net::Socket> m_socket{plat::net::kInvalidSocket};
  boost::recursive_mutex m_sendLock;
  boost::recursive_mutex m_recvLock;
  std::string m_peekBuffer;
  std::atomic<int> m_lastError{0};
  std::atomic<int> m_timeLimitMs{kDefaultTimeLimitMs};
};
