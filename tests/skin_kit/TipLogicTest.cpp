// The tip window's decisions: where a tip goes and when it hides and shows.
#include <gtest/gtest.h>

#include "TipLogic.h"

using namespace skin;

namespace {

TEST(TipPlacement, TwoOffsetsRightAndDownClampedToTheScreen) {
  struct Row {
    const char* why;
    SkinPoint cursor;
    SkinPoint expected;
  };
  const int w = 100, h = 20, sw = 1280, sh = 720;
  const Row rows[] = {
      {"room enough: (7, 7) twice from the pointer", {100, 100}, {114, 114}},
      {"near the right edge: moved left to end on the screen", {1250, 100}, {1180, 114}},
      {"near the bottom: moved up to end on the screen", {100, 710}, {114, 700}},
      {"in the corner: both", {1279, 719}, {1180, 700}},
      {"exactly fitting: kept", {1166, 686}, {1180, 700}},
      {"off the top left: clamped to 0", {-50, -30}, {0, 0}},
  };
  for (const Row& r : rows) EXPECT_EQ(PlaceTip(r.cursor, w, h, sw, sh), r.expected) << r.why;
  EXPECT_EQ(PlaceTip({10, 10}, 2000, 20, sw, sh), (SkinPoint{0, 24})) << "wider than the screen: at its left";
}

const int kA = 1;
const int kB = 2;
const TipWindowId A = &kA;
const TipWindowId B = &kB;

TipPointer At(TipWindowId w, int x, int y, bool down = false) { return {w, {x, y}, down}; }

TEST(TipPolls, EnteringAnEntryStartsTheDelayOnce) {
  TipLogic t;
  EXPECT_EQ(t.OnPoll(At(A, 5, 5)), TipLogic::PollAction::None) << "no entries: nothing";
  t.Add({A, SkinRect{0, 0, 10, 10}, L"corner"});
  t.Add({A, {}, L"whole"});
  using P = TipLogic::PollAction;
  EXPECT_EQ(t.OnPoll(At(A, 5, 5)), P::HideAndStartDelay);
  EXPECT_EQ(t.Current()->text, L"corner") << "the first entry that holds the pointer";
  EXPECT_EQ(t.OnPoll(At(A, 6, 6)), P::None) << "still the same entry";
  EXPECT_EQ(t.OnPoll(At(A, 50, 5)), P::HideAndStartDelay) << "another entry of the same window";
  EXPECT_EQ(t.Current()->text, L"whole");
  EXPECT_EQ(t.OnPoll(At(B, 5, 5)), P::Hide) << "left every entry";
  EXPECT_EQ(t.Current(), nullptr);
  EXPECT_EQ(t.OnPoll(At(B, 5, 5)), P::None);
  EXPECT_EQ(t.OnPoll(At(A, 50, 5)), P::HideAndStartDelay) << "coming back shows the tip again";
}

TEST(TipPolls, APressedButtonHidesWithoutLosingTheEntry) {
  TipLogic t;
  t.Add({A, {}, L"tip"});
  using P = TipLogic::PollAction;
  EXPECT_EQ(t.OnPoll(At(A, 1, 1)), P::HideAndStartDelay);
  EXPECT_EQ(t.OnPoll(At(A, 1, 1, true)), P::Hide);
  EXPECT_EQ(t.OnDelay(true), nullptr) << "no tip while a button is down";
  EXPECT_EQ(t.OnPoll(At(A, 1, 1)), P::None) << "released over the same entry: no new delay";
  EXPECT_NE(t.OnDelay(false), nullptr);
}

TEST(TipEntries, WindowTipsAreReplacedAndRemoved) {
  TipLogic t;
  t.SetWindowTip(A, L"one");
  t.SetWindowTip(A, L"two");
  ASSERT_EQ(t.Entries().size(), 1u);
  EXPECT_EQ(t.Entries()[0].text, L"two");
  t.Add({B, {}, L"b"});
  EXPECT_EQ(t.OnPoll(At(B, 1, 1)), TipLogic::PollAction::HideAndStartDelay);
  t.SetWindowTip(A, L"");
  ASSERT_EQ(t.Entries().size(), 1u);
  ASSERT_NE(t.Current(), nullptr) << "the current entry survives another window's removal";
  EXPECT_EQ(t.Current()->text, L"b");
  t.RemoveWindow(B);
  EXPECT_EQ(t.Current(), nullptr);
  t.Add({A, {}, L""});
  t.OnPoll(At(A, 1, 1));
  EXPECT_EQ(t.OnDelay(false), nullptr) << "an empty text shows no tip";
}

}  // namespace
