#pragma once
// One mouse capture among the kit's windows, as Windows has one. wx keeps
// captures as a stack that must be released in order; the kit never lets two
// of its windows be on it: taking the capture first releases the window of
// ours that holds it, whose lost call then runs. UI thread only.
#include <functional>

class wxWindow;

namespace skinwx {

// Captures the mouse for the window. onLost runs when another window of
// ours takes the capture or it is taken away from outside.
void TakeCapture(wxWindow* window, std::function<void()> onLost);
// Releases the window's capture (nothing when it does not hold it).
void DropCapture(wxWindow* window);
bool HoldsCapture(const wxWindow* window);
// From the window's wxEVT_MOUSE_CAPTURE_LOST: wx has already let go.
void CaptureTakenAway(wxWindow* window);
// The window goes: forget it without calling it.
void ForgetCapture(wxWindow* window);
// Something outside the kit's windows takes the pointer (a popup menu's
// grab): the holder, if any, lets go and its lost call runs.
void EndCapture();

}  // namespace skinwx
