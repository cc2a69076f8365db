// The login-code window on the private Xvfb: its place, size and class,
// the crisp white texts on black, one window after two shows, and the
// warning picture.
#include <gtest/gtest.h>
#include <wx/dcmemory.h>

#include "DockHost.h"
#include "LoginCodeWindow.h"
#include "ScreenDriver.h"
#include "XWindowSupport.h"

using namespace docktest;

namespace {

std::vector<std::string> LoginWindows() { return hixtest::VisibleWindows(sender::kLoginCodeWindowClass); }

bool ShownAt(int x, int y, int w, int h) {
  const auto ids = LoginWindows();
  hixtest::ScreenGeometry g;
  return ids.size() == 1 && hixtest::WindowGeometry(ids[0], g) && g.x == x && g.y == y && g.width == w &&
         g.height == h;
}

// The rows (top, bottom) that hold white pixels in a column range of the window.
std::pair<int, int> InkRows(const std::string& rgb, int width, int height, int x0, int x1) {
  int top = height, bottom = -1;
  for (int y = 0; y < height; ++y)
    for (int x = x0; x < x1; ++x)
      if (uint8_t(rgb[(size_t(y) * width + x) * 3]) == 255) {
        top = std::min(top, y);
        bottom = std::max(bottom, y);
      }
  return {top, bottom};
}

int LabelWidth() {
  wxBitmap scratch(4, 4);
  wxMemoryDC dc(scratch);
  dc.SetFont(skinwx::FontForLogHeight("Arial", sender::LoginCodeSmallFontHeight(96), 600));
  return dc.GetTextExtent(sender::kLoginCodeLabel).x;
}

struct Closed {
  ~Closed() {
    DestroyLoginCodeWindow();
    PumpUntil([] { return LoginWindows().empty(); });
  }
};

TEST(LoginCodeScreen, TheCodeShowsWhiteOnBlackAtTheTopLeftInTallerGlyphs) {
  Closed closed;
  ShowLoginCodeWindow(L"1234", sender::LoginCodeMode::Code);
  ASSERT_TRUE(PumpUntil([] { return ShownAt(0, 0, 340, 58); })) << "one 340 x 58 window at (0, 0)";
  const int w = 340, h = 58, label = LabelWidth();
  std::string rgb;
  // Painted once the label's ink shows.
  ASSERT_TRUE(PumpUntil([&] {
    rgb = hixtest::PixelsIn(0, 0, w, h);
    return InkRows(rgb, w, h, 0, label).second >= 0 && InkRows(rgb, w, h, label, w).second >= 0;
  }));
  SaveScreenshot("login-code");
  // Only white and black: the glyphs are not smoothed.
  for (size_t i = 0; i + 2 < rgb.size(); i += 3) {
    const uint32_t p = (uint32_t(uint8_t(rgb[i])) << 16) | (uint32_t(uint8_t(rgb[i + 1])) << 8) | uint8_t(rgb[i + 2]);
    ASSERT_TRUE(p == 0 || p == 0xFFFFFF) << hixtest::Hex(p) << " at " << i / 3;
  }
  const auto labelInk = InkRows(rgb, w, h, 0, label);
  const auto codeInk = InkRows(rgb, w, h, label, w);
  EXPECT_GE(labelInk.first, 15) << "the label starts at y 15";
  EXPECT_GT(codeInk.second - codeInk.first, labelInk.second - labelInk.first + 8) << "the code's glyphs are taller";
  EXPECT_LT(codeInk.first, labelInk.first) << "the code starts at the top";
}

TEST(LoginCodeScreen, ASecondShowReplacesTheFirstAndAnEmptyCodeShowsTheLabelAlone) {
  Closed closed;
  ShowLoginCodeWindow(L"1234", sender::LoginCodeMode::Code);
  ASSERT_TRUE(PumpUntil([] { return LoginWindows().size() == 1; }));
  ShowLoginCodeWindow(L"", sender::LoginCodeMode::Code);
  ASSERT_TRUE(PumpUntil([] { return ShownAt(0, 0, 340, 58); }));
  PumpFor(200);
  EXPECT_EQ(LoginWindows().size(), 1u) << "one window after two shows";
  const int label = LabelWidth();
  std::string rgb;
  ASSERT_TRUE(PumpUntil([&] {
    rgb = hixtest::PixelsIn(0, 0, 340, 58);
    return InkRows(rgb, 340, 58, 0, label).second >= 0;
  }));
  EXPECT_EQ(InkRows(rgb, 340, 58, label + 2, 340).second, -1) << "nothing right of the label";
  DestroyLoginCodeWindow();
  EXPECT_TRUE(PumpUntil([] { return LoginWindows().empty(); }));
  EXPECT_EQ(GetLoginCodeWindow(), nullptr);
}

TEST(LoginCodeScreen, TheWarningShowsTheWifiSlowPicture) {
  Closed closed;
  ShowLoginCodeWindow(L"1234", sender::LoginCodeMode::Warning);
  ASSERT_TRUE(PumpUntil([] { return ShownAt(14, 14, 151, 41); })) << "151 x 41 at (14, 14)";
  const wxImage expected = ResourceBitmap(sender::kLoginCodeWarningImage);
  ASSERT_EQ(expected.GetWidth(), 150);
  ASSERT_EQ(expected.GetHeight(), 40);
  EXPECT_TRUE(PumpUntil([&] { return MeanDifference(ScreenRect(14, 14, 150, 40), expected) < 2.0; }))
      << MeanDifference(ScreenRect(14, 14, 150, 40), expected);
  EXPECT_EQ(hixtest::PixelAt(14 + 150, 14 + 40), 0u) << "the window's last row and column stay black";
  SaveScreenshot("login-warning");
}

}  // namespace
