#pragma once
// The login-code window's fixed look: where each mode puts the window, the
// texts, the fonts' heights for the screen's resolution, the repaint timer.
// The window itself is sender/windows/wx/LoginCodeWindow.h.
#include <cstdint>

#include "SkinTypes.h"

namespace sender {

// 1: " LOGIN CODE: " and the code; 0: the "WiFi Slow" picture.
enum class LoginCodeMode : uint8_t { Warning = 0, Code = 1 };

extern const char* const kLoginCodeWindowClass;  // "ruvoosdcls"
extern const wchar_t* const kLoginCodeLabel;     // " LOGIN CODE: "
constexpr int kLoginCodeTimer = 999;
constexpr int kLoginCodeRepaintMs = 50;
constexpr int kLoginCodeWarningImage = 5174;  // BITMAP, 150 x 40
constexpr SkinPoint kLoginCodeLabelAt{0, 15};
constexpr int kLoginCodeTop = 0;              // the code's top; its left is the label's width
constexpr int kLoginCodeFontWeight = 600;
constexpr int kLoginCodeEscapement = 2;       // tenths of a degree
constexpr uint32_t kLoginCodeTextColour = 0xFFFFFF;
constexpr uint32_t kLoginCodeBackground = 0x000000;

// The window's screen rectangle in each mode.
SkinRect LoginCodeWindowRect(LoginCodeMode mode);

// MulDiv as Windows computes it: a * b / c rounded half away from zero
// (-1 for c == 0).
int MulDiv(int a, int b, int c);
// The fonts' LOGFONT heights (negative: character heights) for the screen's
// logical pixels per inch: 27 and 43 at 96.
int LoginCodeSmallFontHeight(int pixelsPerInch);
int LoginCodeLargeFontHeight(int pixelsPerInch);

}  // namespace sender
