#pragma once
// The Windows version that the programs report and decide on. This platform
// reports Windows 7 with Service Pack 1 unless a test or the environment picks
// another: HIX_OS_VERSION="major.minor.build[.platform] [service pack text]",
// or "fail" to make the query fail.
#include <optional>
#include <string>

namespace plat::win {

struct OsVersionInfo {
  int major = 6;
  int minor = 1;
  int build = 7601;
  int platformId = 2;  // VER_PLATFORM_WIN32_NT
  std::wstring servicePack = L"Service Pack 1";
};

// false when the version cannot be read.
bool GetVersionEx(OsVersionInfo& out);

// Replaces the reported version for this process; std::nullopt makes the query fail.
void SetOsVersionOverride(std::optional<OsVersionInfo> info);
// Drops any override made by SetOsVersionOverride (the environment applies again).
void ClearOsVersionOverride();

}  // namespace plat::win
