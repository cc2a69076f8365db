// The X11 input layer against a private Xvfb: what it injects must arrive at
// a real X client as the right events, and what it reads must follow changes
// made by other X clients.
// GoogleTest first: X's headers define macros (None, Bool) that its names collide with.
#include <gtest/gtest.h>
// clang-format off
#include <X11/XF86keysym.h>
#include <X11/XKBlib.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>
// clang-format on

#include <atomic>
#include <cstdlib>
#include <mutex>

#include "XEventWindow.h"
#include "platform/input/Input.h"

using namespace plat::input;

namespace {

Input Key(uint16_t vk, uint16_t scan, uint32_t flags) {
  Input in;
  in.type = INPUT_KEYBOARD;
  in.ki.wVk = vk;
  in.ki.wScan = scan;
  in.ki.dwFlags = flags;
  return in;
}

Input Mouse(uint32_t flags, int32_t dx = 0, int32_t dy = 0, int32_t data = 0) {
  Input in;
  in.type = INPUT_MOUSE;
  in.mi.dwFlags = flags;
  in.mi.dx = dx;
  in.mi.dy = dy;
  in.mi.mouseData = data;
  return in;
}

unsigned Send(Backend& b, const std::vector<Input>& v) {
  return b.SendInput(v.data(), static_cast<unsigned>(v.size()));
}

bool HaveXdotool() { return std::system("command -v xdotool >/dev/null 2>&1") == 0; }

class X11InputTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "runs under its own Xvfb";
    ASSERT_TRUE(window.ok());
    backend = MakeX11Backend();
  }
  XEventWindow window;
  std::shared_ptr<Backend> backend;
};

struct KeyCase {
  const char* name;
  Input input;          // a key-down; the test adds the key-up
  unsigned keycode;     // expected key code, 0 = do not check
  KeySym keysym;        // expected first-level symbol, NoSymbol = do not check
};

TEST_F(X11InputTest, KeysArriveByScanCodeExtendedScanCodeAndVirtualKey) {
  const KeyCase cases[] = {
      {"scan 30 is A", Key(0, 30, KEYEVENTF_SCANCODE), 38, XK_a},
      {"extended 0x48 is Up", Key(0, 0x48, KEYEVENTF_SCANCODE | KEYEVENTF_EXTENDEDKEY), 111, XK_Up},
      {"extended 0x1C is keypad Enter", Key(0, 0x1C, KEYEVENTF_SCANCODE | KEYEVENTF_EXTENDEDKEY), 104, XK_KP_Enter},
      {"extended 0x5B is left Windows", Key(0, 0x5B, KEYEVENTF_SCANCODE | KEYEVENTF_EXTENDEDKEY), 133, XK_Super_L},
      {"scan 200 is key 200", Key(0, 200, KEYEVENTF_SCANCODE), 208, NoSymbol},
      {"virtual key 0xAD is mute", Key(0xAD, 0, 0), 0, XF86XK_AudioMute},
      {"virtual key 0xB3 is play", Key(0xB3, 0, 0), 0, XF86XK_AudioPlay},
      {"virtual key 'Q'", Key('Q', 0, 0), 0, XK_q},
      {"virtual key Return", Key(0x0D, 0, 0), 36, XK_Return},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    window.Clear();
    Input down = c.input;
    Input up = c.input;
    up.ki.dwFlags |= KEYEVENTF_KEYUP;
    Input both[2] = {down, up};
    EXPECT_EQ(backend->SendInput(both, 2), 2u);
    ASSERT_TRUE(window.WaitCount({KeyPress, KeyRelease}, 2));
    auto keys = window.Of({KeyPress, KeyRelease});
    ASSERT_EQ(keys.size(), 2u);
    EXPECT_EQ(keys[0].type, KeyPress);
    EXPECT_EQ(keys[1].type, KeyRelease);
    EXPECT_EQ(keys[0].detail, keys[1].detail);
    if (c.keycode) {
      EXPECT_EQ(keys[0].detail, c.keycode);
    }
    if (c.keysym != NoSymbol) {
      EXPECT_EQ(keys[0].keysym, c.keysym);
    }
  }
}

TEST_F(X11InputTest, UnicodeUnitsTypeTheirCharactersWithPressAndRelease) {
  // "a", "A", e acute, the euro sign and, as a surrogate pair, a face.
  const uint16_t units[] = {0x61, 0x41, 0xE9, 0x20AC, 0xD83D, 0xDE00};
  const KeySym expect[] = {XK_a, XK_A, XK_eacute, 0x010020AC, 0x0101F600};
  std::vector<Input> inputs;
  for (uint16_t u : units) {
    inputs.push_back(Key(0, u, KEYEVENTF_UNICODE));
    inputs.push_back(Key(0, u, KEYEVENTF_UNICODE | KEYEVENTF_KEYUP));
  }
  window.Clear();
  Send(*backend, inputs);
  ASSERT_TRUE(window.WaitCount({KeyPress, KeyRelease}, 10));
  auto presses = window.Of({KeyPress});
  auto releases = window.Of({KeyRelease});
  ASSERT_EQ(presses.size(), 5u);
  ASSERT_EQ(releases.size(), 5u);
  for (size_t i = 0; i < 5; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(presses[i].keysym, expect[i]);
    EXPECT_EQ(releases[i].detail, presses[i].detail);
    // What a client types from the key: the symbol, whatever the shift level.
    XKeyEvent ev{};
    ev.type = KeyPress;
    ev.display = window.dpy;
    ev.keycode = presses[i].detail;
    ev.state = 0;
    KeySym sym = NoSymbol;
    char text[8];
    XLookupString(&ev, text, sizeof(text), &sym, nullptr);
    EXPECT_EQ(sym, expect[i]);
  }
}

TEST_F(X11InputTest, BorrowedKeysGetTheirEmptyMappingBackWhenTheBackendEnds) {
  window.Clear();
  Input omega[2] = {Key(0, 0x3A9, KEYEVENTF_UNICODE), Key(0, 0x3A9, KEYEVENTF_UNICODE | KEYEVENTF_KEYUP)};
  backend->SendInput(omega, 2);
  ASSERT_TRUE(window.WaitCount({KeyPress}, 1));
  KeyCode code = static_cast<KeyCode>(window.Of({KeyPress})[0].detail);
  EXPECT_EQ(window.Of({KeyPress})[0].keysym, KeySym(0x010003A9));
  backend.reset();
  int per = 0;
  KeySym* syms = XGetKeyboardMapping(window.dpy, code, 1, &per);
  ASSERT_NE(syms, nullptr);
  for (int i = 0; i < per; ++i) EXPECT_EQ(syms[i], NoSymbol);
  XFree(syms);
}

TEST_F(X11InputTest, ButtonsAndWheelArriveAsButtonEvents) {
  struct Case {
    const char* name;
    std::vector<Input> inputs;
    std::vector<std::pair<int, unsigned>> expect;  // (event type, button)
  };
  const Case cases[] = {
      {"left", {Mouse(MOUSEEVENTF_LEFTDOWN), Mouse(MOUSEEVENTF_LEFTUP)}, {{ButtonPress, 1}, {ButtonRelease, 1}}},
      {"right", {Mouse(MOUSEEVENTF_RIGHTDOWN), Mouse(MOUSEEVENTF_RIGHTUP)}, {{ButtonPress, 3}, {ButtonRelease, 3}}},
      {"middle", {Mouse(MOUSEEVENTF_MIDDLEDOWN | MOUSEEVENTF_MIDDLEUP)}, {{ButtonPress, 2}, {ButtonRelease, 2}}},
      {"wheel towards the user", {Mouse(MOUSEEVENTF_WHEEL, 0, 0, -240)},
       {{ButtonPress, 5}, {ButtonRelease, 5}, {ButtonPress, 5}, {ButtonRelease, 5}}},
      {"wheel away", {Mouse(MOUSEEVENTF_WHEEL, 0, 0, 120)}, {{ButtonPress, 4}, {ButtonRelease, 4}}},
      {"half notches add up", {Mouse(MOUSEEVENTF_WHEEL, 0, 0, 60), Mouse(MOUSEEVENTF_WHEEL, 0, 0, 60)},
       {{ButtonPress, 4}, {ButtonRelease, 4}}},
  };
  window.Warp(50, 50);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    window.Clear();
    Send(*backend, c.inputs);
    ASSERT_TRUE(window.WaitCount({ButtonPress, ButtonRelease}, c.expect.size()));
    auto got = window.Of({ButtonPress, ButtonRelease});
    ASSERT_EQ(got.size(), c.expect.size());
    for (size_t i = 0; i < got.size(); ++i) {
      EXPECT_EQ(got[i].type, c.expect[i].first) << i;
      EXPECT_EQ(got[i].detail, c.expect[i].second) << i;
    }
  }
}

TEST_F(X11InputTest, RelativeAndAbsoluteMovesPlaceTheCursor) {
  window.Warp(100, 100);
  Point p;
  ASSERT_TRUE(backend->GetCursorPos(&p));
  EXPECT_EQ(p, (Point{100, 100}));

  Input rel = Mouse(MOUSEEVENTF_MOVE, 3, -2);
  backend->SendInput(&rel, 1);
  ASSERT_TRUE(backend->GetCursorPos(&p));
  EXPECT_EQ(p, (Point{103, 98}));

  Input abs = Mouse(MOUSEEVENTF_MOVE | MOUSEEVENTF_ABSOLUTE, kAbsoluteRange / 2, kAbsoluteRange / 4);
  window.Clear();
  backend->SendInput(&abs, 1);
  ASSERT_TRUE(backend->GetCursorPos(&p));
  EXPECT_EQ(p, (Point{window.width / 2, window.height / 4}));
  ASSERT_TRUE(window.WaitCount({MotionNotify}, 1));
  EXPECT_EQ(window.Of({MotionNotify}).back().x_root, window.width / 2);

  // Off-screen coordinates stop at the edge.
  Input far = Mouse(MOUSEEVENTF_MOVE | MOUSEEVENTF_ABSOLUTE, 70000, -5);
  backend->SendInput(&far, 1);
  ASSERT_TRUE(backend->GetCursorPos(&p));
  EXPECT_EQ(p, (Point{window.width - 1, 0}));
}

TEST_F(X11InputTest, LockStatesFollowOtherClientsKeys) {
  if (!HaveXdotool()) GTEST_SKIP() << "xdotool is not installed";
  struct Case {
    int vk;
    const char* key;
  };
  for (const Case& c : {Case{VK_NUMLOCK, "Num_Lock"}, Case{VK_CAPITAL, "Caps_Lock"}}) {
    SCOPED_TRACE(c.key);
    const int before = backend->GetKeyState(c.vk) & 1;
    std::string cmd = std::string("xdotool key ") + c.key;
    ASSERT_EQ(std::system(cmd.c_str()), 0);
    EXPECT_EQ(backend->GetKeyState(c.vk) & 1, before ^ 1);
    ASSERT_EQ(std::system(cmd.c_str()), 0);
    EXPECT_EQ(backend->GetKeyState(c.vk) & 1, before);
  }
}

TEST_F(X11InputTest, ScrollLockIsItsIndicator) {
  // The stock keymap lets the Scroll Lock key drive no modifier; the state is
  // the keyboard's indicator, which an X client may set.
  Atom atom = XInternAtom(window.dpy, "Scroll Lock", False);
  ASSERT_TRUE(XkbSetNamedIndicator(window.dpy, atom, True, True, False, nullptr));
  XSync(window.dpy, False);
  EXPECT_EQ(backend->GetKeyState(VK_SCROLL) & 1, 1);
  ASSERT_TRUE(XkbSetNamedIndicator(window.dpy, atom, True, False, False, nullptr));
  XSync(window.dpy, False);
  EXPECT_EQ(backend->GetKeyState(VK_SCROLL) & 1, 0);
}

TEST_F(X11InputTest, KeyStateShowsAHeldKey) {
  Input down = Key(0x10, 0, 0);  // Shift
  Input up = Key(0x10, 0, KEYEVENTF_KEYUP);
  backend->SendInput(&down, 1);
  EXPECT_NE(backend->GetKeyState(0x10) & 0x8000, 0);
  backend->SendInput(&up, 1);
  EXPECT_EQ(backend->GetKeyState(0x10) & 0x8000, 0);
}

TEST_F(X11InputTest, KeyboardHookSeesEveryLocalKeyUntilRemoved) {
  std::mutex lock;
  std::vector<KeyboardHookEvent> events;
  HookHandle hook = backend->SetKeyboardHook([&](const KeyboardHookEvent& e) {
    std::lock_guard<std::mutex> g(lock);
    events.push_back(e);
  });
  ASSERT_NE(hook, 0u);
  auto count = [&] {
    std::lock_guard<std::mutex> g(lock);
    return events.size();
  };
  // A key from another program.
  if (HaveXdotool()) {
    ASSERT_EQ(std::system("xdotool key b"), 0);
    ASSERT_TRUE(window.WaitFor([&](const std::vector<SeenEvent>&) { return count() >= 2; }));
    std::lock_guard<std::mutex> g(lock);
    EXPECT_TRUE(events[0].down);
    EXPECT_FALSE(events[1].down);
    EXPECT_EQ(events[0].keycode, 56u);  // b
    EXPECT_TRUE(events[0].injected);    // xdotool types through XTEST
  }
  size_t before = count();
  Input keys[2] = {Key(0, 30, KEYEVENTF_SCANCODE), Key(0, 30, KEYEVENTF_SCANCODE | KEYEVENTF_KEYUP)};
  backend->SendInput(keys, 2);
  ASSERT_TRUE(window.WaitFor([&](const std::vector<SeenEvent>&) { return count() >= before + 2; }));

  EXPECT_TRUE(backend->UnhookKeyboardHook(hook));
  EXPECT_FALSE(backend->UnhookKeyboardHook(hook));
  before = count();
  window.Clear();
  backend->SendInput(keys, 2);
  ASSERT_TRUE(window.WaitCount({KeyRelease}, 1));
  EXPECT_EQ(count(), before);

  // And it can be installed again.
  hook = backend->SetKeyboardHook([&](const KeyboardHookEvent& e) {
    std::lock_guard<std::mutex> g(lock);
    events.push_back(e);
  });
  ASSERT_NE(hook, 0u);
  backend->SendInput(keys, 2);
  EXPECT_TRUE(window.WaitFor([&](const std::vector<SeenEvent>&) { return count() >= before + 2; }));
  EXPECT_TRUE(backend->UnhookKeyboardHook(hook));
}

TEST(X11InputNoDisplay, EveryCallFailsSoftly) {
  auto backend = MakeX11Backend(":65000");
  Input key = Key(0, 30, KEYEVENTF_SCANCODE);
  EXPECT_EQ(backend->SendInput(&key, 1), 0u);
  EXPECT_EQ(backend->GetKeyState(VK_NUMLOCK), 0);
  Point p;
  EXPECT_FALSE(backend->GetCursorPos(&p));
  EXPECT_EQ(backend->SetKeyboardHook([](const KeyboardHookEvent&) {}), 0u);
}

}  // namespace
