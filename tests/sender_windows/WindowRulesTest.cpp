// The login-code window's layout and the TV offset dialog's rules, without a display.
#include <gtest/gtest.h>

#include "LoginCodeLayout.h"
#include "TVExpandLogic.h"

using namespace sender;

namespace {

TEST(LoginCodeLayout, FontHeightsFollowTheScreensResolution) {
  struct Row {
    int ppi;
    int small;
    int large;
  };
  // 96: -26.6 and -43.2, rounded as MulDiv rounds.
  const Row rows[] = {{96, -27, -43}, {120, -33, -54}, {144, -40, -65}, {72, -20, -32}};
  for (const Row& r : rows) {
    EXPECT_EQ(LoginCodeSmallFontHeight(r.ppi), r.small) << r.ppi;
    EXPECT_EQ(LoginCodeLargeFontHeight(r.ppi), r.large) << r.ppi;
  }
  EXPECT_EQ(MulDiv(5, 1, 2), 3) << "halves round away from zero";
  EXPECT_EQ(MulDiv(-5, 1, 2), -3);
  EXPECT_EQ(MulDiv(5, -1, -2), 3);
  EXPECT_EQ(MulDiv(1, 1, 0), -1);
}

TEST(LoginCodeLayout, EachModeHasItsPlace) {
  EXPECT_EQ(LoginCodeWindowRect(LoginCodeMode::Code), SkinRect::FromSize(0, 0, 340, 58));
  EXPECT_EQ(LoginCodeWindowRect(LoginCodeMode::Warning), SkinRect::FromSize(14, 14, 151, 41));
}

TEST(TVExpandRules, EditsAreCappedAtTheMaximumAndMoveTheirSliders) {
  const TVExpandLogic logic(250, 250);
  struct Row {
    const char* why;
    const wchar_t* typed;
    bool rewrite;
    const wchar_t* shown;
    int horizontalSlider;
    int verticalSlider;
  };
  const Row rows[] = {
      {"above the maximum: the maximum, rewritten", L"300", true, L"250", 250, 0},
      {"at the maximum: kept", L"250", false, L"250", 250, 0},
      {"0: the horizontal slider's left end, the vertical one's bottom", L"0", false, L"0", 0, 250},
      {"in between", L"120", false, L"120", 120, 130},
      {"below 0: left to the sliders, which stay inside their ranges", L"-5", false, L"-5", 0, 250},
      {"no digits count as 0", L"ab", false, L"ab", 0, 250},
      {"leading digits count", L"12x", false, L"12x", 12, 238},
  };
  for (const Row& r : rows) {
    const auto h = logic.OnChangeHorizontal(r.typed);
    EXPECT_EQ(h.rewrite, r.rewrite) << r.why;
    EXPECT_EQ(h.text, r.shown) << r.why;
    EXPECT_EQ(h.slider, r.horizontalSlider) << r.why;
    const auto v = logic.OnChangeVertical(r.typed);
    EXPECT_EQ(v.rewrite, r.rewrite) << r.why;
    EXPECT_EQ(v.slider, r.verticalSlider) << r.why;
  }
}

TEST(TVExpandRules, TheVerticalSliderRunsFromTheMaximumAtTheTop) {
  const TVExpandLogic logic(250, 200);
  EXPECT_EQ(logic.VerticalSliderFor(250), 0) << "the largest offset at the top";
  EXPECT_EQ(logic.VerticalOffsetAt(0), 250);
  EXPECT_EQ(logic.VerticalSliderFor(0), 200) << "past the slider's own range: its bottom";
  EXPECT_EQ(logic.VerticalOffsetAt(200), 50);
  EXPECT_EQ(logic.HorizontalSliderFor(300), 250);
  EXPECT_EQ(logic.HorizontalOffsetAt(77), 77);
}

}  // namespace
