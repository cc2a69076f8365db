#include "platform/win/SystemInfo.h"

#include <dirent.h>
#include <sched.h>
#include <sys/resource.h>
#include <time.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <map>
#include <mutex>
#include <sstream>
#include <tuple>

#include "platform/win/FileSystem.h"

namespace plat::win {

namespace {

constexpr const char* kProcStat = "/proc/stat";
constexpr const char* kSysfsCpu = "/sys/devices/system/cpu";
// Seconds between 1601-01-01 and 1970-01-01.
constexpr uint64_t kEpochDifference = 11644473600ULL;
constexpr uint64_t kFileTimePerSecond = 10000000ULL;

std::mutex g_lock;
std::string g_procStat;
std::string g_sysfsCpu;

std::string ProcStatPath() {
  std::lock_guard<std::mutex> hold(g_lock);
  return g_procStat.empty() ? kProcStat : g_procStat;
}

std::string SysfsCpuRoot() {
  std::lock_guard<std::mutex> hold(g_lock);
  return g_sysfsCpu.empty() ? kSysfsCpu : g_sysfsCpu;
}

uint64_t FromTimeval(const timeval& tv) {
  return static_cast<uint64_t>(tv.tv_sec) * kFileTimePerSecond + static_cast<uint64_t>(tv.tv_usec) * 10;
}

bool ReadNumber(const std::string& path, long& value) {
  std::ifstream in(path);
  return static_cast<bool>(in >> value);
}

}  // namespace

bool ParseProcStat(const std::string& text, long ticksPerSecond, SystemTimes& out) {
  if (ticksPerSecond <= 0) return false;
  std::istringstream lines(text);
  std::string line;
  while (std::getline(lines, line)) {
    std::istringstream words(line);
    std::string label;
    if (!(words >> label) || label != "cpu") continue;
    // user nice system idle iowait irq softirq; later fields (steal, guest) are
    // not this machine's work or are counted in user already.
    uint64_t v[7] = {};
    int n = 0;
    while (n < 7 && (words >> v[n])) ++n;
    if (n < 4) return false;
    const uint64_t step = kFileTimePerSecond / static_cast<uint64_t>(ticksPerSecond);
    const uint64_t idle = v[3] + v[4];
    out.idle = idle * step;
    out.kernel = (v[2] + v[5] + v[6] + idle) * step;
    out.user = (v[0] + v[1]) * step;
    return true;
  }
  return false;
}

bool GetSystemTimes(SystemTimes& out) {
  auto text = ReadWholeFile(ProcStatPath());
  if (!text) return false;
  return ParseProcStat(*text, sysconf(_SC_CLK_TCK), out);
}

bool GetProcessTimes(uint64_t& kernel, uint64_t& user) {
  rusage usage{};
  if (getrusage(RUSAGE_SELF, &usage) != 0) return false;
  kernel = FromTimeval(usage.ru_stime);
  user = FromTimeval(usage.ru_utime);
  return true;
}

uint64_t GetSystemTimeAsFileTime() {
  timespec ts{};
  clock_gettime(CLOCK_REALTIME, &ts);
  return (static_cast<uint64_t>(ts.tv_sec) + kEpochDifference) * kFileTimePerSecond +
         static_cast<uint64_t>(ts.tv_nsec) / 100;
}

uint32_t GetTickCount() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<uint32_t>(static_cast<uint64_t>(ts.tv_sec) * 1000 + static_cast<uint64_t>(ts.tv_nsec) / 1000000);
}

int GetProcessorCount() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof set, &set) == 0) {
    int n = CPU_COUNT(&set);
    if (n > 0) return n;
  }
  long n = sysconf(_SC_NPROCESSORS_ONLN);
  return n > 0 ? static_cast<int>(n) : 1;
}

bool GetLogicalProcessorInformation(std::vector<LogicalProcessorInfo>& out) {
  out.clear();
  const std::string root = SysfsCpuRoot();
  DIR* dir = opendir(root.c_str());
  if (dir == nullptr) return false;
  // (package, die, core) -> mask; package -> mask. A CPU without a readable
  // topology (offline) is left out, as Windows lists only active processors.
  std::map<std::tuple<long, long, long>, uint64_t> cores;
  std::map<long, uint64_t> packages;
  while (dirent* entry = readdir(dir)) {
    const std::string name = entry->d_name;
    if (name.size() < 4 || name.compare(0, 3, "cpu") != 0) continue;
    char* end = nullptr;
    long cpu = std::strtol(name.c_str() + 3, &end, 10);
    if (*end != '\0' || cpu < 0) continue;
    const std::string topology = JoinPath(JoinPath(root, name), "topology");
    long core = 0, package = 0, die = 0;
    if (!ReadNumber(JoinPath(topology, "core_id"), core)) continue;
    if (!ReadNumber(JoinPath(topology, "physical_package_id"), package)) package = 0;
    if (!ReadNumber(JoinPath(topology, "die_id"), die)) die = 0;
    const uint64_t bit = cpu < 64 ? (uint64_t{1} << cpu) : 0;
    cores[{package, die, core}] |= bit;
    packages[package] |= bit;
  }
  closedir(dir);
  for (const auto& c : cores) out.push_back({ProcessorRelationship::ProcessorCore, c.second});
  for (const auto& p : packages) out.push_back({ProcessorRelationship::ProcessorPackage, p.second});
  return !cores.empty();
}

void SetProcStatPath(const std::string& path) {
  std::lock_guard<std::mutex> hold(g_lock);
  g_procStat = path;
}

void SetSysfsCpuRoot(const std::string& folder) {
  std::lock_guard<std::mutex> hold(g_lock);
  g_sysfsCpu = folder;
}

}  // namespace plat::win
