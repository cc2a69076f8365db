#include "XErrors.h"

#include <map>
#include <mutex>

namespace plat::grabo {

namespace {

std::mutex g_lock;
std::map<Display*, unsigned long> g_displays;
XErrorHandler g_previous = nullptr;
bool g_installed = false;

int OnError(Display* dpy, XErrorEvent* event) {
  XErrorHandler previous = nullptr;
  {
    std::lock_guard<std::mutex> hold(g_lock);
    auto it = g_displays.find(dpy);
    if (it != g_displays.end()) {
      ++it->second;
      return 0;
    }
    previous = g_previous;
  }
  return previous != nullptr ? previous(dpy, event) : 0;
}

}  // namespace

void RegisterDisplay(Display* dpy) {
  std::lock_guard<std::mutex> hold(g_lock);
  g_displays[dpy] = 0;
  if (!g_installed) {
    g_previous = XSetErrorHandler(OnError);
    g_installed = true;
  }
}

void UnregisterDisplay(Display* dpy) {
  std::lock_guard<std::mutex> hold(g_lock);
  g_displays.erase(dpy);
}

unsigned long ErrorCount(Display* dpy) {
  std::lock_guard<std::mutex> hold(g_lock);
  auto it = g_displays.find(dpy);
  return it == g_displays.end() ? 0 : it->second;
}

ErrorTrap::ErrorTrap(Display* dpy) : m_dpy(dpy), m_start(ErrorCount(dpy)) {}
ErrorTrap::~ErrorTrap() = default;
bool ErrorTrap::Failed() {
  XSync(m_dpy, False);
  return ErrorCount(m_dpy) != m_start;
}

}  // namespace plat::grabo
