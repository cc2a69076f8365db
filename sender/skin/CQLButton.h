#pragma once
// A state-strip button: normal, hover, pressed and inactive frames, a
// tooltip, a centred caption, and the knobs that slide inside the main
// window while they hold the capture.
//
// States: 0 normal, 1 hover, 2 pressed, 3 inactive, 4 inactive (set from
// outside; the next draw turns it into 3). A locked button never changes
// state, shows no tooltip and reports nothing. A click is a release over the
// button that pressed it (for the speedy knob any release): a top button
// reports kChildClick to its owner's dispatcher, a nested one
// kChildNestedRelease to its parent widget.
#include "CQLin.h"

namespace skin {
// Caption colours (ARGB).
constexpr Argb kCaptionInactive = 0xFF7D7D7D;
constexpr Argb kCaptionHighlight = 0xFF005A91;  // ids 10299 and 10300 with the highlight set

// Knob travel in the main window (owner x of the knob's left edge).
constexpr int kSpeedyKnobMin = 154;
constexpr int kSpeedyKnobMax = 175;
constexpr int kSpeedyKnobOn = 21;  // the knob's offset when the switch is on
constexpr int kVolumeKnobMin = 208;
constexpr int kVolumeKnobMax = 256;
constexpr int kVolumeKnobRightBase = 218;
constexpr int kSeekKnobMin = 57;
constexpr int kSeekKnobMax = 256;

// Where a released speedy knob snaps: its left edge's offset from the
// switch's left end, 11 to 21 on (21), anything else off (0).
int SnapSpeedyKnob(int offset);
}  // namespace skin

class CQLButton : public CQLin, public CQLContainer {
 public:
  CQLButton();

  int Draw() override;
  // Draws, then copies the button's rectangle to the screen through the owner.
  int Refresh();
  // Stores the state and redraws (a presentation button reports
  // kChildPresentation to the main window's dispatcher instead).
  void SetState(int32_t state);
  int32_t GetState() const { return m_nState; }
  void ShowToolTip(const std::wstring& text);

  void OnMouseMove(SkinPoint point) override;
  void OnMouseHover(SkinPoint point) override;
  void OnMouseLeave() override;
  void OnLButtonDown(SkinPoint point) override;
  void OnLButtonUp(SkinPoint point) override;
  void OnCaptureLost() override;
  void OnMove(int x, int y) override;
  SkinRect GetDrawnArea() const override;

  // The frame of the strip that the current state shows.
  int FrameForState() const;
  // The caption colour that the current state shows.
  Argb CaptionColour() const;

  bool m_bRedrawGuard = true;        // clear while a draw runs
  int32_t m_nPressAnchorX = 0;       // x of the last press, client coordinates
  int32_t m_nHover = 0;
  int32_t m_nTracking = 0;
  Argb m_argbCaption = kOpaqueBlack;
  SkinCanvas* m_pBackBuffer = nullptr;  // the owner's back buffer, set by the main window's creator
  bool m_bHighlight = false;
  int32_t m_nState = 0;
  int32_t m_nFixedFrame = 0;         // two-frame strips: 0 by state, k > 0 always frame k - 1
  bool m_bLocked = false;

 private:
  bool IsNamed(const char* name) const { return CompareToAnsi(m_strName, name); }
  bool IsPresentationButton() const;
  bool IsPresentationPlayN() const;  // PLAY1 to PLAY4
  bool IsCaptureOnlyId() const;      // 10306, 10307, 10062
  bool SkipsStateUpdate() const;
  MainWindowCalls* MainWindow() const;
  void ReportToOwner(ChildEventCode code);
  // The release path from the knob ends on; heldCapture: the caller checked it.
  void Release(SkinPoint point);
  int DrawNow();
};
