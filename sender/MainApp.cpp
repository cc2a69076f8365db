#include "MainApp.h"

#include <chrono>
#include <thread>

#include "CommandFile.h"
#include "Processes.h"
#include "platform/grabo/GraboPP.h"
#include "platform/win/FileSystem.h"
#include "platform/win/Module.h"
#include "platform/win/Process.h"
#include "platform/win/Profile.h"
#include "platform/win/ShellFolders.h"
#include "platform/win/Text.h"

using plat::win::ToNarrow;
using plat::win::ToWide;

namespace sender {

namespace {

// Flags are read into a buffer of this many characters, as the other programs of the chain do.
constexpr size_t kFlagBufferChars = 1024;

void WriteFlag(const wchar_t* key) {
  plat::win::WritePrivateProfileString(kFlowSection, key, L"1", kHandOffFile);
}

}  // namespace

bool IsHandOffFlagSet(const std::wstring& key) {
  const std::wstring value = plat::win::GetPrivateProfileString(kFlowSection, key, L"0", kHandOffFile, kFlagBufferChars);
  return !value.empty() && value[0] == L'1';
}

bool IsTeskRunning() { return IsProcessRunning(L"Tesk.exe"); }

void StartChainProgram(const std::wstring& exeName) {
  plat::win::ShellOpen(plat::win::ProgramFilePath(ToNarrow(exeName)), "");
}

std::wstring CommandFilePath() {
  return ToWide(plat::win::JoinPath(plat::win::JoinPath(plat::win::GetLocalAppDataFolder(), ToNarrow(kCommandFolderName)),
                                    ToNarrow(kCommandFileName)));
}

CQLinMainApp::CQLinMainApp() : m_setDXEMode([](int mode) { SetDXEMode(mode); }) {}

CQLinMainApp::~CQLinMainApp() { m_mutex.reset(); }

void CQLinMainApp::Pause(int ms) const {
  std::this_thread::sleep_for(std::chrono::milliseconds(static_cast<long>(ms * m_pauseScale)));
}

bool CQLinMainApp::HandOff() {
  const std::string startFolder = plat::win::GetCurrentFolder();
  const std::string folder = plat::win::JoinPath(plat::win::GetLocalAppDataFolder(), ToNarrow(kCommandFolderName));
  if (!plat::win::SetCurrentFolder(folder)) plat::win::CreateFolderWithParents(folder);
  {
    CommandFileStream stream;
    OpenCommandFileStream(stream, CommandFilePath(), kCommandFileWrite);
    WriteCommandFile(stream, m_commandLine);  // the running sender decides what to make of it
  }
  plat::win::SetCurrentFolder(startFolder);

  auto running = plat::win::FindWindow(kMainWindowClass, kMainWindowTitle);
  if (!running) return false;
  plat::win::ShowWindow(*running, plat::win::SW_HIDE);
  for (;;) {
    auto page = plat::win::FindWindow(kPageWindowClass, kMainWindowTitle);
    if (page) plat::win::SendMessage(*page, plat::win::WM_CLOSE, 0, 0);
    Pause(kPageCloseWaitMs);
    if (!page) break;
  }
  plat::win::PostMessage(*running, plat::win::WM_COMMAND, kRunCommandFile, 0);
  return true;
}

bool CQLinMainApp::InitInstance() {
  // 1. The capture library starts in its plain mode; the main window switches it on.
  if (m_setDXEMode) m_setDXEMode(0);

  // 2, 3. The first-run chain.
  if (!IsHandOffFlagSet(L"SRToolDone")) {
    WriteFlag(L"SRLaunchedByClient");
    StartChainProgram(L"Speedrig.exe");
    return false;
  }
  if (!IsHandOffFlagSet(L"TeskDone")) {
    if (IsTeskRunning()) return true;
    WriteFlag(L"TeskLaunchedByClient");
    StartChainProgram(L"Tesk.exe");
    return false;
  }

  // 4. The firewall registration call does nothing else.
  if (m_commandLine == kFirewallSwitch) {
    if (m_setupFirewall) m_setupFirewall();
    return false;
  }

  // 5. Automation options go to a running sender.
  if (!m_commandLine.empty() && m_commandLine.find(kNoHandOffMark) == std::wstring::npos && HandOff()) return false;

  // 6. The main window's class is its window endpoint's, made with the window.
  // 7. The command-line text as the current folder; it is usually options, so
  //    the failure is ignored.
  if (!m_commandLine.empty()) plat::win::SetCurrentFolder(ToNarrow(m_commandLine));
  // 8, 9. Common controls, the control container, the graphics library and
  //    the framework's registry key belong to the Windows toolkit; the
  //    toolkit here sets itself up.

  // 10. One sender at a time: a second start brings a minimised first one back.
  bool existed = false;
  m_mutex = plat::win::NamedMutex::Create(kSingleInstanceMutex, existed);
  if (existed) {
    auto running = plat::win::FindWindow(kMainWindowClass, kMainWindowTitle);
    if (running && plat::win::IsIconic(*running)) {
      plat::win::ShowWindow(*running, plat::win::SW_SHOWNORMAL);
      plat::win::SetForegroundWindow(*running);
    }
    return false;
  }

  // 11. All of the program's life is this modal run.
  if (m_runMainWindow) m_runMainWindow();

  // 12. A sender that started meanwhile may have left a command file.
  if (auto other = plat::win::FindWindow(L"", kMainWindowTitle)) {
    plat::win::PostMessage(*other, plat::win::WM_COMMAND, kRunCommandFile, 0);
  }
  // 13. The main window object went with its runner.
  return false;
}

}  // namespace sender
