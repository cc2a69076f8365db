#include "GradientMenuLogic.h"

#include <algorithm>
#include <cstdlib>
#include <cwctype>

namespace skin {

namespace {

// "Fits" as both placements use it: the menu's far edge strictly inside the desktop.
struct Fit {
  const SkinRect& desktop;
  int w;
  int h;
  bool Right(int x) const { return x + w < desktop.right; }
  bool Bottom(int y) const { return y + h < desktop.bottom; }
  bool Left(int x) const { return x - w > desktop.left; }
  bool Top(int y) const { return y - h > desktop.top; }
};

int Component(int a, int b, int f, int height) {
  const int moved = int(int64_t(f) * std::abs(b - a) / height);
  return b >= a ? a + moved : a - moved;
}

ColorRef Blend(ColorRef a, ColorRef b, int f, int height) {
  const int r = Component(RedOf(a), RedOf(b), f, height);
  const int g = Component(GreenOf(a), GreenOf(b), f, height);
  const int bl = Component(BlueOf(a), BlueOf(b), f, height);
  return ColorRef(r) | (ColorRef(g) << 8) | (ColorRef(bl) << 16);
}

}  // namespace

SkinPoint PlaceTopLevelMenu(SkinPoint at, int w, int h, const SkinRect& desktop) {
  const Fit fit{desktop, w, h};
  if (fit.Right(at.x) && fit.Bottom(at.y)) return at;
  if (fit.Left(at.x) && fit.Bottom(at.y)) return {at.x - w, at.y};
  if (fit.Right(at.x) && fit.Top(at.y)) return {at.x, at.y - h};
  if (fit.Left(at.x) && fit.Top(at.y)) return {at.x - w, at.y - h};
  return at;
}

std::optional<SkinPoint> PlaceSubMenu(const SkinRect& anchor, int w, int h, const SkinRect& desktop) {
  const Fit fit{desktop, w, h};
  if (fit.Right(anchor.right) && fit.Bottom(anchor.top)) return SkinPoint{anchor.right, anchor.top};
  if (fit.Right(anchor.right) && fit.Top(anchor.bottom)) return SkinPoint{anchor.right, anchor.bottom - h};
  if (fit.Left(anchor.left) && fit.Bottom(anchor.top)) return SkinPoint{anchor.left - w, anchor.top};
  if (fit.Left(anchor.left) && fit.Top(anchor.bottom)) return SkinPoint{anchor.left - w, anchor.bottom - h};
  return std::nullopt;
}

std::vector<GradientBand> GradientBands(ColorRef a, ColorRef b, const SkinRect& rect) {
  std::vector<GradientBand> bands;
  const int height = rect.Height();
  if (height <= 0 || rect.Width() <= 0) return bands;
  const int e = std::max(1, height / 128);
  for (int f = e; f - e < height; f += e) {
    GradientBand band;
    band.top = rect.top + height - f;
    band.height = e;
    if (band.top < rect.top) {
      band.height -= rect.top - band.top;
      band.top = rect.top;
    }
    band.colour = Blend(a, b, std::min(f, height), height);
    bands.push_back(band);
  }
  return bands;
}

ColorRef MenuColours::Get(SysColour c) const {
  switch (c) {
    case SysColour::Menu: return menu;
    case SysColour::MenuText: return menuText;
    case SysColour::Highlight: return highlight;
    case SysColour::HighlightText: return highlightText;
    case SysColour::GrayText: return grayText;
    case SysColour::BtnHighlight: return btnHighlight;
    case SysColour::BtnText: return btnText;
    case SysColour::BtnShadow: return btnShadow;
  }
  return menu;
}

std::vector<MenuRow> RowsOfMenu(const PopupMenuModel& menu) {
  std::vector<MenuRow> rows;
  for (const PopupMenuItem& item : menu.Items()) {
    MenuRow row;
    row.text = item.text;
    row.command = item.command;
    row.flags = item.flags;
    row.hasSubMenu = item.submenu != nullptr;
    row.checkedBitmap = item.checkedBitmap;
    row.uncheckedBitmap = item.uncheckedBitmap;
    rows.push_back(std::move(row));
  }
  return rows;
}

MenuLayout LayoutMenuRows(std::vector<MenuRow>& rows, int maxTextWidth, int textHeight, int sideBarWidth) {
  MenuLayout layout;
  const int rowHeight = std::max(textHeight, kMenuCheckSize) + kMenuRowPadding;
  layout.itemWidth = rowHeight + kMenuTextGap + std::max(0, maxTextWidth) + kMenuTextRightGap;
  int y = 0;
  for (MenuRow& row : rows) {
    const int h = row.IsSeparator() ? kMenuSeparatorHeight : rowHeight;
    row.rect = SkinRect::FromSize(0, y, layout.itemWidth, h);
    y += h;
  }
  layout.itemsHeight = y;
  layout.menuWidth = sideBarWidth + layout.itemWidth + 2 * kMenuFrame;
  layout.menuHeight = layout.itemsHeight + 2 * kMenuFrame;
  layout.sideBar = SkinRect::FromSize(kMenuFrame, kMenuFrame, sideBarWidth, layout.itemsHeight);
  layout.strip = SkinRect::FromSize(kMenuFrame + sideBarWidth, kMenuFrame, layout.itemWidth, layout.itemsHeight);
  return layout;
}

MenuItemLook LookOfItem(const MenuRow& row, bool hot) {
  MenuItemLook look;
  if (hot) {
    look.text = SysColour::HighlightText;
    look.back = SysColour::Highlight;
    look.fill = true;
  }
  if (row.IsDisabled()) {
    look.text = SysColour::GrayText;
    look.embossed = !hot;
  }
  return look;
}

SkinRect CheckSquareOf(const SkinRect& item) {
  // The item rectangle starts one pixel right of the button's left edge.
  return SkinRect::FromSize(item.left + 1, item.top, item.Height(), item.Height());
}

int TextLeftOf(const SkinRect& item) { return CheckSquareOf(item).right + kMenuTextGap; }

MenuTriangle SubMenuTriangle(const SkinRect& item, int m) {
  const int left = item.right - 3 * m / 4;
  const int top = item.top + (item.Height() - m) / 2;
  const int inset = 3 * m / 10;
  const SkinRect inner{left + inset, top + inset, left + m - inset, top + m - inset};
  MenuTriangle t;
  t.top = {inner.left, inner.top};
  t.bottom = {inner.left, inner.bottom};
  t.apex = {(inner.left + inner.right) / 2, (inner.top + inner.bottom) / 2};
  return t;
}

std::vector<ColorRef> MapBitmapSysColors(const std::vector<ColorRef>& pixels, bool monochrome, bool hot,
                                         const MenuColours& colours) {
  std::vector<ColorRef> out;
  out.reserve(pixels.size());
  for (ColorRef p : pixels) {
    p &= 0xFFFFFF;
    if (monochrome) {
      out.push_back(p == 0xFFFFFF ? 0xFFFFFF : 0);
      continue;
    }
    switch (p) {
      case 0x000000: out.push_back(colours.btnText); break;
      case 0x808080: out.push_back(colours.btnShadow); break;
      case 0xC0C0C0: out.push_back(hot ? colours.highlight : colours.menu); break;
      case 0xFFFFFF: out.push_back(colours.btnHighlight); break;
      default: out.push_back(p); break;
    }
  }
  return out;
}

// A check mark 7 pixels square, its stroke two pixels thick.
const uint8_t kCheckMarkRows[kCheckMarkSize] = {
    0x40,  // ......X
    0x60,  // .....XX
    0x71,  // X...XXX
    0x3B,  // XX.XXX.
    0x1F,  // XXXXX..
    0x0E,  // .XXX...
    0x04,  // ..X....
};

std::wstring StripAmpersands(const std::wstring& text) {
  std::wstring out;
  for (wchar_t c : text)
    if (c != L'&') out += c;
  return out;
}

PrefixedText ParsePrefixes(const std::wstring& text) {
  PrefixedText out;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] != L'&') {
      out.shown += text[i];
      continue;
    }
    if (i + 1 >= text.size()) break;
    if (text[i + 1] == L'&') {
      out.shown += L'&';
      ++i;
      continue;
    }
    if (out.underline < 0) out.underline = int(out.shown.size());
  }
  return out;
}

bool HasMnemonic(const std::wstring& text, wchar_t key) {
  const wint_t wanted = std::towupper(wint_t(key));
  for (size_t i = 0; i + 1 < text.size(); ++i) {
    if (text[i] != L'&') continue;
    if (text[i + 1] == L'&') {  // "&&" is a literal ampersand
      ++i;
      continue;
    }
    if (std::towupper(wint_t(text[i + 1])) == wanted) return true;
  }
  return false;
}

MnemonicMatch FindMnemonic(const std::vector<MenuRow>& rows, wchar_t key, int hotIndex) {
  std::vector<int> found;
  for (size_t i = 0; i < rows.size(); ++i)
    if (!rows[i].IsSeparator() && HasMnemonic(rows[i].text, key)) found.push_back(int(i));
  MnemonicMatch match;
  if (found.empty()) return match;
  if (found.size() == 1) {
    match.kind = MnemonicMatch::One;
    match.index = found.front();
    return match;
  }
  match.kind = MnemonicMatch::Several;
  match.index = found.front();
  for (int i : found) {
    if (i > hotIndex) {
      match.index = i;
      break;
    }
  }
  return match;
}

int MenuStripLogic::HitTest(SkinPoint point) const {
  for (size_t i = 0; i < m_rows.size(); ++i)
    if (m_rows[i].rect.Contains(point)) return int(i);
  return -1;
}

bool MenuStripLogic::Selectable(int index) const {
  return index >= 0 && index < int(m_rows.size()) && !m_rows[size_t(index)].IsSeparator() &&
         !m_rows[size_t(index)].IsDisabled();
}

void MenuStripLogic::SetHotIndex(int index) {
  if (index < -1 || index >= int(m_rows.size())) index = -1;
  if (index == m_hotIndex) return;
  m_hotIndex = index;
  m_host.Redraw();
  if (index < 0) return;
  const MenuRow& row = m_rows[size_t(index)];
  // An item with a submenu has no command: the owner hears its index.
  const uint32_t item = row.hasSubMenu ? uint32_t(index) : row.command;
  if (int32_t(item) == m_nHotItem) return;
  m_nHotItem = int32_t(item);
  m_host.MenuSelect(item, row.hasSubMenu ? MF_POPUP : row.flags);
}

void MenuStripLogic::OnMouseMove(SkinPoint point) {
  const int index = HitTest(point);
  const bool moved = !m_bMoved || !(point == m_lastMove);
  m_bMoved = true;
  m_lastMove = point;
  if (Selectable(index) && moved && index != m_nHoverItem) {
    m_nHoverX = point.x;
    m_nHoverY = point.y;
    m_nHoverItem = index;
    m_host.RequestHover(point);
  }
  // The toolbar's own hot tracking: enabled items only.
  SetHotIndex(Selectable(index) ? index : -1);
}

void MenuStripLogic::OnMouseLeave() {
  // The row whose submenu is open stays highlighted while the pointer is in the submenu.
  SetHotIndex(Selectable(m_nOpenItem) && m_rows[size_t(m_nOpenItem)].hasSubMenu ? m_nOpenItem : -1);
}

void MenuStripLogic::OnMouseHover() {
  const int index = m_nHoverItem;
  if (index < 0 || index >= int(m_rows.size())) return;
  if (m_rows[size_t(index)].hasSubMenu) {
    OnLButtonDown({m_nHoverX, m_nHoverY}, false);
    return;
  }
  m_host.CloseSubMenus();
  m_nOpenItem = -1;
}

void MenuStripLogic::OnLButtonDown(SkinPoint point, bool keyboard) {
  const int index = HitTest(point);
  if (!Selectable(index) || index == m_nOpenItem) return;
  m_host.CloseSubMenus();
  m_host.PostItemClicked(point, keyboard);
  m_nOpenItem = index;
}

void MenuStripLogic::OnItemClicked(SkinPoint point, bool keyboard) {
  const int index = HitTest(point);
  if (index < 0) return;
  const MenuRow& row = m_rows[size_t(index)];
  if (row.hasSubMenu) {
    m_host.OpenSubMenu(point, keyboard);
    return;
  }
  m_host.ChooseCommand(row.command);
}

void MenuStripLogic::ClickRow(int index) {
  const SkinRect& r = m_rows[size_t(index)].rect;
  OnLButtonDown({r.left + 1, r.top + 1}, true);
}

int MenuStripLogic::NextSelectable(int from, int step) const {
  const int n = int(m_rows.size());
  if (n == 0) return -1;
  int i = from;
  for (int k = 0; k < n; ++k) {
    i = i < 0 ? (step > 0 ? 0 : n - 1) : (i + step + n) % n;
    if (Selectable(i)) return i;
  }
  return -1;
}

void MenuStripLogic::HandleKey(MenuKey key) {
  switch (key) {
    case MenuKey::Enter:
      if (Selectable(m_hotIndex)) ClickRow(m_hotIndex);
      return;
    case MenuKey::Right:
      if (Selectable(m_hotIndex) && m_rows[size_t(m_hotIndex)].hasSubMenu) ClickRow(m_hotIndex);
      return;
    case MenuKey::Escape: m_host.CloseAll(); return;
    case MenuKey::Left:
      if (m_host.IsSubMenu()) m_host.CloseFromParent();
      return;
    case MenuKey::Up: SetHotIndex(NextSelectable(m_hotIndex, -1)); return;
    case MenuKey::Down: SetHotIndex(NextSelectable(m_hotIndex, +1)); return;
    case MenuKey::Other: return;
  }
}

void MenuStripLogic::OnChar(wchar_t key) {
  const MnemonicMatch match = FindMnemonic(m_rows, key, m_hotIndex);
  switch (match.kind) {
    case MnemonicMatch::None: {
      const uint32_t answer = m_host.MenuChar(key);
      if ((answer >> 16) == kMenuCharClose) m_host.CloseAll();
      if ((answer >> 16) == kMenuCharExecute) m_host.SendCommand(answer & 0xFFFF);
      return;
    }
    case MnemonicMatch::One:
      SetHotIndex(match.index);
      ClickRow(match.index);
      return;
    case MnemonicMatch::Several: SetHotIndex(match.index); return;
  }
}

}  // namespace skin
