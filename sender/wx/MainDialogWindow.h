#pragma once
// The main window's top-level window on wxWidgets: the skinned dialog window
// (SkinDialogWindow) with what only the main window does (MainWindowFrame):
// its timers, its X shape, showing, hiding and minimising, the modal run, and
// the keys, system commands and display changes it passes to its logic
// (CQLinMainDlg, the MainWindowHandler).
//
// Threads: the UI thread, except what SkinDialogWindow allows from any thread.
#include <wx/timer.h>

#include <map>
#include <memory>

#include "MainWindowFrame.h"
#include "SkinDialogWindow.h"

class MainDialogWindow : public SkinDialogWindow, public MainWindowFrame {
 public:
  // A hidden caption-less window of the dock's size.
  explicit MainDialogWindow(MainWindowHandler* handler);
  ~MainDialogWindow() override;

  // The dialog initialisation, then the modal run until EndModalRun; its result.
  int RunModal();

  // MainWindowFrame
  void SetWindowTitle(const std::wstring& title) override;
  void SetProgramIcon(int resourceId) override;
  SkinPoint ScreenSize() const override;
  void SetWindowRegion(const WindowRegion& region) override;
  void SetWindowRect(int x, int y, int width, int height) override;
  void ResizeWindow(int width, int height) override;
  void ShowWindowCmd(int showCmd) override;
  void Minimise() override;
  bool IsMinimised() const override;
  void BringToFront() override;
  void EndModalRun(int result) override;
  void MessageBox(const std::wstring& text, const std::wstring& caption) override;
  void StartTimer(int id, int periodMs) override;
  void StopTimer(int id) override;
  std::vector<std::wstring> FontFaceNames() const override;
  void SetLayeredStyle(bool on) override;

 private:
  void OnCharHook(wxKeyEvent& event);
  void OnClose(wxCloseEvent& event);
  void OnIconize(wxIconizeEvent& event);
  void OnShowEvent(wxShowEvent& event);
  void OnTimerEvent(wxTimerEvent& event);
  // Shows or hides without ending the modal run (wxDialog::Show(false) would).
  void ShowKeepingModal(bool show);

  MainWindowHandler* m_pMainHandler;
  std::map<int, std::unique_ptr<wxTimer>> m_timers;
  wxPoint m_position{-1, -1};  // where the window goes once shown (GTK places it only then)
};

// The UI thread's pump hook for blocking library calls: pending events (or
// only timers and paints) are dispatched by the running event loop.
void InstallWxPumpHook();
