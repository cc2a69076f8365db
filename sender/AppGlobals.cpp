#include "AppGlobals.h"

#include "ActivityMonitor.h"
#include "GraboPool.h"

namespace sender {

namespace {

// Row order is definition order; keep it so.
CQLinMainApp g_app;                           // 1
// 2: the tooltip window object goes here.
// 5: the power-scheme list goes here.
std::vector<std::wstring> g_fontNames;        // 6
std::wstring g_loginCodeText;                 // 7
// 8: the login-code window's image holder goes here.
struct ActivityRegistryRow {
  ActivityRegistryRow() { ActivityMonitor::Process(); }
} g_activityRegistry;                         // 9
struct CapturePoolRow {
  CapturePoolRow() { GraboPool::Instance(); }
} g_capturePool;                              // 10

}  // namespace

CQLinMainApp& TheApp() { return g_app; }
std::vector<std::wstring>& InstalledFontNames() { return g_fontNames; }
std::wstring& LoginCodeWindowText() { return g_loginCodeText; }

}  // namespace sender
