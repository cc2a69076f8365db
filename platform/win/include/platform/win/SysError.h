#pragma once
// The operating system's message text for an error number. On this platform
// the numbers are errno values; the library stores them negated.
#include <string>

namespace plat::win {

// Message text for a positive system error number, empty when the system has none.
std::wstring SystemErrorText(int code);

// The calling thread's last system error (errno).
int LastSystemError();

}  // namespace plat::win
