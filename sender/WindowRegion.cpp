#include "WindowRegion.h"

#include <algorithm>
#include <cmath>

int WindowRegion::Width() const {
  int w = 0;
  for (const Span& s : rows) w = std::max(w, s.right);
  return w;
}

bool WindowRegion::Contains(int x, int y) const {
  if (y < 0 || y >= Height()) return false;
  return x >= rows[size_t(y)].left && x < rows[size_t(y)].right;
}

WindowRegion RoundRectRegion(int right, int bottom, int ellipseWidth, int ellipseHeight) {
  WindowRegion region;
  if (right <= 0 || bottom <= 0) return region;
  const double rx = std::min(ellipseWidth, right) / 2.0;
  const double ry = std::min(ellipseHeight, bottom) / 2.0;
  for (int y = 0; y < bottom; ++y) {
    const double cy = y + 0.5;
    // Distance into the corner band from the nearer edge, measured from the ellipse's centre.
    const double dy = cy < ry ? ry - cy : (cy > bottom - ry ? cy - (bottom - ry) : 0.0);
    double cut = 0;
    if (dy > 0 && ry > 0 && rx > 0) {
      const double t = std::max(0.0, 1.0 - (dy * dy) / (ry * ry));
      cut = rx - rx * std::sqrt(t);
    }
    // Pixels whose centres lie inside the ellipse's band stay.
    const int left = static_cast<int>(std::ceil(cut - 0.5));
    const int rightEdge = right - left;
    region.rows.push_back({std::max(0, left), std::max(left, rightEdge)});
  }
  return region;
}

WindowRegion ClipRegion(const WindowRegion& region, int width, int height) {
  WindowRegion out;
  for (int y = 0; y < std::min(height, region.Height()); ++y) {
    const WindowRegion::Span s = region.rows[size_t(y)];
    out.rows.push_back({std::min(s.left, width), std::min(s.right, width)});
  }
  return out;
}
