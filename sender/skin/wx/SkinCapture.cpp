#include "SkinCapture.h"

#include <wx/window.h>

namespace skinwx {

namespace {
wxWindow* g_holder = nullptr;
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
    if (g_holder->HasCapture()) g_holder->ReleaseMouse();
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
  if (window->HasCapture()) window->ReleaseMouse();
}

bool HoldsCapture(const wxWindow* window) { return window != nullptr && g_holder == window; }

void CaptureTakenAway(wxWindow* window) {
  if (g_holder == window) LoseHolder();
}

void ForgetCapture(wxWindow* window) {
  if (g_holder != window) return;
  if (window->HasCapture()) window->ReleaseMouse();
  g_holder = nullptr;
  g_onLost = nullptr;
}

}  // namespace skinwx
