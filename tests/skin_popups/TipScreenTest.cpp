// The tip window on the private Xvfb: a test entry over a window of the
// test's own and a widget's tooltip over the dock, with the periods scaled,
// seen through xdotool and the server's pixels.
#include <gtest/gtest.h>
#include <wx/dcmemory.h>
#include <wx/frame.h>

#include "CTipWnd.h"
#include "DockHost.h"
#include "ScreenDriver.h"
#include "SkinOwner.h"
#include "XWindowSupport.h"

using namespace docktest;

namespace {

// Long enough to look before it, short enough to wait for.
constexpr skin::TipPeriods kScaled{20, 1500, 1200};
constexpr uint32_t kPaleYellow = 0xFFFFE1;  // COLORREF 0xE1FFFF

bool TipVisible() { return !hixtest::VisibleWindows(skin::kTipWindowTitle, true).empty(); }

// The tip's place and size as the server has them.
bool TipGeometry(hixtest::ScreenGeometry& g) {
  const auto ids = hixtest::VisibleWindows(skin::kTipWindowTitle, true);
  return ids.size() == 1 && hixtest::WindowGeometry(ids[0], g);
}

// A window of the test's own with a tip entry over all of it.
struct TipTarget {
  wxFrame* frame = nullptr;
  TipTarget() {
    frame = new wxFrame(nullptr, wxID_ANY, "tip target", wxPoint(200, 200), wxSize(300, 150), wxBORDER_NONE);
    frame->SetBackgroundColour(*wxWHITE);
    frame->Show();
    PumpUntil([this] { return frame->IsShownOnScreen(); });
    frame->Move(200, 200);
    PumpFor(100);
    GetTipWnd().SetPeriods(kScaled);
    EXPECT_TRUE(GetTipWnd().Create(frame));
    GetTipWnd().AddTip(frame, {}, L"A test tip");
  }
  ~TipTarget() {
    GetTipWnd().RemoveTips(frame);
    frame->Destroy();
    PumpFor(50);
    EXPECT_EQ(GetTipWnd().GetWindow(), nullptr) << "the tip window goes with its parent";
  }
};

TEST(TipScreen, ATestEntryShowsAfterTheDelayAndHidesAfterItsPeriodOrOnAPress) {
  XDo({"mousemove", "50", "50"});
  TipTarget target;
  XDo({"mousemove", "260", "250"});
  PumpFor(60);
  EXPECT_FALSE(TipVisible()) << "absent before the delay";
  ASSERT_TRUE(PumpUntil(TipVisible, 10000)) << "the tip shows while the pointer rests";
  hixtest::ScreenGeometry g;
  ASSERT_TRUE(TipGeometry(g));
  EXPECT_EQ(g.x, 260 + 14);
  EXPECT_EQ(g.y, 250 + 14);
  // The text's size and the frame around it, in the tip's font.
  wxBitmap scratch(4, 4);
  wxMemoryDC dc(scratch);
  dc.SetFont(skinwx::FontForLogHeight("Microsoft Sans Serif", 14, 400));
  const wxSize text = dc.GetMultiLineTextExtent("A test tip");
  EXPECT_EQ(g.width, text.x + 6);
  EXPECT_EQ(g.height, text.y + 6);
  EXPECT_TRUE(PumpUntil([&] { return hixtest::PixelAt(g.x + 1, g.y + 1) == kPaleYellow; }))
      << hixtest::Hex(hixtest::PixelAt(g.x + 1, g.y + 1));
  EXPECT_EQ(hixtest::PixelAt(g.x, g.y), 0u) << "black frame";
  EXPECT_EQ(hixtest::PixelAt(g.x + g.width - 1, g.y + g.height - 1), 0u) << "black frame";
  SaveScreenshot("tip-shown");
  EXPECT_TRUE(PumpUntil([] { return !TipVisible(); }, 10000)) << "hidden after its period";

  // Away and back: it shows again; a press takes it away.
  XDo({"mousemove", "50", "50"});
  PumpFor(100);
  XDo({"mousemove", "300", "260"});
  ASSERT_TRUE(PumpUntil(TipVisible, 10000));
  XDo({"mousedown", "1"});
  EXPECT_TRUE(PumpUntil([] { return !TipVisible(); }, 5000)) << "hidden as a button goes down";
  XDo({"mouseup", "1"});

  // While the popup menu runs it stays out of the way.
  XDo({"mousemove", "50", "50"});
  PumpFor(100);
  XDo({"mousemove", "320", "270"});
  ASSERT_TRUE(PumpUntil(TipVisible, 10000));
  skin::SetPopupShowing(true);
  EXPECT_TRUE(PumpUntil([] { return !TipVisible(); }, 5000)) << "hidden while the popup menu shows";
  skin::SetPopupShowing(false);
}

TEST(TipScreen, AWidgetsTooltipShowsInTheTipWindow) {
  Dock dock;
  GetTipWnd().SetPeriods({20, 300, 5000});
  ASSERT_TRUE(GetTipWnd().Create(&dock.Window()));
  GetTipWnd().SetLayered();
  // The TV picture's tooltip zone: its left part.
  const CQLin& tv = dock.Widget(L"QLINMAIN_TV_IMAGE");
  dock.PointerTo(tv, 20, 20);
  XDo({"mousemove_relative", "--", "1", "0"});
  ASSERT_TRUE(PumpUntil(TipVisible, 10000));
  EXPECT_TRUE(GetTipWnd().IsLayered());
  hixtest::ScreenGeometry g;
  ASSERT_TRUE(TipGeometry(g));
  wxBitmap scratch(4, 4);
  wxMemoryDC dc(scratch);
  dc.SetFont(skinwx::FontForLogHeight("Microsoft Sans Serif", 14, 400));
  EXPECT_EQ(g.width, dc.GetMultiLineTextExtent("For other applications").x + 6) << "the widget's text";
  EXPECT_TRUE(PumpUntil([&] { return hixtest::PixelAt(g.x + 1, g.y + 1) == kPaleYellow; }));
  SaveScreenshot("tip-widget");
  XDo({"mousemove", "20", "20"});
  EXPECT_TRUE(PumpUntil([] { return !TipVisible(); }, 5000)) << "gone once the pointer left the widget";
  GetTipWnd().SetPeriods(skin::kTipPeriods);
}

}  // namespace
