#pragma once
// The pages of the multi-page dialog that the main window itself opens, one
// call per page kind: the About page (5), the question with OK and Cancel
// (9), the message with OK (10), the "Auto Reconnecting" overlay (16) and the
// dock picture shown at start (17). Each runs its page modally with what the
// main window hands every page (start folder, font face, layered flag) and
// returns the modal result (IDOK 1, IDCANCEL 2).
//
// The program installs the runner once at start (InstallPageRunner); until
// the multi-page dialog is built the default one shows nothing: it logs the
// page it was asked for and returns IDCANCEL.
//
// Threads: every call runs on the UI thread (the main window hands calls
// from other threads over first). A page may run further pages from its
// handlers; the calls nest.
#include <memory>
#include <string>

#include "SkinTypes.h"

class Logger;

namespace sender {

// What every page receives from the main window.
struct PageCall {
  std::wstring startFolder;
  std::wstring faceName;
  bool layered = false;
  // The main window's rectangle on the screen (page 16 lies over it).
  SkinRect ownerRect;
};

class PageRunner {
 public:
  virtual ~PageRunner() = default;
  virtual int RunAbout(const PageCall& call) = 0;                                                         // 5
  virtual int RunQuestion(const PageCall& call, const std::wstring& title, const std::wstring& text) = 0;  // 9
  virtual int RunMessage(const PageCall& call, const std::wstring& title, const std::wstring& text) = 0;   // 10
  virtual int RunReconnecting(const PageCall& call) = 0;                                                  // 16
  virtual int RunStartupPicture(const PageCall& call) = 0;                                                // 17
  // The open page (if any) gets WM_COMMAND 10289, its own OK command.
  virtual void ConfirmOpenPage() = 0;
};

// Page numbers, as the dialog numbers its page types.
constexpr int kAboutPage = 5;
constexpr int kQuestionPage = 9;
constexpr int kMessagePage = 10;
constexpr int kReconnectingPage = 16;
constexpr int kStartupPicturePage = 17;

// The runner until the dialog is built: logs "Page %d not shown" (DEBUG) to
// the logger it is given (may be null) and returns IDCANCEL.
class UnbuiltPageRunner : public PageRunner {
 public:
  explicit UnbuiltPageRunner(Logger* log = nullptr) : m_pLog(log) {}
  void SetLogger(Logger* log) { m_pLog = log; }
  int RunAbout(const PageCall&) override { return Skip(kAboutPage); }
  int RunQuestion(const PageCall&, const std::wstring&, const std::wstring&) override { return Skip(kQuestionPage); }
  int RunMessage(const PageCall&, const std::wstring&, const std::wstring&) override { return Skip(kMessagePage); }
  int RunReconnecting(const PageCall&) override { return Skip(kReconnectingPage); }
  int RunStartupPicture(const PageCall&) override { return Skip(kStartupPicturePage); }
  void ConfirmOpenPage() override {}

 private:
  int Skip(int page);
  Logger* m_pLog;
};

// Installs the program's runner (null goes back to the unbuilt one).
void InstallPageRunner(std::unique_ptr<PageRunner> runner);
// The installed runner; logs of the unbuilt one go to log.
PageRunner& Pages(Logger* log);

}  // namespace sender
