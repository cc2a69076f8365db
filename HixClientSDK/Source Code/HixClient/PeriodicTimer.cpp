#include "PeriodicTimer.h"

#include <atomic>
#include <chrono>
#include <system_error>

namespace {
std::atomic<uint32_t> g_nextTimerId{1};
}

uint32_t PeriodicTimer::Start(uint32_t periodMs, std::function<void()> proc) {
  Kill();
  std::lock_guard<std::mutex> guard(m_lock);
  // Restarted from its own function: that thread ends after this pass.
  if (m_thread.joinable()) m_thread.detach();
  const uint64_t generation = ++m_generation;
  uint32_t id = g_nextTimerId.fetch_add(1);
  if (id == 0) id = g_nextTimerId.fetch_add(1);
  try {
    m_thread = std::thread(&PeriodicTimer::Run, this, generation, periodMs, std::move(proc));
  } catch (const std::system_error&) {
    return 0;
  }
  m_id = id;
  return id;
}

void PeriodicTimer::Kill() {
  std::thread thread;
  {
    std::lock_guard<std::mutex> guard(m_lock);
    ++m_generation;
    m_id = 0;
    if (!m_thread.joinable()) return;
    // Killed from its own function: it ends after this pass, and whoever
    // starts or kills it next from another thread joins it.
    if (m_thread.get_id() == std::this_thread::get_id()) return;
    thread = std::move(m_thread);
  }
  m_wake.notify_all();
  thread.join();
}

uint32_t PeriodicTimer::Id() const {
  std::lock_guard<std::mutex> guard(m_lock);
  return m_id;
}

void PeriodicTimer::Run(uint64_t generation, uint32_t periodMs, std::function<void()> proc) {
  std::unique_lock<std::mutex> guard(m_lock);
  const auto period = std::chrono::milliseconds(periodMs);
  auto next = std::chrono::steady_clock::now() + period;
  for (;;) {
    if (m_wake.wait_until(guard, next, [&] { return m_generation != generation; })) return;
    next += period;
    const auto now = std::chrono::steady_clock::now();
    if (next < now) next = now + period;  // passes that were missed are not made up
    guard.unlock();
    proc();
    guard.lock();
    if (m_generation != generation) return;
  }
}

PeriodicTimer::~PeriodicTimer() {
  Kill();
  std::lock_guard<std::mutex> guard(m_lock);
  if (m_thread.joinable()) m_thread.detach();  // destroyed from its own function
}
