#include "platform/win/ShellFolders.h"

#include <cstdlib>
#include <pwd.h>
#include <unistd.h>
#include <vector>

#include "platform/win/FileSystem.h"

namespace plat::win {

namespace {

// An XDG variable counts only when it holds an absolute path.
std::string XdgFolder(const char* variable, const char* fallbackUnderHome) {
  const char* value = std::getenv(variable);
  if (value != nullptr && value[0] == '/') return value;
  return JoinPath(GetHomeFolder(), fallbackUnderHome);
}

// One field of the user's password-database entry; empty without one.
std::string PasswordField(char* passwd::*field) {
  std::vector<char> buffer(16 * 1024);
  struct passwd entry {};
  struct passwd* found = nullptr;
  if (::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found != nullptr &&
      found->*field != nullptr) {
    return found->*field;
  }
  return "";
}

}  // namespace

std::string GetHomeFolder() {
  const char* home = std::getenv("HOME");
  if (home != nullptr && home[0] != '\0') return home;
  const std::string folder = PasswordField(&passwd::pw_dir);
  return folder.empty() ? "/" : folder;
}

std::string GetAccountName() { return PasswordField(&passwd::pw_name); }

std::string GetLocalAppDataFolder() { return XdgFolder("XDG_DATA_HOME", ".local/share"); }

std::string GetUserConfigFolder() { return XdgFolder("XDG_CONFIG_HOME", ".config"); }

std::string GetPlatformStoreFolder() { return JoinPath(GetUserConfigFolder(), kPlatformStoreFolder); }

}  // namespace plat::win
