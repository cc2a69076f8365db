#pragma once
// Where the main window hands work to the parts that are built on their own:
// the receiver connection sequence and projection control, the popup menu's
// commands with the tooltip and login-code windows, the command file, and
// the update check with the Wi-Fi auto-connect. Each part is one interface
// whose calls take the main window; the defaults do nothing (the window
// then only shows its dock). The program installs its parts once at start,
// before the main window is made (InstallMainWindowSeams).
//
// Threads: every call runs on the UI thread, except RunUpdateCheck, which
// runs on the update-check thread (it may block; StopUpdateCheck, on the UI
// thread, makes it return soon).
#include <cstdint>
#include <string>

#include "ChildEventCode.h"
#include "SkinTypes.h"

class CQLinMainDlg;
class CQLHixClientEx;
class CQLin;

namespace sender {

// The connection sequence (quick connect, Wi-Fi auto-connect, search) and
// projection control with the receiver's events.
class ConnectionSequenceSeam {
 public:
  virtual ~ConnectionSequenceSeam() = default;
  // Initialisation: the display modes the projection may use.
  virtual void ReadDisplayModes(CQLinMainDlg&) {}
  // The first expiry of timer 164; -1 when the connection failed.
  virtual int QuickConnect(CQLinMainDlg&) { return 0; }
  virtual void SearchAfterFailedConnect(CQLinMainDlg&) {}
  // WM_COMMAND 50000, after the window noted the Wi-Fi result.
  virtual void ContinueConnection(CQLinMainDlg&) {}
  // Timers 170 (receiver link) and 171 (Wi-Fi link).
  virtual void AnimateStatusImage(CQLinMainDlg&, int /*timerId*/) {}
  virtual void PollSignalQuality(CQLinMainDlg&) {}  // timer 211
  virtual void RefreshAudio(CQLinMainDlg&) {}       // timer 247
  // A receiver event of the window's connection, handed to the UI thread.
  virtual void OnReceiverEvent(CQLinMainDlg&, CQLHixClientEx*, const std::wstring& /*event*/) {}
  // A click of the play, stop, speedy or reconnect widget (busy flag clear).
  virtual int OnDockWidget(CQLinMainDlg&, ChildEventCode, CQLin*) { return 0; }
  // A release over the speedy switch while connected (capture released).
  virtual void OnSpeedySwitchRelease(CQLinMainDlg&, SkinPoint) {}
  virtual void OnDisplayChange(CQLinMainDlg&) {}
  // The exit: the sequence's open page gets WM_CLOSE; the search's receiver list is emptied.
  virtual void CloseSequencePage(CQLinMainDlg&) {}
  virtual void ClearReceiverList(CQLinMainDlg&) {}
  // The window goes: a running search ends.
  virtual void StopSearch(CQLinMainDlg&) {}
};

// The popup menu's commands (all but About and Exit) and the small windows.
class MenuCommandSeam {
 public:
  virtual ~MenuCommandSeam() = default;
  virtual void OnMenuCommand(CQLinMainDlg&, uint32_t /*command*/) {}
  virtual void CreateTooltipWindow(CQLinMainDlg&) {}
  // Timer 169 and the exit close the login-code window.
  virtual void CloseLoginCodeWindow(CQLinMainDlg&) {}
};

// WM_COMMAND 10291: read and execute the command file (by default the
// command-line automation's executor, sender::ProcessCommandFile).
class AutomationSeam {
 public:
  virtual ~AutomationSeam() = default;
  virtual void RunCommandFile(CQLinMainDlg& window);
};

// The update check and the Wi-Fi auto-connect.
class UpdateAndWifiSeam {
 public:
  virtual ~UpdateAndWifiSeam() = default;
  // On the update-check thread; positive: the user took the newer version (the program exits).
  virtual int RunUpdateCheck(CQLinMainDlg&) { return 0; }
  virtual void StopUpdateCheck(CQLinMainDlg&) {}
  // The auto-connect with its message loop; a QlzcResultCode (50001: nothing done).
  virtual int32_t RunQlzc(CQLinMainDlg&, bool /*quickConnect*/) { return 50001; }
};

struct MainWindowSeams {
  ConnectionSequenceSeam* sequence = nullptr;
  MenuCommandSeam* menu = nullptr;
  AutomationSeam* automation = nullptr;
  UpdateAndWifiSeam* update = nullptr;
};

// The parts the program installs; a null member keeps the default. The
// objects must outlive every main window.
void InstallMainWindowSeams(const MainWindowSeams& seams);
// The installed parts, every member set (defaults where none was installed).
MainWindowSeams InstalledMainWindowSeams();

}  // namespace sender
