#pragma once
// The receiver's remote-input events as it sends them: keyboard (0xF1, one
// little-endian Linux input event and 3 unused bytes), mouse (0xF2, a 4-byte
// report and 3 unused bytes) and text (0xF5, a 16-byte header with the unit
// count and the byte length big-endian, then UTF-16LE text).
#include <cstdint>
#include <string>

namespace hixemu {

constexpr uint8_t kKeyboardEvent = 0xF1;
constexpr uint8_t kMouseEvent = 0xF2;
constexpr uint8_t kTextEvent = 0xF5;

// Linux input event types the receiver uses.
constexpr uint16_t kEvKey = 1;
constexpr uint16_t kEvAbs = 3;
constexpr uint16_t kEvLockKeys = 0x11;

std::string KeyboardEventParams(uint16_t type, uint16_t code, int32_t value, int32_t seconds = 0,
                                int32_t microseconds = 0);
// The receiver's request for the lock-key states: type 0x11, all else 0.
std::string LockKeyRequestParams();
// bit 3 of buttons marks a report that counts; dy is positive upwards.
std::string MouseEventParams(uint8_t buttons, int8_t dx, int8_t dy, int8_t wheel);
// count: the number of units to type (the text may carry more); time at offset 12.
std::string TextEventParams(const std::u16string& text, uint16_t count, int32_t time = 0);

}  // namespace hixemu
