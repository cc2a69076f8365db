#include "ActivityMonitor.h"

#include <algorithm>
#include <system_error>
#include <vector>

#include "platform/win/LocalTime.h"

ActivityMonitor& ActivityMonitor::Process() {
  static ActivityMonitor monitor;
  return monitor;
}

ActivityMonitor::ActivityMonitor(Clock clock, uint32_t periodMs) : m_clock(std::move(clock)), m_periodMs(periodMs) {}

ActivityMonitor::~ActivityMonitor() {
  std::thread thread;
  plat::input::HookHandle hook = 0;
  {
    std::lock_guard<std::mutex> guard(m_lock);
    m_running = false;
    thread = std::move(m_thread);
    hook = m_hook;
    m_hook = 0;
  }
  m_changed.notify_all();
  if (hook) plat::input::UnhookKeyboardHook(hook);
  if (thread.joinable()) thread.join();
}

uint32_t ActivityMonitor::Now() const {
  return m_clock ? m_clock() : static_cast<uint32_t>(plat::win::MonotonicMs());
}

bool ActivityMonitor::RestoresPreBuf(uint32_t idleMs, bool lowersLatency) {
  return lowersLatency && idleMs > kRestoreAfterMs;
}

int ActivityMonitor::WindowFor(uint32_t idleMs, int base, bool lowersLatency) {
  if (RestoresPreBuf(idleMs, lowersLatency)) return base + 4;
  return base + 2 + static_cast<int>(std::min<uint32_t>(idleMs / kStepMs, kMaxGrowth));
}

int ActivityMonitor::Register(const void* connection, ActivityTarget target, uint16_t preBufMs) {
  std::lock_guard<std::mutex> life(m_lifeLock);
  if (plat::input::HasConsoleWindow()) return kConsoleProgram;

  bool needHook;
  {
    std::lock_guard<std::mutex> guard(m_lock);
    m_lastActivity = 0;
    needHook = m_hook == 0;
  }
  if (needHook) {
    plat::input::HookHandle hook = plat::input::SetKeyboardHook([this](const plat::input::KeyboardHookEvent&) {
      OnLocalKey();
    });
    if (hook == 0) return kHookFailed;
    std::lock_guard<std::mutex> guard(m_lock);
    m_hook = hook;
  }
  plat::input::Point cursor;
  const bool haveCursor = plat::input::GetCursorPos(&cursor);

  std::lock_guard<std::mutex> guard(m_lock);
  if (haveCursor) m_lastCursor = cursor;
  if (!m_running) {
    if (m_thread.joinable()) m_thread.join();  // a thread that ended on its own
    m_running = true;
    try {
      m_thread = std::thread(&ActivityMonitor::Thread, this);
    } catch (const std::system_error&) {
      m_running = false;
      return kThreadFailed;
    }
  }
  // A set: the same connection with the same time is kept once.
  for (const auto& e : m_entries)
    if (!e.removed && e.connection == connection && e.preBufMs == preBufMs) return kOk;
  m_entries.push_back(Entry{connection, std::move(target), preBufMs});
  return kOk;
}

void ActivityMonitor::Unregister(const void* connection) {
  std::lock_guard<std::mutex> life(m_lifeLock);
  std::thread thread;
  plat::input::HookHandle hook = 0;
  {
    std::unique_lock<std::mutex> guard(m_lock);
    auto it = std::find_if(m_entries.begin(), m_entries.end(),
                           [connection](const Entry& e) { return !e.removed && e.connection == connection; });
    if (it != m_entries.end()) {
      it->removed = true;
      // A pass that is calling this connection finishes first; after that no
      // pass sees it.
      m_changed.wait(guard, [&] { return it->users == 0; });
      m_entries.erase(it);
    }
    if (!m_entries.empty()) return;
    hook = m_hook;
    m_hook = 0;
    m_running = false;
    thread = std::move(m_thread);
  }
  m_changed.notify_all();
  // Neither lock is held here: the hook and the thread may be waiting for the registry.
  if (hook) plat::input::UnhookKeyboardHook(hook);
  if (thread.joinable()) thread.join();
}

void ActivityMonitor::ForEachTarget(const std::function<void(Entry&)>& fn) {
  std::vector<Entry*> live;
  {
    std::lock_guard<std::mutex> guard(m_lock);
    for (auto& e : m_entries) {
      if (e.removed) continue;
      ++e.users;
      live.push_back(&e);
    }
  }
  for (Entry* e : live) {
    fn(*e);
    std::lock_guard<std::mutex> guard(m_lock);
    --e->users;
  }
  if (!live.empty()) m_changed.notify_all();
}

void ActivityMonitor::OnLocalKey() {
  ForEachTarget([](Entry& e) {
    if (e.target.setAckWindow) e.target.setAckWindow((e.target.preBufWindow ? e.target.preBufWindow() : 0) + 2);
  });
  const uint32_t now = Now();
  std::lock_guard<std::mutex> guard(m_lock);
  m_lastActivity = now;
}

void ActivityMonitor::Tick() {
  plat::input::Point cursor;
  const bool haveCursor = plat::input::GetCursorPos(&cursor);
  const uint32_t now = Now();
  uint32_t idle;
  {
    std::lock_guard<std::mutex> guard(m_lock);
    if (haveCursor && cursor != m_lastCursor) {
      m_lastActivity = now;
      m_lastCursor = cursor;
    }
    idle = now - m_lastActivity;
  }
  ForEachTarget([&](Entry& e) {
    const ActivityTarget& t = e.target;
    const bool lowers = t.lowersLatency && t.lowersLatency();
    // The pre-buffer time goes first: the window's base follows it.
    if (RestoresPreBuf(idle, lowers) && t.setPreBufTime) t.setPreBufTime(e.preBufMs);
    const int base = t.preBufWindow ? t.preBufWindow() : 0;
    if (t.setAckWindow) t.setAckWindow(WindowFor(idle, base, lowers));
  });
}

void ActivityMonitor::Thread() {
  std::unique_lock<std::mutex> guard(m_lock);
  while (m_running) {
    if (m_changed.wait_for(guard, std::chrono::milliseconds(m_periodMs), [this] { return !m_running; })) break;
    guard.unlock();
    Tick();
    guard.lock();
  }
}

bool ActivityMonitor::Running() const {
  std::lock_guard<std::mutex> guard(m_lock);
  return m_running;
}

bool ActivityMonitor::HookInstalled() const {
  std::lock_guard<std::mutex> guard(m_lock);
  return m_hook != 0;
}

size_t ActivityMonitor::Count() const {
  std::lock_guard<std::mutex> guard(m_lock);
  size_t n = 0;
  for (const auto& e : m_entries)
    if (!e.removed) ++n;
  return n;
}

uint32_t ActivityMonitor::LastActivity() const {
  std::lock_guard<std::mutex> guard(m_lock);
  return m_lastActivity;
}
