#include "DirtyRect.h"

#include <algorithm>

DirtyRectCost RectCost(const DirtyRect& r, int32_t rowOverhead) {
  DirtyRectCost c;
  if (r.Empty()) return c;
  int64_t w = r.Width();
  int64_t h = r.Height();
  c.area = h * w;
  c.cost = h * (w + rowOverhead / 128);
  return c;
}

void UnionDirtyRect(DirtyRect& a, const DirtyRect& b) {
  if (a.Empty()) {
    a = b;
    return;
  }
  if (b.Empty()) return;
  a.x1 = std::min(a.x1, b.x1);
  a.y1 = std::min(a.y1, b.y1);
  a.x2 = std::max(a.x2, b.x2);
  a.y2 = std::max(a.y2, b.y2);
}

DirtyRectPieces CutDirtyRect(const DirtyRect& A, const DirtyRect& B) {
  DirtyRectPieces p;
  if (A.y1 < B.y1 && B.y1 <= A.y2) p.above = DirtyRect::Make(A.x1, A.y1, A.x2, B.y1 - 1);
  if (A.y1 <= B.y2 && B.y2 < A.y2) p.below = DirtyRect::Make(A.x1, B.y2 + 1, A.x2, A.y2);
  int32_t top = std::max(A.y1, B.y1);
  int32_t bottom = std::min(A.y2, B.y2);
  if (A.x1 < B.x1 && B.x1 <= A.x2) p.left = DirtyRect::Make(A.x1, top, B.x1 - 1, bottom);
  if (A.x1 <= B.x2 && B.x2 < A.x2) p.right = DirtyRect::Make(B.x2 + 1, top, A.x2, bottom);
  return p;
}

DirtyRectCost MergeCost(const DirtyRect& E, const DirtyRect& R, int32_t rowOverhead) {
  DirtyRect box = E;
  if (!R.Empty()) UnionDirtyRect(box, R);
  return RectCost(box, rowOverhead);
}

DirtyRectCost CutCost(const DirtyRectPieces& pieces, int32_t rowOverhead) {
  DirtyRectCost sum;
  int n = 0;
  for (const DirtyRect* r : {&pieces.above, &pieces.left, &pieces.right, &pieces.below}) {
    if (r->Empty()) continue;
    DirtyRectCost c = RectCost(*r, rowOverhead);
    sum.area += c.area;
    sum.cost += c.cost;
    ++n;
  }
  sum.area *= n;
  sum.cost *= n;
  return sum;
}

std::list<DirtyRect>::iterator DirtyRectList::Erase(std::list<DirtyRect>::iterator it) {
  --m_count;
  return m_rects.erase(it);
}

void DirtyRectList::AddDirtyRectByMerge(DirtyRect R) {
  if (R.Empty()) return;
  auto it = m_rects.begin();
  while (it != m_rects.end()) {
    const DirtyRect& E = *it;
    if (E.Contains(R)) return;
    if (R.Contains(E)) {
      it = Erase(it);
      continue;
    }
    DirtyRectCost r = RectCost(R, m_rowOverhead);
    DirtyRectCost e = RectCost(E, m_rowOverhead);
    double u = 2.0 * double(r.area + e.area);
    double v = 2.0 * double(r.cost + e.cost);
    DirtyRectCost m = MergeCost(E, R, m_rowOverhead);
    if ((double(m.area) / u) * (double(m.cost) / v) < 1.0) {
      UnionDirtyRect(R, E);
      Erase(it);
      it = m_rects.begin();
      continue;
    }
    ++it;
  }
  m_rects.push_back(R);
  ++m_count;
}

void DirtyRectList::SubtractDirtyRect(const DirtyRect& R) {
  if (R.Empty()) return;
  auto it = m_rects.begin();
  while (it != m_rects.end()) {
    DirtyRect& E = *it;
    if (E.Empty() || !E.Overlaps(R)) {
      ++it;
      continue;
    }
    if (R.Contains(E)) {
      it = Erase(it);
      continue;
    }
    DirtyRectPieces pieces = CutDirtyRect(E, R);
    DirtyRectCost cut = CutCost(pieces, m_rowOverhead);
    DirtyRectCost whole = RectCost(E, m_rowOverhead);
    if ((double(cut.area) / double(whole.area)) * (double(cut.cost) / double(whole.cost)) < 1.0) {
      for (const DirtyRect* p : {&pieces.above, &pieces.left, &pieces.right, &pieces.below}) {
        if (p->Empty()) continue;
        m_rects.insert(it, *p);
        ++m_count;
      }
      it = Erase(it);
      continue;
    }
    DirtyRect shrunk;
    if (!pieces.above.Empty()) UnionDirtyRect(shrunk, pieces.above);
    if (!pieces.left.Empty()) {
      UnionDirtyRect(shrunk, pieces.left);
    } else if (!pieces.right.Empty()) {
      UnionDirtyRect(shrunk, pieces.right);
    }
    if (!pieces.below.Empty()) UnionDirtyRect(shrunk, pieces.below);
    E = shrunk;
    ++it;
  }
}
