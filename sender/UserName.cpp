#include "UserName.h"

#include <cstdlib>

#include "platform/win/ShellFolders.h"
#include "platform/win/Text.h"

namespace sender {

namespace {

std::string FromEnvironment(const char* variable) {
  const char* value = std::getenv(variable);
  return value != nullptr ? value : "";
}

}  // namespace

std::wstring DefaultUserName() {
  // An empty variable names nobody; the next source is asked.
  std::string name = FromEnvironment(kUserNameVariable);
  if (name.empty()) name = FromEnvironment(kUserVariable);
  if (name.empty()) name = plat::win::GetAccountName();
  return plat::win::ToWide(name);
}

}  // namespace sender
