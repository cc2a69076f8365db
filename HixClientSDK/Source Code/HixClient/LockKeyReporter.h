#pragma once
// Tells the receiver the PC's lock-key states (Num Lock, Caps Lock, Scroll
// Lock) on the command channel of the logged-in connection.
#include <array>
#include <cstdint>
#include <functional>
#include <mutex>

class LockKeyReporter {
 public:
  // Sends one record as command data; returns the channel's result.
  using Sender = std::function<int(const uint8_t* bytes, int length)>;

  static constexpr int kKeyCount = 3;  // Num Lock, Caps Lock, Scroll Lock, in this order
  static constexpr uint32_t kTimerPeriodMs = 200;

  // The process's one reporter: the lock keys belong to the PC.
  static LockKeyReporter& Process();

  // The 4-byte record: 0xF4, 0x11, key index, state.
  static std::array<uint8_t, 4> Record(int keyIndex, int state);
  // The key's current state (1 on, 0 off), read from the input layer.
  static int CurrentState(int keyIndex);

  // The connection whose command channel gets the records.
  void SetConnection(const void* owner, Sender send);
  // Clears it when it is still this owner's; waits for a send in progress,
  // so that the owner's channel is not used once this returns.
  void ClearConnection(const void* owner);
  const void* Connection() const;

  // Reads all three states, stores them and sends all three records.
  void SendLockKeys();
  // Sends the records of the keys that changed since the states last stored, then stores all three.
  void LockKeyTimerProc();

  std::array<int, kKeyCount> LastStates() const;

 private:
  mutable std::mutex m_lock;
  const void* m_owner = nullptr;
  Sender m_send;
  std::array<int, kKeyCount> m_last{{0, 0, 0}};
};
