// The assessment path: scores from a stored assessment and the processor layout
// (fixtures of both), the formal assessment with a scripted tool whose events
// reach the owner only through its poster, and the event sink's references.
#include <gtest/gtest.h>
#include <locale.h>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "../platform_win/TempHome.h"
#include "WinSatPath.h"
#include "platform/win/Process.h"
#include "platform/win/SystemInfo.h"

namespace {

using speedrig::BenchmarkResult;

std::string Assessment(const std::string& spr) {
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<WinSAT><SystemConfig/><WinSPR>" + spr +
         "<MemoryScore>5.5</MemoryScore></WinSPR><Metrics/></WinSAT>\n";
}

std::string Scores(const std::string& cpu, const std::string& graphics) {
  return Assessment("<CpuScore>" + cpu + "</CpuScore><GraphicsScore>" + graphics + "</GraphicsScore>");
}

class WinSatFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    store = home.Root() + "/store/Formal.Assessment (Recent).WinSAT.xml";
    plat::winsat::SetRecentAssessmentPath(store);
    plat::win::SetSysfsCpuRoot(home.Root() + "/nosysfs");
  }
  void TearDown() override {
    plat::winsat::SetRecentAssessmentPath(std::string());
    plat::win::SetSysfsCpuRoot(std::string());
    plat::winsat::SetAssessmentToolFactory(nullptr);
  }
  // A processor layout of cores x threads per core in one package.
  void Layout(int cores, int threadsPerCore) {
    const std::string root = home.Folder("sysfs" + std::to_string(cores) + "x" + std::to_string(threadsPerCore));
    for (int cpu = 0; cpu < cores * threadsPerCore; ++cpu) {
      const std::string topology = root + "/cpu" + std::to_string(cpu) + "/topology";
      hixtest::WriteText(topology + "/core_id", std::to_string(cpu % cores) + "\n");
      hixtest::WriteText(topology + "/physical_package_id", "0\n");
    }
    hixtest::WriteText(root + "/cpufreq/policy", "not a processor\n");
    plat::win::SetSysfsCpuRoot(root);
  }
  hixtest::TempHome home;
  std::string store;
};

struct ScoreCase {
  const char* why;
  std::string xml;
  int cores, threads;  // 0: no layout readable
  int encode, capture, overall, rrw;
};

TEST_F(WinSatFixture, ScoresFromTheStoreAndTheLayout) {
  const ScoreCase cases[] = {
      {"5.9 on 2 cores with 4 threads is 4.425", Scores("5.9", "4.0"), 2, 2, 4, 4, 4, -1},
      {"5.9 on 4 cores with 4 threads stays", Scores("5.9", "4.0"), 4, 1, 5, 4, 4, -1},
      {"Windows 7's range gives 5 stars", Scores("7.3", "7.9"), 4, 1, 5, 5, 5, -1},
      {"graphics 2.9: overall 2 and 800 x 600", Scores("5.9", "2.9"), 4, 1, 5, 2, 2, 800},
      {"graphics 3.0 and processor 3.2: native", Scores("3.2", "3.0"), 4, 1, 3, 3, 3, -1},
      {"without a layout the score is not scaled", Scores("5.9", "4.0"), 0, 0, 5, 4, 4, -1},
      {"several nodes join: 4.1 and 5.0 read as 4.15",
       Assessment("<CpuScore>4.1</CpuScore><CpuScore>5.0</CpuScore><GraphicsScore>6</GraphicsScore>"), 4, 1, 4, 5, 4,
       -1},
      {"blanks around the number", Scores(" 3.9\n", "\t4.5 "), 4, 1, 3, 4, 3, -1},
  };
  for (const ScoreCase& c : cases) {
    hixtest::WriteText(store, c.xml);
    if (c.cores > 0) {
      Layout(c.cores, c.threads);
    } else {
      plat::win::SetSysfsCpuRoot(home.Root() + "/nosysfs");
    }
    BenchmarkResult r;
    ASSERT_TRUE(speedrig::ReadWinSATScores(r)) << c.why;
    EXPECT_EQ(r.EncodeCapacity, c.encode) << c.why;
    EXPECT_EQ(r.CaptureCapacity, c.capture) << c.why;
    EXPECT_EQ(r.OverallCapacity, c.overall) << c.why;
    EXPECT_EQ(r.RRW, c.rrw) << c.why;
    EXPECT_EQ(r.RRH, c.rrw == -1 ? -1 : 600) << c.why;
    EXPECT_EQ(r.CanStay, c.rrw == -1 ? 1 : 0) << c.why;
    EXPECT_EQ(r.SDW, 800) << c.why;
    EXPECT_EQ(r.SDH, 600) << c.why;
  }
}

TEST_F(WinSatFixture, NoScoresLeaveTheRecordAlone) {
  const struct {
    const char* why;
    const char* xml;  // nullptr: no store file
  } cases[] = {
      {"no assessment stored", nullptr},
      {"an empty processor score", "<WinSAT><WinSPR><CpuScore></CpuScore><GraphicsScore>4</GraphicsScore></WinSPR></WinSAT>"},
      {"no graphics score", "<WinSAT><WinSPR><CpuScore>4.2</CpuScore></WinSPR></WinSAT>"},
      {"not XML", "WinSAT: 5.9"},
      {"another root", "<Assessment><WinSPR><CpuScore>4</CpuScore><GraphicsScore>4</GraphicsScore></WinSPR></Assessment>"},
  };
  for (const auto& c : cases) {
    plat::win::DeleteFile(store);
    if (c.xml != nullptr) hixtest::WriteText(store, c.xml);
    BenchmarkResult r;
    r.OverallCapacity = 9;
    r.RRW = 1;
    EXPECT_FALSE(speedrig::ReadWinSATScores(r)) << c.why;
    EXPECT_EQ(r.OverallCapacity, 9) << c.why;
    EXPECT_EQ(r.RRW, 1) << c.why;
  }
}

// GTK sets the user's numeric locale; a German one writes 5,9. The store's "5.9"
// must still read 5.9, not 5. The locale is built here with glibc's localedef.
TEST_F(WinSatFixture, ScoresReadTheSameInAGermanLocale) {
  const std::string locales = home.Folder("locales");
  int code = -1;
  plat::win::SpawnOptions options;
  options.newSession = false;
  auto child = plat::win::SpawnProcess("/usr/bin/localedef", {"-i", "de_DE", "-f", "UTF-8", locales + "/de_DE.UTF-8"},
                                       options);
  if (!child || !child.Wait(120000, &code) || code > 1) GTEST_SKIP() << "localedef could not build de_DE";
  setenv("LOCPATH", locales.c_str(), 1);
  const char* before = setlocale(LC_NUMERIC, nullptr);
  const std::string saved = before != nullptr ? before : "C";
  if (setlocale(LC_NUMERIC, "de_DE.UTF-8") == nullptr) GTEST_SKIP() << "de_DE.UTF-8 not usable";
  EXPECT_DOUBLE_EQ(atof("5,9"), 5.9) << "the locale is in force";
  hixtest::WriteText(store, Scores("5.9", "5.5"));
  Layout(2, 2);
  BenchmarkResult r;
  ASSERT_TRUE(speedrig::ReadWinSATScores(r));
  EXPECT_EQ(r.EncodeCapacity, 4) << "5.9 x 0.75, not 5 x 0.75";
  EXPECT_DOUBLE_EQ(speedrig::ParseScore("5.9"), 5.9);
  setlocale(LC_NUMERIC, saved.c_str());
  unsetenv("LOCPATH");
}

TEST_F(WinSatFixture, CoresAndThreadsFromTheLayout) {
  Layout(4, 2);
  int cores = 0, logical = 0;
  ASSERT_TRUE(speedrig::CountProcessorCores(cores, logical));
  EXPECT_EQ(cores, 4);
  EXPECT_EQ(logical, 8);
  plat::win::SetSysfsCpuRoot(home.Root() + "/nosysfs");
  EXPECT_FALSE(speedrig::CountProcessorCores(cores, logical));
  plat::win::SetSysfsCpuRoot(std::string());
  ASSERT_TRUE(speedrig::CountProcessorCores(cores, logical)) << "this machine's own layout";
  EXPECT_GE(logical, cores);
  EXPECT_GE(cores, 1);
}

// --- the formal assessment --------------------------------------------------

// The wizard's window as the path sees it; the test thread plays the UI thread
// and runs what is posted to it.
class FakeOwner : public speedrig::WinSatOwner {
 public:
  BenchmarkResult* Result() override { return recordGone ? nullptr : &record; }
  void SetProgressPosition(int position) override { Note("position " + std::to_string(position)); }
  void SetProgressCounter(int value) override { Note("counter " + std::to_string(value)); }
  void ArmProgressTimer(uint32_t ms) override { Note("timer " + std::to_string(ms)); }
  void StartBenchmarkThread() override {
    Note("full run");
    ended = true;
  }
  void RunQuickTestAndWait() override {
    Note("quick test");
    if (duringQuickTest) duringQuickTest();
  }
  void FinishBenchmark() override {
    Note("finish");
    ended = true;
  }
  void PostToUi(std::function<void()> task) override {
    {
      std::lock_guard<std::mutex> hold(lock);
      queue.push_back(std::move(task));
    }
    cv.notify_all();
  }

  // Runs posted tasks until the path has ended one way or the other, or the deadline.
  bool RunUntilEnded() {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!ended) {
      std::function<void()> task;
      {
        std::unique_lock<std::mutex> hold(lock);
        if (!cv.wait_until(hold, deadline, [this] { return !queue.empty(); })) return false;
        task = std::move(queue.front());
        queue.pop_front();
      }
      task();
    }
    return true;
  }
  void RunPending() {
    for (;;) {
      std::function<void()> task;
      {
        std::lock_guard<std::mutex> hold(lock);
        if (queue.empty()) return;
        task = std::move(queue.front());
        queue.pop_front();
      }
      task();
    }
  }

  void Note(const std::string& what) {
    EXPECT_EQ(std::this_thread::get_id(), uiThread) << what << " off the UI thread";
    calls.push_back(what);
  }

  BenchmarkResult record;
  bool recordGone = false;
  bool ended = false;
  std::function<void()> duringQuickTest;
  std::vector<std::string> calls;
  std::thread::id uiThread = std::this_thread::get_id();
  std::mutex lock;
  std::condition_variable cv;
  std::deque<std::function<void()>> queue;
};

void Tool(const std::string& script) {
  plat::winsat::AssessmentScript parsed;
  ASSERT_TRUE(parsed.Parse(script));
  plat::winsat::SetAssessmentToolFactory([parsed] { return plat::winsat::MakeScriptedAssessmentTool(parsed); });
}

TEST_F(WinSatFixture, WithoutAToolNoAssessmentStarts) {
  FakeOwner owner;
  speedrig::WinSatPath path(owner);
  EXPECT_FALSE(path.ReadWinSATScores());
  EXPECT_FALSE(path.StartWinSATAssessment());
  Tool("no-start\n");
  EXPECT_FALSE(path.StartWinSATAssessment());
  EXPECT_TRUE(owner.calls.empty());
}

TEST_F(WinSatFixture, AnAssessmentMovesTheBarToNinetyThenRunsTheQuickTest) {
  const std::string fixture = home.Root() + "/fixture.xml";
  hixtest::WriteText(fixture, Scores("5.9", "4.1"));
  Layout(4, 1);
  Tool("interval 1\ntick 10 100\ntick 50 100\ntick 100 100\nstore " + fixture + "\nresult 0\n");
  FakeOwner owner;
  speedrig::WinSatPath path(owner);
  ASSERT_TRUE(path.StartWinSATAssessment());
  ASSERT_TRUE(owner.RunUntilEnded());
  EXPECT_EQ(owner.calls, (std::vector<std::string>{"position 9", "position 45", "position 90", "counter 90",
                                                   "timer 1600", "quick test", "finish"}));
  EXPECT_EQ(owner.record.OverallCapacity, 4);
  EXPECT_EQ(owner.record.EncodeCapacity, 5);
}

TEST_F(WinSatFixture, AFailedAssessmentOrOneWithoutScoresFallsBackToTheFullRun) {
  for (const char* script : {"tick 1 2\nresult 0x80004005\n", "tick 1 2\nresult 0\n"}) {
    Tool(std::string("interval 1\n") + script);
    FakeOwner owner;
    speedrig::WinSatPath path(owner);
    ASSERT_TRUE(path.StartWinSATAssessment()) << script;
    ASSERT_TRUE(owner.RunUntilEnded()) << script;
    EXPECT_EQ(owner.calls, (std::vector<std::string>{"position 45", "full run"})) << script;
    EXPECT_EQ(owner.record.OverallCapacity, 0) << "no scores: " << script;
  }
}

TEST_F(WinSatFixture, TheRecordOrThePathGoneDuringTheQuickTestEndsQuietly) {
  hixtest::WriteText(store, Scores("4.5", "4.5"));
  Tool("interval 1\nresult 0\n");
  {
    FakeOwner owner;
    speedrig::WinSatPath path(owner);
    owner.duringQuickTest = [&owner] { owner.recordGone = true; };
    ASSERT_TRUE(path.StartWinSATAssessment());
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (owner.calls.empty() || owner.calls.back() != "quick test") {
      ASSERT_LT(std::chrono::steady_clock::now(), deadline);
      owner.RunPending();
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    EXPECT_EQ(owner.calls.back(), "quick test") << "no finish without the record";
  }
  {
    FakeOwner owner;
    auto path = std::make_unique<speedrig::WinSatPath>(owner);
    owner.duringQuickTest = [&path] { path.reset(); };  // the dialog closed inside the nested loop
    ASSERT_TRUE(path->StartWinSATAssessment());
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (path) {
      ASSERT_LT(std::chrono::steady_clock::now(), deadline);
      owner.RunPending();
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    EXPECT_EQ(owner.calls.back(), "quick test");
  }
}

TEST_F(WinSatFixture, EventsOfAPathThatWentAreDropped) {
  Tool("interval 1\ntick 1 4\ntick 2 4\nresult 0\n");
  FakeOwner owner;
  {
    speedrig::WinSatPath path(owner);
    ASSERT_TRUE(path.StartWinSATAssessment());
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    for (;;) {
      {
        std::lock_guard<std::mutex> hold(owner.lock);
        if (!owner.queue.empty()) break;
      }
      ASSERT_LT(std::chrono::steady_clock::now(), deadline);
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  }  // the path goes with an event queued and the tool perhaps still running
  owner.RunPending();
  EXPECT_TRUE(owner.calls.empty());
}

TEST_F(WinSatFixture, ProgressNeedsATotal) {
  FakeOwner owner;
  speedrig::WinSatPath path(owner);
  path.OnWinSATUpdate(5, 0);
  path.OnWinSATUpdate(3, 7);
  EXPECT_EQ(owner.calls, std::vector<std::string>{"position 38"});
}

TEST(WinSatSink, InterfacesAndReferences) {
  // A path is only needed for its address; the sink never calls it here.
  class Quiet : public speedrig::WinSatOwner {
    BenchmarkResult* Result() override { return nullptr; }
    void SetProgressPosition(int) override {}
    void SetProgressCounter(int) override {}
    void ArmProgressTimer(uint32_t) override {}
    void StartBenchmarkThread() override {}
    void RunQuickTestAndWait() override {}
    void FinishBenchmark() override {}
    void PostToUi(std::function<void()>) override {}
  } owner;
  speedrig::WinSatPath path(owner);
  auto* sink = new speedrig::CWinSATCallbacks(&path);
  void* object = reinterpret_cast<void*>(1);
  EXPECT_EQ(sink->QueryInterface(plat::winsat::InterfaceId::Other, &object), plat::winsat::E_NOINTERFACE);
  EXPECT_EQ(object, nullptr);
  EXPECT_EQ(sink->QueryInterface(plat::winsat::InterfaceId::WinSATInitiateEvents, &object), plat::winsat::S_OK);
  EXPECT_EQ(object, static_cast<plat::winsat::IWinSATInitiateEvents*>(sink));
  EXPECT_EQ(sink->QueryInterface(plat::winsat::InterfaceId::Unknown, &object), plat::winsat::S_OK);
  EXPECT_EQ(sink->AddRef(), 4u);
  EXPECT_EQ(sink->Release(), 3u);
  sink->Detach();
  EXPECT_EQ(sink->WinSATUpdate(1, 2, L""), plat::winsat::S_OK);
  EXPECT_EQ(sink->WinSATComplete(0, L""), plat::winsat::S_OK);
  EXPECT_EQ(sink->Release(), 2u);
  EXPECT_EQ(sink->Release(), 1u);
  EXPECT_EQ(sink->Release(), 0u) << "deleted here (the sanitizer build checks it is)";
}

TEST(WinSatQuery, XPathOverTheStore) {
  hixtest::TempHome home;
  const std::string store = home.Root() + "/a.xml";
  plat::winsat::SetRecentAssessmentPath(store);
  plat::winsat::CQueryWinSAT query;
  std::unique_ptr<plat::winsat::XmlNodeList> nodes;
  EXPECT_EQ(query.get_XML("WinSAT/WinSPR/CpuScore", "", &nodes), plat::winsat::E_NO_ASSESSMENT);
  hixtest::WriteText(store, Scores("6.1", "6.2"));
  EXPECT_EQ(query.get_XML("WinSAT/WinSPR/*[", "", &nodes), plat::winsat::E_FAIL) << "an XPath that does not parse";
  ASSERT_EQ(query.get_XML("WinSAT/WinSPR/*", "", &nodes), plat::winsat::S_OK);
  ASSERT_EQ(nodes->get_length(), 3);
  std::string text;
  ASSERT_TRUE(nodes->nextNode(text));
  EXPECT_EQ(text, "6.1");
  ASSERT_EQ(query.get_XML("WinSAT/Nothing", "", &nodes), plat::winsat::S_OK);
  EXPECT_EQ(nodes->get_length(), 0);
  plat::winsat::SetRecentAssessmentPath(std::string());
}

}  // namespace
