#pragma once
// The login-code window: one borderless, topmost popup (X class
// "ruvoosdcls") on the desktop, either " LOGIN CODE: " with the receiver's
// login code in large type at (0, 0), 340 x 58, or the "WiFi Slow" warning
// picture at (14, 14), 151 x 41. It repaints itself every 50 ms (timer 999).
// Only one exists: a new show replaces it. Fonts, picture and window live
// from a show to the next show or DestroyLoginCodeWindow; a font, class or
// window that cannot be made leaves no window, and nothing is reported.
//
// UI thread only (the main window's command and timer handlers).
#include <wx/event.h>
#include <wx/window.h>

#include <string>

#include "LoginCodeLayout.h"

void ShowLoginCodeWindow(const std::wstring& text, sender::LoginCodeMode mode);
void DestroyLoginCodeWindow();

// The window's procedure: the repaint timer's ticks invalidate it, paints
// draw the mode's contents; everything else takes the default handling.
void LoginCodeWndProc(wxWindow& window, wxEvent& event);

// What tests look at: the window, or null.
wxWindow* GetLoginCodeWindow();
