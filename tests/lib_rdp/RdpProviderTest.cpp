// Keyboard, mouse and text events of the emulated receiver reach a private
// Xvfb as the right X events through the remote-input class, for receivers of
// several protocol versions; lock-key requests and lock-key changes made with
// xdotool come back to the receiver as lock-key records.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

#include "../lib_facade/FacadeFixture.h"
#include "InputEvents.h"
#include "QlRdpProvider.h"
#include "platform/input/Input.h"
#include "platform/win/Module.h"
#include "platform/win/Text.h"
// clang-format off
#include "../platform_input/XEventWindow.h"
#include <X11/keysym.h>
// clang-format on
#undef ReplayKeyboard  // X names an event mode so

using facadetest::Addr;
using facadetest::MakeReceiver;
using hixemu::ReceiverProfile;

namespace {

const char* kHost = "127.0.0.1";

class Conn : public QlRdpProvider {
 public:
  Conn() { SetTimeoutDivisor(10); }
};

std::vector<std::string> LockRecords(hixemu::ReceiverEmulator& rx) {
  std::vector<std::string> out;
  for (const auto& r : rx.Command().Peer().Frames())
    if (r.code == hixemu::kLockKeyRecord) out.push_back(r.data);
  return out;
}

bool HaveXdotool() { return std::system("command -v xdotool >/dev/null 2>&1") == 0; }

struct Version {
  const char* name;
  uint16_t version;
  bool lockKeys;  // 0x11D on
};

class RdpReplay : public ::testing::TestWithParam<Version> {
 protected:
  void SetUp() override {
    ASSERT_TRUE(window.ok());
    ReceiverProfile profile;
    profile.version = GetParam().version;
    rx = MakeReceiver(kHost, profile);
    rx->AcceptLogin("user", "1234");
    ASSERT_EQ(conn.SetLog(log.Path(), LOG_DEBUG, false), 0);
    ASSERT_EQ(conn.Login(Addr(kHost), "user", "1234"), 0);
    ASSERT_TRUE(conn.LoggedIn());
  }
  void TearDown() override {
    conn.Logout();
    EXPECT_FALSE(conn.LoggedIn());
  }
  bool LogHas(const std::string& text, int timeoutMs = 5000) {
    return window.WaitFor([&](const std::vector<SeenEvent>&) { return log.Text().find(text) != std::string::npos; },
                          timeoutMs);
  }

  XEventWindow window;
  facadetest::TempLog log;
  std::unique_ptr<hixemu::ReceiverEmulator> rx;
  Conn conn;
};

TEST_P(RdpReplay, KeysPointerAndTextArriveAsXEvents) {
  window.Clear();
  rx->SendEvent(hixemu::kKeyboardEvent, hixemu::KeyboardEventParams(hixemu::kEvKey, 30, 1));
  rx->SendEvent(hixemu::kKeyboardEvent, hixemu::KeyboardEventParams(hixemu::kEvKey, 30, 0));
  rx->SendEvent(hixemu::kKeyboardEvent, hixemu::KeyboardEventParams(hixemu::kEvKey, 103, 1));
  rx->SendEvent(hixemu::kKeyboardEvent, hixemu::KeyboardEventParams(hixemu::kEvKey, 103, 0));
  ASSERT_TRUE(window.WaitCount({KeyPress, KeyRelease}, 4));
  auto keys = window.Of({KeyPress, KeyRelease});
  ASSERT_EQ(keys.size(), 4u);
  EXPECT_EQ(keys[0].type, KeyPress);
  EXPECT_EQ(keys[0].keysym, KeySym(XK_a));
  EXPECT_EQ(keys[1].type, KeyRelease);
  EXPECT_EQ(keys[2].keysym, KeySym(XK_Up));
  EXPECT_TRUE(LogHas("OnKeyboardCommand 1 30 1"));

  window.Clear();
  window.Warp(300, 300);
  rx->SendEvent(hixemu::kMouseEvent, hixemu::MouseEventParams(0x08, 4, 2, 0));
  rx->SendEvent(hixemu::kMouseEvent, hixemu::MouseEventParams(0x09, 0, 0, 0));
  rx->SendEvent(hixemu::kMouseEvent, hixemu::MouseEventParams(0x08, 0, 0, -1));
  ASSERT_TRUE(window.WaitCount({ButtonPress, ButtonRelease}, 4));
  auto buttons = window.Of({ButtonPress, ButtonRelease});
  EXPECT_EQ(buttons[0].detail, 1u);
  EXPECT_EQ(buttons[0].type, ButtonPress);
  EXPECT_EQ(buttons[0].x_root, 304);
  EXPECT_EQ(buttons[0].y_root, 298);
  EXPECT_EQ(buttons[1].type, ButtonRelease);
  EXPECT_EQ(buttons[2].detail, 4u);  // wheel byte -1: away from the user
  EXPECT_TRUE(LogHas("OnMouseCommand 0x09 0 0 0x00"));

  window.Clear();
  rx->SendEvent(hixemu::kTextEvent, hixemu::TextEventParams(u"Z\u00FC!?", 3));
  ASSERT_TRUE(window.WaitCount({KeyRelease}, 3));
  auto presses = window.Of({KeyPress});
  ASSERT_EQ(presses.size(), 3u);  // the fourth unit is beyond the count
  EXPECT_EQ(presses[0].keysym, KeySym(XK_Z));
  EXPECT_EQ(presses[1].keysym, KeySym(XK_udiaeresis));
  EXPECT_EQ(presses[2].keysym, KeySym(XK_exclam));

  // An absolute pair moves the pointer once both coordinates came.
  rx->SendEvent(hixemu::kKeyboardEvent, hixemu::KeyboardEventParams(hixemu::kEvAbs, 0, 32768));
  rx->SendEvent(hixemu::kKeyboardEvent, hixemu::KeyboardEventParams(hixemu::kEvAbs, 1, 32768));
  EXPECT_TRUE(window.WaitFor([&](const std::vector<SeenEvent>&) {
    plat::input::Point p;
    return plat::input::GetCursorPos(&p) && p.x == window.width / 2 && p.y == window.height / 2;
  }));
}

TEST_P(RdpReplay, LockKeyRequestsAreAnsweredFrom0x11DOn) {
  rx->SendEvent(hixemu::kKeyboardEvent, hixemu::LockKeyRequestParams());
  ASSERT_TRUE(LogHas("OnKeyboardCommand 17 0 0"));
  if (!GetParam().lockKeys) {
    // A key sent after the request on the same channel: once it arrives the
    // request has been handled, and nothing came of it.
    rx->SendEvent(hixemu::kKeyboardEvent, hixemu::KeyboardEventParams(hixemu::kEvKey, 57, 1));
    rx->SendEvent(hixemu::kKeyboardEvent, hixemu::KeyboardEventParams(hixemu::kEvKey, 57, 0));
    ASSERT_TRUE(window.WaitCount({KeyRelease}, 1));
    EXPECT_TRUE(LockRecords(*rx).empty());
    EXPECT_EQ(window.Of({KeyPress}).size(), 1u) << "the request is not replayed as a key";
    return;
  }
  ASSERT_TRUE(window.WaitFor([&](const std::vector<SeenEvent>&) { return LockRecords(*rx).size() >= 3; }));
  auto records = LockRecords(*rx);
  ASSERT_EQ(records.size(), 3u);
  const int vks[] = {plat::input::VK_NUMLOCK, plat::input::VK_CAPITAL, plat::input::VK_SCROLL};
  for (int i = 0; i < 3; ++i) {
    ASSERT_EQ(records[i].size(), 3u);
    EXPECT_EQ(records[i][0], 0x11);
    EXPECT_EQ(records[i][1], i);
    EXPECT_EQ(records[i][2], plat::input::GetKeyState(vks[i]) & 1) << i;
  }
  if (!HaveXdotool()) return;
  // The receiver asks again after the user toggled Num Lock.
  const int num = records[0][2];
  ASSERT_EQ(std::system("xdotool key Num_Lock"), 0);
  rx->SendEvent(hixemu::kKeyboardEvent, hixemu::LockKeyRequestParams());
  ASSERT_TRUE(window.WaitFor([&](const std::vector<SeenEvent>&) { return LockRecords(*rx).size() >= 6; }));
  EXPECT_EQ(LockRecords(*rx)[3][2], num ^ 1);
  ASSERT_EQ(std::system("xdotool key Num_Lock"), 0);
}

INSTANTIATE_TEST_SUITE_P(Versions, RdpReplay,
                         ::testing::Values(Version{"v11C", 0x11C, false}, Version{"v11D", 0x11D, true},
                                           Version{"v121", 0x121, true}),
                         [](const ::testing::TestParamInfo<Version>& info) { return std::string(info.param.name); });

TEST(RdpSupervisor, ASupervisorLoginReplaysToo) {
  XEventWindow window;
  ASSERT_TRUE(window.ok());
  auto rx = MakeReceiver(kHost, ReceiverProfile{});
  rx->SetSupervisorPassword("s3cret-super");
  rx->AcceptLogin("supervisor", HixClient::GetDefaultLoginCode());
  Conn conn;
  ASSERT_EQ(conn.SupervisorLogin(Addr(kHost), "s3cret-super"), 0);
  EXPECT_TRUE(conn.LoggedIn());
  window.Clear();
  rx->SendEvent(hixemu::kKeyboardEvent, hixemu::KeyboardEventParams(hixemu::kEvKey, 48, 1));
  rx->SendEvent(hixemu::kKeyboardEvent, hixemu::KeyboardEventParams(hixemu::kEvKey, 48, 0));
  ASSERT_TRUE(window.WaitCount({KeyPress, KeyRelease}, 2));
  EXPECT_EQ(window.Of({KeyPress})[0].keysym, KeySym(XK_b));
  conn.Logout();
  EXPECT_FALSE(conn.LoggedIn());
}

class RdpProjection : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(window.ok());
    const char* bin = std::getenv("HIX_BIN_DIR");
    plat::win::SetProgramFolder(bin ? bin : ".");
  }
  void TearDown() override { plat::win::SetProgramFolder(""); }
  XEventWindow window;
};

TEST_F(RdpProjection, AWholeScreenStartSendsLockKeysAndWatchesThemUntilStop) {
  if (!HaveXdotool()) GTEST_SKIP() << "no xdotool";
  ReceiverProfile profile;
  profile.version = 0x11D;
  profile.formats = {2};
  auto rx = MakeReceiver(kHost, profile);
  rx->AcceptLogin("user", "1234");
  Conn conn;
  ASSERT_EQ(conn.Login(Addr(kHost), "user", "1234"), 0);
  ASSERT_GE(conn.StartPlayImage(HixClient::kSplitFull), 0) << plat::win::ToNarrow(conn.GetErrorString());
  EXPECT_NE(conn.LockKeyTimerId(), 0u);
  auto wait = [&](size_t n) {
    return window.WaitFor([&](const std::vector<SeenEvent>&) { return LockRecords(*rx).size() >= n; });
  };
  ASSERT_TRUE(wait(3));
  const int num = LockRecords(*rx)[0][2];
  // The timer notices the change within its period.
  ASSERT_EQ(std::system("xdotool key Num_Lock"), 0);
  ASSERT_TRUE(wait(4));
  EXPECT_EQ(LockRecords(*rx)[3], (std::string{0x11, 0, static_cast<char>(num ^ 1)}));

  // The projection is watched for local activity while it runs.
  EXPECT_EQ(ActivityMonitor::Process().Count(), 1u);
  EXPECT_TRUE(ActivityMonitor::Process().HookInstalled());

  // Stopping kills the timer (a killed timer runs no more) and the watch.
  EXPECT_GE(conn.StopPlayImage(), 0);
  EXPECT_EQ(conn.LockKeyTimerId(), 0u);
  EXPECT_EQ(ActivityMonitor::Process().Count(), 0u);
  EXPECT_FALSE(ActivityMonitor::Process().HookInstalled());
  ASSERT_EQ(std::system("xdotool key Num_Lock"), 0);
  conn.Logout();
}

}  // namespace
