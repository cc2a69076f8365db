// Four receivers on one capture engine, acknowledging at different speeds
// and one not at all, against one receiver alone on an engine of its own fed
// the same frames: what the four get, and what the engine and the others pay
// for the silent one.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>

#include <chrono>
#include <cmath>
#include <map>
#include <tuple>

#include "ExternalTools.h"
#include "FakeEngine.h"
#include "IBClient.h"
#include "ImagePeer.h"
#include "PictureCompare.h"
#include "platform/win/Module.h"

using hixemu::ImageBlockRecord;
using hixemu::ImagePeer;
using hixtest::Psnr;
using hixtest::ToRgb;
using imagetest::FakeEngine;

namespace {

constexpr int W = 320, H = 240;
// A canvas whose every area came at quality 100 is this close to the source
// (about 36.8 dB here; 4:2:0 chroma keeps it from being exact); the first
// picture at quality 85 is about 33.1 dB.
constexpr double kSettledPsnr = 35.5;

// Smooth shades with fine grey detail, as B G R X: quality 85 loses the
// detail, quality 100 keeps nearly all of it.
void Paint(std::vector<uint8_t>& p) {
  for (int y = 0; y < H; ++y)
    for (int x = 0; x < W; ++x) {
      uint8_t* q = &p[(size_t(y) * W + x) * 4];
      const int detail = ((x * 7 + y * 13) % 11) * 3;
      q[0] = uint8_t(x * 180 / W + 20 + detail);
      q[1] = uint8_t(y * 180 / H + 30 + detail);
      q[2] = uint8_t((x + y) * 150 / (W + H) + 50 + detail);
      q[3] = 0;
    }
}

// The changes after the first picture: one box in each eighth of the
// picture, apart also once aligned to 16 pixels, each painted once, so every
// area's pixels are final once its frame is out.
struct Box {
  int x, y, w, h;
  uint8_t shade;
};
const Box kBoxes[] = {{20, 30, 40, 40, 40},   {100, 30, 40, 40, 200}, {180, 30, 40, 40, 120}, {260, 30, 40, 40, 250},
                      {20, 150, 40, 40, 90},  {100, 150, 40, 40, 10}, {180, 150, 40, 40, 170}, {260, 150, 40, 40, 60}};

void PaintBox(std::vector<uint8_t>& p, const Box& b) {
  for (int y = b.y; y < b.y + b.h; ++y)
    for (int x = b.x; x < b.x + b.w; ++x) {
      uint8_t* q = &p[(size_t(y) * W + x) * 4];
      q[0] = b.shade;
      q[1] = uint8_t(200 - b.shade / 2 + (x + y) % 5);
      q[2] = uint8_t(((x - b.x) * 4 + (y - b.y)) & 0x7F);
    }
}

using Area = std::tuple<int, int, int, int, int>;  // x1, y1, x2, y2, quality
Area AreaOf(const ImageBlockRecord& b) { return Area{b.x1, b.y1, b.x2, b.y2, b.jpegQuality}; }

struct Receiver {
  const char* name;
  ImagePeer::AckMode mode;
  int delayMs;
};

class SharedCaptureTest : public testing::Test {
 protected:
  void SetUp() override {
    plat::win::SetProgramFolder(imagetest::BinDir());
    shared.log->windowW = alone.log->windowW = W;
    shared.log->windowH = alone.log->windowH = H;
  }
  void Start(IBClient& ch, GraboPool& pool, ImagePeer& peer) {
    ch.SetPool(&pool);
    ch.SetHandshake(true);
    ch.SetClock([this] { return clock.load(); });
    uint32_t lo = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(ch.OpenConnect(&lo, {peer.Port()}), 0);
    ASSERT_EQ(ch.Start(W, H, 32, 0x80, IBClient::kFormatJpeg, 0, 1.0f, 1, 0, 0), 0);
  }
  static ImagePeer::Options Options() {
    ImagePeer::Options o;
    o.canvasWidth = W;
    o.canvasHeight = H;
    o.keepPayloads = true;
    return o;
  }

  std::atomic<uint32_t> clock{10000};
  imagetest::FakePool shared, alone;  // outlive the channels
};

}  // namespace

TEST_F(SharedCaptureTest, FourReceiversShareEachCodedBlockAndTheSilentOneStallsOnlyItself) {
  const Receiver receivers[4] = {{"immediate", ImagePeer::AckMode::kImmediate, 0},
                                 {"delayed 20 ms", ImagePeer::AckMode::kDelayed, 20},
                                 {"delayed 60 ms", ImagePeer::AckMode::kDelayed, 60},
                                 {"silent", ImagePeer::AckMode::kNever, 0}};
  ImagePeer peers[4] = {ImagePeer(Options()), ImagePeer(Options()), ImagePeer(Options()), ImagePeer(Options())};
  ImagePeer lonePeer(Options());
  IBClient chans[4], lone;
  for (int i = 0; i < 4; ++i) {
    peers[i].SetAckMode(receivers[i].mode, receivers[i].delayMs);
    Start(chans[i], shared.pool, peers[i]);
  }
  Start(lone, alone.pool, lonePeer);
  ASSERT_EQ(shared.pool.EngineCount(), 1u);
  auto engine = shared.Last();
  auto loneEngine = alone.Last();
  ASSERT_NE(engine, loneEngine);

  std::vector<uint8_t> picture(size_t(W) * H * 4);
  Paint(picture);
  auto both = [&](std::function<void(std::vector<uint8_t>&)> change, std::vector<std::array<int, 4>> rects) {
    if (change) change(picture);
    auto copy = [&](uint8_t* p, int, int) { std::memcpy(p, picture.data(), picture.size()); };
    engine->Frame(copy, rects);
    loneEngine->Frame(copy, rects);
  };
  const int acking[3] = {0, 1, 2};
  auto allHave = [&](size_t n, int timeoutMs) {
    for (int i : acking)
      if (!peers[i].WaitBlocks(n, timeoutMs)) return false;
    return lonePeer.WaitBlocks(n, timeoutMs);
  };

  // The first picture, whole. The silent receiver acknowledges this one block
  // and nothing after it, so that its channel waits from its window on.
  both(nullptr, {{0, 0, W - 1, H - 1}});
  ASSERT_TRUE(allHave(1, 20000));
  ASSERT_TRUE(peers[3].WaitBlocks(1, 20000));
  ASSERT_TRUE(peers[3].SendAck(1));
  ASSERT_TRUE(peers[3].WaitFor([&] { return chans[3].LastAcknowledgedSerial() == 1; }, 20000));

  // Box after box, each once the acknowledging receivers have the one before.
  // The silent one's channel waits 1.25 s after each frame once its window is
  // full; the engine and the others go on regardless.
  const auto t0 = std::chrono::steady_clock::now();
  size_t expected = 1;
  for (const Box& b : kBoxes) {
    both([&](std::vector<uint8_t>& p) { PaintBox(p, b); }, {{b.x, b.y, b.x + b.w - 1, b.y + b.h - 1}});
    ++expected;
    ASSERT_TRUE(allHave(expected, 20000)) << "box at " << b.x << "," << b.y;
  }
  const auto spent = std::chrono::steady_clock::now() - t0;
  // Held up by the silent receiver, the eight boxes would have taken 1.25 s
  // for each from the fifth on.
  EXPECT_LT(spent, std::chrono::milliseconds(1250 * 3)) << "the others waited for the silent receiver";
  EXPECT_LT(peers[3].BlockCount(), expected) << "the silent receiver's channel did not wait";

  // The screen settles: 1.2 s later every area sent below quality 100 goes
  // again at 100, on the engine's idle blocks.
  const std::string source = ToRgb(picture);
  EXPECT_LT(Psnr(peers[0].Canvas(), source), kSettledPsnr) << "settled before the refresh";
  clock += 1200;
  auto settled = [&](ImagePeer& p, FakeEngine* e) {
    return p.WaitFor(
        [&] {
          e->Frame(nullptr, {{-1, -1, -1, -1}});
          return Psnr(p.Canvas(), source) > kSettledPsnr;
        },
        30000);
  };
  EXPECT_TRUE(settled(lonePeer, loneEngine.get()));
  for (int i : acking) {
    EXPECT_TRUE(settled(peers[i], engine.get())) << receivers[i].name;
    // The same blocks as the lone channel's, to the byte: the same picture.
    EXPECT_TRUE(peers[i].WaitFor([&] { return peers[i].Canvas() == lonePeer.Canvas(); }, 10000)) << receivers[i].name;
  }
  // The silent one catches up in its own time: what it skipped goes from the
  // final pixels, and settles in turn.
  clock += 1200;
  EXPECT_TRUE(peers[3].WaitFor(
      [&] {
        engine->Frame(nullptr, {{-1, -1, -1, -1}});
        if (Psnr(peers[3].Canvas(), source) > kSettledPsnr) return true;
        clock += 100;
        return false;
      },
      60000));

  // The bytes of every block a receiver shares with the lone channel (same
  // area and quality, from pixels that no later frame changed) are the lone
  // channel's bytes; the three that kept up share all of them.
  std::map<Area, std::string> loneBytes;
  for (const ImageBlockRecord& b : lonePeer.Blocks()) loneBytes.emplace(AreaOf(b), b.payload);
  for (int i = 0; i < 4; ++i) {
    SCOPED_TRACE(receivers[i].name);
    const std::vector<ImageBlockRecord> blocks = peers[i].Blocks();
    size_t matched = 0;
    for (const ImageBlockRecord& b : blocks) {
      auto it = loneBytes.find(AreaOf(b));
      if (it == loneBytes.end()) continue;
      ++matched;
      EXPECT_EQ(b.payload, it->second) << "serial " << b.serial;
    }
    EXPECT_GE(matched, i == 0 ? size_t(1 + std::size(kBoxes)) : size_t(1));
    // Serials 1, 2, 3 and on, each block decoded; the receiver checked every field.
    for (size_t k = 0; k < blocks.size(); ++k) {
      EXPECT_EQ(blocks[k].serial, uint32_t(k + 1));
      EXPECT_TRUE(blocks[k].decoded);
    }
    EXPECT_TRUE(peers[i].Faults().empty()) << peers[i].Faults()[0];
  }
  // Coded once for all: every payload the first receiver got went to at least
  // one other receiver too, and was coded once.
  size_t sent = 0;
  for (ImagePeer& p : peers) sent += p.BlockCount();
  std::shared_ptr<BlockCache> cache = shared.pool.CacheOf(&chans[0]);
  ASSERT_TRUE(cache);
  EXPECT_LE(cache->PayloadsCoded() + peers[0].BlockCount(), sent);

  for (IBClient& ch : chans) ch.Stop(false);
  lone.Stop(false);
}
