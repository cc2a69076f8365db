#include "platform/user32/DisplayDevices.h"

#include <X11/Xlib.h>
#include <X11/extensions/Xrandr.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace plat::user32 {

namespace {

void CopyText(char* dest, size_t size, const char* text) {
  std::memset(dest, 0, size);
  std::memcpy(dest, text, std::min(std::strlen(text), size - 1));
}

}  // namespace

bool EnumDisplayDevicesA(const char* device, uint32_t devNum, DisplayDeviceA* out, uint32_t /*flags*/) {
  if (device != nullptr || out == nullptr) return false;
  Display* dpy = XOpenDisplay(nullptr);
  if (dpy == nullptr) return false;
  bool found = false;
  int eventBase = 0, errorBase = 0;
  if (XRRQueryExtension(dpy, &eventBase, &errorBase)) {
    Window root = DefaultRootWindow(dpy);
    XRRScreenResources* res = XRRGetScreenResourcesCurrent(dpy, root);
    RROutput primary = XRRGetOutputPrimary(dpy, root);
    uint32_t index = 0;
    for (int i = 0; res != nullptr && i < res->noutput && !found; ++i) {
      XRROutputInfo* info = XRRGetOutputInfo(dpy, res, res->outputs[i]);
      if (info != nullptr && info->connection == RR_Connected) {
        if (index == devNum) {
          *out = DisplayDeviceA();
          char name[32];
          std::snprintf(name, sizeof name, "\\\\.\\DISPLAY%u", index + 1);
          CopyText(out->DeviceName, sizeof out->DeviceName, name);
          CopyText(out->DeviceString, sizeof out->DeviceString, info->name);
          if (info->crtc != 0) out->StateFlags |= DISPLAY_DEVICE_ATTACHED_TO_DESKTOP;
          if (res->outputs[i] == primary || (primary == 0 && index == 0)) {
            out->StateFlags |= DISPLAY_DEVICE_PRIMARY_DEVICE;
          }
          found = true;
        }
        ++index;
      }
      if (info != nullptr) XRRFreeOutputInfo(info);
    }
    if (res != nullptr) XRRFreeScreenResources(res);
  }
  XCloseDisplay(dpy);
  return found;
}

}  // namespace plat::user32
