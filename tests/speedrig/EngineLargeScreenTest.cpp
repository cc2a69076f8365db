// Runs on a private Xvfb at 1280 x 1024 x 24, whose only mode is larger than the
// test size: the switches fail and nothing is scored. And a run on a scripted
// display stopped during a switch's wait.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <thread>

#include "EngineSupport.h"
#include "Lent.h"
#include "platform/grabo/GraboPP.h"

namespace {

using speedrig::BenchmarkResult;

TEST(EngineLargeScreen, EveryModeLargerFailsTheSwitchesAndScoresNothing) {
  enginetest::EngineHome engine(0.05);
  BenchmarkResult r;
  EXPECT_EQ(speedrig::DoBenchmark(r), 0) << "the policy is still handed over";
  EXPECT_EQ(r.CaptureSpeed, speedrig::kSwitchFailed);
  EXPECT_EQ(r.CaptureSpeedOff, speedrig::kSwitchFailed);
  EXPECT_EQ(r.FpsSpeed, speedrig::kSwitchFailed);
  EXPECT_EQ(r.FpsSpeedOff, speedrig::kSwitchFailed);
  EXPECT_EQ(r.SDW, 800);
  EXPECT_EQ(r.SDH, 600);
  // The workers encode the bitmap of the test size, not the larger screen.
  EXPECT_GT(r.JpegEncodeSpeed, 0);
  EXPECT_EQ(r.CaptureCapacity, 0);
  EXPECT_EQ(r.EncodeCapacity, 0);
  EXPECT_EQ(r.OverallCapacity, 0);
  EXPECT_EQ(r.RRW, -1);
  EXPECT_EQ(enginetest::ProbePolicy(), "1 1 0");
  EXPECT_EQ(enginetest::RegistryRecordByPython(engine.home), enginetest::ExpectedRecord(r));
}

// The scripted display offers 1024 x 768 on the 1280 x 1024 screen, so the
// first capture test switches and waits its full 10 s; the stop flag set
// during that wait ends the run.
TEST(EngineLargeScreen, TheStopFlagEndsARunDuringAWait) {
  enginetest::EngineHome engine(0.05);
  speedrig::EngineTimes times = speedrig::GetEngineTimes();
  times.switchModeMs = speedrig::EngineTimes().switchModeMs;
  speedrig::SetEngineTimes(times);
  plat::grabo::ScriptedDisplayBackend backend;
  ASSERT_TRUE(backend.LoadText("mode 1280 1024 32\nmode 1024 768 32\n"));
  auto lent = std::make_unique<hixtest::Lent<plat::grabo::DisplayBackend>>(plat::grabo::SetDisplayBackend, &backend);

  speedrig::StopFlag stop{false};
  std::thread watcher([&stop] {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    int l = 0, w = 0, h = 0, b = 0;
    while (std::chrono::steady_clock::now() < deadline && !(QueryDisplaySetting(&l, &w, &h, &b) && w == 1024)) {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    stop = true;
  });
  BenchmarkResult r;
  const auto start = std::chrono::steady_clock::now();
  const int ret = speedrig::DoBenchmark(r, &stop);
  const auto took = std::chrono::steady_clock::now() - start;
  watcher.join();
  lent.reset();

  EXPECT_EQ(ret, speedrig::kBenchmarkStopped);
  EXPECT_LT(took, std::chrono::seconds(9)) << "the 10 s wait did not run out";
  EXPECT_EQ(backend.current.width, 1280) << "the user's mode is back";
  EXPECT_EQ(backend.current.height, 1024);
  EXPECT_EQ(GetAccel(), 0);
  EXPECT_EQ(GetComposition(), 1);
  EXPECT_EQ(enginetest::ProbePolicy(), "1 1 0") << "the test policy stays";
  EXPECT_EQ(enginetest::RegistryRecordByPython(engine.home), "") << "a stopped run stores nothing";
}

}  // namespace
