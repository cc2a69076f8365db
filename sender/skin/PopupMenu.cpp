#include "PopupMenu.h"

#include "Localisation.h"
#include "SkinOwner.h"

void PopupMenuModel::AppendString(uint32_t command, const std::wstring& text, uint32_t flags) {
  PopupMenuItem item;
  item.command = command;
  item.text = text;
  item.flags = flags & ~(MF_POPUP | MF_SEPARATOR);
  m_items.push_back(std::move(item));
}

void PopupMenuModel::AppendSeparator() {
  PopupMenuItem item;
  item.flags = MF_SEPARATOR;
  m_items.push_back(std::move(item));
}

void PopupMenuModel::AppendPopup(std::shared_ptr<PopupMenuModel> submenu, const std::wstring& text) {
  PopupMenuItem item;
  item.text = text;
  item.flags = MF_POPUP;
  item.submenu = std::move(submenu);
  m_items.push_back(std::move(item));
}

void PopupMenuModel::InsertString(size_t position, uint32_t command, const std::wstring& text, uint32_t flags) {
  PopupMenuItem item;
  item.command = command;
  item.text = text;
  item.flags = flags & ~(MF_POPUP | MF_SEPARATOR);
  if (position > m_items.size()) position = m_items.size();
  m_items.insert(m_items.begin() + std::ptrdiff_t(position), std::move(item));
}

PopupMenuItem* PopupMenuModel::FindMutable(uint32_t command) {
  for (PopupMenuItem& item : m_items) {
    if (item.submenu) {
      if (PopupMenuItem* inner = item.submenu->FindMutable(command)) return inner;
    } else if (!item.IsSeparator() && item.command == command) {
      return &item;
    }
  }
  return nullptr;
}

const PopupMenuItem* PopupMenuModel::FindCommand(uint32_t command) const {
  return const_cast<PopupMenuModel*>(this)->FindMutable(command);
}

bool PopupMenuModel::CheckItem(uint32_t command, bool checked) {
  PopupMenuItem* item = FindMutable(command);
  if (item == nullptr) return false;
  item->flags = checked ? (item->flags | MF_CHECKED) : (item->flags & ~MF_CHECKED);
  return true;
}

bool PopupMenuModel::GrayItem(uint32_t command, bool grayed) {
  PopupMenuItem* item = FindMutable(command);
  if (item == nullptr) return false;
  const uint32_t grey = MF_GRAYED | MF_DISABLED;
  item->flags = grayed ? (item->flags | grey) : (item->flags & ~grey);
  return true;
}

bool PopupMenuModel::SetItemBitmaps(uint32_t command, int uncheckedBitmap, int checkedBitmap) {
  PopupMenuItem* item = FindMutable(command);
  if (item == nullptr) return false;
  item->uncheckedBitmap = uncheckedBitmap;
  item->checkedBitmap = checkedBitmap;
  return true;
}

namespace skin {

const PopupMenuRow kMainPopupRows[] = {
    {2002, 65227}, {2003, 65228}, {2024, 0},     {2005, 65232}, {2034, 65384}, {2028, 65405},
    {2027, 65343}, {2024, 0},     {2008, 65242}, {2025, 65241}, {2026, 65342}, {2010, 65244},
    {2024, 0},     {2033, 65378}, {2014, 65248}, {2015, 65249}, {0, 0},
};

namespace {

// The submenus, inserted at positions 0, 1, 2 of their popup.
struct SubMenuRow {
  uint32_t parent;
  uint32_t command;
  uint32_t stringId;
};
const SubMenuRow kSubMenuRows[] = {
    {2005, 2018, 65234}, {2005, 2019, 65233},                       // Projection Quality: Normal, Best
    {2034, 2035, 65385}, {2034, 2036, 65386}, {2034, 2037, 65388},  // Remote Cursor Size: 1x, 2x, 3x
    {2028, 2031, 65406}, {2028, 2029, 65407}, {2028, 2030, 65408},  // PC Screen Resolution: Large, Middle, Small
};

// The commands whose text is followed by "...".
bool HasDots(uint32_t command) { return command == 2002 || command == 2003; }

bool IsChecked(uint32_t command, const MainPopupState& s) {
  switch (command) {
    case 2018: return !s.highQuality;
    case 2019: return s.highQuality;
    case 2035: return s.cursorSize == 1;
    case 2036: return s.cursorSize != 1 && s.cursorSize != 3 && s.cursorSize != 4;
    case 2037: return s.cursorSize == 3;
    case 2031: return s.resolutionMode == 1;
    case 2029: return s.resolutionMode == 2;
    case 2030: return s.resolutionMode != 1 && s.resolutionMode != 2;
    case 2008: return s.autoPowerManager;
    case 2025: return s.autoWifi;
    case 2010: return s.enableAsc;
    default: return false;
  }
}

bool IsGrayed(uint32_t command, const MainPopupState& s) {
  switch (command) {
    case 2002:
    case 2027:
    case 2026: return !s.liveConnection;
    case 2003: return s.dockConnected;
    case 2031: return !s.largeAvailable;
    case 2029: return !s.middleAvailable;
    case 2030: return !s.smallAvailable;
    default: return false;
  }
}

uint32_t SubMenuFlags(uint32_t command, const MainPopupState& s) {
  return MF_STRING | (IsChecked(command, s) ? MF_CHECKED : 0) | (IsGrayed(command, s) ? MF_GRAYED : 0);
}

}  // namespace

std::shared_ptr<PopupMenuModel> BuildMainPopupMenu(const MainPopupState& state) {
  auto menu = std::make_shared<PopupMenuModel>();
  for (const PopupMenuRow* row = kMainPopupRows; row->command != 0; ++row) {
    if (row->command == kMenuSeparatorCommand) {
      menu->AppendSeparator();
      continue;
    }
    std::wstring text = sender::TranslateResourceString(row->stringId);
    if (HasDots(row->command)) text += L"...";
    std::shared_ptr<PopupMenuModel> sub;
    size_t position = 0;
    for (const SubMenuRow& s : kSubMenuRows) {
      if (s.parent != row->command) continue;
      if (!sub) sub = std::make_shared<PopupMenuModel>();
      sub->InsertString(position++, s.command, sender::TranslateResourceString(s.stringId),
                        SubMenuFlags(s.command, state));
    }
    if (sub) {
      menu->AppendPopup(sub, text);
      continue;
    }
    menu->AppendString(row->command, text);
    menu->CheckItem(row->command, IsChecked(row->command, state));
    menu->GrayItem(row->command, IsGrayed(row->command, state));
  }
  return menu;
}

int ShowMainPopupMenu(const MainPopupState& state, PopupMenuFactory& factory, PopupMenuOwner& owner,
                      SkinPoint screenCorner) {
  if (state.inCall) return 0;
  std::unique_ptr<PopupMenuView> top = factory.CreateMenu(BuildMainPopupMenu(state), kTopMenuSideBar, false);
  if (!top) return 0;
  if (state.uiHidden) top->SetExtendedStyleOption(kLayeredMenuOption);
  top->SetSideBarColours(kMenuSideBarTop, kMenuSideBarBottom, kMenuSideBarTitle);
  SetPopupShowing(true);
  int result = 0;
  if (top->GetOpenCount() == 0) result = top->TrackPopup(owner, screenCorner.x, screenCorner.y);
  SetPopupShowing(false);
  return result;
}

}  // namespace skin
