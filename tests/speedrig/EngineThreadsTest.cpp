// The frame-rate and JPEG tests' threads on a private Xvfb at 1024 x 768 x 24,
// also under ThreadSanitizer: the capture never writes the frame an encode
// reads, and no encode thread or worker outlives its test, also when an encode
// outlasts its wait. The real encoder runs once in each test as well.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <mutex>
#include <set>
#include <thread>

#include "EngineSupport.h"
#include "XScreen.h"

namespace {

using speedrig::BenchmarkContext;

// An encoder that checks its picture does not change while it reads it.
struct Recorder {
  std::atomic<int> active{0};
  std::atomic<int> encodes{0};
  std::atomic<int> changedUnderfoot{0};
  std::atomic<int> sleepMs{20};
  std::mutex lock;
  std::set<const uint8_t*> frames;
};
Recorder* g_recorder = nullptr;

uint64_t Sum(const uint8_t* p, int w, int h) {
  uint64_t sum = 0;
  const size_t n = static_cast<size_t>(w) * h * 4;
  for (size_t i = 0; i < n; i += 61) sum = sum * 31 + p[i];
  return sum;
}

PresselHandle FakeInit() { return reinterpret_cast<PresselHandle>(1); }
int FakeEncode(PresselHandle, uint8_t*, uint32_t*, const uint8_t* pixels, int w, int h, int, int, int, ...) {
  Recorder& r = *g_recorder;
  ++r.active;
  {
    std::lock_guard<std::mutex> hold(r.lock);
    r.frames.insert(pixels);
  }
  const uint64_t before = Sum(pixels, w, h);
  std::this_thread::sleep_for(std::chrono::milliseconds(r.sleepMs.load()));
  if (Sum(pixels, w, h) != before) ++r.changedUnderfoot;
  ++r.encodes;
  --r.active;
  return 0;
}
void FakeClose(PresselHandle) {}

// The screen set up as a run sets it up, with the given encoder functions.
class ScreenContext {
 public:
  ScreenContext() {
    speedrig::BenchmarkInit(ctx);
    speedrig::BenchmarkResult ignored;
    int w = 0, h = 0;
    ok = speedrig::BenchmarkSetUp(ctx, ignored, w, h) == 0;
  }
  ~ScreenContext() {
    speedrig::RestoreUserDisplay(ctx);
    speedrig::BenchmarkCleanup(ctx);
  }
  void UseFakeEncoder() {
    ctx.pressel.Pressel_Init = FakeInit;
    ctx.pressel.Pressel_Encode = FakeEncode;
    ctx.pressel.Pressel_Close = FakeClose;
  }
  BenchmarkContext ctx;
  bool ok = false;
};

// Another client that keeps changing the whole screen while a test captures it.
class Painter {
 public:
  Painter() {
    m_thread = std::thread([this] {
      hixtest::XScreen screen;
      unsigned long colour = 0x102030;
      while (!m_stop && screen.Ok()) {
        screen.Fill(0, 0, screen.W(), screen.H(), colour = (colour * 7 + 0x050301) & 0xFFFFFF);
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
      }
    });
  }
  ~Painter() {
    m_stop = true;
    m_thread.join();
  }

 private:
  std::atomic<bool> m_stop{false};
  std::thread m_thread;
};

class EngineThreads : public ::testing::Test {
 protected:
  void SetUp() override { g_recorder = &recorder; }
  void TearDown() override { g_recorder = nullptr; }
  enginetest::EngineHome engine{0.1};
  Recorder recorder;
};

TEST_F(EngineThreads, FrameRateTestCapturesIntoTheFrameNobodyReads) {
  ScreenContext screen;
  ASSERT_TRUE(screen.ok);
  ASSERT_TRUE(screen.ctx.HavePressel());
  screen.UseFakeEncoder();
  Painter painter;
  const int speed = speedrig::FPSTest(screen.ctx, 1024, 768, 32, 0, 1);
  EXPECT_GT(speed, 0);
  EXPECT_EQ(recorder.active, 0) << "every encode thread joined on return";
  EXPECT_GT(recorder.encodes, 2);
  EXPECT_EQ(recorder.changedUnderfoot, 0) << "a capture wrote a frame while it was encoded";
  EXPECT_EQ(recorder.frames.size(), 2u) << "the two frames in turn";
}

TEST_F(EngineThreads, EncodesThatOutlastTheirWaitAreStillJoined) {
  speedrig::EngineTimes times = speedrig::GetEngineTimes();
  times.encodeWaitMs = 1;
  speedrig::SetEngineTimes(times);
  recorder.sleepMs = 40;
  ScreenContext screen;
  ASSERT_TRUE(screen.ok);
  screen.UseFakeEncoder();
  Painter painter;
  EXPECT_GT(speedrig::FPSTest(screen.ctx, 1024, 768, 32, 0, 1), 0);
  EXPECT_EQ(recorder.active, 0);
  EXPECT_EQ(recorder.changedUnderfoot, 0);
}

TEST_F(EngineThreads, JpegTestJoinsEveryWorker) {
  recorder.sleepMs = 30;
  ScreenContext screen;
  ASSERT_TRUE(screen.ok);
  screen.UseFakeEncoder();
  speedrig::EngineTimes times = speedrig::GetEngineTimes();
  times.jpegSleepMs = 1;  // the run thread polls the workers' end instead
  screen.ctx.times = times;
  EXPECT_GT(speedrig::JpegTest(screen.ctx), 0u);
  EXPECT_EQ(recorder.active, 0) << "every worker joined on return";
}

TEST_F(EngineThreads, RealEncoderInBothTests) {
  ScreenContext screen;
  ASSERT_TRUE(screen.ok);
  ASSERT_TRUE(screen.ctx.HavePressel());
  Painter painter;
  EXPECT_GT(speedrig::FPSTest(screen.ctx, 1024, 768, 32, 5, 0), 0);
  EXPECT_GT(speedrig::JpegTest(screen.ctx), 0u);
}

TEST_F(EngineThreads, StoppedJpegTestEndsItsWorkersEarly) {
  ScreenContext screen;
  ASSERT_TRUE(screen.ok);
  screen.UseFakeEncoder();
  speedrig::StopFlag stop{false};
  screen.ctx.stop = &stop;
  screen.ctx.times.jpegSleepMs = 60000;
  screen.ctx.times.jpegWorkerMs = 60000;
  std::thread stopper([this, &stop] {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (recorder.active == 0 && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    stop = true;
  });
  const auto start = std::chrono::steady_clock::now();
  speedrig::JpegTest(screen.ctx);
  stopper.join();
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(30));
  EXPECT_EQ(recorder.active, 0);
}

}  // namespace
