#include "PageRunner.h"

#include <mutex>

#include "Logger.h"

namespace sender {

namespace {

std::mutex g_lock;
std::unique_ptr<PageRunner> g_installed;
UnbuiltPageRunner g_unbuilt;

}  // namespace

int UnbuiltPageRunner::Skip(int page) {
  LogMessage(m_pLog, __FILE__, __LINE__, LOG_DEBUG, "Page %d not shown", page);
  return 2;  // IDCANCEL
}

void InstallPageRunner(std::unique_ptr<PageRunner> runner) {
  std::lock_guard<std::mutex> hold(g_lock);
  g_installed = std::move(runner);
}

PageRunner& Pages(Logger* log) {
  std::lock_guard<std::mutex> hold(g_lock);
  if (g_installed) return *g_installed;
  g_unbuilt.SetLogger(log);
  return g_unbuilt;
}

}  // namespace sender
