// What the widgets draw into their owner's back buffer: frames of a strip,
// the colour key, positions of nested widgets, owners the kit does not know,
// captions, and draws asked for from a library thread.
#include <gtest/gtest.h>

#include <thread>

#include "CQLButton.h"
#include "CQLImage.h"
#include "CQLText.h"
#include "SkinFakes.h"

using namespace skintest;

namespace {

SKIN_CONTROL Row(const wchar_t* cls, const wchar_t* type, int image, int frames, int x, int y, int w, int h) {
  return {1, L"TEST_ROW", cls, x, y, w, h, type, image, frames, L"", 0, 1};
}

// A top widget of the owner, made from a row as the creators make it.
template <class W>
std::unique_ptr<W> Make(FakeOwner& owner, const SKIN_CONTROL& row, const std::wstring& ownerClass = MainClass()) {
  auto w = std::make_unique<W>();
  w->m_nId = row.id;
  w->m_strName = row.name;
  w->m_bVisible = row.visible != 0;
  w->m_bTop = true;
  w->SetOwner(&owner, ownerClass);
  w->LoadStripFromRow(row);
  w->CreateWindowAfterLoad();
  return w;
}

TEST(WidgetDraw, FrameSelectionOfAStrip) {
  UseWxCodec();
  FakeOwner owner;
  const int strip = TestImages::Png(60, 13);
  struct Case {
    int frames, index;
    SkinRect source;
    const char* why;
  } cases[] = {
      {0, 0, {0, 0, 60, 13}, "frame count 0 draws like one frame"},
      {4, 4, {0, 0, 15, 13}, "index 4 of 4 draws frame 0"},
      {4, 2, {30, 0, 45, 13}, "60 / 4: the slice at 15 * 2"},
      {4, -3, {0, 0, 15, 13}, "a negative index draws frame 0"},
  };
  for (const Case& c : cases) {
    auto image = Make<CQLImage>(owner, Row(L"CQLImage", L"PNG", strip, c.frames, 20, 30, 60, 13));
    image->m_nFrameIndex = c.index;
    owner.canvas.Clear();
    image->Draw();
    ASSERT_EQ(owner.canvas.images.size(), 1u) << c.why;
    EXPECT_EQ(owner.canvas.images[0].source, c.source) << c.why;
    EXPECT_EQ(owner.canvas.images[0].destination, SkinRect::FromSize(20, 30, c.source.Width(), 13)) << c.why;
  }
}

TEST(WidgetDraw, APngStrip60By4HasA15PixelWindowAndSlicesAt15i) {
  UseWxCodec();
  FakeOwner owner;
  auto button = Make<CQLButton>(owner, Row(L"CQLButton", L"PNG", TestImages::Png(60, 13), 4, 223, 11, 60, 13));
  EXPECT_EQ(button->m_rcInParent, SkinRect::FromSize(223, 11, 15, 13));
  EXPECT_EQ(owner.windows.Of(*button)->Spec().rect, SkinRect::FromSize(223, 11, 15, 13));
  EXPECT_EQ(owner.windows.Of(*button)->Spec().cursor, SkinCursor::Hand) << "the hand over PNG buttons";
  for (int state = 0; state < 4; ++state) {
    button->m_nState = state;
    owner.canvas.Clear();
    button->Draw();
    ASSERT_EQ(owner.canvas.images.size(), 1u);
    EXPECT_EQ(owner.canvas.images[0].source, SkinRect::FromSize(15 * state, 0, 15, 13)) << "state " << state;
    EXPECT_EQ(owner.canvas.images[0].blend, SkinBlend::Plain) << "a PNG uses its alpha, no key";
  }
}

TEST(WidgetDraw, ABitmapIsDrawnWithTheMagentaKeyAndItsFrameMeasuredOnTheBitmap) {
  UseWxCodec();
  FakeOwner owner;
  // A page row holds one frame's width (72); the bitmap holds four.
  auto button = Make<CQLButton>(owner, Row(L"CQLButton", L"", TestImages::Bitmap(288, 23), 4, 150, 165, 72, 23));
  EXPECT_EQ(button->m_rcInParent, SkinRect::FromSize(150, 165, 72, 23));
  EXPECT_EQ(owner.windows.Of(*button)->Spec().cursor, SkinCursor::Arrow);
  button->m_nState = 1;
  button->Draw();
  ASSERT_EQ(owner.canvas.images.size(), 1u);
  EXPECT_EQ(owner.canvas.images[0].source, SkinRect::FromSize(72, 0, 72, 23));
  EXPECT_EQ(owner.canvas.images[0].blend, SkinBlend::Keyed);
  EXPECT_EQ(owner.canvas.images[0].key, kSkinColourKey);
}

TEST(WidgetDraw, ButtonFramesFollowTheStateAndStateFourReadsBackThree) {
  UseWxCodec();
  FakeOwner owner;
  const int four = TestImages::Png(60, 13);
  const int two = TestImages::Png(30, 13);
  struct Case {
    const wchar_t* name;
    int image, frames, state, fixed, frame;
    const char* why;
  } cases[] = {
      {L"A", four, 4, 0, 0, 0, "normal"},
      {L"A", four, 4, 1, 0, 1, "hover"},
      {L"A", four, 4, 2, 0, 2, "pressed"},
      {L"A", four, 4, 3, 0, 3, "inactive"},
      {L"A", four, 4, 4, 0, 3, "inactive from outside"},
      {L"QLINMAIN_SPEEDY_BUTTON", four, 4, 2, 0, 0, "the speedy knob always shows frame 0"},
      {L"B", two, 2, 2, 0, 1, "two frames: frame 1 while pressed"},
      {L"B", two, 2, 1, 0, 0, "two frames: frame 0 otherwise"},
      {L"B", two, 2, 0, 2, 1, "a fixed frame k shows frame k - 1"},
  };
  for (const Case& c : cases) {
    SKIN_CONTROL row = Row(L"CQLButton", L"PNG", c.image, c.frames, 0, 0, c.frames * 15, 13);
    row.name = c.name;
    auto b = Make<CQLButton>(owner, row);
    b->m_nState = c.state;
    b->m_nFixedFrame = c.fixed;
    owner.canvas.Clear();
    b->Draw();
    ASSERT_EQ(owner.canvas.images.size(), 1u) << c.why;
    EXPECT_EQ(owner.canvas.images[0].source.left, 15 * c.frame) << c.why;
    if (c.state == 4) {
      EXPECT_EQ(b->GetState(), 3) << "read back after the draw";
    }
  }
}

TEST(WidgetDraw, CaptionsAreCentredAndGreyWhileInactive) {
  UseWxCodec();
  FakeOwner owner;
  struct Case {
    const wchar_t* name;
    int id, state;
    bool highlight;
    Argb colour;
    const char* why;
  } cases[] = {
      {L"QLINMAIN_RECONNECT_BUTTON", 10007, 0, false, 0xFF000000, "black by default"},
      {L"QLINMAIN_RECONNECT_BUTTON", 10007, 3, false, 0xFF7D7D7D, "grey while inactive"},
      {L"QLINMAIN_RECONNECT_BUTTON", 10007, 4, false, 0xFF7D7D7D, "grey while inactive from outside"},
      {L"PROFILE_CONNECT_BUTTON", 10243, 3, false, 0xFF000000, "the profile page's connect stays black"},
      {L"X", 10299, 0, true, 0xFF005A91, "the highlight colour of 10299"},
      {L"X", 10300, 3, true, 0xFF005A91, "the highlight colour of 10300 wins over grey"},
  };
  for (const Case& c : cases) {
    SKIN_CONTROL row = Row(L"CQLButton", L"PNG", TestImages::Png(420, 18), 4, 66, 42, 420, 18);
    row.name = c.name;
    row.id = c.id;
    auto b = Make<CQLButton>(owner, row);
    b->m_strCaption = L"Reconnect";
    b->m_strCaptionFace = L"Tahoma";
    b->m_nCaptionSize = 11;
    b->m_nState = c.state;
    b->m_bHighlight = c.highlight;
    owner.canvas.Clear();
    b->Draw();
    ASSERT_EQ(owner.canvas.texts.size(), 1u) << c.why;
    const TextDraw& t = owner.canvas.texts[0];
    EXPECT_EQ(t.colour, c.colour) << c.why;
    EXPECT_EQ(t.format.horizontal, SkinTextAlign::Center);
    EXPECT_EQ(t.format.vertical, SkinTextAlign::Center);
    EXPECT_FALSE(t.format.ellipsis);
    EXPECT_FLOAT_EQ(t.layout.x, 66);
    EXPECT_FLOAT_EQ(t.layout.width, 105);
    EXPECT_EQ(t.size, 11);
  }
}

TEST(WidgetDraw, NestedWidgetsDrawAtTheSumOfTheirOffsets) {
  UseWxCodec();
  FakeOwner owner;
  CQLButton top, middle;
  top.m_bTop = true;
  top.SetOwner(&owner, MainClass());
  top.m_rcInParent = {10, 20, 110, 60};
  middle.m_pParent = &top;
  middle.m_rcInParent = {3, 4, 53, 24};
  CQLImage inner;
  inner.m_pParent = &middle;
  inner.m_rcInParent = {1, 1, 16, 14};
  inner.m_bVisible = true;
  inner.SetOwner(&owner, MainClass());
  inner.m_nFrames = 1;
  inner.LoadBitmapResource(TestImages::Bitmap(15, 13));
  EXPECT_EQ(inner.GetTopWidget(), &top);
  EXPECT_EQ(inner.GetAbsoluteOffset(), (SkinPoint{14, 25}));
  inner.Draw();
  ASSERT_EQ(owner.canvas.images.size(), 1u);
  EXPECT_EQ(owner.canvas.images[0].destination.left, 14);
  EXPECT_EQ(owner.canvas.images[0].destination.top, 25);
}

TEST(WidgetDraw, AnOwnerOfAnotherClassGetsNothingDrawn) {
  UseWxCodec();
  FakeOwner owner;
  const int png = TestImages::Png(60, 13);
  auto image = Make<CQLImage>(owner, Row(L"CQLImage", L"PNG", png, 4, 0, 0, 60, 13), L"CQLOtherDlg");
  auto button = Make<CQLButton>(owner, Row(L"CQLButton", L"PNG", png, 4, 0, 0, 60, 13), L"CQLOtherDlg");
  CQLText text;
  text.m_bTop = true;
  text.m_bVisible = true;
  text.SetOwner(&owner, L"CQLOtherDlg");
  text.m_strCaption = L"label";
  text.m_rcInParent = {0, 0, 50, 20};
  CQLin base;
  base.m_bTop = true;
  base.SetOwner(&owner, L"");
  base.LoadBitmapResource(TestImages::Bitmap(10, 10));
  image->Draw();
  image->DrawFrame(1);
  button->Draw();
  button->Refresh();
  text.Draw();
  base.Draw();
  EXPECT_TRUE(owner.canvas.images.empty());
  EXPECT_TRUE(owner.canvas.texts.empty());
  EXPECT_TRUE(owner.blits.empty());
  // The same image with the main window as owner draws.
  auto drawn = Make<CQLImage>(owner, Row(L"CQLImage", L"PNG", png, 4, 0, 0, 60, 13), MainClass());
  drawn->Draw();
  EXPECT_EQ(owner.canvas.images.size(), 1u);
}

TEST(WidgetDraw, AHiddenImageKeepsItsWindowAndAHiddenButtonHidesIts) {
  UseWxCodec();
  FakeOwner owner;
  const int png = TestImages::Png(60, 13);
  auto image = Make<CQLImage>(owner, Row(L"CQLImage", L"PNG", png, 4, 0, 0, 60, 13));
  auto button = Make<CQLButton>(owner, Row(L"CQLButton", L"PNG", png, 4, 0, 0, 60, 13));
  image->m_bVisible = false;
  button->m_bVisible = false;
  image->Draw();
  image->DrawFrame(2);
  button->Draw();
  EXPECT_TRUE(owner.canvas.images.empty());
  EXPECT_TRUE(owner.windows.Of(*image)->IsShown()) << "an image never hides its window";
  EXPECT_FALSE(owner.windows.Of(*button)->IsShown());
  button->m_bVisible = true;
  button->Draw();
  EXPECT_TRUE(owner.windows.Of(*button)->IsShown());
}

TEST(WidgetDraw, DrawFrameShowsTheFrameWithoutStoringIt) {
  UseWxCodec();
  FakeOwner owner;
  auto image = Make<CQLImage>(owner, Row(L"CQLImage", L"PNG", TestImages::Png(120, 11), 4, 63, 23, 120, 11));
  image->DrawFrame(3);
  image->DrawFrame(7);
  ASSERT_EQ(owner.canvas.images.size(), 2u);
  EXPECT_EQ(owner.canvas.images[0].source.left, 90);
  EXPECT_EQ(owner.canvas.images[1].source.left, 0) << "past the count: frame 0";
  EXPECT_EQ(image->m_nFrameIndex, 0);
}

TEST(WidgetDraw, ABaseWidgetDrawsFrameZeroShownOrNotAndMissingImagesDrawNothing) {
  UseWxCodec();
  FakeOwner owner;
  CQLin base;
  base.m_bTop = true;
  base.SetOwner(&owner, CommonClass());
  base.m_nFrames = 2;
  base.m_rcInParent = {5, 6, 20, 19};
  base.LoadBitmapResource(TestImages::Bitmap(30, 13));
  base.Draw();
  ASSERT_EQ(owner.canvas.images.size(), 1u);
  EXPECT_EQ(owner.canvas.images[0].source, SkinRect::FromSize(0, 0, 15, 13));
  EXPECT_EQ(owner.canvas.images[0].blend, SkinBlend::Plain) << "the base draw uses no key";

  owner.canvas.Clear();
  auto missing = Make<CQLButton>(owner, Row(L"CQLButton", L"PNG", 999999, 4, 0, 0, 60, 13));
  EXPECT_TRUE(missing->HasWindow()) << "created, just without a picture";
  missing->Draw();
  EXPECT_TRUE(owner.canvas.images.empty());
}

TEST(WidgetDraw, ADrawFromALibraryThreadRunsLaterOnTheUiThread) {
  UseWxCodec();
  FakeOwner owner;
  auto button = Make<CQLButton>(owner, Row(L"CQLButton", L"PNG", TestImages::Png(60, 13), 4, 0, 0, 60, 13));
  owner.uiThread = false;
  std::thread([&] {
    button->SetState(1);
    button->Draw();
  }).join();
  EXPECT_TRUE(owner.canvas.images.empty()) << "nothing drawn off the UI thread";
  EXPECT_EQ(button->GetState(), 1) << "the state is stored at once";
  owner.uiThread = true;
  owner.windows.queue.RunAll();
  EXPECT_EQ(owner.canvas.images.size(), 2u);
  EXPECT_EQ(owner.blits.size(), 1u) << "the state change's refresh copies the button";

  // A widget that is gone by then is not called.
  owner.uiThread = false;
  button->Draw();
  button.reset();
  owner.uiThread = true;
  owner.windows.queue.RunAll();
  EXPECT_EQ(owner.canvas.images.size(), 2u);
}

}  // namespace

namespace {

TEST(Container, RemovesWithoutDeletingAndFindsThePauseButton) {
  struct Counted : CQLin {
    int* deaths;
    explicit Counted(int* d, int id) : deaths(d) { m_nId = id; }
    ~Counted() override { ++*deaths; }
  };
  int deaths = 0;
  auto* kept = new Counted(&deaths, 10039);
  {
    CQLContainer c;
    c.AppendChild(new Counted(&deaths, 1));
    c.AppendChild(kept);
    c.AppendChild(new Counted(&deaths, 10039));
    EXPECT_EQ(c.FindChild10039(), kept) << "the first with id 10039";
    EXPECT_EQ(c.RemoveChildAt(7), 0) << "past the count: nothing";
    EXPECT_EQ(c.GetChildCount(), 3u);
    EXPECT_EQ(c.RemoveChildAt(1), 0);
    EXPECT_EQ(c.GetChildCount(), 2u);
    EXPECT_EQ(deaths, 0) << "removed, not deleted";
    EXPECT_NE(c.FindChild10039(), kept);
  }
  EXPECT_EQ(deaths, 2) << "the container deletes the children it still holds";
  delete kept;
  EXPECT_TRUE(CompareToAnsi(L"CQLButton", "CQLButton"));
  EXPECT_FALSE(CompareToAnsi(L"CQLButtonX", "CQLButton"));
  EXPECT_FALSE(CompareToAnsi(L"", nullptr));
}

}  // namespace
