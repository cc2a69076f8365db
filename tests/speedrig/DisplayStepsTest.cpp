// The engine's display steps on a scripted display (the capture library with a
// scripted backend, or fake functions where the library cannot fail): test
// sizes and portrait screens, the nearest mode, the waits asked, and the
// failure codes of a switch.
#include <gtest/gtest.h>

#include <vector>

#include "../platform_win/TempHome.h"
#include "Lent.h"
#include "WindowsVersion.h"
#include "BenchmarkEngine.h"
#include "platform/grabo/DisplayBackend.h"
#include "platform/grabo/GraboPP.h"
#include "platform/win/OsVersion.h"

namespace {

using plat::grabo::ScriptedDisplayBackend;
using speedrig::BenchmarkContext;

// The context's capture-library functions, bound to the linked library.
void BindGrabo(BenchmarkContext& ctx) {
  ctx.grabo.QueryDisplaySetting = &QueryDisplaySetting;
  ctx.grabo.SetDisplay = &SetDisplay;
  ctx.grabo.GetComposition = &GetComposition;
  ctx.grabo.SetComposition = &SetComposition;
  ctx.grabo.SetBenchmarkSetting = &SetBenchmarkSetting;
  ctx.grabo.RestoreAllDispSetting = &RestoreAllDispSetting;
}

class DisplayStepsTest : public ::testing::Test {
 protected:
  void Script(const std::string& text) {
    backend = ScriptedDisplayBackend();
    ASSERT_TRUE(backend.LoadText(text));
    plat::grabo::ResetDisplayState();
  }
  void SetUp() override {
    speedrig::SetWaitFunction([this](uint32_t ms, const speedrig::StopFlag*) {
      waits.push_back(ms);
      return true;
    });
  }
  void TearDown() override {
    speedrig::SetWaitFunction(nullptr);
    plat::grabo::ResetDisplayState();
    plat::win::ClearOsVersionOverride();
  }
  hixtest::TempHome home;  // the library's settings file goes there
  ScriptedDisplayBackend backend;
  hixtest::Lent<plat::grabo::DisplayBackend> lent{plat::grabo::SetDisplayBackend, &backend};
  std::vector<uint32_t> waits;
};

TEST_F(DisplayStepsTest, TestSizesFollowTheScreensShapeAndModes) {
  struct Case {
    const char* why;
    const char* script;
    int w, h, sdw, sdh;
  } cases[] = {
      {"landscape with both modes", "mode 1920 1080 32\nmode 1024 768 32\nmode 800 600 32\n", 1024, 768, 800, 600},
      {"portrait with both modes", "mode 1080 1920 32\nmode 768 1024 32\nmode 600 800 32\n", 768, 1024, 600, 800},
      {"a square screen counts as portrait", "mode 1024 1024 32\nmode 768 1024 32\n", 768, 1024, 600, 800},
      {"portrait without either: the mode inside by the smallest shortfall",
       "mode 1080 1920 32\nmode 720 1280 32\nmode 600 960 32\n", 600, 960, 600, 800},
      {"no 1024 x 768: 960 x 768 falls short by 64, 1000 x 700 by 92",
       "mode 1920 1080 32\nmode 1280 720 32\nmode 1000 700 32\nmode 960 768 32\n", 960, 768, 800, 600},
      {"equal shortfalls: the first mode listed wins", "mode 1920 1080 32\nmode 1000 750 32\nmode 990 760 32\n", 1000,
       750, 800, 600},
      {"every mode larger: the sizes stay as asked", "mode 1280 1024 32\n", 1024, 768, 800, 600},
      {"800 x 600 missing: the nearest below", "mode 1280 1024 32\nmode 1024 768 32\nmode 720 576 32\n", 1024, 768,
       720, 576},
  };
  for (const auto& c : cases) {
    Script(c.script);
    BenchmarkContext ctx;
    BindGrabo(ctx);
    speedrig::BenchmarkResult result;
    int w = 0, h = 0;
    speedrig::DisplayTargets(ctx, result, w, h);
    EXPECT_EQ(w, c.w) << c.why;
    EXPECT_EQ(h, c.h) << c.why;
    EXPECT_EQ(result.SDW, c.sdw) << c.why;
    EXPECT_EQ(result.SDH, c.sdh) << c.why;
  }
}

TEST_F(DisplayStepsTest, NearestModeReportsWhetherItFoundOne) {
  Script("mode 1280 1024 32\nmode 1024 768 32\n");
  int w = 1024, h = 768;
  EXPECT_TRUE(speedrig::FindNearestDisplayMode(w, h)) << "an exact mode";
  w = 640;
  h = 480;
  EXPECT_FALSE(speedrig::FindNearestDisplayMode(w, h));
  EXPECT_EQ(w, 640);
  EXPECT_EQ(h, 480);
}

TEST_F(DisplayStepsTest, SwitchesWaitForWhatChanged) {
  Script("mode 1280 1024 32\nmode 1024 768 32\nmode 800 600 32\ncurrent 1024 768 32\n");
  BenchmarkContext ctx;
  BindGrabo(ctx);
  speedrig::RefreshDisplaySetting(ctx);
  ASSERT_EQ(ctx.current.composition, 1) << "composition is on at the start";
  struct Step {
    const char* why;
    int w, h, accel;
    uint8_t composition;
    uint32_t wait;
  } steps[] = {
      {"already so: no wait", 1024, 768, 0, 1, 0},
      {"only the acceleration", 1024, 768, 5, 1, 3000},
      {"the size", 800, 600, 5, 1, 10000},
      {"the acceleration and composition", 800, 600, 0, 0, 3000 + 3000},
      {"the size and composition", 1024, 768, 0, 1, 10000 + 3000},
      {"nothing again", 1024, 768, 0, 1, 0},
  };
  for (const Step& s : steps) {
    waits.clear();
    EXPECT_EQ(speedrig::ChangeDisplayMode(ctx, s.w, s.h, 32, s.accel, s.composition), 0) << s.why;
    ASSERT_EQ(waits.size(), 1u) << s.why;
    EXPECT_EQ(waits[0], s.wait) << s.why;
    EXPECT_EQ(ctx.current.width, s.w) << s.why;
    EXPECT_EQ(ctx.current.accel, s.accel) << s.why;
    EXPECT_EQ(ctx.current.composition, s.composition) << s.why;
  }
}

TEST_F(DisplayStepsTest, BeforeWindows6CompositionIsLeftAlone) {
  plat::win::SetOsVersionOverride(hixtest::WindowsVersion(5, 1, L"Service Pack 3"));
  Script("mode 1024 768 32\n");
  BenchmarkContext ctx;
  BindGrabo(ctx);
  speedrig::RefreshDisplaySetting(ctx);
  EXPECT_EQ(ctx.current.composition, 0);
  EXPECT_EQ(speedrig::ChangeDisplayMode(ctx, 1024, 768, 32, 5, 0), 0);
  EXPECT_EQ(waits, std::vector<uint32_t>{3000});
  EXPECT_EQ(GetComposition(), 1) << "never switched";
}

// Fake capture-library functions for the failures the real library does not have.
struct Fake {
  bool setDisplay = true;
  bool setComposition = true;
  int compositionReads = -1;  // what GetComposition reports after SetComposition; -1: what was set
  int queryWidth = 0;         // reported width after a switch; 0: what was set
  int setDisplayCalls = 0;
  int w = 1024, h = 768, bits = 32, accel = 0, composition = 1;
  bool compositionSwitched = false;
};
Fake g_fake;

bool FakeQuery(int* level, int* w, int* h, int* bits) {
  *level = g_fake.accel;
  *w = g_fake.queryWidth != 0 ? g_fake.queryWidth : g_fake.w;
  *h = g_fake.h;
  *bits = g_fake.bits;
  return true;
}
bool FakeSetDisplay(int level, int w, int h, int bits) {
  ++g_fake.setDisplayCalls;
  if (!g_fake.setDisplay) return false;
  g_fake.accel = level;
  g_fake.w = w;
  g_fake.h = h;
  g_fake.bits = bits;
  return true;
}
int FakeGetComposition() {
  return g_fake.compositionSwitched && g_fake.compositionReads >= 0 ? g_fake.compositionReads : g_fake.composition;
}
bool FakeSetComposition(bool on) {
  if (!g_fake.setComposition) return false;
  g_fake.compositionSwitched = true;
  g_fake.composition = on ? 1 : 0;
  return true;
}

TEST_F(DisplayStepsTest, SwitchFailuresHaveTheirCodes) {
  struct Case {
    const char* why;
    Fake fake;
    int w;
    uint8_t composition;
    int expected;
  } cases[] = {
      {"SetDisplay refused", Fake{false}, 1024, 1, speedrig::kSwitchFailed},
      {"SetComposition refused", Fake{true, false}, 1024, 0, speedrig::kCompositionFailed},
      {"composition reads back on", Fake{true, true, 1}, 1024, 0, speedrig::kCompositionReadBack},
      {"composition reads back 2, not exactly 1", Fake{true, true, 2, 0, 0, 1024, 768, 32, 0, 0}, 1024, 1,
       speedrig::kCompositionReadBack},
      {"the mode reads back different", Fake{true, true, -1, 1280}, 800, 1, speedrig::kModeReadBack},
      {"all as asked", Fake{}, 800, 0, 0},
  };
  for (const Case& c : cases) {
    g_fake = c.fake;
    BenchmarkContext ctx;
    ctx.grabo.QueryDisplaySetting = FakeQuery;
    ctx.grabo.SetDisplay = FakeSetDisplay;
    ctx.grabo.GetComposition = FakeGetComposition;
    ctx.grabo.SetComposition = FakeSetComposition;
    speedrig::RefreshDisplaySetting(ctx);
    EXPECT_EQ(speedrig::ChangeDisplayMode(ctx, c.w, c.w * 3 / 4, 32, 0, c.composition), c.expected) << c.why;
  }
}

TEST_F(DisplayStepsTest, CaptureTestTriesThreeTimesFrameRateTestOnce) {
  BenchmarkContext ctx;
  ctx.grabo.QueryDisplaySetting = FakeQuery;
  ctx.grabo.SetDisplay = FakeSetDisplay;
  ctx.grabo.GetComposition = FakeGetComposition;
  ctx.grabo.SetComposition = FakeSetComposition;
  ctx.pressel.Pressel_Init = [] { return PresselHandle{nullptr}; };  // held, never reached
  g_fake = Fake{false};
  EXPECT_EQ(speedrig::CaptureTest(ctx, 1024, 768, 32, 0, 1), speedrig::kSwitchFailed);
  EXPECT_EQ(g_fake.setDisplayCalls, 3);
  g_fake = Fake{false};
  speedrig::ResetPublishedCpuLoad();
  EXPECT_EQ(speedrig::FPSTest(ctx, 1024, 768, 32, 0, 1), speedrig::kSwitchFailed);
  EXPECT_EQ(g_fake.setDisplayCalls, 1);
  EXPECT_EQ(speedrig::PublishedCpuLoad(), 0) << "a failed switch publishes no load";
}

TEST_F(DisplayStepsTest, TheUsersSettingIsPutBack) {
  Script("mode 1280 1024 32\nmode 1024 768 32\nmode 800 600 32\n");
  BenchmarkContext ctx;
  BindGrabo(ctx);
  speedrig::BenchmarkResult result;
  int w = 0, h = 0;
  speedrig::DisplayTargets(ctx, result, w, h);
  ASSERT_EQ(speedrig::ChangeDisplayMode(ctx, w, h, 32, 5, 0), 0);
  ASSERT_EQ(backend.current.width, 1024);
  speedrig::RestoreUserDisplay(ctx);
  EXPECT_EQ(backend.current.width, 1280);
  EXPECT_EQ(backend.current.height, 1024);
  EXPECT_EQ(GetAccel(), 0);
  EXPECT_EQ(GetComposition(), 1);
}

TEST(EngineTimes, ScalingKeepsTheCountAndEveryTimeAboveZero) {
  const speedrig::EngineTimes t = speedrig::EngineTimes().Scaled(0.0001);
  EXPECT_EQ(t.captureMs, 1u);
  EXPECT_EQ(t.switchModeMs, 1u);
  EXPECT_EQ(t.jpegPolls, 75u);
  EXPECT_EQ(speedrig::EngineTimes().Scaled(0.1).jpegSleepMs, 550u);
}

}  // namespace
