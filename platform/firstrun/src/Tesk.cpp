// Stand-in for the maker's network-setup program: it has nothing to set up
// here, so it does what an installer's run of it leaves behind. It notes in
// ".\Log.ini" that network setup ran (FLOW/TeskDone = 1) and starts the
// program that LOG/AppName names, from its own folder, as the installer would
// after it. It first lets a wizard that started it finish its own writes to
// that file, which it makes right after starting it.
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "platform/win/Module.h"
#include "platform/win/Process.h"
#include "platform/win/Profile.h"
#include "platform/win/StartRecord.h"

namespace {

constexpr int kWizardWaitMs = 10000;

bool WizardRuns() {
  std::vector<plat::win::ProcessEntry> list;
  if (!plat::win::ListProcesses(list)) return false;
  for (const auto& p : list) {
    if (p.exeName == "Speedrig.exe") return true;
  }
  return false;
}

}  // namespace

int main(int argc, char** argv) {
  plat::win::RecordProgramStart("Tesk.exe", argc, argv);
  for (int waited = 0; waited < kWizardWaitMs && WizardRuns(); waited += 50) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  plat::win::WritePrivateProfileStringA("FLOW", "TeskDone", "1", "Log.ini");
  const std::string app = plat::win::GetPrivateProfileStringA("LOG", "AppName", "", "Log.ini", 1024);
  // Only a plain file name of the program folder is started.
  if (!app.empty() && app.find('/') == std::string::npos) {
    plat::win::ShellOpen(plat::win::ProgramFilePath(app), "");
  }
  return 0;
}
