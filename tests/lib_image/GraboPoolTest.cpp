// Engines shared by capture key, the fan-out, pause and stop.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "FakeEngine.h"

using imagetest::FakePool;

namespace {

// A channel as the pool sees it: a key in the settings map and a callback.
struct Chan {
  std::atomic<int> blocks{0};
  std::atomic<int> fullBlocks{0};
  std::function<void()> inside;  // runs inside the callback
  static uint32_t Callback(const IbBlockDesc* b, void* user) {
    Chan* c = static_cast<Chan*>(user);
    ++c->blocks;
    if (b->fullFrame) ++c->fullBlocks;
    if (c->inside) c->inside();
    return 0;
  }
};

int Open(GraboPool& pool, Chan& c, int w = 64, int h = 32) { return pool.OpenCapture(&c, w, h, &Chan::Callback, &c); }

void OneBlock(imagetest::FakeEngine& e, bool full = false) { e.Frame(nullptr, {{0, 0, 7, 7}}, full); }

}  // namespace

TEST(CaptureKey, FieldsAndDeviceName) {
  CaptureSetting s;
  EXPECT_EQ(MakeCaptureKey(s).size(), kCaptureKeyPrefixLength);
  std::wstring name = L"a\u00e9";
  s.deviceName = &name;
  std::string key = MakeCaptureKey(s);
  ASSERT_EQ(key.size(), kCaptureKeyPrefixLength + 4);
  EXPECT_EQ(key.substr(kCaptureKeyPrefixLength), std::string("a\0\xe9\0", 4));

  CaptureSetting a, b;
  b.maxFps = 60;         // rate settings are not part of the key
  b.cursorScale = 2.0;
  b.rectDist = 128;
  EXPECT_EQ(MakeCaptureKey(a), MakeCaptureKey(b));
  const std::function<void(CaptureSetting&)> changes[] = {
      [](CaptureSetting& c) { c.window = 0x100000001ull; },  // all 64 bits of an X id count
      [](CaptureSetting& c) { c.screen = 1; },        [](CaptureSetting& c) { c.rotation = 1; },
      [](CaptureSetting& c) { c.cursorMode = 1; },    [](CaptureSetting& c) { c.bitCount = 16; },
      [](CaptureSetting& c) { c.width = 1; },         [](CaptureSetting& c) { c.height = 1; },
      [](CaptureSetting& c) { c.windowCapture = 1; }, [](CaptureSetting& c) { c.rgb16 = 1; },
      [](CaptureSetting& c) { c.capLayer = 1; },
  };
  for (const auto& change : changes) {
    CaptureSetting c;
    change(c);
    EXPECT_NE(MakeCaptureKey(c), MakeCaptureKey(a));
  }
}

TEST(GraboPool, TwoChannelsShareAnEnginePauseAndStop) {
  FakePool fp;
  GraboPool& pool = fp.pool;
  Chan a, b;
  ASSERT_EQ(Open(pool, a), 0);
  ASSERT_EQ(Open(pool, b), 0);  // same key: replaces the engine, both stay sharers
  EXPECT_EQ(pool.EngineCount(), 1u);
  EXPECT_EQ(fp.log->closes, 1);  // the replaced one
  EXPECT_EQ(pool.SharerCount(&a), 2u);
  ASSERT_TRUE(pool.Start(&a));
  ASSERT_TRUE(pool.Start(&b));
  auto e = fp.Last();
  OneBlock(*e);
  EXPECT_EQ(a.blocks, 1);
  EXPECT_EQ(b.blocks, 1);

  pool.Pause(&a);  // b still runs: the engine is not paused
  EXPECT_EQ(fp.log->pauses, 0);
  OneBlock(*e);
  EXPECT_EQ(a.blocks, 1);
  EXPECT_EQ(b.blocks, 2);

  pool.Stop(&b);  // the paused one keeps the engine, paused
  EXPECT_EQ(fp.log->pauses, 1);
  EXPECT_EQ(pool.EngineCount(), 1u);
  EXPECT_EQ(fp.log->closes, 1);
  OneBlock(*e, true);  // a paused channel still takes full frames
  EXPECT_EQ(a.fullBlocks, 1);
  EXPECT_EQ(b.blocks, 2);

  pool.Stop(&a);  // the last one: closed
  EXPECT_EQ(pool.EngineCount(), 0u);
  EXPECT_EQ(fp.log->closes, 2);
  EXPECT_EQ(pool.GetState(&a), CAPTURE_STOPPED);
  pool.Close(&a);
  pool.Close(&b);
}

TEST(GraboPool, KeysDecideSharing) {
  FakePool fp;
  Chan a, b, c;
  fp.pool.SetMaxFPS(&a, 30);
  fp.pool.SetMaxFPS(&b, 60);
  ASSERT_EQ(Open(fp.pool, a), 0);
  ASSERT_EQ(Open(fp.pool, b), 0);
  EXPECT_EQ(fp.pool.EngineCount(), 1u);  // differ only in frame rate
  ASSERT_EQ(Open(fp.pool, c, 128, 32), 0);
  EXPECT_EQ(fp.pool.EngineCount(), 2u);  // another output size
  // A rate setting reaches the running engine at once.
  fp.pool.Start(&c);
  fp.pool.SetMaxFPS(&c, 12);
  EXPECT_EQ(fp.log->lastMaxFps, 12);
  for (Chan* ch : {&a, &b, &c}) fp.pool.Close(ch);
  EXPECT_EQ(fp.pool.EngineCount(), 0u);
}

TEST(GraboPool, ReplacedEngineKeepsServingTheRunningChannel) {
  FakePool fp;
  Chan a, b;
  ASSERT_EQ(Open(fp.pool, a), 0);
  ASSERT_TRUE(fp.pool.Start(&a));
  // b opens the same key: a's engine is replaced; the new one must run for a
  // even though b never starts (its start may fail after this point).
  ASSERT_EQ(Open(fp.pool, b), 0);
  auto e = fp.Last();
  ASSERT_TRUE(e->Running());
  OneBlock(*e);
  EXPECT_EQ(a.blocks, 1);
  EXPECT_EQ(b.blocks, 0);

  // An open that fails after the replacement: a gets an engine again.
  Chan c;
  fp.log->failOpens = 1;
  EXPECT_LT(Open(fp.pool, c), 0);
  EXPECT_EQ(fp.pool.EngineCount(), 1u);
  auto again = fp.Last();
  ASSERT_TRUE(again && again->Running());
  OneBlock(*again);
  EXPECT_EQ(a.blocks, 2);
  for (Chan* ch : {&a, &b, &c}) fp.pool.Close(ch);
}

TEST(GraboPool, StopWaitsUntilTheFanOutHasLeftTheChannel) {
  FakePool fp;
  Chan a, b;
  std::atomic<bool> entered{false}, release{false}, leftCallback{false};
  a.inside = [&] {
    entered = true;
    while (!release) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    leftCallback = true;
  };
  ASSERT_EQ(Open(fp.pool, a), 0);
  ASSERT_EQ(Open(fp.pool, b), 0);
  fp.pool.Start(&a);
  fp.pool.Start(&b);
  auto e = fp.Last();
  std::thread deliver([&] { OneBlock(*e); });
  while (!entered) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  std::atomic<bool> stopped{false};
  std::thread stopper([&] {
    fp.pool.Stop(&a);  // b keeps the engine running
    stopped = true;
    EXPECT_TRUE(leftCallback.load());
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_FALSE(stopped.load());
  release = true;
  stopper.join();
  deliver.join();
  a.inside = nullptr;
  OneBlock(*e);
  EXPECT_EQ(a.blocks, 1);  // never entered again
  EXPECT_EQ(b.blocks, 2);
  fp.pool.Close(&a);
  fp.pool.Close(&b);
}

TEST(GraboPool, OperationsWithoutAnEngineDoNothing) {
  FakePool fp;
  Chan a;
  EXPECT_FALSE(fp.pool.Start(&a));
  EXPECT_EQ(fp.pool.GetFirstCapTime(&a), 0);
  int w = -1, h = -1;
  fp.pool.GetFrameBufSize(&a, w, h);
  EXPECT_EQ(w, -1);
  fp.pool.GetWindowSize(&a, w, h);  // a temporary engine asked
  EXPECT_EQ(w, 640);
  EXPECT_EQ(h, 480);
  fp.pool.Close(&a);
}

TEST(GraboPool, OneBlockCachePerCaptureWithAFrameForEachFirstBlock) {
  FakePool fp;
  Chan a, b, c, never;
  ASSERT_EQ(Open(fp.pool, a), 0);
  ASSERT_EQ(Open(fp.pool, b), 0);
  auto e = fp.Last();
  ASSERT_EQ(Open(fp.pool, c, 128, 32), 0);
  std::shared_ptr<BlockCache> cache = fp.pool.CacheOf(&a);
  ASSERT_TRUE(cache);
  EXPECT_EQ(fp.pool.CacheOf(&b), cache) << "one key, one cache";
  EXPECT_NE(fp.pool.CacheOf(&c), cache) << "another key has its own";
  EXPECT_FALSE(fp.pool.CacheOf(&never)) << "no capture opened";

  // Inside the callbacks the frame number tells frames apart: one per frame
  // of several blocks, one per block without pixels.
  std::vector<uint64_t> seen;
  a.inside = [&] { seen.push_back(cache->Frame()); };
  ASSERT_TRUE(fp.pool.Start(&a));
  e->Frame(nullptr, {{0, 0, 7, 7}, {8, 0, 15, 7}, {16, 0, 23, 7}});
  e->Frame(nullptr, {{-1, -1, -1, -1}});
  e->Frame(nullptr, {{0, 8, 7, 15}});
  ASSERT_EQ(seen.size(), 5u);
  EXPECT_EQ(seen[1], seen[0]);
  EXPECT_EQ(seen[2], seen[0]);
  EXPECT_EQ(seen[3], seen[0] + 1);
  EXPECT_EQ(seen[4], seen[0] + 2);
  for (Chan* ch : {&a, &b, &c}) fp.pool.Close(ch);
}
