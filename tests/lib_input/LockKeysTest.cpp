// Lock-key records: what is sent, when, and that a cleared connection gets nothing.
#include <array>
#include <vector>

#include "LockKeyReporter.h"
#include "PeriodicTimer.h"
#include "RecordingInput.h"

using namespace plat::input;

namespace {

class LockKeys : public RecordingInput {
 protected:
  LockKeyReporter reporter;
  std::vector<std::array<uint8_t, 4>> sent;
  LockKeyReporter::Sender Sender() {
    return [this](const uint8_t* b, int n) {
      EXPECT_EQ(n, 4);
      sent.push_back({b[0], b[1], b[2], b[3]});
      return n;
    };
  }
};

TEST_F(LockKeys, SendLockKeysSendsAllThreeInOrderNumCapsScroll) {
  int owner = 0;
  reporter.SendLockKeys();  // no connection yet
  EXPECT_TRUE(sent.empty());
  reporter.SetConnection(&owner, Sender());
  rec->SetToggled(VK_CAPITAL, true);
  rec->SetKeyState(VK_NUMLOCK, static_cast<int16_t>(0x8000));  // held, not toggled
  reporter.SendLockKeys();
  using R = std::array<uint8_t, 4>;
  ASSERT_EQ(sent.size(), 3u);
  EXPECT_EQ(sent[0], (R{0xF4, 0x11, 0, 0}));
  EXPECT_EQ(sent[1], (R{0xF4, 0x11, 1, 1}));
  EXPECT_EQ(sent[2], (R{0xF4, 0x11, 2, 0}));
  EXPECT_EQ(reporter.LastStates(), (std::array<int, 3>{0, 1, 0}));
}

TEST_F(LockKeys, TimerSendsOnlyTheKeysThatChanged) {
  int owner = 0;
  reporter.SetConnection(&owner, Sender());
  reporter.LockKeyTimerProc();
  EXPECT_TRUE(sent.empty());
  rec->SetToggled(VK_NUMLOCK, true);
  rec->SetToggled(VK_SCROLL, true);
  reporter.LockKeyTimerProc();
  using R = std::array<uint8_t, 4>;
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(sent[0], (R{0xF4, 0x11, 0, 1}));
  EXPECT_EQ(sent[1], (R{0xF4, 0x11, 2, 1}));
  sent.clear();
  reporter.LockKeyTimerProc();
  EXPECT_TRUE(sent.empty());
  rec->SetToggled(VK_SCROLL, false);
  reporter.LockKeyTimerProc();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0], (R{0xF4, 0x11, 2, 0}));
}

TEST_F(LockKeys, OnlyItsOwnerClearsTheConnection) {
  int a = 0, b = 0;
  reporter.SetConnection(&a, Sender());
  reporter.ClearConnection(&b);
  EXPECT_EQ(reporter.Connection(), &a);
  reporter.SendLockKeys();
  EXPECT_EQ(sent.size(), 3u);
  reporter.ClearConnection(&a);
  EXPECT_EQ(reporter.Connection(), nullptr);
  rec->SetToggled(VK_CAPITAL, true);
  reporter.LockKeyTimerProc();
  reporter.SendLockKeys();
  EXPECT_EQ(sent.size(), 3u);
}

TEST(PeriodicTimerTest, RunsUntilKilledAndNeverAfter) {
  PeriodicTimer timer;
  EXPECT_EQ(timer.Id(), 0u);
  std::mutex lock;
  std::condition_variable cv;
  int runs = 0;
  uint32_t id = timer.Start(5, [&] {
    std::lock_guard<std::mutex> g(lock);
    ++runs;
    cv.notify_all();
  });
  EXPECT_NE(id, 0u);
  EXPECT_EQ(timer.Id(), id);
  {
    std::unique_lock<std::mutex> g(lock);
    ASSERT_TRUE(cv.wait_for(g, std::chrono::seconds(10), [&] { return runs >= 3; }));
  }
  timer.Kill();
  EXPECT_EQ(timer.Id(), 0u);
  int after;
  {
    std::lock_guard<std::mutex> g(lock);
    after = runs;
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(30));  // would give a live timer several passes
  std::lock_guard<std::mutex> g(lock);
  EXPECT_EQ(runs, after);
}

TEST(PeriodicTimerTest, CanBeKilledFromItsOwnFunction) {
  PeriodicTimer timer;
  std::atomic<int> runs{0};
  timer.Start(1, [&] {
    ++runs;
    timer.Kill();
  });
  for (int i = 0; i < 2000 && runs == 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  EXPECT_EQ(timer.Id(), 0u);
  timer.Kill();  // joins the ended thread
  EXPECT_EQ(runs.load(), 1);
}

}  // namespace
