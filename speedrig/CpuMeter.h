#pragma once
// The CPU meter of the frame-rate tests: the system's and this process's load,
// each averaged over the last five samples. Its sample state is process-wide and
// carries over from one frame-rate test to the next; samples closer together
// than the sample period return the cached averages.
//
// Samples are taken by the run thread only; the lock guards reading the
// averages and publishing a new sample, so other threads may read the
// published load at any time.
#include <cstdint>
#include <functional>

namespace speedrig {

// Where the meter reads its times. Times are file times (100 ns steps), the tick
// count milliseconds.
struct CpuMeterSources {
  // System idle, kernel (with idle) and user times; false counts them as 0.
  std::function<bool(uint64_t& idle, uint64_t& kernel, uint64_t& user)> systemTimes;
  std::function<bool(uint64_t& kernel, uint64_t& user)> processTimes;
  std::function<uint64_t()> wallClock;
  std::function<uint32_t()> tickCount;
};

// /proc/stat, getrusage and the real clocks.
CpuMeterSources RealCpuMeterSources();

// Sets the meter up for one frame-rate test and notes the tick count.
void CpuUsageInit();
// Takes a sample (or returns the cached averages within the sample period),
// publishes the system average and returns this process's average, in per cent
// of one processor.
int CpuUsageSample();
void CpuUsageTerm();
// The system load the last sample published, in per cent.
int CpuUsagePublished();

// Test seams: the sources (nullptr: /proc/stat, getrusage and the real clocks),
// the sample period (200 ms), and a meter as at process start.
void SetCpuMeterSources(const CpuMeterSources* sources);
void SetCpuSamplePeriod(uint32_t ms);
void ResetCpuMeter();

}  // namespace speedrig
