// Stand-in for the performance wizard until it is built: it measures nothing
// and closes at once, with the hand-on that the wizard does at its close. When
// the sender started it (FLOW/SRLaunchedByClient = 1) it starts "Tesk.exe" if
// network setup has not run yet, writing FLOW/TeskLaunchedByClient = 1, or
// else the program that LOG/AppName names ("%s.exe"); then, on every close, it
// writes SRLaunchedByClient = 0 and SRToolDone = 1.
#include <string>

#include "platform/win/Module.h"
#include "platform/win/Process.h"
#include "platform/win/Profile.h"
#include "platform/win/StartRecord.h"

namespace {

constexpr const char* kFile = "Log.ini";
constexpr size_t kBufferChars = 1024;

bool FlagSet(const char* key) {
  const std::string v = plat::win::GetPrivateProfileStringA("FLOW", key, "0", kFile, kBufferChars);
  return !v.empty() && v[0] == '1';
}

void Start(const std::string& name) {
  if (name.find('/') != std::string::npos) return;
  plat::win::ShellOpen(plat::win::ProgramFilePath(name), "");
}

}  // namespace

int main(int argc, char** argv) {
  plat::win::RecordProgramStart("Speedrig.exe", argc, argv);
  if (FlagSet("SRLaunchedByClient")) {
    if (!FlagSet("TeskDone")) {
      plat::win::WritePrivateProfileStringA("FLOW", "TeskLaunchedByClient", "1", kFile);
      Start("Tesk.exe");
    } else {
      Start(plat::win::GetPrivateProfileStringA("LOG", "AppName", "", kFile, kBufferChars) + ".exe");
    }
  }
  plat::win::WritePrivateProfileStringA("FLOW", "SRLaunchedByClient", "0", kFile);
  plat::win::WritePrivateProfileStringA("FLOW", "SRToolDone", "1", kFile);
  return 0;
}
