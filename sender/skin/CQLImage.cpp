#include "CQLImage.h"

CQLImage::CQLImage() { m_strType = L"CQLImage"; }

int CQLImage::Draw() {
  if (DeferToUiThread([](CQLin& w) { w.Draw(); })) return 0;
  return DrawFrameAt(m_nFrameIndex);
}

int CQLImage::DrawFrame(int frame) {
  if (DeferToUiThread([frame](CQLin& w) { static_cast<CQLImage&>(w).DrawFrame(frame); })) return 0;
  return DrawFrameAt(frame);
}

int CQLImage::DrawFrameAt(int frame) {
  if (frame != m_nFrameIndex) {
    // The owner's redraw of the area draws the stored frame: the asked one
    // stands in for it meanwhile.
    const int stored = m_nFrameIndex;
    m_nFrameIndex = frame;
    const bool redrawn = RedrawThroughOwner();
    m_nFrameIndex = stored;
    if (redrawn) return 0;
  } else if (RedrawThroughOwner()) {
    return 0;
  }
  if (m_pBitmap == nullptr && !m_bPng) return 0;
  SkinCanvas* canvas = GetOwnerBackBuffer();
  if (canvas == nullptr || !m_bVisible) return 0;
  const SkinPoint at = GetAbsoluteOffset();
  DrawFrameKeyed(m_nFrames, canvas, frame, m_pBitmap.get(), kSkinColourKey, at.x, at.y);
  return 0;
}

void CQLImage::SetBitmap(int bitmapId) { SetBitmapOrClear(bitmapId, m_nFrames); }

void CQLImage::ShowToolTip(const std::wstring& text) {
  if (WidgetWindow* w = Window()) w->ShowToolTip(text);
}

bool CQLImage::IsInHoverZone(SkinPoint p) const {
  if (CompareToAnsi(m_strName, "QLINMAIN_CONNECTION2_IMAGE")) return p.x > 10;
  if (CompareToAnsi(m_strName, "QLINMAIN_TV_IMAGE")) return p.x <= 33 && p.y >= 9 && p.y <= 29;
  return false;
}

void CQLImage::OnMouseMove(SkinPoint point) {
  if (m_bVisible && !skin::kImageTooltipsWhileShown) return;
  WidgetWindow* w = Window();
  if (w == nullptr) return;
  if (IsInHoverZone(point)) {
    m_nTracking = w->TrackHoverAndLeave() ? 1 : 0;
  } else {
    m_nTracking = 0;
    m_nHoverShown = 0;
    w->DeactivateToolTip();
  }
}

void CQLImage::OnMouseHover(SkinPoint) {
  ShowToolTip(m_strToolTip);
  m_nHoverShown = 1;
}

void CQLImage::OnMouseLeave() {
  m_nTracking = 0;
  m_nHoverShown = 0;
}
