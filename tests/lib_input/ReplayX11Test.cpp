// The receiver's input events, replayed onto a private Xvfb: what an X client
// receives, and lock keys and local keys seen back through the display.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <mutex>

#include <X11/XF86keysym.h>
#include <X11/keysym.h>

#include "ActivityMonitor.h"
#include "LockKeyReporter.h"
#include "RemoteInputReplay.h"
#include "platform/input/Input.h"
// clang-format off
#include "../platform_input/XEventWindow.h"
// clang-format on
// X names an event mode so.
#undef ReplayKeyboard

namespace {

std::vector<uint8_t> KeyEvent(uint16_t type, uint16_t code, int32_t value) {
  std::vector<uint8_t> b(RemoteInputEvent::kKeyboardSize, 0);
  b[8] = type & 0xFF;
  b[9] = type >> 8;
  b[10] = code & 0xFF;
  b[11] = code >> 8;
  for (int i = 0; i < 4; ++i) b[12 + i] = static_cast<uint8_t>(uint32_t(value) >> (8 * i));
  return b;
}

class ReplayX11 : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NE(std::getenv("DISPLAY"), nullptr);
    ASSERT_TRUE(window.ok());
    previous = plat::input::SetBackend(plat::input::MakeX11Backend());
  }
  void TearDown() override { plat::input::SetBackend(previous); }
  XEventWindow window;
  RemoteInputReplay replay;
  std::shared_ptr<plat::input::Backend> previous;
};

TEST_F(ReplayX11, ReceiverKeyNumbersArriveAsTheirKeys) {
  struct Case {
    uint16_t key;
    KeySym sym;
  };
  const Case cases[] = {{30, XK_a}, {28, XK_Return}, {103, XK_Up}, {108, XK_Down}, {96, XK_KP_Enter},
                        {113, XF86XK_AudioMute}, {115, XF86XK_AudioRaiseVolume}, {125, XK_Super_L}, {59, XK_F1}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.key);
    window.Clear();
    auto down = KeyEvent(1, c.key, 1), repeat = KeyEvent(1, c.key, 2), up = KeyEvent(1, c.key, 0);
    replay.ReplayKeyboard(down.data(), down.size());
    replay.ReplayKeyboard(repeat.data(), repeat.size());
    replay.ReplayKeyboard(up.data(), up.size());
    // The repeat arrives as X shows its own: a release and a press.
    ASSERT_TRUE(window.WaitCount({KeyPress, KeyRelease}, 4));
    auto keys = window.Of({KeyPress, KeyRelease});
    ASSERT_EQ(keys.size(), 4u);
    const int types[] = {KeyPress, KeyRelease, KeyPress, KeyRelease};
    for (size_t i = 0; i < 4; ++i) {
      EXPECT_EQ(keys[i].type, types[i]) << i;
      EXPECT_EQ(keys[i].keysym, c.sym) << i;
    }
  }
}

TEST_F(ReplayX11, TextArrivesAsItsCharactersAndNoKeyStaysDown) {
  const std::u16string text = u"Hé€x";
  std::vector<uint8_t> ev(RemoteInputEvent::kTextHeader, 0);
  uint16_t n = 3, bytes = static_cast<uint16_t>(text.size() * 2);
  std::memcpy(&ev[0], &n, 2);
  std::memcpy(&ev[2], &bytes, 2);
  for (char16_t u : text) {
    ev.push_back(u & 0xFF);
    ev.push_back(u >> 8);
  }
  window.Clear();
  replay.TypeString(ev.data(), ev.size());
  ASSERT_TRUE(window.WaitCount({KeyRelease}, 3));
  auto presses = window.Of({KeyPress});
  ASSERT_EQ(presses.size(), 3u);  // n = 3: the "x" is not typed
  EXPECT_EQ(presses[0].keysym, XK_H);
  EXPECT_EQ(presses[1].keysym, XK_eacute);
  EXPECT_EQ(presses[2].keysym, KeySym(0x010020AC));
  EXPECT_EQ(window.Of({KeyRelease}).size(), 3u);
  char keys[32];
  XQueryKeymap(window.dpy, keys);
  for (char k : keys) EXPECT_EQ(k, 0);
}

TEST_F(ReplayX11, MouseReportsAndAbsolutePairsMoveAndClick) {
  window.Warp(200, 200);
  auto report = [&](uint8_t b, int8_t dx, int8_t dy, int8_t w) {
    uint8_t r[7] = {b, static_cast<uint8_t>(dx), static_cast<uint8_t>(dy), static_cast<uint8_t>(w), 0, 0, 0};
    replay.ReplayMouse(r, sizeof r);
  };
  window.Clear();
  report(0x08, 3, 2, 0);  // right 3, up 2
  plat::input::Point p;
  ASSERT_TRUE(plat::input::GetCursorPos(&p));
  EXPECT_EQ(p, (plat::input::Point{203, 198}));
  report(0x09, 0, 0, 0);
  report(0x08, 0, 0, 0);
  report(0x0A, 0, 0, 0);
  report(0x08, 0, 0, 1);  // right released, wheel one notch towards the user
  ASSERT_TRUE(window.WaitCount({ButtonPress, ButtonRelease}, 6));
  auto b = window.Of({ButtonPress, ButtonRelease});
  ASSERT_EQ(b.size(), 6u);
  const std::pair<int, unsigned> expect[] = {{ButtonPress, 1},   {ButtonRelease, 1}, {ButtonPress, 3},
                                             {ButtonRelease, 3}, {ButtonPress, 5},   {ButtonRelease, 5}};
  for (size_t i = 0; i < 6; ++i) {
    EXPECT_EQ(b[i].type, expect[i].first) << i;
    EXPECT_EQ(b[i].detail, expect[i].second) << i;
  }

  auto x = KeyEvent(3, 0, 32768), y = KeyEvent(3, 1, 16384);
  replay.ReplayKeyboard(x.data(), x.size());
  ASSERT_TRUE(plat::input::GetCursorPos(&p));
  EXPECT_EQ(p, (plat::input::Point{203, 198}));  // x alone moves nothing
  replay.ReplayKeyboard(y.data(), y.size());
  ASSERT_TRUE(plat::input::GetCursorPos(&p));
  EXPECT_EQ(p, (plat::input::Point{window.width / 2, window.height / 4}));
}

TEST_F(ReplayX11, LockKeyChangesOnTheDisplayBecomeRecords) {
  if (std::system("command -v xdotool >/dev/null 2>&1") != 0) GTEST_SKIP() << "no xdotool";
  LockKeyReporter reporter;
  std::vector<std::array<uint8_t, 4>> sent;
  int owner = 0;
  reporter.SetConnection(&owner, [&](const uint8_t* b, int) {
    sent.push_back({b[0], b[1], b[2], b[3]});
    return 4;
  });
  reporter.SendLockKeys();
  ASSERT_EQ(sent.size(), 3u);
  const int num = sent[0][3], caps = sent[1][3];
  sent.clear();
  ASSERT_EQ(std::system("xdotool key Num_Lock"), 0);
  reporter.LockKeyTimerProc();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0], (std::array<uint8_t, 4>{0xF4, 0x11, 0, static_cast<uint8_t>(num ^ 1)}));
  sent.clear();
  // Two keys changed in one period: both, in the order Num, Caps.
  ASSERT_EQ(std::system("xdotool key Caps_Lock key Num_Lock"), 0);
  reporter.LockKeyTimerProc();
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(sent[0], (std::array<uint8_t, 4>{0xF4, 0x11, 0, static_cast<uint8_t>(num)}));
  EXPECT_EQ(sent[1], (std::array<uint8_t, 4>{0xF4, 0x11, 1, static_cast<uint8_t>(caps ^ 1)}));
  ASSERT_EQ(std::system("xdotool key Caps_Lock"), 0);
}

TEST_F(ReplayX11, ALocalKeySetsTheSmallWindowThroughTheHook) {
  if (std::system("command -v xdotool >/dev/null 2>&1") != 0) GTEST_SKIP() << "no xdotool";
  std::mutex lock;
  std::vector<int> windows;
  ActivityTarget t;
  t.preBufWindow = [] { return 14; };
  t.setAckWindow = [&](int w) {
    std::lock_guard<std::mutex> g(lock);
    windows.push_back(w);
  };
  ActivityMonitor monitor(ActivityMonitor::Clock(), 3600 * 1000);
  int connection = 0;
  ASSERT_EQ(monitor.Register(&connection, t, 1000), 0);
  ASSERT_TRUE(monitor.HookInstalled());
  ASSERT_EQ(std::system("xdotool key space"), 0);
  auto seen = [&] {
    std::lock_guard<std::mutex> g(lock);
    return windows.size();
  };
  EXPECT_TRUE(window.WaitFor([&](const std::vector<SeenEvent>&) { return seen() >= 2; }));
  {
    std::lock_guard<std::mutex> g(lock);
    ASSERT_FALSE(windows.empty());
    EXPECT_EQ(windows[0], 16);
  }
  monitor.Unregister(&connection);
  EXPECT_FALSE(monitor.HookInstalled());
}

}  // namespace
