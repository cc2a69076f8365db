// The main window's life: construction, the initialisation, the timers and
// messages, the exit and the destruction. Its widget side is CQLinMainDlg.cpp.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>

#include "CQLinMainDlg.h"
#include "DisplayServices.h"
#include "Firewall.h"
#include "Localisation.h"
#include "MainApp.h"
#include "AppGlobals.h"
#include "MirrorDriverApi.h"
#include "Processes.h"
#include "WindowsVersionCode.h"
#include "PowerSchemeManager.h"
#include "platform/grabo/GraboPP.h"
#include "platform/win/FileSystem.h"
#include "platform/win/Module.h"
#include "platform/win/Process.h"
#include "platform/win/Registry.h"
#include "platform/win/ShellFolders.h"
#include "platform/win/Text.h"

using plat::win::ToNarrow;
using plat::win::ToWide;

namespace {

#define APP_LOG(...) LogMessage(&m_appLog, __FILE__, __LINE__, LOG_DEBUG, __VA_ARGS__)

constexpr const char* kStartBanner = "================== Vidrow Log ==================";
constexpr const char* kEndBanner = "================== End of Vidrow Log ==================";
constexpr const wchar_t* kPreferredFace = L"Microsoft Sans Serif";
constexpr const wchar_t* kFallbackFace = L"Tahoma";
constexpr const char* kPowerSchemeName = "Norvu TV Sender";
// The folder of the logs under the sender's per-user folder. The application
// log's "\log\" and the log folder's "\Log" name one folder on Windows; here
// the one name serves both.
constexpr const char* kLogFolderName = "Log";
constexpr const char* kAppLogName = "Vidrow_App.log";
constexpr const char* kReportName = "System.log";
constexpr const char* kReportWriter = "Sysnote.exe";
// String-table texts.
constexpr uint32_t kWarningTitle = 65292;
constexpr uint32_t kInfoTitle = 65291;
constexpr uint32_t kNoCableText = 65393;
constexpr uint32_t kProjectingQuestion = 65305;
constexpr uint32_t kSoundRestoreFailed = 65392;
constexpr uint32_t kNoWindowsWifiText = 65320;
// Wi-Fi auto-connect results the window looks at.
constexpr int64_t kQlzcListNoChoice = 50002;
constexpr int64_t kQlzcNotManaged = 50006;

std::string SenderFolder() {
  return plat::win::JoinPath(plat::win::GetLocalAppDataFolder(), ToNarrow(sender::kSenderFolderName));
}

std::wstring Text(uint32_t id) { return sender::TranslateResourceString(id); }

}  // namespace

// --- CallGate ---

bool CallGate::Enter() {
  std::lock_guard<std::mutex> hold(m_lock);
  if (m_closed) return false;
  ++m_inside;
  return true;
}

void CallGate::Leave() {
  std::lock_guard<std::mutex> hold(m_lock);
  if (--m_inside == 0) m_left.notify_all();
}

void CallGate::CloseAndDrain() {
  std::unique_lock<std::mutex> hold(m_lock);
  m_closed = true;
  m_left.wait(hold, [this] { return m_inside == 0; });
}

// --- Services ---

MainWindowServices MainWindowServices::Real() {
  MainWindowServices s;
  s.setDXEMode = [](int mode) { SetDXEMode(mode); };
  s.backupAccel = [] { BackupAccel(); };
  s.restoreAccel = [] { RestoreAccel(); };
  s.restoreAllDispSetting = [] { RestoreAllDispSetting(); };
  s.setupFirewall = [] { return sender::SetupFirewall(); };
  s.readSystemParameters = [] { return plat::user32::ReadSystemParameters(); };
  s.writeSystemParameters = [](const plat::user32::SystemParameterState& p) {
    return plat::user32::WriteSystemParameters(p);
  };
  s.startReportWriter = [](const std::string& report) {
    // The report writer of the program folder, never one of the current
    // folder; the path is its whole command line, quoted for its blanks.
    plat::win::ShellOpen(plat::win::ProgramFilePath(kReportWriter), "\"" + report + "\"");
  };
  return s;
}

// --- Construction and destruction ---

CQLinMainDlg::CQLinMainDlg() : CQLinMainDlg(MainWindowServices::Real()) {}

CQLinMainDlg::CQLinMainDlg(MainWindowServices services)
    : m_alive(std::make_shared<bool>(true)),
      m_services(std::move(services)),
      m_seams(sender::InstalledMainWindowSeams()) {}

CQLinMainDlg::~CQLinMainDlg() {
  m_alive.reset();
  m_pEndpoint.reset();
  // 1. The Wi-Fi worker and a running search end.
  m_qlzc.Stop();
  m_seams.sequence->StopSearch(*this);
  if (m_updateThread.joinable()) {
    m_seams.update->StopUpdateCheck(*this);
    m_updateThread.join();
  }
  if (m_audioThread.joinable()) m_audioThread.join();
  // 2. The capture library's acceleration as it was (saved with the connection's creation).
  if (m_pConnection && m_services.restoreAccel) m_services.restoreAccel();
  // 3. The command file's connections, then the window's own, once no request of it runs.
  sender::EndAutomationConnections(m_automationConnections);
  if (m_pConnection) {
    m_pConnection->SetOwner(nullptr, "");
    while (m_pConnection->IsBusy()) std::this_thread::sleep_for(std::chrono::milliseconds(kBusyPollMs));
    m_pConnection->StopPlayImage();
    m_pConnection->Logout();
    m_pConnection.reset();
  }
  // 4. The application log's end.
  LogMessage(&m_appLog, __FILE__, __LINE__, LOG_DEBUG, "%s", kEndBanner);
  m_appLog.Close();
  // 5. The PC's Wi-Fi as it was before the auto-connect.
  sender::RestoreQlzcWifi(m_settings, m_qlzc.Hopline());
  // 6. The rest; the widgets' windows go before the view they live in.
  m_pMirror.reset();
  m_pPowerManager.reset();
  m_pCurrentProfile.reset();
  m_pAudio.reset();
  DeleteAllChildren();
  if (m_pView != nullptr) m_pView->ForgetHandler();
  if (skin::GetCurrentMainWindow() == this) skin::SetCurrentMainWindow(nullptr);
}

void CQLinMainDlg::OnDialogWindowGone() {
  // Nothing of the connection may reach the widgets once they go: its events
  // stop reaching this window, and the ones on their way have been handed on.
  m_pEndpoint.reset();
  if (m_pConnection) m_pConnection->SetOwner(nullptr, "");
  for (auto& connection : m_automationConnections) connection->SetOwner(nullptr, "");
  m_eventGate.CloseAndDrain();
  DeleteAllChildren();
  m_pView = nullptr;
  m_pFrame = nullptr;
  m_pBackBuffer = nullptr;
}

void CQLinMainDlg::Pause(int ms) const {
  std::this_thread::sleep_for(std::chrono::milliseconds(static_cast<long>(ms * m_services.pauseScale)));
}

// --- Initialisation ---

int32_t CQLinMainDlg::GetWindowsVersionCode() { return sender::QueryWindowsVersion().code; }

std::wstring CQLinMainDlg::LogFolder() { return ToWide(plat::win::JoinPath(SenderFolder(), kLogFolderName)); }

std::wstring CQLinMainDlg::AppLogPath() { return ToWide(plat::win::JoinPath(ToNarrow(LogFolder()), kAppLogName)); }

std::wstring CQLinMainDlg::ReportPath() { return ToWide(plat::win::JoinPath(ToNarrow(LogFolder()), kReportName)); }

void CQLinMainDlg::PrepareLogFolder() {
  const std::string folder = ToNarrow(LogFolder());
  std::error_code ec;
  for (std::filesystem::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    if (!it->is_directory(ec)) plat::win::DeleteFile(it->path().string());
  }
  // Made only when the sender's folder is there already (its first start
  // makes that folder while reading the settings, and has no log folder).
  if (!plat::win::FolderExists(folder) && plat::win::FolderExists(SenderFolder())) {
    plat::win::CreateFolderWithParents(folder);
  }
}

void CQLinMainDlg::OpenAppLog() {
  plat::win::SetCurrentFolder(ToNarrow(m_strStartFolder));
  const std::string appLog = ToNarrow(AppLogPath());
  const std::string report = ToNarrow(ReportPath());
  // The key is not made here: without it the value is not written.
  if (plat::win::RegistryKeyExists(plat::win::RegistryRoot::CurrentUser, sender::kQueltKey)) {
    plat::win::RegistrySetString(plat::win::RegistryRoot::CurrentUser, sender::kQueltKey, L"LogPath",
                                 m_settings.m_bLogging ? LogFolder() : L"");
  }
  if (!m_settings.m_bLogging) return;
  m_appLog.Open(appLog.c_str(), LOG_DEBUG, false);
  APP_LOG("%s", kStartBanner);
  APP_LOG("This program is compiled on %s %s", __DATE__, __TIME__);
  if (m_services.startReportWriter) m_services.startReportWriter(report);
}

void CQLinMainDlg::ChooseFontFace() {
  std::vector<std::wstring>& names = sender::InstalledFontNames();
  names.clear();
  if (m_pFrame != nullptr) {
    for (const std::wstring& face : m_pFrame->FontFaceNames()) {
      if (names.empty() || names.back() != face) names.push_back(face);
    }
  }
  const bool installed = std::find(names.begin(), names.end(), kPreferredFace) != names.end();
  names.clear();
  m_strFaceName = installed ? kPreferredFace : kFallbackFace;
}

sender::PageCall CQLinMainDlg::PageCallFor(bool layered) const {
  sender::PageCall call;
  call.startFolder = m_strStartFolder;
  call.faceName = m_strFaceName;
  call.layered = layered;
  if (m_pView != nullptr) {
    const SkinPoint p = m_pView->GetWindowPosition();
    call.ownerRect = SkinRect::FromSize(p.x, p.y, kWidth, kHeight);
  }
  return call;
}

void CQLinMainDlg::StartStartupInfo() {
  // The start picture's page runs on the UI thread (its windows live there);
  // it is queued now and shows once the modal run has begun.
  RunOnUiThread([this] { sender::Pages(&m_appLog).RunStartupPicture(PageCallFor(true)); });
}

void CQLinMainDlg::CreateWindowEndpoint() {
  m_pEndpoint = plat::win::WindowEndpoint::Create(sender::kMainWindowClass, sender::kMainWindowTitle,
                                                  [this](const plat::win::WindowRequest& r) {
                                                    return OnWindowRequest(r);
                                                  });
}

bool CQLinMainDlg::OnInitDialog() {
  // 1. The start folder.
  m_strStartFolder = ToWide(plat::win::GetCurrentFolder());
  // 2. The Windows version.
  const sender::WindowsVersionVerdict version = sender::QueryWindowsVersion();
  if (!version.message.empty() && m_pFrame != nullptr) m_pFrame->MessageBox(version.message, L"");
  m_nWindowsVersionCode = version.code;
  m_pAudio = std::make_unique<sender::AudioRedirect>(m_nWindowsVersionCode, ToWide(plat::win::ProgramFolder()),
                                                     &m_appLog);
  m_pAudio->SetPauseScale(m_services.pauseScale);
  // 3. The PC's volume, then its own output muted (Vista and 7).
  const bool vistaOr7 = sender::IsVistaOr7(m_nWindowsVersionCode);
  if (vistaOr7) m_pAudio->SetLocalVolume();
  Pause(kVolumeWaitMs);
  if (vistaOr7) m_pAudio->MuteLocalVolume(1);
  // 4. A running "CCC.exe" ends.
  pid_t ccc = 0;
  if (sender::FindProcessByName(ccc)) sender::OpenProcessForTerminate(ccc).Terminate();
  // 5.
  if (m_services.setDXEMode) m_services.setDXEMode(1);
  // 6 to 8. The log folder, the settings, the logs.
  PrepareLogFolder();
  std::unique_ptr<DesktopComposition> composition = sender::OpenDesktopComposition();
  m_settings.SetStartFolder(m_strStartFolder);
  m_settings.SetWindowsVersionCode(m_nWindowsVersionCode);
  m_settings.SetComposition(composition.get());
  m_settings.SetLogger(&m_appLog);
  m_settings.LoadSettings();
  m_settings.SetComposition(nullptr);
  OpenAppLog();
  // 9. The pages' font.
  ChooseFontFace();
  // 10. The start picture.
  StartStartupInfo();
  // 11.
  m_seams.sequence->ReadDisplayModes(*this);
  // 12. The window: title, icons, and the main window the widgets draw into.
  if (m_pFrame != nullptr) {
    m_pFrame->SetProgramIcon(kIconResource);
    m_pFrame->SetWindowTitle(sender::kMainWindowTitle);
  }
  skin::SetCurrentMainWindow(this);
  CreateWindowEndpoint();
  // 13. The screen.
  if (m_pFrame != nullptr) {
    const SkinPoint screen = m_pFrame->ScreenSize();
    m_nScreenWidth = screen.x;
    m_nScreenHeight = screen.y;
  }
  // 14, 15.
  CreateBackBuffer();
  if (m_pFrame != nullptr) m_pFrame->SetWindowRegion(RoundRectRegion(kRegionRight, kRegionBottom, kRegionCorner,
                                                                     kRegionCorner));
  // 16, 17. The start folder again; the translations.
  plat::win::SetCurrentFolder(ToNarrow(m_strStartFolder));
  if (sender::LoadGettextLibrary()) sender::BindGettext(ToNarrow(m_strStartFolder));
  // 18. The browser control of the Windows program is never navigated: left out.
  // 19. The widgets.
  CreateControls();
  // 20. The firewall.
  if (m_services.setupFirewall) m_services.setupFirewall();
  // 21. Centred.
  if (m_pFrame != nullptr) {
    m_pFrame->SetWindowRect((m_nScreenWidth - kWidth) / 2, (m_nScreenHeight - kHeight) / 2, kWidth, kHeight);
  }
  // 22, 23. The connection.
  m_pConnection = std::make_unique<CQLHixClientEx>();
  if (m_services.backupAccel) m_services.backupAccel();
  m_pConnection->SetOwner(this, "CQLinMainDlg");
  m_connectionStatus = [this] { return GetConnectionStatus(); };
  if (m_settings.m_bLogging) {
    m_pConnection->SetLog(m_settings.m_strLogFile.c_str(), m_settings.m_nLogLevel, m_settings.m_bLogAppend);
  }
  // 24 to 26.
  m_pCurrentProfile = std::make_unique<ProfileRecord>();
  m_pMirror = std::make_unique<MirrorDriverApi>();
  m_pMirror->Initialise(plat::win::ProgramFolder());
  m_pPowerManager = std::make_unique<PowerSchemeManager>();
  // 27, 28.
  SetTimer(kFirstStartTimer, kFirstStartTimerMs);
  m_settings.ResetQlzcState();
  // 29. The power scheme for projection.
  if (m_settings.m_bAutoPowerManager) m_pPowerManager->Apply(kPowerSchemeName);
  // The system parameters the exit puts back: as they are now.
  if (m_services.readSystemParameters) m_systemParameters = m_services.readSystemParameters();
  // 30. The tooltip window.
  m_seams.menu->CreateTooltipWindow(*this);
  // 31. The PC's sound for projection.
  if (vistaOr7) {
    m_pConnection->m_nPcAudio = 1;
  } else if (m_pConnection->m_nPcAudio == 1) {
    StartAudioPresentationThread();
  }
  return true;
}

void CQLinMainDlg::StartAudioPresentationThread() {
  if (m_audioThread.joinable()) m_audioThread.join();
  m_audioThread = std::thread(sender::AudioPresentationThread, m_pAudio.get());
}

void CQLinMainDlg::StartUpdateCheckThread() {
  if (m_updateThread.joinable()) return;
  m_updateThread = std::thread([this] {
    if (m_seams.update->RunUpdateCheck(*this) > 0) ExitApp();
  });
}

// --- Timers ---

void CQLinMainDlg::SetTimer(int id, int periodMs) {
  if (DeferToUiThread([this, id, periodMs] { SetTimer(id, periodMs); })) return;
  if (m_pFrame != nullptr) m_pFrame->StartTimer(id, periodMs);
}

void CQLinMainDlg::KillTimer(int id) {
  if (DeferToUiThread([this, id] { KillTimer(id); })) return;
  if (m_pFrame != nullptr) m_pFrame->StopTimer(id);
}

void CQLinMainDlg::SetRoundRegion() {
  if (m_pFrame == nullptr) return;
  m_pFrame->SetWindowRegion(RoundRectRegion(kRegionRight, kRegionBottom, kRegionCorner, kRegionCorner));
  m_pFrame->ResizeWindow(kWidth, kHeight);
}

void CQLinMainDlg::OnFirstStartTimer() {
  KillTimer(kFirstStartTimer);
  if (!m_bMinimised) {
    SetRoundRegion();
  } else {
    m_bRegionPending = true;
  }
  Redraw();
  if (m_pView != nullptr) m_pView->Invalidate();
  SetTimer(kWifiLinkTimer, kLinkTimerMs);
  if (m_pConnection) {
    m_pConnection->m_strReceiverName.clear();
    m_pConnection->m_strUserName.clear();
    m_pConnection->m_strLoginCode.clear();
    if (m_pConnection->m_nPcAudio != 1) ShowMessage(Text(kWarningTitle), Text(kNoCableText));
  }
  const int connected = m_seams.sequence->QuickConnect(*this);
  StartUpdateCheckThread();
  if (connected == -1) m_seams.sequence->SearchAfterFailedConnect(*this);
}

void CQLinMainDlg::OnTimer(int id) {
  switch (id) {
    case kFirstStartTimer:
      OnFirstStartTimer();
      break;
    case kReceiverLinkTimer:
    case kWifiLinkTimer:
      m_seams.sequence->AnimateStatusImage(*this, id);
      break;
    case kLoginCodeTimer:
      KillTimer(kLoginCodeTimer);
      m_seams.menu->CloseLoginCodeWindow(*this);
      break;
    case kBusyTimer:
      KillTimer(kBusyTimer);
      m_bBusy = false;
      break;
    case kSignalQualityTimer:
      m_seams.sequence->PollSignalQuality(*this);
      break;
    case kAudioRefreshTimer:
      m_seams.sequence->RefreshAudio(*this);
      break;
    case kApClientExitTimer:
      KillTimer(kApClientExitTimer);
      if (m_pConnection) m_pConnection->Logout();
      ExitApp();
      break;
    default:
      break;
  }
}

// --- Messages ---

void CQLinMainDlg::OnSysCommand(int command) {
  switch (command) {
    case SC_CLOSE:
      ExitApp();
      break;
    case SC_MINIMIZE:
      m_bMinimised = true;
      m_bIconic = true;
      break;
    case SC_RESTORE:
      m_bIconic = false;
      if (m_bRegionPending) SetRoundRegion();
      m_bMinimised = false;
      m_bRegionPending = false;
      break;
    default:
      break;
  }
}

bool CQLinMainDlg::PreTranslateKeyDown(int virtualKey) {
  // Enter and Space never click a widget through the dialog's keys, and
  // Escape never closes the window.
  return virtualKey == VK_RETURN || virtualKey == VK_SPACE || virtualKey == VK_ESCAPE;
}

void CQLinMainDlg::OnShowWindow(bool) {
  Redraw();
  if (m_pView != nullptr) m_pView->Invalidate();
}

void CQLinMainDlg::OnDisplayChange() { m_seams.sequence->OnDisplayChange(*this); }

bool CQLinMainDlg::IsOnSpeedySwitch(SkinPoint p) {
  const bool inRow = p.y >= 22 && p.y <= 42;
  return inRow && ((p.x >= 154 && p.x <= 174) || (p.x >= 190 && p.x <= 209));
}

void CQLinMainDlg::PostCommand(uint64_t wParam, int64_t lParam) {
  if (DeferToUiThread([this, wParam, lParam] { PostCommand(wParam, lParam); })) return;
  OnCommand(wParam, lParam);
}

void CQLinMainDlg::OnCommand(uint64_t wParam, int64_t lParam) {
  if (wParam == kCommandReconnecting && lParam == kReconnectingFromOtherProgram) {
    if (m_pFrame != nullptr) m_pFrame->ShowWindowCmd(plat::win::SW_SHOWNORMAL);
    ShowReconnectingPage();
  } else if (wParam == kCommandQlzcResult) {
    OnQlzcResult(lParam);
  } else if (wParam == sender::kRunCommandFile) {
    APP_LOG("Command file handed over");
    m_seams.automation->RunCommandFile(*this);
  } else if (wParam == kCommandAbout) {
    OnAbout();
  } else if (wParam == kCommandExit) {
    ExitApp();
  } else if (wParam != 0) {
    m_seams.menu->OnMenuCommand(*this, static_cast<uint32_t>(wParam));
  }
}

void CQLinMainDlg::OnQlzcResult(int64_t code) {
  if (code == kQlzcListNoChoice) m_bWifiResult = true;
  if (code == kQlzcNotManaged) {
    m_bWifiResult = true;
    if (m_pFrame != nullptr) m_pFrame->MessageBox(Text(kNoWindowsWifiText), L"");
    // The auto-connect runs only while the setting is on: its menu command turns it off.
    m_settings.m_bAutoWifi = false;
    m_settings.WriteBoolSetting(L"AutoWifi", false);
  }
  KillTimer(kWifiLinkTimer);
  m_nStatusFrame = 0;
  m_seams.sequence->ContinueConnection(*this);
}

int64_t CQLinMainDlg::OnWindowRequest(const plat::win::WindowRequest& r) {
  // On the endpoint's thread: the window's part runs on the UI thread, and
  // nothing here waits for it (the UI thread may be the one asking).
  using Kind = plat::win::WindowRequest::Kind;
  switch (r.kind) {
    case Kind::IsIconic:
      return m_bIconic ? 1 : 0;
    case Kind::Show:
      RunOnUiThread([this, cmd = r.showCmd] {
        if (m_pFrame != nullptr) m_pFrame->ShowWindowCmd(cmd);
      });
      return 1;
    case Kind::Foreground:
      RunOnUiThread([this] {
        if (m_pFrame != nullptr) m_pFrame->BringToFront();
      });
      return 1;
    case Kind::Position:
      // No program places the sender's window; its size is the dock's.
      return 0;
    case Kind::Post:
    case Kind::Send:
      if (r.message == plat::win::WM_COMMAND) {
        PostCommand(r.wParam, r.lParam);
      } else if (r.message == plat::win::WM_SYSCOMMAND) {
        RunOnUiThread([this, cmd = int(r.wParam)] { OnSysCommand(cmd); });
      }
      return 0;
  }
  return 0;
}

void CQLinMainDlg::HixClientEXDoEvent(CQLHixClientEx* connection, const std::wstring& event) {
  // On a library thread: the event goes on to the UI thread, unless the
  // window is going (then it reaches nobody).
  if (!m_eventGate.Enter()) return;
  std::weak_ptr<bool> alive = m_alive;
  RunOnUiThread([this, alive, connection, event] {
    if (alive.lock()) m_seams.sequence->OnReceiverEvent(*this, connection, event);
  });
  m_eventGate.Leave();
}

// --- Operations ---

int CQLinMainDlg::GetConnectionStatus() { return m_pConnection ? m_pConnection->GetStatus() : 200; }

void CQLinMainDlg::ShowMessage(const std::wstring& title, const std::wstring& text) {
  // Off the UI thread the page is queued there and the caller goes on.
  if (DeferToUiThread([this, title, text] { ShowMessage(title, text); })) return;
  sender::Pages(&m_appLog).RunMessage(PageCallFor(m_bLayered), title, text);
}

void CQLinMainDlg::ShowReconnectingPage() {
  if (DeferToUiThread([this] { ShowReconnectingPage(); })) return;
  sender::Pages(&m_appLog).RunReconnecting(PageCallFor(m_bLayered));
}

void CQLinMainDlg::OnAbout() { sender::Pages(&m_appLog).RunAbout(PageCallFor(m_bLayered)); }

void CQLinMainDlg::SetLayered() {
  m_bLayered = !m_bLayered;
  if (m_pFrame != nullptr) m_pFrame->SetLayeredStyle(m_bLayered);
  m_bLayered = true;
}

void CQLinMainDlg::ClearLayered() {
  if (m_pFrame != nullptr) m_pFrame->SetLayeredStyle(false);
  Redraw();
  m_bLayered = false;
}

void CQLinMainDlg::RestoreSystemParameters() {
  if (m_services.writeSystemParameters) m_services.writeSystemParameters(m_systemParameters);
}

// --- The exit ---

void CQLinMainDlg::ExitApp() {
  if (DeferToUiThread([this] { ExitApp(); })) return;
  ExitAppOnUiThread();
}

void CQLinMainDlg::ExitAppOnUiThread() {
  // 1. Refused, silently, while the sound programs start, a search runs or a Wi-Fi join runs.
  if ((m_pAudio && m_pAudio->AudioStartRunning()) || m_bSearchRunning || m_qlzc.JoinRunning()) return;
  // One exit at a time: a second one (the update check's, a click during the
  // question) would undo everything twice.
  if (m_bExitStarted.exchange(true)) return;
  // 2.
  APP_LOG("App exit");
  // 3. Projecting: asked first.
  const int status = GetConnectionStatusOrZero();
  if (status >= 1 && status <= 4) {
    const int answer =
        sender::Pages(&m_appLog).RunQuestion(PageCallFor(m_bLayered), Text(kWarningTitle), Text(kProjectingQuestion));
    if (answer != IDOK) {
      m_bExitStarted = false;
      return;
    }
    KillTimer(kAudioRefreshTimer);
    KillTimer(kSignalQualityTimer);
    m_seams.menu->CloseLoginCodeWindow(*this);
  }
  // 4 to 9.
  m_bExiting = true;
  m_seams.sequence->CloseSequencePage(*this);
  if (m_pAudio) m_pAudio->MuteLocalVolume(0);
  m_qlzc.Stop();
  if (m_pFrame != nullptr) m_pFrame->ShowWindowCmd(plat::win::SW_HIDE);
  m_seams.sequence->ClearReceiverList(*this);
  sender::Pages(&m_appLog).ConfirmOpenPage();
  // 10, 11.
  RestoreSystemParameters();
  if (m_settings.m_bAutoPowerManager && m_pPowerManager) m_pPowerManager->Restore();
  // 12.
  APP_LOG("App exit");
  // 13. Before Vista the sound redirection ends, and is checked.
  if (m_pAudio && !sender::IsVistaOr7(m_nWindowsVersionCode) && m_pConnection && m_pConnection->m_nPcAudio == 1) {
    m_pAudio->CloseEcholane();
    if (!m_bApClientReboot && m_pAudio->SoundRedirected()) {
      Pause(kSoundRestoreWaitMs);
      if (sender::GetSoundMapperRecord() != m_pAudio->StoredRecord() ||
          sender::GetSoundMapperPlayback() != m_pAudio->StoredPlayback()) {
        ShowMessage(Text(kInfoTitle), Text(kSoundRestoreFailed));
      }
    }
  }
  // 14, 15.
  if (m_services.restoreAllDispSetting) m_services.restoreAllDispSetting();
  if (m_pFrame != nullptr) m_pFrame->EndModalRun(IDOK);
}
