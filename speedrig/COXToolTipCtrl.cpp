#include "COXToolTipCtrl.h"

#include <wx/dcbuffer.h>
#include <wx/dcscreen.h>
#include <wx/display.h>
#include <wx/settings.h>

#include <algorithm>
#include <sstream>

#include "WizardDraw.h"
#include "WizardSeams.h"
#include "WizardText.h"
#include "WizardStrings.h"

namespace speedrig {

namespace {

// The tip's "system" colours: the classic light-yellow info background with
// black text. The toolkit's themed tooltip colours (light text on near-black
// in the default theme) would not carry the red part legibly.
const wxColour kInfoBackground(255, 255, 225);
const wxColour kInfoText(0, 0, 0);
const wxColour kRedText(255, 0, 0);
constexpr size_t kNeedTextChars = 512;

wxColour FromColorRef(uint32_t c) { return wxColour(c & 0xFF, (c >> 8) & 0xFF, (c >> 16) & 0xFF); }


int LineHeight(wxDC& dc) { return dc.GetCharHeight(); }

}  // namespace

COXToolTipCtrl::COXToolTipCtrl()
    : m_nCheckInterval(Times().tipCheckMs),
      m_nDisplayDelay(Times().tipShowDelayMs),
      m_nDisplayTime(Times().tipDisplayLimitMs) {}

COXToolTipCtrl::~COXToolTipCtrl() {
  for (wxTimer& t : m_timers) t.Stop();
  m_pCurrentToolTip = nullptr;
  m_arrTools.clear();
}

bool COXToolTipCtrl::Create(wxWindow* owner) {
  m_pParentWnd = owner;
  if (!wxPopupWindow::Create(owner, wxBORDER_NONE)) return false;
  SetSize(10, 10);
  SetBackgroundStyle(wxBG_STYLE_PAINT);
  for (int id = kTimerShow; id <= kTimerPopupHide; ++id) m_timers[id].SetOwner(this, id);
  Bind(wxEVT_PAINT, &COXToolTipCtrl::OnPaint, this);
  Bind(wxEVT_TIMER, &COXToolTipCtrl::OnTimer, this);
  Bind(wxEVT_LEFT_DOWN, &COXToolTipCtrl::OnLeftDown, this);
  Bind(wxEVT_SYS_COLOUR_CHANGED, &COXToolTipCtrl::OnSettingsChanged, this);
  SetTipFont(GetStatusFont(), false);
  return true;
}

bool COXToolTipCtrl::AddTool(wxWindow* window, const std::string& text) {
  if (window == nullptr || m_pParentWnd == nullptr) return false;
  auto tool = std::make_unique<COXToolTipInfo>();
  tool->hWnd = window;
  tool->text = text;
  tool->nWidth = m_nMaxWidth;
  tool->clrTextColor = m_crTextColor;
  tool->clrBackColor = m_crBackColor;
  const wxRect screen = window->GetScreenRect();
  tool->rectTool = wxRect(m_pParentWnd->ScreenToClient(screen.GetTopLeft()), screen.GetSize());
  m_arrTools.push_back(std::move(tool));
  return true;
}

bool COXToolTipCtrl::AddToolAskingOwner(wxWindow* window) {
  if (!AddTool(window, std::string())) return false;
  m_arrTools.back()->askOwner = true;
  return true;
}

void COXToolTipCtrl::SetMaxTipWidth(int width) {
  const int old = m_nMaxWidth;
  m_nMaxWidth = width;
  for (auto& tool : m_arrTools) {
    if (tool->nWidth == old) tool->nWidth = width;
  }
}

// --- finding tools -----------------------------------------------------------

wxWindow* COXToolTipCtrl::ChildFromPoint(const wxPoint& screen) {
  if (m_pParentWnd == nullptr) return nullptr;
  // The tip lies over the owner: the pointer is on the tip, not on a child.
  if (IsShown() && GetScreenRect().Contains(screen)) return nullptr;
  wxRect client(m_pParentWnd->ClientToScreen(wxPoint(0, 0)), m_pParentWnd->GetClientSize());
  if (!client.Contains(screen)) return nullptr;
  wxWindow* at = m_pParentWnd;
  for (bool deeper = true; deeper;) {
    deeper = false;
    const wxWindowList& children = at->GetChildren();
    for (auto node = children.GetLast(); node != nullptr; node = node->GetPrevious()) {
      wxWindow* child = node->GetData();
      if (child == this || child->IsTopLevel() || !child->IsShown()) continue;
      if (child->GetScreenRect().Contains(screen)) {
        at = child;
        deeper = true;
        break;
      }
    }
  }
  return at;
}

COXToolTipInfo* COXToolTipCtrl::HitTestTool(wxWindow* window, const wxPoint& client) {
  std::vector<HitTool> tools;
  for (auto& t : m_arrTools) tools.push_back({t->hWnd, {t->rectTool.x, t->rectTool.y, t->rectTool.width, t->rectTool.height}});
  const int found = speedrig::HitTest(tools, window, client.x, client.y, [](const void* w) -> const void* {
    auto* win = static_cast<const wxWindow*>(w);
    return win->IsTopLevel() ? nullptr : win->GetParent();
  });
  return found >= 0 ? FindTool(m_arrTools[found]->hWnd, m_arrTools[found]->nIDTool) : nullptr;
}

COXToolTipInfo* COXToolTipCtrl::FindTool(wxWindow* window, int id) {
  for (auto& t : m_arrTools) {
    if (t->hWnd == window && t->nIDTool == id) return t.get();
  }
  return nullptr;
}

COXToolTipInfo* COXToolTipCtrl::ToolFromPoint(const wxPoint& client) {
  wxWindow* window = ChildFromPoint(m_pParentWnd->ClientToScreen(client));
  return window != nullptr ? HitTestTool(window, client) : nullptr;
}

bool COXToolTipCtrl::IsCursorOverTool() {
  if (m_pCurrentToolTip == nullptr) return false;
  const wxPoint client = m_pParentWnd->ScreenToClient(wxGetMousePosition());
  return ToolFromPoint(client) == m_pCurrentToolTip;
}

bool COXToolTipCtrl::IsCursorOverTip() {
  if (m_bHidden || !IsShown()) return false;
  const wxPoint mouse = wxGetMousePosition();
  wxRect tip = GetScreenRect();
  const int primaryWidth = wxDisplay(0u).GetGeometry().GetWidth();
  if (mouse.x > primaryWidth) tip.Offset(primaryWidth, 0);
  return tip.Contains(mouse);
}

// --- events ------------------------------------------------------------------

void COXToolTipCtrl::RelayEvent(wxEvent& event) {
  const wxEventType type = event.GetEventType();
  if (type == wxEVT_MOTION || type == wxEVT_LEFT_DOWN) {
    auto* window = wxDynamicCast(event.GetEventObject(), wxWindow);
    if (window == nullptr || m_pParentWnd == nullptr) return;
    const wxPoint screen = window->ClientToScreen(static_cast<wxMouseEvent&>(event).GetPosition());
    const wxPoint client = m_pParentWnd->ScreenToClient(screen);
    if (type == wxEVT_MOTION) {
      COXToolTipInfo* tool = ToolFromPoint(client);
      if (tool != nullptr) {
        if (tool == m_pCurrentToolTip || IsCursorOverTip()) return;
        ArmShowTimer(tool);
      } else if (m_bHidden || !IsShown()) {
        m_pCurrentToolTip = nullptr;
      }
      return;
    }
    if (IsCursorOverTip()) return;
    if (COXToolTipInfo* tool = ToolFromPoint(client)) {
      ArmShowTimer(tool);
    } else {
      HideTip(true);
    }
    return;
  }
  if (type == wxEVT_LEFT_DCLICK || type == wxEVT_RIGHT_DOWN || type == wxEVT_RIGHT_DCLICK ||
      type == wxEVT_MIDDLE_DOWN || type == wxEVT_MIDDLE_DCLICK || type == wxEVT_KEY_DOWN || type == wxEVT_KEY_UP ||
      type == wxEVT_CHAR || type == wxEVT_CHAR_HOOK) {
    HideTip(true);
  }
}

void COXToolTipCtrl::ArmShowTimer(COXToolTipInfo* tool) {
  KillTimer(kTimerShow);
  KillTimer(kTimerCheck);
  HideTip(false);
  m_bHidden = false;
  m_pCurrentToolTip = tool;
  StartTimer(kTimerShow, m_nDisplayDelay);
}

void COXToolTipCtrl::PopupAt(const wxPoint& screenPoint, wxWindow* window) {
  m_ptPopup = screenPoint;
  if (COXToolTipInfo* tool = FindTool(window, 0)) {
    m_bHidden = false;
    m_pCurrentToolTip = tool;
  } else {
    HideTip(true);
  }
  StartTimer(kTimerPopup, Times().tipPopupDelayMs);
}

void COXToolTipCtrl::OnTimer(wxTimerEvent& event) {
  const int id = event.GetId();
  if (m_pCurrentToolTip == nullptr || m_bHidden) {
    KillTimer(id);
    HideTip(true);
    return;
  }
  switch (id) {
    case kTimerShow:
      KillTimer(kTimerShow);
      if (IsCursorOverTool()) {
        ShowTip(wxGetMousePosition() + m_ptOffset, false);
        m_nElapsedTime = 0;
        StartTimer(kTimerCheck, m_nCheckInterval);
      }
      break;
    case kTimerCheck: {
      m_nElapsedTime += m_nCheckInterval;
      COXToolTipInfo* under = ToolFromPoint(m_pParentWnd->ScreenToClient(wxGetMousePosition()));
      if (under == nullptr || under == m_pCurrentToolTip) {
        if ((IsCursorOverTool() && m_nElapsedTime < m_nDisplayTime) || IsCursorOverTip()) break;
      }
      KillTimer(kTimerCheck);
      HideTip(false);
      break;
    }
    case kTimerPopup: {
      const std::string text = GetTooltipText(*m_pCurrentToolTip);
      if (!text.empty()) {
        const wxSize size = CalcTipSize(text, m_pCurrentToolTip->nWidth);
        const wxRect rect = AdjustTipPosition(m_ptPopup, *m_pCurrentToolTip, size);
        Hide();
        SetSize(rect);
        Show();
        Refresh();
        StartTimer(kTimerPopupHide, Times().tipPopupShowMs);
        WizardTrace("tip popup");
      }
      KillTimer(kTimerPopup);
      break;
    }
    case kTimerPopupHide:
      KillTimer(kTimerPopupHide);
      HideTip(false);
      break;
    default:
      break;
  }
}

void COXToolTipCtrl::OnLeftDown(wxMouseEvent&) {
  wxWindow* focus = wxWindow::FindFocus();
  if (focus != nullptr && focus != this) m_pFocusWnd = focus;
  if (m_pCurrentToolTip != nullptr && IsShown() && m_bHasExtendedText) {
    m_bExtended = !m_bExtended;
    ShowTip(GetPosition(), m_bExtended);
  }
  if (m_pFocusWnd != nullptr) m_pFocusWnd->SetFocus();
}

void COXToolTipCtrl::OnSettingsChanged(wxSysColourChangedEvent& event) {
  if (m_bUsingSystemFont) SetTipFont(GetStatusFont(), false);
  event.Skip();
}

void COXToolTipCtrl::StartTimer(int id, uint32_t ms) { m_timers[id].Start(static_cast<int>(ms)); }
void COXToolTipCtrl::KillTimer(int id) { m_timers[id].Stop(); }

// --- showing -----------------------------------------------------------------

std::string COXToolTipCtrl::GetTooltipText(const COXToolTipInfo& tool) {
  std::string text = tool.text;
  if (tool.askOwner && m_needText) {
    const NeedTextAnswer answer = m_needText(tool.hWnd->GetId());
    if (answer.resourceId != 0) {
      const char* entry = LoadWizardTableString(answer.resourceId);
      text = entry != nullptr ? std::string(entry).substr(0, kNeedTextChars) : std::string();
    } else if (answer.text != nullptr) {
      text = answer.text;
    } else {
      text = answer.buffer;
    }
  }
  const ExtendedSplit split = SplitExtendedText(text);
  m_bHasExtendedText = split.hasExtended;
  if (!split.hasExtended) return text;
  return m_bExtended ? split.extendedForm : split.shortForm;
}

void COXToolTipCtrl::ShowTip(const wxPoint& point, bool extended) {
  if (!m_bActive || m_pCurrentToolTip == nullptr) return;
  m_bExtended = extended;
  const std::string text = GetTooltipText(*m_pCurrentToolTip);
  if (text.empty()) return;
  const wxSize size = CalcTipSize(text, m_pCurrentToolTip->nWidth);
  const wxRect rect = AdjustTipPosition(point, *m_pCurrentToolTip, size);
  Hide();
  SetSize(rect);
  Show();
  Refresh();
  WizardTrace("tip shown");
}

void COXToolTipCtrl::HideTip(bool setHiddenFlag) {
  if (IsShown()) {
    Hide();
    WizardTrace("tip hidden");
  }
  if (setHiddenFlag) m_bHidden = true;
}

wxSize COXToolTipCtrl::CalcTipSize(const std::string& text, int maxWidth) {
  wxScreenDC dc;
  dc.SetFont(m_font);
  int width = maxWidth;
  if (width == 0) {
    std::istringstream in(text);
    for (std::string line; std::getline(in, line, '\n');) {
      width = std::max(width, dc.GetTextExtent(ToWx(line + "  ")).GetWidth());
    }
  }
  int used = 0;
  const std::vector<std::string> lines = WrapText(dc, text, width);
  for (const std::string& line : lines) used = std::max(used, dc.GetTextExtent(ToWx(line)).GetWidth());
  const int height = static_cast<int>(lines.size()) * LineHeight(dc);
  return wxSize(used + m_rectMargin.x + m_rectMargin.width, height + m_rectMargin.y + m_rectMargin.height);
}

wxRect COXToolTipCtrl::AdjustTipPosition(const wxPoint& point, const COXToolTipInfo& tool, const wxSize& size) {
  ScreenMetrics screen;
  const wxRect primary = wxDisplay(0u).GetGeometry();
  screen.primaryWidth = primary.GetWidth();
  screen.primaryHeight = primary.GetHeight();
  screen.virtualWidth = primary.GetWidth();
  for (unsigned i = 1; i < wxDisplay::GetCount(); ++i) {
    screen.virtualWidth = std::max(screen.virtualWidth, wxDisplay(i).GetGeometry().GetRight() + 1);
  }
  const wxRect toolScreen = tool.hWnd != nullptr ? tool.hWnd->GetScreenRect() : wxRect();
  const Rect r = speedrig::AdjustTipPosition(point.x, point.y, {toolScreen.x, toolScreen.y, toolScreen.width,
                                                                toolScreen.height},
                                             size.GetWidth(), size.GetHeight(), screen);
  return wxRect(r.x, r.y, r.w, r.h);
}

int COXToolTipCtrl::MeasureText(wxDC& dc, const std::string& text, int width) {
  return WrappedHeight(dc, text, width);
}

wxColour COXToolTipCtrl::TextColour(const COXToolTipInfo& tool) const {
  return tool.clrTextColor == kSystemColour ? kInfoText : FromColorRef(tool.clrTextColor);
}

wxColour COXToolTipCtrl::BackColour(const COXToolTipInfo& tool) const {
  return tool.clrBackColor == kSystemColour ? kInfoBackground : FromColorRef(tool.clrBackColor);
}

void COXToolTipCtrl::OnPaint(wxPaintEvent&) {
  wxAutoBufferedPaintDC dc(this);
  if (m_pCurrentToolTip == nullptr) return;
  const std::string text = GetTooltipText(*m_pCurrentToolTip);
  if (text.empty()) return;
  const wxRect client(wxPoint(0, 0), GetClientSize());
  dc.SetPen(*wxBLACK_PEN);
  dc.SetBrush(wxBrush(BackColour(*m_pCurrentToolTip)));
  dc.DrawRectangle(client);
  dc.SetFont(m_font);
  dc.SetBackgroundMode(wxBRUSHSTYLE_TRANSPARENT);
  dc.SetTextForeground(TextColour(*m_pCurrentToolTip));
  const wxRect textRect(client.x + m_rectMargin.x, client.y + m_rectMargin.y,
                        client.width - m_rectMargin.x - m_rectMargin.width,
                        client.height - m_rectMargin.y - m_rectMargin.height);
  const RedSplit split = SplitRedText(text);
  if (split.hasMarker) {
    DrawWrapped(dc, split.normal, textRect);
    const int normalHeight = MeasureText(dc, split.normal, m_pCurrentToolTip->nWidth);
    dc.SetTextForeground(kRedText);
    DrawWrapped(dc, split.red, wxRect(textRect.x, textRect.y + normalHeight, textRect.width, textRect.height));
  } else {
    DrawWrapped(dc, text, textRect);
  }
  if (m_bHasExtendedText) {
    // A small triangle as wide as two blanks on the first line, pointing to the other form.
    const int w = dc.GetTextExtent("  ").GetWidth();
    const int h = LineHeight(dc);
    const int x = m_bExtended ? textRect.x : textRect.GetRight() - w;
    const int mid = textRect.y + h / 2;
    wxPoint triangle[3];
    if (m_bExtended) {
      triangle[0] = wxPoint(x + w, mid - w / 2);
      triangle[1] = wxPoint(x + w, mid + w / 2);
      triangle[2] = wxPoint(x, mid);
    } else {
      triangle[0] = wxPoint(x, mid - w / 2);
      triangle[1] = wxPoint(x, mid + w / 2);
      triangle[2] = wxPoint(x + w, mid);
    }
    dc.SetBrush(wxBrush(TextColour(*m_pCurrentToolTip)));
    dc.SetPen(wxPen(TextColour(*m_pCurrentToolTip)));
    dc.DrawPolygon(3, triangle);
  }
}

// --- fonts -------------------------------------------------------------------

bool COXToolTipCtrl::SetFont(const wxFont& font) {
  wxPopupWindow::SetFont(font);
  SetTipFont(font.IsOk() ? font : GetStatusFont(), true);
  return true;
}

wxFont COXToolTipCtrl::GetStatusFont() { return wxSystemSettings::GetFont(wxSYS_DEFAULT_GUI_FONT); }

void COXToolTipCtrl::SetTipFont(const wxFont& font, bool repaint) {
  const wxFont status = GetStatusFont();
  m_bUsingSystemFont = font.GetWeight() == status.GetWeight() && font.GetStyle() == status.GetStyle() &&
                       font.GetPixelSize() == status.GetPixelSize() && font.GetEncoding() == status.GetEncoding() &&
                       font.GetFaceName() == status.GetFaceName();
  m_font = font;
  if (repaint && GetHandle() != nullptr) Refresh();
}

}  // namespace speedrig
