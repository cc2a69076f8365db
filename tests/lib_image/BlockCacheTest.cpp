// Copies shared within a frame, payloads coded once per coding, coders that
// fail, and copies that outlive their cache.
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

#include "BlockCache.h"

namespace {

constexpr int W = 64, H = 32;

struct Frame {
  std::vector<uint8_t> px = std::vector<uint8_t>(size_t(W) * H * 4);
  Frame() {
    for (size_t i = 0; i < px.size(); ++i) px[i] = uint8_t(i * 7 + 3);
  }
  CFrameBufferBase::IMAGE_BLOCK Block(int x1, int y1, int x2, int y2,
                                      int format = CFrameBufferBase::CF_BGRX32) {
    CFrameBufferBase::IMAGE_BLOCK b{};
    b.data = px.data();
    b.frameWidth = W;
    b.frameHeight = H;
    b.x1 = x1;
    b.y1 = y1;
    b.x2 = x2;
    b.y2 = y2;
    b.srcBitCount = 32;
    b.fsn = b.ftot = 1;
    b.pixelFormat = format;
    return b;
  }
};

// A coder that writes a marker byte and counts its calls.
struct CountingCoder {
  std::atomic<int> calls{0};
  uint8_t marker = 0x5A;
  BlockCache::Coder Get() {
    return [this](const uint8_t* pixels, size_t bytes, uint8_t* out, size_t capacity) -> int64_t {
      ++calls;
      if (capacity < 2 || bytes == 0) return -1;
      out[0] = marker;
      out[1] = pixels[0];
      return 2;
    };
  }
};

size_t Bytes(const CFrameBufferBase::IMAGE_BLOCK& b) { return size_t(b.x2 - b.x1 + 1) * (b.y2 - b.y1 + 1) * 4; }

// A cache inside its first frame, and the copy of one 16 x 16 block of it.
class BlockCacheTest : public testing::Test {
 protected:
  void SetUp() override {
    cache.BeginFrame(false);
    copy = cache.Copy(block, Bytes(block));
    ASSERT_TRUE(copy);
  }
  Frame f;
  BlockCache cache;
  const CFrameBufferBase::IMAGE_BLOCK block = f.Block(0, 0, 15, 15);
  std::shared_ptr<BlockCache::Block> copy;
};

}  // namespace

TEST(BlockCache, CopiesAreSharedWithinAFrameOnly) {
  Frame f;
  BlockCache cache;
  cache.BeginFrame(false);
  const auto a = f.Block(16, 0, 31, 15);
  auto c1 = cache.Copy(a, Bytes(a));
  auto c2 = cache.Copy(a, Bytes(a));
  ASSERT_TRUE(c1);
  EXPECT_EQ(c1, c2) << "same area, format and length of the same frame";
  // Each of these differs in one thing that changes the copy's bytes.
  struct Case {
    const char* why;
    CFrameBufferBase::IMAGE_BLOCK block;
    size_t bytes;
  };
  auto bottomUp = a;
  bottomUp.bottomUp = 1;
  const Case cases[] = {
      {"another area", f.Block(0, 0, 15, 15), Bytes(a)},
      {"another format", f.Block(16, 0, 31, 15, CFrameBufferBase::CF_BGRA32), Bytes(a)},
      {"rows stored bottom-up", bottomUp, Bytes(a)},
      {"a longer reservation", a, Bytes(a) * 2},
  };
  for (const Case& c : cases) EXPECT_NE(cache.Copy(c.block, c.bytes), c1) << c.why;
  cache.BeginFrame(false);
  EXPECT_NE(cache.Copy(a, Bytes(a)), c1) << "the next frame holds other pixels";
  EXPECT_EQ(cache.CopiesMade(), 6u);
}

TEST(BlockCache, CopyIsThePackedRectangleAndZeroBeyondIt) {
  Frame f;
  BlockCache cache;
  cache.BeginFrame(false);
  const auto b = f.Block(2, 3, 5, 4);  // 4 x 2 pixels
  auto copy = cache.Copy(b, Bytes(b) + 8);
  ASSERT_TRUE(copy);
  ASSERT_EQ(copy->Bytes(), Bytes(b) + 8);
  for (int row = 0; row < 2; ++row)
    EXPECT_EQ(std::memcmp(copy->Pixels() + row * 16, &f.px[(size_t(3 + row) * W + 2) * 4], 16), 0) << row;
  for (size_t i = Bytes(b); i < Bytes(b) + 8; ++i) EXPECT_EQ(copy->Pixels()[i], 0) << i;
  // A reservation the copy does not fit is refused, not overrun.
  EXPECT_FALSE(cache.Copy(b, Bytes(b) - 1));
}

TEST_F(BlockCacheTest, EachCodingIsCodedOnceAndAFailureIsNotKept) {
  CountingCoder coder;
  auto p1 = copy->Coded(BlockCache::Key(4, 85), 64, coder.Get());
  auto p2 = copy->Coded(BlockCache::Key(4, 85), 64, coder.Get());
  ASSERT_TRUE(p1);
  EXPECT_EQ(p1, p2);
  EXPECT_EQ(coder.calls, 1);
  ASSERT_EQ(p1->Length(), 2u);
  EXPECT_EQ(p1->Bytes()[0], 0x5A);
  EXPECT_EQ(p1->Bytes()[1], f.px[0]);

  auto q100 = copy->Coded(BlockCache::Key(4, 100), 64, coder.Get());
  EXPECT_NE(q100, p1) << "another quality is another payload";
  EXPECT_EQ(coder.calls, 2);

  CountingCoder failing;
  EXPECT_FALSE(copy->Coded(BlockCache::Key(2, 0), 1, failing.Get()));
  EXPECT_TRUE(copy->Coded(BlockCache::Key(2, 0), 64, failing.Get())) << "coded again after a failure";
  EXPECT_EQ(failing.calls, 2);
  EXPECT_EQ(cache.PayloadsCoded(), 3u);
}

TEST_F(BlockCacheTest, ASecondAskerWaitsForTheFirstCoderAndGetsItsBytes) {
  std::mutex lock;
  std::condition_variable cv;
  bool coding = false, release = false;
  std::atomic<int> calls{0};
  BlockCache::Coder slow = [&](const uint8_t*, size_t, uint8_t* out, size_t) -> int64_t {
    ++calls;
    std::unique_lock<std::mutex> hold(lock);
    coding = true;
    cv.notify_all();
    cv.wait(hold, [&] { return release; });
    out[0] = 1;
    return 1;
  };
  std::shared_ptr<const BlockCache::Payload> first, second;
  std::thread a([&] { first = copy->Coded(BlockCache::Key(4, 85), 16, slow); });
  {
    std::unique_lock<std::mutex> hold(lock);
    cv.wait(hold, [&] { return coding; });
  }
  std::thread b2([&] { second = copy->Coded(BlockCache::Key(4, 85), 16, slow); });
  {
    std::lock_guard<std::mutex> hold(lock);
    release = true;
  }
  cv.notify_all();
  a.join();
  b2.join();
  EXPECT_EQ(calls, 1);
  ASSERT_TRUE(first);
  EXPECT_EQ(first, second);
}

TEST(BlockCache, BlocksOutliveTheirCacheAndItsSparesComeBack) {
  Frame f;
  std::shared_ptr<BlockCache::Block> kept;
  std::shared_ptr<const BlockCache::Payload> payload;
  {
    BlockCache cache;
    cache.BeginFrame(false);
    const auto b = f.Block(0, 0, 31, 31);
    auto first = cache.Copy(b, Bytes(b));
    const uint8_t* buffer = first->Pixels();
    first.reset();
    cache.BeginFrame(false);
    // The buffer just given back serves the next copy of that size.
    auto again = cache.Copy(b, Bytes(b));
    EXPECT_EQ(again->Pixels(), buffer);
    kept = again;
    CountingCoder coder;
    payload = kept->Coded(BlockCache::Key(4, 85), 64, coder.Get());
  }
  ASSERT_TRUE(payload);
  EXPECT_EQ(payload->Bytes()[1], f.px[0]);
  EXPECT_EQ(std::memcmp(kept->Pixels(), f.px.data(), 32 * 4), 0);
}
