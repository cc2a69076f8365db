#include "BenchmarkEngine.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <future>
#include <memory>
#include <mutex>
#include <new>
#include <thread>
#include <vector>

#include "CpuMeter.h"
#include "Scores.h"
#include "platform/grabo/DisplayBackend.h"
#include "platform/win/LocalTime.h"
#include "platform/win/SystemInfo.h"

namespace speedrig {

namespace {

using namespace plat::gdi;

constexpr const char* kGraboModuleName = "GraboPP.dll";
constexpr const char* kPresselModuleName = "Pressel";
constexpr int kJpegQuality = 85;
constexpr int kJpegSubsampling = 420;
constexpr int kEncodeLastArgument = 1;
constexpr int kCaptureAttempts = 3;
constexpr int kPixelReadsPerUnit = 4032;
// 786432 x 30 / 1000: scales a load to what 30 XGA frames per second would cost.
constexpr double kLoadScale = 23592.96;
// How often a waiting run looks at the stop flag.
constexpr auto kStopPollStep = std::chrono::milliseconds(10);

std::mutex g_settingsLock;
EngineTimes g_times;
WaitFunction g_wait;

std::mutex g_moduleLock;
LibraryModule g_graboModule;
LibraryModule g_presselModule;

// The load the last frame-rate test published; 0 in a fresh process.
std::atomic<int> g_publishedLoad{0};

uint64_t NowMs() { return plat::win::MonotonicMs(); }

bool DefaultWait(uint32_t ms, const StopFlag* stop) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  for (;;) {
    if (stop != nullptr && stop->load()) return false;
    const auto now = std::chrono::steady_clock::now();
    if (now >= end) return true;
    std::this_thread::sleep_for(std::min<std::chrono::steady_clock::duration>(kStopPollStep, end - now));
  }
}

// false when the stop flag ended the wait.
bool Wait(const BenchmarkContext& ctx, uint32_t ms) {
  WaitFunction wait;
  {
    std::lock_guard<std::mutex> hold(g_settingsLock);
    wait = g_wait;
  }
  return wait ? wait(ms, ctx.stop) : DefaultWait(ms, ctx.stop);
}

template <typename F>
bool Bind(plat::win::ModuleHandle module, const char* name, F& out) {
  out = reinterpret_cast<F>(plat::win::GetProcAddress(module, name));
  return out != nullptr;
}

// Loads the module when it is not held yet and binds its functions; a missing
// function frees it again, so that the next run tries afresh.
template <typename Functions, typename BindAll>
void HoldModule(LibraryModule& module, const char* name, Functions& functions, BindAll bindAll) {
  std::lock_guard<std::mutex> hold(g_moduleLock);
  if (module.handle == nullptr) {
    module.handle = plat::win::LoadLibrary(name);
    module.owned = module.handle != nullptr;
  }
  if (module.handle == nullptr) return;
  Functions bound;
  if (bindAll(module.handle, bound)) {
    functions = bound;
    return;
  }
  if (module.owned) plat::win::FreeLibrary(module.handle);
  module.handle = nullptr;
  module.owned = false;
}

int64_t Speed(int64_t count, int width, int height, uint64_t elapsedMs) {
  return count * width * height / static_cast<int64_t>(std::max<uint64_t>(elapsedMs, 1));
}

void LogSetUp(BenchmarkContext& ctx, const char* test, int w, int h, int accel, uint8_t composition, int ret) {
  ctx.log.BenchmarkLog("%s W:%d H:%d B:%d Acc:%d Aero:%d Ret:%d %dfps", test, w, h, kTestBits, accel, composition, ret,
                       XgaRate(ret));
}

}  // namespace

int BenchmarkSetUp(BenchmarkContext& ctx, BenchmarkResult& result, int& width, int& height) {
  result = BenchmarkResult{};
  if (!ctx.HaveGrabo()) return kBenchmarkNoLibrary;
  DisplayTargets(ctx, result, width, height);
  ctx.grabo.SetBenchmarkSetting(kTestPolicy.a, kTestPolicy.b, kTestPolicy.c);
  ctx.screenDc = GetDC(nullptr);
  if (ctx.screenDc == nullptr) return kBenchmarkNoScreenDc;
  ctx.memoryDc = CreateCompatibleDC(ctx.screenDc);
  if (ctx.memoryDc == nullptr) return kBenchmarkNoMemoryDc;
  for (CaptureFrame& frame : ctx.frames) {
    if (!CreateCaptureDib(ctx, width, height, frame)) return kBenchmarkNoBitmap;
  }
  SelectObject(ctx.memoryDc, ctx.frames[0].bitmap);
  ctx.bitmap = ctx.frames[0].bitmap;
  ctx.pixels = ctx.frames[0].pixels;
  return 0;
}

namespace {

// A gate the JPEG workers wait at, so that they start together once all exist.
class StartGate {
 public:
  void Open() {
    {
      std::lock_guard<std::mutex> hold(m_lock);
      m_open = true;
    }
    m_cv.notify_all();
  }
  void Pass() {
    std::unique_lock<std::mutex> hold(m_lock);
    m_cv.wait(hold, [this] { return m_open; });
  }

 private:
  std::mutex m_lock;
  std::condition_variable m_cv;
  bool m_open = false;
};

// A capture test with its log line; false when the stop flag ended it.
bool CaptureStep(BenchmarkContext& ctx, int w, int h, int accel, uint8_t composition, int32_t& speed) {
  speed = CaptureTest(ctx, w, h, kTestBits, accel, composition);
  LogSetUp(ctx, "CaptureTest", w, h, accel, composition, speed);
  return !ctx.Stopped();
}

// A frame-rate test and the load it published, with their log lines; false when the stop flag ended it.
bool FrameRateStep(BenchmarkContext& ctx, int w, int h, int accel, uint8_t composition, int32_t& speed,
                   int32_t& load) {
  speed = FPSTest(ctx, w, h, kTestBits, accel, composition);
  LogSetUp(ctx, "FPSTest", w, h, accel, composition, speed);
  load = PublishedCpuLoad();
  ctx.log.BenchmarkLog("Loading:%d", load);
  return !ctx.Stopped();
}

int RunWith(BenchmarkResult& result, const StopFlag* stop, int (*run)(BenchmarkContext&, BenchmarkResult&)) {
  BenchmarkContext ctx;
  ctx.stop = stop;
  int ret;
  try {
    BenchmarkInit(ctx);
    ret = run(ctx, result);
  } catch (...) {
    ret = kBenchmarkAborted;
  }
  try {
    RestoreUserDisplay(ctx);
  } catch (...) {
  }
  BenchmarkCleanup(ctx);
  return ret;
}

}  // namespace

LibraryModule::~LibraryModule() {
  if (owned && handle != nullptr) plat::win::FreeLibrary(handle);
}

EngineTimes EngineTimes::Scaled(double factor) const {
  auto scale = [factor](uint32_t ms) -> uint32_t {
    if (ms == 0) return 0;
    return std::max<uint32_t>(1, static_cast<uint32_t>(ms * factor + 0.5));
  };
  EngineTimes t = *this;
  for (uint32_t* ms : {&t.captureMs, &t.fpsMs, &t.encodeWaitMs, &t.pixelMs, &t.jpegSleepMs, &t.jpegWorkerMs,
                       &t.jpegPollMs, &t.cpuSampleMs, &t.switchAccelMs, &t.switchModeMs, &t.switchCompositionMs}) {
    *ms = scale(*ms);
  }
  return t;  // jpegPolls is a count, not a time
}

void SetEngineTimes(const EngineTimes& times) {
  std::lock_guard<std::mutex> hold(g_settingsLock);
  g_times = times;
}

EngineTimes GetEngineTimes() {
  std::lock_guard<std::mutex> hold(g_settingsLock);
  return g_times;
}

void SetWaitFunction(WaitFunction wait) {
  std::lock_guard<std::mutex> hold(g_settingsLock);
  g_wait = std::move(wait);
}

void ResetLibraryModules() {
  std::lock_guard<std::mutex> hold(g_moduleLock);
  for (LibraryModule* m : {&g_graboModule, &g_presselModule}) {
    if (m->owned && m->handle != nullptr) plat::win::FreeLibrary(m->handle);
    m->handle = nullptr;
    m->owned = false;
  }
}

int PublishedCpuLoad() { return g_publishedLoad.load(); }
void ResetPublishedCpuLoad() { g_publishedLoad = 0; }

// --- run -------------------------------------------------------------------

void BenchmarkInit(BenchmarkContext& ctx) {
  ctx.log.OpenBenchmarkLog();
  ctx.log.BenchmarkLog("===================================");
  ctx.log.BenchmarkLog("Benchmark libray, Version 20101019-1.");
  ctx.screenDc = nullptr;
  ctx.memoryDc = nullptr;
  ctx.bitmap = nullptr;
  ctx.pixels = nullptr;
  ctx.times = GetEngineTimes();
  SetCpuSamplePeriod(ctx.times.cpuSampleMs);
  HoldModule(g_graboModule, kGraboModuleName, ctx.grabo, [](plat::win::ModuleHandle m, GraboFunctions& f) {
    bool ok = Bind(m, "QueryDisplaySetting", f.QueryDisplaySetting) && Bind(m, "SetDisplay", f.SetDisplay) &&
              Bind(m, "GetComposition", f.GetComposition) && Bind(m, "SetComposition", f.SetComposition) &&
              Bind(m, "SetBenchmarkSetting", f.SetBenchmarkSetting);
    Bind(m, "RestoreAllDispSetting", f.RestoreAllDispSetting);
    return ok;
  });
  HoldModule(g_presselModule, kPresselModuleName, ctx.pressel, [](plat::win::ModuleHandle m, PresselFunctions& f) {
    return Bind(m, "Pressel_Init", f.Pressel_Init) && Bind(m, "Pressel_Encode", f.Pressel_Encode) &&
           Bind(m, "Pressel_Close", f.Pressel_Close);
  });
}

void BenchmarkCleanup(BenchmarkContext& ctx) {
  if (ctx.memoryDc != nullptr) DeleteDC(ctx.memoryDc);
  ctx.memoryDc = nullptr;
  if (ctx.screenDc != nullptr) ReleaseDC(nullptr, ctx.screenDc);
  ctx.screenDc = nullptr;
  for (CaptureFrame& frame : ctx.frames) {
    if (frame.bitmap != nullptr) DeleteObject(frame.bitmap);
    frame = CaptureFrame{};
  }
  ctx.bitmap = nullptr;
  ctx.pixels = nullptr;
  ctx.log.CloseBenchmarkLog();
}

int BenchmarkRun(BenchmarkContext& ctx, BenchmarkResult& result) {
  int w = 0, h = 0;
  int ret = BenchmarkSetUp(ctx, result, w, h);
  if (ret != 0) return ret;
  if (!CaptureStep(ctx, w, h, 0, 1, result.CaptureSpeed) ||
      !FrameRateStep(ctx, w, h, 0, 1, result.FpsSpeed, result.CPULoading) ||
      !CaptureStep(ctx, w, h, 5, 0, result.CaptureSpeedOff) ||
      !FrameRateStep(ctx, w, h, 5, 0, result.FpsSpeedOff, result.CPULoadingOff)) {
    return kBenchmarkStopped;
  }
  result.GetPixelSpeed = GetPixelTest(ctx);
  ctx.log.BenchmarkLog("GetPixelTest Ret:%d", result.GetPixelSpeed);
  if (ctx.Stopped()) return kBenchmarkStopped;
  result.JpegEncodeSpeed = static_cast<int32_t>(JpegTest(ctx));
  ctx.log.BenchmarkLog("JpegTest W:%d H:%d B:%d Ret:%d %dfps", w, h, kTestBits, result.JpegEncodeSpeed,
                       XgaRate(result.JpegEncodeSpeed));
  if (ctx.Stopped()) return kBenchmarkStopped;

  CapturePolicy policy = kTestPolicy;
  if (result.CaptureSpeed >= 0 && result.CaptureSpeedOff >= 0 && result.JpegEncodeSpeed >= 0) {
    CalcBenchmarkScore(result);
    ctx.log.BenchmarkLog("Score:Capture=%d Encode=%d Overall=%d.", result.CaptureCapacity, result.EncodeCapacity,
                         result.OverallCapacity);
    policy = FullRunPolicy(result, IsWindows6OrLater());
  }
  SaveBenchmarkResult(result);
  return ctx.grabo.SetBenchmarkSetting(policy.a, policy.b, policy.c);
}

int QuickBenchmarkRun(BenchmarkContext& ctx, BenchmarkResult& result) {
  int w = 0, h = 0;
  int ret = BenchmarkSetUp(ctx, result, w, h);
  if (ret != 0) return ret;
  if (!FrameRateStep(ctx, w, h, 0, 1, result.FpsSpeed, result.CPULoading) ||
      !FrameRateStep(ctx, w, h, 5, 0, result.FpsSpeedOff, result.CPULoadingOff)) {
    return kBenchmarkStopped;
  }
  const CapturePolicy policy = ApplyQuickRunPolicy(result, IsWindows6OrLater());
  SaveBenchmarkResult(result);
  ctx.log.BenchmarkLog("RecommedSettingAR:%d", result.CanStay);
  return ctx.grabo.SetBenchmarkSetting(policy.a, policy.b, policy.c);
}

int DoBenchmark(BenchmarkResult& result, const StopFlag* stop) { return RunWith(result, stop, BenchmarkRun); }

int DoQuickBenchmark(BenchmarkResult& result, const StopFlag* stop) {
  return RunWith(result, stop, QuickBenchmarkRun);
}

// --- display ---------------------------------------------------------------

void RefreshDisplaySetting(BenchmarkContext& ctx) {
  DisplaySetting& s = ctx.current;
  ctx.grabo.QueryDisplaySetting(&s.accel, &s.width, &s.height, &s.bits);
  s.composition = IsWindows6OrLater() && ctx.grabo.GetComposition() != 0 ? 1 : 0;
}

bool FindNearestDisplayMode(int& width, int& height) {
  int bestW = 0, bestH = 0;
  bool found = false;
  long bound = static_cast<long>(width) + height;
  for (const plat::grabo::DisplayMode& m : plat::grabo::DisplayModes()) {
    if (m.width == width && m.height == height) return true;
    if (m.width > width || m.height > height) continue;
    const long shortfall = static_cast<long>(width - m.width) + (height - m.height);
    if (shortfall < bound) {  // the first of equal candidates wins
      bound = shortfall;
      bestW = m.width;
      bestH = m.height;
      found = true;
    }
  }
  if (!found) return false;
  width = bestW;
  height = bestH;
  return true;
}

void DisplayTargets(BenchmarkContext& ctx, BenchmarkResult& result, int& testWidth, int& testHeight) {
  RefreshDisplaySetting(ctx);
  if (!ctx.haveUser) {
    ctx.user = ctx.current;
    ctx.haveUser = true;
  }
  const bool portrait = ctx.current.width <= ctx.current.height;
  testWidth = portrait ? 768 : 1024;
  testHeight = portrait ? 1024 : 768;
  FindNearestDisplayMode(testWidth, testHeight);
  int sdw = portrait ? 600 : 800;
  int sdh = portrait ? 800 : 600;
  FindNearestDisplayMode(sdw, sdh);
  result.SDW = sdw;
  result.SDH = sdh;
}

uint32_t SwitchWaitMs(const BenchmarkContext& ctx, int width, int height, int bits, int accel) {
  const DisplaySetting& c = ctx.current;
  if (width != c.width || height != c.height || bits != c.bits) return ctx.times.switchModeMs;
  if (accel != c.accel) return ctx.times.switchAccelMs;
  return 0;
}

int ChangeDisplayMode(BenchmarkContext& ctx, int width, int height, int bits, int accel, uint8_t composition) {
  uint32_t wait = SwitchWaitMs(ctx, width, height, bits, accel);
  if (!ctx.grabo.SetDisplay(accel, width, height, bits)) return kSwitchFailed;
  const bool windows6 = IsWindows6OrLater();
  if (windows6 && ctx.current.composition != composition) {
    if (!ctx.grabo.SetComposition(composition != 0)) return kCompositionFailed;
    if (ctx.grabo.GetComposition() != composition) return kCompositionReadBack;
    wait += ctx.times.switchCompositionMs;
  }
  if (!Wait(ctx, wait)) return kBenchmarkStopped;
  RefreshDisplaySetting(ctx);
  const DisplaySetting& c = ctx.current;
  if (c.width != width || c.height != height || c.bits != bits) return kModeReadBack;
  if (windows6 && c.composition != composition) return kModeReadBack;
  return 0;
}

void RestoreUserDisplay(BenchmarkContext& ctx) {
  if (!ctx.haveUser || !ctx.HaveGrabo()) return;
  if (ctx.grabo.RestoreAllDispSetting != nullptr) ctx.grabo.RestoreAllDispSetting();
  RefreshDisplaySetting(ctx);
  const DisplaySetting& u = ctx.user;
  const DisplaySetting& c = ctx.current;
  if (c.width != u.width || c.height != u.height || c.bits != u.bits || c.accel != u.accel) {
    ctx.grabo.SetDisplay(u.accel, u.width, u.height, u.bits);
  }
  if (IsWindows6OrLater() && c.composition != u.composition) ctx.grabo.SetComposition(u.composition != 0);
  RefreshDisplaySetting(ctx);
}

// --- tests -----------------------------------------------------------------

bool CreateCaptureDib(BenchmarkContext& ctx, int width, int height, CaptureFrame& frame) {
  if (width == 0) width = GetDeviceCaps(ctx.screenDc, HORZRES);
  if (height == 0) height = GetDeviceCaps(ctx.screenDc, VERTRES);
  const int bits = GetDeviceCaps(ctx.screenDc, BITSPIXEL);
  BITMAPINFO info{};
  info.bmiHeader.biWidth = width;
  info.bmiHeader.biHeight = height;  // bottom-up asked; this platform keeps rows top-down
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = static_cast<uint16_t>(bits);
  info.bmiHeader.biCompression = BI_RGB;
  info.bmiHeader.biSizeImage = static_cast<uint32_t>(static_cast<int64_t>(width) * bits * height / 8);
  void* pixels = nullptr;
  HBITMAP bitmap = CreateDIBSection(ctx.screenDc, &info, DIB_RGB_COLORS, &pixels, nullptr, 0);
  if (bitmap == nullptr) return false;
  frame.bitmap = bitmap;
  frame.pixels = static_cast<uint8_t*>(pixels);
  ctx.frameWidth = width;
  ctx.frameHeight = height;
  ctx.frameBits = bits;
  return true;
}

int CaptureTest(BenchmarkContext& ctx, int width, int height, int bits, int accel, uint8_t composition) {
  int switched = kSwitchFailed;
  for (int attempt = 0; attempt < kCaptureAttempts; ++attempt) {
    switched = ChangeDisplayMode(ctx, width, height, bits, accel, composition);
    if (switched == 0 || switched == kBenchmarkStopped) break;
  }
  if (switched == kBenchmarkStopped) return kBenchmarkStopped;
  if (switched != 0) return kSwitchFailed;
  const uint64_t start = NowMs();
  int64_t count = 0;
  uint64_t elapsed = 0;
  do {
    if (BitBlt(ctx.memoryDc, 0, 0, width, height, ctx.screenDc, 0, 0, SRCCOPY | CAPTUREBLT)) ++count;
    elapsed = NowMs() - start;
  } while (elapsed <= ctx.times.captureMs && !ctx.Stopped());
  return static_cast<int>(Speed(count, width, height, elapsed));
}

int ScaledCpuLoad(int64_t loadSum, int frames, int speed) {
  if (frames <= 0 || speed <= 0) return kLoadWithoutFrames;
  return static_cast<int>(static_cast<double>(loadSum) * kLoadScale / frames / speed);
}

int FPSTest(BenchmarkContext& ctx, int width, int height, int bits, int accel, uint8_t composition) {
  CpuUsageInit();
  struct MeterTerm {
    ~MeterTerm() { CpuUsageTerm(); }
  } term;
  if (!ctx.HavePressel()) return 0;
  const int switched = ChangeDisplayMode(ctx, width, height, bits, accel, composition);
  if (switched == kBenchmarkStopped) return kBenchmarkStopped;
  if (switched != 0) return kSwitchFailed;

  // encoders[i] encodes frames[i]. A future's wait, or its destructor, joins its thread.
  std::future<void> encoders[2];
  const std::chrono::milliseconds encodeWait(ctx.times.encodeWaitMs);
  int frames = 0;
  int64_t loadSum = 0;
  int current = 0;
  const uint64_t start = NowMs();
  uint64_t elapsed = 0;
  while ((elapsed = NowMs() - start) <= ctx.times.fpsMs) {
    // An encode that outlasted its wait still reads this frame: the capture waits for it.
    if (encoders[current].valid()) encoders[current].wait();
    CaptureFrame& frame = ctx.frames[current];
    SelectObject(ctx.memoryDc, frame.bitmap);
    BitBlt(ctx.memoryDc, 0, 0, width, height, ctx.screenDc, 0, 0, SRCCOPY | CAPTUREBLT);
    ctx.bitmap = frame.bitmap;
    ctx.pixels = frame.pixels;
    std::future<void>& previous = encoders[1 - current];
    if (previous.valid()) {
      previous.wait_for(encodeWait);
      ++frames;
    }
    elapsed = NowMs() - start;
    if (elapsed > ctx.times.fpsMs || ctx.Stopped()) break;
    try {
      const uint8_t* pixels = frame.pixels;
      encoders[current] = std::async(std::launch::async, [&ctx, pixels] { EncodeFrame(ctx, pixels); });
    } catch (...) {
      encoders[current] = std::future<void>();  // no thread: this frame is not encoded
    }
    CpuUsageSample();
    loadSum += CpuUsagePublished();
    current = 1 - current;
  }
  // The encode still running is waited for but not counted; then every thread is joined.
  for (std::future<void>& encoder : encoders) {
    if (encoder.valid()) encoder.wait_for(encodeWait);
  }
  for (std::future<void>& encoder : encoders) {
    if (encoder.valid()) encoder.wait();
  }
  const int speed = static_cast<int>(Speed(frames, width, height, elapsed));
  g_publishedLoad = ScaledCpuLoad(loadSum, frames, speed);
  return speed;
}

void EncodeFrame(BenchmarkContext& ctx, const uint8_t* pixels) {
  const int w = ctx.frameWidth, h = ctx.frameHeight;
  const size_t capacity = static_cast<size_t>(w) * static_cast<size_t>(h) * 2;
  std::unique_ptr<uint8_t[]> output(new (std::nothrow) uint8_t[capacity]);
  if (!output) {
    ctx.log.BenchmarkLog("Alloc error W:%d H:%d ", w, h);
    return;
  }
  PresselHandle encoder = ctx.pressel.Pressel_Init();
  if (encoder == nullptr) {
    ctx.log.BenchmarkLog("Pressel init error.");
    return;
  }
  uint32_t length = static_cast<uint32_t>(capacity);  // our encoder reads it as the capacity
  ctx.pressel.Pressel_Encode(encoder, output.get(), &length, pixels, w, h, ctx.frameBits, kJpegQuality,
                             kJpegSubsampling, kEncodeLastArgument);
  output.reset();
  ctx.pressel.Pressel_Close(encoder);
}

int GetPixelTest(BenchmarkContext& ctx) {
  const bool windows6 = IsWindows6OrLater();
  const uint64_t start = NowMs();
  int64_t count = 0;
  while (NowMs() - start < ctx.times.pixelMs && !ctx.Stopped()) {
    if (windows6) {
      BitBlt(ctx.memoryDc, 0, 0, 1, 1, ctx.screenDc, 0, 0, SRCCOPY);
    } else {
      GetPixel(ctx.screenDc, 0, 0);
    }
    ++count;
  }
  return static_cast<int>(count / kPixelReadsPerUnit);
}

uint32_t JpegTest(BenchmarkContext& ctx) {
  // Without the encoder there is nothing the workers could call.
  if (!ctx.HavePressel()) return 0;
  const int n = plat::win::GetProcessorCount();
  struct Worker {
    std::thread thread;
    std::atomic<bool> done{false};
  };
  std::vector<std::unique_ptr<Worker>> workers;
  StartGate gate;
  ctx.jpegSpeed = 0;
  // Joins every worker before the bitmap can go, also when leaving early.
  struct JoinAll {
    std::vector<std::unique_ptr<Worker>>& workers;
    StartGate& gate;
    ~JoinAll() {
      gate.Open();
      for (auto& w : workers) {
        if (w->thread.joinable()) w->thread.join();
      }
    }
  } joinAll{workers, gate};
  for (int i = 0; i < n; ++i) {
    auto worker = std::make_unique<Worker>();
    Worker* self = worker.get();
    try {
      worker->thread = std::thread([&ctx, &gate, self] {
        gate.Pass();
        JpegTestWorker(ctx);
        self->done = true;
      });
    } catch (...) {
      continue;  // a worker that cannot be made adds nothing
    }
    workers.push_back(std::move(worker));
  }
  gate.Open();
  if (Wait(ctx, ctx.times.jpegSleepMs)) {
    for (auto& w : workers) {
      for (uint32_t polls = 0; !w->done && polls < ctx.times.jpegPolls; ++polls) {
        if (!Wait(ctx, ctx.times.jpegPollMs)) break;
      }
    }
  }
  for (auto& w : workers) {
    if (w->thread.joinable()) w->thread.join();
  }
  return ctx.jpegSpeed.load() / static_cast<uint32_t>(n);
}

void JpegTestWorker(BenchmarkContext& ctx) {
  PresselHandle encoder = ctx.pressel.Pressel_Init();
  if (encoder == nullptr) return;
  const int w = ctx.frameWidth, h = ctx.frameHeight;
  const size_t capacity = static_cast<size_t>(w) * static_cast<size_t>(h) * 2;
  std::unique_ptr<uint8_t[]> output(new (std::nothrow) uint8_t[capacity]);
  if (!output) {
    ctx.pressel.Pressel_Close(encoder);
    return;
  }
  const uint64_t start = NowMs();
  int64_t count = 0;
  uint64_t elapsed = 0;
  do {
    uint32_t length = static_cast<uint32_t>(capacity);
    ctx.pressel.Pressel_Encode(encoder, output.get(), &length, ctx.pixels, w, h, ctx.frameBits, kJpegQuality,
                               kJpegSubsampling, kEncodeLastArgument);
    ++count;
    elapsed = NowMs() - start;
  } while (elapsed <= ctx.times.jpegWorkerMs && !ctx.Stopped());
  ctx.pressel.Pressel_Close(encoder);
  ctx.jpegSpeed += static_cast<uint32_t>(Speed(count, w, h, elapsed));
}

}  // namespace speedrig
