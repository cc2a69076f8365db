#pragma once
// The gradient popup menu: a menu model shown in a borderless popup window
// of class "BitmapMenu" (also its X class) with one row per item in an item
// strip (MenuToolBar), an optional gradient side bar with a vertical title,
// and a nested event loop of its own per menu; a submenu is a nested
// CGradientMenu whose loop runs inside its parent's.
//
// A menu object lives on its caller's stack for one TrackPopup; its window
// and strip exist only while it runs. TrackPopup returns once the menu has
// closed. While the top menu runs it grabs the keyboard and the pointer and
// routes every event itself: pointer events to the strip under the pointer,
// keys down the chain of open submenus to the innermost one; a press outside
// every menu window, a system key or a lost grab close them all.
//
// The owner (PopupMenuOwner) hears the notifications while the menus run
// and the chosen command once, after every loop has ended, through the post
// function (the owner window's queue). UI thread only.
#include <wx/evtloop.h>
#include <wx/timer.h>
#include <wx/window.h>

#include <functional>
#include <memory>
#include <string>

#include "GradientMenuLogic.h"
#include "PopupMenu.h"
#include "XWindowSupport.h"

class MenuToolBar;
class CGradientMenu;

namespace skin {
extern const char* const kMenuWindowClass;  // "BitmapMenu"
}

// Test seam: sees each menu window once it shows and before it goes.
class GradientMenuObserver {
 public:
  virtual ~GradientMenuObserver() = default;
  virtual void OnMenuShown(CGradientMenu& /*menu*/) {}
  virtual void OnMenuClosing(CGradientMenu& /*menu*/) {}
};

class CGradientMenu : public PopupMenuView, private skinwx::GrabbedInput {
 public:
  using Post = std::function<void(std::function<void()>)>;

  CGradientMenu(int sideBarWidth, bool inheritSideBar);
  ~CGradientMenu() override;
  CGradientMenu(const CGradientMenu&) = delete;
  CGradientMenu& operator=(const CGradientMenu&) = delete;

  // The menu handle (the CMenu part).
  void Attach(std::shared_ptr<PopupMenuModel> menu) { m_menu = std::move(menu); }
  std::shared_ptr<PopupMenuModel> Detach() { return std::move(m_menu); }
  const PopupMenuModel* GetMenu() const { return m_menu.get(); }
  // The owner window a top-level menu opens over, and how the chosen
  // command reaches the owner later (without one it is called directly
  // once the loops have ended).
  void SetOwnerWindow(wxWindow* window) { m_pOwnerWindow = window; }
  void SetPost(Post post) { m_post = std::move(post); }
  void SetSideBarTitle(const std::wstring& title) { m_strTitle = title; }

  // PopupMenuView
  void SetSideBarColours(ColorRef top, ColorRef bottom, ColorRef title) override;
  void SetExtendedStyleOption(uint32_t option) override { m_nExStyleOption = int32_t(option); }
  int GetOpenCount() const override { return m_nOpenCount; }
  // Top level at the screen point over the owner window.
  int TrackPopup(PopupMenuOwner& owner, int x, int y) override;

  // The general form: the window to open over (the owner window, or the
  // parent menu's window for a submenu), the owner (a nested menu keeps the
  // one its parent gave it), the point, or beside the anchor (screen).
  int TrackPopup(wxWindow* window, PopupMenuOwner* owner, int x, int y, const SkinRect* anchor);

  // Ends the loops of this menu, every menu above it and every one below.
  void CloseAll();
  // Ends the loops of the open submenu chain below this menu.
  void CloseSubMenus();
  // kMenuOpenSubMenuMsg: opens the submenu of the strip's item at the point
  // and returns once it has closed.
  void ShowSubMenu(SkinPoint stripPoint, bool keyboard);
  // kMenuForgetOpenMsg, passed on to the strip.
  void ForgetOpenItem();

  // What tests look at while the menu runs.
  wxWindow* GetWindow() const;
  bool IsLayered() const { return m_bLayered; }
  wxRect GetScreenRect() const;
  MenuToolBar* GetStrip() const { return m_pToolBar; }
  CGradientMenu* GetParentMenu() const { return m_pParentMenu; }
  // A strip row on the screen.
  wxRect RowScreenRect(int index) const;
  const skin::MenuLayout& Layout() const { return m_layout; }

  // Test seams: an observer of every menu, and the hover time (default kMenuHoverMs).
  static void SetObserver(GradientMenuObserver* observer);
  static void SetHoverTime(int ms);
  static int HoverTime();

  // Fields as the menu keeps them.
  PopupMenuOwner* m_pOwner = nullptr;
  wxWindow* m_pOwnerWindow = nullptr;
  CGradientMenu* m_pOpenSubMenu = nullptr;
  int32_t m_nInheritSideBar = 0;
  int32_t m_nSideBarWidth = 0;
  int32_t m_nFlags = 0;  // kMenuNestedBit, kMenuKeyboardBit
  MenuToolBar* m_pToolBar = nullptr;
  std::wstring m_strTitle;
  ColorRef m_crTop = 0;
  ColorRef m_crBottom = 0;
  ColorRef m_crTitle = 0;
  int32_t m_nExStyleOption = 0;
  int32_t m_nOpenCount = 0;

 private:
  friend class MenuToolBar;
  class Window;

  void BuildItems();
  void PlaceOnDesktop(int w, int h);
  void DestroyItems();
  void DestroyWindow();
  void EndLoop();
  CGradientMenu* TopMenu();
  bool IsNested() const { return (m_nFlags & skin::kMenuNestedBit) != 0; }
  void KeyDown(const skinwx::GrabbedKey& key);
  // The innermost running menu whose window holds the screen point.
  CGradientMenu* MenuAt(SkinPoint screen);
  void PostItemClicked(SkinPoint stripPoint, bool keyboard);
  void ChooseCommand(uint32_t command);
  void TakeGrab();
  void StripGone(MenuToolBar* strip);

  // GrabbedInput (top menu only)
  void OnGrabbedMotion(SkinPoint screen) override;
  void OnGrabbedButton(SkinPoint screen, int button, bool down) override;
  void OnGrabbedKey(const skinwx::GrabbedKey& key) override;
  void OnGrabBroken() override;

  std::shared_ptr<PopupMenuModel> m_menu;
  Post m_post;
  CGradientMenu* m_pParentMenu = nullptr;
  Window* m_pWindow = nullptr;
  bool m_bLayered = false;
  skin::MenuLayout m_layout;
  SkinPoint m_at;
  bool m_bHasAnchor = false;
  SkinRect m_anchor;
  // The loop, and whether it was ended (perhaps before it started).
  wxGUIEventLoop* m_pLoop = nullptr;
  bool m_bEndLoop = false;
  // A click posted while a submenu of this menu still closes: it is handled
  // once that submenu's loop has returned, at this menu's own loop.
  bool m_bSubMenuRunning = false;
  bool m_bPendingClick = false;
  SkinPoint m_pendingPoint;
  bool m_bPendingKeyboard = false;
  // Posted calls check it: gone once the window is.
  std::shared_ptr<int> m_alive;
  // Top menu only: the grab, the strip the pointer is over, the chosen command.
  skinwx::InputGrab m_grab;
  std::unique_ptr<wxTimer> m_pGrabRetry;
  MenuToolBar* m_pPointerStrip = nullptr;
  bool m_bChosen = false;
  uint32_t m_nChosen = 0;
};

// Gradient menus over one owner window.
class GradientMenuFactory : public PopupMenuFactory {
 public:
  GradientMenuFactory(wxWindow* ownerWindow, CGradientMenu::Post post)
      : m_pOwnerWindow(ownerWindow), m_post(std::move(post)) {}
  std::unique_ptr<PopupMenuView> CreateMenu(std::shared_ptr<PopupMenuModel> menu, int sideBarWidth,
                                            bool inheritSideBar) override;

 private:
  wxWindow* m_pOwnerWindow;
  CGradientMenu::Post m_post;
};
