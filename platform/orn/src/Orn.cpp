// The mirror display driver interface, one source for the three libraries
// (libOrnXP.so, libOrnVista.so, libOrnWin7.so; ORN_VARIANT tells them apart).
// There is no mirror driver on this platform: the libraries drive nothing and
// report the first display device as the mirror driver's display, so the
// sender's lookup finds a real device. A test names another device string in
// the service script ("orn device TEXT"), or none at all ("orn none").
#include <cstring>
#include <string>

#include "platform/user32/DisplayDevices.h"
#include "platform/win/ServiceScript.h"

#define ORN_API extern "C" __attribute__((visibility("default")))

namespace {

thread_local char t_deviceString[128];

const char* FirstDeviceString() {
  if (auto lines = plat::win::ServiceScriptLines("orn")) {
    for (const std::string& line : *lines) {
      if (line == "none") return nullptr;
      if (line.compare(0, 7, "device ") == 0) {
        std::strncpy(t_deviceString, line.c_str() + 7, sizeof t_deviceString - 1);
        return t_deviceString;
      }
    }
  }
  plat::user32::DisplayDeviceA dd;
  if (!plat::user32::EnumDisplayDevicesA(nullptr, 0, &dd, 0)) return nullptr;
  std::memcpy(t_deviceString, dd.DeviceString, sizeof t_deviceString);
  return t_deviceString;
}

}  // namespace

ORN_API int DeactivateMDriver() { return 1; }
ORN_API int ActivateMDriver() { return 1; }
ORN_API int DetectMDriver() { return FirstDeviceString() != nullptr ? 1 : 0; }
ORN_API int SetBitCount(int bits) { return bits == 16 || bits == 24 || bits == 32 ? 1 : 0; }
ORN_API int SetDisplayMode(int width, int height, int bits) { return width > 0 && height > 0 && bits > 0 ? 1 : 0; }

#if ORN_VARIANT == 1
// Windows XP: the driver instance number.
ORN_API const char* InstanceToDeviceName(int /*instance*/) { return FirstDeviceString(); }
#else
ORN_API const char* InstanceToDeviceName() { return FirstDeviceString(); }
#endif

#if ORN_VARIANT == 3
ORN_API int GetMonitorCounts() {
  int count = 0;
  plat::user32::DisplayDeviceA dd;
  while (plat::user32::EnumDisplayDevicesA(nullptr, static_cast<uint32_t>(count), &dd, 0)) ++count;
  return count;
}
#endif
