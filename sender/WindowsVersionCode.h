#pragma once
// The main window's code for the running Windows version (WindowsVersionCode):
// 1 Win32s; 2, 3, 4 Windows 95, 98, Me; 6 Windows 2000; Windows XP 10 with the
// service-pack text exactly "Service Pack 1", 12 with exactly "Service Pack 2"
// or "Service Pack 3", 0 with any other; 7 NT 5.2; 8 NT 5.3; 13 Vista; 14
// Windows 7; 5 any other NT major version; 0 for everything else. Codes 13
// and 14 pick the Vista/7 paths. Window-less, any thread.
#include <cstdint>
#include <string>

#include "platform/win/OsVersion.h"

namespace sender {

constexpr int kPlatformWin32s = 0;
constexpr int kPlatformWindows9x = 1;
constexpr int kPlatformNt = 2;

struct WindowsVersionVerdict {
  int32_t code = 0;
  // NT 5.x with x of 4 or more: the code is 0 after a message box with this
  // text ("Version : %d", the minor version); empty for every other version.
  std::wstring message;
};

WindowsVersionVerdict ClassifyWindowsVersion(const plat::win::OsVersionInfo& info);
// The verdict for the version this platform reports; a failed query gives 0.
WindowsVersionVerdict QueryWindowsVersion();

}  // namespace sender
