#pragma once
// The display-device list of the Windows user interface library, in place of
// EnumDisplayDevicesA: the connected RandR outputs of the X display named by
// $DISPLAY, in the server's order. Device i is "\\.\DISPLAY<i+1>"; its device
// string (the adapter description on Windows) is the output's name ("HDMI-1",
// Xvfb's "screen"). Opens its own connection to the display for each call;
// any thread.
#include <cstdint>

namespace plat::user32 {

constexpr uint32_t DISPLAY_DEVICE_ATTACHED_TO_DESKTOP = 0x00000001;
constexpr uint32_t DISPLAY_DEVICE_PRIMARY_DEVICE = 0x00000004;

struct DisplayDeviceA {
  uint32_t cb = sizeof(DisplayDeviceA);
  char DeviceName[32] = {};
  char DeviceString[128] = {};
  uint32_t StateFlags = 0;
  char DeviceID[128] = {};
  char DeviceKey[128] = {};
};

// device must be null (adapters, not their monitors); false past the last
// device or without a display.
using EnumDisplayDevicesAFn = bool (*)(const char* device, uint32_t devNum, DisplayDeviceA* out, uint32_t flags);
bool EnumDisplayDevicesA(const char* device, uint32_t devNum, DisplayDeviceA* out, uint32_t flags);

}  // namespace plat::user32
