// The dock's widgets as the X server shows them, driven by xdotool: the
// pictures in place, the colour key and alpha, clicks, drags, states, the
// inactive caption, text placement, the speedy knob and the menu button.
// Frames are told apart by their change from frame 0 inside the widget.
#include <gtest/gtest.h>
#include <wx/timer.h>

#include "DockHost.h"

using namespace docktest;

namespace {

std::string N(int v) { return std::to_string(v); }

// The frame whose composite the widget's picture on the screen is nearest
// to, with how near it is.
std::pair<int, double> NearestFrame(Dock& dock, const CQLin& w) {
  const wxImage shown = dock.Shown(w);
  std::pair<int, double> best{-1, 1e9};
  for (int k = 0; k < (w.m_nFrames < 1 ? 1 : w.m_nFrames); ++k) {
    const double d = MeanDifference(shown, dock.Expected(w, k));
    if (d < best.second) best = {k, d};
  }
  return best;
}

TEST(DockScreen, ShowsFrameZeroOfItsButtonsAndTheDevicesInPlaceAndNoHiddenWidget) {
  Dock dock;
  SaveScreenshot("dock");
  for (const wchar_t* name : {L"QLINMAIN_EXIT_BUTTON", L"QLINMAIN_SYSMENU_BUTTON", L"QLINMAIN_MIN_BUTTON"}) {
    const CQLin& b = dock.Widget(name);
    EXPECT_EQ(b.GetDrawnArea(), SkinRect::FromSize(223, b.m_rcInParent.top, 15, 13));
    const auto nearest = NearestFrame(dock, b);
    EXPECT_EQ(nearest.first, 0) << "frame 0 of the 15 x 13 strip";
    EXPECT_LT(nearest.second, 3.0);
  }
  for (const wchar_t* name : {L"QLINMAIN_LAPTOP_IMAGE", L"QLINMAIN_TV_IMAGE", L"QLINMAIN_ROUTER_IMAGE"}) {
    const CQLin& w = dock.Widget(name);
    EXPECT_LT(MeanDifference(dock.Shown(w), dock.Expected(w, 0)), 3.0) << "in place";
    // One pixel off shows: the comparison is sharp enough to tell.
    const wxRect r = dock.ScreenRectOf(w);
    EXPECT_GT(MeanDifference(ScreenRect(r.x + 2, r.y, r.width, r.height), dock.Expected(w, 0)), 4.0);
  }
  // Hidden rows leave what lies beneath them: the reconnect button, the logo, the play buttons.
  for (const wchar_t* name : {L"QLINMAIN_RECONNECT_BUTTON", L"QLINMAIN_LOGO_IMAGE", L"QLINMAIN_PLAY_FULL_BUTTON"}) {
    const CQLin& w = dock.Widget(name);
    ASSERT_FALSE(w.m_bVisible);
    EXPECT_LT(MeanDifference(dock.Shown(w), dock.Expected(w, 0)), 3.0) << "nothing of a hidden widget shows";
  }
}

TEST(DockScreen, TheRoutersMagentaShowsTheDockAndAHalfTransparentPngPixelBlends) {
  Dock dock;
  const wxImage dockPicture = ResourceBitmap(5158);
  const wxImage router = ResourceBitmap(5150);
  ASSERT_TRUE(router.IsOk() && dockPicture.IsOk());
  const CQLin& r = dock.Widget(L"QLINMAIN_ROUTER_IMAGE");
  const SkinPoint at = r.GetAbsoluteOffset();
  int keyed = 0;
  for (int y = 0; y < router.GetHeight(); ++y) {
    for (int x = 0; x < router.GetWidth(); ++x) {
      if (router.GetRed(x, y) != 255 || router.GetGreen(x, y) != 0 || router.GetBlue(x, y) != 255) continue;
      const wxImage p = ScreenRect(Dock::kLeft + at.x + x, Dock::kTop + at.y + y, 1, 1);
      const int dx = at.x + x, dy = at.y + y;
      ASSERT_FALSE(p.GetRed(0, 0) > 200 && p.GetGreen(0, 0) < 50 && p.GetBlue(0, 0) > 200) << "magenta shows";
      EXPECT_NEAR(p.GetRed(0, 0), dockPicture.GetRed(dx, dy), 3);
      EXPECT_NEAR(p.GetGreen(0, 0), dockPicture.GetGreen(dx, dy), 3);
      EXPECT_NEAR(p.GetBlue(0, 0), dockPicture.GetBlue(dx, dy), 3);
      ++keyed;
      if (keyed > 40) break;
    }
    if (keyed > 40) break;
  }
  EXPECT_GT(keyed, 0) << "the router picture has keyed pixels";

  // A laptop pixel of middling alpha lies between its own colour and the dock's.
  const wxImage laptop = ResourcePng(5149);
  ASSERT_TRUE(laptop.HasAlpha());
  const CQLin& l = dock.Widget(L"QLINMAIN_LAPTOP_IMAGE");
  const SkinPoint lat = l.GetAbsoluteOffset();
  int blended = 0;
  for (int y = 0; y < laptop.GetHeight() && blended < 10; ++y) {
    for (int x = 0; x < laptop.GetWidth() && blended < 10; ++x) {
      const int a = laptop.GetAlpha(x, y);
      if (a < 80 || a > 180) continue;
      const int dx = lat.x + x, dy = lat.y + y;
      const int under = dockPicture.GetGreen(dx, dy), own = laptop.GetGreen(x, y);
      if (std::abs(under - own) < 60) continue;  // too alike to tell
      const wxImage p = ScreenRect(Dock::kLeft + dx, Dock::kTop + dy, 1, 1);
      const double expected = own * a / 255.0 + under * (1 - a / 255.0);
      EXPECT_NEAR(p.GetGreen(0, 0), expected, 6) << "alpha " << a << " at " << x << "," << y;
      ++blended;
    }
  }
  EXPECT_GT(blended, 0) << "the laptop has half-transparent edges";
}

TEST(DockScreen, AClickOnTheWindowlessRouterReachesTheOwner) {
  Dock dock;
  const CQLin& r = dock.Widget(L"QLINMAIN_ROUTER_IMAGE");
  ASSERT_FALSE(r.HasWindow());
  dock.PointerTo(r, 21, 19);
  XDo({"click", "1"});
  ASSERT_TRUE(PumpUntil([&] { return !dock.Events().backgroundPresses.empty(); }));
  EXPECT_EQ(dock.Events().backgroundPresses[0], (SkinPoint{98 + 21, 13 + 19}));
  EXPECT_TRUE(dock.Events().events.empty()) << "no widget saw it";
}

TEST(DockScreen, HoverPressReleaseOnExitShowFrames120AndReportOneClick) {
  Dock dock;
  CQLButton& exit = dock.Button(L"QLINMAIN_EXIT_BUTTON");
  const wxImage atFrame0 = dock.Shown(exit);
  dock.PointerTo(exit, 7, 6);
  EXPECT_TRUE(dock.WaitForFrame(exit, atFrame0, 1)) << "hover";
  SaveScreenshot("exit-hover");
  XDo({"mousedown", "1"});
  EXPECT_TRUE(dock.WaitForFrame(exit, atFrame0, 2)) << "pressed";
  SaveScreenshot("exit-pressed");
  XDo({"mouseup", "1"});
  EXPECT_TRUE(dock.WaitForFrame(exit, atFrame0, 0)) << "released";
  PumpFor(100);
  ASSERT_EQ(dock.Events().events.size(), 1u);
  EXPECT_EQ(dock.Events().events[0], (std::pair<ChildEventCode, int32_t>{kChildClick, 10011}));
}

TEST(DockScreen, PressDragOffAndReleaseReportNothing) {
  Dock dock;
  CQLButton& exit = dock.Button(L"QLINMAIN_EXIT_BUTTON");
  const wxImage atFrame0 = dock.Shown(exit);
  dock.PointerTo(exit, 7, 6);
  ASSERT_TRUE(dock.WaitForFrame(exit, atFrame0, 1));
  XDo({"mousedown", "1"});
  ASSERT_TRUE(dock.WaitForFrame(exit, atFrame0, 2));
  dock.PointerTo(exit, -60, 6);
  EXPECT_TRUE(dock.WaitForFrame(exit, atFrame0, 0)) << "the pointer left: the normal frame";
  EXPECT_TRUE(exit.HasCapture());
  XDo({"mouseup", "1"});
  PumpUntil([&] { return !exit.HasCapture(); });
  PumpFor(200);
  EXPECT_TRUE(dock.Events().events.empty());
  EXPECT_EQ(exit.GetState(), 0);
}

TEST(DockScreen, StateFourShowsFrameThreeAndReadsThree) {
  Dock dock;
  CQLButton& menu = dock.Button(L"QLINMAIN_SYSMENU_BUTTON");
  const wxImage atFrame0 = dock.Shown(menu);
  menu.SetState(4);
  EXPECT_EQ(menu.GetState(), 3);
  EXPECT_TRUE(dock.WaitForFrame(menu, atFrame0, 3));
  SaveScreenshot("menu-inactive");
  menu.SetState(0);
  EXPECT_TRUE(dock.WaitForFrame(menu, atFrame0, 0)) << "usable again, and nothing of frame 3 is left";
}

// The darkest pixel of the caption: the middle of the button, right of its glyph.
int DarkestIn(const wxImage& image) {
  int darkest = 255;
  const int w = image.GetWidth(), h = image.GetHeight();
  for (int y = h / 4; y < h * 3 / 4; ++y)
    for (int x = w * 3 / 10; x < w * 8 / 10; ++x)
      darkest = std::min(darkest, (image.GetRed(x, y) + image.GetGreen(x, y) + image.GetBlue(x, y)) / 3);
  return darkest;
}

TEST(DockScreen, AnInactiveReconnectCaptionIsGrey) {
  Dock dock;
  CQLButton& reconnect = dock.Button(L"QLINMAIN_RECONNECT_BUTTON");
  reconnect.m_bVisible = true;
  reconnect.SetState(0);
  ASSERT_TRUE(PumpUntil([&] { return DarkestIn(dock.Shown(reconnect)) < 40; })) << "a black caption";
  SaveScreenshot("reconnect-normal");
  reconnect.SetState(3);
  // Grey ink: no pixel near black is left, the caption's darkest pixels are
  // the grey (0x7D) or lighter where they blend.
  EXPECT_TRUE(PumpUntil([&] {
    const int d = DarkestIn(dock.Shown(reconnect));
    return d > 90 && d < 140;
  })) << "darkest " << DarkestIn(dock.Shown(reconnect));
  SaveScreenshot("reconnect-inactive");
}

TEST(DockScreen, APressOnTheLaptopDragsTheDock) {
  Dock dock;
  const CQLin& laptop = dock.Widget(L"QLINMAIN_LAPTOP_IMAGE");
  dock.PointerTo(laptop, 20, 20);
  XDo({"mousedown", "1"});
  PumpFor(100);
  for (int step = 1; step <= 5; ++step) {
    XDo({"mousemove", N(Dock::kLeft + 21 + 20 + 8 * step), N(Dock::kTop + 13 + 20 + 5 * step)});
    PumpFor(30);
  }
  XDo({"mouseup", "1"});
  EXPECT_TRUE(PumpUntil([&] {
    const wxPoint p = dock.Window().GetScreenPosition();
    return p.x == Dock::kLeft + 40 && p.y == Dock::kTop + 25;
  })) << "at " << dock.Window().GetScreenPosition().x << "," << dock.Window().GetScreenPosition().y;
  // And the server shows it there.
  EXPECT_TRUE(PumpUntil([&] {
    const wxImage shown = ScreenRect(Dock::kLeft + 40, Dock::kTop + 25, CQLinMainDlg::kWidth, CQLinMainDlg::kHeight);
    return MeanDifference(shown, dock.Window().Canvas()->Snapshot()) < 1.0;
  }));
  SaveScreenshot("dragged");
  EXPECT_TRUE(dock.Events().events.empty()) << "a picture reports no click";
}

TEST(DockScreen, TheSpeedyKnobDragsAndSnapsEndToEnd) {
  Dock dock;
  CQLButton& knob = dock.Button(L"QLINMAIN_SPEEDY_BUTTON");
  ASSERT_TRUE(knob.m_bPng) << "the knob's picture";
  // The connected layout: the devices and links hidden (their windows stay),
  // the logo, the switch and the play button shown.
  for (const wchar_t* name : {L"QLINMAIN_LAPTOP_IMAGE", L"QLINMAIN_ROUTER_IMAGE", L"QLINMAIN_TV_IMAGE",
                              L"QLINMAIN_CONNECTION1_IMAGE", L"QLINMAIN_CONNECTION2_IMAGE"})
    dock.Widget(name).m_bVisible = false;
  for (const wchar_t* name : {L"QLINMAIN_LOGO_IMAGE", L"QLINMAIN_SPEEDY_IMAGE", L"QLINMAIN_SPEEDY_BUTTON",
                              L"QLINMAIN_PLAY_FULL_BUTTON"})
    dock.Widget(name).m_bVisible = true;
  dock.Logic().Redraw();
  ASSERT_TRUE(PumpUntil([&] { return MeanDifference(dock.Shown(knob), dock.Expected(knob, 0)) < 4.0; }));
  SaveScreenshot("speedy-off");
  const wxRect start = dock.ScreenRectOf(knob);
  XDo({"mousemove", N(start.x + 10), N(start.y + 10)});
  XDo({"mousedown", "1"});
  for (int dx = 2; dx <= 14; dx += 2) {
    XDo({"mousemove", N(start.x + 10 + dx), N(start.y + 10)});
    PumpFor(20);
  }
  EXPECT_TRUE(PumpUntil([&] { return knob.m_rcInParent.left == 154 + 14; })) << knob.m_rcInParent.left;
  XDo({"mouseup", "1"});
  EXPECT_TRUE(PumpUntil([&] { return knob.m_rcInParent.left == 175; })) << "snapped on";
  // The server shows the knob where it went, and nothing of it where it was.
  const CQLin& track = dock.Widget(L"QLINMAIN_SPEEDY_IMAGE");
  EXPECT_TRUE(PumpUntil([&] { return MeanDifference(dock.Shown(knob), dock.Expected(knob, 0)) < 4.0; }));
  EXPECT_TRUE(PumpUntil([&] { return MeanDifference(dock.Shown(track), dock.Expected(track, 0)) < 4.0; }));
  SaveScreenshot("speedy-on");
  ASSERT_FALSE(dock.Events().events.empty());
  EXPECT_EQ(dock.Events().events.back(), (std::pair<ChildEventCode, int32_t>{kChildClick, 10053}));
}

TEST(DockScreen, TheMenuButtonShowsTheMenu) {
  Dock dock;
  const CQLButton& menu = dock.Button(L"QLINMAIN_SYSMENU_BUTTON");
  // The menu runs its own loop: look at it from a timer inside that loop.
  bool sawFlag = false;
  bool menuShown = false;
  wxTimer look;
  look.Bind(wxEVT_TIMER, [&](wxTimerEvent&) {
    if (!skin::IsPopupShowing()) return;
    sawFlag = true;
    const SkinPoint corner = dock.Window().ClientToScreen(skin::kPopupMenuCorner);
    // The menu covers what was there (black screen) below and right of its corner.
    const wxImage below = ScreenRect(corner.x + 10, corner.y + 10, 20, 20);
    menuShown = MeanDifference(below, wxImage(20, 20)) > 20;
    if (menuShown) {
      SaveScreenshot("menu");
      XDo({"key", "Escape"});
      look.Stop();
    }
  });
  look.Start(100);
  dock.PointerTo(menu, 7, 6);
  XDo({"click", "1"});
  EXPECT_TRUE(PumpUntil([&] { return menuShown && !skin::IsPopupShowing(); }, 10000));
  look.Stop();
  EXPECT_TRUE(sawFlag);
}

}  // namespace
