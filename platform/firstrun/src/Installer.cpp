// What the sender's installer leaves behind, for a program folder that a build
// made: the registry values through which the sender finds its sound programs
// (HKCU "SOFTWARE\QUELT" "Vollink" and "echolane", the key
// "SOFTWARE\QUELT\Echolane" for the repeater's device) and the program that
// network setup starts after it (LOG/AppName of ".\Log.ini" in the program
// folder). Values already there are written again; nothing else changes.
//
//   norvu-install            (the folder this program lies in)
#include <cstdio>
#include <string>

#include "platform/win/Module.h"
#include "platform/win/Profile.h"
#include "platform/win/Registry.h"
#include "platform/win/Text.h"

int main() {
  using plat::win::RegistryRoot;
  const std::string folder = plat::win::ProgramFolder();
  bool ok = plat::win::RegistrySetString(RegistryRoot::CurrentUser, L"SOFTWARE\\QUELT", L"Vollink",
                                         plat::win::ToWide(plat::win::ProgramFilePath("Vollink.exe")));
  ok = plat::win::RegistrySetString(RegistryRoot::CurrentUser, L"SOFTWARE\\QUELT", L"echolane",
                                    plat::win::ToWide(plat::win::ProgramFilePath("echolane.exe"))) && ok;
  ok = plat::win::RegistryCreateKey(RegistryRoot::CurrentUser, L"SOFTWARE\\QUELT\\Echolane") && ok;
  ok = plat::win::WritePrivateProfileStringA("LOG", "AppName", "Norvu", folder + "/Log.ini") && ok;
  if (!ok) {
    std::fprintf(stderr, "norvu-install: could not write the installation's values\n");
    return 1;
  }
  return 0;
}
