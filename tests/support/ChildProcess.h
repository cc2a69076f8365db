#pragma once
// A program a test starts and talks to: its standard input and output are
// pipes of the test, it can be read line by line under a deadline, and it is
// killed (by its own id) and reaped when the object goes.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace hixtest {

// Polls pred every 20 ms until it holds or timeoutMs has passed.
inline bool WaitFor(const std::function<bool()>& pred, int timeoutMs) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  for (;;) {
    if (pred()) return true;
    if (std::chrono::steady_clock::now() >= end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

class ChildProcess {
 public:
  // argv[0] is a path (or a name found on PATH).
  explicit ChildProcess(std::vector<std::string> argv) {
    int in[2], out[2];
    if (::pipe2(in, O_CLOEXEC) != 0) return;
    if (::pipe2(out, O_CLOEXEC) != 0) return;
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_adddup2(&fa, in[0], 0);
    posix_spawn_file_actions_adddup2(&fa, out[1], 1);
    std::vector<char*> p;
    for (auto& a : argv) p.push_back(a.data());
    p.push_back(nullptr);
    if (posix_spawnp(&m_pid, argv[0].c_str(), &fa, nullptr, p.data(), environ) != 0) m_pid = -1;
    posix_spawn_file_actions_destroy(&fa);
    ::close(in[0]);
    ::close(out[1]);
    m_in = in[1];
    m_out = out[0];
  }
  ~ChildProcess() {
    CloseInput();
    if (m_pid > 0 && !m_reaped) {
      ::kill(m_pid, SIGKILL);
      Wait();
    }
    if (m_out >= 0) ::close(m_out);
  }
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  bool Started() const { return m_pid > 0; }
  pid_t Pid() const { return m_pid; }

  // The next line it printed (without its line end); empty at the deadline or its end.
  std::string ReadLine(int timeoutMs = 10000) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
      auto nl = m_buffer.find('\n');
      if (nl != std::string::npos) {
        std::string line = m_buffer.substr(0, nl);
        m_buffer.erase(0, nl + 1);
        return line;
      }
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
      if (left.count() <= 0 || m_out < 0) return "";
      pollfd pfd{m_out, POLLIN, 0};
      if (::poll(&pfd, 1, static_cast<int>(left.count())) <= 0) return "";
      char b[512];
      const ssize_t n = ::read(m_out, b, sizeof b);
      if (n <= 0) {
        m_atEnd = true;
        std::string rest = m_buffer;
        m_buffer.clear();
        return rest;
      }
      m_buffer.append(b, static_cast<size_t>(n));
    }
  }
  // Up to n bytes of its output, fewer at the deadline or its end.
  std::string ReadBytes(size_t n, int timeoutMs = 10000) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (m_buffer.size() < n && !m_atEnd) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
      if (left.count() <= 0 || m_out < 0) break;
      pollfd pfd{m_out, POLLIN, 0};
      if (::poll(&pfd, 1, static_cast<int>(left.count())) <= 0) break;
      char b[8192];
      const ssize_t got = ::read(m_out, b, sizeof b);
      if (got <= 0) {
        m_atEnd = true;
        break;
      }
      m_buffer.append(b, static_cast<size_t>(got));
    }
    std::string out = m_buffer.substr(0, std::min(n, m_buffer.size()));
    m_buffer.erase(0, out.size());
    return out;
  }
  // Whether its output has ended (and everything read).
  bool AtEnd() const { return m_atEnd && m_buffer.empty(); }
  void CloseInput() {
    if (m_in >= 0) ::close(m_in);
    m_in = -1;
  }
  void Kill(int sig = SIGKILL) {
    if (m_pid > 0 && !m_reaped) ::kill(m_pid, sig);
  }
  // Its exit code (128 + signal), -1 when it has not ended within timeoutMs.
  int Wait(int timeoutMs = 30000) {
    if (m_reaped) return m_exit;
    if (m_pid <= 0) return -1;
    int status = 0;
    const bool ended = WaitFor([&] { return ::waitpid(m_pid, &status, WNOHANG) == m_pid; }, timeoutMs);
    if (!ended) return -1;
    m_reaped = true;
    m_exit = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return m_exit;
  }

 private:
  pid_t m_pid = -1;
  int m_in = -1, m_out = -1;
  bool m_reaped = false;
  int m_exit = -1;
  std::string m_buffer;
  bool m_atEnd = false;
};

}  // namespace hixtest
