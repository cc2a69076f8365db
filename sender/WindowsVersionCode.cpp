#include "WindowsVersionCode.h"

namespace sender {

WindowsVersionVerdict ClassifyWindowsVersion(const plat::win::OsVersionInfo& v) {
  WindowsVersionVerdict out;
  switch (v.platformId) {
    case kPlatformWin32s:
      out.code = 1;
      return out;
    case kPlatformWindows9x:
      if (v.major == 4 && v.minor == 0) out.code = 2;
      if (v.major == 4 && v.minor == 10) out.code = 3;
      if (v.major == 4 && v.minor == 90) out.code = 4;
      return out;
    case kPlatformNt:
      break;
    default:
      return out;
  }
  if (v.major == 5) {
    // The service-pack text counts only when it is exactly one of these.
    switch (v.minor) {
      case 0: out.code = 6; break;
      case 1:
        if (v.servicePack == L"Service Pack 2" || v.servicePack == L"Service Pack 3") out.code = 12;
        else if (v.servicePack == L"Service Pack 1") out.code = 10;
        break;
      case 2: out.code = 7; break;
      case 3: out.code = 8; break;
      default: out.message = L"Version : " + std::to_wstring(v.minor); break;
    }
    return out;
  }
  if (v.major == 6) {
    if (v.minor == 0) out.code = 13;
    if (v.minor == 1) out.code = 14;
    return out;
  }
  out.code = 5;
  return out;
}

WindowsVersionVerdict QueryWindowsVersion() {
  plat::win::OsVersionInfo info;
  if (!plat::win::GetVersionEx(info)) return {};
  return ClassifyWindowsVersion(info);
}

}  // namespace sender
