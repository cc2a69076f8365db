#include "TestLan.h"

#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <regex>
#include <sstream>
#include <thread>

extern char** environ;

namespace hixemu {

namespace {

// The interfaces of the calling process's namespace. /proc/self/net follows the
// process's namespace; /sys/class/net would show the namespace sysfs was mounted in.
std::vector<std::string> Interfaces() {
  std::vector<std::string> names;
  std::ifstream in("/proc/self/net/dev");
  for (std::string line; std::getline(in, line);) {
    size_t colon = line.find(':');
    if (colon == std::string::npos) continue;
    size_t begin = line.find_first_not_of(' ');
    names.push_back(line.substr(begin, colon - begin));
  }
  return names;
}

int WaitExit(pid_t pid) {
  int status = 0;
  while (waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return -1;
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace

int SpawnProgram(const std::vector<std::string>& argv, int stdoutFd, int stderrFd, pid_t* pid) {
  std::vector<char*> args;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (stdoutFd >= 0) posix_spawn_file_actions_adddup2(&actions, stdoutFd, 1);
  if (stderrFd >= 0) posix_spawn_file_actions_adddup2(&actions, stderrFd, 2);
  int rc = posix_spawnp(pid, args[0], &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  return rc;
}

int RunProgram(const std::vector<std::string>& argv, std::string* output) {
  int fds[2] = {-1, -1};
  if (output && pipe2(fds, O_CLOEXEC) != 0) return -1;
  pid_t pid = -1;
  int rc = SpawnProgram(argv, output ? fds[1] : -1, -1, &pid);
  if (output) close(fds[1]);
  if (rc != 0) {
    if (output) close(fds[0]);
    return -1;
  }
  if (output) {
    char buffer[4096];
    ssize_t n;
    while ((n = read(fds[0], buffer, sizeof buffer)) > 0 || (n < 0 && errno == EINTR)) {
      if (n > 0) output->append(buffer, static_cast<size_t>(n));
    }
    close(fds[0]);
  }
  return WaitExit(pid);
}

TestLan::TestLan(const std::string& senderCidr) {
  const char* inNetns = std::getenv("HIX_IN_NETNS");
  if (!inNetns || std::string(inNetns) != "1") {
    error_ = "not inside a private network namespace (run under tools/in-netns)";
    return;
  }
  for (const auto& name : Interfaces()) {
    if (name != "lo") {
      error_ = "the network namespace has an interface besides loopback: " + name;
      return;
    }
  }
  if (Command({"ip", "link", "add", bridge_, "type", "bridge"}) != 0 ||
      Command({"ip", "addr", "add", senderCidr, "dev", bridge_}) != 0 ||
      Command({"ip", "link", "set", bridge_, "up"}) != 0 ||
      Command({"ip", "route", "add", "default", "dev", bridge_}) != 0) {
    if (error_.empty()) error_ = "cannot set up the bridge";
  }
}

TestLan::~TestLan() {
  for (int fd : hosts_) close(fd);
}

int TestLan::Command(const std::vector<std::string>& argv) {
  int rc = RunProgram(argv);
  if (rc != 0 && error_.empty()) {
    error_ = "command failed:";
    for (const auto& a : argv) error_ += " " + a;
  }
  return rc;
}

int TestLan::InHost(int host, std::vector<std::string> argv) {
  std::vector<std::string> full = {"nsenter", "--net=/proc/" + std::to_string(getpid()) + "/fd/" +
                                                  std::to_string(hosts_[static_cast<size_t>(host)])};
  full.insert(full.end(), argv.begin(), argv.end());
  return Command(full);
}

int TestLan::AddHost(const std::string& cidr, const std::vector<std::string>& routes) {
  if (!Ok()) return -1;
  int fd = -1;
  int error = 0;
  std::thread maker([&] {
    if (unshare(CLONE_NEWNET) != 0) {
      error = errno;
      return;
    }
    fd = open("/proc/thread-self/ns/net", O_RDONLY | O_CLOEXEC);
    if (fd < 0) error = errno;
  });
  maker.join();
  if (fd < 0) {
    error_ = std::string("cannot make a network namespace: ") + std::strerror(error);
    return -1;
  }
  const int index = static_cast<int>(hosts_.size());
  hosts_.push_back(fd);
  const std::string inner = "hixh" + std::to_string(index);
  const std::string outer = "hixp" + std::to_string(index);
  const std::string nsPath = "/proc/" + std::to_string(getpid()) + "/fd/" + std::to_string(fd);
  if (Command({"ip", "link", "add", outer, "type", "veth", "peer", "name", inner}) != 0 ||
      Command({"ip", "link", "set", inner, "netns", nsPath}) != 0 ||
      Command({"ip", "link", "set", outer, "master", bridge_, "up"}) != 0 ||
      InHost(index, {"ip", "link", "set", "lo", "up"}) != 0 ||
      InHost(index, {"ip", "addr", "add", cidr, "dev", inner}) != 0 ||
      InHost(index, {"ip", "link", "set", inner, "up"}) != 0) {
    return -1;
  }
  for (const auto& route : routes) {
    if (InHost(index, {"ip", "route", "add", route, "dev", inner}) != 0) return -1;
  }
  return index;
}

void TestLan::RunIn(int host, const std::function<void()>& fn) {
  std::thread worker([&] {
    if (setns(hosts_[static_cast<size_t>(host)], CLONE_NEWNET) != 0) return;
    fn();
  });
  worker.join();
}

bool TestLan::WaitForwarding(int timeoutMs) {
  auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  for (;;) {
    std::string ports, bridge;
    RunProgram({"bridge", "-o", "link", "show"}, &ports);
    RunProgram({"ip", "-o", "link", "show", "dev", bridge_}, &bridge);
    bool all = bridge.find("state UP") != std::string::npos;
    for (size_t i = 0; i < hosts_.size(); ++i) {
      std::regex forwarding("hixp" + std::to_string(i) + "@[^\\n]*state forwarding");
      if (!std::regex_search(ports, forwarding)) all = false;
    }
    if (all) return true;
    if (std::chrono::steady_clock::now() > until) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

PacketCapture::PacketCapture(const std::string& interface, const std::string& filter) {
  char name[] = "/tmp/hix-capture-XXXXXX";
  int tmp = mkstemp(name);
  if (tmp < 0) return;
  close(tmp);
  path_ = name;
  int err[2];
  if (pipe2(err, O_CLOEXEC) != 0) return;
  pid_t pid = -1;
  if (SpawnProgram({"tcpdump", "-Z", "root", "-U", "-n", "-i", interface, "-w", path_, filter}, -1, err[1], &pid) != 0) {
    close(err[0]);
    close(err[1]);
    return;
  }
  close(err[1]);
  pid_ = pid;
  // tcpdump reports on standard error once it captures.
  std::string seen;
  char buffer[512];
  ssize_t n;
  while ((n = read(err[0], buffer, sizeof buffer)) > 0 || (n < 0 && errno == EINTR)) {
    if (n <= 0) continue;
    seen.append(buffer, static_cast<size_t>(n));
    if (seen.find("listening on") != std::string::npos) {
      listening_ = true;
      break;
    }
  }
  // Keep the pipe drained so tcpdump never blocks on it; it only writes its summary at the end.
  std::thread([fd = err[0]] {
    char sink[512];
    while (read(fd, sink, sizeof sink) > 0 || errno == EINTR) {
    }
    close(fd);
  }).detach();
}

PacketCapture::~PacketCapture() {
  if (pid_ > 0) {
    kill(pid_, SIGINT);
    WaitExit(pid_);
  }
  if (!path_.empty()) std::remove(path_.c_str());
}

std::vector<std::string> PacketCapture::StopAndRead() {
  std::vector<std::string> lines;
  if (pid_ <= 0) return lines;
  kill(pid_, SIGINT);
  WaitExit(pid_);
  pid_ = -1;
  std::string text;
  RunProgram({"tcpdump", "-nn", "-r", path_}, &text);
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

}  // namespace hixemu
