#include "LockKeyReporter.h"

#include "platform/input/Input.h"

namespace {
constexpr int kLockKeyVk[LockKeyReporter::kKeyCount] = {plat::input::VK_NUMLOCK, plat::input::VK_CAPITAL,
                                                          plat::input::VK_SCROLL};
constexpr uint8_t kRecordCode = 0xF4;
constexpr uint8_t kRecordKind = 0x11;
}  // namespace

LockKeyReporter& LockKeyReporter::Process() {
  static LockKeyReporter reporter;
  return reporter;
}

std::array<uint8_t, 4> LockKeyReporter::Record(int keyIndex, int state) {
  return {kRecordCode, kRecordKind, static_cast<uint8_t>(keyIndex), static_cast<uint8_t>(state ? 1 : 0)};
}

int LockKeyReporter::CurrentState(int keyIndex) {
  if (keyIndex < 0 || keyIndex >= kKeyCount) return 0;
  return plat::input::GetKeyState(kLockKeyVk[keyIndex]) & 1;
}

void LockKeyReporter::SetConnection(const void* owner, Sender send) {
  std::lock_guard<std::mutex> guard(m_lock);
  m_owner = owner;
  m_send = std::move(send);
}

void LockKeyReporter::ClearConnection(const void* owner) {
  std::lock_guard<std::mutex> guard(m_lock);
  if (m_owner != owner) return;
  m_owner = nullptr;
  m_send = nullptr;
}

const void* LockKeyReporter::Connection() const {
  std::lock_guard<std::mutex> guard(m_lock);
  return m_owner;
}

std::array<int, LockKeyReporter::kKeyCount> LockKeyReporter::LastStates() const {
  std::lock_guard<std::mutex> guard(m_lock);
  return m_last;
}

void LockKeyReporter::SendLockKeys() {
  std::lock_guard<std::mutex> guard(m_lock);
  if (!m_send) return;
  for (int i = 0; i < kKeyCount; ++i) {
    m_last[i] = CurrentState(i);
    auto record = Record(i, m_last[i]);
    m_send(record.data(), static_cast<int>(record.size()));
  }
}

void LockKeyReporter::LockKeyTimerProc() {
  std::lock_guard<std::mutex> guard(m_lock);
  if (!m_send) return;
  std::array<int, kKeyCount> now;
  for (int i = 0; i < kKeyCount; ++i) {
    now[i] = CurrentState(i);
    if (now[i] != m_last[i]) {
      auto record = Record(i, now[i]);
      m_send(record.data(), static_cast<int>(record.size()));
    }
  }
  m_last = now;
}
