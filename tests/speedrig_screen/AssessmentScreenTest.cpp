// The real "Speedrig.exe" on the assessment path, which this platform's
// Windows version takes: recent assessment scores in the platform's store give
// the quick run only; a scripted assessment (the "winsat" lines of the
// services script) moves the bar by its events, and its scores lead to the
// quick run too; a failed one, one that leaves no scores, and no assessment
// tool at all (the default) give the full run. The engine is a script that
// holds a run while a file exists; the trace tells the test what the wizard did.
#include "WizardScreen.h"
#include "platform/winsat/WinSat.h"

namespace {

using namespace wizardtest;

std::string Assessment(const std::string& cpu, const std::string& graphics) {
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<WinSAT><WinSPR><CpuScore>" + cpu + "</CpuScore><GraphicsScore>" +
         graphics + "</GraphicsScore></WinSPR></WinSAT>\n";
}

class AssessmentPath : public Wizard {
 protected:
  // A processor score that gives 5 stars however this machine's threads share
  // its cores (scaled by at most 3/4), a graphics score of 3.
  const std::string scores = Assessment("7.9", "3.5");

  // The first line of the trace that is line, -1 without one.
  int TraceIndex(const std::string& line) {
    std::istringstream in(hixtest::ReadText(trace));
    int i = 0;
    for (std::string l; std::getline(in, l); ++i) {
      if (l == line) return i;
    }
    return -1;
  }
  // The wizard started and moved on to the benchmarking page.
  std::unique_ptr<ChildProcess> StartBenchmarking() {
    auto wizard = Start();
    EXPECT_TRUE(WaitTraced("page welcome"));
    EXPECT_TRUE(FindDialog());
    Click(kNextX, kButtonY);
    EXPECT_TRUE(WaitTraced("page benchmarking"));
    return wizard;
  }
  // The result page, its stars, and Finish storing them.
  void ExpectResultAndFinish(ChildProcess& wizard, int cpu, int graphic, int overall) {
    ASSERT_TRUE(WaitTraced("page result"));
    EXPECT_TRUE(WaitFor([&] { return GoldRuns(26, 200, 470) == overall; }, kDeadlineMs)) << "overall stars";
    EXPECT_EQ(GoldRuns(54, 200, 495), cpu + graphic) << "CPU and graphic card stars";
    Click(kFinishX, kButtonY);
    EXPECT_EQ(wizard.Wait(kDeadlineMs), 0);
    const std::string saved = hixtest::ReadText(ResultFile());
    for (const std::string& key : {"CPU=" + std::to_string(cpu), "Graphic=" + std::to_string(graphic),
                                   "Overall=" + std::to_string(overall)}) {
      EXPECT_NE(saved.find(key), std::string::npos) << key << " in\n" << saved;
    }
  }
};

TEST_F(AssessmentPath, RecentScoresGiveTheQuickRunOnly) {
  hixtest::WriteText(plat::winsat::RecentAssessmentPath(), scores);
  hixtest::WriteText(hold, "");
  hixtest::WriteText(engine, "quick hold " + hold + "\nfull OverallCapacity 1\n");
  auto wizard = StartBenchmarking();
  ASSERT_TRUE(WaitTraced("engine quick start"));
  EXPECT_TRUE(Traced("timer 1494 100")) << "the bar counts in steps of 100 ms meanwhile";
  // The counter runs while the quick run holds: the bar passes a fifth.
  EXPECT_TRUE(WaitFor([&] { return IsBarFill(At(BarX(20), 256)); }, kDeadlineMs)) << "the bar advances";
  EXPECT_TRUE(Traced("bar 10"));
  Shot("quick-after-scores");
  std::filesystem::remove(hold);
  ASSERT_TRUE(WaitTraced("engine quick end"));
  ExpectResultAndFinish(*wizard, 5, 3, 3);
  EXPECT_FALSE(Traced("engine full start"));
  EXPECT_EQ(TraceCount("engine quick start"), 1);
}

TEST_F(AssessmentPath, AnAssessmentMovesTheBarToNinetyThenRunsTheQuickTest) {
  const std::string fixture = home.Root() + "/assessment.xml";
  hixtest::WriteText(fixture, scores);
  UseServices("winsat interval 100\nwinsat tick 30 100\nwinsat tick 60 100\nwinsat tick 100 100\nwinsat store " +
              fixture + "\n");
  hixtest::WriteText(hold, "");
  hixtest::WriteText(engine, "quick hold " + hold + "\nfull OverallCapacity 1\n");
  auto wizard = StartBenchmarking();
  ASSERT_TRUE(WaitTraced("engine quick start"));
  // The assessment's events set the bar itself (0.9 of their ticks); the timer
  // is armed only after its completion, at 1600 ms, from 90.
  const int at27 = TraceIndex("bar 27"), at54 = TraceIndex("bar 54"), at90 = TraceIndex("bar 90");
  const int timer = TraceIndex("timer 1494 1600"), quick = TraceIndex("engine quick start");
  EXPECT_TRUE(at27 >= 0 && at27 < at54 && at54 < at90 && at90 < timer && timer < quick)
      << hixtest::ReadText(trace);
  EXPECT_EQ(TraceIndex("timer 1494 100"), -1);
  EXPECT_EQ(TraceIndex("timer 1494 400"), -1);
  EXPECT_TRUE(WaitFor([&] { return IsBarFill(At(BarX(88), 256)); }, kDeadlineMs)) << "the bar at 90";
  EXPECT_FALSE(IsBarFill(At(BarX(98), 256))) << "and short of the end while the quick test runs";
  Shot("quick-after-assessment");
  std::filesystem::remove(hold);
  ExpectResultAndFinish(*wizard, 5, 3, 3);
  EXPECT_FALSE(Traced("engine full start"));
}

TEST_F(AssessmentPath, WithoutScoresTheFullRunMeasures) {
  const std::string fixture = home.Root() + "/assessment.xml";
  hixtest::WriteText(fixture, scores);
  const struct {
    const char* why;
    std::string winsat;
  } cases[] = {
      // A failure code leads to the full run even when the tool left scores behind.
      {"a failed assessment", "winsat tick 50 100\nwinsat result 0x80004005\nwinsat store " + fixture + "\n"},
      {"an assessment that leaves no scores", "winsat tick 50 100\nwinsat result 0\n"},
      {"no assessment tool (the platform's default)", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    for (const std::string& left : {trace, ResultFile(), plat::winsat::RecentAssessmentPath()}) {
      std::filesystem::remove(left);
    }
    UseServices(c.winsat);
    hixtest::WriteText(engine, "full CaptureCapacity 2\nfull EncodeCapacity 1\nfull OverallCapacity 1\nquick result 0\n");
    auto wizard = StartBenchmarking();
    ASSERT_TRUE(WaitTraced("engine full start"));
    EXPECT_TRUE(Traced("timer 1494 400"));
    if (!c.winsat.empty()) {
      EXPECT_TRUE(Traced("bar 45")) << "the assessment ran first";
    }
    ExpectResultAndFinish(*wizard, 1, 2, 1);
    EXPECT_FALSE(Traced("engine quick start"));
  }
}

}  // namespace
