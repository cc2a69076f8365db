// Rectangle arithmetic and the list's merge and subtract rules.
#include <gtest/gtest.h>

#include <vector>

#include "DirtyRect.h"

// Found by argument lookup, so it has to live beside DirtyRect.
std::ostream& operator<<(std::ostream& os, const DirtyRect& r) {
  if (r.Empty()) return os << "{empty}";
  return os << "{" << r.x1 << "," << r.y1 << "," << r.x2 << "," << r.y2 << "}";
}

namespace {

DirtyRect R(int x1, int y1, int x2, int y2) { return DirtyRect::Make(x1, y1, x2, y2); }
const DirtyRect kNone;

std::vector<DirtyRect> ToVector(const DirtyRectList& list) { return {list.Rects().begin(), list.Rects().end()}; }

}  // namespace

TEST(DirtyRect, CostAndAreaUseIntegerRowOverhead) {
  // 10 x 10 with V 1024: 10 * (10 + 8); V 100 gives 100 / 128 = 0 extra columns.
  EXPECT_EQ(RectCost(R(0, 0, 9, 9), 1024).area, 100);
  EXPECT_EQ(RectCost(R(0, 0, 9, 9), 1024).cost, 180);
  EXPECT_EQ(RectCost(R(0, 0, 9, 9), 100).cost, 100);
  EXPECT_EQ(RectCost(R(5, 7, 5, 7), 1024).cost, 9);
  EXPECT_EQ(RectCost(kNone, 1024).area, 0);
}

TEST(DirtyRect, UnionTakesOtherWhenEmptyElseBoundingBox) {
  DirtyRect a;
  UnionDirtyRect(a, R(3, 4, 5, 6));
  EXPECT_EQ(a, R(3, 4, 5, 6));
  UnionDirtyRect(a, R(10, 0, 12, 5));
  EXPECT_EQ(a, R(3, 0, 12, 6));
  UnionDirtyRect(a, kNone);
  EXPECT_EQ(a, R(3, 0, 12, 6));
}

struct CutCase {
  DirtyRect a, b;
  DirtyRect above, left, right, below;
};

TEST(DirtyRect, CutGivesThePiecesOutsideInTheirOrder) {
  const CutCase cases[] = {
      // b in the middle of a: all four pieces, side pieces only as tall as the overlap
      {R(0, 0, 99, 99), R(10, 20, 59, 79), R(0, 0, 99, 19), R(0, 20, 9, 79), R(60, 20, 99, 79), R(0, 80, 99, 99)},
      // b covers the top rows: only below
      {R(0, 0, 99, 99), R(0, 0, 99, 4), kNone, kNone, kNone, R(0, 5, 99, 99)},
      // b sticks out to the left over the middle rows: above, right, below
      {R(10, 10, 19, 19), R(0, 12, 14, 15), R(10, 10, 19, 11), kNone, R(15, 12, 19, 15), R(10, 16, 19, 19)},
      // b holds a: nothing
      {R(5, 5, 6, 6), R(0, 0, 10, 10), kNone, kNone, kNone, kNone},
      // b starts on a's last row and column: above and left only
      {R(0, 0, 9, 9), R(9, 9, 20, 20), R(0, 0, 9, 8), R(0, 9, 8, 9), kNone, kNone},
      // a column in the middle: left and right
      {R(0, 0, 99, 9), R(50, 0, 50, 9), kNone, R(0, 0, 49, 9), R(51, 0, 99, 9), kNone},
  };
  for (const CutCase& c : cases) {
    DirtyRectPieces p = CutDirtyRect(c.a, c.b);
    SCOPED_TRACE(testing::Message() << "a " << c.a << " b " << c.b);
    EXPECT_EQ(p.above, c.above);
    EXPECT_EQ(p.left, c.left);
    EXPECT_EQ(p.right, c.right);
    EXPECT_EQ(p.below, c.below);
  }
}

TEST(DirtyRect, MergeCostIsTheBoundingBoxCost) {
  DirtyRectCost c = MergeCost(R(10, 0, 19, 9), R(0, 0, 9, 9), 1024);
  EXPECT_EQ(c.area, 200);
  EXPECT_EQ(c.cost, 280);
  c = MergeCost(R(10, 0, 19, 9), kNone, 1024);
  EXPECT_EQ(c.area, 100);
  EXPECT_EQ(c.cost, 180);
}

TEST(DirtyRect, CutCostMultipliesSumsByPieceCount) {
  // Four pieces of the 100 x 100 case: areas 2000 + 600 + 2400 + 2000, costs
  // 20*108 + 60*18 + 60*48 + 20*108, each sum times 4.
  DirtyRectPieces p = CutDirtyRect(R(0, 0, 99, 99), R(10, 20, 59, 79));
  DirtyRectCost c = CutCost(p, 1024);
  EXPECT_EQ(c.area, (2000 + 600 + 2400 + 2000) * 4);
  EXPECT_EQ(c.cost, (2160 + 1080 + 2880 + 2160) * 4);
  EXPECT_EQ(CutCost(DirtyRectPieces{}, 1024).area, 0);
}

struct ListCase {
  const char* name;
  std::vector<DirtyRect> start;
  DirtyRect r;
  std::vector<DirtyRect> expect;
};

TEST(DirtyRectList, AddByMerge) {
  const ListCase cases[] = {
      {"neighbours merge: (200/400) x (280/720) < 1", {R(10, 0, 19, 9)}, R(0, 0, 9, 9), {R(0, 0, 19, 9)}},
      {"inside an entry: unchanged", {R(0, 0, 99, 99), R(200, 200, 210, 210)}, R(10, 10, 20, 20),
       {R(0, 0, 99, 99), R(200, 200, 210, 210)}},
      {"holds entries: they go, r is appended", {R(1, 1, 2, 2), R(500, 500, 600, 600), R(5, 5, 8, 8)},
       R(0, 0, 10, 10), {R(500, 500, 600, 600), R(0, 0, 10, 10)}},
      {"far apart small ones stay apart", {R(0, 0, 9, 9)}, R(1000, 1000, 1009, 1009),
       {R(0, 0, 9, 9), R(1000, 1000, 1009, 1009)}},
      // r is too far from the first entry, folds in the second, and the walk
      // starts again: the grown rectangle now takes the first one too.
      {"merge restarts the walk", {R(0, 0, 9, 9), R(40, 0, 49, 9)}, R(35, 0, 39, 9), {R(0, 0, 49, 9)}},
      {"empty r adds nothing", {R(0, 0, 1, 1)}, kNone, {R(0, 0, 1, 1)}},
      {"into an empty list", {}, R(3, 3, 4, 4), {R(3, 3, 4, 4)}},
  };
  for (const ListCase& c : cases) {
    SCOPED_TRACE(c.name);
    DirtyRectList list(1024);
    for (const DirtyRect& e : c.start) list.AddDirtyRectByMerge(e);
    ASSERT_EQ(ToVector(list), c.start) << "set-up merged";
    list.AddDirtyRectByMerge(c.r);
    EXPECT_EQ(ToVector(list), c.expect);
    EXPECT_EQ(list.Count(), c.expect.size());
  }
}

TEST(DirtyRectList, Subtract) {
  const ListCase cases[] = {
      {"top rows: replaced by the piece below", {R(0, 0, 99, 99)}, R(0, 0, 99, 4), {R(0, 5, 99, 99)}},
      {"covering: entry removed", {R(10, 10, 20, 20), R(500, 500, 510, 510)}, R(0, 0, 30, 30),
       {R(500, 500, 510, 510)}},
      {"no overlap: untouched", {R(0, 0, 9, 9)}, R(10, 10, 20, 20), {R(0, 0, 9, 9)}},
      // A thin column out of a wide strip: two pieces cost more than the
      // entry, so it shrinks to its left piece and the right piece's area goes.
      {"shrink keeps the left piece", {R(0, 0, 99, 9)}, R(50, 0, 50, 9), {R(0, 0, 49, 9)}},
      // Nearly all of a big entry: its four thin pieces are cheaper and take
      // the entry's place, in order, before the next entry.
      {"split in place",
       {R(0, 0, 99, 99), R(300, 300, 309, 309)},
       R(1, 1, 98, 98),
       {R(0, 0, 99, 0), R(0, 1, 0, 98), R(99, 1, 99, 98), R(0, 99, 99, 99), R(300, 300, 309, 309)}},
      // A small hole: four pieces cost more, so the entry shrinks to the union
      // of above, left and below, which is the entry again.
      {"small hole shrinks back to the whole", {R(0, 0, 99, 99)}, R(10, 20, 59, 79), {R(0, 0, 99, 99)}},
      {"empty r: nothing", {R(0, 0, 9, 9)}, kNone, {R(0, 0, 9, 9)}},
  };
  for (const ListCase& c : cases) {
    SCOPED_TRACE(c.name);
    DirtyRectList list(1024);
    for (const DirtyRect& e : c.start) list.AddDirtyRectByMerge(e);
    ASSERT_EQ(ToVector(list), c.start) << "set-up merged";
    list.SubtractDirtyRect(c.r);
    EXPECT_EQ(ToVector(list), c.expect);
    EXPECT_EQ(list.Count(), c.expect.size());
  }
}

TEST(DirtyRectList, ShrinkWithAboveAndBelowSpansThemBoth) {
  // A full-width band through the middle of a tall narrow entry: above and
  // below cost too much as two pieces (each counted twice), so the entry
  // shrinks to their union, which is the entry itself.
  DirtyRectList list(1024);
  list.AddDirtyRectByMerge(R(0, 0, 9, 99));
  list.SubtractDirtyRect(R(0, 50, 9, 50));
  EXPECT_EQ(ToVector(list), (std::vector<DirtyRect>{R(0, 0, 9, 99)}));
}
