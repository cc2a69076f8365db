#pragma once
// The main window's popup menu: the menu model (the "menu handle": items
// with texts, command ids, check and grey flags, submenus), the interface of
// a shown menu that the gradient menu (sender/skin/wx/CGradientMenu.h)
// implements, the row table and ShowMainPopupMenu.
//
// UI thread only. TrackPopup runs its own loop and returns once the menu has
// closed; the chosen command reaches the owner (PopupMenuOwner::OnMenuCommand)
// after that, as a posted WM_COMMAND would.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "SkinTypes.h"

// Menu item flags, numbered as Windows numbers them.
constexpr uint32_t MF_STRING = 0x0000;
constexpr uint32_t MF_GRAYED = 0x0001;
constexpr uint32_t MF_DISABLED = 0x0002;
constexpr uint32_t MF_CHECKED = 0x0008;
constexpr uint32_t MF_POPUP = 0x0010;
constexpr uint32_t MF_SEPARATOR = 0x0800;

class PopupMenuModel;

struct PopupMenuItem {
  uint32_t command = 0;  // 0 for separators and submenus
  std::wstring text;
  uint32_t flags = MF_STRING;
  std::shared_ptr<PopupMenuModel> submenu;  // with MF_POPUP
  // The item's own check-mark bitmaps (BITMAP resource ids), 0 for the system's.
  int checkedBitmap = 0;
  int uncheckedBitmap = 0;

  bool IsSeparator() const { return (flags & MF_SEPARATOR) != 0; }
  bool IsChecked() const { return (flags & MF_CHECKED) != 0; }
  bool IsGrayed() const { return (flags & (MF_GRAYED | MF_DISABLED)) != 0; }
};

class PopupMenuModel {
 public:
  void AppendString(uint32_t command, const std::wstring& text, uint32_t flags = MF_STRING);
  void AppendSeparator();
  void AppendPopup(std::shared_ptr<PopupMenuModel> submenu, const std::wstring& text);
  // Inserts before the item at that position (at the end past the count).
  void InsertString(size_t position, uint32_t command, const std::wstring& text, uint32_t flags);
  // CheckMenuItem and EnableMenuItem by command, in this menu and its submenus;
  // false when no item has the command.
  bool CheckItem(uint32_t command, bool checked);
  bool GrayItem(uint32_t command, bool grayed);
  // SetMenuItemBitmaps by command: the bitmaps drawn in the check square.
  bool SetItemBitmaps(uint32_t command, int uncheckedBitmap, int checkedBitmap);

  const std::vector<PopupMenuItem>& Items() const { return m_items; }
  // The item with the command, in this menu or a submenu; null when none.
  const PopupMenuItem* FindCommand(uint32_t command) const;

 private:
  PopupMenuItem* FindMutable(uint32_t command);
  std::vector<PopupMenuItem> m_items;
};

// Receives the chosen command, and the notifications a running menu sends
// as a system menu would (all on the UI thread, while the menu runs; the
// defaults do nothing). Order: OnInitMenu before a menu's window exists,
// OnEnterMenuLoop once it shows, OnMenuSelect as the highlight moves,
// OnExitMenuLoop as each menu window goes; OnMenuCommand only after every
// menu has closed, at most once per TrackPopup.
class PopupMenuOwner {
 public:
  virtual ~PopupMenuOwner() = default;
  virtual void OnMenuCommand(uint32_t command) = 0;
  // WM_INITMENU (top level) or WM_INITMENUPOPUP (nested).
  virtual void OnInitMenu(const PopupMenuModel& /*menu*/, bool /*nested*/) {}
  // WM_ENTERMENULOOP.
  virtual void OnEnterMenuLoop(const PopupMenuModel& /*menu*/) {}
  // WM_MENUSELECT: the item's command (an item with a submenu: its index)
  // and MF_POPUP or the item's flags.
  virtual void OnMenuSelect(uint32_t /*item*/, uint32_t /*flags*/, const PopupMenuModel& /*menu*/) {}
  // WM_MENUCHAR for a key no item's mnemonic matches: 0 nothing,
  // (1 << 16) close the menus, (2 << 16) | command send that command.
  virtual uint32_t OnMenuChar(wchar_t /*key*/, uint32_t /*flags*/, const PopupMenuModel& /*menu*/) { return 0; }
  // WM_EXITMENULOOP.
  virtual void OnExitMenuLoop() {}
};

// A menu shown over a model.
class PopupMenuView {
 public:
  virtual ~PopupMenuView() = default;
  // Side-bar colours (COLORREF): top, bottom, title.
  virtual void SetSideBarColours(ColorRef top, ColorRef bottom, ColorRef title) = 0;
  // 0x00080000 makes the menu window layered, 0 not.
  virtual void SetExtendedStyleOption(uint32_t option) = 0;
  // Above 0 while the menu runs.
  virtual int GetOpenCount() const = 0;
  // Shows the menu at the screen point and returns after it has closed:
  // 0 when it could not be shown, else 1.
  virtual int TrackPopup(PopupMenuOwner& owner, int x, int y) = 0;
};

class PopupMenuFactory {
 public:
  virtual ~PopupMenuFactory() = default;
  virtual std::unique_ptr<PopupMenuView> CreateMenu(std::shared_ptr<PopupMenuModel> menu, int sideBarWidth,
                                                    bool inheritSideBar) = 0;
};

namespace skin {

constexpr uint32_t kMenuSeparatorCommand = 2024;
constexpr uint32_t kLayeredMenuOption = 0x00080000;
// Where the menu opens, in the main window's client coordinates.
constexpr SkinPoint kPopupMenuCorner{244, 15};
constexpr int kTopMenuSideBar = 0;
constexpr ColorRef kMenuSideBarTop = 0xFFFFFF;
constexpr ColorRef kMenuSideBarBottom = 0xFF8080;
constexpr ColorRef kMenuSideBarTitle = 0xFFFFFF;

// (command, string id) rows ended by command 0; 2024 is a separator.
struct PopupMenuRow {
  uint32_t command;
  uint32_t stringId;
};
extern const PopupMenuRow kMainPopupRows[];

// What the main window's menu depends on.
struct MainPopupState {
  bool inCall = false;          // inside a blocking call into the connection
  bool uiHidden = false;        // the dock is hidden from the projection (command 2009)
  bool liveConnection = false;  // a connection whose status is not 200
  bool dockConnected = false;   // the reconnect button hidden and the router shown
  bool highQuality = false;
  int cursorSize = 2;           // 1 to 4
  int resolutionMode = 3;       // 1 Large, 2 Middle, 3 Small
  bool largeAvailable = true;
  bool middleAvailable = true;
  bool smallAvailable = true;
  bool autoPowerManager = false;
  bool autoWifi = false;
  bool enableAsc = false;
};

// The menu's items for that state, texts translated.
std::shared_ptr<PopupMenuModel> BuildMainPopupMenu(const MainPopupState& state);

// Shows the main window's menu at the screen corner: nothing while in a
// call; the popup-showing flag is set while it runs. Returns the menu's
// TrackPopup result, 0 when nothing was shown.
int ShowMainPopupMenu(const MainPopupState& state, PopupMenuFactory& factory, PopupMenuOwner& owner,
                      SkinPoint screenCorner);

}  // namespace skin
