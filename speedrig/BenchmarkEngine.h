#pragma once
// The engine's steps, reachable by tests. One BenchmarkContext per run, on the
// running thread's stack; the run thread alone calls these. FPSTest starts one
// short-lived encode thread per frame and JpegTest one worker per processor;
// both join every thread they started before they return, so no thread reads
// a capture bitmap after its test.
#include <atomic>
#include <cstdint>

#include "Benchmark.h"
#include "BenchmarkLog.h"
#include "platform/gdi/Gdi.h"
#include "platform/pressel/Pressel.h"
#include "platform/win/Module.h"

namespace speedrig {

// Results of the display steps.
constexpr int kSwitchFailed = -3;           // SetDisplay refused (CaptureTest: after three attempts)
constexpr int kCompositionFailed = -4;      // SetComposition refused
constexpr int kCompositionReadBack = -5;    // composition reads back different
constexpr int kModeReadBack = -10;          // the mode or composition read back after the wait differs

// The published load of a frame-rate test that completed no frame or measured
// no speed: there is nothing to scale, so it counts as a fully loaded machine.
constexpr int kLoadWithoutFrames = 100;

// The bit count of the tests.
constexpr int kTestBits = 32;

// A library of the maker held by the process: the handle and whether this program loaded it.
struct LibraryModule {
  plat::win::ModuleHandle handle = nullptr;
  bool owned = false;
  ~LibraryModule();
};

struct GraboFunctions {
  bool (*QueryDisplaySetting)(int* level, int* width, int* height, int* bits) = nullptr;
  bool (*SetDisplay)(int level, int width, int height, int bits) = nullptr;
  int (*GetComposition)() = nullptr;
  bool (*SetComposition)(bool on) = nullptr;
  int (*SetBenchmarkSetting)(uint8_t a, uint8_t b, uint8_t c) = nullptr;
  // Not needed to measure; when the library lacks it the run restores what it changed itself.
  int (*RestoreAllDispSetting)() = nullptr;
};

struct PresselFunctions {
  PresselInitFn Pressel_Init = nullptr;
  PresselEncodeFn Pressel_Encode = nullptr;
  PresselCloseFn Pressel_Close = nullptr;
};

// One capture buffer: a DIB section of the test size.
struct CaptureFrame {
  plat::gdi::HBITMAP bitmap = nullptr;
  uint8_t* pixels = nullptr;
};

struct DisplaySetting {
  int width = 0;
  int height = 0;
  int bits = 0;
  int accel = 0;
  uint8_t composition = 0;  // 1 = on
};

struct BenchmarkContext {
  GraboFunctions grabo;      // all null when the capture library is not held
  PresselFunctions pressel;  // all null when the encoder is not held
  std::atomic<uint32_t> jpegSpeed{0};  // pixels per ms, summed over the JPEG workers

  plat::gdi::HDC screenDc = nullptr;
  plat::gdi::HDC memoryDc = nullptr;
  // The frame-rate test captures into the two frames in turn, so that a
  // capture never writes the frame an encode thread reads; frame 0 is the
  // bitmap selected at set-up.
  CaptureFrame frames[2];
  // The frame the last capture went into, which the JPEG workers encode.
  plat::gdi::HBITMAP bitmap = nullptr;
  uint8_t* pixels = nullptr;
  int frameWidth = 0;   // size of the capture bitmaps
  int frameHeight = 0;
  int frameBits = 0;

  DisplaySetting current;  // as last read
  DisplaySetting user;     // as read at the start, put back at the end
  bool haveUser = false;

  BenchmarkLogFile log;
  const StopFlag* stop = nullptr;
  EngineTimes times;

  bool Stopped() const { return stop != nullptr && stop->load(); }
  bool HaveGrabo() const { return grabo.QueryDisplaySetting != nullptr; }
  bool HavePressel() const { return pressel.Pressel_Init != nullptr; }
};

void BenchmarkInit(BenchmarkContext& ctx);
// The set-up both runs share: the record cleared, the display targets, the test
// policy, the device contexts and the two capture bitmaps of the test size,
// which it returns. 0, or the run's code for what is missing.
int BenchmarkSetUp(BenchmarkContext& ctx, BenchmarkResult& result, int& width, int& height);
// Releases the device contexts and the bitmaps and closes the log.
void BenchmarkCleanup(BenchmarkContext& ctx);
int BenchmarkRun(BenchmarkContext& ctx, BenchmarkResult& result);
int QuickBenchmarkRun(BenchmarkContext& ctx, BenchmarkResult& result);

void RefreshDisplaySetting(BenchmarkContext& ctx);
// The display mode of exactly this size, else the largest that fits by the
// smallest width-plus-height shortfall; false (size unchanged) without one.
bool FindNearestDisplayMode(int& width, int& height);
// The test size (1024 x 768, or 768 x 1024 on a portrait screen, or the nearest
// mode) and the mode nearest to 800 x 600, stored as SDW, SDH.
void DisplayTargets(BenchmarkContext& ctx, BenchmarkResult& result, int& testWidth, int& testHeight);
// The wait a switch from the current setting asks for, before composition.
uint32_t SwitchWaitMs(const BenchmarkContext& ctx, int width, int height, int bits, int accel);
int ChangeDisplayMode(BenchmarkContext& ctx, int width, int height, int bits, int accel, uint8_t composition);
// Puts the user's setting back, as noted at the start of the run.
void RestoreUserDisplay(BenchmarkContext& ctx);

bool CreateCaptureDib(BenchmarkContext& ctx, int width, int height, CaptureFrame& frame);
int CaptureTest(BenchmarkContext& ctx, int width, int height, int bits, int accel, uint8_t composition);
int FPSTest(BenchmarkContext& ctx, int width, int height, int bits, int accel, uint8_t composition);
// Encodes one captured frame; on the encode thread.
void EncodeFrame(BenchmarkContext& ctx, const uint8_t* pixels);
int GetPixelTest(BenchmarkContext& ctx);
uint32_t JpegTest(BenchmarkContext& ctx);
// One JPEG worker's work; on its own thread.
void JpegTestWorker(BenchmarkContext& ctx);

// The load the last frame-rate test published (0 in a fresh process); tests set it back.
int PublishedCpuLoad();
void ResetPublishedCpuLoad();

// The load FPSTest publishes for a sum of sampled system loads.
int ScaledCpuLoad(int64_t loadSum, int frames, int speed);

}  // namespace speedrig
