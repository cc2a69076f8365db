#include "SkinControl.h"

namespace skin {

std::vector<SKIN_CONTROL> CopySkinTable(SkinTable table) {
  std::vector<SKIN_CONTROL> rows;
  for (const SKIN_CONTROL* r = table; r != nullptr && r->id != 0; ++r) rows.push_back(*r);
  return rows;
}

// The dock: 238 x 64, created and drawn in this order (later rows over earlier ones).
constexpr SKIN_CONTROL kMainWindowSkin[18] = {
    {10063, L"QLINMAIN_DOCK_IMAGE", L"CQLImage", 0, 0, 238, 64, L"BMP", 5158, 1, L"", 0, 1},
    {10010, L"QLINMAIN_MIN_BUTTON", L"CQLButton", 223, 41, 60, 13, L"PNG", 5166, 4, L"", 0, 1},
    {10009, L"QLINMAIN_SYSMENU_BUTTON", L"CQLButton", 223, 26, 60, 13, L"PNG", 5143, 4, L"", 0, 1},
    {10011, L"QLINMAIN_EXIT_BUTTON", L"CQLButton", 223, 11, 60, 13, L"PNG", 5141, 4, L"", 0, 1},
    {10061, L"QLINMAIN_LOGO_IMAGE", L"CQLImage", 14, 13, 70, 38, L"PNG", 5154, 1, L"", 0, 0},
    {10062, L"QLINMAIN_SPEEDY_IMAGE", L"CQLImage", 154, 22, 56, 21, L"", 5164, 1, L"", 0, 0},
    {10053, L"QLINMAIN_SPEEDY_BUTTON", L"CQLButton", 154, 22, 140, 21, L"PNG", 5165, 4, L"", 65363, 0},
    {10054, L"QLINMAIN_PLAY_FULL_BUTTON", L"CQLButton", 96, 9, 184, 46, L"PNG", 5144, 4, L"", 0, 0},
    {10055, L"QLINMAIN_PLAY_STOP_BUTTON", L"CQLButton", 96, 9, 184, 46, L"PNG", 5147, 4, L"", 0, 0},
    {10056, L"QLINMAIN_LAPTOP_IMAGE", L"CQLImage", 21, 13, 42, 38, L"PNG", 5149, 1, L"", 0, 1},
    {10059, L"QLINMAIN_CONNECTION1_IMAGE", L"CQLImage", 63, 23, 120, 11, L"PNG", 5152, 4, L"", 0, 1},
    {10064, L"QLINMAIN_CONNECTION1_DISCONNECT_IMAGE", L"CQLImage", 63, 23, 30, 11, L"PNG", 5153, 1, L"", 0, 0},
    {10057, L"QLINMAIN_ROUTER_IMAGE", L"CQLImage", 98, 13, 42, 38, L"", 5150, 1, L"", 65363, 1},
    {10060, L"QLINMAIN_CONNECTION2_IMAGE", L"CQLImage", 143, 23, 120, 11, L"PNG", 5152, 4, L"", 65363, 1},
    {10065, L"QLINMAIN_CONNECTION2_DISCONNECT_IMAGE", L"CQLImage", 143, 23, 30, 11, L"PNG", 5153, 1, L"", 65363, 0},
    {10058, L"QLINMAIN_TV_IMAGE", L"CQLImage", 176, 13, 42, 38, L"PNG", 5151, 1, L"", 65363, 1},
    {10007, L"QLINMAIN_RECONNECT_BUTTON", L"CQLButton", 66, 42, 420, 18, L"PNG", 5142, 4, L"Reconnect", 0, 0},
    {0, L"", L"", 0, 0, 0, 0, L"", 0, 0, L"", 0, 0},
};
static_assert(FitsLimits(kMainWindowSkin), "a main window row exceeds a field width");

}  // namespace skin
