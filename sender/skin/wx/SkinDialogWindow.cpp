#include "SkinDialogWindow.h"

#include <wx/dcclient.h>
#include <wx/thread.h>

#include "SkinCapture.h"
#include "SkinChildWindow.h"
#include "SkinMouseEvents.h"

SkinDialogWindow::SkinDialogWindow(wxWindow* parent, const wxString& title, const wxPoint& position,
                                   const wxSize& clientSize, SkinDialogHandler* handler, long extraStyle)
    : m_pHandler(handler),
      m_menus(this, [this](std::function<void()> call) { RunOnUiThread(std::move(call)); }) {
  SetBackgroundStyle(wxBG_STYLE_PAINT);
  // Caption-less: the window's size is its client size. (GTK may place a
  // dialog by its own rule first; callers move it once it is shown.)
  wxDialog::Create(parent, wxID_ANY, title, position, clientSize, wxBORDER_NONE | extraStyle);
  Bind(wxEVT_PAINT, &SkinDialogWindow::OnPaint, this);
  Bind(wxEVT_ERASE_BACKGROUND, [](wxEraseEvent&) {});
  for (const auto& t : {wxEVT_MOTION, wxEVT_LEFT_DOWN, wxEVT_LEFT_UP}) Bind(t, &SkinDialogWindow::OnMouse, this);
  Bind(wxEVT_MOUSE_CAPTURE_LOST, &SkinDialogWindow::OnCaptureLost, this);
}

SkinDialogWindow::~SkinDialogWindow() {
  skinwx::ForgetCapture(this);
  SkinDialogHandler* handler = m_pHandler;
  m_pHandler = nullptr;
  // The logic lets its widgets go while their windows still exist.
  if (handler != nullptr) handler->OnDialogWindowGone();
}

SkinCanvas* SkinDialogWindow::CreateBackBuffer(int width, int height) {
  if (!m_pCanvas) m_pCanvas = std::make_unique<WxSkinCanvas>(width, height);
  return m_pCanvas.get();
}

std::unique_ptr<WidgetWindow> SkinDialogWindow::CreateChildWindow(CQLin& widget, const WidgetWindowSpec& spec) {
  return SkinChildWindow::Create(this, widget, spec);
}

void SkinDialogWindow::CopyToScreen(const SkinRect& r) {
  if (!wxThread::IsMain()) {
    RunOnUiThread([this, r] { CopyToScreen(r); });
    return;
  }
  if (r.IsEmpty()) return;
  RefreshRect(wxRect(r.left, r.top, r.Width(), r.Height()), false);
  Update();
}

void SkinDialogWindow::Invalidate() {
  if (!wxThread::IsMain()) {
    RunOnUiThread([this] { Invalidate(); });
    return;
  }
  Refresh(false);
}

void SkinDialogWindow::SetDialogCapture() {
  skinwx::TakeCapture(this, [this] {
    if (m_pHandler != nullptr) m_pHandler->OnDialogCaptureLost();
  });
}

void SkinDialogWindow::ReleaseDialogCapture() { skinwx::DropCapture(this); }

bool SkinDialogWindow::HasDialogCapture() const { return skinwx::HoldsCapture(this); }

SkinPoint SkinDialogWindow::ClientToScreen(SkinPoint p) const {
  const wxPoint s = wxWindow::ClientToScreen(wxPoint(p.x, p.y));
  return {s.x, s.y};
}

SkinPoint SkinDialogWindow::GetWindowPosition() const {
  const wxPoint p = GetScreenPosition();
  return {p.x, p.y};
}

void SkinDialogWindow::MoveWindowTo(SkinPoint screen) { Move(screen.x, screen.y); }

bool SkinDialogWindow::IsUiThread() const { return wxThread::IsMain(); }

void SkinDialogWindow::RunOnUiThread(std::function<void()> call) {
  CallAfter([this, call = std::move(call)] {
    if (m_pHandler != nullptr) call();
  });
}

void SkinDialogWindow::ForgetHandler() { m_pHandler = nullptr; }

void SkinDialogWindow::OnPaint(wxPaintEvent&) {
  wxPaintDC dc(this);
  if (m_pCanvas) dc.Blit(0, 0, m_pCanvas->Width(), m_pCanvas->Height(), &m_pCanvas->Dc(), 0, 0);
}

void SkinDialogWindow::OnMouse(wxMouseEvent& event) {
  if (m_pHandler != nullptr) skinwx::ForwardDialogMouseEvent(*m_pHandler, event);
}

void SkinDialogWindow::OnCaptureLost(wxMouseCaptureLostEvent&) { skinwx::CaptureTakenAway(this); }
