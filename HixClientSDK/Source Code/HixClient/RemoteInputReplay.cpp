#include "RemoteInputReplay.h"

#include <cstring>

using namespace plat::input;

namespace {

// Receiver key numbers whose scan code differs from the number itself.
struct KeyOverride {
  uint8_t key;
  uint16_t injected;
};

constexpr KeyOverride kKeyOverrides[] = {
    {96, 0xE01C},  {97, 0xE01D},  {98, 0xE035},  {99, 0xE037},  {100, 0xE038}, {102, 0xE047},
    {103, 0xE048}, {104, 0xE049}, {105, 0xE04B}, {106, 0xE04D}, {107, 0xE04F}, {108, 0xE050},
    {109, 0xE051}, {110, 0xE052}, {111, 0xE053}, {113, 0xF0AD}, {114, 0xF0AE}, {115, 0xF0AF},
    {119, 0xF013}, {125, 0xE05B}, {126, 0xE05C}, {127, 0xE05D}, {136, 0xF0AA}, {155, 0xF0B4},
    {156, 0xF0AB}, {158, 0xF0A6}, {159, 0xF0A7}, {163, 0xF0B0}, {164, 0xF0B3}, {165, 0xF0B1},
    {166, 0xF0B2}, {171, 0xF0B5}, {172, 0xF0AC}, {173, 0xF0A8},
};

int32_t ReadLe32(const uint8_t* p) {
  return static_cast<int32_t>(uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24);
}
uint16_t ReadLe16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }

// The text units arrive as the receiver wrote them: little-endian UTF-16.
uint16_t TextUnit(const uint8_t* p) { return ReadLe16(p); }

}  // namespace

namespace RemoteInputEvent {

bool ParseKeyboard(const uint8_t* bytes, size_t length, Keyboard* out) {
  if (bytes == nullptr || length < kKeyboardRecord) return false;
  out->seconds = ReadLe32(bytes);
  out->microseconds = ReadLe32(bytes + 4);
  out->type = ReadLe16(bytes + 8);
  out->code = ReadLe16(bytes + 10);
  out->value = ReadLe32(bytes + 12);
  return true;
}

bool IsLockKeyRequest(const Keyboard& e) {
  return e.type == kTypeLockKeys && e.code == 0 && e.value == 0 && e.seconds == 0 && e.microseconds == 0;
}

}  // namespace RemoteInputEvent

uint32_t TranslateRemoteKey(uint32_t k) {
  if (k >= static_cast<uint32_t>(kRemoteKeyTableSize)) return k;
  for (const auto& o : kKeyOverrides)
    if (o.key == k) return o.injected;
  return k;
}

Input KeyInputFor(uint32_t t, bool keyUp) {
  Input in;
  in.type = INPUT_KEYBOARD;
  if (t >= 0xF000) {
    in.ki.wVk = static_cast<uint16_t>(t & 0xFF);
  } else if (t >= 0xE000) {
    in.ki.wScan = static_cast<uint16_t>(t & 0xFF);
    in.ki.dwFlags = KEYEVENTF_SCANCODE | KEYEVENTF_EXTENDEDKEY;
  } else {
    in.ki.wScan = static_cast<uint16_t>(t);
    in.ki.dwFlags = KEYEVENTF_SCANCODE;
  }
  if (keyUp) in.ki.dwFlags |= KEYEVENTF_KEYUP;
  return in;
}

int32_t WheelDataFor(int8_t v) { return v < 8 ? -WHEEL_DELTA * v : 16 * WHEEL_DELTA - WHEEL_DELTA * v; }

RemoteInputReplay& RemoteInputReplay::Process() {
  static RemoteInputReplay replay;
  return replay;
}

int RemoteInputReplay::PendingCoordinate() const {
  std::lock_guard<std::mutex> guard(m_lock);
  return m_pending;
}

uint8_t RemoteInputReplay::LastButtons() const {
  std::lock_guard<std::mutex> guard(m_lock);
  return m_lastButtons;
}

void RemoteInputReplay::ReplayKeyboard(const uint8_t* bytes, size_t length) {
  RemoteInputEvent::Keyboard event;
  if (RemoteInputEvent::ParseKeyboard(bytes, length, &event)) ReplayKeyboard(event);
}

void RemoteInputReplay::ReplayKeyboard(const RemoteInputEvent::Keyboard& event) {
  if (event.type == RemoteInputEvent::kTypeKey) {
    Input in = KeyInputFor(TranslateRemoteKey(event.code), event.value == 0);
    SendInput(&in, 1);
    return;
  }
  if (event.type != RemoteInputEvent::kTypeAbsolute) return;
  if (event.code > 1) return;
  Input move;
  {
    std::lock_guard<std::mutex> guard(m_lock);
    const int coordinate = event.code;
    (coordinate == 0 ? m_x : m_y) = event.value;
    if (m_pending == kNone) {
      m_pending = coordinate;
      return;
    }
    if (coordinate != m_pending) m_pending = kNone;
    move.type = INPUT_MOUSE;
    move.mi.dx = m_x;
    move.mi.dy = m_y;
    move.mi.dwFlags = MOUSEEVENTF_MOVE | MOUSEEVENTF_ABSOLUTE;
  }
  SendInput(&move, 1);
}

void RemoteInputReplay::ReplayMouse(const uint8_t* bytes, size_t length) {
  if (bytes == nullptr || length < RemoteInputEvent::kMouseReport) return;
  const uint8_t buttons = bytes[0];
  if ((buttons & 0x08) == 0) return;
  Input in;
  in.type = INPUT_MOUSE;
  in.mi.dx = static_cast<int8_t>(bytes[1]);
  in.mi.dy = -static_cast<int8_t>(bytes[2]);
  in.mi.dwFlags = MOUSEEVENTF_MOVE;
  struct Button {
    uint8_t bit;
    uint32_t down, up;
  };
  static constexpr Button kButtons[] = {{0x01, MOUSEEVENTF_LEFTDOWN, MOUSEEVENTF_LEFTUP},
                                        {0x02, MOUSEEVENTF_RIGHTDOWN, MOUSEEVENTF_RIGHTUP},
                                        {0x04, MOUSEEVENTF_MIDDLEDOWN, MOUSEEVENTF_MIDDLEUP}};
  std::lock_guard<std::mutex> guard(m_lock);
  for (const auto& b : kButtons) {
    if ((buttons ^ m_lastButtons) & b.bit) in.mi.dwFlags |= (buttons & b.bit) ? b.down : b.up;
  }
  const int8_t wheel = static_cast<int8_t>(bytes[3]);
  if (wheel != 0) {
    in.mi.dwFlags |= MOUSEEVENTF_WHEEL;
    in.mi.mouseData = WheelDataFor(wheel);
  }
  // Injected under the lock, so that two reports cannot swap their order
  // against the button state they were compared with.
  SendInput(&in, 1);
  m_lastButtons = buttons;
}

void RemoteInputReplay::TypeString(const uint8_t* bytes, size_t length) {
  if (bytes == nullptr || length < RemoteInputEvent::kTextHeader) return;
  uint16_t n;
  std::memcpy(&n, bytes, sizeof n);  // host order, as handed over
  int32_t time;
  std::memcpy(&time, bytes + 12, sizeof time);
  const size_t carried = (length - RemoteInputEvent::kTextHeader) / 2;
  const size_t count = n < carried ? n : carried;
  std::vector<Input> inputs;
  inputs.reserve(count * 2);
  const uint8_t* text = bytes + RemoteInputEvent::kTextHeader;
  for (size_t i = 0; i < count; ++i) {
    Input in;
    in.type = INPUT_KEYBOARD;
    in.ki.wScan = TextUnit(text + 2 * i);
    in.ki.dwFlags = KEYEVENTF_UNICODE;
    in.ki.time = static_cast<uint32_t>(time);
    inputs.push_back(in);
    // Released too: a key left down would repeat or stick.
    in.ki.dwFlags |= KEYEVENTF_KEYUP;
    inputs.push_back(in);
  }
  if (!inputs.empty()) SendInput(inputs);
}
