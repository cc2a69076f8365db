#include "MenuToolBar.h"

#include <wx/dcbuffer.h>
#include <wx/mstream.h>
#include <wx/settings.h>

#include <cstdlib>

#include "CGradientMenu.h"
#include "platform/win/Resource.h"

namespace {

ColorRef FromWx(const wxColour& c) { return ColorRef(c.Red()) | (ColorRef(c.Green()) << 8) | (ColorRef(c.Blue()) << 16); }

ColorRef Sys(wxSystemColour c) { return FromWx(wxSystemSettings::GetColour(c)); }

wxRect ToWx(const SkinRect& r) { return wxRect(r.left, r.top, r.Width(), r.Height()); }

// A BITMAP resource with the system colours put in, as the check square shows it.
wxBitmap MappedBitmap(int id, bool hot, const skin::MenuColours& colours) {
  const plat::win::ResourceView v = plat::win::FindResource(id, plat::win::ResourceType::Bitmap);
  if (!v) return wxBitmap();
  wxMemoryInputStream in(v.data, v.size);
  wxImage image;
  if (!image.LoadFile(in, wxBITMAP_TYPE_BMP)) return wxBitmap();
  const size_t n = size_t(image.GetWidth()) * size_t(image.GetHeight());
  std::vector<ColorRef> pixels(n);
  unsigned char* rgb = image.GetData();
  for (size_t i = 0; i < n; ++i)
    pixels[i] = ColorRef(rgb[3 * i]) | (ColorRef(rgb[3 * i + 1]) << 8) | (ColorRef(rgb[3 * i + 2]) << 16);
  pixels = skin::MapBitmapSysColors(pixels, false, hot, colours);
  for (size_t i = 0; i < n; ++i) {
    rgb[3 * i] = RedOf(pixels[i]);
    rgb[3 * i + 1] = GreenOf(pixels[i]);
    rgb[3 * i + 2] = BlueOf(pixels[i]);
  }
  return wxBitmap(image);
}

}  // namespace

skin::MenuColours SystemMenuColours() {
  skin::MenuColours c;
  c.menu = Sys(wxSYS_COLOUR_MENU);
  c.menuText = Sys(wxSYS_COLOUR_MENUTEXT);
  c.highlight = Sys(wxSYS_COLOUR_HIGHLIGHT);
  c.highlightText = Sys(wxSYS_COLOUR_HIGHLIGHTTEXT);
  c.grayText = Sys(wxSYS_COLOUR_GRAYTEXT);
  c.btnHighlight = Sys(wxSYS_COLOUR_BTNHIGHLIGHT);
  c.btnText = Sys(wxSYS_COLOUR_BTNTEXT);
  c.btnShadow = Sys(wxSYS_COLOUR_BTNSHADOW);
  return c;
}

wxColour ToWxColour(ColorRef c) { return wxColour(RedOf(c), GreenOf(c), BlueOf(c)); }

MenuToolBar::MenuToolBar(CGradientMenu& menu) : m_menu(menu), m_logic(*this) {}

MenuToolBar::~MenuToolBar() { m_hoverTimer.Stop(); }

bool MenuToolBar::Create(wxWindow* parent) {
  SetBackgroundStyle(wxBG_STYLE_PAINT);
  Hide();
  if (!wxWindow::Create(parent, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxBORDER_NONE)) return false;
  m_menuFont = wxSystemSettings::GetFont(wxSYS_DEFAULT_GUI_FONT);
  SetFont(m_menuFont);
  m_hoverTimer.SetOwner(this);
  Bind(wxEVT_TIMER, &MenuToolBar::OnHoverTimer, this);
  Bind(wxEVT_PAINT, &MenuToolBar::OnPaint, this);
  return true;
}

int MenuToolBar::MaxTextWidth(const std::vector<skin::MenuRow>& rows) {
  wxClientDC dc(this);
  dc.SetFont(m_menuFont);
  int widest = 0;
  for (const skin::MenuRow& row : rows) {
    if (row.IsSeparator()) continue;
    widest = std::max(widest, dc.GetTextExtent(wxString(skin::ParsePrefixes(row.text).shown)).x);
  }
  return widest;
}

int MenuToolBar::TextHeight() {
  wxClientDC dc(this);
  dc.SetFont(m_menuFont);
  return dc.GetCharHeight();
}

void MenuToolBar::PointerMove(SkinPoint point) {
  m_bPointerInside = true;
  // TME_HOVER: the rest starts again once the pointer leaves the small
  // square around where it came to rest.
  if (m_hoverTimer.IsRunning() && (std::abs(point.x - m_hoverAnchor.x) > skin::kMenuHoverSlack ||
                                   std::abs(point.y - m_hoverAnchor.y) > skin::kMenuHoverSlack)) {
    m_hoverAnchor = point;
    m_hoverTimer.StartOnce(CGradientMenu::HoverTime());
  }
  m_logic.OnMouseMove(point);
}

void MenuToolBar::PointerLeave() {
  m_bPointerInside = false;
  m_hoverTimer.Stop();
  m_logic.OnMouseLeave();
}

void MenuToolBar::PointerDown(SkinPoint point) { m_logic.OnLButtonDown(point, false); }

void MenuToolBar::KeyDown(skin::MenuKey key) { m_logic.HandleKey(key); }

void MenuToolBar::CharTyped(wchar_t key) { m_logic.OnChar(key); }

void MenuToolBar::RequestHover(SkinPoint point) {
  m_hoverAnchor = point;
  m_hoverTimer.StartOnce(CGradientMenu::HoverTime());
}

void MenuToolBar::OnHoverTimer(wxTimerEvent&) {
  if (m_bPointerInside) m_logic.OnMouseHover();
}

void MenuToolBar::Redraw() { Refresh(false); }

void MenuToolBar::CloseSubMenus() { m_menu.CloseSubMenus(); }

void MenuToolBar::PostItemClicked(SkinPoint point, bool keyboard) { m_menu.PostItemClicked(point, keyboard); }

void MenuToolBar::OpenSubMenu(SkinPoint point, bool keyboard) { m_menu.ShowSubMenu(point, keyboard); }

void MenuToolBar::ChooseCommand(uint32_t command) { m_menu.ChooseCommand(command); }

void MenuToolBar::CloseAll() { m_menu.CloseAll(); }

bool MenuToolBar::IsSubMenu() const { return m_menu.IsNested() && m_menu.m_pParentMenu != nullptr; }

void MenuToolBar::CloseFromParent() {
  CGradientMenu* parent = m_menu.m_pParentMenu;
  if (parent == nullptr) return;
  parent->CloseSubMenus();
  parent->ForgetOpenItem();
}

void MenuToolBar::MenuSelect(uint32_t item, uint32_t flags) {
  if (m_menu.m_pOwner != nullptr && m_menu.GetMenu() != nullptr)
    m_menu.m_pOwner->OnMenuSelect(item, flags, *m_menu.GetMenu());
}

uint32_t MenuToolBar::MenuChar(wchar_t key) {
  if (m_menu.m_pOwner == nullptr || m_menu.GetMenu() == nullptr) return 0;
  return m_menu.m_pOwner->OnMenuChar(key, MF_POPUP, *m_menu.GetMenu());
}

void MenuToolBar::SendCommand(uint32_t command) {
  if (m_menu.m_pOwner != nullptr) m_menu.m_pOwner->OnMenuCommand(command);
}

void MenuToolBar::OnPaint(wxPaintEvent&) {
  wxAutoBufferedPaintDC dc(this);
  const skin::MenuColours colours = SystemMenuColours();
  dc.SetBackground(wxBrush(ToWxColour(colours.menu)));
  dc.Clear();
  for (size_t i = 0; i < m_logic.Rows().size(); ++i) CustomDraw(dc, int(i), colours);
}

void MenuToolBar::CustomDraw(wxDC& dc, int index, const skin::MenuColours& colours) {
  const skin::MenuRow& row = m_logic.Rows()[size_t(index)];
  const SkinRect& r = row.rect;
  if (row.IsSeparator()) {
    // An etched line across the middle.
    const int y = r.top + r.Height() / 2;
    dc.SetPen(wxPen(ToWxColour(colours.btnShadow)));
    dc.DrawLine(r.left + 2, y, r.right - 2, y);
    dc.SetPen(wxPen(ToWxColour(colours.btnHighlight)));
    dc.DrawLine(r.left + 2, y + 1, r.right - 2, y + 1);
    return;
  }
  const bool hot = index == m_logic.HotIndex();
  const skin::MenuItemLook look = skin::LookOfItem(row, hot);
  const SkinRect item{r.left + 1, r.top, r.right, r.bottom};
  if (look.fill) {
    dc.SetPen(*wxTRANSPARENT_PEN);
    dc.SetBrush(wxBrush(ToWxColour(colours.Get(look.back))));
    dc.DrawRectangle(ToWx(item));
  }
  const SkinRect square = skin::CheckSquareOf(r);
  if (row.IsChecked() || row.uncheckedBitmap != 0) DrawButtonFace(dc, row, square, hot, colours);

  dc.SetFont(m_menuFont);
  dc.SetBackgroundMode(wxBRUSHSTYLE_TRANSPARENT);
  const skin::PrefixedText prefixed = skin::ParsePrefixes(row.text);
  const int textY = r.top + (r.Height() - dc.GetCharHeight()) / 2;
  const int textX = skin::TextLeftOf(r);
  if (look.embossed) DrawItemText(dc, prefixed, textX + 1, textY + 1, ToWxColour(colours.btnHighlight));
  const wxColour textColour = ToWxColour(colours.Get(look.text));
  DrawItemText(dc, prefixed, textX, textY, textColour);

  if (row.hasSubMenu) {
    const skin::MenuTriangle t = skin::SubMenuTriangle(r);
    const wxPoint points[3] = {{t.top.x, t.top.y}, {t.bottom.x, t.bottom.y}, {t.apex.x, t.apex.y}};
    dc.SetPen(wxPen(textColour));
    dc.SetBrush(wxBrush(textColour));
    dc.DrawPolygon(3, points);
  }
}

void MenuToolBar::DrawItemText(wxDC& dc, const skin::PrefixedText& text, int x, int y, const wxColour& colour) {
  const wxString shown(text.shown);
  dc.SetTextForeground(colour);
  dc.DrawText(shown, x, y);
  if (text.underline < 0 || text.underline >= int(shown.length())) return;
  // The mnemonic's underline, one pixel below the baseline.
  wxCoord w = 0, h = 0, descent = 0;
  dc.GetTextExtent(shown, &w, &h, &descent);
  const int left = x + dc.GetTextExtent(shown.Left(size_t(text.underline))).x;
  const int width = dc.GetTextExtent(shown.Mid(size_t(text.underline), 1)).x;
  const int baseline = y + h - descent;
  dc.SetPen(wxPen(colour));
  dc.DrawLine(left, baseline + 1, left + width, baseline + 1);
}

void MenuToolBar::DrawButtonFace(wxDC& dc, const skin::MenuRow& row, const SkinRect& square, bool hot,
                                 const skin::MenuColours& colours) {
  const bool checked = row.IsChecked();
  const bool hotEnabled = hot && !row.IsDisabled();
  const int ownBitmap = checked ? row.checkedBitmap : row.uncheckedBitmap;
  dc.SetPen(*wxTRANSPARENT_PEN);
  const SkinRect inner{square.left + 1, square.top + 1, square.right - 1, square.bottom - 1};
  if (checked) {
    // The square's background: an 8 x 8 checkerboard of the button
    // highlight and the menu colour, or the plain menu colour when hot.
    if (hot) {
      dc.SetBrush(wxBrush(ToWxColour(colours.menu)));
      dc.DrawRectangle(ToWx(inner));
    } else {
      wxBitmap pattern(8, 8);
      {
        wxMemoryDC p(pattern);
        p.SetBackground(wxBrush(ToWxColour(colours.menu)));
        p.Clear();
        p.SetPen(wxPen(ToWxColour(colours.btnHighlight)));
        for (int y = 0; y < 8; ++y)
          for (int x = (y % 2 == 0) ? 0 : 1; x < 8; x += 2) p.DrawPoint(x, y);
      }
      dc.SetBrush(wxBrush(pattern));
      dc.DrawRectangle(ToWx(inner));
    }
  } else if (hot && ownBitmap != 0) {
    dc.SetBrush(wxBrush(ToWxColour(colours.menu)));
    dc.DrawRectangle(ToWx(square));
  }
  if (ownBitmap != 0) {
    const wxBitmap bitmap = MappedBitmap(ownBitmap, hotEnabled, colours);
    if (bitmap.IsOk()) {
      // Centred, cropped when larger than the square.
      const int w = std::min(bitmap.GetWidth(), inner.Width());
      const int h = std::min(bitmap.GetHeight(), inner.Height());
      const int sx = (bitmap.GetWidth() - w) / 2;
      const int sy = (bitmap.GetHeight() - h) / 2;
      const wxBitmap part = bitmap.GetSubBitmap(wxRect(sx, sy, w, h));
      dc.DrawBitmap(part, inner.left + (inner.Width() - w) / 2, inner.top + (inner.Height() - h) / 2);
    }
  } else if (checked) {
    // The system check mark in the row's text colour; on the plain menu
    // colour of a hot square the menu text colour keeps it readable.
    const skin::MenuItemLook look = skin::LookOfItem(row, hot);
    const ColorRef mark = hotEnabled ? colours.menuText : colours.Get(look.text);
    dc.SetPen(wxPen(ToWxColour(mark)));
    const int left = inner.left + (inner.Width() - skin::kCheckMarkSize) / 2;
    const int top = inner.top + (inner.Height() - skin::kCheckMarkSize) / 2;
    for (int y = 0; y < skin::kCheckMarkSize; ++y)
      for (int x = 0; x < skin::kCheckMarkSize; ++x)
        if ((skin::kCheckMarkRows[y] >> x) & 1) dc.DrawPoint(left + x, top + y);
  }
  if (checked) {
    // BDR_SUNKENOUTER on every side.
    dc.SetPen(wxPen(ToWxColour(colours.btnShadow)));
    dc.DrawLine(square.left, square.bottom - 1, square.left, square.top);
    dc.DrawLine(square.left, square.top, square.right - 1, square.top);
    dc.SetPen(wxPen(ToWxColour(colours.btnHighlight)));
    dc.DrawLine(square.right - 1, square.top, square.right - 1, square.bottom - 1);
    dc.DrawLine(square.left, square.bottom - 1, square.right, square.bottom - 1);
  }
}
