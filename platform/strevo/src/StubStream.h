#pragma once
// A listener on all IPv4 addresses that answers each client that no stream is
// available, until stopped. Shared by the library and the program.
#include <atomic>
#include <cstdint>
#include <thread>

namespace strevo {

class StubStream {
 public:
  ~StubStream() { Stop(); }
  // 0, or the positive system error when the port cannot be listened on.
  int Start(uint16_t port);
  void Stop();
  bool Running() const { return m_thread.joinable(); }

 private:
  void Loop();

  int m_listen = -1;
  std::atomic<bool> m_stop{false};
  std::thread m_thread;
};

}  // namespace strevo
