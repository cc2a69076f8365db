// The RandR display backend against the test's own Xvfb server (never a user's display).
#include <gtest/gtest.h>

#include <X11/Xlib.h>

#include <cstdlib>

#include "platform/grabo/DisplayBackend.h"
#include "platform/grabo/GraboPP.h"

namespace {

using plat::grabo::DisplayMode;

int ScreenWidth() {
  Display* dpy = XOpenDisplay(nullptr);
  if (dpy == nullptr) return -1;
  int w = DisplayWidth(dpy, DefaultScreen(dpy));
  XCloseDisplay(dpy);
  return w;
}

TEST(RandrBackend, ReadsAndSwitchesTheTestServer) {
  ASSERT_NE(std::getenv("DISPLAY"), nullptr);
  std::shared_ptr<plat::grabo::DisplayBackend> randr = plat::grabo::MakeRandrBackend();
  DisplayMode current;
  ASSERT_TRUE(randr->Current(current));
  EXPECT_EQ(current.width, 1280);
  EXPECT_EQ(current.height, 720);
  EXPECT_EQ(current.bits, 32);
  auto modes = randr->Modes();
  ASSERT_FALSE(modes.empty());
  bool listed = false;
  for (auto& m : modes) listed = listed || m == current;
  EXPECT_TRUE(listed);

  plat::grabo::ResetDisplayState();
  const auto previous = plat::grabo::SetDisplayBackend(randr);
  EXPECT_TRUE(SetDisplay(0, 1280, 720, 32));     // already so
  EXPECT_FALSE(SetDisplay(0, 1280, 720, 16));    // depth cannot change
  EXPECT_FALSE(SetDisplay(0, 4321, 1234, 32));   // not offered
  for (auto& m : modes) {
    if (m == current) continue;
    // Another size the server offers: switch, see it from another client, switch back.
    ASSERT_TRUE(SetDisplay(0, m.width, m.height, 32));
    EXPECT_EQ(ScreenWidth(), m.width);
    EXPECT_NE(RestoreAllDispSetting(), 0);
    EXPECT_EQ(ScreenWidth(), current.width);
    break;
  }
  plat::grabo::SetDisplayBackend(previous);
  plat::grabo::ResetDisplayState();
}

}  // namespace
