#pragma once
// Inclusive rectangles and a list of them that grows by merging neighbours and
// shrinks by cutting areas out, each step taken only when the cost rule says
// the result is cheaper to send than what it replaces.
#include <cstdint>
#include <cstddef>
#include <list>

struct DirtyRect {
  int32_t x1 = 0;
  int32_t y1 = -1;  // -1: the rectangle is empty
  int32_t x2 = 0;
  int32_t y2 = -1;

  static DirtyRect Make(int32_t x1, int32_t y1, int32_t x2, int32_t y2) { return DirtyRect{x1, y1, x2, y2}; }
  bool Empty() const { return y1 == -1; }
  int64_t Width() const { return int64_t(x2) - x1 + 1; }
  int64_t Height() const { return int64_t(y2) - y1 + 1; }
  // True when this rectangle holds all of `other`.
  bool Contains(const DirtyRect& other) const {
    return x1 <= other.x1 && y1 <= other.y1 && other.x2 <= x2 && other.y2 <= y2;
  }
  // True when column ranges and row ranges both intersect.
  bool Overlaps(const DirtyRect& other) const {
    return x1 <= other.x2 && other.x1 <= x2 && y1 <= other.y2 && other.y1 <= y2;
  }
  bool operator==(const DirtyRect& o) const { return x1 == o.x1 && y1 == o.y1 && x2 == o.x2 && y2 == o.y2; }
  bool operator!=(const DirtyRect& o) const { return !(*this == o); }
};

// The parts of one rectangle outside another, in this order.
struct DirtyRectPieces {
  DirtyRect above;
  DirtyRect left;
  DirtyRect right;
  DirtyRect below;
};

// Area and send cost of a rectangle or of a set of pieces.
struct DirtyRectCost {
  int64_t area = 0;
  int64_t cost = 0;
};

// Area h * w and cost h * (w + overhead / 128) of one non-empty rectangle.
DirtyRectCost RectCost(const DirtyRect& r, int32_t rowOverhead);

// a becomes b when empty, else the bounding box of a and b.
void UnionDirtyRect(DirtyRect& a, const DirtyRect& b);
// The parts of A outside B.
DirtyRectPieces CutDirtyRect(const DirtyRect& A, const DirtyRect& B);
// Area and cost of the bounding box of E and R (of E alone when R is empty).
DirtyRectCost MergeCost(const DirtyRect& E, const DirtyRect& R, int32_t rowOverhead);
// The sums over the non-empty pieces, each multiplied by the number of non-empty pieces.
DirtyRectCost CutCost(const DirtyRectPieces& pieces, int32_t rowOverhead);

class DirtyRectList {
 public:
  // The image channel's row overhead.
  static constexpr int32_t kDefaultRowOverhead = 1024;

  explicit DirtyRectList(int32_t rowOverhead = kDefaultRowOverhead) : m_rowOverhead(rowOverhead) {}

  const std::list<DirtyRect>& Rects() const { return m_rects; }
  size_t Count() const { return m_count; }
  int32_t RowOverhead() const { return m_rowOverhead; }
  bool Empty() const { return m_count == 0; }
  void Clear() {
    m_rects.clear();
    m_count = 0;
  }

  // Adds R, folding into it every entry whose bounding box with R is cheaper
  // than the two apart; nothing is added when an entry already holds R.
  void AddDirtyRectByMerge(DirtyRect R);
  // Removes R's area from the list, cutting or shrinking the entries it overlaps.
  void SubtractDirtyRect(const DirtyRect& R);

 private:
  std::list<DirtyRect>::iterator Erase(std::list<DirtyRect>::iterator it);

  std::list<DirtyRect> m_rects;
  size_t m_count = 0;
  int32_t m_rowOverhead;
};
