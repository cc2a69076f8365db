#pragma once
// The wizard's record of one rating of the PC: filled by the benchmark engine
// or by the assessment path, shown by the result page, stored in the result
// file and the registry. Sixteen 32-bit words; speeds are pixels per
// millisecond.
#include <cstdint>

namespace speedrig {

struct BenchmarkResult {
  int32_t CaptureSpeed = 0;     // acceleration level 0, composition on
  int32_t CaptureSpeedOff = 0;  // acceleration level 5, composition off
  int32_t JpegEncodeSpeed = 0;  // per processor
  int32_t GetPixelSpeed = 0;    // single-pixel reads
  int32_t FpsSpeed = 0;         // capture and encode, level 0, composition on
  int32_t FpsSpeedOff = 0;      // the same, level 5, composition off
  int32_t CPULoading = 0;       // load of the first frame-rate test, scaled to 30 XGA frames per second
  int32_t CPULoadingOff = 0;    // the same for the second
  uint8_t CanStay = 0;          // 1: acceleration and composition may stay as they are
  uint8_t reserved[3] = {};
  int32_t RRW = -1;  // recommended size; -1, -1: the native resolution (the receiver decides)
  int32_t RRH = -1;
  int32_t SDW = 0;   // the display mode nearest to 800 x 600
  int32_t SDH = 0;
  int32_t CaptureCapacity = 0;  // "graphic card" score, 0 to 5
  int32_t EncodeCapacity = 0;   // "CPU" score, 0 to 5
  int32_t OverallCapacity = 0;  // the smaller of the two
};

static_assert(sizeof(BenchmarkResult) == 16 * 4, "BenchmarkResult is sixteen 32-bit words");

// Frames of 1024 x 768 per second at a speed in pixels per millisecond.
constexpr int64_t kXgaPixels = 1024 * 768;
inline int32_t XgaRate(int64_t speed) { return static_cast<int32_t>(speed * 1000 / kXgaPixels); }

}  // namespace speedrig
