#include "CQLin.h"

#include <algorithm>
#include <atomic>

#include "SkinMath.h"

namespace skin {

const wchar_t* const kMainDialogClass = L"CQLinMainDlg";
const wchar_t* const kCommonDialogClass = L"CQLCommonDlg";

namespace {
std::atomic<SkinOwner*> g_currentMainWindow{nullptr};
std::atomic<bool> g_popupShowing{false};
}  // namespace

void SetCurrentMainWindow(SkinOwner* owner) { g_currentMainWindow = owner; }
SkinOwner* GetCurrentMainWindow() { return g_currentMainWindow; }
void SetPopupShowing(bool showing) { g_popupShowing = showing; }
bool IsPopupShowing() { return g_popupShowing; }

}  // namespace skin

bool CompareToAnsi(const std::wstring& text, const char* literal) {
  if (literal == nullptr) return false;
  std::wstring wide;
  for (const char* p = literal; *p != '\0'; ++p) wide += wchar_t(static_cast<unsigned char>(*p));
  return text == wide;
}

CQLin::CQLin() : m_self(std::make_shared<CQLin*>(this)) {}

CQLin::~CQLin() {
  m_self.reset();
  m_pWindow.reset();
}

int CQLin::Draw() {
  if (DeferToUiThread([](CQLin& w) { w.Draw(); })) return 0;
  if (RedrawThroughOwner()) return 0;
  if (m_pBitmap == nullptr && !m_bPng) return 0;
  SkinCanvas* canvas = GetOwnerBackBuffer();
  if (canvas == nullptr) return 0;
  const SkinPoint at = GetAbsoluteOffset();
  DrawFrame(m_nFrames, canvas, 0, m_pBitmap.get(), at.x, at.y);
  return 0;
}

int CQLin::OnChildEvent(ChildEventCode, CQLin*) { return 0; }
int CQLin::OnPartnerChanged(int32_t, CQLin*) { return 0; }

void CQLin::SetOwner(SkinOwner* owner, const std::wstring& ownerClass) {
  m_pOwner = owner;
  m_strOwnerClass = ownerClass;
  m_pParentWnd = owner;
}

bool CQLin::CreateFromPng(int imageId) {
  if (m_png.Load(imageId)) m_bPng = true;
  m_nFrameCount = m_nFrames;
  return CreateChildWindow(CompareToAnsi(m_strType, "CQLButton") ? SkinCursor::Hand : SkinCursor::Arrow);
}

bool CQLin::CreateFromBitmap(int imageId) {
  SetBitmapOrClear(imageId, m_nFrames);
  return CreateChildWindow(SkinCursor::Arrow);
}

bool CQLin::CreatePlain() {
  m_nFrameCount = m_nFrames;
  return CreateChildWindow(SkinCursor::Arrow);
}

void CQLin::LoadStripFromRow(const SKIN_CONTROL& row) {
  m_nFrames = skin::NormaliseFrameCount(row.frames);
  m_nImageId = row.imageId;
  m_strImageType = row.imageType != nullptr ? row.imageType : L"";
  skin::SkinRowGeometry g;
  g.x = row.x;
  g.y = row.y;
  g.width = row.width;
  g.height = row.height;
  g.frames = m_nFrames;
  g.png = CompareToAnsi(m_strImageType, "PNG");
  if (g.png) {
    m_nStripWidth = row.width;
    m_nStripHeight = row.height;
    m_bPng = m_png.Load(row.imageId);
  } else {
    SetBitmapOrClear(row.imageId, m_nFrames);
  }
  if (m_pBitmap) g.loadedBitmapWidth = m_pBitmap->Width();
  m_nFrameCount = m_nFrames;
  m_rcInParent = skin::WidgetRectFromRow(g);
}

bool CQLin::CreateWindowAfterLoad() {
  m_nFrameCount = m_nFrames;
  const bool hand = CompareToAnsi(m_strImageType, "PNG") && CompareToAnsi(m_strType, "CQLButton");
  return CreateChildWindow(hand ? SkinCursor::Hand : SkinCursor::Arrow);
}

bool CQLin::CreateChildWindow(SkinCursor cursor) {
  if (m_pParentWnd == nullptr) return false;
  WidgetWindowSpec spec;
  spec.id = m_nId;
  spec.rect = m_rcInParent;
  spec.cursor = cursor;
  spec.shown = m_bVisible;
  m_pWindow = m_pParentWnd->CreateWidgetWindow(*this, spec);
  return m_pWindow != nullptr;
}

CQLin* CQLin::GetTopWidget() {
  CQLin* w = this;
  while (!w->m_bTop && w->m_pParent != nullptr) w = w->m_pParent;
  return w;
}

const CQLin* CQLin::GetTopWidget() const { return const_cast<CQLin*>(this)->GetTopWidget(); }

SkinPoint CQLin::GetAbsoluteOffset() const {
  SkinPoint p;
  const CQLin* w = this;
  for (;;) {
    p.x += w->m_rcInParent.left;
    p.y += w->m_rcInParent.top;
    if (w->m_bTop || w->m_pParent == nullptr) break;
    w = w->m_pParent;
  }
  return p;
}

SkinCanvas* CQLin::GetOwnerBackBuffer() const {
  const CQLin* top = GetTopWidget();
  if (top->m_pOwner == nullptr) return nullptr;
  if (top->TopOwnerIs(skin::kMainDialogClass) || top->TopOwnerIs(skin::kCommonDialogClass))
    return top->m_pOwner->GetBackBuffer();
  return nullptr;
}

bool CQLin::TopOwnerIs(const wchar_t* ownerClass) const { return GetTopWidget()->m_strOwnerClass == ownerClass; }

SkinRect CQLin::GetDrawnArea() const {
  const SkinPoint at = GetAbsoluteOffset();
  return SkinRect::FromSize(at.x, at.y, m_rcInParent.Width(), m_rcInParent.Height());
}

bool CQLin::RedrawThroughOwner() {
  if (!m_bTop || m_pOwner == nullptr || GetOwnerBackBuffer() == nullptr) return false;
  return m_pOwner->RedrawAreaOf(*this);
}

void skin::RedrawArea(CQLContainer& widgets, SkinCanvas& canvas, const SkinRect& area, bool& busy) {
  busy = true;
  canvas.SetClip(&area);
  for (size_t i = 0; i < widgets.GetChildCount(); ++i) widgets.GetChildAt(i)->Draw();
  canvas.SetClip(nullptr);
  busy = false;
}

void CQLin::ShowWindow(bool shown) {
  if (m_pWindow) m_pWindow->Show(shown);
}

void CQLin::MoveWindow(const SkinRect& rect) {
  if (!m_pWindow) return;
  m_pWindow->Move(rect);
  OnMove(rect.left, rect.top);
}

SkinRect CQLin::GetClientRect() const {
  if (m_pWindow) return {0, 0, m_pWindow->ClientWidth(), m_pWindow->ClientHeight()};
  return {0, 0, m_rcInParent.Width(), m_rcInParent.Height()};
}

void CQLin::SetCapture() {
  if (m_pWindow) m_pWindow->SetCapture();
}

void CQLin::ReleaseCapture() {
  if (m_pWindow) m_pWindow->ReleaseCapture();
}

bool CQLin::HasCapture() const { return m_pWindow && m_pWindow->HasCapture(); }

void CQLin::OnMouseMove(SkinPoint) {}
void CQLin::OnMouseHover(SkinPoint) {}
void CQLin::OnMouseLeave() {}
void CQLin::OnLButtonUp(SkinPoint) {}
void CQLin::OnCaptureLost() {}
void CQLin::OnMove(int, int) {}

void CQLin::OnLButtonDown(SkinPoint point) {
  m_nMouseState = 1;
  if (!m_bTop) {
    if (m_pParent != nullptr) m_pParent->OnChildEvent(kChildClick, this);
    return;
  }
  // Labels and pictures drag the dialog: the owner takes the press as one on
  // its own background.
  if ((CompareToAnsi(m_strType, "CQLText") || CompareToAnsi(m_strType, "CQLImage")) && m_pParentWnd != nullptr)
    m_pParentWnd->PostLButtonDown({point.x + m_rcInParent.left, point.y + m_rcInParent.top});
}

void CQLin::OnLButtonDblClk(SkinPoint) {
  m_nMouseState = 2;
  if (m_bTop || m_pParent == nullptr) return;
  static const char* const kRowTypes[] = {"CQLHixItem",   "CQLNormalItem", "CQLPresentationItem",
                                          "CQLVideoItem", "CQLBottomBody", "CQLHixClientItem"};
  for (const char* t : kRowTypes)
    if (CompareToAnsi(m_pParent->m_strType, t)) return;
  m_pParent->OnChildEvent(kChildClick, this);
}

bool CQLin::DeferToUiThread(std::function<void(CQLin&)> call) {
  SkinOwner* owner = GetTopWidget()->m_pOwner;
  if (owner == nullptr || owner->IsUiThread()) return false;
  std::weak_ptr<CQLin*> alive = m_self;
  owner->RunOnUiThread([alive, call = std::move(call)] {
    if (std::shared_ptr<CQLin*> self = alive.lock()) call(**self);
  });
  return true;
}

void CQLin::TakeMovedPosition(int x, int y) {
  const SkinRect client = GetClientRect();
  m_rcInParent = SkinRect::FromSize(x, y, client.Width(), client.Height());
}

CQLContainer::~CQLContainer() { DeleteAllChildren(); }

void CQLContainer::AppendChild(CQLin* child) { m_children.push_back(child); }

int CQLContainer::RemoveChildAt(size_t index) {
  if (index < m_children.size()) m_children.erase(m_children.begin() + std::ptrdiff_t(index));
  return 0;
}

CQLin* CQLContainer::FindChild10039() const { return FindChildById(10039); }

CQLin* CQLContainer::FindChildById(int32_t id) const {
  for (CQLin* c : m_children)
    if (c->m_nId == id) return c;
  return nullptr;
}

CQLin* CQLContainer::FindChildByName(const std::wstring& name) const {
  for (CQLin* c : m_children)
    if (c->m_strName == name) return c;
  return nullptr;
}

void CQLContainer::DeleteAllChildren() {
  std::vector<CQLin*> children;
  children.swap(m_children);
  for (CQLin* c : children) delete c;
}
