#pragma once
// A window region as the rows of pixels it covers, in place of the GDI region
// objects: the window's shape is set from it. Window-less, any thread.
#include <vector>

#include "SkinTypes.h"

struct WindowRegion {
  // Each row's covered part, top to bottom; rows[y] covers x from left to right (exclusive).
  struct Span {
    int left = 0;
    int right = 0;
  };
  std::vector<Span> rows;
  int Width() const;
  int Height() const { return static_cast<int>(rows.size()); }
  bool Contains(int x, int y) const;
};

// CreateRoundRectRgn(0, 0, right, bottom, ellipseWidth, ellipseHeight) as it
// covers the pixels of a window: the rectangle with each corner cut by a
// quarter of the ellipse; a pixel is covered when its centre lies inside.
WindowRegion RoundRectRegion(int right, int bottom, int ellipseWidth, int ellipseHeight);
// The part of the region inside a window of this size.
WindowRegion ClipRegion(const WindowRegion& region, int width, int height);
