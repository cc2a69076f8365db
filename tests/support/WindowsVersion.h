#pragma once
// A Windows version for plat::win::SetOsVersionOverride, as tests write it:
// WindowsVersion(5, 1, L"Service Pack 1"). platform: 2 NT, 1 Windows 9x, 0 Win32s.
#include "platform/win/OsVersion.h"

namespace hixtest {

inline plat::win::OsVersionInfo WindowsVersion(int major, int minor, const wchar_t* servicePack = L"",
                                               int platform = 2) {
  plat::win::OsVersionInfo v;
  v.major = major;
  v.minor = minor;
  v.servicePack = servicePack;
  v.platformId = platform;
  return v;
}

}  // namespace hixtest
