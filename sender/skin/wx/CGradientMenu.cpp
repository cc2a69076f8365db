#include "CGradientMenu.h"

#include <wx/app.h>
#include <wx/dcbuffer.h>
#include <wx/popupwin.h>
#include <wx/timer.h>
#include <wx/utils.h>

#include <vector>

#include "MenuToolBar.h"
#include "SkinCapture.h"
#include "XWindowSupport.h"

namespace skin {
const char* const kMenuWindowClass = "BitmapMenu";
}

namespace {

GradientMenuObserver* g_observer = nullptr;
int g_hoverMs = skin::kMenuHoverMs;

// The side-bar title's font: Arial, height 14, weight 600, italic.
constexpr int kTitleFontHeight = 14;
constexpr int kTitleFontWeight = 600;
constexpr int kTitleLeft = 2;

SkinRect DesktopRect() {
  const wxSize size = wxGetDisplaySize();
  return {0, 0, size.x, size.y};
}

}  // namespace

// The menu window: a borderless popup that draws its frame and side bar and
// holds the strip.
class CGradientMenu::Window : public wxPopupWindow {
 public:
  explicit Window(CGradientMenu& menu) : m_menu(menu) {}

  bool Create(wxWindow* parent) {
    SetBackgroundStyle(wxBG_STYLE_PAINT);
    if (!wxPopupWindow::Create(parent, wxBORDER_NONE)) return false;
    skinwx::SetXClassAndTitle(this, skin::kMenuWindowClass, skin::kMenuWindowClass);
    Bind(wxEVT_PAINT, &Window::OnPaint, this);
    return true;
  }

  CGradientMenu& Menu() { return m_menu; }

 private:
  void OnPaint(wxPaintEvent&) {
    wxAutoBufferedPaintDC dc(this);
    const skin::MenuColours colours = SystemMenuColours();
    const wxSize size = GetClientSize();
    dc.SetPen(wxPen(ToWxColour(colours.btnShadow)));
    dc.SetBrush(wxBrush(ToWxColour(colours.menu)));
    dc.DrawRectangle(0, 0, size.x, size.y);
    const SkinRect& bar = m_menu.m_layout.sideBar;
    if (bar.IsEmpty()) return;
    // DrawGradientRect from the bottom colour at the bottom to the top colour at the top.
    dc.SetPen(*wxTRANSPARENT_PEN);
    for (const skin::GradientBand& band : skin::GradientBands(m_menu.m_crBottom, m_menu.m_crTop, bar)) {
      dc.SetBrush(wxBrush(ToWxColour(band.colour)));
      dc.DrawRectangle(bar.left, band.top, bar.Width(), band.height);
    }
    if (m_menu.m_strTitle.empty()) return;
    dc.SetClippingRegion(bar.left, bar.top, bar.Width(), bar.Height());
    dc.SetFont(skinwx::FontForLogHeight("Arial", kTitleFontHeight, kTitleFontWeight, true));
    dc.SetTextForeground(ToWxColour(m_menu.m_crTitle));
    dc.SetBackgroundMode(wxBRUSHSTYLE_TRANSPARENT);
    // One line reading upwards from the bottom of the bar.
    dc.DrawRotatedText(wxString(m_menu.m_strTitle), bar.left + kTitleLeft, bar.bottom - kTitleLeft, 90);
    dc.DestroyClippingRegion();
  }

  CGradientMenu& m_menu;
};

CGradientMenu::CGradientMenu(int sideBarWidth, bool inheritSideBar)
    : m_nInheritSideBar(inheritSideBar ? 1 : 0), m_nSideBarWidth(sideBarWidth) {}

CGradientMenu::~CGradientMenu() {
  // A menu goes only after its TrackPopup has returned; this is the last guard.
  m_grab.Release();
  if (m_pWindow != nullptr) DestroyItems();
}

void CGradientMenu::SetSideBarColours(ColorRef top, ColorRef bottom, ColorRef title) {
  m_crTop = top;
  m_crBottom = bottom;
  m_crTitle = title;
}

void CGradientMenu::SetObserver(GradientMenuObserver* observer) { g_observer = observer; }
void CGradientMenu::SetHoverTime(int ms) { g_hoverMs = ms > 0 ? ms : skin::kMenuHoverMs; }
int CGradientMenu::HoverTime() { return g_hoverMs; }

wxWindow* CGradientMenu::GetWindow() const { return m_pWindow; }

wxRect CGradientMenu::GetScreenRect() const {
  return m_pWindow != nullptr ? m_pWindow->GetScreenRect() : wxRect();
}

wxRect CGradientMenu::RowScreenRect(int index) const {
  if (m_pToolBar == nullptr) return wxRect();
  const auto& rows = m_pToolBar->Logic().Rows();
  if (index < 0 || index >= int(rows.size())) return wxRect();
  const SkinRect& r = rows[size_t(index)].rect;
  const wxPoint origin = m_pToolBar->GetScreenPosition();
  return wxRect(origin.x + r.left, origin.y + r.top, r.Width(), r.Height());
}

int CGradientMenu::TrackPopup(PopupMenuOwner& owner, int x, int y) {
  return TrackPopup(m_pOwnerWindow, &owner, x, y, nullptr);
}

int CGradientMenu::TrackPopup(wxWindow* window, PopupMenuOwner* owner, int x, int y, const SkinRect* anchor) {
  if (!IsNested()) m_pOwner = owner;
  if (window == nullptr || m_pOwner == nullptr || !m_menu) return 0;
  m_at = {x, y};
  m_bHasAnchor = anchor != nullptr;
  if (anchor != nullptr) m_anchor = *anchor;
  m_pOwner->OnInitMenu(*m_menu, IsNested());

  auto* menuWindow = new Window(*this);
  if (!menuWindow->Create(window)) {
    delete menuWindow;
    return 0;
  }
  m_pWindow = menuWindow;
  m_alive = std::make_shared<int>(0);
  m_bEndLoop = false;
  if (IsNested()) {
    if (auto* parent = dynamic_cast<Window*>(window)) {
      m_pParentMenu = &parent->Menu();
      m_pParentMenu->m_pOpenSubMenu = this;
    }
  }

  m_pToolBar = new MenuToolBar(*this);
  m_pToolBar->Create(m_pWindow);
  BuildItems();

  // Layered and fully opaque, or not layered.
  m_bLayered = (uint32_t(m_nExStyleOption) & skin::kMenuLayeredStyle) != 0;
  if (m_bLayered && m_pWindow->CanSetTransparent()) m_pWindow->SetTransparent(255);

  if (!IsNested() && m_pOwnerWindow != nullptr && m_pOwnerWindow->IsShown()) m_pOwnerWindow->Raise();
  m_pWindow->Show();
  if (!IsNested()) TakeGrab();
  if ((m_nFlags & skin::kMenuKeyboardBit) != 0) {
    m_pToolBar->Logic().SetHotIndex(0);
    m_nFlags &= ~int32_t(skin::kMenuKeyboardBit);
  }

  m_pOwner->OnEnterMenuLoop(*m_menu);
  ++m_nOpenCount;
  if (g_observer != nullptr) g_observer->OnMenuShown(*this);
  if (!m_bEndLoop) {
    wxGUIEventLoop loop;
    m_pLoop = &loop;
    loop.Run();
    m_pLoop = nullptr;
  }
  if (!IsNested()) {
    m_pGrabRetry.reset();
    m_grab.Release();
  }
  DestroyItems();

  if (!IsNested() && m_bChosen) {
    m_bChosen = false;
    PopupMenuOwner* target = m_pOwner;
    const uint32_t command = m_nChosen;
    if (m_post)
      m_post([target, command] { target->OnMenuCommand(command); });
    else
      target->OnMenuCommand(command);
  }
  return 1;
}

void CGradientMenu::TakeGrab() {
  // The pointer leaves whichever of our windows held it, as a capture
  // taken by another window would.
  skinwx::EndCapture();
  if (m_grab.Take(m_pWindow, this)) return;
  // Refused (the server is busy with another grab): try again shortly, for
  // as long as the menu runs.
  m_pGrabRetry = std::make_unique<wxTimer>();
  m_pGrabRetry->Bind(wxEVT_TIMER, [this](wxTimerEvent&) {
    if (m_pWindow == nullptr || m_grab.Held() || m_grab.Take(m_pWindow, this)) m_pGrabRetry->Stop();
  });
  m_pGrabRetry->Start(20);
}

void CGradientMenu::BuildItems() {
  std::vector<skin::MenuRow> rows = skin::RowsOfMenu(*m_menu);
  const int textWidth = m_pToolBar->MaxTextWidth(rows);
  const int textHeight = m_pToolBar->TextHeight();
  m_layout = skin::LayoutMenuRows(rows, textWidth, textHeight, m_nSideBarWidth);
  m_pToolBar->Logic().SetRows(std::move(rows));
  PlaceOnDesktop(m_layout.menuWidth, m_layout.menuHeight);
  const SkinRect& s = m_layout.strip;
  m_pToolBar->SetSize(s.left, s.top, s.Width(), s.Height());
  m_pToolBar->Show();
}

void CGradientMenu::PlaceOnDesktop(int w, int h) {
  const SkinRect desktop = DesktopRect();
  if (!m_bHasAnchor) {
    const SkinPoint p = skin::PlaceTopLevelMenu(m_at, w, h, desktop);
    m_pWindow->SetSize(p.x, p.y, w, h);
    return;
  }
  if (const auto p = skin::PlaceSubMenu(m_anchor, w, h, desktop))
    m_pWindow->SetSize(p->x, p->y, w, h);
  else
    m_pWindow->SetSize(w, h);
}

void CGradientMenu::DestroyItems() {
  if (m_pToolBar != nullptr) {
    TopMenu()->StripGone(m_pToolBar);
    m_pToolBar->Destroy();
    m_pToolBar = nullptr;
  }
  DestroyWindow();
}

void CGradientMenu::DestroyWindow() {
  if (m_pWindow == nullptr) return;
  if (g_observer != nullptr) g_observer->OnMenuClosing(*this);
  if (m_pOwner != nullptr) m_pOwner->OnExitMenuLoop();
  // The parent menu gets the keys back: they reach it down the open-submenu
  // chain from the grabbing top menu, so nothing moves here.
  if (m_nOpenCount > 0) --m_nOpenCount;
  m_alive.reset();
  m_pWindow->Hide();
  m_pWindow->Destroy();
  m_pWindow = nullptr;
}

CGradientMenu* CGradientMenu::TopMenu() {
  CGradientMenu* m = this;
  while (m->m_pParentMenu != nullptr) m = m->m_pParentMenu;
  return m;
}

void CGradientMenu::EndLoop() {
  m_bEndLoop = true;
  // wx quits the innermost loop first and lets each enclosing one look at
  // its own flag, so loops may be ended from any depth.
  if (m_pLoop != nullptr) m_pLoop->ScheduleExit(0);
}

void CGradientMenu::CloseAll() {
  for (CGradientMenu* m = m_pParentMenu; m != nullptr; m = m->m_pParentMenu) m->EndLoop();
  for (CGradientMenu* m = m_pOpenSubMenu; m != nullptr; m = m->m_pOpenSubMenu) m->EndLoop();
  EndLoop();
}

void CGradientMenu::CloseSubMenus() {
  for (CGradientMenu* m = m_pOpenSubMenu; m != nullptr; m = m->m_pOpenSubMenu) m->EndLoop();
  m_pOpenSubMenu = nullptr;
}

void CGradientMenu::ForgetOpenItem() {
  if (m_pToolBar != nullptr) m_pToolBar->Logic().ForgetOpenItem();
}

void CGradientMenu::ShowSubMenu(SkinPoint stripPoint, bool keyboard) {
  if (m_pToolBar == nullptr) return;
  const int index = m_pToolBar->Logic().HitTest(stripPoint);
  if (index < 0) return;
  const PopupMenuItem& item = m_menu->Items()[size_t(index)];
  if (!item.submenu) return;
  wxRect r = RowScreenRect(index);
  SkinRect anchor{r.x - m_nSideBarWidth, r.y, r.x + r.width, r.y + r.height};

  CGradientMenu nested(m_nInheritSideBar != 0 ? m_nSideBarWidth : 0, m_nInheritSideBar != 0);
  nested.SetSideBarColours(m_crTop, m_crBottom, m_crTitle);
  nested.m_nExStyleOption = m_nExStyleOption;
  nested.m_pOwner = m_pOwner;
  nested.m_pOwnerWindow = m_pOwnerWindow;
  nested.m_strTitle = skin::StripAmpersands(item.text);
  nested.Attach(item.submenu);
  nested.m_nFlags = int32_t((keyboard ? skin::kMenuKeyboardBit : 0) | skin::kMenuNestedBit);
  if (nested.GetOpenCount() == 0) {
    m_bSubMenuRunning = true;
    nested.TrackPopup(m_pWindow, m_pOwner, anchor.right, anchor.top, &anchor);
    m_bSubMenuRunning = false;
  }
  if (m_pOpenSubMenu == &nested) m_pOpenSubMenu = nullptr;
  nested.Detach();
  // A press on another item while this submenu closed waited for it.
  if (m_bPendingClick) {
    m_bPendingClick = false;
    PostItemClicked(m_pendingPoint, m_bPendingKeyboard);
  }
}

void CGradientMenu::PostItemClicked(SkinPoint stripPoint, bool keyboard) {
  if (m_bSubMenuRunning) {
    m_bPendingClick = true;
    m_pendingPoint = stripPoint;
    m_bPendingKeyboard = keyboard;
    return;
  }
  std::weak_ptr<int> alive = m_alive;
  wxTheApp->CallAfter([this, alive, stripPoint, keyboard] {
    if (alive.expired() || m_pToolBar == nullptr || m_bEndLoop) return;
    m_pToolBar->Logic().OnItemClicked(stripPoint, keyboard);
  });
}

void CGradientMenu::ChooseCommand(uint32_t command) {
  CGradientMenu* top = TopMenu();
  if (!top->m_bChosen) {
    top->m_bChosen = true;
    top->m_nChosen = command;
  }
  CloseAll();
}

void CGradientMenu::StripGone(MenuToolBar* strip) {
  if (m_pPointerStrip == strip) m_pPointerStrip = nullptr;
}

CGradientMenu* CGradientMenu::MenuAt(SkinPoint screen) {
  std::vector<CGradientMenu*> chain;
  for (CGradientMenu* m = this; m != nullptr; m = m->m_pOpenSubMenu) chain.push_back(m);
  for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
    CGradientMenu* m = *it;
    if (m->m_pWindow == nullptr || m->m_bEndLoop) continue;
    if (m->m_pWindow->GetScreenRect().Contains(screen.x, screen.y)) return m;
  }
  return nullptr;
}

void CGradientMenu::OnGrabbedMotion(SkinPoint screen) {
  CGradientMenu* m = MenuAt(screen);
  MenuToolBar* strip = nullptr;
  SkinPoint local;
  if (m != nullptr && m->m_pToolBar != nullptr) {
    const wxPoint p = m->m_pToolBar->ScreenToClient(wxPoint(screen.x, screen.y));
    const wxSize size = m->m_pToolBar->GetClientSize();
    if (p.x >= 0 && p.y >= 0 && p.x < size.x && p.y < size.y) {
      strip = m->m_pToolBar;
      local = {p.x, p.y};
    }
  }
  if (m_pPointerStrip != nullptr && m_pPointerStrip != strip) m_pPointerStrip->PointerLeave();
  m_pPointerStrip = strip;
  if (strip != nullptr) strip->PointerMove(local);
}

void CGradientMenu::OnGrabbedButton(SkinPoint screen, int button, bool down) {
  if (!down) return;
  CGradientMenu* m = MenuAt(screen);
  if (m == nullptr) {
    // A press anywhere else takes the focus from the menus.
    CloseAll();
    return;
  }
  if (button != 1 || m->m_pToolBar == nullptr) return;
  const wxPoint p = m->m_pToolBar->ScreenToClient(wxPoint(screen.x, screen.y));
  m->m_pToolBar->PointerDown({p.x, p.y});
}

void CGradientMenu::OnGrabbedKey(const skinwx::GrabbedKey& key) {
  if (key.kind == skinwx::GrabbedKey::System) {
    CloseAll();
    return;
  }
  KeyDown(key);
}

void CGradientMenu::OnGrabBroken() { CloseAll(); }

void CGradientMenu::KeyDown(const skinwx::GrabbedKey& key) {
  if (m_pOpenSubMenu != nullptr && m_pOpenSubMenu->m_pToolBar != nullptr && !m_pOpenSubMenu->m_bEndLoop) {
    m_pOpenSubMenu->KeyDown(key);
    return;
  }
  if (m_pToolBar == nullptr) return;
  using K = skinwx::GrabbedKey;
  switch (key.kind) {
    case K::Enter: m_pToolBar->KeyDown(skin::MenuKey::Enter); break;
    case K::Left: m_pToolBar->KeyDown(skin::MenuKey::Left); break;
    case K::Right: m_pToolBar->KeyDown(skin::MenuKey::Right); break;
    case K::Up: m_pToolBar->KeyDown(skin::MenuKey::Up); break;
    case K::Down: m_pToolBar->KeyDown(skin::MenuKey::Down); break;
    case K::Escape: m_pToolBar->KeyDown(skin::MenuKey::Escape); break;
    case K::Char: m_pToolBar->CharTyped(key.character); break;
    case K::System:
    case K::Other: break;
  }
}

std::unique_ptr<PopupMenuView> GradientMenuFactory::CreateMenu(std::shared_ptr<PopupMenuModel> menu, int sideBarWidth,
                                                               bool inheritSideBar) {
  auto view = std::make_unique<CGradientMenu>(sideBarWidth, inheritSideBar);
  view->Attach(std::move(menu));
  view->SetOwnerWindow(m_pOwnerWindow);
  view->SetPost(m_post);
  return view;
}
