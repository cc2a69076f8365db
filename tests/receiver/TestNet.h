#pragma once
// Small helpers for tests: open descriptors, threads and children of the
// process, and a loopback port that refuses connections.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace hixemu {

// The number of open descriptors of this process (entries of /proc/self/fd).
int CountOpenDescriptors();
// The targets of this process's open descriptors ("socket:[...]", paths), for failure messages.
std::vector<std::string> OpenDescriptorTargets();

// The threads of this process (entries of /proc/self/task).
int CountThreads();
// The ids of this process's child processes that have not been reaped.
std::vector<int> ChildProcesses();

// Polls `done` every 5 ms until it holds or timeoutMs have passed; true when it held.
// Tests wait for what another thread does this way, never with a fixed sleep.
bool WaitFor(const std::function<bool()>& done, int timeoutMs);

// Connects to 127.0.0.1:port and reads until the peer ends the stream (or 3 s pass
// without data); *end tells whether the stream really ended.
std::string ReadLoopbackUntilEnd(uint16_t port, bool* end);

// A loopback port that refuses every connection for as long as this object
// lives: the port is bound (so nobody else can take it) but never listened on.
class RefusingPort {
 public:
  RefusingPort();
  ~RefusingPort();
  RefusingPort(const RefusingPort&) = delete;
  RefusingPort& operator=(const RefusingPort&) = delete;
  uint16_t Port() const { return port_; }

 private:
  int fd_ = -1;
  uint16_t port_ = 0;
};

}  // namespace hixemu
