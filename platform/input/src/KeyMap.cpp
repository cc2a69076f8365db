#include "KeyMap.h"

#include <X11/XF86keysym.h>
#include <X11/keysym.h>

namespace plat::input::keymap {

namespace {

// X servers with the evdev driver number their keys as the kernel does, plus 8.
constexpr uint32_t kEvdevOffset = 8;
constexpr uint32_t kMaxKeycode = 255;

struct ExtendedScan {
  uint8_t scan;
  uint16_t evdev;
};

// 0xE0-prefixed set-1 scan codes and the evdev keys they are.
constexpr ExtendedScan kExtended[] = {
    {0x10, 165},  // previous track
    {0x19, 163},  // next track
    {0x1C, 96},   // keypad Enter
    {0x1D, 97},   // right Ctrl
    {0x20, 113},  // mute
    {0x21, 140},  // calculator
    {0x22, 164},  // play/pause
    {0x24, 166},  // stop
    {0x2E, 114},  // volume down
    {0x30, 115},  // volume up
    {0x32, 172},  // web home
    {0x35, 98},   // keypad /
    {0x37, 99},   // print screen
    {0x38, 100},  // right Alt
    {0x46, 119},  // break
    {0x47, 102},  // Home
    {0x48, 103},  // Up
    {0x49, 104},  // Page Up
    {0x4B, 105},  // Left
    {0x4D, 106},  // Right
    {0x4F, 107},  // End
    {0x50, 108},  // Down
    {0x51, 109},  // Page Down
    {0x52, 110},  // Insert
    {0x53, 111},  // Delete
    {0x5B, 125},  // left Windows
    {0x5C, 126},  // right Windows
    {0x5D, 127},  // menu
    {0x5E, 116},  // power
    {0x5F, 142},  // sleep
    {0x63, 143},  // wake
    {0x65, 217},  // web search
    {0x66, 156},  // web favourites
    {0x67, 173},  // web refresh
    {0x68, 128},  // web stop
    {0x69, 159},  // web forward
    {0x6A, 158},  // web back
    {0x6B, 157},  // my computer
    {0x6C, 155},  // mail
    {0x6D, 226},  // media select
};

struct VirtualKey {
  uint16_t vk;
  uint32_t keysym;
};

constexpr VirtualKey kVirtualKeys[] = {
    {0x08, XK_BackSpace},
    {0x09, XK_Tab},
    {0x0C, XK_Clear},
    {0x0D, XK_Return},
    {0x10, XK_Shift_L},
    {0x11, XK_Control_L},
    {0x12, XK_Alt_L},
    {0x13, XK_Pause},
    {0x14, XK_Caps_Lock},
    {0x1B, XK_Escape},
    {0x20, XK_space},
    {0x21, XK_Prior},
    {0x22, XK_Next},
    {0x23, XK_End},
    {0x24, XK_Home},
    {0x25, XK_Left},
    {0x26, XK_Up},
    {0x27, XK_Right},
    {0x28, XK_Down},
    {0x29, XK_Select},
    {0x2A, XK_Print},
    {0x2B, XK_Execute},
    {0x2C, XK_Print},
    {0x2D, XK_Insert},
    {0x2E, XK_Delete},
    {0x2F, XK_Help},
    {0x5B, XK_Super_L},
    {0x5C, XK_Super_R},
    {0x5D, XK_Menu},
    {0x5F, XF86XK_Sleep},
    {0x6A, XK_KP_Multiply},
    {0x6B, XK_KP_Add},
    {0x6C, XK_KP_Separator},
    {0x6D, XK_KP_Subtract},
    {0x6E, XK_KP_Decimal},
    {0x6F, XK_KP_Divide},
    {0x90, XK_Num_Lock},
    {0x91, XK_Scroll_Lock},
    {0xA0, XK_Shift_L},
    {0xA1, XK_Shift_R},
    {0xA2, XK_Control_L},
    {0xA3, XK_Control_R},
    {0xA4, XK_Alt_L},
    {0xA5, XK_Alt_R},
    {0xA6, XF86XK_Back},
    {0xA7, XF86XK_Forward},
    {0xA8, XF86XK_Refresh},
    {0xA9, XF86XK_Stop},
    {0xAA, XF86XK_Search},
    {0xAB, XF86XK_Favorites},
    {0xAC, XF86XK_HomePage},
    {0xAD, XF86XK_AudioMute},
    {0xAE, XF86XK_AudioLowerVolume},
    {0xAF, XF86XK_AudioRaiseVolume},
    {0xB0, XF86XK_AudioNext},
    {0xB1, XF86XK_AudioPrev},
    {0xB2, XF86XK_AudioStop},
    {0xB3, XF86XK_AudioPlay},
    {0xB4, XF86XK_Mail},
    {0xB5, XF86XK_AudioMedia},
    {0xB6, XF86XK_MyComputer},
    {0xB7, XF86XK_Calculator},
    {0xBA, XK_semicolon},
    {0xBB, XK_equal},
    {0xBC, XK_comma},
    {0xBD, XK_minus},
    {0xBE, XK_period},
    {0xBF, XK_slash},
    {0xC0, XK_grave},
    {0xDB, XK_bracketleft},
    {0xDC, XK_backslash},
    {0xDD, XK_bracketright},
    {0xDE, XK_apostrophe},
};

}  // namespace

uint32_t KeycodeForScan(uint16_t scan, bool extended) {
  if (extended) {
    for (const auto& e : kExtended)
      if (e.scan == (scan & 0xFF)) return e.evdev + kEvdevOffset;
    return 0;
  }
  if (scan == 0 || scan + kEvdevOffset > kMaxKeycode) return 0;
  return scan + kEvdevOffset;
}

uint32_t KeysymForVirtualKey(uint16_t vk) {
  if (vk >= '0' && vk <= '9') return XK_0 + (vk - '0');
  if (vk >= 'A' && vk <= 'Z') return XK_a + (vk - 'A');
  if (vk >= 0x60 && vk <= 0x69) return XK_KP_0 + (vk - 0x60);
  if (vk >= 0x70 && vk <= 0x87) return XK_F1 + (vk - 0x70);
  for (const auto& v : kVirtualKeys)
    if (v.vk == vk) return v.keysym;
  return 0;
}

uint32_t KeysymForCodePoint(uint32_t cp) {
  switch (cp) {
    case 0x08: return XK_BackSpace;
    case 0x09: return XK_Tab;
    case 0x0A:
    case 0x0D: return XK_Return;
    case 0x1B: return XK_Escape;
    case 0x7F: return XK_Delete;
    default: break;
  }
  // Latin-1 key symbols are the code points themselves; the rest of Unicode
  // has the directly encoded range.
  if ((cp >= 0x20 && cp <= 0x7E) || (cp >= 0xA0 && cp <= 0xFF)) return cp;
  return 0x01000000u | cp;
}

}  // namespace plat::input::keymap
