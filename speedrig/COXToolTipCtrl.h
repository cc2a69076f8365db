#pragma once
// The wizard's own tooltip: a popup that never takes the focus, shown near
// the pointer after a delay over one of its tools, hidden by clicks, keys,
// the pointer leaving the tool and the tip, or after a display limit, sized
// to multi-line text within a maximum width and kept on the screen. A text's
// part after "[RED]" is painted in red below the part before it. PopupAt
// shows a tool's tip at a point on demand, for a limited time.
//
// UI thread only. The owner relays every event of its windows first
// (RelayEvent, from the dialog's event filter); the periods are the wizard's
// (WizardTimes), which tests scale down.
#include <wx/popupwin.h>
#include <wx/timer.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "ToolTipMath.h"

namespace speedrig {

// 0xFF000000: the system's tooltip colour.
constexpr uint32_t kSystemColour = 0xFF000000;

// What the owner answers when a tool asks it for its text (TTN_NEEDTEXT):
// a string-table id, else a text, else a filled buffer.
struct NeedTextAnswer {
  int resourceId = 0;
  const char* text = nullptr;
  std::string buffer;
};
using NeedTextHandler = std::function<NeedTextAnswer(int controlId)>;

// One tool: the window, its rectangle in the owner's client coordinates when
// it was added, its text (or, with askOwner, none: the owner is asked), the
// maximum width and the colours.
struct COXToolTipInfo {
  wxWindow* hWnd = nullptr;
  int nIDTool = 0;
  wxRect rectTool;
  bool askOwner = false;
  std::string text;
  int nWidth = 0;
  uint32_t clrTextColor = kSystemColour;
  uint32_t clrBackColor = kSystemColour;
};

class COXToolTipCtrl : public wxPopupWindow {
 public:
  // The tip's timer ids.
  enum TimerId { kTimerShow = 1, kTimerCheck = 2, kTimerPopup = 3, kTimerPopupHide = 4 };
  static constexpr int kDefaultMaxWidth = 260;

  COXToolTipCtrl();
  ~COXToolTipCtrl() override;

  // Makes the popup window for the owner; false when it cannot be made.
  bool Create(wxWindow* owner);
  // A tool for a child window of the owner with the text; false without a window.
  bool AddTool(wxWindow* window, const std::string& text);
  // A tool whose text the owner gives when asked.
  bool AddToolAskingOwner(wxWindow* window);
  void SetNeedTextHandler(NeedTextHandler handler) { m_needText = std::move(handler); }
  void SetMaxTipWidth(int width = kDefaultMaxWidth);
  // Every event of the owner's windows, before anyone handles it.
  void RelayEvent(wxEvent& event);
  // Shows the tool of that window at the screen point for a limited time.
  void PopupAt(const wxPoint& screenPoint, wxWindow* window);

  // The size of the tip for the text within the width (0: as wide as its widest line), margins included.
  virtual wxSize CalcTipSize(const std::string& text, int maxWidth);
  virtual wxRect AdjustTipPosition(const wxPoint& point, const COXToolTipInfo& tool, const wxSize& size);

  void SetTipFont(const wxFont& font, bool repaint);
  // WM_SETFONT: the given font, or the status bar's without one.
  bool SetFont(const wxFont& font) override;
  wxFont GetTipFont() const { return m_font; }
  // The status bar's font of the system's metrics.
  static wxFont GetStatusFont();

  // For tests and the owner.
  bool IsTipShown() const { return IsShown(); }
  const COXToolTipInfo* CurrentTool() const { return m_pCurrentToolTip; }

 private:
  COXToolTipInfo* ToolFromPoint(const wxPoint& ownerClient);
  wxWindow* ChildFromPoint(const wxPoint& screen);
  COXToolTipInfo* HitTestTool(wxWindow* window, const wxPoint& ownerClient);
  COXToolTipInfo* FindTool(wxWindow* window, int id);
  bool IsCursorOverTool();
  bool IsCursorOverTip();
  std::string GetTooltipText(const COXToolTipInfo& tool);
  void ArmShowTimer(COXToolTipInfo* tool);
  void ShowTip(const wxPoint& point, bool extended);
  void HideTip(bool setHiddenFlag);
  int MeasureText(wxDC& dc, const std::string& text, int width);
  wxColour TextColour(const COXToolTipInfo& tool) const;
  wxColour BackColour(const COXToolTipInfo& tool) const;

  void OnPaint(wxPaintEvent& event);
  void OnTimer(wxTimerEvent& event);
  void OnLeftDown(wxMouseEvent& event);
  void OnSettingsChanged(wxSysColourChangedEvent& event);
  void StartTimer(int id, uint32_t ms);
  void KillTimer(int id);

  wxWindow* m_pParentWnd = nullptr;
  wxRect m_rectMargin{6, 8, 7, 7};  // left, top, right, bottom
  int m_nMaxWidth = 0;
  wxPoint m_ptOffset{0, 20};
  wxFont m_font;
  unsigned m_nTextFlags = 0xA50;  // word break, expand tabs, external leading, no prefix
  bool m_bUsingSystemFont = true;
  COXToolTipInfo* m_pCurrentToolTip = nullptr;
  uint32_t m_nCheckInterval;
  uint32_t m_nDisplayDelay;
  uint32_t m_nElapsedTime = 0;
  uint32_t m_nDisplayTime;
  bool m_bActive = true;
  bool m_bHidden = false;
  bool m_bHasExtendedText = false;
  bool m_bExtended = false;
  uint32_t m_crTextColor = kSystemColour;
  uint32_t m_crBackColor = kSystemColour;
  wxWindow* m_pFocusWnd = nullptr;
  wxPoint m_ptPopup;
  std::vector<std::unique_ptr<COXToolTipInfo>> m_arrTools;

  NeedTextHandler m_needText;
  wxTimer m_timers[5];
};

}  // namespace speedrig
