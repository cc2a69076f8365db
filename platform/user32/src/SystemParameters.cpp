#include "platform/user32/SystemParameters.h"

#include <X11/Xlib.h>
#include <X11/extensions/dpms.h>

namespace plat::user32 {

SystemParameterState ReadSystemParameters() {
  SystemParameterState s;
  Display* dpy = XOpenDisplay(nullptr);
  if (dpy == nullptr) return s;
  XGetScreenSaver(dpy, &s.saverTimeout, &s.saverInterval, &s.saverBlanking, &s.saverExposures);
  int eventBase = 0, errorBase = 0;
  if (DPMSQueryExtension(dpy, &eventBase, &errorBase) && DPMSCapable(dpy)) {
    s.dpmsCapable = true;
    CARD16 level = 0;
    BOOL enabled = False;
    if (DPMSInfo(dpy, &level, &enabled)) s.dpmsEnabled = enabled != False;
    CARD16 standby = 0, suspend = 0, off = 0;
    if (DPMSGetTimeouts(dpy, &standby, &suspend, &off)) {
      s.dpmsStandby = standby;
      s.dpmsSuspend = suspend;
      s.dpmsOff = off;
    }
  }
  s.read = true;
  XCloseDisplay(dpy);
  return s;
}

bool WriteSystemParameters(const SystemParameterState& s) {
  if (!s.read) return false;
  Display* dpy = XOpenDisplay(nullptr);
  if (dpy == nullptr) return false;
  XSetScreenSaver(dpy, s.saverTimeout, s.saverInterval, s.saverBlanking, s.saverExposures);
  int eventBase = 0, errorBase = 0;
  if (s.dpmsCapable && DPMSQueryExtension(dpy, &eventBase, &errorBase) && DPMSCapable(dpy)) {
    DPMSSetTimeouts(dpy, s.dpmsStandby, s.dpmsSuspend, s.dpmsOff);
    if (s.dpmsEnabled) {
      DPMSEnable(dpy);
    } else {
      DPMSDisable(dpy);
    }
  }
  // The server tells its clients itself; the calls only need to reach it.
  XSync(dpy, False);
  XCloseDisplay(dpy);
  return true;
}

}  // namespace plat::user32
