// The main window's popup menu: its rows, texts, submenus, check marks and
// greyed items for the states the main window can be in.
#include <gtest/gtest.h>

#include "PopupMenu.h"

using namespace skin;

namespace {

std::vector<uint32_t> Commands(const PopupMenuModel& m) {
  std::vector<uint32_t> out;
  for (const PopupMenuItem& i : m.Items()) out.push_back(i.IsSeparator() ? 2024 : i.submenu ? 1 : i.command);
  return out;
}

const PopupMenuItem& Submenu(const PopupMenuModel& m, const wchar_t* text) {
  for (const PopupMenuItem& i : m.Items())
    if (i.submenu && i.text == text) return i;
  throw std::runtime_error("no submenu");
}

std::vector<uint32_t> Checked(const PopupMenuModel& m) {
  std::vector<uint32_t> out;
  for (const PopupMenuItem& i : m.Items())
    if (i.IsChecked()) out.push_back(i.command);
  return out;
}

TEST(MainPopupMenu, RowsInOrderWithTextsDotsAndSubmenus) {
  const auto menu = BuildMainPopupMenu({});
  EXPECT_EQ(Commands(*menu), (std::vector<uint32_t>{2002, 2003, 2024, 1, 1, 1, 2027, 2024, 2008, 2025, 2026, 2010,
                                                    2024, 2033, 2014, 2015}));
  EXPECT_EQ(menu->Items()[0].text, L"Remote Box Management...");
  EXPECT_EQ(menu->Items()[1].text, L"Search Remote Box...");
  EXPECT_EQ(menu->Items()[13].text, L"Check for updates...") << "its own text has the dots";
  EXPECT_EQ(menu->Items()[15].text, L"Exit");
  const auto& quality = Submenu(*menu, L"Projection Quality");
  EXPECT_EQ(Commands(*quality.submenu), (std::vector<uint32_t>{2018, 2019}));
  EXPECT_EQ(quality.submenu->Items()[1].text, L"Best");
  EXPECT_EQ(Commands(*Submenu(*menu, L"Remote Cursor Size").submenu), (std::vector<uint32_t>{2035, 2036, 2037}));
  EXPECT_EQ(Commands(*Submenu(*menu, L"PC Screen Resolution").submenu), (std::vector<uint32_t>{2031, 2029, 2030}));
}

TEST(MainPopupMenu, WithoutALiveConnectionTheConnectionItemsAreGreyed) {
  MainPopupState s;
  s.liveConnection = false;
  const auto menu = BuildMainPopupMenu(s);
  for (uint32_t c : {2002u, 2027u, 2026u}) EXPECT_TRUE(menu->FindCommand(c)->IsGrayed()) << c;
  for (uint32_t c : {2003u, 2008u, 2033u, 2014u, 2015u}) EXPECT_FALSE(menu->FindCommand(c)->IsGrayed()) << c;
  s.liveConnection = true;
  s.dockConnected = true;
  const auto live = BuildMainPopupMenu(s);
  for (uint32_t c : {2002u, 2027u, 2026u}) EXPECT_FALSE(live->FindCommand(c)->IsGrayed()) << c;
  EXPECT_TRUE(live->FindCommand(2003)->IsGrayed()) << "no search while the dock shows a connection";
}

TEST(MainPopupMenu, CursorSizeChecks) {
  struct Row {
    int size;
    std::vector<uint32_t> checked;
    const char* why;
  } rows[] = {
      {1, {2035}, "1x"}, {3, {2037}, "3x"}, {4, {}, "size 4 checks none"}, {2, {2036}, "2x"}, {0, {2036}, "any other: 2x"},
  };
  for (const Row& r : rows) {
    MainPopupState s;
    s.cursorSize = r.size;
    const auto menu = BuildMainPopupMenu(s);
    EXPECT_EQ(Checked(*Submenu(*menu, L"Remote Cursor Size").submenu), r.checked) << r.why;
  }
}

TEST(MainPopupMenu, ResolutionChecksAndGreys) {
  MainPopupState s;
  s.resolutionMode = 3;
  s.smallAvailable = false;
  auto menu = BuildMainPopupMenu(s);
  const PopupMenuItem* small = menu->FindCommand(2030);
  EXPECT_TRUE(small->IsChecked() && small->IsGrayed()) << "mode 3 with Small unavailable: checked and greyed";
  EXPECT_FALSE(menu->FindCommand(2031)->IsGrayed());
  s.resolutionMode = 1;
  s.largeAvailable = false;
  menu = BuildMainPopupMenu(s);
  EXPECT_EQ(Checked(*Submenu(*menu, L"PC Screen Resolution").submenu), (std::vector<uint32_t>{2031}));
  EXPECT_TRUE(menu->FindCommand(2031)->IsGrayed());
  s.resolutionMode = 2;
  EXPECT_EQ(Checked(*Submenu(*BuildMainPopupMenu(s), L"PC Screen Resolution").submenu), (std::vector<uint32_t>{2029}));
  s.resolutionMode = 7;
  EXPECT_EQ(Checked(*Submenu(*BuildMainPopupMenu(s), L"PC Screen Resolution").submenu), (std::vector<uint32_t>{2030}));
}

TEST(MainPopupMenu, QualityAndSettingsChecks) {
  MainPopupState s;
  EXPECT_EQ(Checked(*Submenu(*BuildMainPopupMenu(s), L"Projection Quality").submenu), (std::vector<uint32_t>{2018}));
  s.highQuality = true;
  s.autoPowerManager = true;
  s.enableAsc = true;
  const auto menu = BuildMainPopupMenu(s);
  EXPECT_EQ(Checked(*Submenu(*menu, L"Projection Quality").submenu), (std::vector<uint32_t>{2019}));
  EXPECT_EQ(Checked(*menu), (std::vector<uint32_t>{2008, 2010}));
}

TEST(PopupMenuModel, ChecksAndGreysByCommandInsertsByPosition) {
  PopupMenuModel m;
  m.AppendString(1, L"one");
  m.InsertString(0, 2, L"two", MF_CHECKED);
  m.InsertString(9, 3, L"three", MF_GRAYED);
  m.AppendSeparator();
  EXPECT_EQ(Commands(m), (std::vector<uint32_t>{2, 1, 3, 2024}));
  EXPECT_TRUE(m.FindCommand(2)->IsChecked());
  EXPECT_TRUE(m.FindCommand(3)->IsGrayed());
  EXPECT_TRUE(m.CheckItem(1, true));
  EXPECT_TRUE(m.GrayItem(3, false));
  EXPECT_FALSE(m.CheckItem(99, true));
  EXPECT_TRUE(m.FindCommand(1)->IsChecked());
  EXPECT_FALSE(m.FindCommand(3)->IsGrayed());
  EXPECT_EQ(m.FindCommand(0), nullptr) << "a separator is no command";
}

}  // namespace
