#pragma once
// The sender's application object: decides whether this start may go on at
// all (first-run chain, firewall switch, hand-off of automation options to a
// running sender, single instance) and then runs the main window modally.
//
// Everything here runs on the program's main thread and needs no window: the
// main window's modal run and the firewall set-up are reached through seams
// that the program installs (SetMainWindowRunner, SetFirewallRunner); with an
// empty seam that step does nothing.
//
// The first-run hand-off file ".\Log.ini" (sections "FLOW" and "LOG") is read
// against the current folder. The programs of the chain ("Speedrig.exe",
// "Tesk.exe") are started from the program folder, never from the current
// folder or the search path, so that a file of that name planted elsewhere is
// never run.
#include <functional>
#include <memory>
#include <string>

#include "platform/win/WindowMessages.h"

namespace sender {

constexpr const wchar_t* kHandOffFile = L"Log.ini";
constexpr const wchar_t* kFlowSection = L"FLOW";
constexpr const wchar_t* kMainWindowClass = L"NorvuSender";
constexpr const wchar_t* kMainWindowTitle = L"Norvu TV Sender";
constexpr const wchar_t* kSingleInstanceMutex = L"Norvu TV Sender";
// Class of the running sender's page windows (they carry the main window's title).
constexpr const wchar_t* kPageWindowClass = L"#32770";
constexpr const wchar_t* kFirewallSwitch = L"CreateFireWall";
constexpr const wchar_t* kNoHandOffMark = L"/velnor";
// WM_COMMAND that makes the main window read and execute the command file.
constexpr uint32_t kRunCommandFile = 10291;
// Pause after each look-up of the running sender's open pages during the hand-off.
constexpr int kPageCloseWaitMs = 1000;

// A flag of the hand-off file: set when its value begins with "1".
bool IsHandOffFlagSet(const std::wstring& key);
// true when a process whose executable is named exactly "Tesk.exe" runs.
bool IsTeskRunning();
// Starts a program of the first-run chain from the program folder (the
// shell's "open" verb, empty parameters); failures are not reported.
void StartChainProgram(const std::wstring& exeName);
// The command file's full path (its folder is not made here).
std::wstring CommandFilePath();

class CQLinMainApp {
 public:
  CQLinMainApp();
  // Closes the single-instance mutex.
  ~CQLinMainApp();
  CQLinMainApp(const CQLinMainApp&) = delete;
  CQLinMainApp& operator=(const CQLinMainApp&) = delete;

  // The command line without the program name (JoinCommandLine).
  void SetCommandLine(const std::wstring& commandLine) { m_commandLine = commandLine; }
  const std::wstring& CommandLine() const { return m_commandLine; }

  // Seams. The runner constructs the main window, runs it modally and
  // destroys it. The firewall runner registers the sender with the firewall.
  void SetMainWindowRunner(std::function<void()> runner) { m_runMainWindow = std::move(runner); }
  void SetFirewallRunner(std::function<void()> runner) { m_setupFirewall = std::move(runner); }
  // Tests: the capture library's DirectX mode call.
  void SetDXEModeCall(std::function<void(int)> call) { m_setDXEMode = std::move(call); }
  // Tests: scales the pauses of the hand-off.
  void SetPauseScale(double scale) { m_pauseScale = scale; }

  // false on every path but one (the network-setup program still runs): the
  // process then ends.
  bool InitInstance();

  // Whether this start holds the single-instance mutex.
  bool HoldsMutex() const { return m_mutex && m_mutex->Holds(); }

 private:
  // Writes the command file and, when a sender runs, hands it over; true
  // when handed over (this start ends).
  bool HandOff();
  void Pause(int ms) const;

  // Members in this order.
  std::unique_ptr<plat::win::NamedMutex> m_mutex;
  // The graphics library's start-up token of the Windows program; the
  // toolkit here needs none, so it stays 0.
  unsigned long m_gdiplusToken = 0;

  std::wstring m_commandLine;
  std::function<void()> m_runMainWindow;
  std::function<void()> m_setupFirewall;
  std::function<void(int)> m_setDXEMode;
  double m_pauseScale = 1.0;
};

}  // namespace sender
