#pragma once
// The benchmark engine's entry points, for the wizard.
//
// DoBenchmark (the full run: capture and frame-rate tests in two display
// set-ups, pixel reads, JPEG encoding on every processor, then scoring) runs on
// the wizard's full-benchmark thread; DoQuickBenchmark (the two frame-rate
// tests) on its quick-test thread. Each fills the record it is given, which no
// other thread may touch until it returns. The wizard may set the stop flag at
// any time from any thread: the run then ends at the next test or wait, after
// joining its threads; a stopped run scores and stores nothing. Every run ends
// with the user's display mode, acceleration and composition put back.
//
// The capture library ("GraboPP.dll") and the encoder ("Pressel") are loaded by
// name from the program folder at the first run and kept for the process.
#include <atomic>
#include <cstdint>
#include <functional>

#include "BenchmarkResult.h"

namespace speedrig {

// Results of a run besides the capture library's SetBenchmarkSetting result (0 on success).
constexpr int kBenchmarkNoLibrary = -1;    // capture library or one of its functions missing
constexpr int kBenchmarkNoScreenDc = -2;   // the screen cannot be opened
constexpr int kBenchmarkNoMemoryDc = -3;
constexpr int kBenchmarkNoBitmap = -4;     // the capture bitmaps cannot be made
constexpr int kBenchmarkStopped = -20;     // the stop flag ended the run
constexpr int kBenchmarkAborted = -21;     // an unexpected failure (an exception) ended it

using StopFlag = std::atomic<bool>;

int DoBenchmark(BenchmarkResult& result, const StopFlag* stop = nullptr);
int DoQuickBenchmark(BenchmarkResult& result, const StopFlag* stop = nullptr);

// How long each test measures and each display switch waits, in milliseconds.
// Tests scale them down; the wizard keeps the defaults.
struct EngineTimes {
  uint32_t captureMs = 5000;          // each capture test
  uint32_t fpsMs = 5000;              // each frame-rate test
  uint32_t encodeWaitMs = 10000;      // the longest wait for one frame's encode
  uint32_t pixelMs = 3000;            // the pixel-read test
  uint32_t jpegSleepMs = 5500;        // the run thread's sleep while the JPEG workers encode
  uint32_t jpegWorkerMs = 5000;       // each JPEG worker
  uint32_t jpegPollMs = 100;          // the poll of each worker's end afterwards
  uint32_t jpegPolls = 75;            // polls per worker
  uint32_t cpuSampleMs = 200;         // the CPU meter's sample period
  uint32_t switchAccelMs = 3000;      // settling after an acceleration change
  uint32_t switchModeMs = 10000;      // after a change of size or bits
  uint32_t switchCompositionMs = 3000;  // added for a composition change

  // Every time multiplied by factor (at least 1 ms where the default is not 0).
  EngineTimes Scaled(double factor) const;
};

void SetEngineTimes(const EngineTimes& times);
EngineTimes GetEngineTimes();

// Test seam: how the engine waits for a display switch to settle and for the
// JPEG workers. The default sleeps in short steps and returns false as soon as
// the stop flag is set. nullptr goes back to it.
using WaitFunction = std::function<bool(uint32_t ms, const StopFlag* stop)>;
void SetWaitFunction(WaitFunction wait);

// Test seam: frees the two libraries if this program loaded them, so that the
// next run loads them again (for example from another program folder).
void ResetLibraryModules();

}  // namespace speedrig
