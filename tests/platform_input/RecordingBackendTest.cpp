// The recording backend stands in for the display in library tests; the free
// functions must reach whichever backend is current.
#include <gtest/gtest.h>

#include "platform/input/Input.h"

using namespace plat::input;

TEST(RecordingBackend, FreeFunctionsReachTheCurrentBackend) {
  auto rec = std::make_shared<RecordingBackend>();
  auto previous = SetBackend(rec);

  Input in;
  in.type = INPUT_KEYBOARD;
  in.ki.wScan = 30;
  in.ki.dwFlags = KEYEVENTF_SCANCODE;
  EXPECT_EQ(SendInput(&in, 1), 1u);
  EXPECT_EQ(SendInput(nullptr, 0), 0u);
  ASSERT_EQ(rec->Inputs().size(), 1u);
  EXPECT_EQ(rec->Inputs()[0].ki.wScan, 30);

  rec->SetToggled(VK_CAPITAL, true);
  EXPECT_EQ(GetKeyState(VK_CAPITAL) & 1, 1);
  EXPECT_EQ(GetKeyState(VK_NUMLOCK), 0);
  rec->SetCursor({7, 9});
  Point p;
  ASSERT_TRUE(GetCursorPos(&p));
  EXPECT_EQ(p, (Point{7, 9}));

  int fired = 0;
  HookHandle h = SetKeyboardHook([&](const KeyboardHookEvent&) { ++fired; });
  ASSERT_NE(h, 0u);
  rec->FireKey({});
  EXPECT_EQ(fired, 1);
  EXPECT_TRUE(UnhookKeyboardHook(h));
  rec->FireKey({});
  EXPECT_EQ(fired, 1);
  rec->SetHookFails(true);
  EXPECT_EQ(SetKeyboardHook([](const KeyboardHookEvent&) {}), 0u);

  SetBackend(previous);
}
