#pragma once
// The item strip of one gradient menu: a child of the menu window with one
// row per item, drawn in the system menu colours (CustomDraw), with hot
// tracking, hover and press handling, keys and mnemonics decided by its
// MenuStripLogic. It gets no input of its own: the top menu grabs the
// pointer and the keyboard and hands each event to the strip under the
// pointer (or, for keys, to the innermost open menu's strip).
//
// UI thread only; lives while its menu runs.
#include <wx/timer.h>
#include <wx/window.h>

#include "GradientMenuLogic.h"

class CGradientMenu;

// The system menu colours as the toolkit gives them now.
skin::MenuColours SystemMenuColours();
wxColour ToWxColour(ColorRef colour);

class MenuToolBar : public wxWindow, public skin::MenuStripHost {
 public:
  explicit MenuToolBar(CGradientMenu& menu);
  ~MenuToolBar() override;

  // OnCreate: a hidden child of the menu window with the system's menu font.
  bool Create(wxWindow* parent);

  skin::MenuStripLogic& Logic() { return m_logic; }
  const skin::MenuStripLogic& Logic() const { return m_logic; }
  // The widest item text and the text height in the menu font.
  int MaxTextWidth(const std::vector<skin::MenuRow>& rows);
  int TextHeight();

  // Input the top menu routes here, in strip coordinates.
  void PointerMove(SkinPoint point);
  void PointerLeave();
  void PointerDown(SkinPoint point);
  // OnKeyDown: keys and typed characters.
  void KeyDown(skin::MenuKey key);
  void CharTyped(wchar_t key);

  // MenuStripHost
  void RequestHover(SkinPoint point) override;
  void Redraw() override;
  void CloseSubMenus() override;
  void PostItemClicked(SkinPoint point, bool keyboard) override;
  void OpenSubMenu(SkinPoint point, bool keyboard) override;
  void ChooseCommand(uint32_t command) override;
  void CloseAll() override;
  bool IsSubMenu() const override;
  void CloseFromParent() override;
  void MenuSelect(uint32_t item, uint32_t flags) override;
  uint32_t MenuChar(wchar_t key) override;
  void SendCommand(uint32_t command) override;

  // One row as NM_CUSTOMDRAW's item pre-paint draws it.
  void CustomDraw(wxDC& dc, int index, const skin::MenuColours& colours);
  // An item's text with its mnemonic underlined.
  void DrawItemText(wxDC& dc, const skin::PrefixedText& text, int x, int y, const wxColour& colour);
  // The check square of a row.
  void DrawButtonFace(wxDC& dc, const skin::MenuRow& row, const SkinRect& square, bool hot,
                      const skin::MenuColours& colours);

  wxFont m_menuFont;

 private:
  void OnPaint(wxPaintEvent& event);
  void OnHoverTimer(wxTimerEvent& event);

  CGradientMenu& m_menu;
  skin::MenuStripLogic m_logic;
  wxTimer m_hoverTimer;
  SkinPoint m_hoverAnchor;
  bool m_bPointerInside = false;
};
