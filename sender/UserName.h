#pragma once
// The default user name: the name sent to receivers that take the built-in
// default login code, and to automation logins that give no name. The
// environment's "USERNAME" as the Windows programs knew it, else "USER"
// (the usual one here), else the account's name from the password database.
// Callable from any thread.
#include <string>

namespace sender {

constexpr const char* kUserNameVariable = "USERNAME";
constexpr const char* kUserVariable = "USER";

std::wstring DefaultUserName();

}  // namespace sender
