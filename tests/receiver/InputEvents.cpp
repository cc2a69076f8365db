#include "InputEvents.h"

namespace hixemu {

namespace {
void Le32(std::string& s, uint32_t v) {
  for (int i = 0; i < 4; ++i) s.push_back(static_cast<char>(v >> (8 * i)));
}
void Le16(std::string& s, uint16_t v) {
  s.push_back(static_cast<char>(v & 0xFF));
  s.push_back(static_cast<char>(v >> 8));
}
void Be16(std::string& s, uint16_t v) {
  s.push_back(static_cast<char>(v >> 8));
  s.push_back(static_cast<char>(v & 0xFF));
}
}  // namespace

std::string KeyboardEventParams(uint16_t type, uint16_t code, int32_t value, int32_t seconds, int32_t microseconds) {
  std::string s;
  Le32(s, static_cast<uint32_t>(seconds));
  Le32(s, static_cast<uint32_t>(microseconds));
  Le16(s, type);
  Le16(s, code);
  Le32(s, static_cast<uint32_t>(value));
  s.append(3, '\0');
  return s;
}

std::string LockKeyRequestParams() { return KeyboardEventParams(kEvLockKeys, 0, 0, 0, 0); }

std::string MouseEventParams(uint8_t buttons, int8_t dx, int8_t dy, int8_t wheel) {
  std::string s;
  s.push_back(static_cast<char>(buttons));
  s.push_back(static_cast<char>(dx));
  s.push_back(static_cast<char>(dy));
  s.push_back(static_cast<char>(wheel));
  s.append(3, '\0');
  return s;
}

std::string TextEventParams(const std::u16string& text, uint16_t count, int32_t time) {
  std::string s;
  Be16(s, count);
  Be16(s, static_cast<uint16_t>(text.size() * 2));
  s.append(8, '\0');
  // Offset 12: the time stamp, as the receiver's host writes it.
  Le32(s, static_cast<uint32_t>(time));
  for (char16_t u : text) Le16(s, static_cast<uint16_t>(u));
  return s;
}

}  // namespace hixemu
