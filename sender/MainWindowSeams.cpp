#include "MainWindowSeams.h"

#include <mutex>

#include "Automation.h"
#include "CQLinMainDlg.h"

namespace sender {

namespace {

std::mutex g_lock;
MainWindowSeams g_installed;

ConnectionSequenceSeam g_noSequence;
MenuCommandSeam g_noMenu;
AutomationSeam g_noAutomation;
UpdateAndWifiSeam g_noUpdate;

}  // namespace

void AutomationSeam::RunCommandFile(CQLinMainDlg& window) { ProcessCommandFile(window); }

void InstallMainWindowSeams(const MainWindowSeams& seams) {
  std::lock_guard<std::mutex> hold(g_lock);
  g_installed = seams;
}

MainWindowSeams InstalledMainWindowSeams() {
  std::lock_guard<std::mutex> hold(g_lock);
  MainWindowSeams s = g_installed;
  if (s.sequence == nullptr) s.sequence = &g_noSequence;
  if (s.menu == nullptr) s.menu = &g_noMenu;
  if (s.automation == nullptr) s.automation = &g_noAutomation;
  if (s.update == nullptr) s.update = &g_noUpdate;
  return s;
}

}  // namespace sender
