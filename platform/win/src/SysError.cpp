#include "platform/win/SysError.h"

#include <cerrno>
#include <cstring>

#include "platform/win/Text.h"

namespace plat::win {

std::wstring SystemErrorText(int code) {
  if (code <= 0) return std::wstring();
  char buf[256];
  // GNU strerror_r returns the message, which may or may not live in buf.
  const char* text = strerror_r(code, buf, sizeof buf);
  if (text == nullptr) return std::wstring();
  // glibc answers unknown numbers with "Unknown error N": the system has no text for them.
  if (std::strncmp(text, "Unknown error", 13) == 0) return std::wstring();
  return ToWide(text);
}

int LastSystemError() { return errno; }

}  // namespace plat::win
