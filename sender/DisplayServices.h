#pragma once
// What the main window does to the display for capture, window-less so that
// the window's handlers are one call each: desktop composition (Windows Vista
// and 7 only, through the Desktop Window Manager's library), the capture of
// layered windows, and the cursor's scale in the projected picture. UI thread.
//
// On X a capture sees every mapped window, the sender's own too: the capture
// layer and "Hide UI" keep their flags and settings, but cannot keep the
// sender's windows out of the picture.
#include <chrono>
#include <cstdint>
#include <memory>

#include "SenderSettings.h"

class HixClient;

namespace sender {

// The settings read's composition step: both functions bound from the
// library, or null when it or one of them is missing (the step is skipped).
// The library goes with the object.
std::unique_ptr<DesktopComposition> OpenDesktopComposition();

// The composition command: on Vista and 7 (windowsVersionCode 13 or 14), off 1
// switches composition off when it is on, off 0 on when it is off. A missing
// library or function does nothing.
void SetDwmComposition(int32_t windowsVersionCode, int off);

// How long the capture-layer switch waits between stopping and changing.
constexpr std::chrono::milliseconds kCaptureLayerSwitchWait{300};

// Steps 1 to 4 of the capture-layer switch (flag 1: EnableCaptureLayer, 0:
// DisableCaptureLayer): stops a running image projection, waits, sets the
// library's capture layer and the capture library's DirectDraw mode, and
// restarts the projection with `split`. Results are not checked. The window
// then redraws its buttons and invalidates itself.
void SwitchCaptureLayer(HixClient& client, int flag, uint8_t split,
                        std::chrono::milliseconds wait = kCaptureLayerSwitchWait);

// The cursor size clamped to 1 to 4.
int32_t ClampCursorSize(int32_t n);
// SetCursorSize without the window: clamps, sends the scale to the
// connection, writes `CursorSize`; returns the size to keep.
int32_t ApplyCursorSize(HixClient& client, SenderSettings& settings, int32_t n);

}  // namespace sender
