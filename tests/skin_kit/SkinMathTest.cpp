// The kit's pure rules: frame strips, clipping to the image, a widget's
// rectangle from its skin row, text layout and the text format bits.
#include <gtest/gtest.h>

#include "SkinMath.h"

using namespace skin;

namespace {

std::string Str(const SkinRect& r) {
  return "(" + std::to_string(r.left) + "," + std::to_string(r.top) + "," + std::to_string(r.right) + "," +
         std::to_string(r.bottom) + ")";
}

TEST(FrameSlice, PicksTheSliceOfTheFrameAndFallsBackToFrameZero) {
  struct Row {
    int index, frames, width;
    SkinRect source;
    const char* why;
  } rows[] = {
      {0, 0, 60, {0, 0, 60, 13}, "no frame count: one frame, the whole strip"},
      {4, 4, 60, {0, 0, 15, 13}, "index 4 of 4 is past the strip: frame 0"},
      {3, 4, 60, {45, 0, 60, 13}, "the last frame of a 60-pixel four-frame strip"},
      {1, 4, 60, {15, 0, 30, 13}, "60 / 4: 15-pixel slices at 15 * i"},
      {-1, 4, 60, {0, 0, 15, 13}, "a negative index draws frame 0, not a slice left of the strip"},
      {3, 4, 61, {45, 0, 60, 13}, "left edge truncated (45.75), width by integer division"},
      {1, 3, 100, {33, 0, 66, 13}, "33.33 truncated, width 33"},
  };
  for (const Row& r : rows) {
    const FrameRects f = FrameSlice(r.index, r.frames, r.width, 13, 7, 9);
    EXPECT_EQ(f.source, r.source) << r.why << ": " << Str(f.source);
    EXPECT_EQ(f.destination, SkinRect::FromSize(7, 9, r.source.Width(), 13)) << r.why;
  }
}

TEST(ClipToImage, KeepsSlicesAndStretchesInsideTheLoadedImage) {
  struct Row {
    SkinRect source, destination;
    int w, h;
    bool draws;
    SkinRect clippedSource, clippedDestination;
    const char* why;
  } rows[] = {
      {{0, 0, 15, 13}, {5, 5, 20, 18}, 60, 13, true, {0, 0, 15, 13}, {5, 5, 20, 18}, "inside: unchanged"},
      {{60, 0, 80, 13}, {0, 0, 20, 13}, 60, 13, false, {}, {}, "a slice past a smaller image draws nothing"},
      {{50, 0, 70, 13}, {0, 0, 20, 13}, 60, 13, true, {50, 0, 60, 13}, {0, 0, 10, 13}, "half outside: cut"},
      {{0, 0, 20, 20}, {0, 0, 40, 40}, 10, 20, true, {0, 0, 10, 20}, {0, 0, 20, 40}, "a stretch keeps its scale"},
      {{-5, 0, 10, 10}, {0, 0, 15, 10}, 10, 10, true, {0, 0, 10, 10}, {5, 0, 15, 10}, "left of the image: cut"},
  };
  for (const Row& r : rows) {
    SkinRect s = r.source, d = r.destination;
    ASSERT_EQ(ClipToImage(s, d, r.w, r.h), r.draws) << r.why;
    if (!r.draws) continue;
    EXPECT_EQ(s, r.clippedSource) << r.why << ": " << Str(s);
    EXPECT_EQ(d, r.clippedDestination) << r.why << ": " << Str(d);
  }
}

TEST(WidgetRectFromRow, AStripsWindowIsOneFrameOfWhatItShows) {
  struct Row {
    SkinRowGeometry row;
    SkinRect rect;
    const char* why;
  } rows[] = {
      {{223, 11, 60, 13, 4, true, 0}, {223, 11, 238, 24}, "a PNG row holds the whole strip: 15 x 13"},
      {{10, 10, 60, 13, 0, true, 0}, {10, 10, 70, 23}, "frame count 0: one frame, the full strip width"},
      {{150, 165, 72, 23, 4, false, 288}, {150, 165, 222, 188}, "a BITMAP row holds one frame: 288 / 4 = 72"},
      {{316, 0, 19, 29, 4, false, 76}, {316, 0, 335, 29}, "the exit strip 76 / 4 = 19"},
      {{280, 34, 27, 21, 4, false, 108}, {280, 34, 307, 55}, "the add strip 108 / 4 = 27"},
      {{150, 165, 72, 23, 4, false, 0}, {150, 165, 222, 188}, "the bitmap missing: the row width"},
      {{0, 0, 238, 64, 1, false, 238}, {0, 0, 238, 64}, "a one-frame picture"},
  };
  for (const Row& r : rows) EXPECT_EQ(WidgetRectFromRow(r.row), r.rect) << r.why << ": " << Str(WidgetRectFromRow(r.row));
}

// Every character 6 pixels wide, lines 14 pixels high.
TextMeasure FixedMeasure() {
  TextMeasure m;
  m.width = [](const std::wstring& s) { return float(6 * s.size()); };
  m.lineHeight = 14;
  return m;
}

TEST(TextFormat, BitsGiveAlignmentsAndTheEllipsis) {
  struct Row {
    int flags;
    SkinTextAlign h, v;
    bool ellipsis;
    const char* why;
  } rows[] = {
      {0x00, SkinTextAlign::Near, SkinTextAlign::Near, false, "no bits: top left"},
      {0x21, SkinTextAlign::Center, SkinTextAlign::Near, true, "centred with an ellipsis"},
      {0x14, SkinTextAlign::Near, SkinTextAlign::Center, false, "bit 4 has no effect: left, centred vertically"},
      {0x03, SkinTextAlign::Far, SkinTextAlign::Near, false, "bits 0 and 1: far wins"},
      {0x09, SkinTextAlign::Center, SkinTextAlign::Far, false, "the main window's texts: centred, bottom"},
      {0x0C, SkinTextAlign::Near, SkinTextAlign::Far, false, "bits 2 and 3: bottom wins"},
      {0x40, SkinTextAlign::Near, SkinTextAlign::Near, false, "other bits: nothing"},
  };
  for (const Row& r : rows) {
    const SkinStringFormat f = TextFormatFromFlags(r.flags);
    EXPECT_EQ(f.horizontal, r.h) << r.why;
    EXPECT_EQ(f.vertical, r.v) << r.why;
    EXPECT_EQ(f.ellipsis, r.ellipsis) << r.why;
  }
}

TEST(LayoutText, Flags0x21CentreAndEndWithAnEllipsisWhenTooLong) {
  const SkinRectF box{10, 20, 100, 20};
  const auto measure = FixedMeasure();
  const auto shortText = LayoutText(L"Connect", TextFormatFromFlags(0x21), box, measure);
  ASSERT_EQ(shortText.size(), 1u);
  EXPECT_FLOAT_EQ(shortText[0].x, 10 + (100 - 42) / 2.0f);
  EXPECT_FLOAT_EQ(shortText[0].y, 20);

  const auto longText = LayoutText(L"Available Remote Box List of the whole house", TextFormatFromFlags(0x21), box,
                                   measure);
  ASSERT_EQ(longText.size(), 1u) << "one line fits in 20 pixels";
  EXPECT_EQ(longText[0].text.back(), L'\u2026');
  EXPECT_LE(measure.width(longText[0].text), 100.0f);
  EXPECT_GE(longText[0].x, 10.0f);
}

TEST(LayoutText, Flags0x14CentreVerticallyAtTheLeftEdge) {
  const auto lines = LayoutText(L"Profile", TextFormatFromFlags(0x14), {5, 40, 120, 30}, FixedMeasure());
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_FLOAT_EQ(lines[0].x, 5);
  EXPECT_FLOAT_EQ(lines[0].y, 40 + (30 - 14) / 2.0f);
}

TEST(LayoutText, WrapsAtBlanksAndBreaksLongWordsWithoutTheEllipsis) {
  const auto measure = FixedMeasure();
  const auto lines = LayoutText(L"one two three", {}, {0, 0, 50, 100}, measure);
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0].text, L"one two");
  EXPECT_EQ(lines[1].text, L"three");
  EXPECT_FLOAT_EQ(lines[1].y, 14);

  const auto word = LayoutText(L"abcdefghijkl", {}, {0, 0, 30, 100}, measure);
  ASSERT_EQ(word.size(), 3u) << "a word wider than the box breaks between characters";
  EXPECT_EQ(word[0].text, L"abcde");

  // Bottom-aligned: the block of lines ends at the box's bottom; lines past
  // a small box are still laid out (the canvas clips them).
  const auto bottom = LayoutText(L"one two three", TextFormatFromFlags(0x8), {0, 0, 50, 20}, measure);
  ASSERT_EQ(bottom.size(), 2u);
  EXPECT_FLOAT_EQ(bottom[1].y + 14, 20);
  EXPECT_TRUE(LayoutText(L"", {}, {0, 0, 50, 20}, measure).empty());
}

}  // namespace
