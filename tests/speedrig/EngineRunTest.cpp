// Whole runs of the engine on a private Xvfb at 1024 x 768 x 24, with the real
// capture library and encoder, times scaled down: what the record, the log, the
// registry record and the capture policy hold afterwards.
#include <gtest/gtest.h>
#include <unistd.h>

#include <regex>
#include <sstream>
#include <vector>

#include "EngineSupport.h"
#include "platform/grabo/GraboPP.h"
#include "platform/win/FileSystem.h"

namespace {

using speedrig::BenchmarkResult;

constexpr double kTimeScale = 0.1;

using enginetest::LogLines;

TEST(EngineRun, FullRunMeasuresScoresAndStores) {
  enginetest::EngineHome engine(kTimeScale);
  speedrig::EngineTimes times = speedrig::GetEngineTimes();
  times.pixelMs = 1000;  // enough reads for a unit of 4032 on a loaded machine
  speedrig::SetEngineTimes(times);
  hixtest::WriteText(engine.home.Root() + "/" + speedrig::kBenchmarkLogFile, "");

  BenchmarkResult r;
  ASSERT_EQ(speedrig::DoBenchmark(r), 0);
  enginetest::ExpectMeasured(r);
  EXPECT_EQ(r.SDW, 800) << "the only mode is 1024 x 768: 800 x 600 stays as asked";
  EXPECT_EQ(r.SDH, 600);
  EXPECT_GE(r.CaptureCapacity, 1);
  EXPECT_LE(r.CaptureCapacity, 5);
  EXPECT_GE(r.EncodeCapacity, 0);
  EXPECT_LE(r.EncodeCapacity, 5);
  EXPECT_EQ(r.OverallCapacity, std::min(r.CaptureCapacity, r.EncodeCapacity));

  const auto lines = LogLines();
  enginetest::ExpectLog(lines, enginetest::FullRunLogPatterns());
  const BenchmarkResult logged = enginetest::MeasurementsFromLog(lines);
  EXPECT_EQ(logged.CaptureSpeed, r.CaptureSpeed);
  EXPECT_EQ(logged.CPULoadingOff, r.CPULoadingOff);
  EXPECT_NE(LogLines()[2].find("Ret:" + std::to_string(r.CaptureSpeed) + " " +
                               std::to_string(speedrig::XgaRate(r.CaptureSpeed)) + "fps"),
            std::string::npos);

  EXPECT_EQ(enginetest::RegistryRecordByPython(engine.home), enginetest::ExpectedRecord(r));
  EXPECT_EQ(enginetest::ProbePolicy(), enginetest::PolicyText(speedrig::FullRunPolicy(r, true)));

  // The user's setting is back: the tests left acceleration 5 and composition off.
  EXPECT_EQ(GetAccel(), 0);
  EXPECT_EQ(GetComposition(), 1);
}

TEST(EngineRun, QuickRunStoresOnlyItsFrameRatesAndWritesNoLogUnasked) {
  enginetest::EngineHome engine(kTimeScale);
  BenchmarkResult r;
  r.CaptureSpeed = 99;  // cleared by the run
  ASSERT_EQ(speedrig::DoQuickBenchmark(r), 0);
  EXPECT_GT(r.FpsSpeed, 0);
  EXPECT_GT(r.FpsSpeedOff, 0);
  EXPECT_EQ(r.CaptureSpeed, 0);
  EXPECT_EQ(r.CanStay, 0);
  EXPECT_EQ(r.OverallCapacity, 0);
  EXPECT_EQ(r.RRW, r.CPULoadingOff < 50 ? -1 : 800);
  EXPECT_FALSE(plat::win::FileExists(speedrig::kBenchmarkLogFile)) << "no log without the file";
  EXPECT_EQ(enginetest::RegistryRecordByPython(engine.home), enginetest::ExpectedRecord(r));
  EXPECT_EQ(enginetest::ProbePolicy(), "0 1 0");
}

TEST(EngineRun, QuickRunLogsTheRecommendation) {
  enginetest::EngineHome engine(0.05);
  hixtest::WriteText(engine.home.Root() + "/" + speedrig::kBenchmarkLogFile, "kept\n");
  BenchmarkResult r;
  ASSERT_EQ(speedrig::DoQuickBenchmark(r), 0);
  const auto lines = LogLines();
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines[0], "kept") << "lines are appended";
  EXPECT_TRUE(std::regex_match(lines.back(), std::regex(R"(\d\d:\d\d:\d\d\.\d\d\d \| RecommedSettingAR:0)")))
      << lines.back();
}

// A program folder with the capture library and without the encoder.
TEST(EngineRun, WithoutTheEncoderNothingIsEncoded) {
  enginetest::EngineHome engine(0.05);
  const std::string folder = engine.home.Folder("program");
  ASSERT_EQ(symlink((enginetest::BinDir() + "/libGraboPP.so").c_str(), (folder + "/libGraboPP.so").c_str()), 0);
  plat::win::SetProgramFolder(folder);
  BenchmarkResult r;
  ASSERT_EQ(speedrig::DoBenchmark(r), 0);
  EXPECT_GT(r.CaptureSpeed, 0);
  EXPECT_EQ(r.FpsSpeed, 0);
  EXPECT_EQ(r.FpsSpeedOff, 0);
  EXPECT_EQ(r.CPULoading, 0) << "the published load stays as it was: 0 in a fresh process";
  EXPECT_EQ(r.JpegEncodeSpeed, 0) << "no worker runs without the encoder";
  EXPECT_EQ(r.EncodeCapacity, 0);
  EXPECT_EQ(r.OverallCapacity, 0);
}

TEST(EngineRun, WithoutTheCaptureLibraryTheRecordStaysCleared) {
  enginetest::EngineHome engine(0.05);
  plat::win::SetProgramFolder(engine.home.Folder("empty"));
  BenchmarkResult r;
  r.FpsSpeed = 5;
  EXPECT_EQ(speedrig::DoBenchmark(r), speedrig::kBenchmarkNoLibrary);
  EXPECT_EQ(r.FpsSpeed, 0);
  EXPECT_EQ(r.RRW, -1);
  EXPECT_EQ(r.RRH, -1);
  EXPECT_EQ(enginetest::RegistryRecordByPython(engine.home), "") << "nothing stored";
}

}  // namespace
