#include "SkinCapture.h"

#include <wx/window.h>

namespace skinwx {

namespace {
wxWindow* g_holder = nullptr;

// wx's own view of the capture (a window may override HasCapture).
bool WxHolds(const wxWindow* w) { return wxWindow::GetCapture() == w; }
std::function<void()> g_onLost;

void LoseHolder() {
  std::function<void()> lost = std::move(g_onLost);
  g_holder = nullptr;
  g_onLost = nullptr;
  if (lost) lost();
}
}  // namespace

void TakeCapture(wxWindow* window, std::function<void()> onLost) {
  if (window == nullptr) return;
  if (g_holder == window) {
    g_onLost = std::move(onLost);
    return;
  }
  if (g_holder != nullptr) {
    if (WxHolds(g_holder)) g_holder->ReleaseMouse();
    LoseHolder();
  }
  window->CaptureMouse();
  g_holder = window;
  g_onLost = std::move(onLost);
}

void DropCapture(wxWindow* window) {
  if (window == nullptr || g_holder != window) return;
  g_holder = nullptr;
  g_onLost = nullptr;
  if (WxHolds(window)) window->ReleaseMouse();
}

bool HoldsCapture(const wxWindow* window) { return window != nullptr && g_holder == window; }

void CaptureTakenAway(wxWindow* window) {
  if (g_holder == window) LoseHolder();
}

void ForgetCapture(wxWindow* window) {
  if (g_holder != window) return;
  if (WxHolds(window)) window->ReleaseMouse();
  g_holder = nullptr;
  g_onLost = nullptr;
}

void EndCapture() {
  if (g_holder == nullptr) return;
  if (WxHolds(g_holder)) g_holder->ReleaseMouse();
  LoseHolder();
}

}  // namespace skinwx
