// The sender program, Norvu: the application object's start-up decides
// whether this start goes on (first-run chain, firewall switch, hand-off,
// single instance); its main-window runner brings up the toolkit and runs
// the dock modally. A start that ends early never opens the display.
#include <wx/app.h>
#include <wx/log.h>

#include <atomic>
#include <csignal>
#include <cstdio>

#include "AppGlobals.h"
#include "CQLinMainDlg.h"
#include "CommandFile.h"
#include "Firewall.h"
#include "MainDialogWindow.h"
#include "SkinImage.h"
#include "WxSkinCanvas.h"
#include "platform/hopline/NetworkManager.h"
#include "platform/win/MessagePump.h"

namespace {

// The toolkit's application object: the program's life is the modal run of
// the main window, so its own start and loop are not used.
class NorvuToolkitApp : public wxApp {
 public:
  bool OnInit() override { return true; }
  // A failed check of the toolkit is reported, never shown as a window.
  void OnAssertFailure(const wxChar* file, int line, const wxChar* func, const wxChar* cond,
                       const wxChar* msg) override {
    std::fprintf(stderr, "Norvu: toolkit check failed: %s:%d %s: %s %s\n", wxString(file).utf8_str().data(), line,
                 wxString(func).utf8_str().data(), wxString(cond).utf8_str().data(), wxString(msg).utf8_str().data());
  }
};

// The running main window, for the termination request.
std::atomic<CQLinMainDlg*> g_mainWindow{nullptr};

// SIGTERM asks the sender to close as its window's close does (the exit
// puts back what the sender changed); the toolkit calls this on the UI
// thread, outside the signal.
void OnTerminationRequest(int) {
  if (CQLinMainDlg* dlg = g_mainWindow.load()) dlg->OnSysCommand(SC_CLOSE);
}

void RunMainWindow(const char* programName) {
  wxApp::SetInstance(new NorvuToolkitApp);
  // The toolkit sees none of the sender's options.
  int argc = 1;
  char* argv[] = {const_cast<char*>(programName), nullptr};
  if (!wxEntryStart(argc, argv)) {
    std::fprintf(stderr, "Norvu: cannot open the display\n");
    return;
  }
  delete wxLog::SetActiveTarget(new wxLogStderr);
  InstallWxPumpHook();
  {
    WxBitmapCodec codec;
    SetBitmapCodec(&codec);
    {
      CQLinMainDlg dlg;
      auto* window = new MainDialogWindow(&dlg);
      dlg.AttachView(window);
      dlg.AttachFrame(window);
      g_mainWindow = &dlg;
      wxTheApp->SetSignalHandler(SIGTERM, OnTerminationRequest);
      window->RunModal();
      g_mainWindow = nullptr;
      delete window;
    }
    SetBitmapCodec(nullptr);
  }
  plat::win::SetThreadPumpHook({});
  wxEntryCleanup();
}

}  // namespace

int main(int argc, char** argv) {
  plat::hopline::UseSystemNetworkManager();
  sender::CQLinMainApp& app = sender::TheApp();
  app.SetCommandLine(sender::JoinCommandLine(argc, argv));
  app.SetFirewallRunner([] { sender::SetupFirewall(); });
  app.SetMainWindowRunner([name = argv[0]] { RunMainWindow(name); });
  app.InitInstance();
  std::fflush(stdout);
  return 0;
}
