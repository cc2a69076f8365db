#pragma once
// What the gradient popup menu decides without a window: where a menu goes
// on the desktop, the side bar's colour bands, the rows' layout and looks,
// the submenu triangle, the colour mapping of check bitmaps, mnemonics, and
// the item strip's state (hot, open and hover items) with its answers to the
// pointer and the keys (MenuStripLogic). The wx layer (CGradientMenu,
// MenuToolBar) runs the windows and draws what these say.
//
// UI thread only.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "PopupMenu.h"
#include "SkinTypes.h"

namespace skin {

// Messages between a menu and its strip, as the strip posts and sends them.
constexpr uint32_t kMenuItemClickedMsg = 0x0465;  // posted by the strip to itself with the press point
constexpr uint32_t kMenuForgetOpenMsg = 0x0466;   // the strip forgets its open item
constexpr uint32_t kMenuOpenSubMenuMsg = 0x0467;  // open the submenu of the item at a point
// Set in the key flags of a press the keyboard made, and in a menu's flags
// while it was opened from the keyboard.
constexpr uint32_t kMenuKeyboardBit = 0x100;
constexpr uint32_t kMenuNestedBit = 0x1;

// SM_CXMENUCHECK and SM_CYMENUCHECK: the check bitmap's size, also the
// submenu triangle's square.
constexpr int kMenuCheckSize = 15;
// The menu window's frame on each side (the window is 6 pixels wider and
// taller than its side bar and items).
constexpr int kMenuFrame = 3;
// How long the pointer rests on an item before it counts as hovering
// (TrackMouseEvent's default hover time).
constexpr int kMenuHoverMs = 400;
// The pointer may wander this far from where it came to rest and still hover.
constexpr int kMenuHoverSlack = 2;
// Row sizes: text rows are the text's height plus this, at least the check
// square plus this; separators are a fixed height; right of the text the row
// keeps room for the submenu triangle.
constexpr int kMenuRowPadding = 6;
constexpr int kMenuSeparatorHeight = 9;
constexpr int kMenuTextGap = 2;  // between the check square and the text
constexpr int kMenuTextRightGap = 24;
// The extended-style option that makes the menu window layered.
constexpr uint32_t kMenuLayeredStyle = 0x00080000;

// --- desktop placement ---

// Where a top-level menu of size w x h opens for the screen point (x, y).
SkinPoint PlaceTopLevelMenu(SkinPoint at, int w, int h, const SkinRect& desktop);
// Where a submenu opens beside its item (the item's screen rectangle with its
// left moved left by the side bar); nullopt when no place fits, and the
// window is then not moved.
std::optional<SkinPoint> PlaceSubMenu(const SkinRect& anchor, int w, int h, const SkinRect& desktop);

// --- the side bar ---

// One band of DrawGradientRect: rows [top, top + height), filled in colour.
struct GradientBand {
  int top = 0;
  int height = 0;
  ColorRef colour = 0;
};
// The bands that fill the rectangle from colour a at the bottom to b at the
// top: bands of max(1, height / 128) rows. The topmost band is clipped to the
// rectangle and always takes b, so every row is filled and the top ends at b.
std::vector<GradientBand> GradientBands(ColorRef a, ColorRef b, const SkinRect& rect);

// --- rows ---

enum class SysColour { Menu, MenuText, Highlight, HighlightText, GrayText, BtnHighlight, BtnText, BtnShadow };

// The system colours the menu draws with (COLORREF), as the toolkit gives them.
struct MenuColours {
  ColorRef menu = 0xFFFFFF;
  ColorRef menuText = 0;
  ColorRef highlight = 0x800000;
  ColorRef highlightText = 0xFFFFFF;
  ColorRef grayText = 0x808080;
  ColorRef btnHighlight = 0xFFFFFF;
  ColorRef btnText = 0;
  ColorRef btnShadow = 0x808080;
  ColorRef Get(SysColour c) const;
};

// One row of the strip: a copy of the menu item as the strip keeps it.
struct MenuRow {
  std::wstring text;
  uint32_t command = 0;
  uint32_t flags = MF_STRING;  // the item's flags (check, grey, popup, separator)
  bool hasSubMenu = false;
  int checkedBitmap = 0;  // resource ids of the item's own check bitmaps, 0 for none
  int uncheckedBitmap = 0;
  SkinRect rect;  // in the strip

  bool IsSeparator() const { return (flags & MF_SEPARATOR) != 0; }
  bool IsDisabled() const { return (flags & (MF_GRAYED | MF_DISABLED)) != 0; }
  bool IsChecked() const { return (flags & MF_CHECKED) != 0; }
};

// The rows of a menu model, without their rectangles.
std::vector<MenuRow> RowsOfMenu(const PopupMenuModel& menu);

struct MenuLayout {
  int itemWidth = 0;   // every row's width
  int itemsHeight = 0;
  int menuWidth = 0;   // the window: side bar + items + frame
  int menuHeight = 0;
  SkinRect sideBar;    // in the window
  SkinRect strip;      // in the window
};
// Lays the rows out one per row, as wide as the widest text plus the check
// square and the triangle's room; fills each row's rect.
MenuLayout LayoutMenuRows(std::vector<MenuRow>& rows, int maxTextWidth, int textHeight, int sideBarWidth);

// How a row is drawn (CustomDraw).
struct MenuItemLook {
  SysColour text = SysColour::MenuText;
  SysColour back = SysColour::Menu;
  bool fill = false;      // the row is filled with the back colour
  bool embossed = false;  // a highlight copy one pixel right and down, then the grey text
};
MenuItemLook LookOfItem(const MenuRow& row, bool hot);

// The check square at the row's left: as wide as the row is high.
SkinRect CheckSquareOf(const SkinRect& item);
// Where the text starts.
int TextLeftOf(const SkinRect& item);

// The right-pointing submenu triangle: its vertical side from top to bottom
// and its apex.
struct MenuTriangle {
  SkinPoint top;
  SkinPoint bottom;
  SkinPoint apex;
};
MenuTriangle SubMenuTriangle(const SkinRect& item, int m = kMenuCheckSize);

// MapBitmapSysColors over COLORREF pixels: a monochrome copy keeps white and
// turns all else black; otherwise black, 0x808080, 0xC0C0C0 and white become
// the button text, shadow, menu (highlight when hot) and button highlight
// colours, and other pixels stay.
std::vector<ColorRef> MapBitmapSysColors(const std::vector<ColorRef>& pixels, bool monochrome, bool hot,
                                         const MenuColours& colours);

// The 1-bit pattern of the system check mark (rows top to bottom, bit 0 the
// leftmost pixel), drawn in the text colour when an item has no bitmap.
constexpr int kCheckMarkSize = 7;
extern const uint8_t kCheckMarkRows[kCheckMarkSize];

// --- mnemonics and text ---

// The text with every "&" removed (a submenu's side-bar title).
std::wstring StripAmpersands(const std::wstring& text);
// An item text as DrawText shows it with prefix processing: "&&" is an
// ampersand, another "&" vanishes and the first character after one is
// underlined (its index in the shown text, -1 for none).
struct PrefixedText {
  std::wstring shown;
  int underline = -1;
};
PrefixedText ParsePrefixes(const std::wstring& text);
// Whether the text holds "&" followed by the key, compared in upper case.
bool HasMnemonic(const std::wstring& text, wchar_t key);

struct MnemonicMatch {
  enum Kind { None, One, Several } kind = None;
  int index = -1;  // One: the item; Several: the first one after the hot item (wrapping)
};
MnemonicMatch FindMnemonic(const std::vector<MenuRow>& rows, wchar_t key, int hotIndex);

// --- the strip's state ---

enum class MenuKey { Enter, Right, Left, Up, Down, Escape, Other };

// What a strip asks of its menu and its window.
class MenuStripHost {
 public:
  virtual ~MenuStripHost() = default;
  // TrackMouseEvent(TME_HOVER) at that strip point: one OnMouseHover once the pointer rests.
  virtual void RequestHover(SkinPoint point) = 0;
  virtual void Redraw() = 0;
  // CloseSubMenus of the strip's menu.
  virtual void CloseSubMenus() = 0;
  // Posts kMenuItemClickedMsg: OnItemClicked comes later, at the menu's own loop.
  virtual void PostItemClicked(SkinPoint point, bool keyboard) = 0;
  // Sends kMenuOpenSubMenuMsg to the menu: returns once the submenu has closed.
  virtual void OpenSubMenu(SkinPoint point, bool keyboard) = 0;
  // Posts WM_COMMAND with the command to the owner, then CloseAll.
  virtual void ChooseCommand(uint32_t command) = 0;
  virtual void CloseAll() = 0;
  // Left in a submenu: the parent closes its submenus and forgets its open item.
  virtual bool IsSubMenu() const = 0;
  virtual void CloseFromParent() = 0;
  // WM_MENUSELECT to the owner.
  virtual void MenuSelect(uint32_t item, uint32_t flags) = 0;
  // WM_MENUCHAR to the owner: its answer (high word 1 close, 2 command in the low word).
  virtual uint32_t MenuChar(wchar_t key) = 0;
  // WM_COMMAND sent to the owner at once (the answer 2 of WM_MENUCHAR).
  virtual void SendCommand(uint32_t command) = 0;
};

// Answers of the owner to WM_MENUCHAR (high word).
constexpr uint32_t kMenuCharClose = 1;
constexpr uint32_t kMenuCharExecute = 2;

class MenuStripLogic {
 public:
  explicit MenuStripLogic(MenuStripHost& host) : m_host(host) {}

  void SetRows(std::vector<MenuRow> rows) { m_rows = std::move(rows); }
  const std::vector<MenuRow>& Rows() const { return m_rows; }
  // The row at a strip point, -1 outside the rows.
  int HitTest(SkinPoint point) const;

  // The toolbar's hot item (TB_SETHOTITEM / TB_GETHOTITEM): redraws, and
  // tells the owner when the highlighted item changed.
  int HotIndex() const { return m_hotIndex; }
  void SetHotIndex(int index);

  void OnMouseMove(SkinPoint point);
  void OnMouseLeave();
  void OnMouseHover();
  void OnLButtonDown(SkinPoint point, bool keyboard);
  // kMenuItemClickedMsg.
  void OnItemClicked(SkinPoint point, bool keyboard);
  // kMenuForgetOpenMsg.
  void ForgetOpenItem() { m_nOpenItem = -1; }
  void HandleKey(MenuKey key);
  // A typed character: mnemonic selection.
  void OnChar(wchar_t key);

  int32_t m_nHotItem = -1;   // what the owner was last told is highlighted (WM_MENUSELECT's item)
  int32_t m_nOpenItem = -1;  // the row whose submenu is open, or which was clicked last
  int32_t m_nHoverX = 0;
  int32_t m_nHoverY = 0;
  int32_t m_nHoverItem = -1;

 private:
  bool Selectable(int index) const;
  // A press and release one pixel inside the row's top-left, from the keyboard.
  void ClickRow(int index);
  int NextSelectable(int from, int step) const;

  MenuStripHost& m_host;
  std::vector<MenuRow> m_rows;
  int m_hotIndex = -1;
  bool m_bMoved = false;
  SkinPoint m_lastMove;
};

}  // namespace skin
