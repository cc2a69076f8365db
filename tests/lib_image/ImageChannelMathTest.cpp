// The image channel's size, alignment, quality and pacing arithmetic.
#include <gtest/gtest.h>

#include "ImageChannelMath.h"

using namespace ibmath;

TEST(ImageChannelMath, FitSize) {
  struct Case {
    int w, h, aw, ah;
    bool keep;
    int ew, eh;
  };
  const Case cases[] = {
      {800, 600, 1920, 1080, true, 800, 600},     // never enlarged
      {1920, 1080, 1920, 1080, true, 1920, 1080},  // exact fit
      {1920, 1200, 1280, 720, false, 1280, 720},   // stretched without keep
      // 720/1200 = 0.6 is not above 1280/1920 = 0.667: height decides
      {1920, 1200, 1280, 720, true, 1152, 720},
      // 1080/1080 = 1 is above 1280/2560 = 0.5: width decides
      {2560, 1080, 1280, 1080, true, 1280, 540},
      // equal ratios take the second branch (not strictly greater)
      {1600, 1200, 800, 600, true, 800, 600},
  };
  for (const Case& c : cases) {
    Size s = FitSize(c.w, c.h, c.aw, c.ah, c.keep);
    EXPECT_EQ(s.w, c.ew) << c.w << "x" << c.h << " in " << c.aw << "x" << c.ah;
    EXPECT_EQ(s.h, c.eh) << c.w << "x" << c.h << " in " << c.aw << "x" << c.ah;
  }
}

TEST(ImageChannelMath, LayoutAlignsAndPlacesQuarters) {
  struct Case {
    const char* name;
    LayoutIn in;
    Layout expect;
  };
  auto in = [](int dw, int dh, int ww, int wh, uint8_t split, bool jpeg, int mode = 2, float scale = 1.0f, int ox = 0,
               int oy = 0) {
    LayoutIn i;
    i.deviceW = dw;
    i.deviceH = dh;
    i.windowW = ww;
    i.windowH = wh;
    i.split = split;
    i.jpeg = jpeg;
    i.scalingMode = mode;
    i.scale = scale;
    i.overscanX = ox;
    i.overscanY = oy;
    return i;
  };
  const Case cases[] = {
      // unscaled, fits: no rounding even in JPEG; centred
      {"same size", in(1920, 1080, 1920, 1080, 0x80, true), {0, 0, 1920, 1080}},
      {"small centred", in(1920, 1080, 1000, 700, 0x80, true), {448, 190, 1000, 700}},
      // fitted: JPEG rounds both sides down to 16 and x down to 16
      {"fit jpeg", in(1280, 720, 1920, 1200, 0x80, true), {64, 0, 1152, 720}},
      {"fit raw", in(1366, 768, 1920, 1200, 0x80, false), {69, 0, 1228, 768}},
      // quarters: the halved area, origins moved by the halved sides; a
      // quarter is stretched unless the mode says keep
      // (JPEG: 540 rows round down to 528, centred 6 rows down)
      {"quarter 1", in(1920, 1080, 1920, 1080, 1, true), {0, 6, 960, 528}},
      {"quarter 2", in(1920, 1080, 1920, 1080, 2, true), {960, 6, 960, 528}},
      {"quarter 3", in(1920, 1080, 1920, 1080, 3, true), {0, 546, 960, 528}},
      {"quarter 4", in(1920, 1080, 1920, 1080, 4, false), {960, 540, 960, 540}},
      {"quarter kept", in(1920, 1080, 1920, 1200, 4, false, 1), {960 + 48, 540, 864, 540}},
      {"quarter stretched", in(1920, 1080, 1920, 1200, 4, false, 2), {960, 540, 960, 540}},
      // overscan shrinks the area and moves the origin
      {"overscan", in(1920, 1080, 1920, 1080, 0x80, false, 1, 1.0f, 20, 10), {20, 11, 1880, 1057}},
      // scale applies to the window size first
      {"scaled", in(1920, 1080, 1920, 1080, 0x80, true, 1, 0.5f), {480, 276, 960, 528}},
  };
  for (const Case& c : cases) {
    Layout l;
    ASSERT_TRUE(ComputeLayout(c.in, &l)) << c.name;
    EXPECT_EQ(l.x, c.expect.x) << c.name;
    EXPECT_EQ(l.y, c.expect.y) << c.name;
    EXPECT_EQ(l.outW, c.expect.outW) << c.name;
    EXPECT_EQ(l.outH, c.expect.outH) << c.name;
  }
}

TEST(ImageChannelMath, LayoutRefusesSizesThatWouldDivideByZero) {
  LayoutIn ok;
  ok.deviceW = 1920;
  ok.deviceH = 1080;
  ok.windowW = 1920;
  ok.windowH = 1080;
  Layout l;
  ASSERT_TRUE(ComputeLayout(ok, &l));
  LayoutIn bad[6] = {ok, ok, ok, ok, ok, ok};
  bad[0].deviceW = 0;
  bad[1].windowH = 0;
  bad[2].overscanX = 960;  // nothing left
  bad[3].scale = 0.0f;
  bad[4].deviceH = -5;
  bad[5].scale = 0.0001f;  // scaled to nothing
  for (const LayoutIn& b : bad) EXPECT_FALSE(ComputeLayout(b, &l));
}

TEST(ImageChannelMath, JpegBlockAlignment) {
  struct Case {
    Rect in;
    int fw, oh;
    Rect out;
  };
  const Case cases[] = {
      {{5, 5, 24, 24}, 1920, 1080, {0, 5, 31, 36}},              // 20 x 20 at (5, 5)
      {{1910, 0, 1919, 0}, 1920, 1080, {1904, 0, 1919, 15}},     // clipped to the frame width
      {{0, 1070, 15, 1079}, 1920, 1080, {0, 1064, 15, 1079}},    // bottom edge: grows upwards
      {{0, 0, 15, 31}, 1920, 1080, {0, 0, 15, 31}},              // already aligned
      {{0, 0, 15, 20}, 1920, 10, {0, 0, 15, 9}},                 // output lower than 16 rows
  };
  for (const Case& c : cases) {
    Rect r = AlignJpegBlock(c.in, c.fw, c.oh);
    EXPECT_EQ(r.x1, c.out.x1);
    EXPECT_EQ(r.y1, c.out.y1);
    EXPECT_EQ(r.x2, c.out.x2);
    EXPECT_EQ(r.y2, c.out.y2);
  }
}

TEST(ImageChannelMath, QualityTiers) {
  struct Case {
    int64_t area;
    bool full, refresh;
    int setting, expect;
  };
  const Case cases[] = {
      {9215, false, false, 50, 100},   {9216, false, false, 50, 80},   {345600, false, false, 50, 80},
      {345601, false, false, 50, 50},  {345600, false, false, 85, 85}, {2073600, true, false, 50, 100},
      {2073600, false, true, 50, 100}, {2073600, false, false, 85, 85},
  };
  for (const Case& c : cases)
    EXPECT_EQ(BlockJpegQuality(c.area, c.full, c.refresh, c.setting), c.expect) << c.area;
}

TEST(ImageChannelMath, RawStrips) {
  // 2.5 x the share: three strips, the last takes the rows left over.
  auto s = RawStrips(100, 4000, 4000 * 40);
  ASSERT_EQ(s.size(), 3u);
  EXPECT_EQ(s[0].rows, 33);
  EXPECT_EQ(s[1].rows, 33);
  EXPECT_EQ(s[2].rows, 34);
  EXPECT_EQ(s[2].y1, 66);
  EXPECT_EQ(s[2].byteCount, 34 * 4000);
  // 10 rows, 3 fit the share: the integer division would give 2, 2, 2, 4 and
  // overrun the share; the last is cut again.
  s = RawStrips(10, 100, 300);
  ASSERT_EQ(s.size(), 5u);
  int rows = 0;
  for (const Strip& st : s) {
    EXPECT_LE(st.byteCount, 300);
    EXPECT_EQ(st.y1, rows);
    rows += st.rows;
  }
  EXPECT_EQ(rows, 10);
  EXPECT_TRUE(RawStrips(10, 400, 300).empty());  // not even one row fits
  EXPECT_TRUE(RawStrips(0, 100, 300).empty());
}

TEST(ImageChannelMath, AckWindow) {
  EXPECT_TRUE(AckWindowFull(6, 4, 10));   // 6 + 4 - 1 < 10
  EXPECT_FALSE(AckWindowFull(7, 4, 10));
  EXPECT_TRUE(AckWindowFull(9, 1, 10));
  EXPECT_FALSE(AckWindowFull(10, 1, 10));
  EXPECT_FALSE(AckWindowFull(0xFFFFFFF0u, 16, 0xFFFFFFF5u));  // no wrap in the sum
}

TEST(ImageChannelMath, NetworkQuality) {
  struct Case {
    uint32_t mean, waits;
    int expect;
  };
  const Case cases[] = {{0, 5, 100},   {4, 5, 98},      {10, 40, 95},   {100, 5, 47},
                        {100, 31, 82}, {1000, 5, 0},    {5000, 40, 0},  {11, 5, 93}};
  for (const Case& c : cases) EXPECT_EQ(NetworkQuality(c.mean, c.waits), c.expect) << c.mean << " " << c.waits;
}
