#include "platform/win/OsVersion.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "platform/win/Text.h"

namespace plat::win {

namespace {

std::mutex g_lock;
bool g_overridden = false;
std::optional<OsVersionInfo> g_override;

// "6.1.7601 Service Pack 1", "5.1.2600.2 Service Pack 2" or "fail".
std::optional<OsVersionInfo> FromEnvironment(bool& present) {
  const char* text = std::getenv("HIX_OS_VERSION");
  present = text != nullptr && *text != '\0';
  if (!present) return OsVersionInfo{};
  if (std::strcmp(text, "fail") == 0) return std::nullopt;
  OsVersionInfo info;
  info.servicePack.clear();
  int consumed = 0;
  int platformId = 2;
  int fields = std::sscanf(text, "%d.%d.%d%n.%d%n", &info.major, &info.minor, &info.build, &consumed,
                           &platformId, &consumed);
  if (fields < 3) return OsVersionInfo{};
  info.platformId = fields >= 4 ? platformId : 2;
  const char* rest = text + consumed;
  while (*rest == ' ') ++rest;
  info.servicePack = ToWide(rest);
  return info;
}

}  // namespace

bool GetVersionEx(OsVersionInfo& out) {
  std::lock_guard<std::mutex> guard(g_lock);
  std::optional<OsVersionInfo> info;
  if (g_overridden) {
    info = g_override;
  } else {
    bool present = false;
    info = FromEnvironment(present);
  }
  if (!info) return false;
  out = *info;
  return true;
}

void SetOsVersionOverride(std::optional<OsVersionInfo> info) {
  std::lock_guard<std::mutex> guard(g_lock);
  g_overridden = true;
  g_override = std::move(info);
}

void ClearOsVersionOverride() {
  std::lock_guard<std::mutex> guard(g_lock);
  g_overridden = false;
  g_override.reset();
}

}  // namespace plat::win
