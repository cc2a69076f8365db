#include "CpuMeter.h"

#include <mutex>

#include "platform/win/SystemInfo.h"

namespace speedrig {

namespace {

constexpr uint32_t kDefaultSamplePeriodMs = 200;
constexpr int kRingSize = 5;

}  // namespace

CpuMeterSources RealCpuMeterSources() {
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

namespace {

struct Times {
  uint64_t wall = 0, idle = 0, kernel = 0, user = 0, processKernel = 0, processUser = 0;
};

// What the meter has sampled; a fresh one is the meter at process start.
struct Samples {
  bool sampled = false;
  uint32_t lastTick = 0;
  Times previous;
  int systemRing[kRingSize] = {};
  int processRing[kRingSize] = {};
  unsigned samples = 0;
  int filled = 0;
  int systemAverage = 0;
  int processAverage = 0;
  int published = 0;
};

struct Meter : Samples {
  std::mutex lock;
  CpuMeterSources sources = RealCpuMeterSources();
  uint32_t samplePeriod = kDefaultSamplePeriodMs;
};

Meter& TheMeter() {
  static Meter meter;
  return meter;
}

Times ReadTimes(const CpuMeterSources& s) {
  Times t;
  t.wall = s.wallClock();
  if (!s.systemTimes(t.idle, t.kernel, t.user)) t.idle = t.kernel = t.user = 0;
  if (!s.processTimes(t.processKernel, t.processUser)) t.processKernel = t.processUser = 0;
  return t;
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
  const uint32_t tick = m.sources.tickCount();
  if (((tick - m.lastTick) & 0x7FFFFFFF) <= m.samplePeriod) {
    m.published = m.systemAverage;
    return m.processAverage;
  }
  const Times now = ReadTimes(m.sources);
  if (!m.sampled) {
    m.sampled = true;
    m.previous = now;
    m.systemAverage = m.processAverage = 0;
    m.published = 0;
    m.lastTick = tick;
    return 0;
  }
  const Times& was = m.previous;
  const uint64_t elapsed = Delta(now.wall, was.wall);
  const uint64_t total = Delta(now.kernel, was.kernel) + Delta(now.user, was.user);
  const uint64_t idled = Delta(now.idle, was.idle);
  const int systemLoad = total == 0 || idled > total ? 0 : static_cast<int>((total - idled) * 100 / total);
  const uint64_t processBusy = Delta(now.processKernel, was.processKernel) + Delta(now.processUser, was.processUser);
  const int processLoad = elapsed == 0 ? 0 : static_cast<int>(processBusy * 100 / elapsed);
  m.previous = now;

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
  m.lastTick = tick;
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
  m.sources = sources != nullptr ? *sources : RealCpuMeterSources();
}

void SetCpuSamplePeriod(uint32_t ms) {
  Meter& m = TheMeter();
  std::lock_guard<std::mutex> hold(m.lock);
  m.samplePeriod = ms;
}

void ResetCpuMeter() {
  Meter& m = TheMeter();
  std::lock_guard<std::mutex> hold(m.lock);
  static_cast<Samples&>(m) = Samples();
}

}  // namespace speedrig
