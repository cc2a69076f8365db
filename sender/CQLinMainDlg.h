#pragma once
// The sender's main window, the skinned dock (238 x 64), without its window:
// construction, the initialisation (OnInitDialog), the timers, the messages,
// the exit (ExitApp) and the destruction. It owns the receiver connection,
// the dock's widgets (built from the main skin table) and their back buffer,
// the application log and the objects that change the PC for projection
// (capture-library acceleration, power scheme, mirror driver, the sound
// programs). It is the widgets' owner (SkinOwner) and the main window they
// call (MainWindowCalls), drags the dock by its background and shows the
// popup menu. Its window is a SkinDialogView with a MainWindowFrame (the wx
// layer's MainDialogWindow), attached before OnInitDialog; the parts built
// on their own are reached through MainWindowSeams, the pages through the
// installed PageRunner.
//
// Threads: the UI thread, except:
//  - Redraw, DrawPresentationButtons, the copies to the screen, SetSpeedyKnob,
//    SetTimer, KillTimer, ShowMessage, ShowReconnectingPage, ExitApp and
//    PostCommand may be called from any thread: off the UI thread they run
//    there later (ShowMessage returns at once);
//  - HixClientEXDoEvent runs on the connection's library threads and hands
//    the event to the UI thread;
//  - the window endpoint's requests (other programs) arrive on its thread and
//    are handed to the UI thread; IsIconic is answered from a flag.
// The flags that several threads read are atomic.
#include <atomic>
#include <condition_variable>
#include <functional>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "CQLButton.h"
#include "CQLImage.h"
#include "CQLText.h"
#include "CQLin.h"
#include "PopupMenu.h"
#include "SenderSettings.h"
#include "SkinControl.h"
#include "SkinDialogView.h"
#include "AudioRedirect.h"
#include "Automation.h"
#include "Logger.h"
#include "MainWindowFrame.h"
#include "MainWindowSeams.h"
#include "PageRunner.h"
#include "Profiles.h"
#include "QLHixClientEx.h"
#include "WifiAutoConnect.h"
#include "platform/user32/SystemParameters.h"
#include "platform/win/WindowMessages.h"

class MirrorDriverApi;
class PowerSchemeManager;

// What the main window tells a test about the events it handles (test seam;
// every call is on the UI thread).
class MainDialogObserver {
 public:
  virtual ~MainDialogObserver() = default;
  virtual void OnChildEventSeen(ChildEventCode, CQLin*) {}
  virtual void OnBackgroundPress(SkinPoint) {}
  virtual void OnMenuCommandSeen(uint32_t) {}
};

// Tests: what the initialisation and the exit call outside the window. The
// defaults are the real ones.
struct MainWindowServices {
  // The capture library's display functions.
  std::function<void(int)> setDXEMode;
  std::function<void()> backupAccel, restoreAccel, restoreAllDispSetting;
  std::function<int()> setupFirewall;
  std::function<plat::user32::SystemParameterState()> readSystemParameters;
  std::function<bool(const plat::user32::SystemParameterState&)> writeSystemParameters;
  // Starts the report writer with the report path.
  std::function<void(const std::string& report)> startReportWriter;
  // Scales every wait of the window and of its sound programs.
  double pauseScale = 1.0;
  static MainWindowServices Real();
};

// A gate for calls from other threads: Enter fails once it is closed, and
// CloseAndDrain waits until every call that got in has left.
class CallGate {
 public:
  bool Enter();
  void Leave();
  void CloseAndDrain();

 private:
  std::mutex m_lock;
  std::condition_variable m_left;
  int m_inside = 0;
  bool m_closed = false;
};

class CQLinMainDlg : public CQLContainer,
                     public CQLImageDrawing,
                     public SkinOwner,
                     public MainWindowCalls,
                     public PopupMenuOwner,
                     public MainWindowHandler,
                     public sender::AutomationWindow {
 public:
  // The window's class and title, its mutex and the program's icon.
  static constexpr int kIconResource = 128;
  // The dock's region: CreateRoundRectRgn(0, 0, 239, 65, 9, 9).
  static constexpr int kRegionRight = 239;
  static constexpr int kRegionBottom = 65;
  static constexpr int kRegionCorner = 9;
  // Timers.
  static constexpr int kFirstStartTimer = 164;
  static constexpr int kFirstStartTimerMs = 200;
  static constexpr int kLoginCodeTimer = 169;
  static constexpr int kReceiverLinkTimer = 170;
  static constexpr int kWifiLinkTimer = 171;
  static constexpr int kLinkTimerMs = 500;
  static constexpr int kBusyTimer = 209;
  static constexpr int kSignalQualityTimer = 211;
  static constexpr int kApClientExitTimer = 212;
  static constexpr int kAudioRefreshTimer = 247;
  // Waits of the initialisation and the exit, in milliseconds.
  static constexpr int kVolumeWaitMs = 1000;
  static constexpr int kSoundRestoreWaitMs = 3000;
  static constexpr int kBusyPollMs = 30;
  // WM_COMMAND values the window handles.
  static constexpr uint64_t kCommandAbout = 2014;
  static constexpr uint64_t kCommandExit = 2015;
  static constexpr uint64_t kCommandReconnecting = 10296;
  static constexpr int64_t kReconnectingFromOtherProgram = 10297;
  static constexpr uint64_t kCommandQlzcResult = 50000;
  // Widgets the window itself handles.
  static constexpr int32_t kExitButtonId = 10011;
  static constexpr int32_t kMinimiseButtonId = 10010;
  // The release over the speedy switch that reaches the window (two halves).
  static bool IsOnSpeedySwitch(SkinPoint point);

  static constexpr int kWidth = 238;
  static constexpr int kHeight = 64;
  // DrawPresentationButtons and SetSpeedyKnob copy this top-left area.
  static constexpr int kPresentationAreaWidth = 320;
  static constexpr int kPresentationAreaHeight = 86;
  static constexpr int kButtonCaptionSize = 11;
  static constexpr int kTextSize = 12;
  static constexpr int kRebootTextSize = 14;
  static constexpr int32_t kRebootTextId = 10368;
  static constexpr int32_t kTextFormat = 9;  // centred horizontally, bottom-aligned
  static constexpr ColorRef kTextBackground = 0xDEDEDE;

  CQLinMainDlg();
  // Tests: other services than the real ones.
  explicit CQLinMainDlg(MainWindowServices services);
  ~CQLinMainDlg() override;

  // The window; null detaches it (before the window goes).
  void AttachView(SkinDialogView* view);
  // The top-level window's own part, attached with its view before OnInitDialog.
  void AttachFrame(MainWindowFrame* frame) { m_pFrame = frame; }
  SkinDialogView* GetView() const { return m_pView; }
  MainWindowFrame* GetFrame() const { return m_pFrame; }

  // --- Lifecycle (MainWindowHandler) ---
  bool OnInitDialog() override;
  void OnTimer(int id) override;
  void OnSysCommand(int command) override;
  bool PreTranslateKeyDown(int virtualKey) override;
  void OnShowWindow(bool shown) override;
  void OnDisplayChange() override;
  // The window's WM_COMMAND handling (WindowProc and the menu's commands);
  // from any thread.
  void PostCommand(uint64_t wParam, int64_t lParam);
  // Ends the program (see the exit's steps); any thread.
  void ExitApp() override;

  // --- Initialisation steps that tests reach alone ---
  static int32_t GetWindowsVersionCode();
  void PrepareLogFolder();
  void OpenAppLog();
  void RestoreSystemParameters();
  // The log folder: <local application data>/Norvu_TV_Sender/Log ("Log" and
  // "log" are one folder here: the same name is used for both).
  static std::wstring LogFolder();
  static std::wstring AppLogPath();
  static std::wstring ReportPath();

  // --- Operations other parts call ---
  void ShowMessage(const std::wstring& title, const std::wstring& text);
  void ShowReconnectingPage();
  std::wstring ReadSetting(const std::wstring& key) { return m_settings.ReadSetting(key); }
  void WriteSetting(const std::wstring& key, const std::wstring& value) { m_settings.WriteSetting(key, value); }
  void SetTimer(int id, int periodMs);
  void KillTimer(int id);
  int GetConnectionStatus();
  int GetConnectionStatusOrZero() { return m_pConnection ? GetConnectionStatus() : 0; }
  bool IsConnectionIdle() { return GetConnectionStatus() == 200; }
  void SetLayered();
  void ClearLayered();
  void OnAbout();
  // The dock's region at its place (timer 164, and a restore after an early minimise).
  void SetRoundRegion();
  // What every page receives from this window.
  sender::PageCall PageCallFor(bool layered) const;
  Logger* AppLog() { return &m_appLog; }
  CQLHixClientEx* Connection() { return m_pConnection.get(); }
  ProfileRecord* CurrentProfile() { return m_pCurrentProfile.get(); }
  MirrorDriverApi* Mirror() { return m_pMirror.get(); }
  PowerSchemeManager* PowerManager() { return m_pPowerManager.get(); }
  sender::AudioRedirect* Audio() { return m_pAudio.get(); }
  sender::QlzcRunner& Qlzc() { return m_qlzc; }
  const sender::MainWindowSeams& Seams() const { return m_seams; }
  const std::wstring& StartFolder() const { return m_strStartFolder; }
  int32_t WindowsVersionCode() const { return m_nWindowsVersionCode; }
  // The system parameters as read at the initialisation.
  const plat::user32::SystemParameterState& HeldSystemParameters() const { return m_systemParameters; }

  // CQLHixClientExOwner (library threads), for the window's own and its automation connections
  void HixClientEXDoEvent(CQLHixClientEx* connection, const std::wstring& event) override;
  bool AutomationFlag() const override { return m_bAutomation; }
  // AutomationWindow (the command file's executor)
  sender::AutomationConnections& GetAutomationConnections() override { return m_automationConnections; }
  void SetAutomationFlag() override { m_bAutomation = true; }

  // The 238 x 64 back buffer; false without a view.
  bool CreateBackBuffer();
  // Builds the widgets from the main skin table, in table order.
  void CreateControls();
  void CreateButtonFromRecord(CQLButton* button, SKIN_CONTROL record);
  void CreateTextFromRecord(CQLText* text, SKIN_CONTROL record);
  void CreateImageFromRecord(CQLImage* image, SKIN_CONTROL record);

  // Every widget draws itself into the back buffer in list order, then the
  // top-left area goes to the screen; Redraw does that unless a redraw runs.
  // These, the copies to the screen and SetSpeedyKnob may be called from any
  // thread: off the UI thread they run there later.
  void Redraw();
  void DrawPresentationButtons();
  // The router shown and the reconnect button not: the dock shows a connection.
  bool GetDockStates() const;
  // The popup menu at the client point (244, 15).
  void ShowPopupMenu();
  // What the menu depends on, from the window's members.
  skin::MainPopupState GetPopupMenuState() const;

  // SkinOwner
  SkinCanvas* GetBackBuffer() override;
  int OnChildEvent(ChildEventCode code, CQLin* child) override;
  void BlitWidget(const CQLin& widget) override;
  void BlitWidgetAt(const CQLin& widget, int x, int y) override;
  void BlitAll() override;
  void PostLButtonDown(SkinPoint point) override;
  void PostLButtonUp(SkinPoint point) override;
  std::unique_ptr<WidgetWindow> CreateWidgetWindow(CQLin& widget, const WidgetWindowSpec& spec) override;
  bool IsUiThread() const override;
  void RunOnUiThread(std::function<void()> call) override;
  MainWindowCalls* GetMainWindowCalls() override { return this; }
  bool RedrawAreaOf(CQLin& widget) override;

  // MainWindowCalls
  void SetSpeedyKnob(int position) override;
  bool IsSpeedySwitching() const override { return m_bSpeedySwitching; }
  std::string GetStoredLoginCode() const override { return m_strLoginCode; }
  void SetVolumeFromKnob(int volume) override;
  void SendVolumeToCheckedRows(int volume) override;
  void ShowSeekPosition(int position) override;
  void SeekPlayingVideo(int position) override;

  // PopupMenuOwner: the chosen command (WM_COMMAND).
  void OnMenuCommand(uint32_t command) override;

  // SkinDialogHandler: the dock is dragged by its background.
  void OnDialogLButtonDown(SkinPoint point) override;
  void OnDialogMouseMove(SkinPoint point) override;
  void OnDialogLButtonUp(SkinPoint point) override;
  void OnDialogCaptureLost() override {}
  // WM_DESTROY: the connection's events stop reaching the window, then the widgets go.
  void OnDialogWindowGone() override;

  // Test seam: sees the events the window handles.
  void SetObserver(MainDialogObserver* observer) { m_pObserver = observer; }
  // Test seam: menus from this factory instead of the view's.
  void SetPopupMenuFactory(PopupMenuFactory* factory) { m_pMenuFactory = factory; }

  // --- Members the widgets and the menu read ---
  SenderSettings m_settings;
  std::wstring m_strFaceName = L"Tahoma";  // or "Microsoft Sans Serif" when installed
  std::string m_strLoginCode;              // the stored login code of the receiver
  std::atomic<bool> m_bInCall{false};      // inside a blocking call into the connection
  std::atomic<bool> m_bSpeedySwitching{false};
  bool m_bUiHidden = false;                // the dock is hidden from the projection
  bool m_bRedrawEnabled = true;
  bool m_bLargeAvailable = true;           // resolution modes the display offers
  bool m_bMiddleAvailable = true;
  bool m_bSmallAvailable = true;
  int32_t m_nVolume = 0;                   // the volume knob's value
  // The connection's status (HixClient::GetStatus); 200 without a connection.
  std::function<int()> m_connectionStatus;

  // --- The window's state (the flags other threads read are atomic) ---
  int32_t m_nWindowsVersionCode = 0;
  std::wstring m_strStartFolder;
  int m_nScreenWidth = 0;
  int m_nScreenHeight = 0;
  std::atomic<bool> m_bMinimised{false};
  std::atomic<bool> m_bRegionPending{false};
  std::atomic<bool> m_bIconic{false};        // as the window shows it, for other programs
  bool m_bLayered = false;
  bool m_bHideFromProjection = false;        // the option to hide the dock from the projection
  std::atomic<bool> m_bBusy{false};          // a projection start or stop is settling
  std::atomic<bool> m_bAutomation{false};    // the command file has been run
  std::atomic<bool> m_bExiting{false};
  std::atomic<bool> m_bSearchRunning{false};
  std::atomic<bool> m_bApClientReboot{false};
  std::atomic<bool> m_bConnectionLost{false};
  std::atomic<bool> m_bWifiResult{false};
  std::atomic<int> m_nStatusFrame{0};        // the link animation's frame counter
  int32_t m_nSignalGood = 0;
  int32_t m_nSignalBad = 0;

 private:
  SkinRect PresentationArea() const { return {0, 0, kPresentationAreaWidth, kPresentationAreaHeight}; }
  void CopyToScreen(const SkinRect& rect);
  // Off the UI thread: hands the call to it (dropped once this window is
  // gone) and returns true.
  bool DeferToUiThread(std::function<void()> call);
  void SetCommonFields(CQLin& widget, const SKIN_CONTROL& record);

  SkinDialogView* m_pView = nullptr;
  SkinCanvas* m_pBackBuffer = nullptr;
  PopupMenuFactory* m_pMenuFactory = nullptr;
  MainDialogObserver* m_pObserver = nullptr;
  SkinPoint m_ptDragAnchor;  // the press point of a drag, client coordinates
  bool m_bDrawingAll = false; // every widget is drawing in order
  std::shared_ptr<bool> m_alive;  // liveness for posted presses

  // Lifecycle helpers.
  void Pause(int ms) const;
  void OnCommand(uint64_t wParam, int64_t lParam);
  void OnQlzcResult(int64_t code);
  void OnFirstStartTimer();
  void StartStartupInfo();
  void StartUpdateCheckThread();
  void StartAudioPresentationThread();
  void ChooseFontFace();
  void CreateWindowEndpoint();
  int64_t OnWindowRequest(const plat::win::WindowRequest& request);
  void ExitAppOnUiThread();

  MainWindowServices m_services;
  sender::MainWindowSeams m_seams;
  MainWindowFrame* m_pFrame = nullptr;
  Logger m_appLog;  // closed, no sink, until OpenAppLog
  sender::QlzcRunner m_qlzc{&m_appLog};
  std::unique_ptr<CQLHixClientEx> m_pConnection;
  sender::AutomationConnections m_automationConnections;
  std::unique_ptr<ProfileRecord> m_pCurrentProfile;
  std::unique_ptr<MirrorDriverApi> m_pMirror;
  std::unique_ptr<PowerSchemeManager> m_pPowerManager;
  std::unique_ptr<sender::AudioRedirect> m_pAudio;
  std::unique_ptr<plat::win::WindowEndpoint> m_pEndpoint;
  plat::user32::SystemParameterState m_systemParameters;
  std::thread m_updateThread;
  std::thread m_audioThread;
  CallGate m_eventGate;         // receiver events on their way to the UI thread
  std::atomic<bool> m_bExitStarted{false};
};
