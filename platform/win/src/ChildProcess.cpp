#include "platform/win/ChildProcess.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <thread>

extern char** environ;

namespace plat::win {

ChildProcess::~ChildProcess() { Stop(0); }

int ChildProcess::Start(const std::string& program, const std::vector<std::string>& args) {
  if (m_pid > 0) Stop(0);
  std::vector<std::string> argv;
  argv.push_back(program);
  argv.insert(argv.end(), args.begin(), args.end());
  std::vector<char*> argp;
  for (std::string& a : argv) argp.push_back(&a[0]);
  argp.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawnattr_t attr;
  posix_spawn_file_actions_init(&actions);
  posix_spawnattr_init(&attr);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  // Its own process group, like a program in a console of its own: a Ctrl+C
  // meant for us does not reach it, and it does not reach us.
  posix_spawnattr_setpgroup(&attr, 0);
  // The child starts with default signal handling whatever we ignore.
  sigset_t defaults;
  sigemptyset(&defaults);
  sigaddset(&defaults, SIGTERM);
  sigaddset(&defaults, SIGINT);
  sigaddset(&defaults, SIGPIPE);
  posix_spawnattr_setsigdefault(&attr, &defaults);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGDEF);

  pid_t pid = -1;
  int rc = posix_spawn(&pid, program.c_str(), &actions, &attr, argp.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attr);
  if (rc != 0) return rc;
  m_pid = pid;
  m_status = -1;
  return 0;
}

bool ChildProcess::Reap(bool wait) {
  if (m_pid <= 0) return true;
  int status = 0;
  for (;;) {
    pid_t r = waitpid(m_pid, &status, wait ? 0 : WNOHANG);
    if (r == m_pid) {
      m_status = status;
      m_pid = -1;
      return true;
    }
    if (r == 0) return false;
    if (errno == EINTR) continue;
    // ECHILD: someone else collected it; it is gone either way.
    m_pid = -1;
    return true;
  }
}

bool ChildProcess::IsRunning() { return m_pid > 0 && !Reap(false); }

int ChildProcess::Stop(int graceMs) {
  if (m_pid <= 0) return -1;
  if (!Reap(false)) {
    // The pid cannot have been reused: the child is not collected yet.
    kill(m_pid, SIGTERM);
    auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(graceMs);
    while (!Reap(false)) {
      if (std::chrono::steady_clock::now() >= until) {
        kill(m_pid, SIGKILL);
        Reap(true);
        break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  }
  return m_status;
}

}  // namespace plat::win
