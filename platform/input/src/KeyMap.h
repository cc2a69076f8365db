#pragma once
// How the Win32 key identities that callers inject map onto the display's keys.
#include <cstdint>

namespace plat::input::keymap {

// The display's key code for a keyboard scan code, 0 when it has none. Plain
// scan codes are the evdev key numbers, which is what set-1 codes are for
// the main block of keys; extended (0xE0-prefixed) codes go through a table.
uint32_t KeycodeForScan(uint16_t scan, bool extended);

// The X key symbol that a virtual key stands for, 0 when none.
uint32_t KeysymForVirtualKey(uint16_t vk);

// The X key symbol that types one Unicode code point.
uint32_t KeysymForCodePoint(uint32_t codePoint);

}  // namespace plat::input::keymap
