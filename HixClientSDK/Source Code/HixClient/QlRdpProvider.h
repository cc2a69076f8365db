#pragma once
// Between the facade and the application's connection class: replays the
// receiver's keyboard, pointer and text input on the PC, tells the receiver
// the PC's lock-key states, and watches local activity for the projection.
#include <cstddef>
#include <cstdint>

#include "ActivityMonitor.h"
#include "HixClient.h"
#include "LockKeyReporter.h"
#include "PeriodicTimer.h"
#include "RemoteInputReplay.h"

class QlRdpProvider : public virtual HixClient {
 public:
  QlRdpProvider() = default;
  ~QlRdpProvider() override;

  int Login(uint32_t address, const std::string& user, const std::string& password) override;
  void Logout() override;
  int StartPlayImage(uint8_t split) override;
  int StopPlayImage() override;
  int PausePlayImage() override;

  void OnKeyboardCommand(const uint8_t* data, size_t length) override;
  void OnMouseCommand(const uint8_t* data, size_t length) override;
  void OnStringInput(const uint8_t* data, size_t length) override;

  // Process-wide operations.
  // 0, -5 (a console program), -20 (no hook), -30 (no monitor thread).
  static int RegisterActivity(const void* connection, ActivityTarget target, uint16_t preBufMs);
  static void UnregisterActivity(const void* connection);
  static void SendLockKeys();
  static void LockKeyTimerProc();
  static void ReplayKeyboard(const RemoteInputEvent::Keyboard& event);
  static void ReplayMouse(const uint8_t* report, size_t length);
  static void TypeString(const uint8_t* event, size_t length);

  // The lock-key timer's id, 0 when none runs.
  uint32_t LockKeyTimerId() const { return m_lockKeyTimer.Id(); }
  // Remote input is replayed only while the receiver has accepted a login
  // (user or supervisor) on this connection and the connection stands.
  bool LoggedIn();

 protected:
  // The facade's projection registers and unregisters its connection here.
  int RegisterActivity(uint16_t preBufMs) override;
  void UnregisterActivity() override;

 private:
  ActivityTarget MakeActivityTarget();
  void KillLockKeyTimer();

  PeriodicTimer m_lockKeyTimer;
};
