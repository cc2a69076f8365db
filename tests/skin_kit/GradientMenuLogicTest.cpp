// The gradient popup menu's window-less decisions: placement on the desktop,
// the side bar's bands, row layout and looks, check-bitmap colours,
// mnemonics, and the item strip's answers to the pointer and the keys.
#include <gtest/gtest.h>

#include "GradientMenuLogic.h"

using namespace skin;

namespace {

const SkinRect kDesktop{0, 0, 1280, 720};

TEST(GradientMenuPlacement, TopLevelTriesRightBelowThenLeftThenAboveThenBoth) {
  struct Row {
    const char* why;
    SkinPoint at;
    SkinPoint expected;
  };
  const int w = 200, h = 300;
  const Row rows[] = {
      {"room right and below: at the point", {100, 100}, {100, 100}},
      {"crosses the right edge: left of the point", {1200, 100}, {1000, 100}},
      {"crosses the bottom: above the point", {100, 600}, {100, 300}},
      {"crosses both: left of and above the point", {1200, 600}, {1000, 300}},
      {"touching the right edge does not fit", {1080, 100}, {880, 100}},
  };
  for (const Row& r : rows) EXPECT_EQ(PlaceTopLevelMenu(r.at, w, h, kDesktop), r.expected) << r.why;
  EXPECT_EQ(PlaceTopLevelMenu({1200, 100}, w, 700, kDesktop), (SkinPoint{1200, 100}))
      << "too tall either way: kept at the point";
}

TEST(GradientMenuPlacement, SubMenuTriesRightThenRightUpThenLeftThenLeftUp) {
  struct Row {
    const char* why;
    SkinRect anchor;
    std::optional<SkinPoint> expected;
  };
  const int w = 150, h = 100;
  const Row rows[] = {
      {"right of the item, tops level", {100, 100, 300, 120}, SkinPoint{300, 100}},
      {"no room below: right, bottoms level", {100, 650, 300, 670}, SkinPoint{300, 570}},
      {"no room right: left of the item", {1000, 100, 1200, 120}, SkinPoint{850, 100}},
      {"no room right nor below: left, bottoms level", {1000, 650, 1200, 670}, SkinPoint{850, 570}},
      {"too wide for either side: not moved", {100, 100, 1200, 120}, std::nullopt},
  };
  for (const Row& r : rows) {
    const auto got = PlaceSubMenu(r.anchor, w, h, kDesktop);
    ASSERT_EQ(got.has_value(), r.expected.has_value()) << r.why;
    if (got) {
      EXPECT_EQ(*got, *r.expected) << r.why;
    }
  }
}

TEST(GradientMenuSideBar, BandsRunFromTheBottomColourToTheTopColour) {
  struct Row {
    const char* why;
    int height;
    int bandHeight;
  };
  const ColorRef bottom = 0xFF8080, top = 0xFFFFFF;
  const Row rows[] = {
      {"under 128 rows: one row per band", 100, 1},
      {"exactly 128: still one row", 128, 1},
      {"over 128: height / 128 rows per band", 300, 2},
      {"much taller: and the top band clipped", 1000, 7},
  };
  for (const Row& r : rows) {
    const SkinRect rect{0, 10, 20, 10 + r.height};
    const auto bands = GradientBands(bottom, top, rect);
    ASSERT_FALSE(bands.empty()) << r.why;
    // The first band sits at the bottom, nearly the bottom colour.
    EXPECT_EQ(bands.front().top, rect.bottom - r.bandHeight) << r.why;
    EXPECT_EQ(bands.front().height, r.bandHeight) << r.why;
    EXPECT_EQ(RedOf(bands.front().colour), 0x80 + r.bandHeight * 0x7F / r.height) << r.why;
    EXPECT_EQ(BlueOf(bands.front().colour), 0xFF) << r.why;
    // The last one reaches the top in exactly the top colour.
    EXPECT_EQ(bands.back().top, rect.top) << r.why;
    EXPECT_EQ(bands.back().colour, top) << r.why;
    // Every row is filled once.
    int rows = 0;
    for (const GradientBand& b : bands) rows += b.height;
    EXPECT_EQ(rows, r.height) << r.why;
  }
  EXPECT_TRUE(GradientBands(bottom, top, {0, 0, 20, 0}).empty()) << "nothing to fill";
}

TEST(GradientMenuSideBar, ColoursMoveDownwardAsWellAsUpward) {
  // Red falls, blue rises: each component moves toward its target on its own.
  const auto bands = GradientBands(0x0000FF, 0xFF0000, {0, 0, 4, 100});
  ASSERT_EQ(bands.size(), 100u);
  EXPECT_EQ(bands[49].colour, ColorRef(0xFF - 50 * 0xFF / 100) | (ColorRef(50 * 0xFF / 100) << 16));
}

TEST(GradientMenuRows, LayoutPutsEveryItemOnItsOwnRowInsideTheFrame) {
  PopupMenuModel model;
  model.AppendString(1, L"One");
  model.AppendSeparator();
  model.AppendPopup(std::make_shared<PopupMenuModel>(), L"Sub");
  std::vector<MenuRow> rows = RowsOfMenu(model);
  const MenuLayout layout = LayoutMenuRows(rows, 120, 17, 20);
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_TRUE(rows[2].hasSubMenu);
  EXPECT_EQ(rows[0].rect, SkinRect::FromSize(0, 0, layout.itemWidth, 23));
  EXPECT_EQ(rows[1].rect, SkinRect::FromSize(0, 23, layout.itemWidth, kMenuSeparatorHeight));
  EXPECT_EQ(rows[2].rect.top, 23 + kMenuSeparatorHeight);
  EXPECT_EQ(layout.itemWidth, 23 + kMenuTextGap + 120 + kMenuTextRightGap) << "check square, text, triangle room";
  EXPECT_EQ(layout.menuWidth, 20 + layout.itemWidth + 6);
  EXPECT_EQ(layout.menuHeight, rows[2].rect.bottom + 6);
  EXPECT_EQ(layout.sideBar, SkinRect::FromSize(3, 3, 20, layout.itemsHeight));
  EXPECT_EQ(layout.strip.left, 23) << "the strip starts right of the side bar";
}

TEST(GradientMenuRows, LooksFollowHotAndDisabled) {
  struct Row {
    const char* why;
    uint32_t flags;
    bool hot;
    SysColour text;
    bool fill;
    bool embossed;
  };
  const Row rows[] = {
      {"plain", MF_STRING, false, SysColour::MenuText, false, false},
      {"hot: highlight text on the highlight", MF_STRING, true, SysColour::HighlightText, true, false},
      {"disabled: embossed grey", MF_GRAYED, false, SysColour::GrayText, false, true},
      {"disabled and hot: grey on the highlight, flat", MF_GRAYED, true, SysColour::GrayText, true, false},
  };
  for (const Row& r : rows) {
    MenuRow row;
    row.flags = r.flags;
    const MenuItemLook look = LookOfItem(row, r.hot);
    EXPECT_EQ(look.text, r.text) << r.why;
    EXPECT_EQ(look.fill, r.fill) << r.why;
    EXPECT_EQ(look.embossed, r.embossed) << r.why;
  }
}

TEST(GradientMenuRows, TrianglePointsRightNearTheRowsEnd) {
  const MenuTriangle t = SubMenuTriangle({0, 10, 200, 33}, 15);
  // Square from x = 200 - 11 = 189, top 10 + 4 = 14; inset 4 on each side.
  EXPECT_EQ(t.top, (SkinPoint{193, 18}));
  EXPECT_EQ(t.bottom, (SkinPoint{193, 25}));
  EXPECT_EQ(t.apex, (SkinPoint{196, 21}));
  EXPECT_LT(t.apex.x, 200) << "inside the row";
}

TEST(GradientMenuRows, CheckBitmapsTakeTheSystemColours) {
  MenuColours c;
  c.btnText = 0x010101;
  c.btnShadow = 0x020202;
  c.menu = 0x030303;
  c.highlight = 0x040404;
  c.btnHighlight = 0x050505;
  const std::vector<ColorRef> pixels{0x000000, 0x808080, 0xC0C0C0, 0xFFFFFF, 0x123456};
  EXPECT_EQ(MapBitmapSysColors(pixels, false, false, c),
            (std::vector<ColorRef>{0x010101, 0x020202, 0x030303, 0x050505, 0x123456}));
  EXPECT_EQ(MapBitmapSysColors(pixels, false, true, c)[2], 0x040404u) << "light grey is the highlight when hot";
  EXPECT_EQ(MapBitmapSysColors(pixels, true, true, c),
            (std::vector<ColorRef>{0, 0, 0, 0xFFFFFF, 0})) << "monochrome: white stays, all else black";
}

std::vector<MenuRow> RowsOf(std::initializer_list<const wchar_t*> texts) {
  std::vector<MenuRow> rows;
  int y = 0;
  for (const wchar_t* t : texts) {
    MenuRow r;
    if (t == nullptr) {
      r.flags = MF_SEPARATOR;
    } else {
      r.text = t;
      r.command = uint32_t(100 + rows.size());
    }
    r.rect = SkinRect::FromSize(0, y, 100, 20);
    y += 20;
    rows.push_back(r);
  }
  return rows;
}

TEST(GradientMenuMnemonics, NoneOneOrSeveral) {
  const auto rows = RowsOf({L"&Open", L"E&xit", L"&Options", nullptr, L"Save &As", L"Tom && &Jerry", L"&Other"});
  struct Row {
    const char* why;
    wchar_t key;
    int hot;
    MnemonicMatch::Kind kind;
    int index;
  };
  const Row table[] = {
      {"no item has it", L'z', -1, MnemonicMatch::None, -1},
      {"one item, any letter case", L'X', -1, MnemonicMatch::One, 1},
      {"one item after the first letter", L'a', 2, MnemonicMatch::One, 4},
      {"\"&&\" is an ampersand, the next \"&\" counts", L'j', -1, MnemonicMatch::One, 5},
      {"\"&&\" does not make the blank a mnemonic", L' ', -1, MnemonicMatch::None, -1},
      {"several, none hot: the first", L'o', -1, MnemonicMatch::Several, 0},
      {"several: the next after the hot one", L'o', 0, MnemonicMatch::Several, 2},
      {"several: past the separator", L'O', 2, MnemonicMatch::Several, 6},
      {"several: wraps to the first", L'o', 6, MnemonicMatch::Several, 0},
  };
  for (const Row& r : table) {
    const MnemonicMatch m = FindMnemonic(rows, r.key, r.hot);
    EXPECT_EQ(m.kind, r.kind) << r.why;
    EXPECT_EQ(m.index, r.index) << r.why;
  }
  EXPECT_EQ(StripAmpersands(L"&Projection && Quality"), L"Projection  Quality");
  struct Shown {
    const wchar_t* text;
    const wchar_t* shown;
    int underline;
  };
  const Shown shown[] = {
      {L"Plain", L"Plain", -1},
      {L"&Deeper", L"Deeper", 0},
      {L"Save &As", L"Save As", 5},
      {L"Tom && &Jerry", L"Tom & Jerry", 6},
      {L"&One &Two", L"One Two", 0},  // only the first is underlined
      {L"Trailing&", L"Trailing", -1},
  };
  for (const Shown& r : shown) {
    const PrefixedText p = ParsePrefixes(r.text);
    EXPECT_EQ(p.shown, r.shown);
    EXPECT_EQ(p.underline, r.underline) << p.shown.size();
  }
}

// Records what a strip asks of its menu.
struct Host : MenuStripHost {
  std::vector<std::string> calls;
  bool subMenu = false;
  uint32_t menuCharAnswer = 0;
  void RequestHover(SkinPoint p) override { calls.push_back("hover@" + std::to_string(p.y)); }
  void Redraw() override {}
  void CloseSubMenus() override { calls.push_back("closesub"); }
  void PostItemClicked(SkinPoint p, bool k) override {
    calls.push_back("post@" + std::to_string(p.y) + (k ? "k" : ""));
  }
  void OpenSubMenu(SkinPoint p, bool k) override { calls.push_back("open@" + std::to_string(p.y) + (k ? "k" : "")); }
  void ChooseCommand(uint32_t c) override { calls.push_back("choose " + std::to_string(c)); }
  void CloseAll() override { calls.push_back("closeall"); }
  bool IsSubMenu() const override { return subMenu; }
  void CloseFromParent() override { calls.push_back("closefromparent"); }
  void MenuSelect(uint32_t item, uint32_t flags) override {
    calls.push_back("select " + std::to_string(item) + "/" + std::to_string(flags));
  }
  uint32_t MenuChar(wchar_t) override {
    calls.push_back("menuchar");
    return menuCharAnswer;
  }
  void SendCommand(uint32_t c) override { calls.push_back("send " + std::to_string(c)); }
  std::vector<std::string> Take() { return std::exchange(calls, {}); }
};

using Calls = std::vector<std::string>;

// Rows: 0 "&Plain", 1 "&Sub" (submenu), 2 separator, 3 "&Grey" (disabled), 4 "&Last".
struct Strip {
  Host host;
  MenuStripLogic logic{host};
  Strip() {
    auto rows = RowsOf({L"&Plain", L"&Sub", nullptr, L"&Grey", L"&Last"});
    rows[1].hasSubMenu = true;
    rows[1].command = 0;
    rows[1].flags = MF_POPUP;
    rows[3].flags = MF_GRAYED;
    logic.SetRows(rows);
  }
};

TEST(GradientMenuStrip, RestingOnASubmenuRowOpensItAndOnAPlainRowClosesIt) {
  Strip s;
  s.logic.OnMouseMove({5, 25});
  EXPECT_EQ(s.host.Take(), (Calls{"hover@25", "select 1/16"})) << "the owner hears the index and MF_POPUP";
  s.logic.OnMouseMove({6, 26});
  EXPECT_EQ(s.host.Take(), Calls{}) << "same item: no new hover request";
  s.logic.OnMouseHover();
  EXPECT_EQ(s.host.Take(), (Calls{"closesub", "post@25"})) << "a simulated click where the pointer rested";
  s.logic.OnItemClicked({5, 25}, false);
  EXPECT_EQ(s.host.Take(), Calls{"open@25"});
  s.logic.OnMouseMove({5, 5});
  EXPECT_EQ(s.host.Take(), (Calls{"hover@5", "select 100/0"}));
  s.logic.OnMouseHover();
  EXPECT_EQ(s.host.Take(), Calls{"closesub"}) << "a plain row closes the open submenu";
  EXPECT_EQ(s.logic.m_nOpenItem, -1);
}

TEST(GradientMenuStrip, DisabledRowsSeparatorsAndTheOpenItemIgnorePresses) {
  Strip s;
  for (SkinPoint p : {SkinPoint{5, 45}, SkinPoint{5, 65}, SkinPoint{5, 500}}) s.logic.OnLButtonDown(p, false);
  s.logic.OnMouseMove({5, 45});
  s.logic.OnMouseMove({5, 65});
  EXPECT_EQ(s.host.Take(), Calls{}) << "no click, no hover, no highlight";
  EXPECT_EQ(s.logic.HotIndex(), -1);
  s.logic.OnLButtonDown({5, 25}, false);
  EXPECT_EQ(s.host.Take(), (Calls{"closesub", "post@25"}));
  s.logic.OnLButtonDown({5, 25}, false);
  EXPECT_EQ(s.host.Take(), Calls{}) << "its submenu is open already";
  s.logic.ForgetOpenItem();
  s.logic.OnLButtonDown({5, 25}, false);
  EXPECT_EQ(s.host.Take(), (Calls{"closesub", "post@25"})) << "forgotten: it opens again";
}

TEST(GradientMenuStrip, APlainItemIsChosen) {
  Strip s;
  s.logic.OnLButtonDown({5, 85}, false);
  s.logic.OnItemClicked({5, 85}, false);
  EXPECT_EQ(s.host.Take(), (Calls{"closesub", "post@85", "choose 104"}));
}

TEST(GradientMenuStrip, Keys) {
  Strip s;
  s.logic.HandleKey(MenuKey::Enter);
  EXPECT_EQ(s.host.Take(), Calls{}) << "nothing hot";
  s.logic.HandleKey(MenuKey::Down);
  s.logic.HandleKey(MenuKey::Down);
  EXPECT_EQ(s.logic.HotIndex(), 1);
  s.host.Take();
  s.logic.HandleKey(MenuKey::Right);
  EXPECT_EQ(s.host.Take(), (Calls{"closesub", "post@21k"})) << "a keyboard click one pixel inside the row";
  s.logic.HandleKey(MenuKey::Down);
  EXPECT_EQ(s.logic.HotIndex(), 4) << "past the separator and the disabled row";
  s.host.Take();
  s.logic.HandleKey(MenuKey::Right);
  EXPECT_EQ(s.host.Take(), Calls{}) << "Right opens submenus only";
  s.logic.HandleKey(MenuKey::Down);
  EXPECT_EQ(s.logic.HotIndex(), 0) << "wraps";
  s.host.Take();
  s.logic.HandleKey(MenuKey::Left);
  EXPECT_EQ(s.host.Take(), Calls{}) << "Left does nothing at the top level";
  s.host.subMenu = true;
  s.logic.HandleKey(MenuKey::Left);
  EXPECT_EQ(s.host.Take(), Calls{"closefromparent"});
  s.logic.HandleKey(MenuKey::Escape);
  EXPECT_EQ(s.host.Take(), Calls{"closeall"});
}

TEST(GradientMenuStrip, MnemonicsClickOneMoveBetweenSeveralOrAskTheOwner) {
  Strip s;
  s.logic.OnChar(L'l');
  EXPECT_EQ(s.host.Take(), (Calls{"select 104/0", "closesub", "post@81k"})) << "one: hot and clicked";
  Strip twice;
  auto rows = twice.logic.Rows();
  rows[4].text = L"&Plain too";
  twice.logic.SetRows(rows);
  twice.logic.OnChar(L'p');
  twice.logic.OnChar(L'P');
  EXPECT_EQ(twice.host.Take(), (Calls{"select 100/0", "select 104/0"})) << "several: the highlight moves, no click";
  s.logic.OnChar(L'q');
  EXPECT_EQ(s.host.Take(), Calls{"menuchar"});
  s.host.menuCharAnswer = kMenuCharClose << 16;
  s.logic.OnChar(L'q');
  EXPECT_EQ(s.host.Take(), (Calls{"menuchar", "closeall"}));
  s.host.menuCharAnswer = (kMenuCharExecute << 16) | 2015;
  s.logic.OnChar(L'q');
  EXPECT_EQ(s.host.Take(), (Calls{"menuchar", "send 2015"}));
}

TEST(GradientMenuStrip, TheOpenSubmenuRowStaysHighlightedWhileThePointerIsInTheSubmenu) {
  Strip s;
  s.logic.OnMouseMove({5, 25});
  s.logic.OnLButtonDown({5, 25}, false);
  s.logic.OnMouseLeave();
  EXPECT_EQ(s.logic.HotIndex(), 1);
  s.logic.OnMouseMove({5, 5});
  s.logic.OnMouseLeave();
  EXPECT_EQ(s.logic.HotIndex(), 1) << "still open";
  s.logic.ForgetOpenItem();
  s.logic.OnMouseLeave();
  EXPECT_EQ(s.logic.HotIndex(), -1);
}

}  // namespace
