#pragma once
// A picture: one frame of a strip, magenta-keyed (BITMAP) or with its alpha
// (PNG), with a hover tooltip on the status pictures. An image never shows
// or hides its window when drawn: a hidden image simply is not drawn. A
// press on a top picture drags the owner window (CQLin).
#include "CQLin.h"

namespace skin {
// Whether the status pictures' hover tooltips appear while the pictures are
// shown (their visible flag is 1), not only while they are hidden.
constexpr bool kImageTooltipsWhileShown = true;
}  // namespace skin

class CQLImage : public CQLin {
 public:
  CQLImage();

  int Draw() override;
  // Draws the given frame (a negative index, or one at or past the frame
  // count, draws frame 0) without storing it; only while visible.
  int DrawFrame(int frame);
  // Loads the BITMAP resource into the image (0 clears it) and copies the frame count.
  void SetBitmap(int bitmapId);
  // Shows the text as the window's tooltip.
  void ShowToolTip(const std::wstring& text);
  // The zone of the picture in which its tooltip is armed (client coordinates).
  bool IsInHoverZone(SkinPoint point) const;

  void OnMouseMove(SkinPoint point) override;
  void OnMouseHover(SkinPoint point) override;
  void OnMouseLeave() override;

  int32_t m_nFrameIndex = 0;  // the frame Draw shows
  int32_t m_nHoverShown = 0;  // the tooltip was shown for the current hover
  int32_t m_nTracking = 0;    // a hover/leave request stands

 private:
  int DrawFrameAt(int frame);
};
