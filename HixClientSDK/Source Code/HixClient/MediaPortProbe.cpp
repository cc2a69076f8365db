#include "MediaPortProbe.h"

#include <chrono>
#include <thread>
#include <vector>

#include "Logger.h"
#include "ProtocolBase.h"

bool ProbeLocalPort(uint16_t port, int timeoutSeconds, Logger* logger) {
  // A refused connect comes back at once; the probe is a wait until the port
  // listens, so it tries again, on a fresh channel, until its time is up.
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(timeoutSeconds);
  const std::vector<uint16_t> ports{port};
  for (;;) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
    if (left.count() <= 0) return false;
    {
      ProtocolBase probe;
      probe.SetLogger(logger);
      const int seconds = static_cast<int>((left.count() + 999) / 1000);
      if (probe.OpenConnect("127.0.0.1", ports, true, seconds) == 0) {
        probe.CloseConnect();
        return true;
      }
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}
