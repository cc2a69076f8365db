#include "CQLButton.h"

#include <algorithm>

#include "HixClient.h"

namespace skin {

int SnapSpeedyKnob(int offset) { return offset >= 11 && offset <= kSpeedyKnobOn ? kSpeedyKnobOn : 0; }

}  // namespace skin

namespace {

constexpr const char* kSpeedyButton = "QLINMAIN_SPEEDY_BUTTON";
constexpr const char* kVolumeBall = "VIDEOITEM_VOLUME_BALL";
constexpr const char* kTimerBall = "VIDEOITEM_TIMER_BALL";
constexpr const char* kPlayfulButton = "QLINMAIN_PRESENTATON_PLAYFUL_BUTTON";
constexpr const char* kPlayButtons[] = {"QLINMAIN_PRESENTATON_PLAY1_BUTTON", "QLINMAIN_PRESENTATON_PLAY2_BUTTON",
                                        "QLINMAIN_PRESENTATON_PLAY3_BUTTON", "QLINMAIN_PRESENTATON_PLAY4_BUTTON"};
constexpr int32_t kLoginButtonId = 10274;
constexpr SkinPoint kOutside{-1, -1};  // a release point outside every client rectangle

}  // namespace

CQLButton::CQLButton() { m_strType = L"CQLButton"; }

bool CQLButton::IsPresentationPlayN() const {
  for (const char* n : kPlayButtons)
    if (IsNamed(n)) return true;
  return false;
}

bool CQLButton::IsPresentationButton() const { return IsPresentationPlayN() || IsNamed(kPlayfulButton); }

bool CQLButton::IsCaptureOnlyId() const { return m_nId == 10306 || m_nId == 10307 || m_nId == 10062; }

MainWindowCalls* CQLButton::MainWindow() const {
  const CQLin* top = GetTopWidget();
  if (top->m_pOwner == nullptr || !TopOwnerIs(skin::kMainDialogClass)) return nullptr;
  return top->m_pOwner->GetMainWindowCalls();
}

void CQLButton::ReportToOwner(ChildEventCode code) {
  CQLin* top = GetTopWidget();
  if (top->m_pOwner != nullptr) top->m_pOwner->OnChildEvent(code, this);
}

int CQLButton::FrameForState() const {
  const int n = m_nFrames < 1 ? 1 : m_nFrames;
  const int state = m_nState == 4 ? 3 : m_nState;
  if (n == 4) return IsNamed(kSpeedyButton) ? 0 : state;
  if (n == 2) {
    if (m_nFixedFrame > 0) return m_nFixedFrame - 1;
    return state == 2 ? 1 : 0;
  }
  return 0;
}

Argb CQLButton::CaptionColour() const {
  Argb colour = m_argbCaption;
  if (m_nState == 3 || m_nState == 4) colour = IsNamed("PROFILE_CONNECT_BUTTON") ? kOpaqueBlack : skin::kCaptionInactive;
  if ((m_nId == 10299 || m_nId == 10300) && m_bHighlight) colour = skin::kCaptionHighlight;
  return colour;
}

int CQLButton::Draw() {
  if (DeferToUiThread([](CQLin& w) { w.Draw(); })) return 0;
  return DrawNow();
}

int CQLButton::DrawNow() {
  if (!m_bRedrawGuard) return 0;
  if (RedrawThroughOwner()) return 0;
  m_bRedrawGuard = false;
  if (TopOwnerIs(skin::kMainDialogClass)) skin::SetCurrentMainWindow(GetTopWidget()->m_pOwner);
  SkinCanvas* canvas = GetOwnerBackBuffer();
  if (canvas != nullptr) {
    SkinPoint at = GetAbsoluteOffset();
    if (m_nId == 10307) at.y -= 7;
    if (m_bVisible) {
      ShowWindow(true);
      if (m_nState == 4) m_nState = 3;
      DrawFrameKeyed(m_nFrames, canvas, FrameForState(), m_pBitmap.get(), kSkinColourKey, at.x, at.y);
      SkinStringFormat centred;
      centred.horizontal = SkinTextAlign::Center;
      centred.vertical = SkinTextAlign::Center;
      if (!m_strCaption.empty())
        DrawTextGdiPlus(canvas, m_strCaption, CaptionColour(), m_strCaptionFace, m_nCaptionSize, centred,
                        {float(at.x), float(at.y), float(m_rcInParent.Width()), float(m_rcInParent.Height())});
    } else {
      ShowWindow(false);
    }
  }
  m_bRedrawGuard = true;
  return 0;
}

int CQLButton::Refresh() {
  if (DeferToUiThread([](CQLin& w) { static_cast<CQLButton&>(w).Refresh(); })) return 0;
  DrawNow();
  CQLin* top = GetTopWidget();
  SkinOwner* owner = top->m_pOwner;
  if (owner == nullptr) return 0;
  if (TopOwnerIs(skin::kMainDialogClass)) {
    if (m_nId == 10029 || m_nId == 10030) {
      owner->BlitAll();
    } else if (IsNamed("PROJECTORITEM_CHECKED_BUTTON") || IsNamed("PROJECTORITEM_UNCHECK_BUTTON")) {
      const SkinPoint at = GetAbsoluteOffset();
      owner->BlitWidgetAt(*this, at.x, at.y);
    } else {
      owner->BlitWidget(*this);
    }
  } else if (TopOwnerIs(skin::kCommonDialogClass)) {
    owner->BlitWidget(*this);
  }
  return 0;
}

bool CQLButton::SkipsStateUpdate() const {
  const bool parentShown = m_bTop || m_pParent == nullptr || m_pParent->m_bVisible;
  const std::wstring& owner = GetTopWidget()->m_strOwnerClass;
  const bool knownOwner =
      owner == skin::kMainDialogClass || owner == skin::kCommonDialogClass || CompareToAnsi(owner, "CQLBottomBody");
  return !parentShown && !knownOwner && m_bLocked;
}

void CQLButton::SetState(int32_t state) {
  m_nState = state;
  if (SkipsStateUpdate()) return;
  if (IsPresentationButton()) {
    if (MainWindow() != nullptr) ReportToOwner(kChildPresentation);
    return;
  }
  Refresh();
}

void CQLButton::ShowToolTip(const std::wstring& text) {
  if (WidgetWindow* w = Window()) w->ShowToolTip(text);
}

void CQLButton::OnMouseMove(SkinPoint point) {
  if (m_nTracking == 0) {
    if (WidgetWindow* w = Window()) m_nTracking = w->TrackHoverAndLeave() ? 1 : 0;
  }
  if (m_bLocked || !HasCapture()) return;
  MainWindowCalls* main = MainWindow();
  if (main == nullptr) return;
  const int x = point.x + m_rcInParent.left - m_nPressAnchorX;
  if (IsNamed(kSpeedyButton)) {
    main->SetSpeedyKnob(std::clamp(x, skin::kSpeedyKnobMin, skin::kSpeedyKnobMax) - skin::kSpeedyKnobMin);
  } else if (IsNamed(kVolumeBall)) {
    main->SetVolumeFromKnob(std::clamp(x, skin::kVolumeKnobMin, skin::kVolumeKnobMax) - skin::kVolumeKnobMin);
  } else if (IsNamed(kTimerBall)) {
    main->ShowSeekPosition(std::clamp(x, skin::kSeekKnobMin, skin::kSeekKnobMax) - skin::kSeekKnobMin);
  }
}

void CQLButton::OnMouseHover(SkinPoint) {
  if (m_bLocked) {
    m_nHover = 1;
    return;
  }
  if (IsPresentationPlayN() || IsCaptureOnlyId()) return;
  if (m_nId == kLoginButtonId) {
    MainWindowCalls* main = MainWindow();
    const std::string code = main != nullptr ? main->GetStoredLoginCode() : std::string();
    if (code.empty() || HixClient::IsDefaultLoginCode(code)) return;
  }
  if (!m_bVisible) return;
  ShowToolTip(m_strToolTip);
  m_nHover = 1;
  if (m_nState == 0 || m_nState == 1) SetState(1);
}

void CQLButton::OnMouseLeave() {
  if (!m_bLocked && (IsPresentationPlayN() || IsCaptureOnlyId())) return;
  m_nTracking = 0;
  m_nHover = 0;
  if (m_bLocked) return;
  if (m_nState != 3 && m_nState != 4) SetState(0);
}

void CQLButton::OnLButtonDown(SkinPoint point) {
  if (m_bLocked) return;
  if (IsNamed(kSpeedyButton)) {
    MainWindowCalls* main = MainWindow();
    if (main != nullptr && main->IsSpeedySwitching()) return;
  }
  if (IsPresentationPlayN()) return;
  if (IsCaptureOnlyId()) {
    SetCapture();
    return;
  }
  if (m_nId == kLoginButtonId && m_pParentWnd != nullptr)
    m_pParentWnd->PostLButtonDown({point.x + m_rcInParent.left, point.y + m_rcInParent.top});
  if (m_nState == 3 || m_nState == 4) return;
  m_nPressAnchorX = point.x;
  SetCapture();
  m_nState = 2;
  if (IsNamed(kPlayfulButton)) {
    if (MainWindow() != nullptr) ReportToOwner(kChildPresentation);
  } else if (m_nId == kLoginButtonId) {
    ReportToOwner(kChildButton10274);
  } else if (!IsNamed(kSpeedyButton)) {
    Refresh();
  }
}

void CQLButton::OnLButtonUp(SkinPoint point) {
  if (m_bLocked || !HasCapture()) return;
  ReleaseCapture();
  Release(point);
}

void CQLButton::OnCaptureLost() {
  // The capture went elsewhere before the release: taken as a release
  // outside the button, so a knob still snaps and nothing stays half done.
  if (m_bLocked) return;
  Release(kOutside);
}

void CQLButton::Release(SkinPoint point) {
  if (MainWindowCalls* main = MainWindow()) {
    if (IsNamed(kSpeedyButton)) {
      main->SetSpeedyKnob(skin::SnapSpeedyKnob(m_rcInParent.left - skin::kSpeedyKnobMin));
    } else if (IsNamed(kVolumeBall)) {
      main->SendVolumeToCheckedRows(m_rcInParent.right - skin::kVolumeKnobRightBase);
    } else if (IsNamed(kTimerBall)) {
      main->SeekPlayingVideo(m_rcInParent.right - skin::kSeekKnobMin);
    }
  }
  if (!IsNamed(kSpeedyButton) && !GetClientRect().Contains(point)) return;
  if (m_nState == 3 || m_nState == 4) return;
  if (!IsCaptureOnlyId()) {
    m_nState = 0;
    Refresh();
  }
  if (!m_bTop) {
    if (m_pParent != nullptr) m_pParent->OnChildEvent(kChildNestedRelease, this);
    return;
  }
  if (TopOwnerIs(skin::kMainDialogClass) || TopOwnerIs(skin::kCommonDialogClass)) ReportToOwner(kChildClick);
}

void CQLButton::OnMove(int x, int y) { TakeMovedPosition(x, y); }

SkinRect CQLButton::GetDrawnArea() const {
  SkinRect r = CQLin::GetDrawnArea();
  if (m_nId == 10307) r = r.Offset(0, -7);
  return r;
}
