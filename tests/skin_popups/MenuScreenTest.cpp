// The gradient popup menu on the private Xvfb: opened from the dock's menu
// button (the main window's rows) or by a test host, driven with xdotool
// from a scenario thread while the UI thread runs the menu's loops, and
// checked at the rows' pixels against the colours wxSystemSettings gives in
// this process.
#include <gtest/gtest.h>
#include <wx/dcmemory.h>
#include <wx/frame.h>
#include <wx/settings.h>
#include <wx/timer.h>

#include <cmath>
#include <mutex>
#include <optional>

#include "CGradientMenu.h"
#include "DockHost.h"
#include "GradientMenuLogic.h"
#include "MenuToolBar.h"
#include "ScreenDriver.h"

using namespace docktest;
using hixtest::Hex;
using hixtest::PixelAt;
using hixtest::ScreenScenario;
using hixtest::WaitUntil;
using Step = ScreenScenario::Step;

namespace {

uint32_t Rgb(wxSystemColour c) {
  const wxColour k = wxSystemSettings::GetColour(c);
  return (uint32_t(k.Red()) << 16) | (uint32_t(k.Green()) << 8) | k.Blue();
}
uint32_t Rgb(ColorRef c) { return (uint32_t(RedOf(c)) << 16) | (uint32_t(GreenOf(c)) << 8) | BlueOf(c); }

// The system colours, read on the UI thread before a scenario starts.
struct Colours {
  uint32_t menu = Rgb(wxSYS_COLOUR_MENU);
  uint32_t text = Rgb(wxSYS_COLOUR_MENUTEXT);
  uint32_t highlight = Rgb(wxSYS_COLOUR_HIGHLIGHT);
  uint32_t highlightText = Rgb(wxSYS_COLOUR_HIGHLIGHTTEXT);
  uint32_t gray = Rgb(wxSYS_COLOUR_GRAYTEXT);
  uint32_t shadow = Rgb(wxSYS_COLOUR_BTNSHADOW);
};

// What the scenario knows of each menu while it shows.
struct ShownMenu {
  int level = 0;
  wxRect rect;
  std::vector<wxRect> rows;  // on the screen
  std::vector<skin::MenuRow> data;
  bool layered = false;
  int sideBar = 0;
};

// Sees every menu on the UI thread; the scenario thread reads copies.
class MenuWatch : public GradientMenuObserver {
 public:
  MenuWatch() { CGradientMenu::SetObserver(this); }
  ~MenuWatch() override { CGradientMenu::SetObserver(nullptr); }

  void OnMenuShown(CGradientMenu& menu) override {
    ShownMenu s;
    for (CGradientMenu* p = menu.GetParentMenu(); p != nullptr; p = p->GetParentMenu()) ++s.level;
    s.rect = menu.GetScreenRect();
    s.data = menu.GetStrip()->Logic().Rows();
    for (size_t i = 0; i < s.data.size(); ++i) s.rows.push_back(menu.RowScreenRect(int(i)));
    s.layered = menu.IsLayered();
    s.sideBar = menu.m_nSideBarWidth;
    if (s.level == 0) m_pTop = &menu;
    std::lock_guard<std::mutex> lock(m_mutex);
    m_open.emplace_back(&menu, s);
  }
  void OnMenuClosing(CGradientMenu& menu) override {
    if (&menu == m_pTop) {
      m_pTop = nullptr;
      if (m_onTopClosing) m_onTopClosing();
    }
    std::lock_guard<std::mutex> lock(m_mutex);
    for (auto it = m_open.begin(); it != m_open.end(); ++it) {
      if (it->first == &menu) {
        m_open.erase(it);
        break;
      }
    }
  }
  std::optional<ShownMenu> Level(int level) {
    std::lock_guard<std::mutex> lock(m_mutex);
    for (const auto& m : m_open)
      if (m.second.level == level) return m.second;
    return std::nullopt;
  }
  // UI thread: ends every menu (the watchdog of a scenario gone wrong).
  void CloseEverything() {
    if (m_pTop != nullptr) m_pTop->CloseAll();
  }
  std::function<void()> m_onTopClosing;

 private:
  std::mutex m_mutex;
  std::vector<std::pair<CGradientMenu*, ShownMenu>> m_open;
  CGradientMenu* m_pTop = nullptr;
};

// The UI thread's side of a scenario: a watchdog that closes the menus if
// the scenario hangs, and the scenario's failures reported.
struct MenuRun {
  MenuWatch watch;
  ScreenScenario scenario;
  wxTimer watchdog;
  MenuRun() {
    CGradientMenu::SetHoverTime(200);
    watchdog.Bind(wxEVT_TIMER, [this](wxTimerEvent&) { watch.CloseEverything(); });
    watchdog.StartOnce(60000);
  }
  ~MenuRun() {
    watchdog.Stop();
    scenario.Join();
    CGradientMenu::SetHoverTime(0);
  }
  // The UI thread keeps pumping while the scenario ends: windows that went
  // leave the screen only then.
  // Starts the steps; whatever happens, no menu is left open at the end.
  void Start(std::vector<Step> steps) {
    scenario.Start(std::move(steps), [] {
      for (int i = 0; i < 5 && !hixtest::VisibleWindows(skin::kMenuWindowClass).empty(); ++i) {
        hixtest::Key("Escape");
        WaitUntil([] { return hixtest::VisibleWindows(skin::kMenuWindowClass).empty(); }, 2000);
      }
    });
  }
  void Report() {
    EXPECT_TRUE(PumpUntil([this] { return scenario.Done(); }, 30000));
    scenario.Join();
    for (const std::string& f : scenario.Failures()) ADD_FAILURE() << f;
  }
};

// --- steps ---

// A check of what the screen shows, tried until it holds (the windows paint
// a moment after they appear); fails with its last message.
Step Say(std::function<bool(std::string&)> check) {
  return [check](std::string& why) {
    return WaitUntil([&] {
      why.clear();
      return check(why);
    });
  };
}

int VisibleMenus() { return int(hixtest::VisibleWindows(skin::kMenuWindowClass).size()); }

Step WaitForMenus(int n) {
  return [n](std::string& why) {
    if (WaitUntil([n] { return VisibleMenus() == n; })) return true;
    why = "expected " + std::to_string(n) + " BitmapMenu windows, see " + std::to_string(VisibleMenus());
    return false;
  };
}

Step WaitForLevel(MenuWatch& watch, int level) {
  return [&watch, level](std::string& why) {
    if (WaitUntil([&] { return watch.Level(level).has_value(); })) return true;
    why = "no menu of level " + std::to_string(level);
    return false;
  };
}

wxPoint Centre(const wxRect& r) { return {r.x + r.width / 2, r.y + r.height / 2}; }

Step PointTo(MenuWatch& watch, int level, int row) {
  return [&watch, level, row](std::string& why) {
    const auto m = watch.Level(level);
    if (!m || row >= int(m->rows.size())) {
      why = "no such row";
      return false;
    }
    const wxPoint c = Centre(m->rows[size_t(row)]);
    return hixtest::MoveTo(c.x, c.y);
  };
}

Step Click() {
  return [](std::string&) { return hixtest::Xdotool({"click", "1"}); };
}

Step Press(const std::string& key) {
  return [key](std::string&) { return hixtest::Key(key); };
}

// Where a row's hot fill shows on its own: right of the text, above the triangle.
wxPoint FillPixel(const wxRect& row) { return {row.GetRight() - 2, row.y + 2}; }

Step WaitForPixel(std::function<wxPoint()> where, uint32_t rgb, const std::string& what) {
  return [where, rgb, what](std::string& why) {
    if (WaitUntil([&] { return PixelAt(where().x, where().y) == rgb; })) return true;
    const wxPoint p = where();
    why = what + ": " + Hex(PixelAt(p.x, p.y)) + " at (" + std::to_string(p.x) + ", " + std::to_string(p.y) +
          "), expected " + Hex(rgb);
    return false;
  };
}

Step WaitForRowFill(MenuWatch& watch, int level, int row, uint32_t rgb, const std::string& what) {
  return WaitForPixel(
      [&watch, level, row] {
        const auto m = watch.Level(level);
        return m && row < int(m->rows.size()) ? FillPixel(m->rows[size_t(row)]) : wxPoint(-1, -1);
      },
      rgb, what);
}

// A pixel inside the submenu triangle of a row.
wxPoint TrianglePixel(const wxRect& row) {
  const skin::MenuTriangle t =
      skin::SubMenuTriangle(SkinRect::FromSize(row.x, row.y, row.width, row.height), skin::kMenuCheckSize);
  return {t.top.x + 1, t.apex.y};
}

Step Screenshot(const std::string& name) {
  return [name](std::string&) {
    SaveScreenshot(name);
    return true;
  };
}

int RowOf(const ShownMenu& m, const wchar_t* text) {
  for (size_t i = 0; i < m.data.size(); ++i)
    if (m.data[i].text == text) return int(i);
  return -1;
}

// The text as the menu font draws it on the menu colour: packed RGB rows.
struct TextPicture {
  int width = 0;
  int height = 0;
  std::string rgb;
};
TextPicture RenderText(const std::wstring& text) {
  if (text.empty()) return {};
  wxBitmap scratch(4, 4);
  wxMemoryDC measure(scratch);
  measure.SetFont(wxSystemSettings::GetFont(wxSYS_DEFAULT_GUI_FONT));
  const wxSize size(measure.GetTextExtent(wxString(text)).x, measure.GetCharHeight());
  wxBitmap bitmap(size);
  {
    wxMemoryDC dc(bitmap);
    dc.SetBackground(wxBrush(wxSystemSettings::GetColour(wxSYS_COLOUR_MENU)));
    dc.Clear();
    dc.SetFont(wxSystemSettings::GetFont(wxSYS_DEFAULT_GUI_FONT));
    dc.SetTextForeground(wxSystemSettings::GetColour(wxSYS_COLOUR_MENUTEXT));
    dc.DrawText(wxString(text), 0, 0);
  }
  const wxImage image = bitmap.ConvertToImage();
  TextPicture p;
  p.width = size.x;
  p.height = size.y;
  p.rgb.assign(reinterpret_cast<const char*>(image.GetData()), size_t(size.x) * size.y * 3);
  return p;
}

// How well two pictures of text agree: the correlation of their ink per
// column. The window and a memory bitmap hint glyphs a little differently,
// so pixels do not match exactly, but another text, or the same one moved
// by a few pixels, correlates far worse.
double InkProfileMatch(const std::string& a, const std::string& b, int w, int h) {
  if (a.size() != b.size() || a.size() != size_t(w) * h * 3 || w == 0) return 0;
  auto profile = [w, h](const std::string& rgb) {
    std::vector<double> ink(size_t(w), 0.0);
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) ink[size_t(x)] += 255 - uint8_t(rgb[(size_t(y) * w + x) * 3 + 1]);
    return ink;
  };
  const std::vector<double> pa = profile(a), pb = profile(b);
  double ma = 0, mb = 0;
  for (int x = 0; x < w; ++x) {
    ma += pa[size_t(x)] / w;
    mb += pb[size_t(x)] / w;
  }
  double num = 0, da = 0, db = 0;
  for (int x = 0; x < w; ++x) {
    num += (pa[size_t(x)] - ma) * (pb[size_t(x)] - mb);
    da += (pa[size_t(x)] - ma) * (pa[size_t(x)] - ma);
    db += (pb[size_t(x)] - mb) * (pb[size_t(x)] - mb);
  }
  return da > 0 && db > 0 ? num / std::sqrt(da * db) : 0;
}

int CountPixels(const std::string& rgb, uint32_t colour) {
  int n = 0;
  for (size_t i = 0; i + 2 < rgb.size(); i += 3) {
    const uint32_t p = (uint32_t(uint8_t(rgb[i])) << 16) | (uint32_t(uint8_t(rgb[i + 1])) << 8) | uint8_t(rgb[i + 2]);
    if (p == colour) ++n;
  }
  return n;
}

// Opens the dock's menu with a click on its menu button.
Step ClickMenuButton(Dock& dock) {
  const wxRect button = dock.ScreenRectOf(dock.Widget(L"QLINMAIN_SYSMENU_BUTTON"));
  return [button](std::string&) {
    return hixtest::MoveTo(button.x + 7, button.y + 6) && hixtest::Xdotool({"click", "1"});
  };
}

// The dock with its menu opened by a click on the menu button; the steps
// run once the menu shows, while the UI thread pumps (the menu's loops run
// inside the pump).
class DockMenu : public ::testing::Test {
 protected:
  void RunMenu(std::vector<Step> steps) {
    steps.insert(steps.begin(), {ClickMenuButton(dock), WaitForMenus(1), WaitForLevel(watch, 0)});
    run.Start(std::move(steps));
    EXPECT_TRUE(PumpUntil([&] { return run.scenario.Done() && !skin::IsPopupShowing(); }, 90000));
    PumpFor(50);
    run.Report();
  }

  Dock dock;
  MenuRun run;
  const Colours c;
  MenuWatch& watch = run.watch;
};

TEST_F(DockMenu, ShowsTheMainRowsInOrderInTheSystemColours) {
  const auto model = skin::BuildMainPopupMenu(dock.Logic().GetPopupMenuState());
  std::vector<TextPicture> pictures;
  for (const PopupMenuItem& item : model->Items()) pictures.push_back(RenderText(item.text));
  RunMenu({
      Screenshot("menu-main"),
      Say([&](std::string& why) {
        const ShownMenu m = *watch.Level(0);
        const wxPoint corner = dock.Window().GetScreenPosition() + wxPoint(244, 15);
        if (m.rect.GetTopLeft() != corner) {
          why = "the menu is not at the menu corner";
          return false;
        }
        if (m.data.size() != model->Items().size()) {
          why = "rows: " + std::to_string(m.data.size());
          return false;
        }
        for (size_t i = 0; i < m.data.size(); ++i) {
          const PopupMenuItem& item = model->Items()[i];
          const wxRect& row = m.rows[i];
          const std::string at = "row " + std::to_string(i) + " ";
          if (m.data[i].text != item.text) {
            why = at + "has another text";
            return false;
          }
          if (item.IsSeparator()) {
            if (PixelAt(row.x + row.width / 2, row.y + row.height / 2) != c.shadow) {
              why = at + "shows no separator line";
              return false;
            }
            continue;
          }
          const TextPicture& p = pictures[i];
          const int tx = row.x + 1 + row.height + skin::kMenuTextGap;
          const int ty = row.y + (row.height - p.height) / 2;
          const std::string shown = hixtest::PixelsIn(tx, ty, p.width, p.height);
          if (item.IsGrayed()) {
            // Greyed: the text in the grey text colour, none in the text colour.
            if (CountPixels(shown, c.gray) < 10 || CountPixels(shown, c.text) != 0) {
              why = at + "is not greyed";
              return false;
            }
          } else if (InkProfileMatch(shown, p.rgb, p.width, p.height) < 0.9) {
            why = at + "does not show its text";
            return false;
          }
          if (item.submenu) {
            const wxPoint t = TrianglePixel(row);
            if (PixelAt(t.x, t.y) != c.text) {
              why = at + "triangle is " + Hex(PixelAt(t.x, t.y)) + ", text colour " + Hex(c.text);
              return false;
            }
          }
        }
        return true;
      }),
      // The row under the pointer turns to the highlight colour.
      PointTo(watch, 0, 14),
      WaitForRowFill(watch, 0, 14, c.highlight, "\"About\" under the pointer"),
      Screenshot("menu-main-hot"),
      Press("Escape"),
      WaitForMenus(0),
  });
}

TEST_F(DockMenu, RestingOnProjectionQualityOpensItsSubmenuAndOnAPlainRowClosesIt) {
  RunMenu({
      Say([&](std::string& why) {
        if (RowOf(*watch.Level(0), L"Projection Quality") == 3) return true;
        why = "\"Projection Quality\" is not the fourth row";
        return false;
      }),
      PointTo(watch, 0, 3),
      WaitForMenus(2),
      WaitForLevel(watch, 1),
      Say([&](std::string& why) {
        const ShownMenu top = *watch.Level(0);
        const ShownMenu sub = *watch.Level(1);
        const wxRect& row = top.rows[3];
        if (sub.rect.x != row.GetRight() + 1 || sub.rect.y != row.y) {
          why = "the submenu is not beside its row";
          return false;
        }
        if (sub.data.size() != 2 || sub.data[0].text != L"Normal" || sub.data[1].text != L"Best") {
          why = "the submenu's rows";
          return false;
        }
        return true;
      }),
      WaitForRowFill(watch, 0, 3, c.highlight, "the open row stays highlighted"),
      WaitForPixel([&] { return TrianglePixel(watch.Level(0)->rows[3]); }, c.highlightText,
                   "the hot row's triangle in the highlight text colour"),
      Screenshot("menu-submenu"),
      PointTo(watch, 0, 8),  // "Auto Power Management"
      WaitForMenus(1),
      WaitForRowFill(watch, 0, 8, c.highlight, "the plain row under the pointer"),
      Press("Escape"),
      WaitForMenus(0),
  });
}

TEST_F(DockMenu, ChoosingAnItemSendsItsCommandOnceAfterEveryMenuHasClosed) {
  size_t commandsWhileOpen = 99;
  watch.m_onTopClosing = [&] { commandsWhileOpen = dock.Events().commands.size(); };
  RunMenu({
      PointTo(watch, 0, 3),
      WaitForLevel(watch, 1),
      PointTo(watch, 1, 0),  // "Normal"
      Click(),
      WaitForMenus(0),
  });
  EXPECT_TRUE(PumpUntil([&] { return !dock.Events().commands.empty(); }));
  PumpFor(100);
  EXPECT_EQ(dock.Events().commands, std::vector<uint32_t>{2018});
  EXPECT_EQ(commandsWhileOpen, 0u) << "the command comes after the menus";
}

TEST_F(DockMenu, DisabledRowsAndSeparatorsDoNothing) {
  RunMenu({
      Say([&](std::string& why) {
        if (watch.Level(0)->data[0].IsDisabled()) return true;
        why = "\"Remote Box Management\" should be greyed without a connection";
        return false;
      }),
      PointTo(watch, 0, 0),
      Click(),
      PointTo(watch, 0, 2),  // the first separator
      Click(),
      // The pointer's next stop shows once the clicks before it were handled.
      PointTo(watch, 0, 14),
      WaitForRowFill(watch, 0, 14, c.highlight, "\"About\" under the pointer"),
      Say([&](std::string& why) {
        if (VisibleMenus() == 1 && watch.Level(0)) return true;
        why = "the menu closed";
        return false;
      }),
      Press("Escape"),
      WaitForMenus(0),
  });
  EXPECT_TRUE(dock.Events().commands.empty());
}

TEST_F(DockMenu, LeftClosesOneLevelRightOpensItFromTheKeyboardEscapeClosesAll) {
  RunMenu({
      PointTo(watch, 0, 3),
      WaitForMenus(2),
      Press("Left"),
      WaitForMenus(1),
      Say([&](std::string& why) {
        if (watch.Level(0) && !watch.Level(1)) return true;
        why = "Left closed more than the submenu";
        return false;
      }),
      Press("Right"),
      WaitForMenus(2),
      WaitForLevel(watch, 1),
      WaitForRowFill(watch, 1, 0, c.highlight, "opened from the keyboard: its first row is hot"),
      Press("Escape"),
      WaitForMenus(0),
  });
  EXPECT_TRUE(dock.Events().commands.empty());
}

// A menu of the test's own over a hidden owner window.
struct Host : PopupMenuOwner {
  std::vector<uint32_t> commands;
  int entered = 0;
  int exited = 0;
  void OnMenuCommand(uint32_t command) override { commands.push_back(command); }
  void OnEnterMenuLoop(const PopupMenuModel&) override { ++entered; }
  void OnExitMenuLoop() override { ++exited; }
};

std::shared_ptr<PopupMenuModel> SmallMenu() {
  auto sub = std::make_shared<PopupMenuModel>();
  sub->AppendString(11, L"Inner one");
  sub->AppendString(12, L"Inner two");
  auto menu = std::make_shared<PopupMenuModel>();
  menu->AppendString(1, L"First");
  menu->AppendPopup(sub, L"&Deeper");
  menu->AppendString(3, L"Last");
  return menu;
}

TEST(MenuScreen, NearTheRightEdgeTheMenuAndItsSubmenuOpenLeftward) {
  MenuRun run;
  const Colours c;
  MenuWatch& watch = run.watch;
  auto* owner = new wxFrame(nullptr, wxID_ANY, "owner");
  Host host;
  const int right = wxGetDisplaySize().x - 5;
  CGradientMenu menu(0, false);
  menu.Attach(SmallMenu());
  menu.SetOwnerWindow(owner);
  run.Start({
      WaitForLevel(watch, 0),
      Say([&](std::string& why) {
        const ShownMenu m = *watch.Level(0);
        if (m.rect.GetRight() + 1 != right || m.rect.y != 100) {
          why = "the menu ends at x " + std::to_string(m.rect.GetRight() + 1) + ", not at the point";
          return false;
        }
        if (PixelAt(right - 8, 110) != c.menu || PixelAt(right + 2, 110) == c.menu) {
          why = "the screen does not show the menu left of the point";
          return false;
        }
        return true;
      }),
      PointTo(watch, 0, 1),
      WaitForLevel(watch, 1),
      Say([&](std::string& why) {
        const ShownMenu top = *watch.Level(0);
        const ShownMenu sub = *watch.Level(1);
        if (sub.rect.GetRight() + 1 != top.rows[1].x) {
          why = "the submenu is not left of its row";
          return false;
        }
        return true;
      }),
      Screenshot("menu-right-edge"),
      Press("Escape"),
      WaitForMenus(0),
  });
  EXPECT_EQ(menu.TrackPopup(host, right, 100), 1);
  run.Report();
  EXPECT_EQ(host.entered, 2);
  EXPECT_EQ(host.exited, 2) << "one WM_EXITMENULOOP per menu window";
  EXPECT_TRUE(host.commands.empty());
  EXPECT_EQ(menu.GetOpenCount(), 0);
  owner->Destroy();
}

TEST(MenuScreen, ASideBarShowsTheGradientsEndColoursAndTheSubmenusTitle) {
  MenuRun run;
  MenuWatch& watch = run.watch;
  auto* owner = new wxFrame(nullptr, wxID_ANY, "owner");
  Host host;
  const ColorRef top = 0x00C000, bottom = 0x800000, title = 0xFFFFFF;
  CGradientMenu menu(20, true);
  menu.Attach(SmallMenu());
  menu.SetOwnerWindow(owner);
  menu.SetSideBarColours(top, bottom, title);
  menu.SetExtendedStyleOption(skin::kMenuLayeredStyle);
  run.Start({
      WaitForLevel(watch, 0),
      Say([&](std::string& why) {
        const ShownMenu m = *watch.Level(0);
        const int x = m.rect.x + skin::kMenuFrame;
        const int topY = m.rect.y + skin::kMenuFrame;
        const int bottomY = m.rect.GetBottom() - skin::kMenuFrame;
        if (!m.layered) {
          why = "not layered";
          return false;
        }
        if (PixelAt(x, topY) != Rgb(top)) {
          why = "top row " + Hex(PixelAt(x, topY));
          return false;
        }
        if (!hixtest::Near(PixelAt(x, bottomY), Rgb(bottom), 2)) {
          why = "bottom row " + Hex(PixelAt(x, bottomY));
          return false;
        }
        if (PixelAt(x + 19, topY) != Rgb(top) || PixelAt(x + 20, topY) == Rgb(top)) {
          why = "the bar is not 20 pixels wide";
          return false;
        }
        return true;
      }),
      PointTo(watch, 0, 1),
      WaitForLevel(watch, 1),
      Say([&](std::string& why) {
        const ShownMenu sub = *watch.Level(1);
        if (sub.sideBar != 20 || !sub.layered) {
          why = "the submenu did not inherit the bar and the option";
          return false;
        }
        // The title "Deeper" in the title colour, in the bar.
        const std::string bar = hixtest::PixelsIn(sub.rect.x + skin::kMenuFrame, sub.rect.y + skin::kMenuFrame, 20,
                                                  sub.rect.height - 2 * skin::kMenuFrame);
        if (CountPixels(bar, Rgb(title)) < 15) {
          why = "no title in the submenu's bar";
          return false;
        }
        return true;
      }),
      Screenshot("menu-side-bar"),
      PointTo(watch, 1, 1),
      Click(),
      WaitForMenus(0),
  });
  EXPECT_EQ(menu.TrackPopup(host, 300, 200), 1);
  run.Report();
  EXPECT_EQ(host.commands, std::vector<uint32_t>{12}) << "no post function: called once the loops ended";
  owner->Destroy();
}

}  // namespace
