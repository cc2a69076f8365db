#pragma once
// The process-wide tooltip window: one borderless popup titled "TipWnd"
// that follows the pointer over the tip entries of other windows (a window,
// a region of it, a text) and shows the entry's text in a pale-yellow box
// after a delay, for a while. The kit's widgets register their tooltips here
// (SkinChildWindow). While the main window's popup menu runs the tip stays
// hidden.
//
// One global object (GetTipWnd), made on first use; its window exists from
// Create until its parent window goes. Entries may be added before Create.
// UI thread only.
#include <wx/window.h>

#include <string>

#include "TipLogic.h"

namespace skin {
extern const char* const kTipWindowTitle;  // "TipWnd"
}

class CTipWnd {
 public:
  CTipWnd();
  ~CTipWnd();
  CTipWnd(const CTipWnd&) = delete;
  CTipWnd& operator=(const CTipWnd&) = delete;

  // Makes the hidden tip window owned by the parent and starts the poll.
  bool Create(wxWindow* parent);
  // Makes the tip window layered and fully opaque.
  void SetLayered();
  bool IsLayered() const { return m_nLayered != 0; }

  // Tip entries; the region is in the window's client coordinates, an
  // empty one stands for the whole window.
  void AddTip(wxWindow* window, const SkinRect& region, const std::wstring& text);
  // The window's whole-window tip (an empty text removes it).
  void SetWindowTip(wxWindow* window, const std::wstring& text);
  void RemoveTips(wxWindow* window);

  // What tests look at.
  wxWindow* GetWindow() const;
  bool IsTipShown() const;
  // Test seam: the timers' periods (default skin::kTipPeriods).
  void SetPeriods(const skin::TipPeriods& periods);

 private:
  class Window;
  void OnPollTimer();
  void OnDelayTimer();
  void OnHideTimer();
  void HideTip();
  // While the popup menu runs: the tip is out of its way.
  bool KeptAwayByPopup();
  static bool AnyButtonDown();

  skin::TipLogic m_logic;
  int32_t m_nLayered = 0;
  // The window, with the font and the three timers; gone with its parent.
  Window* m_pWindow = nullptr;
  skin::TipPeriods m_periods = skin::kTipPeriods;
};

// The process's tip window.
CTipWnd& GetTipWnd();
