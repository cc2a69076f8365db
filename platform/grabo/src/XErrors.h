#pragma once
// X protocol errors on this library's own connections are expected (a captured
// window goes away, a mode switch is refused) and must not end the program the
// way Xlib's default handler does. Errors on other connections of the process go
// to the handler that was installed before ours.
#include <X11/Xlib.h>

namespace plat::grabo {

void RegisterDisplay(Display* dpy);
void UnregisterDisplay(Display* dpy);

// Counts the errors on one display while it lives.
class ErrorTrap {
 public:
  explicit ErrorTrap(Display* dpy);
  ~ErrorTrap();
  bool Failed();  // syncs first
 private:
  Display* m_dpy;
  unsigned long m_start;
};

// Errors seen on a display since it was registered.
unsigned long ErrorCount(Display* dpy);

}  // namespace plat::grabo
