#pragma once
// The tooltip control's rules that need no window: splitting a text at its
// "[RED]" marker and at its carriage return, placing a tip on the screen, and
// finding the tool under the pointer. COXToolTipCtrl calls them on the UI thread.
#include <functional>
#include <string>
#include <vector>

#include "WizardPages.h"

namespace speedrig {

constexpr const char* kRedMarker = "[RED]";

struct RedSplit {
  bool hasMarker = false;
  std::string normal;  // drawn first, in the tool's colour
  std::string red;     // drawn below it in RGB(255, 0, 0)
};
// The normal part ends one character before the marker (the wizard's texts
// put "\n\n" before it, of which one line break stays); a text that starts
// with the marker has an empty normal part.
RedSplit SplitRedText(const std::string& text);

struct ExtendedSplit {
  bool hasExtended = false;
  std::string shortForm;     // the text before the carriage return and two blanks
  std::string extendedForm;  // the text after it
};
ExtendedSplit SplitExtendedText(const std::string& text);

struct ScreenMetrics {
  int primaryWidth = 0;
  int primaryHeight = 0;
  int virtualWidth = 0;  // of all screens together
};

// The tip's rectangle at the point (screen coordinates): shifted left when it
// passes the screen's right edge (the virtual screen's when the point lies
// beyond the primary screen), right when it starts left of 0, and above the
// tool's window when it passes the bottom.
Rect AdjustTipPosition(int x, int y, const Rect& toolWindow, int width, int height, const ScreenMetrics& screen);

// A tool for the hit test: its window and its rectangle in the owner's client coordinates.
struct HitTool {
  const void* window = nullptr;
  Rect rect;
};
// The window's parent, or nullptr at the top.
using ParentOf = std::function<const void*(const void*)>;
// The first tool whose window is the window under the point or one of its
// ancestors, when the point (owner client coordinates) lies in its rectangle;
// -1 otherwise.
int HitTest(const std::vector<HitTool>& tools, const void* windowUnderPoint, int x, int y, const ParentOf& parentOf);

}  // namespace speedrig
