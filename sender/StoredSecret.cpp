#include "StoredSecret.h"

#include "Logger.h"
#include "platform/win/DataProtection.h"
#include "platform/win/Text.h"

namespace sender {

std::wstring ProtectSecret(const std::wstring& secret, Logger* logger, const char* keyName) {
  if (secret.empty()) return std::wstring();
  std::string stored;
  if (!plat::win::ProtectForUser(plat::win::ToNarrow(secret), stored)) {
    HIX_LOG(logger, LOG_WARN, "%s could not be protected for this user and is not stored", keyName);
    return std::wstring();
  }
  return plat::win::ToWide(stored);
}

std::wstring UnprotectSecret(const std::wstring& stored, Logger* logger, const char* keyName) {
  std::string plain;
  plat::win::UnprotectResult result = plat::win::UnprotectForUser(plat::win::ToNarrow(stored), plain);
  if (result == plat::win::UnprotectResult::Failed) {
    HIX_LOG(logger, LOG_WARN, "%s is protected but cannot be read by this user; it reads as empty", keyName);
    return std::wstring();
  }
  return plat::win::ToWide(plain);
}

}  // namespace sender
