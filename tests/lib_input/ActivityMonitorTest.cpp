// The activity monitor on a fake clock: the windows it sets, when it sends the
// pre-buffer time, and its life with the hook and the thread.
#include <atomic>
#include <condition_variable>
#include <thread>
#include <vector>

#include "ActivityMonitor.h"
#include "RecordingInput.h"

using namespace plat::input;

namespace {

// One connection as the monitor sees it.
struct FakeConnection {
  bool lowers = false;
  int base = 0;
  std::vector<int> windows;
  std::vector<uint16_t> preBufSent;
  ActivityTarget Target() {
    return ActivityTarget{[this] { return lowers; }, [this] { return base; },
                          [this](uint16_t ms) { preBufSent.push_back(ms); }, [this](int w) { windows.push_back(w); }};
  }
};

class Monitor : public RecordingInput {
 protected:
  uint32_t now = 1000000;
  // A long period: the tests run the passes themselves.
  ActivityMonitor monitor{[this] { return now; }, 3600 * 1000};
};

TEST(ActivityWindow, ValuesByIdleTimeAndReceiver) {
  struct Case {
    uint32_t idle;
    int base;
    bool lowers;
    int window;
    bool restore;
  };
  const Case cases[] = {
      {0, 0, false, 2, false},       {1999, 0, false, 2, false},    {2000, 0, false, 3, false},
      {3999, 14, false, 17, false},  {4000, 14, false, 18, false},  {4001, 14, false, 18, false},
      {100000, 100, false, 104, false}, {0, 14, true, 16, false},   {2500, 14, true, 17, false},
      {4000, 14, true, 18, false},   {4001, 14, true, 18, true},    {0xFFFFFFFFu, 0, true, 4, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << "idle " << c.idle << " base " << c.base << " lowers " << c.lowers);
    EXPECT_EQ(ActivityMonitor::WindowFor(c.idle, c.base, c.lowers), c.window);
    EXPECT_EQ(ActivityMonitor::RestoresPreBuf(c.idle, c.lowers), c.restore);
  }
}

TEST_F(Monitor, PassesFollowTheLastKeyOrPointerMovement) {
  FakeConnection old, recent;
  old.base = 100;
  recent.base = 14;
  recent.lowers = true;
  ASSERT_EQ(monitor.Register(&old, old.Target(), 1000), 0);
  ASSERT_EQ(monitor.Register(&recent, recent.Target(), 700), 0);
  EXPECT_TRUE(monitor.HookInstalled());
  EXPECT_TRUE(monitor.Running());

  // Registering forgets earlier activity: the PC counts as idle for long.
  monitor.Tick();
  EXPECT_EQ(old.windows.back(), 104);
  EXPECT_EQ(recent.windows.back(), 18);
  EXPECT_EQ(recent.preBufSent, (std::vector<uint16_t>{700}));
  EXPECT_TRUE(old.preBufSent.empty());

  // A local key: the hook sets base + 2 at once.
  rec->FireKey({});
  EXPECT_EQ(old.windows.back(), 102);
  EXPECT_EQ(recent.windows.back(), 16);
  EXPECT_EQ(monitor.LastActivity(), now);

  const struct {
    uint32_t after;
    int oldWindow, recentWindow;
    size_t preBufSends;
  } steps[] = {{100, 102, 16, 1}, {2000, 103, 17, 1}, {4000, 104, 18, 1}, {4001, 104, 18, 2}};
  const uint32_t keyAt = now;
  for (const auto& s : steps) {
    SCOPED_TRACE(s.after);
    now = keyAt + s.after;
    monitor.Tick();
    EXPECT_EQ(old.windows.back(), s.oldWindow);
    EXPECT_EQ(recent.windows.back(), s.recentWindow);
    EXPECT_EQ(recent.preBufSent.size(), s.preBufSends);
  }

  // The pointer moved: activity again.
  rec->SetCursor({5, 5});
  now += 10;
  monitor.Tick();
  EXPECT_EQ(old.windows.back(), 102);
  EXPECT_EQ(recent.windows.back(), 16);
  now += 2500;
  monitor.Tick();  // the cursor stayed
  EXPECT_EQ(old.windows.back(), 103);

  monitor.Unregister(&old);
  monitor.Unregister(&recent);
  EXPECT_FALSE(monitor.HookInstalled());
  EXPECT_FALSE(monitor.Running());
  EXPECT_FALSE(rec->HookInstalled());
}

TEST_F(Monitor, IdleTimeSurvivesTheTickCountWrapping) {
  FakeConnection c;
  ASSERT_EQ(monitor.Register(&c, c.Target(), 0), 0);
  now = 0xFFFFFF00u;
  rec->FireKey({});
  now = 0x00000100u;  // 512 ms later
  monitor.Tick();
  EXPECT_EQ(c.windows.back(), 2);
  monitor.Unregister(&c);
}

TEST_F(Monitor, RegisterFailuresAndTheRegistryAsASet) {
  FakeConnection c;
  rec->SetConsoleWindow(true);
  EXPECT_EQ(monitor.Register(&c, c.Target(), 0), ActivityMonitor::kConsoleProgram);
  rec->SetConsoleWindow(false);
  rec->SetHookFails(true);
  EXPECT_EQ(monitor.Register(&c, c.Target(), 0), ActivityMonitor::kHookFailed);
  EXPECT_FALSE(monitor.Running());
  EXPECT_EQ(monitor.Count(), 0u);
  rec->SetHookFails(false);

  ASSERT_EQ(monitor.Register(&c, c.Target(), 500), 0);
  ASSERT_EQ(monitor.Register(&c, c.Target(), 500), 0);
  EXPECT_EQ(monitor.Count(), 1u);
  ASSERT_EQ(monitor.Register(&c, c.Target(), 900), 0);
  EXPECT_EQ(monitor.Count(), 2u);
  EXPECT_EQ(rec->HookInstallCount(), 1);  // one hook for all
  monitor.Unregister(&c);
  EXPECT_EQ(monitor.Count(), 1u);
  EXPECT_TRUE(monitor.HookInstalled());
  monitor.Unregister(&c);
  EXPECT_EQ(monitor.Count(), 0u);
  EXPECT_FALSE(monitor.HookInstalled());
  monitor.Unregister(&c);  // nothing left: harmless
}

TEST_F(Monitor, UnregisterWaitsForAPassThatIsCallingTheConnection) {
  std::mutex lock;
  std::condition_variable cv;
  bool entered = false, release = false;
  std::atomic<bool> alive{true};
  std::atomic<int> callsAfterDeath{0};
  ActivityTarget t;
  t.setAckWindow = [&](int) {
    if (!alive) ++callsAfterDeath;
    std::unique_lock<std::mutex> g(lock);
    entered = true;
    cv.notify_all();
    cv.wait(g, [&] { return release; });
  };
  int connection;
  ASSERT_EQ(monitor.Register(&connection, t, 0), 0);
  std::thread pass([&] { monitor.Tick(); });
  {
    std::unique_lock<std::mutex> g(lock);
    cv.wait(g, [&] { return entered; });
  }
  std::atomic<bool> unregistered{false};
  std::thread stopper([&] {
    monitor.Unregister(&connection);
    unregistered = true;
    alive = false;
  });
  // The pass still runs inside the connection, so Unregister must still wait.
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_FALSE(unregistered.load());
  {
    std::lock_guard<std::mutex> g(lock);
    release = true;
  }
  cv.notify_all();
  pass.join();
  stopper.join();
  EXPECT_TRUE(unregistered.load());
  monitor.Tick();
  rec->FireKey({});
  EXPECT_EQ(callsAfterDeath.load(), 0);
}

TEST(ActivityMonitorThread, ConnectionsComeAndGoWhileTheThreadAndHookRun) {
  auto rec = std::make_shared<RecordingBackend>();
  auto previous = SetBackend(rec);
  {
    ActivityMonitor monitor(ActivityMonitor::Clock(), 1);  // real clock, 1 ms passes
    std::atomic<bool> stop{false};
    std::thread keys([&] {
      while (!stop) rec->FireKey({});
    });
    for (int round = 0; round < 200; ++round) {
      // A connection that is gone once it is unregistered; any later call is a fault.
      auto conn = std::make_unique<std::atomic<bool>>(true);
      std::atomic<int> calls{0};
      std::atomic<bool>* live = conn.get();
      ActivityTarget t;
      t.preBufWindow = [live, &calls] {
        EXPECT_TRUE(live->load());
        ++calls;
        return 0;
      };
      t.setAckWindow = [live](int) { EXPECT_TRUE(live->load()); };
      ASSERT_EQ(monitor.Register(live, t, 0), 0);
      if (round % 20 == 0) {
        for (int i = 0; i < 1000 && calls == 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
      }
      monitor.Unregister(live);
      live->store(false);
    }
    stop = true;
    keys.join();
    EXPECT_FALSE(monitor.Running());
    EXPECT_FALSE(rec->HookInstalled());
  }
  SetBackend(previous);
}

}  // namespace
