#pragma once
// A timer without a window: runs a function every period on a thread of its
// own until it is killed. Killing waits for a running pass to end, so the
// function never runs after Kill returns (unless Kill is called from it).
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>

class PeriodicTimer {
 public:
  PeriodicTimer() = default;
  ~PeriodicTimer();
  PeriodicTimer(const PeriodicTimer&) = delete;
  PeriodicTimer& operator=(const PeriodicTimer&) = delete;

  // Returns the timer's id (never 0), or 0 when the thread cannot start; a
  // running timer is killed first.
  uint32_t Start(uint32_t periodMs, std::function<void()> proc);
  void Kill();
  // 0 when not running.
  uint32_t Id() const;

 private:
  void Run(uint64_t generation, uint32_t periodMs, std::function<void()> proc);

  mutable std::mutex m_lock;
  std::condition_variable m_wake;
  std::thread m_thread;
  uint64_t m_generation = 0;
  uint32_t m_id = 0;
};
