// The widgets' answers to the pointer, fed as synthetic wx mouse events
// through the kit's own mapping (skinwx::ForwardMouseEvent) into their
// windows' input: button states and clicks, knobs, presses that drag the
// owner, tooltips, and the loss of the capture.
#include <gtest/gtest.h>

#include "CQLButton.h"
#include "CQLImage.h"
#include "CQLText.h"
#include "SkinFakes.h"

using namespace skintest;

namespace {

struct Fixture {
  FakeOwner owner;

  std::unique_ptr<CQLButton> Button(const wchar_t* name, int id, int x, int y, int w = 60, int h = 13,
                                    int frames = 4) {
    UseWxCodec();
    auto b = std::make_unique<CQLButton>();
    b->m_nId = id;
    b->m_strName = name;
    b->m_bVisible = true;
    b->m_bTop = true;
    b->SetOwner(&owner, MainClass());
    b->LoadStripFromRow({id, name, L"CQLButton", x, y, w, h, L"PNG", TestImages::Png(w, h), frames, L"", 0, 1});
    b->CreateWindowAfterLoad();
    return b;
  }
  FakeWindow& Win(const CQLin& w) { return *owner.windows.Of(w); }
  int Clicks(ChildEventCode code = kChildClick) const {
    int n = 0;
    for (auto& e : owner.events) n += e.first == code;
    return n;
  }
  void Settle() { owner.windows.queue.RunAll(); }
};

TEST(ButtonMouse, HoverPressAndReleaseGiveStates120AndOneClick) {
  Fixture f;
  auto exit = f.Button(L"QLINMAIN_EXIT_BUTTON", 10011, 223, 11);
  exit->m_strToolTip = L"Exit";
  FakeWindow& w = f.Win(*exit);
  w.Send(wxEVT_ENTER_WINDOW, 7, 6);
  w.Send(wxEVT_MOTION, 7, 6);
  EXPECT_EQ(exit->GetState(), 0) << "the hover comes after the move";
  f.Settle();
  EXPECT_EQ(exit->GetState(), 1);
  EXPECT_TRUE(w.tooltipActive);
  EXPECT_EQ(w.tooltip, L"Exit");
  w.Send(wxEVT_LEFT_DOWN, 7, 6);
  EXPECT_EQ(exit->GetState(), 2);
  EXPECT_TRUE(exit->HasCapture());
  w.Send(wxEVT_LEFT_UP, 7, 6);
  EXPECT_EQ(exit->GetState(), 0);
  EXPECT_FALSE(exit->HasCapture());
  ASSERT_EQ(f.owner.events.size(), 1u);
  EXPECT_EQ(f.owner.events[0].first, kChildClick);
  EXPECT_EQ(f.owner.events[0].second, exit.get());
  EXPECT_FALSE(f.owner.blits.empty()) << "each state change copies the button to the screen";
}

TEST(ButtonMouse, APressDraggedOffReportsNothingAndComingBackStillClicks) {
  Fixture f;
  auto exit = f.Button(L"QLINMAIN_EXIT_BUTTON", 10011, 223, 11);
  FakeWindow& w = f.Win(*exit);
  w.Send(wxEVT_MOTION, 5, 5);
  f.Settle();
  w.Send(wxEVT_LEFT_DOWN, 5, 5);
  w.Send(wxEVT_MOTION, 40, 5);  // off the button while it holds the capture
  EXPECT_EQ(exit->GetState(), 0) << "leaving during a press shows the normal frame";
  EXPECT_TRUE(exit->HasCapture()) << "the capture is kept";
  w.pointerInside = false;
  w.Send(wxEVT_LEFT_UP, 40, 5);
  EXPECT_EQ(f.Clicks(), 0);
  EXPECT_FALSE(exit->HasCapture());

  // Press, leave, come back, release inside: a click.
  w.pointerInside = true;
  w.Send(wxEVT_MOTION, 5, 5);
  f.Settle();
  w.Send(wxEVT_LEFT_DOWN, 5, 5);
  w.Send(wxEVT_MOTION, -10, 5);
  EXPECT_EQ(exit->GetState(), 0);
  w.Send(wxEVT_MOTION, 4, 5);
  f.Settle();
  EXPECT_EQ(exit->GetState(), 1) << "coming back hovers";
  w.Send(wxEVT_LEFT_UP, 4, 5);
  EXPECT_EQ(f.Clicks(), 1);
}

TEST(ButtonMouse, InactiveAndLockedButtonsIgnoreThePointer) {
  Fixture f;
  auto inactive = f.Button(L"B", 1, 0, 0);
  inactive->SetState(4);
  FakeWindow& w = f.Win(*inactive);
  w.Send(wxEVT_MOTION, 5, 5);
  f.Settle();
  w.Send(wxEVT_LEFT_DOWN, 5, 5);
  w.Send(wxEVT_LEFT_UP, 5, 5);
  EXPECT_EQ(inactive->GetState(), 3);
  EXPECT_EQ(f.Clicks(), 0);

  auto locked = f.Button(L"C", 2, 20, 0);
  locked->m_bLocked = true;
  locked->m_strToolTip = L"tip";
  FakeWindow& l = f.Win(*locked);
  l.Send(wxEVT_MOTION, 5, 5);
  f.Settle();
  EXPECT_EQ(locked->m_nHover, 1) << "a locked button keeps its hover flag";
  EXPECT_FALSE(l.tooltipActive) << "but shows no tooltip";
  l.Send(wxEVT_LEFT_DOWN, 5, 5);
  l.Send(wxEVT_LEFT_UP, 5, 5);
  EXPECT_EQ(locked->GetState(), 0);
  EXPECT_FALSE(locked->HasCapture());
  EXPECT_EQ(f.Clicks(), 0);
}

TEST(ButtonMouse, ANestedButtonsClickReachesItsParentWithCode1) {
  Fixture f;
  struct Parent : CQLButton {
    std::vector<std::pair<ChildEventCode, CQLin*>> seen;
    int OnChildEvent(ChildEventCode c, CQLin* w) override {
      seen.push_back({c, w});
      return 0;
    }
  } row;
  row.m_bTop = true;
  row.SetOwner(&f.owner, MainClass());
  CQLButton child;
  child.m_pParent = &row;
  child.m_bVisible = true;
  child.SetOwner(&f.owner, MainClass());
  child.m_rcInParent = {5, 2, 20, 15};
  child.CreatePlain();
  FakeWindow& w = f.Win(child);
  w.Send(wxEVT_LEFT_DOWN, 3, 3);
  w.Send(wxEVT_LEFT_UP, 3, 3);
  ASSERT_EQ(row.seen.size(), 1u);
  EXPECT_EQ(row.seen[0].first, kChildNestedRelease);
  EXPECT_EQ(row.seen[0].second, &child);
  EXPECT_TRUE(f.owner.events.empty()) << "nothing goes to the owner";
}

// The speedy knob with the owner's SetSpeedyKnob moving it as the main window does.
struct Knob : Fixture {
  std::unique_ptr<CQLButton> knob = Button(L"QLINMAIN_SPEEDY_BUTTON", 10053, 154, 22, 140, 21);
  Knob() {}
  void MoveTo(int offset) { knob->MoveWindow(SkinRect::FromSize(154 + offset, 22, 35, 21)); }
};

TEST(SpeedyKnob, DragsAreClampedToTheSwitch) {
  Knob k;
  FakeWindow& w = k.Win(*k.knob);
  w.Send(wxEVT_LEFT_DOWN, 10, 10);  // anchor 10
  struct Drag {
    int clientX, offset;
    const char* why;
  } drags[] = {
      {15, 5, "right by 5"},
      {50, 21, "past the right end: 175 - 154"},
      {-30, 0, "past the left end"},
      {20, 10, "inside"},
  };
  for (const Drag& d : drags) {
    k.owner.knob.clear();
    w.Send(wxEVT_MOTION, d.clientX, 10);
    ASSERT_FALSE(k.owner.knob.empty()) << d.why;
    EXPECT_EQ(k.owner.knob.back().what, "speedy");
    EXPECT_EQ(k.owner.knob.back().value, d.offset) << d.why;
  }
}

TEST(SpeedyKnob, ReleasesSnapOnFrom11To21AndCountAsClicksAnywhere) {
  struct Release {
    int offset, snapped;
  } releases[] = {{10, 0}, {11, 21}, {21, 21}, {22, 0}, {0, 0}};
  for (const Release& r : releases) {
    Knob k;
    FakeWindow& w = k.Win(*k.knob);
    w.Send(wxEVT_LEFT_DOWN, 10, 10);
    EXPECT_TRUE(k.owner.blits.empty()) << "the knob's press draws nothing";
    k.MoveTo(r.offset);
    EXPECT_EQ(k.knob->m_rcInParent.left, 154 + r.offset) << "OnMove follows the window";
    k.owner.knob.clear();
    w.pointerInside = false;
    w.Send(wxEVT_LEFT_UP, 300, 80);  // far outside: the knob's release counts anyway
    ASSERT_EQ(k.owner.knob.size(), 1u) << r.offset;
    EXPECT_EQ(k.owner.knob[0].value, r.snapped) << "released at offset " << r.offset;
    EXPECT_EQ(k.Clicks(), 1) << r.offset;
  }
}

TEST(SpeedyKnob, RefusesPressesWhileTheSpeedyModeSwitchesAndSnapsWhenTheCaptureIsLost) {
  Knob k;
  FakeWindow& w = k.Win(*k.knob);
  k.owner.speedySwitching = true;
  w.Send(wxEVT_LEFT_DOWN, 10, 10);
  EXPECT_FALSE(k.knob->HasCapture());
  k.owner.speedySwitching = false;
  w.Send(wxEVT_LEFT_DOWN, 10, 10);
  ASSERT_TRUE(k.knob->HasCapture());
  k.MoveTo(15);
  // Another window takes the capture: a release outside.
  auto other = k.Button(L"OTHER", 5, 0, 0);
  k.Win(*other).SetCapture();
  EXPECT_FALSE(k.knob->HasCapture());
  ASSERT_FALSE(k.owner.knob.empty());
  EXPECT_EQ(k.owner.knob.back().value, 21);
  EXPECT_EQ(k.Clicks(), 1);
}

TEST(MediaKnobs, VolumeAndSeekDragsAreClampedAndReleasesUseTheRightEdge) {
  struct Case {
    const wchar_t* name;
    int left, width, clientX, dragValue, releaseValue;
    const char* drag;
    const char* release;
  } cases[] = {
      // Volume knob 10 wide at 230, anchor 2: x = clientX + 230 - 2, clamped to 208..256.
      {L"VIDEOITEM_VOLUME_BALL", 230, 10, 100, 48, 22, "volume", "send-volume"},
      {L"VIDEOITEM_VOLUME_BALL", 230, 10, -100, 0, 22, "volume", "send-volume"},
      // Seek knob 12 wide at 100: clamped to 57..256.
      {L"VIDEOITEM_TIMER_BALL", 100, 12, 12, 53, 55, "show-seek", "seek"},
      {L"VIDEOITEM_TIMER_BALL", 100, 12, 500, 199, 55, "show-seek", "seek"},
  };
  for (const Case& c : cases) {
    Fixture f;
    auto knob = f.Button(c.name, 7, c.left, 40, c.width, 10, 1);
    FakeWindow& w = f.Win(*knob);
    w.Send(wxEVT_LEFT_DOWN, 2, 3);
    w.Send(wxEVT_MOTION, c.clientX, 3);
    ASSERT_EQ(f.owner.knob.size(), 1u) << c.name;
    EXPECT_EQ(f.owner.knob[0].what, c.drag);
    EXPECT_EQ(f.owner.knob[0].value, c.dragValue) << c.name << " " << c.clientX;
    w.Send(wxEVT_LEFT_UP, 2, 3);
    ASSERT_EQ(f.owner.knob.size(), 2u);
    EXPECT_EQ(f.owner.knob[1].what, c.release);
    EXPECT_EQ(f.owner.knob[1].value, c.releaseValue);
  }
}

TEST(PressOnWidgets, TopPicturesAndTitlesDragTheOwnerNestedWidgetsTellTheirParent) {
  UseWxCodec();
  FakeOwner owner;
  CQLImage picture;
  picture.m_bTop = true;
  picture.m_bVisible = true;
  picture.SetOwner(&owner, MainClass());
  picture.LoadStripFromRow({10056, L"QLINMAIN_LAPTOP_IMAGE", L"CQLImage", 21, 13, 42, 38, L"PNG",
                            TestImages::Png(42, 38), 1, L"", 0, 1});
  picture.CreateWindowAfterLoad();
  owner.windows.Of(picture)->Send(wxEVT_LEFT_DOWN, 4, 5);
  ASSERT_EQ(owner.downs.size(), 1u);
  EXPECT_EQ(owner.downs[0], (SkinPoint{25, 18})) << "the point in the owner's client area";

  CQLText title, label;
  for (CQLText* t : {&title, &label}) {
    t->m_bTop = true;
    t->m_bVisible = true;
    t->SetOwner(&owner, CommonClass());
    t->m_rcInParent = SkinRect::FromSize(15, 7, 330, 20);
    t->CreatePlain();
  }
  title.m_nId = 10014;  // a page title
  label.m_nId = 10015;
  owner.windows.Of(title)->Send(wxEVT_LEFT_DOWN, 2, 2);
  owner.windows.Of(label)->Send(wxEVT_LEFT_DOWN, 2, 2);
  ASSERT_EQ(owner.downs.size(), 2u) << "only the title drags the page";
  EXPECT_EQ(owner.downs[1], (SkinPoint{17, 9}));
  owner.windows.Of(label)->Send(wxEVT_LEFT_UP, 2, 2);
  ASSERT_EQ(owner.ups.size(), 1u) << "a top text's release ends the owner's drag";
  EXPECT_EQ(owner.ups[0], (SkinPoint{2, 2}));

  struct Row : CQLButton {
    std::vector<ChildEventCode> seen;
    int OnChildEvent(ChildEventCode c, CQLin*) override {
      seen.push_back(c);
      return 0;
    }
  } row;
  row.m_bTop = true;
  row.SetOwner(&owner, MainClass());
  CQLImage nested;
  nested.m_pParent = &row;
  nested.SetOwner(&owner, MainClass());
  nested.m_rcInParent = {2, 2, 12, 12};
  nested.CreatePlain();
  owner.windows.Of(nested)->Send(wxEVT_LEFT_DOWN, 1, 1);
  owner.windows.Of(nested)->Send(wxEVT_LEFT_DCLICK, 1, 1);
  EXPECT_EQ(row.seen, (std::vector<ChildEventCode>{kChildClick, kChildClick}));
  EXPECT_EQ(owner.downs.size(), 2u) << "a nested press does not drag the owner";
  EXPECT_EQ(nested.m_nMouseState, 2);
  row.m_strType = L"CQLNormalItem";
  owner.windows.Of(nested)->Send(wxEVT_LEFT_DCLICK, 1, 1);
  EXPECT_EQ(row.seen.size(), 2u) << "list rows take no double click from their children";
}

TEST(ImageTooltips, StatusPicturesArmTheirTooltipInTheirHoverZone) {
  UseWxCodec();
  FakeOwner owner;
  CQLImage tv;
  tv.m_strName = L"QLINMAIN_TV_IMAGE";
  tv.m_strToolTip = L"For other applications";
  tv.m_bTop = true;
  tv.m_bVisible = true;
  tv.SetOwner(&owner, MainClass());
  tv.m_rcInParent = SkinRect::FromSize(176, 13, 42, 38);
  tv.CreatePlain();
  FakeWindow& w = *owner.windows.Of(tv);
  struct Move {
    int x, y;
    bool shown;
    const char* why;
  } moves[] = {
      {20, 20, true, "inside the zone: x <= 33, 9 <= y <= 29"},
      {40, 20, false, "right of the zone: the tooltip goes"},
      {33, 9, true, "the zone's corner"},
      {20, 30, false, "below the zone"},
  };
  for (const Move& m : moves) {
    w.Send(wxEVT_MOTION, m.x, m.y);
    owner.windows.queue.RunAll();
    EXPECT_EQ(w.tooltipActive, m.shown) << m.why;
    EXPECT_EQ(tv.m_nHoverShown, m.shown ? 1 : 0) << m.why;
  }
  EXPECT_TRUE(skin::kImageTooltipsWhileShown) << "the tooltips appear while the pictures are shown";

  CQLImage link;
  link.m_strName = L"QLINMAIN_CONNECTION2_IMAGE";
  EXPECT_FALSE(link.IsInHoverZone({10, 5}));
  EXPECT_TRUE(link.IsInHoverZone({11, 5}));
  CQLImage other;
  other.m_strName = L"QLINMAIN_ROUTER_IMAGE";
  EXPECT_FALSE(other.IsInHoverZone({20, 20}));
}

TEST(ButtonTooltips, TheLoginButtonHoversOnlyWithAStoredCodeOfItsOwn) {
  Fixture f;
  auto login = f.Button(L"LOGIN", 10274, 0, 0);
  login->m_strToolTip = L"code";
  FakeWindow& w = f.Win(*login);
  for (const char* code : {"", "8888"}) {
    f.owner.loginCode = code;
    w.Send(wxEVT_MOTION, 3, 3);
    f.Settle();
    EXPECT_EQ(login->GetState(), 0) << "code '" << code << "'";
    w.Send(wxEVT_LEAVE_WINDOW, 3, 3);
  }
  f.owner.loginCode = "1234";
  w.Send(wxEVT_ENTER_WINDOW, 3, 3);
  w.Send(wxEVT_MOTION, 3, 3);
  f.Settle();
  EXPECT_EQ(login->GetState(), 1);
  w.Send(wxEVT_LEFT_DOWN, 3, 3);
  ASSERT_EQ(f.owner.downs.size(), 1u) << "the login button drags the owner";
  EXPECT_EQ(f.Clicks(kChildButton10274), 1) << "and reports its press";
}

}  // namespace
