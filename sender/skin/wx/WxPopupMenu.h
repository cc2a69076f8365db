#pragma once
// A plain stand-in for the gradient popup menu: the menu model shown as a
// wxMenu (texts, separators, submenus, check marks, greyed items) over a
// window. TrackPopup returns once the menu has closed; the chosen command
// goes to the owner after that, through the window's queue. UI thread only.
#include <wx/menu.h>
#include <wx/window.h>

#include <functional>
#include <memory>

#include "PopupMenu.h"

class WxPopupMenu : public PopupMenuView {
 public:
  using Post = std::function<void(std::function<void()>)>;
  WxPopupMenu(wxWindow* window, std::shared_ptr<PopupMenuModel> menu, Post post);

  void SetSideBarColours(ColorRef, ColorRef, ColorRef) override {}
  void SetExtendedStyleOption(uint32_t option) override { m_option = option; }
  int GetOpenCount() const override { return m_openCount; }
  int TrackPopup(PopupMenuOwner& owner, int x, int y) override;

  // The model as a wxMenu (menu ids are the command ids).
  static std::unique_ptr<wxMenu> BuildMenu(const PopupMenuModel& model);

 private:
  wxWindow* m_pWindow;
  std::shared_ptr<PopupMenuModel> m_menu;
  Post m_post;
  uint32_t m_option = 0;
  int m_openCount = 0;
};

class WxPopupMenuFactory : public PopupMenuFactory {
 public:
  WxPopupMenuFactory(wxWindow* window, WxPopupMenu::Post post) : m_pWindow(window), m_post(std::move(post)) {}
  std::unique_ptr<PopupMenuView> CreateMenu(std::shared_ptr<PopupMenuModel> menu, int, bool) override {
    return std::make_unique<WxPopupMenu>(m_pWindow, std::move(menu), m_post);
  }

 private:
  wxWindow* m_pWindow;
  WxPopupMenu::Post m_post;
};
