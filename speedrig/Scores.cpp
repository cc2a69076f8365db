#include "Scores.h"

#include <algorithm>
#include <cstdlib>

#include "platform/win/OsVersion.h"
#include "platform/win/Profile.h"
#include "platform/win/Registry.h"
#include "platform/win/SystemInfo.h"

namespace speedrig {

namespace {

constexpr size_t kThresholdBufferChars = 128;
// The encode score's margin: a level's rates must be met with 30 % to spare.
constexpr double kScoreMargin = 1.3;
// The estimate when the JPEG speed gives no frame rate to divide by.
constexpr int kEstimateWithoutSpeed = 3000;

struct ThresholdKey {
  const char* key;
  const char* fallback;
  int level;
  bool fps;
};

const ThresholdKey kThresholdKeys[] = {
    {"BenchmarkScore.FPS2", "15", 2, true},        {"BenchmarkScore.FPS3", "30", 3, true},
    {"BenchmarkScore.FPS4", "30", 4, true},        {"BenchmarkScore.FPS5", "30", 5, true},
    {"BenchmarkScore.CPULoading2", "50", 2, false}, {"BenchmarkScore.CPULoading3", "30", 3, false},
    {"BenchmarkScore.CPULoading4", "20", 4, false}, {"BenchmarkScore.CPULoading5", "10", 5, false},
};

int CaptureScore(const BenchmarkResult& r, int off, bool windows6OrLater) {
  if (r.CanStay == 1) {
    if (windows6OrLater) return r.CaptureSpeed < 30 ? 4 : 5;
    return off < 400 ? 4 : 5;
  }
  if (windows6OrLater && off >= 400) return 4;
  if (off >= 250) return 3;
  if (off >= 100) return 2;
  return 1;
}

}  // namespace

ScoreThresholds ReadScoreThresholds(const std::string& iniPath) {
  ScoreThresholds t;
  for (const ThresholdKey& k : kThresholdKeys) {
    const std::string text =
        plat::win::GetPrivateProfileStringA(kBenchmarkIniSection, k.key, k.fallback, iniPath, kThresholdBufferChars);
    const int value = std::atoi(text.c_str());
    (k.fps ? t.fps : t.load)[k.level] = value;
  }
  return t;
}

bool IsWindows6OrLater() {
  plat::win::OsVersionInfo v;
  return plat::win::GetVersionEx(v) && v.major >= 6;
}

int EstimatedEncodeLoad(int32_t jpegEncodeSpeed, int processors) {
  const int32_t enc = XgaRate(jpegEncodeSpeed);
  // A speed below one XGA frame per second has no rate to divide by: it counts as no speed.
  if (jpegEncodeSpeed == 0 || enc <= 0 || processors <= 0) return kEstimateWithoutSpeed;
  return static_cast<int>(3000.0 / enc / processors);
}

void CalcBenchmarkScore(BenchmarkResult& r, const ScoreThresholds& t, int processors, bool windows6OrLater) {
  const int32_t enc = XgaRate(r.JpegEncodeSpeed);
  const int32_t off = XgaRate(r.CaptureSpeedOff);
  const int est = EstimatedEncodeLoad(r.JpegEncodeSpeed, processors);
  r.CanStay = (r.CPULoading > r.CPULoadingOff + 5 && r.CPULoading > 40) ? 0 : 1;
  if (r.CPULoadingOff < 50) {
    r.RRW = r.RRH = -1;
  } else {
    r.RRW = r.SDW;
    r.RRH = r.SDH;
  }
  r.CaptureCapacity = CaptureScore(r, off, windows6OrLater);
  // A later level that passes overrides an earlier one; a failing level does not stop the next.
  for (int k = 1; k <= 5; ++k) {
    if (enc >= kScoreMargin * t.fps[k] && kScoreMargin * est <= t.load[k]) r.EncodeCapacity = k;
  }
  r.OverallCapacity = std::min(r.EncodeCapacity, r.CaptureCapacity);
}

void CalcBenchmarkScore(BenchmarkResult& result) {
  CalcBenchmarkScore(result, ReadScoreThresholds(), plat::win::GetProcessorCount(), IsWindows6OrLater());
}

CapturePolicy FullRunPolicy(const BenchmarkResult& r, bool windows6OrLater) {
  CapturePolicy p;
  p.c = (r.CaptureSpeed < 150 && r.CaptureSpeedOff < 150 && r.GetPixelSpeed > 150) ? 1 : 0;
  if (windows6OrLater) {
    p.a = 0;
    p.b = r.CanStay == 0 ? 1 : 0;
  } else {
    p.a = r.CanStay == 0 ? 1 : 0;
    p.b = 0;
  }
  return p;
}

CapturePolicy ApplyQuickRunPolicy(BenchmarkResult& q, bool windows6OrLater) {
  q.CanStay = 0;
  if (q.CPULoadingOff < 50) {
    q.RRW = q.RRH = -1;
  } else {
    q.RRW = q.SDW;
    q.RRH = q.SDH;
  }
  return windows6OrLater ? CapturePolicy{0, 1, 0} : CapturePolicy{1, 0, 0};
}

bool SaveBenchmarkResult(const BenchmarkResult& r) {
  using plat::win::RegistryRoot;
  if (!plat::win::RegistryCreateKey(RegistryRoot::CurrentUser, kBenchmarkRegistryKey)) return false;
  const struct {
    const wchar_t* name;
    int32_t value;
  } values[] = {
      {L"IsBenchmarked", 1},
      {L"CaptureSpeed", r.CaptureSpeed},
      {L"CaptureSpeedOff", r.CaptureSpeedOff},
      {L"GetPixelSpeed", r.GetPixelSpeed},
      {L"JpegEncodeSpeed", r.JpegEncodeSpeed},
      {L"CPULoading", r.CPULoading},
      {L"CPULoadingOff", r.CPULoadingOff},
      {L"Score.CaptureCapacity", r.CaptureCapacity},
      {L"Score.EncodeCapacity", r.EncodeCapacity},
      {L"Score.OverallCapacity", r.OverallCapacity},
  };
  for (const auto& v : values) {
    if (!plat::win::RegistrySetDword(RegistryRoot::CurrentUser, kBenchmarkRegistryKey, v.name,
                                     static_cast<uint32_t>(v.value))) {
      return false;
    }
  }
  return true;
}

}  // namespace speedrig
