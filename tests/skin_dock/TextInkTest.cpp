// Text drawn into a real back buffer (pango through wx): the ink stays inside
// its layout rectangle and sits where the format bits put it.
#include <gtest/gtest.h>

#include "DockHost.h"
#include "SkinImage.h"
#include "SkinMath.h"
#include "WxSkinCanvas.h"

using namespace docktest;

namespace {

struct Ink {
  int left = 1 << 20, top = 1 << 20, right = -1, bottom = -1;  // inclusive
  bool Any() const { return right >= 0; }
};

Ink InkOf(WxSkinCanvas& canvas) {
  const wxImage image = canvas.Snapshot();
  Ink ink;
  for (int y = 0; y < image.GetHeight(); ++y)
    for (int x = 0; x < image.GetWidth(); ++x)
      if (image.GetRed(x, y) + image.GetGreen(x, y) + image.GetBlue(x, y) > 180) {
        ink.left = std::min(ink.left, x);
        ink.right = std::max(ink.right, x);
        ink.top = std::min(ink.top, y);
        ink.bottom = std::max(ink.bottom, y);
      }
  return ink;
}

Ink Draw(const std::wstring& text, int flags, const SkinRectF& box) {
  WxSkinCanvas canvas(240, 80);
  DrawTextGdiPlus(&canvas, text, 0xFFFFFFFF, L"Tahoma", 12, skin::TextFormatFromFlags(flags), box);
  return InkOf(canvas);
}

void ExpectInside(const Ink& ink, const SkinRectF& box, const char* why) {
  ASSERT_TRUE(ink.Any()) << why;
  EXPECT_GE(ink.left, int(box.x)) << why;
  EXPECT_GE(ink.top, int(box.y)) << why;
  EXPECT_LT(ink.right, int(box.x + box.width)) << why;
  EXPECT_LT(ink.bottom, int(box.y + box.height)) << why;
}

TEST(TextInk, Flags0x21CentreTheTextAndCutALongOneWithAnEllipsis) {
  const SkinRectF box{20, 10, 120, 20};
  const Ink shortInk = Draw(L"Connect", 0x21, box);
  ExpectInside(shortInk, box, "short text");
  EXPECT_NEAR((shortInk.left + shortInk.right) / 2.0, 20 + 60, 3) << "centred";
  EXPECT_LT(shortInk.top, 10 + 8) << "top-aligned";

  const SkinRectF line{20, 10, 120, 15};
  const Ink longInk = Draw(L"Available Remote Box List of the whole house", 0x21, line);
  ExpectInside(longInk, line, "long text, one line");
  EXPECT_GT(longInk.right - longInk.left, 120 * 3 / 4) << "the line is filled up to the ellipsis";
}

TEST(TextInk, Flags0x14CentreVerticallyAtTheLeft) {
  const SkinRectF box{10, 5, 150, 50};
  const Ink ink = Draw(L"Profile", 0x14, box);
  ExpectInside(ink, box, "0x14");
  EXPECT_LE(ink.left, 10 + 3) << "left-aligned";
  EXPECT_NEAR((ink.top + ink.bottom) / 2.0, 5 + 25, 5) << "centred vertically";
}

TEST(TextInk, TextThatDoesNotFitIsWrappedAndClippedToItsRectangle) {
  const SkinRectF box{30, 20, 60, 22};
  const Ink ink = Draw(L"Please make sure you have connected to the correct remote box!", 0x9, box);
  ExpectInside(ink, box, "bottom-aligned and clipped");
  const Ink far = Draw(L"OK", 0x2, {30, 20, 60, 22});
  EXPECT_GE(far.right, 30 + 60 - 4) << "far-aligned ends at the right edge";
}

}  // namespace
