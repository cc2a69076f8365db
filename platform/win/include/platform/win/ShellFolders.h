#pragma once
// The shell's per-user folders on this platform, and the user they belong to.
//
// The local application-data folder is $XDG_DATA_HOME (when set to an absolute
// path), else ~/.local/share. The platform's own stores (the registry file and
// the data-protection key) live in a folder of $XDG_CONFIG_HOME, else
// ~/.config. Nothing here creates a folder.
#include <string>

namespace plat::win {

// The folder under the user's configuration folder that holds this platform's stores.
constexpr const char* kPlatformStoreFolder = "norvu-platform";

// $HOME, else the password database's home folder of the user.
std::string GetHomeFolder();
std::string GetLocalAppDataFolder();
std::string GetUserConfigFolder();
// GetUserConfigFolder()/kPlatformStoreFolder.
std::string GetPlatformStoreFolder();
// The user's account name from the password database; empty when it has none.
std::string GetAccountName();

}  // namespace plat::win
