#include "SkinChildWindow.h"

#include <wx/dcclient.h>
#include <wx/utils.h>

#include "CQLin.h"
#include "CTipWnd.h"
#include "SkinCapture.h"
#include "SkinMouseEvents.h"

class SkinChildWindow::Handle : public WidgetWindow {
 public:
  explicit Handle(SkinChildWindow* window) : m_pWindow(window) {}
  ~Handle() override {
    if (m_pWindow == nullptr) return;
    m_pWindow->m_pHandle = nullptr;
    skinwx::ForgetCapture(m_pWindow);
    m_pWindow->Destroy();
  }
  void Gone() { m_pWindow = nullptr; }

  void Show(bool shown) override {
    if (m_pWindow) m_pWindow->Show(shown);
  }
  bool IsShown() const override { return m_pWindow && m_pWindow->IsShown(); }
  void Move(const SkinRect& r) override {
    if (!m_pWindow) return;
    m_pWindow->SetSize(r.left, r.top, r.Width(), r.Height());
    m_pWindow->m_input.SetClientSize(r.Width(), r.Height());
  }
  int ClientWidth() const override { return m_pWindow ? m_pWindow->m_input.ClientWidth() : 0; }
  int ClientHeight() const override { return m_pWindow ? m_pWindow->m_input.ClientHeight() : 0; }
  void SetCapture() override {
    if (!m_pWindow) return;
    SkinChildWindow* w = m_pWindow;
    skinwx::TakeCapture(w, [w] { w->m_input.CaptureLost(); });
    w->m_input.CaptureTaken();
  }
  void ReleaseCapture() override {
    if (!m_pWindow || !skinwx::HoldsCapture(m_pWindow)) return;
    skinwx::DropCapture(m_pWindow);
    m_pWindow->m_input.CaptureReleased(m_pWindow->PointerInside());
  }
  bool HasCapture() const override { return m_pWindow && skinwx::HoldsCapture(m_pWindow); }
  bool TrackHoverAndLeave() override { return m_pWindow && m_pWindow->m_input.RequestTracking(); }
  // The process's tip window shows the widget's tooltip.
  void ShowToolTip(const std::wstring& text) override {
    if (m_pWindow) GetTipWnd().SetWindowTip(m_pWindow, text);
  }
  void DeactivateToolTip() override {
    if (m_pWindow) GetTipWnd().RemoveTips(m_pWindow);
  }

 private:
  SkinChildWindow* m_pWindow;
};

std::unique_ptr<WidgetWindow> SkinChildWindow::Create(wxWindow* parent, CQLin& widget, const WidgetWindowSpec& spec) {
  if (parent == nullptr) return nullptr;
  auto* window = new SkinChildWindow(parent, widget, spec);
  auto handle = std::make_unique<Handle>(window);
  window->m_pHandle = handle.get();
  return handle;
}

SkinChildWindow::SkinChildWindow(wxWindow* parent, CQLin& widget, const WidgetWindowSpec& spec)
    : m_input(widget, [this](std::function<void()> call) { CallAfter(std::move(call)); }) {
  SetBackgroundStyle(wxBG_STYLE_PAINT);
  if (!spec.shown) wxWindow::Hide();
  wxWindow::Create(parent, spec.id, wxPoint(spec.rect.left, spec.rect.top),
                   wxSize(spec.rect.Width(), spec.rect.Height()), wxBORDER_NONE);
  m_input.SetClientSize(spec.rect.Width(), spec.rect.Height());
  // Later windows below earlier ones, as Windows stacks child windows.
  Lower();
  SetCursor(wxCursor(spec.cursor == SkinCursor::Hand ? wxCURSOR_HAND : wxCURSOR_ARROW));
  Bind(wxEVT_PAINT, [this](wxPaintEvent&) { wxPaintDC dc(this); });
  Bind(wxEVT_ERASE_BACKGROUND, [](wxEraseEvent&) {});
  for (const auto& t : {wxEVT_MOTION, wxEVT_ENTER_WINDOW, wxEVT_LEAVE_WINDOW, wxEVT_LEFT_DOWN, wxEVT_LEFT_UP,
                        wxEVT_LEFT_DCLICK})
    Bind(t, &SkinChildWindow::OnMouse, this);
  Bind(wxEVT_MOUSE_CAPTURE_LOST, &SkinChildWindow::OnCaptureLost, this);
}

SkinChildWindow::~SkinChildWindow() {
  skinwx::ForgetCapture(this);
  GetTipWnd().RemoveTips(this);
  if (m_pHandle != nullptr) m_pHandle->Gone();
}

void SkinChildWindow::OnMouse(wxMouseEvent& event) { skinwx::ForwardMouseEvent(m_input, event); }

void SkinChildWindow::OnCaptureLost(wxMouseCaptureLostEvent&) { skinwx::CaptureTakenAway(this); }

bool SkinChildWindow::PointerInside() const {
  const wxPoint p = ScreenToClient(wxGetMousePosition());
  return p.x >= 0 && p.y >= 0 && p.x < m_input.ClientWidth() && p.y < m_input.ClientHeight();
}
