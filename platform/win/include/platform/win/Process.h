#pragma once
// Processes in place of the Windows process list (Toolhelp, PSAPI), process
// handles, CreateProcess and the shell's "open" verb.
//
// The list comes from /proc. A handle is a pidfd, so it keeps naming the same
// process even when its id is used again. Programs are started with
// posix_spawn and an argument vector, never through a shell, so no text that
// reaches a command line can change what runs.
#include <cstdint>
#include <optional>
#include <string>
#include <sys/types.h>
#include <vector>

namespace plat::win {

struct ProcessEntry {
  pid_t pid = 0;
  pid_t parentPid = 0;
  uid_t owner = 0;         // real user id
  std::string exeName;     // the executable's file name, as a process list shows it
};

// Every process id in /proc, ascending.
std::vector<pid_t> EnumProcesses();
// The process list; false when /proc cannot be read.
bool ListProcesses(std::vector<ProcessEntry>& out);
// One entry; nullopt when the process is gone or unreadable.
std::optional<ProcessEntry> QueryProcess(pid_t pid);
// Full path of the process's executable; nullopt when the process refuses the
// query (another user's process) or is gone.
std::optional<std::string> GetProcessImagePath(pid_t pid);

// An open process. Move-only; closing a handle of a child that was never
// waited for leaves a reaper to collect it.
class ProcessHandle {
 public:
  ProcessHandle() = default;
  ~ProcessHandle();
  ProcessHandle(ProcessHandle&& other) noexcept;
  ProcessHandle& operator=(ProcessHandle&& other) noexcept;
  ProcessHandle(const ProcessHandle&) = delete;
  ProcessHandle& operator=(const ProcessHandle&) = delete;

  bool Valid() const { return m_fd >= 0; }
  explicit operator bool() const { return Valid(); }
  pid_t Pid() const { return m_pid; }

  // Ends the process at once (it cannot refuse). Windows passes an exit code
  // here; on this platform the process ends by kTerminateSignal.
  bool Terminate();
  // Waits up to timeoutMs (negative: no limit) for the end; true when it has
  // ended. For a child started here, exitCode gets its exit status (128 + the
  // signal number when a signal ended it).
  bool Wait(int timeoutMs, int* exitCode = nullptr);
  void Close();

  // For the functions below.
  ProcessHandle(pid_t pid, int fd, bool child) : m_pid(pid), m_fd(fd), m_child(child) {}

 private:
  pid_t m_pid = 0;
  int m_fd = -1;
  bool m_child = false;   // started by this process, so it must be reaped
  bool m_reaped = false;
  int m_exitCode = 0;
};

// The signal that ends a process for Terminate.
constexpr int kTerminateSignal = 9;  // SIGKILL

// Opens a process of the current user; an invalid handle for a process of
// another user (nothing here takes rights it was not given) or one that is gone.
ProcessHandle OpenOwnProcess(pid_t pid);

// Whether the process holds a TCP socket that listens on the port (IPv4 or
// IPv6, in the caller's network namespace): a port that answers may belong to
// another program.
bool ProcessListensOn(pid_t pid, uint16_t port);

struct SpawnOptions {
  std::string workingFolder;  // empty: the current folder
  bool newSession = true;     // detach from the caller's terminal and process group
};

// Starts program with argv = {program, args...}. A program name without a
// slash is looked up in the current folder first, then along PATH. Returns an
// invalid handle when the program cannot be started.
ProcessHandle SpawnProcess(const std::string& program, const std::vector<std::string>& args,
                           const SpawnOptions& options = SpawnOptions());

// Splits a Windows command-line text into arguments (quotes and backslashes as
// the Windows C runtime reads them); nothing is expanded.
std::vector<std::string> SplitCommandLine(const std::string& text);

// The shell's "open" verb: a URL (scheme "://") or a file that is not a
// program goes to xdg-open as one argument; a program is started with the
// parameters split by SplitCommandLine. false when nothing could be started.
bool ShellOpen(const std::string& file, const std::string& parameters, const std::string& workingFolder = "");

}  // namespace plat::win
