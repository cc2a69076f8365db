// Packing a block's rectangle out of its frame in each pixel layout.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "platform/grabo/GraboPP.h"

namespace {

using Block = CFrameBufferBase::IMAGE_BLOCK;

// A 5 x 4 frame of 32-bit B G R X pixels whose colour encodes the position.
struct Frame32 {
  static constexpr int W = 5, H = 4;
  std::vector<uint8_t> px = std::vector<uint8_t>(W * H * 4);
  Frame32() {
    for (int y = 0; y < H; ++y) {
      for (int x = 0; x < W; ++x) {
        uint8_t* p = &px[(y * W + x) * 4];
        p[0] = static_cast<uint8_t>(x * 40);  // B
        p[1] = static_cast<uint8_t>(y * 60);  // G
        p[2] = 0xF8;                          // R
        p[3] = 0x11;
      }
    }
  }
  Block Make(int x1, int y1, int x2, int y2, int format) {
    Block b{};
    b.data = px.data();
    b.frameWidth = W;
    b.frameHeight = H;
    b.x1 = x1;
    b.y1 = y1;
    b.x2 = x2;
    b.y2 = y2;
    b.pixelFormat = format;
    return b;
  }
};

TEST(IBMask, PacksEachLayoutFromA32BitFrame) {
  Frame32 f;
  struct Case {
    int format;
    int bytesPerPixel;
  } cases[] = {{CFrameBufferBase::CF_BGR24, 3},  {CFrameBufferBase::CF_BGRX32, 4}, {CFrameBufferBase::CF_BGRA32, 4},
               {CFrameBufferBase::CF_RGB565, 2}, {CFrameBufferBase::CF_RGB555, 2}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.format);
    Block b = f.Make(1, 2, 3, 3, c.format);  // 3 x 2
    ASSERT_EQ(IBMaskSize(&b), 3 * 2 * c.bytesPerPixel);
    std::vector<uint8_t> out(static_cast<size_t>(IBMaskSize(&b)) + 8, 0xEE);
    ASSERT_EQ(IBMask(out.data(), &b), 3 * 2 * c.bytesPerPixel);
    EXPECT_EQ(out[static_cast<size_t>(3 * 2 * c.bytesPerPixel)], 0xEE) << "wrote past the packed size";
    // Pixel (2, 3) of the frame is the packed pixel (1, 1).
    const uint8_t* p = out.data() + (1 * 3 + 1) * c.bytesPerPixel;
    if (c.bytesPerPixel >= 3) {
      EXPECT_EQ(p[0], 80);
      EXPECT_EQ(p[1], 180);
      EXPECT_EQ(p[2], 0xF8);
      if (c.format == CFrameBufferBase::CF_BGRA32) {
        EXPECT_EQ(p[3], 0xFF);
      }
      if (c.format == CFrameBufferBase::CF_BGRX32) {
        EXPECT_EQ(p[3], 0x11);
      }
    } else {
      const uint16_t v = static_cast<uint16_t>(p[0] | (p[1] << 8));
      if (c.format == CFrameBufferBase::CF_RGB565) {
        EXPECT_EQ(v, (0xF8 >> 3) << 11 | (180 >> 2) << 5 | (80 >> 3));
      } else {
        EXPECT_EQ(v, (0xF8 >> 3) << 10 | (180 >> 3) << 5 | (80 >> 3));
      }
    }
  }
}

TEST(IBMask, SixteenBitFramesWithPaddedRows) {
  // 3 pixels of 16 bits are 6 bytes; rows are padded to 8.
  std::vector<uint8_t> frame(8 * 2, 0);
  const uint16_t red565 = 0xF800, blue565 = 0x001F;
  std::memcpy(&frame[8 + 2], &red565, 2);   // (1, 1)
  std::memcpy(&frame[8 + 4], &blue565, 2);  // (2, 1)
  Block b{};
  b.data = frame.data();
  b.frameWidth = 3;
  b.frameHeight = 2;
  b.x1 = 1;
  b.y1 = 1;
  b.x2 = 2;
  b.y2 = 1;
  b.srcBitCount = 16;
  b.src565 = 1;
  b.pixelFormat = CFrameBufferBase::CF_BGR24;
  std::vector<uint8_t> out(6);
  ASSERT_EQ(IBMask(out.data(), &b), 6);
  EXPECT_EQ(out, (std::vector<uint8_t>{0, 0, 255, 255, 0, 0}));
  b.pixelFormat = CFrameBufferBase::CF_RGB555;
  std::vector<uint8_t> out16(4);
  ASSERT_EQ(IBMask(out16.data(), &b), 4);
  EXPECT_EQ(out16[0] | (out16[1] << 8), 0x7C00);
  EXPECT_EQ(out16[2] | (out16[3] << 8), 0x001F);
}

TEST(IBMask, BottomUpFramesPackTopDown) {
  Frame32 f;
  Block b = f.Make(0, 0, 0, 1, CFrameBufferBase::CF_BGR24);
  b.bottomUp = 1;
  std::vector<uint8_t> out(6);
  ASSERT_EQ(IBMask(out.data(), &b), 6);
  EXPECT_EQ(out[1], 60);  // stored row 1 is the upper one
  EXPECT_EQ(out[4], 0);
}

// The 24-bit packing of wide rows goes many pixels per step: every width
// around the step sizes, at odd column offsets and on a full-HD row, must give
// the pixels a byte-by-byte copy gives, and write nothing past the copy (the
// frame area holds the next block's copy right behind it).
TEST(IBMask, WideRowsPackTo24BitsExactly) {
  const int frameW = 1931, frameH = 3;
  std::vector<uint8_t> frame(static_cast<size_t>(frameW) * frameH * 4);
  uint32_t seed = 12345;
  for (uint8_t& v : frame) {
    seed = seed * 1103515245u + 12345u;
    v = static_cast<uint8_t>(seed >> 16);
  }
  std::vector<int> widths;
  for (int w = 1; w <= 70; ++w) widths.push_back(w);
  widths.push_back(1920);
  widths.push_back(1931);
  for (int w : widths) {
    for (int x1 : {0, 1, 3, 5}) {
      if (x1 + w > frameW) continue;
      SCOPED_TRACE(testing::Message() << "width " << w << " from column " << x1);
      Block b{};
      b.data = frame.data();
      b.frameWidth = frameW;
      b.frameHeight = frameH;
      b.x1 = x1;
      b.y1 = 1;
      b.x2 = x1 + w - 1;
      b.y2 = 2;
      b.pixelFormat = CFrameBufferBase::CF_BGR24;
      const size_t packed = static_cast<size_t>(w) * 2 * 3;
      std::vector<uint8_t> out(packed + 32, 0xEE);
      ASSERT_EQ(IBMask(out.data(), &b), static_cast<int>(packed));
      std::vector<uint8_t> want;
      for (int y = 1; y <= 2; ++y)
        for (int x = x1; x < x1 + w; ++x)
          for (int c = 0; c < 3; ++c) want.push_back(frame[(static_cast<size_t>(y) * frameW + x) * 4 + c]);
      ASSERT_TRUE(std::equal(want.begin(), want.end(), out.begin()));
      for (size_t i = packed; i < out.size(); ++i) ASSERT_EQ(out[i], 0xEE) << "wrote past the copy at " << i;
    }
  }
}

TEST(IBMask, RectanglesOutsideTheFrameCopyNothing) {
  Frame32 f;
  const int bad[][4] = {{0, -1, 2, 2}, {3, 0, 2, 2}, {0, 0, 5, 1}, {0, 0, 1, 4}, {-1, 0, 1, 1}};
  for (auto& r : bad) {
    Block b = f.Make(r[0], r[1], r[2], r[3], CFrameBufferBase::CF_BGR24);
    uint8_t out[64];
    EXPECT_EQ(IBMaskSize(&b), 0);
    EXPECT_EQ(IBMask(out, &b), 0);
  }
  Block b = f.Make(0, 0, 1, 1, CFrameBufferBase::CF_BGR24);
  b.data = nullptr;
  uint8_t out[64];
  EXPECT_EQ(IBMask(out, &b), 0);
  EXPECT_EQ(IBMask(nullptr, &b), 0);
}

}  // namespace
