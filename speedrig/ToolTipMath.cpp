#include "ToolTipMath.h"

namespace speedrig {

RedSplit SplitRedText(const std::string& text) {
  RedSplit s;
  const size_t at = text.find(kRedMarker);
  if (at == std::string::npos) {
    s.normal = text;
    return s;
  }
  s.hasMarker = true;
  s.normal = at > 0 ? text.substr(0, at - 1) : std::string();
  s.red = text.substr(at + std::char_traits<char>::length(kRedMarker));
  return s;
}

ExtendedSplit SplitExtendedText(const std::string& text) {
  ExtendedSplit s;
  const size_t at = text.find('\r');
  if (at == std::string::npos) {
    s.shortForm = text;
    return s;
  }
  s.hasExtended = true;
  s.shortForm = text.substr(0, at) + "  ";
  s.extendedForm = text.substr(at + 1);
  return s;
}

Rect AdjustTipPosition(int x, int y, const Rect& toolWindow, int width, int height, const ScreenMetrics& screen) {
  Rect r{x, y, width, height};
  const int screenWidth = x > screen.primaryWidth ? screen.virtualWidth : screen.primaryWidth;
  if (r.x + r.w > screenWidth) r.x = screenWidth - r.w;
  if (r.x < 0) r.x = 0;
  if (r.y + r.h > screen.primaryHeight) r.y = toolWindow.y - r.h;
  return r;
}

int HitTest(const std::vector<HitTool>& tools, const void* windowUnderPoint, int x, int y, const ParentOf& parentOf) {
  if (windowUnderPoint == nullptr) return -1;
  for (size_t i = 0; i < tools.size(); ++i) {
    bool ancestorOrSelf = false;
    for (const void* w = windowUnderPoint; w != nullptr; w = parentOf(w)) {
      if (w == tools[i].window) {
        ancestorOrSelf = true;
        break;
      }
    }
    if (!ancestorOrSelf) continue;
    const Rect& r = tools[i].rect;
    const bool inside = x >= r.x && x < r.x + r.w && y >= r.y && y < r.y + r.h;
    return inside ? static_cast<int>(i) : -1;
  }
  return -1;
}

}  // namespace speedrig
