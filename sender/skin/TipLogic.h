#pragma once
// What the process-wide tooltip window (CTipWnd) decides without a window:
// its tip entries (a tracked window, a region of it, a text), which entry
// the pointer is in, when a tip hides, shows and where it goes.
//
// Three timers drive it: the poll (timer 38) finds the entry under the
// pointer, the delay (timer 40) shows that entry's tip, the hide timer
// (timer 39) takes it away again. UI thread only.
#include <cstdint>
#include <string>
#include <vector>

#include "SkinTypes.h"

namespace skin {

constexpr int kTipPollTimer = 38;
constexpr int kTipHideTimer = 39;
constexpr int kTipDelayTimer = 40;
// Their periods; tests scale them (CTipWnd::SetPeriods).
struct TipPeriods {
  int pollMs = 91;
  int delayMs = 600;
  int hideMs = 2000;
};
constexpr TipPeriods kTipPeriods{};

constexpr ColorRef kTipBackground = 0xE1FFFF;  // pale yellow
constexpr ColorRef kTipTextColour = 0x000000;
constexpr int kTipTextInset = 3;    // the text inside the frame, on each side
constexpr int kTipCursorOffset = 7;  // right and down of the pointer, twice

// A tracked window, as the tip window tells windows apart.
using TipWindowId = const void*;

struct TipEntry {
  TipWindowId window = nullptr;
  SkinRect region;  // client coordinates; empty: the whole window
  std::wstring text;
};

// The pointer as the poll sees it.
struct TipPointer {
  TipWindowId windowUnderCursor = nullptr;
  SkinPoint client;  // in that window's client coordinates
  bool buttonDown = false;
};

// Where a tip of size w x h goes for the pointer at the screen point: two
// offsets of (7, 7) right of and below it, clamped so the tip stays on the
// virtual screen (0, 0) - (screenWidth, screenHeight).
SkinPoint PlaceTip(SkinPoint cursor, int w, int h, int screenWidth, int screenHeight);

class TipLogic {
 public:
  enum class PollAction { None, Hide, HideAndStartDelay };

  void Add(const TipEntry& entry) { m_entries.push_back(entry); }
  // Removes every entry of the window.
  void RemoveWindow(TipWindowId window);
  // The whole-window entry of the window: replaced, or removed for an empty text.
  void SetWindowTip(TipWindowId window, const std::wstring& text);
  const std::vector<TipEntry>& Entries() const { return m_entries; }

  // Timer 38. Leaving every entry forgets the current one, so the next
  // visit shows its tip again.
  PollAction OnPoll(const TipPointer& pointer);
  // Timer 40: the entry whose tip shows now, or null.
  const TipEntry* OnDelay(bool buttonDown) const;
  const TipEntry* Current() const;

  int32_t m_nCurrent = -1;

 private:
  std::vector<TipEntry> m_entries;
};

}  // namespace skin
