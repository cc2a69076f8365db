// The CPU meter on /proc/stat fixtures, with the clocks and the process times
// injected, so that each sample's load is known.
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>

#include "../platform_win/TempHome.h"
#include "CpuMeter.h"
#include "platform/win/SystemInfo.h"

namespace {

struct FakeClock {
  uint32_t tick = 0;
  uint64_t wall = 0;
  uint64_t processKernel = 0;
  uint64_t processUser = 0;
};

class CpuMeterTest : public ::testing::Test {
 protected:
  void SetUp() override {
    stat = home.Root() + "/stat";
    plat::win::SetProcStatPath(stat);
    speedrig::CpuMeterSources s = speedrig::RealCpuMeterSources();  // its system times read the fixture
    s.processTimes = [this](uint64_t& k, uint64_t& u) {
      k = clock.processKernel;
      u = clock.processUser;
      return true;
    };
    s.wallClock = [this] { return clock.wall; };
    s.tickCount = [this] { return clock.tick; };
    speedrig::SetCpuMeterSources(&s);
    speedrig::SetCpuSamplePeriod(200);
    speedrig::ResetCpuMeter();
  }
  void TearDown() override {
    speedrig::SetCpuMeterSources(nullptr);
    speedrig::ResetCpuMeter();
    plat::win::SetProcStatPath(std::string());
  }

  // A /proc/stat whose cpu line holds these ticks, with a per-CPU line and more after it.
  void Stat(uint64_t user, uint64_t nice, uint64_t system, uint64_t idle, uint64_t iowait, uint64_t irq,
            uint64_t softirq) {
    hixtest::WriteText(stat, "cpu  " + std::to_string(user) + " " + std::to_string(nice) + " " +
                                 std::to_string(system) + " " + std::to_string(idle) + " " + std::to_string(iowait) +
                                 " " + std::to_string(irq) + " " + std::to_string(softirq) + " 0 0 0\n" +
                                 "cpu0 1 1 1 1 1 1 1 0 0 0\nintr 12345\nctxt 999\n");
  }
  // Moves the clocks on: ms of ticks and wall time, and this process's busy time.
  void Advance(uint32_t ms, uint64_t processBusy100ns = 0) {
    clock.tick += ms;
    clock.wall += uint64_t{ms} * 10000;
    clock.processUser += processBusy100ns;
  }

  hixtest::TempHome home;
  std::string stat;
  FakeClock clock;
};

TEST_F(CpuMeterTest, SamplesAverageTheLastFiveAndAreRateLimited) {
  clock.tick = 1000;
  clock.wall = 130000000000000000ULL;
  Stat(1000, 0, 500, 8000, 0, 0, 0);
  speedrig::CpuUsageInit();
  Advance(100);
  EXPECT_EQ(speedrig::CpuUsageSample(), 0) << "within the period of the set-up: the cached averages";
  EXPECT_EQ(speedrig::CpuUsagePublished(), 0);

  Advance(200);
  EXPECT_EQ(speedrig::CpuUsageSample(), 0) << "the first sample only notes the times";

  // 100 ticks: 30 user, 10 system, 60 idle, so 40 % busy; the process used 200 of 1000 ms.
  Stat(1030, 0, 510, 8060, 0, 0, 0);
  Advance(1000, 2000000);
  EXPECT_EQ(speedrig::CpuUsageSample(), 20);
  EXPECT_EQ(speedrig::CpuUsagePublished(), 40);

  Stat(1030, 0, 600, 8060, 0, 0, 0);  // would be 100 %, but comes too soon
  Advance(200);
  EXPECT_EQ(speedrig::CpuUsageSample(), 20);
  EXPECT_EQ(speedrig::CpuUsagePublished(), 40);

  // Nice time counts as user work, I/O wait as idle, interrupts as kernel work:
  // since the last sample 20 nice + 20 irq + 20 softirq + 10 system, 10 idle + 20 iowait: 70 %.
  Stat(1030, 20, 520, 8070, 20, 20, 20);
  Advance(1);
  EXPECT_EQ(speedrig::CpuUsageSample(), 10) << "the process was idle: (20 + 0) / 2";
  EXPECT_EQ(speedrig::CpuUsagePublished(), (40 + 70) / 2);

  // Three more samples of 0 % and one of 100 %: the ring then holds 70, 0, 0, 0, 100 with the 40 gone.
  uint64_t idle = 8070;
  for (int i = 0; i < 3; ++i) {
    Stat(1030, 20, 520, idle += 50, 20, 20, 20);
    Advance(300);
    speedrig::CpuUsageSample();
  }
  EXPECT_EQ(speedrig::CpuUsagePublished(), (40 + 70) / 5);
  Stat(1080, 20, 520, idle, 20, 20, 20);
  Advance(300);
  speedrig::CpuUsageSample();
  EXPECT_EQ(speedrig::CpuUsagePublished(), (70 + 0 + 0 + 0 + 100) / 5);
}

TEST_F(CpuMeterTest, StateCarriesOverAndTheTickWraps) {
  clock.tick = 0xFFFFFF00u;
  Stat(0, 0, 0, 100, 0, 0, 0);
  speedrig::CpuUsageInit();
  Advance(300);  // the tick count wraps past 32 bits: still 300 ms
  speedrig::CpuUsageSample();
  speedrig::CpuUsageTerm();

  // A later test: the meter compares with the last sample of the one before.
  Stat(50, 0, 0, 150, 0, 0, 0);
  speedrig::CpuUsageInit();
  Advance(50);
  EXPECT_EQ(speedrig::CpuUsageSample(), 0) << "just after the set-up: cached";
  Advance(200);

  speedrig::CpuUsageSample();
  EXPECT_EQ(speedrig::CpuUsagePublished(), 50);
}

TEST_F(CpuMeterTest, UnreadableOrBackwardTimesGiveNoLoad) {
  Stat(100, 0, 100, 1000, 50, 0, 0);
  speedrig::CpuUsageInit();
  Advance(300);
  speedrig::CpuUsageSample();
  // The I/O wait part of the idle time went down: the step counts as nothing, not as a wrap.
  Stat(150, 0, 100, 1000, 40, 0, 0);
  Advance(300);
  speedrig::CpuUsageSample();
  EXPECT_EQ(speedrig::CpuUsagePublished(), 100) << "only the 50 user ticks count";

  hixtest::WriteText(stat, "no cpu line here\n");
  Advance(300);
  speedrig::CpuUsageSample();
  EXPECT_EQ(speedrig::CpuUsagePublished(), (100 + 0) / 2) << "times that cannot be read count as 0";
}

TEST(ProcStat, CpuLineParsing) {
  struct Case {
    const char* why;
    const char* text;
    bool ok;
    uint64_t idle, kernel, user;  // in ticks
  } cases[] = {
      {"all fields", "cpu  1 2 3 4 5 6 7 8 9 10\n", true, 4 + 5, 3 + 6 + 7 + 4 + 5, 1 + 2},
      {"an old kernel's four fields", "cpu 10 20 30 40\n", true, 40, 30 + 40, 30},
      {"per-CPU lines are not the total", "cpu0 1 1 1 1\ncpu 0 0 1 2\n", true, 2, 3, 0},
      {"no total line", "cpu0 1 2 3 4\nintr 1\n", false, 0, 0, 0},
      {"too few fields", "cpu 1 2 3\n", false, 0, 0, 0},
  };
  for (const Case& c : cases) {
    plat::win::SystemTimes t;
    EXPECT_EQ(plat::win::ParseProcStat(c.text, 100, t), c.ok) << c.why;
    if (!c.ok) continue;
    EXPECT_EQ(t.idle, c.idle * 100000) << c.why;
    EXPECT_EQ(t.kernel, c.kernel * 100000) << c.why;
    EXPECT_EQ(t.user, c.user * 100000) << c.why;
  }
  plat::win::SystemTimes real;
  ASSERT_TRUE(plat::win::GetSystemTimes(real));
  EXPECT_GE(real.kernel, real.idle) << "the kernel time includes the idle time";
}

}  // namespace
