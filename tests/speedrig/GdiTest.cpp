// The screen device context on a private Xvfb: what BitBlt and GetPixel read
// is what another client drew, at the right place in the bitmap.
#include <gtest/gtest.h>

#include "platform/gdi/Gdi.h"
#include "XScreen.h"

namespace {

using namespace plat::gdi;

struct Dib {
  HDC screen = nullptr;
  HDC memory = nullptr;
  HBITMAP bitmap = nullptr;
  uint8_t* pixels = nullptr;
  int w = 0, h = 0;
  Dib(int width, int height) : w(width), h(height) {
    screen = GetDC(nullptr);
    if (screen == nullptr) return;
    memory = CreateCompatibleDC(screen);
    BITMAPINFO info{};
    info.bmiHeader.biWidth = w;
    info.bmiHeader.biHeight = h;
    info.bmiHeader.biBitCount = static_cast<uint16_t>(GetDeviceCaps(screen, BITSPIXEL));
    void* bits = nullptr;
    bitmap = CreateDIBSection(screen, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    pixels = static_cast<uint8_t*>(bits);
    if (bitmap != nullptr) SelectObject(memory, bitmap);
  }
  ~Dib() {
    if (memory != nullptr) DeleteDC(memory);
    if (bitmap != nullptr) DeleteObject(bitmap);
    if (screen != nullptr) ReleaseDC(nullptr, screen);
  }
  // RGB of a bitmap pixel; rows top-down, bytes B G R X.
  unsigned long At(int x, int y) const {
    const uint8_t* p = pixels + (static_cast<size_t>(y) * w + x) * 4;
    return (static_cast<unsigned long>(p[2]) << 16) | (static_cast<unsigned long>(p[1]) << 8) | p[0];
  }
};

TEST(Gdi, BlitsReadWhatTheScreenShows) {
  hixtest::XScreen x;
  ASSERT_TRUE(x.Ok());
  x.Fill(0, 0, x.W(), x.H(), 0x000000);
  x.Fill(100, 50, 10, 10, 0xFF0000);   // top-left of the grabbed area
  x.Fill(739, 529, 1, 1, 0x00FF00);    // its bottom-right pixel
  x.Fill(300, 200, 1, 1, 0x123456);
  x.Fill(400, 300, 10, 10, 0x0000FF);

  Dib dib(640, 480);
  ASSERT_NE(dib.bitmap, nullptr);
  EXPECT_EQ(GetDeviceCaps(dib.screen, HORZRES), x.W());
  EXPECT_EQ(GetDeviceCaps(dib.screen, BITSPIXEL), 32);

  ASSERT_TRUE(BitBlt(dib.memory, 0, 0, 640, 480, dib.screen, 100, 50, SRCCOPY | CAPTUREBLT));
  EXPECT_EQ(dib.At(0, 0), 0xFF0000u) << "rows are top-down";
  EXPECT_EQ(dib.At(9, 9), 0xFF0000u);
  EXPECT_EQ(dib.At(10, 10), 0x000000u);
  EXPECT_EQ(dib.At(639, 479), 0x00FF00u);

  // One pixel into its place, the rest untouched.
  ASSERT_TRUE(BitBlt(dib.memory, 5, 7, 1, 1, dib.screen, 300, 200, SRCCOPY));
  EXPECT_EQ(dib.At(5, 7), 0x123456u);
  EXPECT_EQ(dib.At(6, 7), 0xFF0000u);
  EXPECT_EQ(dib.At(0, 0), 0xFF0000u);

  // Any other rectangle goes through a copy.
  ASSERT_TRUE(BitBlt(dib.memory, 20, 30, 12, 12, dib.screen, 399, 299, SRCCOPY));
  EXPECT_EQ(dib.At(20, 30), 0x000000u);
  EXPECT_EQ(dib.At(21, 31), 0x0000FFu);
  EXPECT_EQ(dib.At(30, 40), 0x0000FFu);
  EXPECT_EQ(dib.At(31, 41), 0x000000u);

  EXPECT_EQ(GetPixel(dib.screen, 300, 200), 0x563412u) << "COLORREF is 0x00BBGGRR";
  EXPECT_EQ(GetPixel(dib.screen, x.W(), 0), CLR_INVALID);
}

TEST(Gdi, RefusesWhatItCannotDo) {
  Dib dib(64, 64);
  ASSERT_NE(dib.bitmap, nullptr);
  const int w = GetDeviceCaps(dib.screen, HORZRES);
  EXPECT_FALSE(BitBlt(dib.memory, 0, 0, 64, 64, dib.screen, w - 63, 0, SRCCOPY)) << "outside the screen";
  EXPECT_FALSE(BitBlt(dib.memory, 1, 0, 64, 64, dib.screen, 0, 0, SRCCOPY)) << "outside the bitmap";
  EXPECT_FALSE(BitBlt(dib.memory, 0, 0, 64, 64, dib.screen, 0, 0, 0x00EE0086)) << "only SRCCOPY";
  EXPECT_FALSE(DeleteObject(dib.bitmap)) << "still selected";

  BITMAPINFO info{};
  info.bmiHeader.biWidth = 8;
  info.bmiHeader.biHeight = 8;
  info.bmiHeader.biBitCount = 24;
  void* bits = reinterpret_cast<void*>(1);
  EXPECT_EQ(CreateDIBSection(dib.screen, &info, DIB_RGB_COLORS, &bits, nullptr, 0), nullptr)
      << "not the screen's bit count";
  EXPECT_EQ(bits, nullptr);
  info.bmiHeader.biBitCount = 32;
  info.bmiHeader.biWidth = 0;
  EXPECT_EQ(CreateDIBSection(dib.screen, &info, DIB_RGB_COLORS, &bits, nullptr, 0), nullptr);
}

}  // namespace
