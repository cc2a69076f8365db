#include "CQLinMainDlg.h"

#include <algorithm>
#include <cwchar>

#include "Localisation.h"
#include "SkinMath.h"

namespace {

constexpr int32_t kMenuButtonId = 10009;
constexpr int kSpeedyTipOn = 65362;   // "For videos"
constexpr int kSpeedyTipOff = 65363;  // "For other applications"
constexpr int kSpeedyImageOn = 5165;
constexpr int kSpeedyImageOff = 5167;
constexpr int kSpeedyOnAbove = 10;    // knob offsets above this show the "on" look

const SKIN_CONTROL* FindMainRow(const wchar_t* name) {
  for (const SKIN_CONTROL* r = skin::kMainWindowSkin; r->id != 0; ++r)
    if (std::wcscmp(r->name, name) == 0) return r;
  return nullptr;
}

// An English caption through the translation; an empty one stays empty.
std::wstring TranslatedCaption(const wchar_t* caption) {
  if (caption == nullptr || *caption == L'\0') return std::wstring();
  return sender::TranslateText(caption);
}

std::wstring TranslatedTip(int32_t id) { return id != 0 ? sender::TranslateResourceString(uint32_t(id)) : L""; }

}  // namespace

void CQLinMainDlg::AttachView(SkinDialogView* view) {
  m_pView = view;
  if (view == nullptr) m_pBackBuffer = nullptr;
}

bool CQLinMainDlg::CreateBackBuffer() {
  if (m_pView == nullptr) return false;
  if (m_pBackBuffer == nullptr) m_pBackBuffer = m_pView->CreateBackBuffer(kWidth, kHeight);
  skin::SetCurrentMainWindow(this);
  return m_pBackBuffer != nullptr;
}

void CQLinMainDlg::CreateControls() {
  const std::vector<SKIN_CONTROL> rows = skin::CopySkinTable(skin::kMainWindowSkin);
  for (const SKIN_CONTROL& row : rows) {
    const std::wstring cls = row.widgetClass;
    if (cls == L"CQLButton") {
      CreateButtonFromRecord(new CQLButton, row);
    } else if (cls == L"CQLText") {
      CreateTextFromRecord(new CQLText, row);
    } else if (cls == L"CQLImage") {
      CreateImageFromRecord(new CQLImage, row);
    }
    // List views and scrollbars come with their own creators; the main
    // table has none, and other classes are skipped.
  }
}

void CQLinMainDlg::SetCommonFields(CQLin& widget, const SKIN_CONTROL& record) {
  widget.m_nId = record.id;
  widget.m_bVisible = record.visible != 0;
  widget.SetOwner(this, skin::kMainDialogClass);
  widget.m_bTop = true;
  widget.m_strName = record.name;
  widget.m_strImageType = record.imageType;
}

void CQLinMainDlg::CreateButtonFromRecord(CQLButton* button, SKIN_CONTROL record) {
  SetCommonFields(*button, record);
  button->m_strCaptionFace = m_strFaceName;
  button->m_nCaptionSize = kButtonCaptionSize;
  button->m_argbCaption = kOpaqueBlack;
  button->m_pBackBuffer = m_pBackBuffer;
  button->m_strCaption = TranslatedCaption(record.caption);
  button->m_strToolTip = TranslatedTip(record.tooltipId);
  button->LoadStripFromRow(record);
  button->CreateWindowAfterLoad();
  AppendChild(button);
}

void CQLinMainDlg::CreateTextFromRecord(CQLText* text, SKIN_CONTROL record) {
  SetCommonFields(*text, record);
  text->m_strType = L"CQLText";
  text->LoadImageFile(L"");
  text->m_strFaceName = m_strFaceName;
  text->m_nFontSize = kTextSize;
  text->m_nWeight = 400;
  text->m_crText = 0;
  text->m_crBack = kTextBackground;
  text->m_nFormat = kTextFormat;
  text->m_strCaption = TranslatedCaption(record.caption);
  if (record.id == kRebootTextId) {
    text->m_nFontSize = kRebootTextSize;
    text->m_strCaption = std::to_wstring(m_settings.m_nRebootCountdown);
  }
  text->m_rcInParent = SkinRect::FromSize(record.x, record.y, record.width, record.height);
  text->CreatePlain();
  AppendChild(text);
}

void CQLinMainDlg::CreateImageFromRecord(CQLImage* image, SKIN_CONTROL record) {
  SetCommonFields(*image, record);
  image->m_nFrameIndex = 0;
  image->m_strToolTip = TranslatedTip(record.tooltipId);
  image->LoadStripFromRow(record);
  if (CompareToAnsi(image->m_strName, "QLINMAIN_CONNECTION2_IMAGE")) {
    // Its window reaches over the link's end, where the hover zone lies.
    image->m_rcInParent.right += 4;
    image->m_rcInParent.bottom += 10;
  }
  // A BITMAP picture has no window: it is only drawn, and the pointer over
  // it reaches the main window itself.
  if (CompareToAnsi(image->m_strImageType, "PNG")) image->CreateWindowAfterLoad();
  AppendChild(image);
}

bool CQLinMainDlg::DeferToUiThread(std::function<void()> call) {
  if (IsUiThread()) return false;
  std::weak_ptr<bool> alive = m_alive;
  RunOnUiThread([alive, call = std::move(call)] {
    if (alive.lock()) call();
  });
  return true;
}

void CQLinMainDlg::Redraw() {
  if (DeferToUiThread([this] { Redraw(); })) return;
  if (!m_bRedrawEnabled) return;
  m_bRedrawEnabled = false;
  DrawPresentationButtons();
  m_bRedrawEnabled = true;
}

void CQLinMainDlg::DrawPresentationButtons() {
  if (DeferToUiThread([this] { DrawPresentationButtons(); })) return;
  m_bDrawingAll = true;
  for (size_t i = 0; i < GetChildCount(); ++i) GetChildAt(i)->Draw();
  m_bDrawingAll = false;
  CopyToScreen(PresentationArea());
}

bool CQLinMainDlg::RedrawAreaOf(CQLin& widget) {
  if (m_bDrawingAll || m_pBackBuffer == nullptr) return false;
  skin::RedrawArea(*this, *m_pBackBuffer, widget.GetDrawnArea(), m_bDrawingAll);
  return true;
}

bool CQLinMainDlg::GetDockStates() const {
  const CQLin* router = FindChildByName(L"QLINMAIN_ROUTER_IMAGE");
  const CQLin* reconnect = FindChildByName(L"QLINMAIN_RECONNECT_BUTTON");
  return router != nullptr && router->m_bVisible && (reconnect == nullptr || !reconnect->m_bVisible);
}

skin::MainPopupState CQLinMainDlg::GetPopupMenuState() const {
  skin::MainPopupState s;
  s.inCall = m_bInCall;
  s.uiHidden = m_bUiHidden;
  s.liveConnection = m_connectionStatus && m_connectionStatus() != 200;
  s.dockConnected = GetDockStates();
  s.highQuality = m_settings.m_bHighQuality;
  s.cursorSize = m_settings.m_nCursorSize;
  s.resolutionMode = m_settings.m_nResolutionMode;
  s.largeAvailable = m_bLargeAvailable;
  s.middleAvailable = m_bMiddleAvailable;
  s.smallAvailable = m_bSmallAvailable;
  s.autoPowerManager = m_settings.m_bAutoPowerManager;
  s.autoWifi = m_settings.m_bAutoWifi;
  s.enableAsc = m_settings.m_bEnableASC;
  return s;
}

void CQLinMainDlg::ShowPopupMenu() {
  if (m_pView == nullptr) return;
  PopupMenuFactory& factory = m_pMenuFactory != nullptr ? *m_pMenuFactory : m_pView->GetPopupMenuFactory();
  skin::ShowMainPopupMenu(GetPopupMenuState(), factory, *this, m_pView->ClientToScreen(skin::kPopupMenuCorner));
}

SkinCanvas* CQLinMainDlg::GetBackBuffer() { return m_pBackBuffer; }

int CQLinMainDlg::OnChildEvent(ChildEventCode code, CQLin* child) {
  if (m_pObserver != nullptr) m_pObserver->OnChildEventSeen(code, child);
  // A projection start or stop still settling: every click is ignored.
  if (m_bBusy) return -1;
  if (child == nullptr || code != kChildClick) return m_seams.sequence->OnDockWidget(*this, code, child);
  switch (child->m_nId) {
    case kMenuButtonId:
      ShowPopupMenu();
      return 0;
    case kExitButtonId:
      ExitApp();
      return 0;
    case kMinimiseButtonId:
      m_bMinimised = true;
      if (m_pFrame != nullptr) m_pFrame->Minimise();
      return 0;
    default:
      return m_seams.sequence->OnDockWidget(*this, code, child);
  }
}

void CQLinMainDlg::BlitWidget(const CQLin& widget) { CopyToScreen(widget.m_rcInParent); }

void CQLinMainDlg::BlitWidgetAt(const CQLin& widget, int x, int y) {
  CopyToScreen(SkinRect::FromSize(x, y, widget.m_rcInParent.Width(), widget.m_rcInParent.Height()));
}

void CQLinMainDlg::BlitAll() { CopyToScreen({0, 0, kWidth, kHeight}); }

void CQLinMainDlg::CopyToScreen(const SkinRect& rect) {
  if (DeferToUiThread([this, rect] { CopyToScreen(rect); })) return;
  if (m_pView != nullptr) m_pView->CopyToScreen(rect);
}

void CQLinMainDlg::PostLButtonDown(SkinPoint point) {
  std::weak_ptr<bool> alive = m_alive;
  RunOnUiThread([this, alive, point] {
    if (alive.lock()) OnDialogLButtonDown(point);
  });
}

void CQLinMainDlg::PostLButtonUp(SkinPoint point) {
  std::weak_ptr<bool> alive = m_alive;
  RunOnUiThread([this, alive, point] {
    if (alive.lock()) OnDialogLButtonUp(point);
  });
}

std::unique_ptr<WidgetWindow> CQLinMainDlg::CreateWidgetWindow(CQLin& widget, const WidgetWindowSpec& spec) {
  if (m_pView == nullptr) return nullptr;
  return m_pView->CreateChildWindow(widget, spec);
}

bool CQLinMainDlg::IsUiThread() const { return m_pView == nullptr || m_pView->IsUiThread(); }

void CQLinMainDlg::RunOnUiThread(std::function<void()> call) {
  if (m_pView != nullptr) m_pView->RunOnUiThread(std::move(call));
}

void CQLinMainDlg::SetSpeedyKnob(int position) {
  if (DeferToUiThread([this, position] { SetSpeedyKnob(position); })) return;
  auto* knob = dynamic_cast<CQLButton*>(FindChildByName(L"QLINMAIN_SPEEDY_BUTTON"));
  const SKIN_CONTROL* row = FindMainRow(L"QLINMAIN_SPEEDY_BUTTON");
  if (knob == nullptr || row == nullptr) return;
  const SkinRect before = knob->GetDrawnArea();
  knob->MoveWindow(SkinRect::FromSize(row->x + position, row->y, row->width / skin::NormaliseFrameCount(row->frames),
                                      row->height));
  const bool on = position > kSpeedyOnAbove;
  knob->m_strToolTip = TranslatedTip(on ? kSpeedyTipOn : kSpeedyTipOff);
  const int image = on ? kSpeedyImageOn : kSpeedyImageOff;
  if (knob->m_nImageId != image) {
    knob->m_nImageId = image;
    knob->m_bPng = knob->m_png.Load(image);
  }
  // The switch's track (when shown) and the knob, over where the knob was
  // and where it is now, so nothing of its old place is left.
  const SkinRect after = knob->GetDrawnArea();
  const SkinRect both{std::min(before.left, after.left), std::min(before.top, after.top),
                      std::max(before.right, after.right), std::max(before.bottom, after.bottom)};
  if (m_pBackBuffer != nullptr && !m_bDrawingAll) skin::RedrawArea(*this, *m_pBackBuffer, both, m_bDrawingAll);
  CopyToScreen(PresentationArea());
}

void CQLinMainDlg::SetVolumeFromKnob(int volume) { m_nVolume = volume; }
void CQLinMainDlg::SendVolumeToCheckedRows(int volume) { m_nVolume = volume; }
void CQLinMainDlg::ShowSeekPosition(int) {}
void CQLinMainDlg::SeekPlayingVideo(int) {}

void CQLinMainDlg::OnMenuCommand(uint32_t command) {
  if (m_pObserver != nullptr) m_pObserver->OnMenuCommandSeen(command);
  PostCommand(command, 0);
}

void CQLinMainDlg::OnDialogLButtonDown(SkinPoint point) {
  if (m_pObserver != nullptr) m_pObserver->OnBackgroundPress(point);
  if (m_pView == nullptr) return;
  m_ptDragAnchor = point;
  m_pView->SetDialogCapture();
}

void CQLinMainDlg::OnDialogMouseMove(SkinPoint point) {
  if (m_pView == nullptr || !m_pView->HasDialogCapture()) return;
  const SkinPoint screen = m_pView->ClientToScreen(point);
  m_pView->MoveWindowTo({screen.x - m_ptDragAnchor.x, screen.y - m_ptDragAnchor.y});
}

void CQLinMainDlg::OnDialogLButtonUp(SkinPoint point) {
  if (m_pView == nullptr) return;
  if (m_pConnection && GetConnectionStatus() != 200 && IsOnSpeedySwitch(point)) {
    m_pView->ReleaseDialogCapture();
    m_seams.sequence->OnSpeedySwitchRelease(*this, point);
    return;
  }
  m_bRedrawEnabled = true;
  if (m_pView->HasDialogCapture()) {
    m_pView->Invalidate();
    m_pView->ReleaseDialogCapture();
  }
}
