#include "platform/win/Process.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fstream>
#include <set>
#include <sstream>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include "platform/win/FileSystem.h"
#include "platform/win/LocalTime.h"

extern char** environ;

namespace plat::win {

namespace {

int PidfdOpen(pid_t pid) { return static_cast<int>(::syscall(SYS_pidfd_open, pid, 0)); }

int PidfdSendSignal(int fd, int sig) { return static_cast<int>(::syscall(SYS_pidfd_send_signal, fd, sig, nullptr, 0)); }

std::string ProcPath(pid_t pid, const char* leaf) { return "/proc/" + std::to_string(pid) + "/" + leaf; }

std::optional<std::string> ReadLink(const std::string& path) {
  std::string buffer(4096, '\0');
  ssize_t n = ::readlink(path.c_str(), buffer.data(), buffer.size());
  if (n <= 0 || static_cast<size_t>(n) >= buffer.size()) return std::nullopt;
  buffer.resize(static_cast<size_t>(n));
  return buffer;
}

std::string FileNameOf(const std::string& path) {
  auto pos = path.find_last_of('/');
  return pos == std::string::npos ? path : path.substr(pos + 1);
}

// The exe link of a replaced or removed file ends in " (deleted)".
std::string StripDeleted(std::string path) {
  const std::string mark = " (deleted)";
  if (path.size() > mark.size() && path.compare(path.size() - mark.size(), mark.size(), mark) == 0) {
    path.resize(path.size() - mark.size());
  }
  return path;
}

bool IsExecutableFile(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(path.c_str(), X_OK) == 0;
}

// Finds a program by a bare name: the current folder first (where the
// programs keep their companions), then PATH.
std::optional<std::string> FindProgram(const std::string& name) {
  if (name.empty()) return std::nullopt;
  if (name.find('/') != std::string::npos) {
    if (FileExists(name)) return name;
    return std::nullopt;
  }
  std::string here = JoinPath(GetCurrentFolder(), name);
  if (FileExists(here)) return here;
  const char* path = std::getenv("PATH");
  std::string list = path != nullptr ? path : "/usr/local/bin:/usr/bin:/bin";
  size_t pos = 0;
  while (pos <= list.size()) {
    size_t end = list.find(':', pos);
    if (end == std::string::npos) end = list.size();
    std::string folder = list.substr(pos, end - pos);
    if (!folder.empty() && folder[0] == '/') {
      std::string candidate = JoinPath(folder, name);
      if (IsExecutableFile(candidate)) return candidate;
    }
    pos = end + 1;
  }
  return std::nullopt;
}

bool LooksLikeUrl(const std::string& text) {
  auto pos = text.find("://");
  if (pos == std::string::npos || pos == 0) return false;
  if (!std::isalpha(static_cast<unsigned char>(text[0]))) return false;
  for (size_t i = 1; i < pos; ++i) {
    unsigned char c = static_cast<unsigned char>(text[i]);
    if (!std::isalnum(c) && c != '+' && c != '-' && c != '.') return false;
  }
  return true;
}

}  // namespace

std::vector<pid_t> EnumProcesses() {
  std::vector<pid_t> ids;
  DIR* dir = ::opendir("/proc");
  if (dir == nullptr) return ids;
  while (dirent* entry = ::readdir(dir)) {
    char* end = nullptr;
    long id = std::strtol(entry->d_name, &end, 10);
    if (end != entry->d_name && *end == '\0' && id > 0) ids.push_back(static_cast<pid_t>(id));
  }
  ::closedir(dir);
  std::sort(ids.begin(), ids.end());
  return ids;
}

std::optional<std::string> GetProcessImagePath(pid_t pid) {
  auto link = ReadLink(ProcPath(pid, "exe"));
  if (!link) return std::nullopt;
  return StripDeleted(*link);
}

std::optional<ProcessEntry> QueryProcess(pid_t pid) {
  ProcessEntry entry;
  entry.pid = pid;
  auto stat = ReadWholeFile(ProcPath(pid, "stat"));
  auto status = ReadWholeFile(ProcPath(pid, "status"));
  if (!stat || !status) return std::nullopt;
  // "pid (comm) state ppid ..."; comm may itself hold ")".
  auto open = stat->find('(');
  auto close = stat->rfind(')');
  if (open == std::string::npos || close == std::string::npos || close < open) return std::nullopt;
  std::string comm = stat->substr(open + 1, close - open - 1);
  char state = 0;
  int parent = 0;
  if (std::sscanf(stat->c_str() + close + 1, " %c %d", &state, &parent) != 2) return std::nullopt;
  // An ended process that its parent has not collected yet (or that went to
  // an init which never collects) runs no more; a process list leaves it out.
  if (state == 'Z' || state == 'X') return std::nullopt;
  entry.parentPid = parent;
  auto uidAt = status->find("\nUid:");
  if (uidAt == std::string::npos) return std::nullopt;
  unsigned long uid = std::strtoul(status->c_str() + uidAt + 5, nullptr, 10);
  entry.owner = static_cast<uid_t>(uid);

  if (auto image = GetProcessImagePath(pid)) {
    entry.exeName = FileNameOf(*image);
  } else {
    // Another user's process: the kernel's name is cut at 15 bytes, so a
    // longer name is taken from the first argument when that agrees.
    entry.exeName = comm;
    if (comm.size() == 15) {
      if (auto cmdline = ReadWholeFile(ProcPath(pid, "cmdline"))) {
        std::string first = FileNameOf(std::string(cmdline->c_str()));
        if (first.compare(0, comm.size(), comm) == 0) entry.exeName = first;
      }
    }
  }
  return entry;
}

bool ListProcesses(std::vector<ProcessEntry>& out) {
  out.clear();
  if (!FolderExists("/proc/self")) return false;
  for (pid_t pid : EnumProcesses()) {
    if (auto entry = QueryProcess(pid)) out.push_back(std::move(*entry));
  }
  return true;
}

ProcessHandle::~ProcessHandle() { Close(); }

ProcessHandle::ProcessHandle(ProcessHandle&& other) noexcept { *this = std::move(other); }

ProcessHandle& ProcessHandle::operator=(ProcessHandle&& other) noexcept {
  if (this != &other) {
    Close();
    m_pid = other.m_pid;
    m_fd = other.m_fd;
    m_child = other.m_child;
    m_reaped = other.m_reaped;
    m_exitCode = other.m_exitCode;
    other.m_fd = -1;
    other.m_child = false;
  }
  return *this;
}

bool ProcessHandle::Terminate() {
  if (m_fd < 0) return false;
  return PidfdSendSignal(m_fd, kTerminateSignal) == 0;
}

bool ProcessHandle::Wait(int timeoutMs, int* exitCode) {
  if (m_fd < 0) return false;
  if (!m_reaped) {
    const uint64_t start = MonotonicMs();
    for (;;) {
      int left = -1;
      if (timeoutMs >= 0) {
        uint64_t spent = MonotonicMs() - start;
        left = spent >= static_cast<uint64_t>(timeoutMs) ? 0 : static_cast<int>(timeoutMs - spent);
      }
      pollfd p{m_fd, POLLIN, 0};
      int n = ::poll(&p, 1, left);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return false;
      break;
    }
    if (m_child) {
      int status = 0;
      pid_t got;
      do {
        got = ::waitpid(m_pid, &status, 0);
      } while (got < 0 && errno == EINTR);
      if (got == m_pid) {
        m_exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : WIFSIGNALED(status) ? 128 + WTERMSIG(status) : 0;
      }
    }
    m_reaped = true;
  }
  if (exitCode != nullptr) *exitCode = m_exitCode;
  return true;
}

void ProcessHandle::Close() {
  if (m_fd < 0) return;
  if (m_child && !m_reaped) {
    // Nobody waits for this child any more; collect it when it ends so that
    // it does not stay a zombie.
    pid_t pid = m_pid;
    int fd = m_fd;
    std::thread([pid, fd] {
      int status = 0;
      while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
      }
      ::close(fd);
    }).detach();
  } else {
    ::close(m_fd);
  }
  m_fd = -1;
  m_child = false;
}

ProcessHandle OpenOwnProcess(pid_t pid) {
  if (pid <= 0) return ProcessHandle();
  int fd = PidfdOpen(pid);
  if (fd < 0) return ProcessHandle();
  auto entry = QueryProcess(pid);
  // The entry was read after the pidfd was taken; the process being still
  // alive afterwards shows that the entry describes the pidfd's process.
  if (!entry || entry->owner != ::getuid() || PidfdSendSignal(fd, 0) != 0) {
    ::close(fd);
    return ProcessHandle();
  }
  return ProcessHandle(pid, fd, false);
}

bool ProcessListensOn(pid_t pid, uint16_t port) {
  // Inodes of the sockets listening on the port: "local_address" is hex
  // "address:port", state 0A is LISTEN, the inode is the tenth field.
  std::set<std::string> listening;
  for (const char* table : {"/proc/net/tcp", "/proc/net/tcp6"}) {
    std::ifstream in(table);
    std::string line;
    std::getline(in, line);
    while (std::getline(in, line)) {
      std::istringstream fields(line);
      std::string slot, local, remote, state, queues, timer, retransmits, uid, timeout, inode;
      if (!(fields >> slot >> local >> remote >> state >> queues >> timer >> retransmits >> uid >> timeout >> inode)) continue;
      const size_t colon = local.rfind(':');
      if (state != "0A" || colon == std::string::npos) continue;
      if (std::strtoul(local.c_str() + colon + 1, nullptr, 16) == port) listening.insert(inode);
    }
  }
  if (listening.empty()) return false;
  const std::string fdDir = "/proc/" + std::to_string(pid) + "/fd";
  DIR* dir = opendir(fdDir.c_str());
  if (dir == nullptr) return false;
  bool found = false;
  while (dirent* e = readdir(dir)) {
    if (e->d_name[0] == '.') continue;
    const auto target = ReadLink(fdDir + "/" + e->d_name);
    // "socket:[12345]"
    if (target && target->rfind("socket:[", 0) == 0 && listening.count(target->substr(8, target->size() - 9))) {
      found = true;
      break;
    }
  }
  closedir(dir);
  return found;
}

ProcessHandle SpawnProcess(const std::string& program, const std::vector<std::string>& args,
                           const SpawnOptions& options) {
  auto path = FindProgram(program);
  if (!path) return ProcessHandle();

  std::vector<std::string> argvText;
  argvText.push_back(program);
  argvText.insert(argvText.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (std::string& arg : argvText) argv.push_back(arg.data());
  argv.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawnattr_t attr;
  posix_spawn_file_actions_init(&actions);
  posix_spawnattr_init(&attr);
  if (!options.workingFolder.empty()) posix_spawn_file_actions_addchdir_np(&actions, options.workingFolder.c_str());
  sigset_t none, defaults;
  sigemptyset(&none);
  sigemptyset(&defaults);
  for (int sig : {SIGPIPE, SIGCHLD, SIGHUP, SIGINT, SIGQUIT, SIGTERM, SIGUSR1, SIGUSR2, SIGALRM}) {
    sigaddset(&defaults, sig);
  }
  posix_spawnattr_setsigmask(&attr, &none);
  posix_spawnattr_setsigdefault(&attr, &defaults);
  short flags = POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF;
  if (options.newSession) flags |= POSIX_SPAWN_SETSID;
  posix_spawnattr_setflags(&attr, flags);

  pid_t pid = 0;
  int rc = ::posix_spawn(&pid, path->c_str(), &actions, &attr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attr);
  if (rc != 0) return ProcessHandle();

  // The child cannot be reaped before we take its pidfd: only we wait for it.
  int fd = PidfdOpen(pid);
  if (fd < 0) {
    std::thread([pid] {
      int status = 0;
      while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
      }
    }).detach();
    return ProcessHandle();
  }
  return ProcessHandle(pid, fd, true);
}

std::vector<std::string> SplitCommandLine(const std::string& text) {
  std::vector<std::string> args;
  size_t i = 0;
  const size_t n = text.size();
  while (i < n) {
    while (i < n && (text[i] == ' ' || text[i] == '\t')) ++i;
    if (i >= n) break;
    std::string arg;
    bool quoted = false;
    while (i < n) {
      char c = text[i];
      if (!quoted && (c == ' ' || c == '\t')) break;
      if (c == '\\') {
        size_t slashes = 0;
        while (i < n && text[i] == '\\') {
          ++slashes;
          ++i;
        }
        if (i < n && text[i] == '"') {
          arg.append(slashes / 2, '\\');
          if (slashes % 2 == 1) {
            arg += '"';
            ++i;
          }
          // an even count leaves the quote to the code below
        } else {
          arg.append(slashes, '\\');
        }
        continue;
      }
      if (c == '"') {
        if (quoted && i + 1 < n && text[i + 1] == '"') {
          arg += '"';  // "" inside quotes is one quote
          i += 2;
          continue;
        }
        quoted = !quoted;
        ++i;
        continue;
      }
      arg += c;
      ++i;
    }
    args.push_back(std::move(arg));
  }
  return args;
}

bool ShellOpen(const std::string& file, const std::string& parameters, const std::string& workingFolder) {
  SpawnOptions options;
  options.workingFolder = workingFolder;
  if (LooksLikeUrl(file)) return SpawnProcess("xdg-open", {file}, options).Valid();
  auto path = FindProgram(file);
  if (!path) return false;
  if (IsExecutableFile(*path)) return SpawnProcess(*path, SplitCommandLine(parameters), options).Valid();
  // A document: its opener takes the name as one argument, never as an option.
  std::string name = (*path)[0] == '-' ? "./" + *path : *path;
  return SpawnProcess("xdg-open", {name}, options).Valid();
}

}  // namespace plat::win
