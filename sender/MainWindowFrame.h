#pragma once
// What the main window's logic (CQLinMainDlg) asks of its top-level window
// beyond what every skinned dialog offers (SkinDialogView), and what the
// window passes back beyond the input on its background (SkinDialogHandler).
// The wx layer's MainDialogWindow implements both sides' window part; tests
// put a recording frame in its place.
//
// Threads: every call in both directions runs on the UI thread. The logic
// hands calls from other threads over first (SkinDialogView::RunOnUiThread).
#include <cstdint>
#include <string>
#include <vector>

#include "SkinDialogView.h"
#include "SkinTypes.h"
#include "WindowRegion.h"

// System commands, numbered as WM_SYSCOMMAND numbers them.
constexpr int SC_MINIMIZE = 0xF020;
constexpr int SC_CLOSE = 0xF060;
constexpr int SC_RESTORE = 0xF120;

// Keys that PreTranslateMessage looks at, as virtual-key codes.
constexpr int VK_RETURN = 0x0D;
constexpr int VK_ESCAPE = 0x1B;
constexpr int VK_SPACE = 0x20;

// Modal results.
constexpr int IDOK = 1;
constexpr int IDCANCEL = 2;

class MainWindowFrame {
 public:
  virtual ~MainWindowFrame() = default;
  virtual void SetWindowTitle(const std::wstring& title) = 0;
  // The big and small icon from the program's icon resource.
  virtual void SetProgramIcon(int resourceId) = 0;
  virtual SkinPoint ScreenSize() const = 0;
  // The window's shape (an X shape), then a repaint.
  virtual void SetWindowRegion(const WindowRegion& region) = 0;
  // Position on the screen and size of the window, then a repaint.
  virtual void SetWindowRect(int x, int y, int width, int height) = 0;
  // The size alone, at the window's place.
  virtual void ResizeWindow(int width, int height) = 0;
  // ShowWindow: SW_HIDE, SW_SHOWNORMAL, SW_SHOW, SW_RESTORE.
  virtual void ShowWindowCmd(int showCmd) = 0;
  virtual void Minimise() = 0;
  virtual bool IsMinimised() const = 0;
  // Brings the window to the front and gives it the focus.
  virtual void BringToFront() = 0;
  // Ends the modal run with this result.
  virtual void EndModalRun(int result) = 0;
  // A message box with an OK button (modal).
  virtual void MessageBox(const std::wstring& text, const std::wstring& caption) = 0;
  // A window timer; arming an armed id again restarts it with the new period.
  virtual void StartTimer(int id, int periodMs) = 0;
  virtual void StopTimer(int id) = 0;
  // The face names of the installed fonts, in the system's order.
  virtual std::vector<std::wstring> FontFaceNames() const = 0;
  // The layered style on or off (alpha 255).
  virtual void SetLayeredStyle(bool on) = 0;
};

// What the main window receives beyond its background's input.
class MainWindowHandler : public SkinDialogHandler {
 public:
  // The dialog initialisation (before the window shows); FALSE is not used.
  virtual bool OnInitDialog() = 0;
  virtual void OnTimer(int id) = 0;
  // SC_MINIMIZE and SC_RESTORE after the window changed, SC_CLOSE when the
  // window manager asks to close it (the window stays until the exit).
  virtual void OnSysCommand(int command) = 0;
  // A key going down; true when it is swallowed (PreTranslateMessage).
  virtual bool PreTranslateKeyDown(int virtualKey) = 0;
  virtual void OnShowWindow(bool shown) = 0;
  virtual void OnDisplayChange() = 0;
};
