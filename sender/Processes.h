#pragma once
// Finding, starting and ending the sender's companion programs by name.
//
// Only processes of the current user are ever ended, and only after an exact
// match of the executable's file name; no debug privilege or other right is
// taken to reach anybody else's process.
#include <string>
#include <sys/types.h>

#include "platform/win/Process.h"

namespace sender {

// The shell's "open" verb with the parameters, hidden, without waiting; the
// result is not looked at.
void RunProgram(const std::wstring& file, const std::wstring& parameters);

// The first process of the current user whose executable's file name is name
// (case-sensitive; a name with a slash must match the end of the full path
// at a folder boundary). Its full path goes to outPath. 0 when none.
pid_t FindProcessIdByPath(const std::wstring& name, std::wstring& outPath);

// true when any process's executable name is exactly exeName (case-sensitive).
bool IsProcessRunning(const std::wstring& exeName);

// A process of the current user named "CCC.exe".
bool FindProcessByName(pid_t& outPid);

// The process, opened to be ended; an invalid handle for another user's
// process or one that is gone.
plat::win::ProcessHandle OpenProcessForTerminate(pid_t pid);

// Ends every process of the current user whose executable name is exactly
// exeName and waits up to waitMs for each to go; returns how many were ended.
int EndProcessesByName(const std::wstring& exeName, int waitMs = 2000);

}  // namespace sender
