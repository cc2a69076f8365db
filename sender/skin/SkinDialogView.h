#pragma once
// The window of an owner dialog (the main window, a dialog page) as its
// window-less logic sees it, and what the window passes back to that logic.
// The wx layer's SkinDialogWindow implements the view; tests put a recording
// one in its place.
//
// Threads: everything here runs on the UI thread, except IsUiThread and
// RunOnUiThread, which any thread may call.
#include <cstdint>
#include <functional>
#include <memory>

#include "PopupMenu.h"
#include "SkinCanvas.h"
#include "SkinOwner.h"
#include "SkinTypes.h"

class CQLin;

class SkinDialogView {
 public:
  virtual ~SkinDialogView() = default;
  // Makes the back buffer, a memory canvas of the given size; it lives as
  // long as the view. Returns it (the one made first on later calls).
  virtual SkinCanvas* CreateBackBuffer(int width, int height) = 0;
  virtual SkinCanvas* GetBackBuffer() = 0;
  virtual std::unique_ptr<WidgetWindow> CreateChildWindow(CQLin& widget, const WidgetWindowSpec& spec) = 0;
  // Copies a rectangle of the back buffer to the screen now.
  virtual void CopyToScreen(const SkinRect& clientRect) = 0;
  // Asks for a full repaint from the back buffer.
  virtual void Invalidate() = 0;
  // The dialog window's own mouse capture (one per process, see WidgetWindow).
  virtual void SetDialogCapture() = 0;
  virtual void ReleaseDialogCapture() = 0;
  virtual bool HasDialogCapture() const = 0;
  virtual SkinPoint ClientToScreen(SkinPoint point) const = 0;
  // The window's top-left corner on the screen.
  virtual SkinPoint GetWindowPosition() const = 0;
  virtual void MoveWindowTo(SkinPoint screen) = 0;
  virtual bool IsUiThread() const = 0;
  // Runs the call on the UI thread later; dropped once the window is gone.
  virtual void RunOnUiThread(std::function<void()> call) = 0;
  // Menus shown over this window (gradient menus).
  virtual PopupMenuFactory& GetPopupMenuFactory() = 0;
  // The logic goes before the window: from now on nothing reaches its
  // handler, posted calls included.
  virtual void ForgetHandler() = 0;
};

// Input on the dialog's own background (where no widget window lies),
// client coordinates.
class SkinDialogHandler {
 public:
  virtual ~SkinDialogHandler() = default;
  virtual void OnDialogLButtonDown(SkinPoint point) = 0;
  virtual void OnDialogMouseMove(SkinPoint point) = 0;
  virtual void OnDialogLButtonUp(SkinPoint point) = 0;
  // The dialog's capture was taken away before the release.
  virtual void OnDialogCaptureLost() = 0;
  // The window is being destroyed: its child windows are still there, the
  // view may not be used after the call.
  virtual void OnDialogWindowGone() = 0;
};
