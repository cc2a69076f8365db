#include "UserName.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <vector>

#include "platform/win/Text.h"

namespace sender {

namespace {

std::string FromEnvironment(const char* variable) {
  const char* value = std::getenv(variable);
  return value != nullptr ? value : "";
}

std::string AccountName() {
  std::vector<char> buffer(16 * 1024);
  struct passwd entry {};
  struct passwd* found = nullptr;
  if (::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found != nullptr &&
      found->pw_name != nullptr) {
    return found->pw_name;
  }
  return "";
}

}  // namespace

std::wstring DefaultUserName() {
  // An empty variable names nobody; the next source is asked.
  std::string name = FromEnvironment(kUserNameVariable);
  if (name.empty()) name = FromEnvironment(kUserVariable);
  if (name.empty()) name = AccountName();
  return plat::win::ToWide(name);
}

}  // namespace sender
