#pragma once
// Scores from the measurements of a run, the capture policy handed to the
// capture library, and the registry record of the last run.
//
// The encode score's thresholds come from ".\Benchmark.ini" (current folder,
// section "Benchmark"), read again at every scoring; missing keys give the
// defaults and text that is not a number gives 0, as the C library's atoi.
// Pure functions beside the ones that read files, so that tables reach them.
#include <cstdint>
#include <string>

#include "BenchmarkResult.h"

namespace speedrig {

constexpr const char* kBenchmarkIniFile = "./Benchmark.ini";
constexpr const char* kBenchmarkIniSection = "Benchmark";

// Thresholds of the encode score by level (index 1 to 5; 0 unused).
struct ScoreThresholds {
  int fps[6] = {0, 0, 15, 30, 30, 30};
  int load[6] = {0, 100, 50, 30, 20, 10};
};

ScoreThresholds ReadScoreThresholds(const std::string& iniPath = kBenchmarkIniFile);

// True on Windows 6.0 (Vista) and later, which this platform reports by
// default; decides the composition paths, the capture score and the policy.
bool IsWindows6OrLater();

// The estimated CPU load in per cent of encoding 30 XGA frames per second on all processors.
int EstimatedEncodeLoad(int32_t jpegEncodeSpeed, int processors);

// Fills CanStay, RRW, RRH and the three scores from a full run's measurements.
void CalcBenchmarkScore(BenchmarkResult& result, const ScoreThresholds& thresholds, int processors,
                        bool windows6OrLater);
// The same with the thresholds file, this process's processors and the reported Windows version.
void CalcBenchmarkScore(BenchmarkResult& result);

// The capture library's policy: turn acceleration off while capturing (a),
// turn composition off (b), full-screen capture slow while pixel reads are fast (c).
struct CapturePolicy {
  uint8_t a = 1;
  uint8_t b = 1;
  uint8_t c = 0;
  bool operator==(const CapturePolicy& o) const { return a == o.a && b == o.b && c == o.c; }
};
// In force while the tests run, and after a run that could not be scored.
constexpr CapturePolicy kTestPolicy{1, 1, 0};

CapturePolicy FullRunPolicy(const BenchmarkResult& scored, bool windows6OrLater);
// The quick run's CanStay, recommendation and policy, set in its own record.
CapturePolicy ApplyQuickRunPolicy(BenchmarkResult& quick, bool windows6OrLater);

// The registry record: HKEY_CURRENT_USER\Software\QUELT\Grabo.
constexpr const wchar_t* kBenchmarkRegistryKey = L"Software\\QUELT\\Grabo";
// Writes the ten values in order and stops at the first write that fails; true when all were written.
bool SaveBenchmarkResult(const BenchmarkResult& result);

}  // namespace speedrig
