#pragma once
// Plain geometry and colour values of the skinned widget kit. Rectangles are
// as Windows keeps them: right and bottom exclusive. Colours: COLORREF
// (0x00BBGGRR) for skin text colours, ARGB (0xAARRGGBB) for drawing.
#include <cstdint>

struct SkinPoint {
  int x = 0;
  int y = 0;
};

inline bool operator==(const SkinPoint& a, const SkinPoint& b) { return a.x == b.x && a.y == b.y; }

struct SkinRect {
  int left = 0;
  int top = 0;
  int right = 0;
  int bottom = 0;

  int Width() const { return right - left; }
  int Height() const { return bottom - top; }
  bool IsEmpty() const { return right <= left || bottom <= top; }
  bool Contains(SkinPoint p) const { return p.x >= left && p.x < right && p.y >= top && p.y < bottom; }
  SkinRect Offset(int dx, int dy) const { return {left + dx, top + dy, right + dx, bottom + dy}; }
  static SkinRect FromSize(int x, int y, int w, int h) { return {x, y, x + w, y + h}; }
};

inline bool operator==(const SkinRect& a, const SkinRect& b) {
  return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}
inline bool operator!=(const SkinRect& a, const SkinRect& b) { return !(a == b); }

// A layout rectangle for text, in pixels.
struct SkinRectF {
  float x = 0;
  float y = 0;
  float width = 0;
  float height = 0;
};

using ColorRef = uint32_t;  // 0x00BBGGRR
using Argb = uint32_t;      // 0xAARRGGBB

// BITMAP images are drawn with magenta as the transparent colour.
constexpr Argb kSkinColourKey = 0xFFFF00FF;
constexpr Argb kOpaqueBlack = 0xFF000000;

constexpr uint8_t RedOf(ColorRef c) { return uint8_t(c & 0xFF); }
constexpr uint8_t GreenOf(ColorRef c) { return uint8_t((c >> 8) & 0xFF); }
constexpr uint8_t BlueOf(ColorRef c) { return uint8_t((c >> 16) & 0xFF); }
// A COLORREF drawn opaque.
constexpr Argb OpaqueArgb(ColorRef c) {
  return 0xFF000000u | (uint32_t(RedOf(c)) << 16) | (uint32_t(GreenOf(c)) << 8) | BlueOf(c);
}

// Results of the drawing functions, numbered as GDI+ numbers its status.
enum SkinStatus : int {
  kSkinOk = 0,
  kSkinGenericError = 1,  // also: nothing to draw
  kSkinInvalidParameter = 2,
};
