#include "HandOff.h"

#include "platform/win/Module.h"
#include "platform/win/Process.h"
#include "platform/win/Profile.h"

namespace speedrig {

namespace {

std::string ReadFlow(const char* key, const char* def) {
  return plat::win::GetPrivateProfileStringA("FLOW", key, def, kHandOffFile, kHandOffBufferChars);
}

bool FlagSet(const char* key) {
  const std::string v = ReadFlow(key, "0");
  return !v.empty() && v[0] == '1';
}

void StartProgram(const std::string& fileName) {
  // The shell's "open" verb, empty parameters; the result is not looked at.
  (void)plat::win::ShellOpen(plat::win::ProgramFilePath(fileName), "");
}

}  // namespace

bool IsBareProgramName(const std::string& appName) {
  return !appName.empty() && appName.find('/') == std::string::npos && appName.find("..") == std::string::npos &&
         appName.find('\0') == std::string::npos;
}

void RunHandOff() {
  if (FlagSet("SRLaunchedByClient")) {
    if (!FlagSet("TeskDone")) {
      plat::win::WritePrivateProfileStringA("FLOW", "TeskLaunchedByClient", "1", kHandOffFile);
      StartProgram("Tesk.exe");
    } else {
      const std::string app =
          plat::win::GetPrivateProfileStringA("LOG", "AppName", "", kHandOffFile, kHandOffBufferChars);
      if (IsBareProgramName(app)) StartProgram(app + ".exe");
    }
  }
  plat::win::WritePrivateProfileStringA("FLOW", "SRLaunchedByClient", "0", kHandOffFile);
  plat::win::WritePrivateProfileStringA("FLOW", "SRToolDone", "1", kHandOffFile);
}

}  // namespace speedrig
