#include "WxPopupMenu.h"

namespace {

void AddItems(wxMenu& menu, const PopupMenuModel& model) {
  for (const PopupMenuItem& item : model.Items()) {
    if (item.IsSeparator()) {
      menu.AppendSeparator();
      continue;
    }
    if (item.submenu) {
      menu.AppendSubMenu(WxPopupMenu::BuildMenu(*item.submenu).release(), wxString(item.text));
      continue;
    }
    wxMenuItem* added = item.IsChecked() ? menu.AppendCheckItem(int(item.command), wxString(item.text))
                                         : menu.Append(int(item.command), wxString(item.text));
    if (item.IsChecked()) added->Check(true);
    if (item.IsGrayed()) added->Enable(false);
  }
}

}  // namespace

WxPopupMenu::WxPopupMenu(wxWindow* window, std::shared_ptr<PopupMenuModel> menu, Post post)
    : m_pWindow(window), m_menu(std::move(menu)), m_post(std::move(post)) {}

std::unique_ptr<wxMenu> WxPopupMenu::BuildMenu(const PopupMenuModel& model) {
  auto menu = std::make_unique<wxMenu>();
  AddItems(*menu, model);
  return menu;
}

int WxPopupMenu::TrackPopup(PopupMenuOwner& owner, int x, int y) {
  if (m_pWindow == nullptr || !m_menu) return 0;
  std::unique_ptr<wxMenu> menu = BuildMenu(*m_menu);
  ++m_openCount;
  const int chosen = m_pWindow->GetPopupMenuSelectionFromUser(*menu, m_pWindow->ScreenToClient(wxPoint(x, y)));
  --m_openCount;
  if (chosen != wxID_NONE && m_post) {
    PopupMenuOwner* target = &owner;
    const uint32_t command = uint32_t(chosen);
    m_post([target, command] { target->OnMenuCommand(command); });
  }
  return 1;
}
