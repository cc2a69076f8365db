#include "CTipWnd.h"

#include <wx/dcbuffer.h>
#include <wx/popupwin.h>
#include <wx/timer.h>
#include <wx/utils.h>

#include "SkinOwner.h"
#include "XWindowSupport.h"

namespace skin {
const char* const kTipWindowTitle = "TipWnd";
}

namespace {

// "Microsoft Sans Serif", height 14, weight 400.
constexpr int kTipFontHeight = 14;
constexpr int kTipFontWeight = 400;

wxColour Colour(ColorRef c) { return wxColour(RedOf(c), GreenOf(c), BlueOf(c)); }

}  // namespace

class CTipWnd::Window : public wxPopupWindow {
 public:
  explicit Window(CTipWnd& tip) : m_tip(tip), m_poll(this), m_delay(this), m_hide(this) {}

  bool Create(wxWindow* parent) {
    SetBackgroundStyle(wxBG_STYLE_PAINT);
    if (!wxPopupWindow::Create(parent, wxBORDER_NONE)) return false;
    skinwx::SetXClassAndTitle(this, skin::kTipWindowTitle, skin::kTipWindowTitle);
    m_font = skinwx::FontForLogHeight("Microsoft Sans Serif", kTipFontHeight, kTipFontWeight);
    SetFont(m_font);
    Bind(wxEVT_PAINT, &Window::OnPaint, this);
    Bind(wxEVT_TIMER, [this](wxTimerEvent& e) {
      if (e.GetTimer().GetId() == m_poll.GetId()) m_tip.OnPollTimer();
      if (e.GetTimer().GetId() == m_delay.GetId()) m_tip.OnDelayTimer();
      if (e.GetTimer().GetId() == m_hide.GetId()) m_tip.OnHideTimer();
    });
    // A left or right press on the tip takes it away.
    for (const auto& t : {wxEVT_LEFT_DOWN, wxEVT_RIGHT_DOWN})
      Bind(t, [this](wxMouseEvent&) {
        m_tip.HideTip();
        m_hide.Stop();
      });
    Bind(wxEVT_DESTROY, [this](wxWindowDestroyEvent& e) {
      if (e.GetEventObject() == this) m_tip.m_pWindow = nullptr;
      e.Skip();
    });
    return true;
  }

  wxTimer& Poll() { return m_poll; }
  wxTimer& Delay() { return m_delay; }
  wxTimer& HideTimer() { return m_hide; }
  const wxFont& TipFont() const { return m_font; }

 private:
  void OnPaint(wxPaintEvent&) {
    wxAutoBufferedPaintDC dc(this);
    const skin::TipEntry* entry = m_tip.m_logic.Current();
    const wxSize size = GetClientSize();
    dc.SetBackground(wxBrush(Colour(skin::kTipBackground)));
    dc.Clear();
    if (entry == nullptr || entry->text.empty()) return;
    dc.SetFont(m_font);
    dc.SetTextForeground(Colour(skin::kTipTextColour));
    dc.SetBackgroundMode(wxBRUSHSTYLE_TRANSPARENT);
    const int inset = skin::kTipTextInset;
    dc.SetClippingRegion(inset, inset, size.x - 2 * inset, size.y - 2 * inset);
    dc.DrawText(wxString(entry->text), inset, inset);
    dc.DestroyClippingRegion();
    // A one-pixel black frame.
    dc.SetPen(wxPen(Colour(skin::kTipTextColour)));
    dc.SetBrush(*wxTRANSPARENT_BRUSH);
    dc.DrawRectangle(0, 0, size.x, size.y);
  }

  CTipWnd& m_tip;
  wxTimer m_poll;
  wxTimer m_delay;
  wxTimer m_hide;
  wxFont m_font;
};

CTipWnd::CTipWnd() = default;

CTipWnd::~CTipWnd() = default;

CTipWnd& GetTipWnd() {
  static CTipWnd tip;
  return tip;
}

bool CTipWnd::Create(wxWindow* parent) {
  if (m_pWindow != nullptr) return true;
  auto* window = new Window(*this);
  if (!window->Create(parent)) {
    delete window;
    return false;
  }
  m_pWindow = window;
  window->Poll().Start(m_periods.pollMs);
  return true;
}

void CTipWnd::SetLayered() {
  m_nLayered = 1;
  if (m_pWindow != nullptr && m_pWindow->CanSetTransparent()) m_pWindow->SetTransparent(255);
}

void CTipWnd::SetPeriods(const skin::TipPeriods& periods) {
  m_periods = periods;
  if (m_pWindow != nullptr) m_pWindow->Poll().Start(m_periods.pollMs);
}

wxWindow* CTipWnd::GetWindow() const { return m_pWindow; }

bool CTipWnd::IsTipShown() const { return m_pWindow != nullptr && m_pWindow->IsShown(); }

void CTipWnd::AddTip(wxWindow* window, const SkinRect& region, const std::wstring& text) {
  m_logic.Add({window, region, text});
}

void CTipWnd::SetWindowTip(wxWindow* window, const std::wstring& text) { m_logic.SetWindowTip(window, text); }

void CTipWnd::RemoveTips(wxWindow* window) {
  const bool wasCurrent = m_logic.Current() != nullptr && m_logic.Current()->window == window;
  m_logic.RemoveWindow(window);
  if (wasCurrent) HideTip();
}

bool CTipWnd::AnyButtonDown() {
  const wxMouseState state = wxGetMouseState();
  return state.LeftIsDown() || state.MiddleIsDown() || state.RightIsDown();
}

void CTipWnd::HideTip() {
  if (m_pWindow != nullptr && m_pWindow->IsShown()) m_pWindow->Hide();
}

bool CTipWnd::KeptAwayByPopup() {
  if (!skin::IsPopupShowing()) return false;
  // X has no zero-sized window to park it as: hidden instead.
  HideTip();
  return true;
}

void CTipWnd::OnPollTimer() {
  if (m_pWindow == nullptr || KeptAwayByPopup()) return;
  if (m_logic.Entries().empty()) return;
  skin::TipPointer pointer;
  pointer.buttonDown = AnyButtonDown();
  const wxPoint cursor = wxGetMousePosition();
  if (wxWindow* under = wxFindWindowAtPoint(cursor)) {
    const wxPoint client = under->ScreenToClient(cursor);
    pointer.windowUnderCursor = under;
    pointer.client = {client.x, client.y};
  }
  switch (m_logic.OnPoll(pointer)) {
    case skin::TipLogic::PollAction::None: break;
    case skin::TipLogic::PollAction::Hide: HideTip(); break;
    case skin::TipLogic::PollAction::HideAndStartDelay:
      HideTip();
      m_pWindow->Delay().StartOnce(m_periods.delayMs);
      break;
  }
}

void CTipWnd::OnDelayTimer() {
  m_pWindow->Delay().Stop();
  if (KeptAwayByPopup()) return;
  const skin::TipEntry* entry = m_logic.OnDelay(AnyButtonDown());
  if (entry == nullptr) return;
  wxClientDC dc(m_pWindow);
  dc.SetFont(m_pWindow->TipFont());
  const wxSize text = dc.GetMultiLineTextExtent(wxString(entry->text));
  const int w = text.x + 2 * skin::kTipTextInset;
  const int h = text.y + 2 * skin::kTipTextInset;
  const wxPoint cursor = wxGetMousePosition();
  const wxSize screen = wxGetDisplaySize();
  const SkinPoint at = skin::PlaceTip({cursor.x, cursor.y}, w, h, screen.x, screen.y);
  m_pWindow->SetSize(at.x, at.y, w, h);
  m_pWindow->Show();
  m_pWindow->Raise();
  m_pWindow->Refresh(false);
  m_pWindow->HideTimer().StartOnce(m_periods.hideMs);
}

void CTipWnd::OnHideTimer() {
  HideTip();
  if (m_pWindow != nullptr) m_pWindow->HideTimer().Stop();
}
