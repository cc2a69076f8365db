// Stand-in for the maker's network-setup program: it has nothing to set up
// here, so it does what an installer's run of it leaves behind. It notes in
// ".\Log.ini" that network setup ran (FLOW/TeskDone = 1) and starts the
// program that LOG/AppName names, from its own folder, as the installer would
// after it. It first lets a wizard that started it finish its own writes to
// that file, which it makes right after starting it: their values in the file
// say when, and a wizard program that started it is also waited out.
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>

#include "platform/win/Module.h"
#include "platform/win/Process.h"
#include "platform/win/Profile.h"
#include "platform/win/StartRecord.h"

namespace {

constexpr int kWizardWaitMs = 10000;
constexpr const char* kFile = "Log.ini";

bool FlagSet(const char* key) {
  const std::string v = plat::win::GetPrivateProfileStringA("FLOW", key, "0", kFile, 1024);
  return !v.empty() && v[0] == '1';
}

// The wizard's hand-on starts this program and then writes
// SRLaunchedByClient = 0 and SRToolDone = 1; the sender starts it only once
// both are so. Writing before they are in would lose one of them.
bool HandOnWritten() { return FlagSet("SRToolDone") && !FlagSet("SRLaunchedByClient"); }

// Only the wizard that started this program is waited for: any other
// "Speedrig.exe" on the machine writes no flags of this run.
bool StartedByTheWizard(pid_t parent) {
  const auto p = plat::win::QueryProcess(parent);
  return p && p->exeName == "Speedrig.exe";
}

}  // namespace

int main(int argc, char** argv) {
  plat::win::RecordProgramStart("Tesk.exe", argc, argv);
  const pid_t parent = ::getppid();
  const bool byWizard = StartedByTheWizard(parent);
  for (int waited = 0; waited < kWizardWaitMs; waited += 50) {
    // Once the wizard has ended, this program has another parent.
    const bool wizardRuns = byWizard && ::getppid() == parent;
    if (!wizardRuns && HandOnWritten()) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  plat::win::WritePrivateProfileStringA("FLOW", "TeskDone", "1", kFile);
  const std::string app = plat::win::GetPrivateProfileStringA("LOG", "AppName", "", kFile, 1024);
  // Only a plain file name of the program folder is started.
  if (!app.empty() && app.find('/') == std::string::npos) {
    plat::win::ShellOpen(plat::win::ProgramFilePath(app), "");
  }
  return 0;
}
