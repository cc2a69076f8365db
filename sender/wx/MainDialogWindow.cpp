#include "MainDialogWindow.h"

#include <wx/display.h>
#include <wx/evtloop.h>
#include <wx/fontenum.h>
#include <wx/icon.h>
#include <wx/msgdlg.h>
#include <wx/mstream.h>
#include <wx/region.h>

#include "platform/win/MessagePump.h"
#include "platform/win/Resource.h"
#include "platform/win/WindowMessages.h"

namespace {

// Virtual-key codes of the keys the logic looks at; 0 for any other key.
int VirtualKeyOf(const wxKeyEvent& event) {
  switch (event.GetKeyCode()) {
    case WXK_RETURN:
    case WXK_NUMPAD_ENTER: return VK_RETURN;
    case WXK_SPACE:
    case WXK_NUMPAD_SPACE: return VK_SPACE;
    case WXK_ESCAPE: return VK_ESCAPE;
    default: return 0;
  }
}

}  // namespace

MainDialogWindow::MainDialogWindow(MainWindowHandler* handler)
    : SkinDialogWindow(nullptr, wxEmptyString, wxDefaultPosition, wxSize(238, 64), handler,
                       wxFRAME_SHAPED),
      m_pMainHandler(handler) {
  Bind(wxEVT_CHAR_HOOK, &MainDialogWindow::OnCharHook, this);
  Bind(wxEVT_CLOSE_WINDOW, &MainDialogWindow::OnClose, this);
  Bind(wxEVT_ICONIZE, &MainDialogWindow::OnIconize, this);
  Bind(wxEVT_SHOW, &MainDialogWindow::OnShowEvent, this);
  Bind(wxEVT_TIMER, &MainDialogWindow::OnTimerEvent, this);
  Bind(wxEVT_DISPLAY_CHANGED, [this](wxDisplayChangedEvent& e) {
    if (m_pMainHandler != nullptr) m_pMainHandler->OnDisplayChange();
    e.Skip();
  });
}

MainDialogWindow::~MainDialogWindow() {
  for (auto& [id, timer] : m_timers) timer->Stop();
  m_timers.clear();
  m_pMainHandler = nullptr;
}

int MainDialogWindow::RunModal() {
  if (m_pMainHandler != nullptr) m_pMainHandler->OnInitDialog();
  return ShowModal();
}

void MainDialogWindow::SetWindowTitle(const std::wstring& title) { SetTitle(wxString(title)); }

void MainDialogWindow::SetProgramIcon(int resourceId) {
  const plat::win::ResourceView v = plat::win::FindResource(resourceId, plat::win::ResourceType::Icon);
  if (!v) return;
  wxMemoryInputStream in(v.data, v.size);
  wxImage image;
  if (!image.LoadFile(in, wxBITMAP_TYPE_PNG)) return;
  wxIconBundle icons;
  for (int size : {64, 32, 16}) {
    wxIcon icon;
    icon.CopyFromBitmap(wxBitmap(image.Scale(size, size, wxIMAGE_QUALITY_HIGH)));
    icons.AddIcon(icon);
  }
  SetIcons(icons);
}

SkinPoint MainDialogWindow::ScreenSize() const {
  const wxRect r = wxDisplay(0u).GetGeometry();
  return {r.width, r.height};
}

void MainDialogWindow::SetWindowRegion(const WindowRegion& region) {
  wxRegion shape;
  for (int y = 0; y < region.Height(); ++y) {
    const WindowRegion::Span s = region.rows[size_t(y)];
    if (s.right > s.left) shape.Union(s.left, y, s.right - s.left, 1);
  }
  SetShape(shape);
  Refresh(false);
}

void MainDialogWindow::SetWindowRect(int x, int y, int width, int height) {
  if (!IsShown()) m_position = wxPoint(x, y);
  SetClientSize(width, height);
  Move(x, y);
  Refresh(false);
}

void MainDialogWindow::ResizeWindow(int width, int height) {
  SetClientSize(width, height);
  Refresh(false);
}

void MainDialogWindow::ShowKeepingModal(bool show) { wxDialogBase::Show(show); }

void MainDialogWindow::ShowWindowCmd(int showCmd) {
  switch (showCmd) {
    case plat::win::SW_HIDE:
      ShowKeepingModal(false);
      break;
    case plat::win::SW_SHOWNORMAL:
    case plat::win::SW_RESTORE:
      if (IsIconized()) Iconize(false);
      ShowKeepingModal(true);
      Raise();
      break;
    default:
      ShowKeepingModal(true);
      break;
  }
}

void MainDialogWindow::Minimise() { Iconize(true); }

bool MainDialogWindow::IsMinimised() const { return IsIconized(); }

void MainDialogWindow::BringToFront() {
  Raise();
  SetFocus();
}

void MainDialogWindow::EndModalRun(int result) {
  if (IsModal()) EndModal(result);
}

void MainDialogWindow::MessageBox(const std::wstring& text, const std::wstring& caption) {
  wxMessageBox(wxString(text), wxString(caption), wxOK, this);
}

void MainDialogWindow::StartTimer(int id, int periodMs) {
  std::unique_ptr<wxTimer>& timer = m_timers[id];
  if (!timer) timer = std::make_unique<wxTimer>(this, id);
  timer->Start(periodMs);
}

void MainDialogWindow::StopTimer(int id) {
  auto it = m_timers.find(id);
  if (it != m_timers.end()) it->second->Stop();
}

std::vector<std::wstring> MainDialogWindow::FontFaceNames() const {
  std::vector<std::wstring> names;
  for (const wxString& face : wxFontEnumerator::GetFacenames()) names.push_back(face.ToStdWstring());
  return names;
}

void MainDialogWindow::SetLayeredStyle(bool) {
  // Layered with alpha 255 shows as the window without it.
  SetTransparent(255);
}

void MainDialogWindow::OnCharHook(wxKeyEvent& event) {
  const int key = VirtualKeyOf(event);
  if (key != 0 && m_pMainHandler != nullptr && m_pMainHandler->PreTranslateKeyDown(key)) return;
  event.Skip();
}

void MainDialogWindow::OnClose(wxCloseEvent& event) {
  // The window manager's close is the system menu's: the exit decides.
  if (event.CanVeto()) event.Veto();
  if (m_pMainHandler != nullptr) m_pMainHandler->OnSysCommand(SC_CLOSE);
}

void MainDialogWindow::OnIconize(wxIconizeEvent& event) {
  if (m_pMainHandler != nullptr) m_pMainHandler->OnSysCommand(event.IsIconized() ? SC_MINIMIZE : SC_RESTORE);
  event.Skip();
}

void MainDialogWindow::OnShowEvent(wxShowEvent& event) {
  // The first show puts the window where it was asked to be before.
  if (event.IsShown() && m_position != wxPoint(-1, -1)) {
    Move(m_position);
    m_position = wxPoint(-1, -1);
  }
  if (m_pMainHandler != nullptr) m_pMainHandler->OnShowWindow(event.IsShown());
  event.Skip();
}

void MainDialogWindow::OnTimerEvent(wxTimerEvent& event) {
  if (m_pMainHandler != nullptr) m_pMainHandler->OnTimer(event.GetId());
}

void InstallWxPumpHook() {
  plat::win::SetThreadPumpHook([](plat::win::PumpFilter filter) {
    wxEventLoopBase* loop = wxEventLoopBase::GetActive();
    if (loop == nullptr) return;
    loop->YieldFor(filter == plat::win::PumpFilter::All ? wxEVT_CATEGORY_ALL
                                                        : wxEVT_CATEGORY_TIMER | wxEVT_CATEGORY_UI);
  });
}
