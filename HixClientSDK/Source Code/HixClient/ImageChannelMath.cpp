#include "ImageChannelMath.h"

#include <algorithm>
#include <cmath>

namespace ibmath {

Size FitSize(int32_t w, int32_t h, int32_t aw, int32_t ah, bool keepAspect) {
  if (w <= aw && h <= ah) return {w, h};
  if (!keepAspect) return {aw, ah};
  if (double(ah) / double(h) > double(aw) / double(w)) return {aw, int32_t(int64_t(h) * aw / w)};
  return {int32_t(int64_t(w) * ah / h), ah};
}

bool ComputeLayout(const LayoutIn& in, Layout* out) {
  if (in.deviceW <= 0 || in.deviceH <= 0 || in.windowW <= 0 || in.windowH <= 0) return false;
  if (!(in.scale > 0.0f)) return false;
  const int32_t sw = int32_t(double(in.windowW) * double(in.scale));
  const int32_t sh = int32_t(double(in.windowH) * double(in.scale));
  int32_t aw = in.deviceW - 2 * in.overscanX;
  int32_t ah = in.deviceH - 2 * in.overscanY;
  int32_t ox = in.overscanX, oy = in.overscanY;
  const bool quarter = in.split >= 1 && in.split <= 4;
  if (quarter) {
    aw /= 2;
    ah /= 2;
    if (in.split == 2 || in.split == 4) ox += aw;
    if (in.split == 3 || in.split == 4) oy += ah;
  }
  if (sw <= 0 || sh <= 0 || aw <= 0 || ah <= 0) return false;
  const bool keep = in.scalingMode == 1 || (in.scalingMode != 0 && !quarter);
  Size o = FitSize(sw, sh, aw, ah, keep);
  if (in.jpeg && (o.w != in.windowW || o.h != in.windowH)) {
    o.w &= ~15;
    o.h &= ~15;
  }
  if (o.w <= 0 || o.h <= 0) return false;
  int32_t x = ox + (aw - o.w) / 2;
  int32_t y = oy + (ah - o.h) / 2;
  if (in.jpeg) x &= ~15;
  *out = Layout{x, y, o.w, o.h};
  return true;
}

Rect AlignJpegBlock(Rect r, int32_t frameWidth, int32_t outputHeight) {
  r.x1 &= ~15;
  r.x2 = std::min(frameWidth - 1, r.x2 | 15);
  const int32_t h16 = (r.y2 - r.y1 + 1 + 15) & ~15;
  r.y2 = std::min(outputHeight - 1, r.y1 + h16 - 1);
  r.y1 = std::max(0, r.y2 - h16 + 1);
  return r;
}

int BlockJpegQuality(int64_t area, bool fullFrame, bool refresh, int quality) {
  if (area < 9216 || fullFrame || refresh) return 100;
  if (area <= 345600 && quality < 80) return 80;
  return quality;
}

std::vector<Strip> RawStrips(int32_t height, int64_t rowBytes, int64_t share) {
  std::vector<Strip> strips;
  if (height <= 0 || rowBytes <= 0 || share <= 0 || rowBytes > share) return strips;
  const int64_t bytes = rowBytes * height;
  const int64_t n = (bytes + share - 1) / share;
  const int32_t rows = int32_t(height / n);
  const int32_t maxRows = int32_t(std::min<int64_t>(height, share / rowBytes));
  int32_t y = 0;
  for (int64_t i = 0; i + 1 < n && rows > 0; ++i) {
    strips.push_back({y, rows, int32_t(rows * rowBytes)});
    y += rows;
  }
  while (y < height) {
    int32_t take = std::min(height - y, maxRows);
    strips.push_back({y, take, int32_t(take * rowBytes)});
    y += take;
  }
  return strips;
}

int NetworkQuality(uint32_t meanMs, uint32_t waits) {
  if (meanMs <= 10) return int(100 - meanMs / 2);
  uint32_t m = std::min<uint32_t>(meanMs, 1000);
  int q = int((3.0f - std::log10(float(m))) * 47.5f);
  if (waits > 30) q = int(10.0 * std::sqrt(double(int(10.0 * std::sqrt(double(q))))));
  return q;
}

}  // namespace ibmath
