#include "Processes.h"

#include <unistd.h>
#include <vector>

#include "platform/win/Text.h"

using plat::win::ToNarrow;

namespace sender {

namespace {

bool PathMatches(const std::string& path, const std::string& name) {
  if (name.empty() || path.size() < name.size()) return false;
  if (path.compare(path.size() - name.size(), name.size(), name) != 0) return false;
  if (path.size() == name.size()) return true;
  return name[0] == '/' || path[path.size() - name.size() - 1] == '/';
}

}  // namespace

void RunProgram(const std::wstring& file, const std::wstring& parameters) {
  plat::win::ShellOpen(ToNarrow(file), ToNarrow(parameters));
}

pid_t FindProcessIdByPath(const std::wstring& name, std::wstring& outPath) {
  const std::string wanted = ToNarrow(name);
  const uid_t me = ::getuid();
  for (pid_t pid : plat::win::EnumProcesses()) {
    auto entry = plat::win::QueryProcess(pid);
    if (!entry || entry->owner != me) continue;
    auto path = plat::win::GetProcessImagePath(pid);
    if (!path || !PathMatches(*path, wanted)) continue;
    outPath = plat::win::ToWide(*path);
    return pid;
  }
  return 0;
}

bool IsProcessRunning(const std::wstring& exeName) {
  const std::string wanted = ToNarrow(exeName);
  std::vector<plat::win::ProcessEntry> list;
  if (!plat::win::ListProcesses(list)) return false;
  for (const auto& entry : list) {
    if (entry.exeName == wanted) return true;
  }
  return false;
}

bool FindProcessByName(pid_t& outPid) {
  std::vector<plat::win::ProcessEntry> list;
  if (!plat::win::ListProcesses(list)) return false;
  for (const auto& entry : list) {
    if (entry.exeName == "CCC.exe" && entry.owner == ::getuid()) {
      outPid = entry.pid;
      return true;
    }
  }
  return false;
}

plat::win::ProcessHandle OpenProcessForTerminate(pid_t pid) { return plat::win::OpenOwnProcess(pid); }

int EndProcessesByName(const std::wstring& exeName, int waitMs) {
  const std::string wanted = ToNarrow(exeName);
  std::vector<plat::win::ProcessEntry> list;
  if (!plat::win::ListProcesses(list)) return 0;
  int ended = 0;
  for (const auto& entry : list) {
    if (entry.exeName != wanted || entry.owner != ::getuid() || entry.pid == ::getpid()) continue;
    plat::win::ProcessHandle process = plat::win::OpenOwnProcess(entry.pid);
    // The name is checked again on the opened process: the id may have been used again.
    auto now = plat::win::QueryProcess(entry.pid);
    if (!process || !now || now->exeName != wanted) continue;
    if (process.Terminate()) {
      process.Wait(waitMs);
      ++ended;
    }
  }
  return ended;
}

}  // namespace sender
