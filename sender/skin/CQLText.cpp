#include "CQLText.h"

#include "SkinMath.h"

namespace skin {

bool IsPageTitleText(int32_t id) {
  static const int32_t kTitles[] = {10014, 10157, 10181, 10197, 10214, 10237, 10256,
                                    10360, 30022, 30030, 30043, 30050, 30104};
  for (int32_t t : kTitles)
    if (t == id) return true;
  return false;
}

}  // namespace skin

CQLText::CQLText() { m_strType = L"CQLText"; }

int CQLText::Draw() {
  if (DeferToUiThread([](CQLin& w) { w.Draw(); })) return 0;
  if (RedrawThroughOwner()) return 0;
  SkinCanvas* canvas = nullptr;
  if (TopOwnerIs(skin::kMainDialogClass)) {
    if (SkinOwner* main = skin::GetCurrentMainWindow()) canvas = main->GetBackBuffer();
  } else {
    canvas = GetOwnerBackBuffer();
  }
  if (canvas == nullptr || !m_bVisible) return 0;
  const SkinPoint at = GetAbsoluteOffset();
  DrawTextGdiPlus(canvas, m_strCaption, OpaqueArgb(m_crText), m_strFaceName, m_nFontSize,
                  skin::TextFormatFromFlags(m_nFormat),
                  {float(at.x), float(at.y), float(m_rcInParent.Width()), float(m_rcInParent.Height())});
  return 0;
}

void CQLText::OnLButtonDown(SkinPoint point) {
  if (CompareToAnsi(m_strName, "NORMAL_SERVERNAME_TEXT")) {
    SetCapture();
    return;
  }
  if (!TopOwnerIs(skin::kCommonDialogClass) && !TopOwnerIs(skin::kMainDialogClass)) return;
  SetCapture();
  if (skin::IsPageTitleText(m_nId) && m_pParentWnd != nullptr)
    m_pParentWnd->PostLButtonDown({point.x + m_rcInParent.left, point.y + m_rcInParent.top});
}

void CQLText::OnLButtonUp(SkinPoint point) {
  if (!HasCapture()) {
    ReleaseCapture();
    return;
  }
  ReleaseCapture();
  // No kit widget is an item with a state flag ("CQLHixItem"), so that stop never applies here.
  if (!GetClientRect().Contains(point)) return;
  if (!m_bTop) {
    if (m_pParent != nullptr) m_pParent->OnChildEvent(kChildClick, this);
    return;
  }
  if (m_pParentWnd != nullptr) m_pParentWnd->PostLButtonUp(point);
}

void CQLText::OnMove(int x, int y) { TakeMovedPosition(x, y); }
