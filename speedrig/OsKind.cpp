#include "OsKind.h"

#include <cstdio>
#include <string>

namespace speedrig {

namespace {

constexpr int kPlatformWin32s = 0;
constexpr int kPlatformWindows9x = 1;
constexpr int kPlatformNt = 2;

int NineXKind(int major, int minor) {
  if (major != 4) return 0;
  switch (minor) {
    case 0: return 2;
    case 10: return 3;
    case 90: return 4;
    default: return 0;
  }
}

}  // namespace

OsKindResult OsKindOf(const plat::win::OsVersionInfo& v) {
  OsKindResult r;
  switch (v.platformId) {
    case kPlatformWin32s:
      r.kind = 1;
      return r;
    case kPlatformWindows9x:
      r.kind = NineXKind(v.major, v.minor);
      return r;
    case kPlatformNt:
      break;
    default:
      return r;
  }
  if (v.major == 5) {
    switch (v.minor) {
      case 0: r.kind = 6; break;
      case 1:
        if (v.servicePack == L"Service Pack 1") {
          r.kind = 9;
        } else if (v.servicePack == L"Service Pack 2" || v.servicePack == L"Service Pack 3") {
          r.kind = 11;
        }
        break;
      case 2: r.kind = 7; break;
      case 3: r.kind = 8; break;
      default: r.versionBoxMinor = v.minor; break;
    }
    return r;
  }
  if (v.major == 6) {
    r.kind = v.minor == 0 || v.minor == 1 ? 13 : 0;
    return r;
  }
  r.kind = 5;
  return r;
}

OsKindResult ComputeOsKind() {
  plat::win::OsVersionInfo v;
  if (!plat::win::GetVersionEx(v)) return OsKindResult{};
  return OsKindOf(v);
}

std::string VersionBoxText(int minor) {
  char text[64];
  std::snprintf(text, sizeof text, "Version : %d", minor);
  return text;
}

}  // namespace speedrig
