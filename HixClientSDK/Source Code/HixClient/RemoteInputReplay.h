#pragma once
// Replays the receiver's keyboard, pointer and text events on the PC through
// the input layer, as if they came from local devices.
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <vector>

#include "platform/input/Input.h"

// Byte layouts of the receiver's input events, as the command channel hands them over.
namespace RemoteInputEvent {
constexpr size_t kKeyboardSize = 19;     // one little-endian input event and 3 unused bytes
constexpr size_t kKeyboardRecord = 16;   // the part of it that is read
constexpr size_t kMouseSize = 7;
constexpr size_t kMouseReport = 4;       // buttons, dx, dy, wheel
constexpr size_t kTextHeader = 16;

constexpr uint16_t kTypeKey = 1;
constexpr uint16_t kTypeAbsolute = 3;
constexpr uint16_t kTypeLockKeys = 0x11;

struct Keyboard {
  int32_t seconds = 0;
  int32_t microseconds = 0;
  uint16_t type = 0;
  uint16_t code = 0;
  int32_t value = 0;
};

// False when the bytes are too few for one event.
bool ParseKeyboard(const uint8_t* bytes, size_t length, Keyboard* out);
// The receiver asks for the lock-key states with an event of type 0x11 and
// every other field 0.
bool IsLockKeyRequest(const Keyboard& event);
}  // namespace RemoteInputEvent

// Receiver key numbers 0 to 173 go through a table; larger ones are used as they are.
constexpr int kRemoteKeyTableSize = 174;

// What is injected for receiver key number k: a scan code below 0xE000, an
// extended scan code (low byte) from 0xE000, a virtual key (low byte) from 0xF000.
uint32_t TranslateRemoteKey(uint32_t k);
// The keyboard input record for a translated value.
plat::input::Input KeyInputFor(uint32_t translated, bool keyUp);
// Wheel data for the report's signed wheel byte.
int32_t WheelDataFor(int8_t wheel);

class RemoteInputReplay {
 public:
  // The process's one replayer: the last buttons and the pointer pair belong
  // to the PC, not to one connection.
  static RemoteInputReplay& Process();

  void ReplayKeyboard(const RemoteInputEvent::Keyboard& event);
  void ReplayKeyboard(const uint8_t* bytes, size_t length);
  void ReplayMouse(const uint8_t* bytes, size_t length);
  // Types the header's first n UTF-16 units, never more than the event carries.
  void TypeString(const uint8_t* bytes, size_t length);

  // The pointer pair's pending coordinate: 0 (x) or 1 (y) came first, kNone when none.
  static constexpr int kNone = 2;
  int PendingCoordinate() const;
  uint8_t LastButtons() const;

 private:
  mutable std::mutex m_lock;
  uint8_t m_lastButtons = 0;
  int32_t m_x = 0;
  int32_t m_y = 0;
  int m_pending = kNone;
};
