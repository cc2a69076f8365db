#pragma once
// A program started by this process and stopped again by this process only.
// It is started from an argument vector (no shell ever parses it) and is known
// by its own process id, which stays ours until we have collected its exit
// status, so stopping it can never hit an unrelated process.
#include <sys/types.h>

#include <string>
#include <vector>

namespace plat::win {

class ChildProcess {
 public:
  ChildProcess() = default;
  ~ChildProcess();  // stops a running child
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  // Starts the program at an absolute path with argv[0] = program and the given
  // arguments; standard input and output go to /dev/null (a hidden program).
  // 0 on success, else the positive system error.
  int Start(const std::string& program, const std::vector<std::string>& args);

  // Asks the child to end (SIGTERM, its stop message), gives it graceMs to do
  // so, then kills it, and always collects it so no zombie is left. Returns the
  // child's exit status as waitpid gives it, or -1 when no child was running.
  int Stop(int graceMs);

  // True while the child has not ended (collects it when it has).
  bool IsRunning();
  pid_t Pid() const { return m_pid; }

 private:
  bool Reap(bool wait);

  pid_t m_pid = -1;
  int m_status = -1;
};

}  // namespace plat::win
