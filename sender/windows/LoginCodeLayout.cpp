#include "LoginCodeLayout.h"

#include <cstdlib>

namespace sender {

const char* const kLoginCodeWindowClass = "ruvoosdcls";
const wchar_t* const kLoginCodeLabel = L" LOGIN CODE: ";

SkinRect LoginCodeWindowRect(LoginCodeMode mode) {
  return mode == LoginCodeMode::Code ? SkinRect::FromSize(0, 0, 340, 58) : SkinRect::FromSize(14, 14, 151, 41);
}

int MulDiv(int a, int b, int c) {
  if (c == 0) return -1;
  const long long product = static_cast<long long>(a) * b;
  const long long magnitude = (std::llabs(product) + std::llabs(static_cast<long long>(c)) / 2) /
                              std::llabs(static_cast<long long>(c));
  return static_cast<int>(((product < 0) != (c < 0)) ? -magnitude : magnitude);
}

int LoginCodeSmallFontHeight(int pixelsPerInch) { return MulDiv(-36, pixelsPerInch, 130); }
int LoginCodeLargeFontHeight(int pixelsPerInch) { return MulDiv(-36, pixelsPerInch, 80); }

}  // namespace sender
