#pragma once
// How the file server holds its clients, so that slow or idle ones cannot
// keep the others out: every connection gets a worker of its own while the
// workers last (WorkerPool), and a client must send each request's header
// within a deadline or is dropped (FileServer, ConnectionStream).
//
// Threads: the server library's accept loop calls WorkerPool::enqueue; each
// worker runs one connection at a time through FileServer, whose stream is
// used by that worker only. WorkerPool::shutdown runs on the accept loop's
// thread once the server stops, and returns when every worker has ended.
#include <httplib.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace servlina {

// Workers are started as connections arrive, up to this many at once (the
// server ran 16 fixed workers before); beyond it connections wait their turn.
constexpr size_t kMaxWorkers = 256;
// A client that has not sent a request's whole header by then is dropped.
constexpr std::chrono::seconds kHeaderDeadline{10};
constexpr int kListenBacklog = 128;

class WorkerPool : public httplib::TaskQueue {
 public:
  explicit WorkerPool(size_t maxWorkers) : m_maxWorkers(maxWorkers) {}
  ~WorkerPool() override { shutdown(); }
  WorkerPool(const WorkerPool&) = delete;
  WorkerPool& operator=(const WorkerPool&) = delete;

  void enqueue(std::function<void()> job) override;
  // Runs what is queued still (each connection is closed there), then ends the workers.
  void shutdown() override;

 private:
  void Work();

  const size_t m_maxWorkers;
  std::mutex m_lock;  // guards everything below
  std::condition_variable m_wake;
  std::deque<std::function<void()>> m_jobs;
  std::vector<std::thread> m_workers;
  size_t m_idle = 0;
  bool m_stopping = false;
};

// One connection's socket as the server library reads and writes it. Every
// wait ends early when the server stops (its listening socket is gone).
class ConnectionStream : public httplib::Stream {
 public:
  struct Timeouts {
    std::chrono::milliseconds read;
    std::chrono::milliseconds write;
  };
  ConnectionStream(socket_t sock, const std::atomic<socket_t>& listening, Timeouts timeouts)
      : m_sock(sock), m_listening(listening), m_timeouts(timeouts) {}

  // Waits up to idle for the first byte of the next request.
  bool WaitForRequest(std::chrono::milliseconds idle);
  // From now on, reads for this request must be done within the header deadline.
  void StartRequest(std::chrono::milliseconds deadline);

  bool is_readable() const override;
  bool is_writable() const override;
  ssize_t read(char* ptr, size_t size) override;
  ssize_t write(const char* ptr, size_t size) override;
  void get_remote_ip_and_port(std::string& ip, int& port) const override;
  void get_local_ip_and_port(std::string& ip, int& port) const override;
  socket_t socket() const override { return m_sock; }

 private:
  using Clock = std::chrono::steady_clock;
  // Polls for events until the time, in short steps so that a stop is seen.
  bool WaitFor(short events, Clock::time_point until) const;

  const socket_t m_sock;
  const std::atomic<socket_t>& m_listening;
  const Timeouts m_timeouts;
  Clock::time_point m_deadline = Clock::time_point::max();
  // The library reads a header byte by byte; bytes come from here.
  char m_buffer[4096];
  size_t m_bufferStart = 0;
  size_t m_bufferEnd = 0;
};

// The server library's server, with its connection loop in place of the
// library's own: the same keep-alive rules, plus the header deadline.
class FileServer : public httplib::Server {
 public:
  // The library listens with a backlog of 5: clients connecting in a burst
  // would wait for their SYN to be sent again (a second and more). Call after
  // binding.
  bool WidenBacklog(int backlog);

 private:
  bool process_and_close_socket(socket_t sock) override;
};

}  // namespace servlina
