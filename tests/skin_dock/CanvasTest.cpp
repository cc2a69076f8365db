// Drawing into a real back buffer: text (pango through wx) stays inside its
// layout rectangle and sits where the format bits put it; a keyed slice of a
// BITMAP strip leaves the buffer where its magenta is; a stretch is clipped
// to the image.
#include <gtest/gtest.h>

#include "DockHost.h"
#include "SkinImage.h"
#include "SkinMath.h"
#include "SkinTypes.h"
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

// A four-frame BITMAP strip 8 x 4 a frame: frame k is grey 60 * (k + 1),
// with a magenta pixel at (1, 1) of every frame.
WxSkinBitmap KeyedStrip() {
  wxImage strip(32, 4);
  for (int x = 0; x < 32; ++x)
    for (int y = 0; y < 4; ++y) {
      const unsigned char g = (unsigned char)(60 * (x / 8 + 1));
      strip.SetRGB(x, y, g, g, g);
    }
  for (int k = 0; k < 4; ++k) strip.SetRGB(8 * k + 1, 1, 255, 0, 255);
  return WxSkinBitmap(strip, true);
}

TEST(CanvasDraw, AKeyedSliceOfABitmapStripLeavesTheBufferWhereItsMagentaIs) {
  WxSkinCanvas canvas(40, 20);
  const WxSkinBitmap strip = KeyedStrip();
  ASSERT_EQ(DrawImageFrameKeyed(&canvas, &strip, 4, 2, kSkinColourKey, 10, 5), kSkinOk);
  ASSERT_EQ(DrawImageFrameMatrix(&canvas, &strip, 4, 1, 25, 5), kSkinOk);
  const wxImage shot = canvas.Snapshot();
  EXPECT_EQ(shot.GetRed(10, 5), 180) << "frame 2";
  EXPECT_EQ(shot.GetRed(11, 6), 0) << "its magenta pixel left the black buffer";
  EXPECT_EQ(shot.GetGreen(11, 6), 0);
  EXPECT_EQ(shot.GetRed(25, 5), 120) << "frame 1, no key";
  EXPECT_EQ(shot.GetRed(26, 6), 255) << "without the key magenta is drawn";
  EXPECT_EQ(shot.GetGreen(26, 6), 0);
  EXPECT_EQ(shot.GetRed(18, 5), 0) << "one frame wide";
}

TEST(CanvasDraw, StretchesAndPartsAreClippedToTheImage) {
  WxSkinCanvas canvas(60, 30);
  const WxSkinBitmap strip = KeyedStrip();
  // The whole strip stretched to twice its size.
  ASSERT_EQ(DrawImageStretched(&canvas, &strip, SkinRect::FromSize(0, 0, 64, 8)), kSkinOk);
  const wxImage shot = canvas.Snapshot();
  EXPECT_NEAR(shot.GetRed(4, 6), 60, 2);
  EXPECT_NEAR(shot.GetRed(58, 6), 240, 2);
  // A part asked for beyond the image draws only what the image has.
  WxSkinCanvas part(60, 30);
  ASSERT_EQ(DrawImagePart(&part, &strip, SkinRect::FromSize(0, 10, 40, 10), 40, 10), kSkinOk);
  const wxImage p = part.Snapshot();
  EXPECT_NEAR(p.GetRed(5, 11), 60, 2);
  EXPECT_EQ(p.GetRed(35, 11), 0) << "nothing past the image's 32 columns";
  EXPECT_EQ(p.GetRed(5, 16), 0) << "nothing past its 4 rows";
  EXPECT_EQ(DrawImageStretched(&part, nullptr, SkinRect::FromSize(0, 0, 5, 5)), kSkinGenericError);
}

}  // namespace
