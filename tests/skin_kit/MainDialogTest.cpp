// The main window's widget side without a window: the widgets it builds from
// its table, the speedy knob end to end through its handlers, the dock's
// drag by its background, single redraws and the menu button.
#include <gtest/gtest.h>

#include <thread>

#include "CQLinMainDlg.h"
#include "Localisation.h"
#include "SkinFakes.h"

using namespace skintest;

namespace {

struct Dialog {
  FakeView view;
  CQLinMainDlg dlg;
  Dialog() {
    UseWxCodec();
    dlg.AttachView(&view);
    dlg.CreateBackBuffer();
    dlg.CreateControls();
  }
  CQLin& W(const wchar_t* name) { return *dlg.FindChildByName(name); }
  FakeWindow* Win(const wchar_t* name) { return view.windows.Of(W(name)); }
};

TEST(MainDialog, BuildsTheTableInOrderWithWindowsOnlyWhereTheyBelong) {
  Dialog d;
  EXPECT_EQ(d.view.width, 238);
  EXPECT_EQ(d.view.height, 64);
  const auto rows = skin::CopySkinTable(skin::kMainWindowSkin);
  ASSERT_EQ(rows.size(), 17u);
  ASSERT_EQ(d.dlg.GetChildCount(), 17u);
  for (size_t i = 0; i < rows.size(); ++i) {
    const CQLin* w = d.dlg.GetChildAt(i);
    EXPECT_EQ(w->m_nId, rows[i].id) << "table order";
    EXPECT_EQ(w->m_strType, rows[i].widgetClass);
    EXPECT_TRUE(w->m_bTop);
    EXPECT_EQ(w->m_strOwnerClass, L"CQLinMainDlg");
    EXPECT_EQ(w->m_bVisible, rows[i].visible == 1);
  }
  struct Place {
    const wchar_t* name;
    bool window;
    SkinRect rect;
    SkinCursor cursor;
    const char* why;
  } places[] = {
      {L"QLINMAIN_DOCK_IMAGE", false, {0, 0, 238, 64}, SkinCursor::Arrow, "a BITMAP picture has no window"},
      {L"QLINMAIN_ROUTER_IMAGE", false, {98, 13, 140, 51}, SkinCursor::Arrow, "the router is only drawn"},
      {L"QLINMAIN_SPEEDY_IMAGE", false, {154, 22, 210, 43}, SkinCursor::Arrow, "the switch's track is only drawn"},
      {L"QLINMAIN_EXIT_BUTTON", true, {223, 11, 238, 24}, SkinCursor::Hand, "60 / 4: a 15 x 13 button"},
      {L"QLINMAIN_SYSMENU_BUTTON", true, {223, 26, 238, 39}, SkinCursor::Hand, "15 x 13"},
      {L"QLINMAIN_MIN_BUTTON", true, {223, 41, 238, 54}, SkinCursor::Hand, "15 x 13"},
      {L"QLINMAIN_SPEEDY_BUTTON", true, {154, 22, 189, 43}, SkinCursor::Hand, "140 / 4"},
      {L"QLINMAIN_RECONNECT_BUTTON", true, {66, 42, 171, 60}, SkinCursor::Hand, "420 / 4"},
      {L"QLINMAIN_CONNECTION1_IMAGE", true, {63, 23, 93, 34}, SkinCursor::Arrow, "120 / 4"},
      {L"QLINMAIN_CONNECTION2_IMAGE", true, {143, 23, 177, 44}, SkinCursor::Arrow,
       "34 x 21 although its frame is 30 x 11"},
      {L"QLINMAIN_LAPTOP_IMAGE", true, {21, 13, 63, 51}, SkinCursor::Arrow, "a PNG picture has a window"},
  };
  for (const Place& p : places) {
    const CQLin& w = d.W(p.name);
    EXPECT_EQ(w.m_rcInParent, p.rect) << p.why;
    EXPECT_EQ(w.HasWindow(), p.window) << p.why;
    if (!p.window) continue;
    const FakeWindow* win = d.Win(p.name);
    EXPECT_EQ(win->Spec().rect, p.rect) << p.why;
    EXPECT_EQ(win->Spec().cursor, p.cursor) << p.why;
    EXPECT_EQ(win->IsShown(), w.m_bVisible) << "created shown only when visible: " << p.why;
  }
  // Texts: tooltips by string id, the caption translated, the caption font.
  EXPECT_EQ(d.W(L"QLINMAIN_TV_IMAGE").m_strToolTip, L"For other applications");
  EXPECT_EQ(d.W(L"QLINMAIN_SPEEDY_BUTTON").m_strToolTip, L"For other applications");
  EXPECT_TRUE(d.W(L"QLINMAIN_LAPTOP_IMAGE").m_strToolTip.empty());
  const CQLin& reconnect = d.W(L"QLINMAIN_RECONNECT_BUTTON");
  EXPECT_EQ(reconnect.m_strCaption, L"Reconnect");
  EXPECT_EQ(reconnect.m_strCaptionFace, d.dlg.m_strFaceName);
  EXPECT_EQ(reconnect.m_nCaptionSize, 11);
  EXPECT_TRUE(d.W(L"QLINMAIN_EXIT_BUTTON").m_strCaption.empty()) << "an empty caption stays empty";
  EXPECT_EQ(skin::GetCurrentMainWindow(), &d.dlg);
}

TEST(MainDialog, CreatorsTakeFrameCountZeroAsOneAndTheRebootTextShowsTheCountdown) {
  Dialog d;
  auto* button = new CQLButton;
  d.dlg.CreateButtonFromRecord(button, {4242, L"ZERO_FRAMES", L"CQLButton", 5, 6, 60, 13, L"PNG",
                                        TestImages::Png(60, 13), 0, L"", 0, 1});
  EXPECT_EQ(button->m_nFrames, 1);
  EXPECT_EQ(button->m_rcInParent, SkinRect::FromSize(5, 6, 60, 13)) << "the full strip width, one frame";
  EXPECT_EQ(d.dlg.GetChildAt(d.dlg.GetChildCount() - 1), button) << "appended to the main window's widgets";

  d.dlg.m_settings.m_nRebootCountdown = 37;
  auto* reboot = new CQLText;
  d.dlg.CreateTextFromRecord(reboot, {10368, L"REBOOT_TEXT", L"CQLText", 10, 10, 100, 20, L"", 0, 1, L"ignored",
                                      0, 1});
  EXPECT_EQ(reboot->m_strCaption, L"37");
  EXPECT_EQ(reboot->m_nFontSize, 14);
  auto* label = new CQLText;
  d.dlg.CreateTextFromRecord(label, {10369, L"LABEL", L"CQLText", 10, 30, 100, 20, L"", 0, 1, L"Reconnect", 0, 1});
  EXPECT_EQ(label->m_strCaption, L"Reconnect");
  EXPECT_EQ(label->m_nFontSize, 12);
  EXPECT_EQ(label->m_nFormat, 9);
  EXPECT_EQ(label->m_crBack, 0xDEDEDEu);
  EXPECT_EQ(label->m_crText, 0u);
  EXPECT_TRUE(label->HasWindow());
  EXPECT_FALSE(label->m_pBitmap);
}

TEST(MainDialog, TheSpeedyKnobDragsMovesAndSnapsThroughItsHandlers) {
  Dialog d;
  auto& knob = static_cast<CQLButton&>(d.W(L"QLINMAIN_SPEEDY_BUTTON"));
  CQLin& track = d.W(L"QLINMAIN_SPEEDY_IMAGE");
  knob.m_bVisible = true;
  track.m_bVisible = true;
  d.dlg.Redraw();
  FakeWindow& w = *d.Win(L"QLINMAIN_SPEEDY_BUTTON");
  w.Send(wxEVT_LEFT_DOWN, 8, 10);
  w.Send(wxEVT_MOTION, 14, 10);
  EXPECT_EQ(knob.m_rcInParent.left, 160) << "dragged by 6";
  EXPECT_EQ(w.Spec().rect, SkinRect::FromSize(160, 22, 35, 21)) << "the window moved with it";
  w.Send(wxEVT_MOTION, 60, 10);
  EXPECT_EQ(knob.m_rcInParent.left, 175) << "clamped at the right end";
  EXPECT_EQ(knob.m_strToolTip, L"For videos") << "past offset 10 the knob reads 'on'";
  // Back to offset 9 (x = -4 + 175 - 8) and released: off.
  w.Send(wxEVT_MOTION, -4, 10);
  EXPECT_EQ(knob.m_rcInParent.left, 163);
  EXPECT_EQ(knob.m_strToolTip, L"For other applications");
  w.Send(wxEVT_LEFT_UP, 0, 0);
  EXPECT_EQ(knob.m_rcInParent.left, 154);
  // Dragged to offset 12 and released: on, at 21.
  w.Send(wxEVT_LEFT_DOWN, 8, 10);
  w.Send(wxEVT_MOTION, 20, 10);
  EXPECT_EQ(knob.m_rcInParent.left, 166);
  w.Send(wxEVT_LEFT_UP, 20, 10);
  EXPECT_EQ(knob.m_rcInParent.left, 175);
  EXPECT_FALSE(knob.HasCapture());
  EXPECT_FALSE(d.view.copies.empty()) << "each knob move copies the switch to the screen";
}

TEST(MainDialog, TheBackgroundDragsTheDockAndPressesOnPicturesToo) {
  Dialog d;
  d.dlg.OnDialogLButtonDown({10, 20});
  EXPECT_TRUE(d.view.captured);
  d.dlg.OnDialogMouseMove({25, 22});
  EXPECT_EQ(d.view.position, (SkinPoint{315, 202})) << "the pressed point stays under the pointer";
  d.dlg.OnDialogLButtonUp({25, 22});
  EXPECT_FALSE(d.view.captured);
  EXPECT_EQ(d.view.invalidations, 1);
  d.dlg.OnDialogMouseMove({90, 30});
  EXPECT_EQ(d.view.position, (SkinPoint{315, 202})) << "no move without the capture";

  // A press on the laptop is re-posted to the dock as its own press.
  d.Win(L"QLINMAIN_LAPTOP_IMAGE")->Send(wxEVT_LEFT_DOWN, 5, 5);
  EXPECT_FALSE(d.view.captured) << "posted: it arrives after the handler";
  d.view.windows.queue.RunAll();
  EXPECT_TRUE(d.view.captured);
}

TEST(MainDialog, AWidgetDrawnAloneRedrawsItsAreaInOrder) {
  Dialog d;
  d.dlg.Redraw();
  d.view.canvas.Clear();
  static_cast<CQLButton&>(d.W(L"QLINMAIN_EXIT_BUTTON")).SetState(1);
  ASSERT_FALSE(d.view.canvas.clips.empty());
  EXPECT_EQ(d.view.canvas.clips.front(), SkinRect::FromSize(223, 11, 15, 13)) << "clipped to the button";
  ASSERT_FALSE(d.view.canvas.images.empty());
  EXPECT_EQ(d.view.canvas.images.front().destination, SkinRect::FromSize(0, 0, 238, 64))
      << "what lies beneath is drawn first: the dock";
  EXPECT_EQ(d.view.copies.back(), SkinRect::FromSize(223, 11, 15, 13)) << "then the button goes to the screen";
}

TEST(MainDialog, RedrawsAndKnobMovesFromALibraryThreadRunOnTheUiThread) {
  Dialog d;
  d.view.canvas.Clear();
  d.view.copies.clear();
  d.view.uiThread = false;
  std::thread([&] {
    d.dlg.Redraw();
    d.dlg.SetSpeedyKnob(21);
    d.dlg.BlitAll();
  }).join();
  EXPECT_TRUE(d.view.canvas.images.empty());
  EXPECT_TRUE(d.view.copies.empty()) << "no window touched off the UI thread";
  d.view.uiThread = true;
  d.view.windows.queue.RunAll();
  EXPECT_FALSE(d.view.canvas.images.empty());
  EXPECT_EQ(d.W(L"QLINMAIN_SPEEDY_BUTTON").m_rcInParent.left, 175);
  EXPECT_EQ(d.view.copies.back(), SkinRect::FromSize(0, 0, 238, 64));
}

struct RecordingMenus : PopupMenuFactory {
  struct Menu : PopupMenuView {
    RecordingMenus& owner;
    explicit Menu(RecordingMenus& o) : owner(o) {}
    void SetSideBarColours(ColorRef t, ColorRef b, ColorRef ti) override { owner.colours = {t, b, ti}; }
    void SetExtendedStyleOption(uint32_t o) override { owner.option = o; }
    int GetOpenCount() const override { return 0; }
    int TrackPopup(PopupMenuOwner& o, int x, int y) override {
      owner.corner = {x, y};
      owner.flagWhileShown = skin::IsPopupShowing();
      if (owner.choose != 0) o.OnMenuCommand(owner.choose);
      return 1;
    }
  };
  std::unique_ptr<PopupMenuView> CreateMenu(std::shared_ptr<PopupMenuModel> m, int sideBar, bool inherit) override {
    ++made;
    menu = m;
    this->sideBar = sideBar;
    this->inherit = inherit;
    return std::make_unique<Menu>(*this);
  }
  int made = 0;
  std::shared_ptr<PopupMenuModel> menu;
  int sideBar = -1;
  bool inherit = true;
  std::vector<ColorRef> colours;
  uint32_t option = 0;
  SkinPoint corner{};
  bool flagWhileShown = false;
  uint32_t choose = 0;
};

struct Observer : MainDialogObserver {
  std::vector<uint32_t> commands;
  void OnMenuCommandSeen(uint32_t c) override { commands.push_back(c); }
};

TEST(MainDialog, TheMenuButtonOpensThePopupAtItsCornerUnlessInACall) {
  Dialog d;
  RecordingMenus menus;
  Observer seen;
  d.dlg.SetPopupMenuFactory(&menus);
  d.dlg.SetObserver(&seen);
  menus.choose = 2014;
  FakeWindow& button = *d.Win(L"QLINMAIN_SYSMENU_BUTTON");
  button.Send(wxEVT_LEFT_DOWN, 5, 5);
  button.Send(wxEVT_LEFT_UP, 5, 5);
  ASSERT_EQ(menus.made, 1);
  EXPECT_EQ(menus.corner, (SkinPoint{300 + 244, 200 + 15})) << "the client point (244, 15) on the screen";
  EXPECT_EQ(menus.sideBar, 0);
  EXPECT_FALSE(menus.inherit);
  EXPECT_TRUE(menus.flagWhileShown);
  EXPECT_FALSE(skin::IsPopupShowing()) << "cleared after the menu";
  EXPECT_EQ(menus.colours, (std::vector<ColorRef>{0xFFFFFF, 0xFF8080, 0xFFFFFF}));
  EXPECT_EQ(menus.option, 0u);
  EXPECT_EQ(seen.commands, (std::vector<uint32_t>{2014}));

  d.dlg.m_bInCall = true;
  button.Send(wxEVT_LEFT_DOWN, 5, 5);
  button.Send(wxEVT_LEFT_UP, 5, 5);
  EXPECT_EQ(menus.made, 1) << "nothing opens during a blocking connection call";

  d.dlg.m_bInCall = false;
  d.dlg.m_bUiHidden = true;
  d.dlg.ShowPopupMenu();
  EXPECT_EQ(menus.option, 0x00080000u) << "layered while the dock is hidden from the projection";
}

TEST(MainDialog, TheMenuReadsTheDockAndTheSettings) {
  Dialog d;
  RecordingMenus menus;
  d.dlg.SetPopupMenuFactory(&menus);
  d.dlg.m_settings.m_bAutoPowerManager = true;
  d.dlg.m_settings.m_bAutoWifi = false;
  d.dlg.m_settings.m_nCursorSize = 3;
  d.dlg.ShowPopupMenu();
  ASSERT_TRUE(menus.menu);
  EXPECT_TRUE(menus.menu->FindCommand(2008)->IsChecked());
  EXPECT_FALSE(menus.menu->FindCommand(2025)->IsChecked());
  EXPECT_TRUE(menus.menu->FindCommand(2037)->IsChecked());
  EXPECT_TRUE(menus.menu->FindCommand(2002)->IsGrayed()) << "no connection";
  // The router shown and the reconnect button hidden: the dock shows a connection.
  EXPECT_TRUE(d.dlg.GetDockStates());
  EXPECT_TRUE(menus.menu->FindCommand(2003)->IsGrayed());
  d.W(L"QLINMAIN_RECONNECT_BUTTON").m_bVisible = true;
  d.dlg.m_connectionStatus = [] { return 0; };
  d.dlg.ShowPopupMenu();
  EXPECT_FALSE(menus.menu->FindCommand(2003)->IsGrayed());
  EXPECT_FALSE(menus.menu->FindCommand(2002)->IsGrayed()) << "a live connection";
}

}  // namespace
