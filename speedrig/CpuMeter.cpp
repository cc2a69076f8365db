#include "CpuMeter.h"

#include <mutex>

#include "platform/win/SystemInfo.h"

namespace speedrig {

namespace {

constexpr uint32_t kDefaultSamplePeriodMs = 200;
constexpr int kRingSize = 5;

CpuMeterSources RealSources() {
  CpuMeterSources s;
  s.systemTimes = [](uint64_t& idle, uint64_t& kernel, uint64_t& user) {
    plat::win::SystemTimes t;
    if (!plat::win::GetSystemTimes(t)) return false;
    idle = t.idle;
    kernel = t.kernel;
    user = t.user;
    return true;
  };
  s.processTimes = [](uint64_t& kernel, uint64_t& user) { return plat::win::GetProcessTimes(kernel, user); };
  s.wallClock = [] { return plat::win::GetSystemTimeAsFileTime(); };
  s.tickCount = [] { return plat::win::GetTickCount(); };
  return s;
}

struct Meter {
  std::mutex lock;
  CpuMeterSources sources = RealSources();
  uint32_t samplePeriod = kDefaultSamplePeriodMs;
  bool sampled = false;
  uint32_t lastTick = 0;
  uint64_t wall = 0, idle = 0, kernel = 0, user = 0, processKernel = 0, processUser = 0;
  int systemRing[kRingSize] = {};
  int processRing[kRingSize] = {};
  unsigned samples = 0;
  int filled = 0;
  int systemAverage = 0;
  int processAverage = 0;
  int published = 0;
};

Meter& TheMeter() {
  static Meter meter;
  return meter;
}

void ReadTimes(const CpuMeterSources& s, uint64_t& idle, uint64_t& kernel, uint64_t& user, uint64_t& pKernel,
               uint64_t& pUser) {
  if (!s.systemTimes(idle, kernel, user)) idle = kernel = user = 0;
  if (!s.processTimes(pKernel, pUser)) pKernel = pUser = 0;
}

// Linux may report a counter a little lower than before (the I/O wait part of
// the idle time is known to): such a step counts as no time, never as a wrap.
uint64_t Delta(uint64_t now, uint64_t before) { return now > before ? now - before : 0; }

}  // namespace

void CpuUsageInit() {
  Meter& m = TheMeter();
  std::lock_guard<std::mutex> hold(m.lock);
  m.lastTick = m.sources.tickCount();
}

int CpuUsageSample() {
  Meter& m = TheMeter();
  std::lock_guard<std::mutex> hold(m.lock);
  const uint32_t now = m.sources.tickCount();
  if (((now - m.lastTick) & 0x7FFFFFFF) <= m.samplePeriod) {
    m.published = m.systemAverage;
    return m.processAverage;
  }
  const uint64_t wall = m.sources.wallClock();
  uint64_t idle = 0, kernel = 0, user = 0, pKernel = 0, pUser = 0;
  ReadTimes(m.sources, idle, kernel, user, pKernel, pUser);
  if (!m.sampled) {
    m.sampled = true;
    m.wall = wall;
    m.idle = idle;
    m.kernel = kernel;
    m.user = user;
    m.processKernel = pKernel;
    m.processUser = pUser;
    m.systemAverage = m.processAverage = 0;
    m.published = 0;
    m.lastTick = now;
    return 0;
  }
  const uint64_t elapsed = Delta(wall, m.wall);
  const uint64_t total = Delta(kernel, m.kernel) + Delta(user, m.user);
  const uint64_t idled = Delta(idle, m.idle);
  const int systemLoad = total == 0 || idled > total ? 0 : static_cast<int>((total - idled) * 100 / total);
  const uint64_t processBusy = Delta(pKernel, m.processKernel) + Delta(pUser, m.processUser);
  const int processLoad = elapsed == 0 ? 0 : static_cast<int>(processBusy * 100 / elapsed);
  m.wall = wall;
  m.idle = idle;
  m.kernel = kernel;
  m.user = user;
  m.processKernel = pKernel;
  m.processUser = pUser;

  const unsigned slot = m.samples % kRingSize;
  m.systemRing[slot] = systemLoad;
  m.processRing[slot] = processLoad;
  ++m.samples;
  if (m.filled < kRingSize) ++m.filled;
  int systemSum = 0, processSum = 0;
  for (int i = 0; i < m.filled; ++i) {
    systemSum += m.systemRing[i];
    processSum += m.processRing[i];
  }
  m.systemAverage = systemSum / m.filled;
  m.processAverage = processSum / m.filled;
  m.published = m.systemAverage;
  m.lastTick = now;
  return m.processAverage;
}

void CpuUsageTerm() {}

int CpuUsagePublished() {
  Meter& m = TheMeter();
  std::lock_guard<std::mutex> hold(m.lock);
  return m.published;
}

void SetCpuMeterSources(const CpuMeterSources* sources) {
  Meter& m = TheMeter();
  std::lock_guard<std::mutex> hold(m.lock);
  m.sources = sources != nullptr ? *sources : RealSources();
}

void SetCpuSamplePeriod(uint32_t ms) {
  Meter& m = TheMeter();
  std::lock_guard<std::mutex> hold(m.lock);
  m.samplePeriod = ms;
}

void ResetCpuMeter() {
  Meter& m = TheMeter();
  std::lock_guard<std::mutex> hold(m.lock);
  CpuMeterSources sources = std::move(m.sources);
  const uint32_t period = m.samplePeriod;
  m.sampled = false;
  m.lastTick = 0;
  m.wall = m.idle = m.kernel = m.user = m.processKernel = m.processUser = 0;
  for (int i = 0; i < kRingSize; ++i) m.systemRing[i] = m.processRing[i] = 0;
  m.samples = 0;
  m.filled = 0;
  m.systemAverage = m.processAverage = m.published = 0;
  m.sources = std::move(sources);
  m.samplePeriod = period;
}

}  // namespace speedrig
