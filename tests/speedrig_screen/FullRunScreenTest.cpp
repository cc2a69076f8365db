// The real "Speedrig.exe" measuring a private Xvfb of 1024 x 768 x 24 with its
// real engine, the capture library and the encoder from the program folder,
// every period scaled down by the one variable the program reads. No
// assessment tool (the platform's default), so the full run measures. What the
// other programs find afterwards: "benchmark.log" when it was there before,
// the registry record (read by Python), the capture policy (read by
// grabo_probe, which binds the capture library as the sender does) and "SR.dat".
#include "../speedrig/EngineSupport.h"
#include "Scores.h"
#include "WizardScreen.h"

namespace {

using namespace wizardtest;
using speedrig::BenchmarkResult;

// A real run takes seconds even scaled: the page waits longer.
constexpr int kRunDeadlineMs = 180000;
// The pixel-read figure counts reads in units of 4032 within its window (3 s,
// scaled): at this scale the window holds a unit's reads also when a loaded
// machine's X server answers slowly, as the engine's own run test allows.
constexpr double kFullRunTimeScale = 0.34;

class FullRun : public Wizard {
 protected:
  void SetUp() override {
    Wizard::SetUp();
    // The program's own engine.
    ::unsetenv("HIX_SPEEDRIG_ENGINE");
    ::setenv("HIX_SPEEDRIG_TIME_SCALE", std::to_string(kFullRunTimeScale).c_str(), 1);
  }
  // Next on the benchmarking page, then the result page after the real run, then Finish.
  void RunToTheEnd(ChildProcess& wizard, const char* shot) {
    Click(kNextX, kButtonY);
    ASSERT_TRUE(WaitTraced("page benchmarking"));
    ASSERT_TRUE(WaitFor([&] { return Traced("page result"); }, kRunDeadlineMs)) << hixtest::ReadText(trace);
    Shot(shot);
    Click(kFinishX, kButtonY);
    EXPECT_EQ(wizard.Wait(kDeadlineMs), 0);
  }
  std::string Saved(const std::string& key) {
    std::istringstream in(hixtest::ReadText(ResultFile()));
    for (std::string line; std::getline(in, line);) {
      if (line.compare(0, key.size() + 1, key + "=") == 0) return line.substr(key.size() + 1);
    }
    return "?";
  }
};

TEST_F(FullRun, MeasuresThisScreenAndStoresForTheOtherPrograms) {
  const std::string log = work + "/" + speedrig::kBenchmarkLogFile;
  hixtest::WriteText(log, "");
  {
    auto wizard = Start();
    ASSERT_TRUE(WaitTraced("page welcome"));
    ASSERT_TRUE(FindDialog());
    RunToTheEnd(*wizard, "full-run-result");
  }
  EXPECT_TRUE(Traced("timer 1494 400"));
  const auto lines = enginetest::LogLines(log);
  enginetest::ExpectLog(lines, enginetest::FullRunLogPatterns());

  // What the log says was measured, scored here again: the registry record,
  // the policy and the result file must all say the same.
  BenchmarkResult r = enginetest::MeasurementsFromLog(lines);
  enginetest::ExpectMeasured(r);
  r.SDW = 800;
  r.SDH = 600;
  speedrig::CalcBenchmarkScore(r);
  EXPECT_EQ(enginetest::RegistryRecordByPython(home), enginetest::ExpectedRecord(r));
  EXPECT_EQ(enginetest::ProbePolicy(), enginetest::PolicyText(speedrig::FullRunPolicy(r, speedrig::IsWindows6OrLater())));
  EXPECT_EQ(Saved("CPU"), std::to_string(r.EncodeCapacity));
  EXPECT_EQ(Saved("Graphic"), std::to_string(r.CaptureCapacity));
  EXPECT_EQ(Saved("Overall"), std::to_string(r.OverallCapacity));
  EXPECT_EQ(Saved("SDW") + "x" + Saved("SDH"), "800x600") << "the only mode is 1024 x 768";

  // Again from the tested-before page, without the log: the run writes none.
  std::filesystem::remove(log);
  std::filesystem::remove(trace);
  auto again = Start();
  ASSERT_TRUE(WaitTraced("page tested-before"));
  ASSERT_TRUE(FindDialog());
  Click(kNextX, kButtonY);  // the first radio: test again
  ASSERT_TRUE(WaitTraced("page welcome"));
  RunToTheEnd(*again, "full-run-again");
  EXPECT_FALSE(std::filesystem::exists(log)) << "no log without the file";
  EXPECT_NE(enginetest::RegistryRecordByPython(home).find("IsBenchmarked=1 CaptureSpeed="), std::string::npos);
}

}  // namespace
