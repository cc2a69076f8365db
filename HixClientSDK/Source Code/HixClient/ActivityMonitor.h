#pragma once
// Tunes each projecting connection's image acknowledgement window to the
// user's local activity: small while the user types or moves the pointer, so
// that the picture follows quickly, larger when the PC is idle.
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <list>
#include <mutex>
#include <thread>

#include "platform/input/Input.h"

// What the monitor needs of one connection.
struct ActivityTarget {
  std::function<bool()> lowersLatency;             // the receiver makes remote input lower latency (IsVersion11E)
  std::function<int()> preBufWindow;                // base of the acknowledgement window
  std::function<void(uint16_t)> setPreBufTime;      // sends the pre-buffer time, not forced
  std::function<void(int)> setAckWindow;            // the image channel's acknowledgement window
};

class ActivityMonitor {
 public:
  using Clock = std::function<uint32_t()>;  // a tick count in ms; wraps like one

  static constexpr int kOk = 0;
  static constexpr int kConsoleProgram = -5;
  static constexpr int kHookFailed = -20;
  static constexpr int kThreadFailed = -30;
  static constexpr uint32_t kPeriodMs = 100;
  static constexpr uint32_t kRestoreAfterMs = 4000;  // idle time after which the pre-buffer time is sent again
  static constexpr uint32_t kStepMs = 2000;          // the window grows by one per step of idle time
  static constexpr int kMaxGrowth = 2;

  // The monitor of the process; built before start-up, gone at exit.
  static ActivityMonitor& Process();

  explicit ActivityMonitor(Clock clock = Clock(), uint32_t periodMs = kPeriodMs);
  ~ActivityMonitor();
  ActivityMonitor(const ActivityMonitor&) = delete;
  ActivityMonitor& operator=(const ActivityMonitor&) = delete;

  // Watches the connection: 0, or kConsoleProgram, kHookFailed, kThreadFailed.
  int Register(const void* connection, ActivityTarget target, uint16_t preBufMs);
  // Stops watching it. Once this returns, the monitor and the hook no longer
  // touch the connection; the last one removes the hook and ends the thread.
  // A pass that is calling the connection right now is waited for; that is
  // one setter call, bounded by its channel's own time-out.
  void Unregister(const void* connection);

  // One pass of the monitor thread (without its sleep).
  void Tick();
  // What the keyboard hook does for every local key.
  void OnLocalKey();

  // Whether a pass sends the pre-buffer time again after this idle time.
  static bool RestoresPreBuf(uint32_t idleMs, bool lowersLatency);
  // The window a pass sets after this idle time, on the base of the pre-buffer time.
  static int WindowFor(uint32_t idleMs, int base, bool lowersLatency);

  bool Running() const;
  bool HookInstalled() const;
  size_t Count() const;
  uint32_t LastActivity() const;

 private:
  struct Entry {
    const void* connection;
    ActivityTarget target;
    uint16_t preBufMs;
    int users = 0;         // passes calling the target right now
    bool removed = false;  // unregistered; erased when no pass uses it
  };

  uint32_t Now() const;
  void Thread();
  // Runs fn on every live entry without holding the registry lock while the
  // targets are called; entries being unregistered are skipped.
  void ForEachTarget(const std::function<void(Entry&)>& fn);

  Clock m_clock;
  const uint32_t m_periodMs;

  // Register and Unregister run one at a time, so that the hook and the
  // thread start and stop in order.
  std::mutex m_lifeLock;

  mutable std::mutex m_lock;  // the registry and the activity state
  std::condition_variable m_changed;
  std::list<Entry> m_entries;
  uint32_t m_lastActivity = 0;
  plat::input::Point m_lastCursor;
  plat::input::HookHandle m_hook = 0;
  bool m_running = false;
  std::thread m_thread;
};
