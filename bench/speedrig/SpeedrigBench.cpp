// The benchmark engine's own figures at 1024 x 768 on a private Xvfb, each
// beside its baseline in the same run: the capture test against a bare
// XShmGetImage loop of the same frame, the pixel test against bare 1 x 1
// XShmGetImage reads, and one JPEG worker against TurboJPEG alone encoding the
// same frame with the same settings. Each figure and its baseline are measured
// in turn over the same wall time, seven times; the medians of the figures and
// of the ratios (goal: within 10 %) are printed. Figures only.
#include <benchmark/benchmark.h>
#include <sys/ipc.h>
#include <sys/shm.h>
#include <turbojpeg.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>

#include "../../tests/support/TempDir.h"
#include "../../tests/support/XvfbServer.h"
#include "BenchmarkEngine.h"
#include "platform/win/LocalTime.h"
#include "platform/win/Module.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>

namespace {

constexpr int kW = 1024;
constexpr int kH = 768;
constexpr uint32_t kMeasureMs = 1500;
// The pixel test counts in units of 4032 reads: over its own 3 s a unit is
// about 1300 reads per second, fine enough for a 10 % goal.
constexpr uint32_t kPixelMs = 3000;
constexpr int kRepetitions = 7;

// The engine's context as a run sets it up, once for the whole program.
struct Engine {
  speedrig::BenchmarkContext ctx;
  bool ok = false;
  Engine() {
    speedrig::BenchmarkInit(ctx);
    speedrig::BenchmarkResult ignored;
    int w = 0, h = 0;
    ok = speedrig::BenchmarkSetUp(ctx, ignored, w, h) == 0 && w == kW && h == kH && ctx.HavePressel();
    speedrig::EngineTimes t;
    t.captureMs = t.jpegWorkerMs = kMeasureMs;
    t.pixelMs = kPixelMs;
    ctx.times = t;
  }
  ~Engine() { speedrig::BenchmarkCleanup(ctx); }
};
Engine* g_engine = nullptr;

// A bare shared-memory image of the root, made the plain Xlib way.
struct BareShm {
  Display* dpy = XOpenDisplay(nullptr);
  XShmSegmentInfo info{};
  XImage* img = nullptr;
  BareShm(int w, int h) {
    img = XShmCreateImage(dpy, DefaultVisual(dpy, 0), static_cast<unsigned>(DefaultDepth(dpy, 0)), ZPixmap, nullptr,
                          &info, static_cast<unsigned>(w), static_cast<unsigned>(h));
    info.shmid = shmget(IPC_PRIVATE, static_cast<size_t>(img->bytes_per_line) * static_cast<size_t>(h), IPC_CREAT | 0600);
    info.shmaddr = img->data = static_cast<char*>(shmat(info.shmid, nullptr, 0));
    XShmAttach(dpy, &info);
    XSync(dpy, False);
    shmctl(info.shmid, IPC_RMID, nullptr);
  }
  ~BareShm() {
    XShmDetach(dpy, &info);
    XDestroyImage(img);
    shmdt(info.shmaddr);
    XCloseDisplay(dpy);
  }
  // Grabs for the measuring time; grabs per second.
  double Rate(uint32_t measureMs = kMeasureMs) {
    const uint64_t start = plat::win::MonotonicMs();
    uint64_t elapsed = 0;
    long n = 0;
    do {
      XShmGetImage(dpy, DefaultRootWindow(dpy), img, 0, 0, AllPlanes);
      ++n;
      elapsed = plat::win::MonotonicMs() - start;
    } while (elapsed <= measureMs);
    return n * 1000.0 / static_cast<double>(elapsed);
  }
};

void Skip(benchmark::State& state) { state.SkipWithError("the engine could not be set up"); }

// TurboJPEG with the encoder's settings (quality 85, 4:2:0, fast DCT, into a
// buffer of the worst-case size) on the frame the engine's workers encode;
// frames per second.
double TurboJpegRate(const uint8_t* pixels) {
  tjhandle tj = tjInitCompress();
  const unsigned long capacity = tjBufSize(kW, kH, TJSAMP_420);
  unsigned char* out = tjAlloc(static_cast<int>(capacity));
  const uint64_t start = plat::win::MonotonicMs();
  uint64_t elapsed = 0;
  long n = 0;
  do {
    unsigned long size = capacity;
    tjCompress2(tj, pixels, kW, 0, kH, TJPF_BGRX, &out, &size, TJSAMP_420, 85, TJFLAG_FASTDCT | TJFLAG_NOREALLOC);
    ++n;
    elapsed = plat::win::MonotonicMs() - start;
  } while (elapsed <= kMeasureMs);
  tjFree(out);
  tjDestroy(tj);
  return n * 1000.0 / static_cast<double>(elapsed);
}

// Each repetition measures the engine's figure and then its baseline, so that
// the load other programs put on the machine meets both alike; the ratio of
// each pair is a counter of its own.
void Pair(benchmark::State& state, double engine, double baseline) {
  state.counters["engine"] = engine;
  state.counters["baseline"] = baseline;
  state.counters["ratio"] = baseline > 0 ? engine / baseline : 0;
}

void BM_Capture(benchmark::State& state) {
  if (!g_engine->ok) return Skip(state);
  BareShm shm(kW, kH);
  for (auto _ : state) {
    const int speed = speedrig::CaptureTest(g_engine->ctx, kW, kH, 32, 0, 1);
    Pair(state, speed * 1000.0 / (kW * kH), shm.Rate());  // frames per second
  }
}

void BM_Pixel(benchmark::State& state) {
  if (!g_engine->ok) return Skip(state);
  BareShm shm(1, 1);
  for (auto _ : state) {
    // The engine's figure counts reads in units of 4032 per measuring time.
    const int units = speedrig::GetPixelTest(g_engine->ctx);
    Pair(state, units * 4032.0 * 1000.0 / kPixelMs, shm.Rate(kPixelMs));  // reads per second
  }
}

void BM_Jpeg(benchmark::State& state) {
  if (!g_engine->ok) return Skip(state);
  for (auto _ : state) {
    g_engine->ctx.jpegSpeed = 0;
    speedrig::JpegTestWorker(g_engine->ctx);
    Pair(state, g_engine->ctx.jpegSpeed.load() * 1000.0 / (kW * kH), TurboJpegRate(g_engine->ctx.pixels));
  }
}

#define FIGURE(fn) BENCHMARK(fn)->Iterations(1)->Repetitions(kRepetitions)->ReportAggregatesOnly(true)
FIGURE(BM_Capture);
FIGURE(BM_Pixel);
FIGURE(BM_Jpeg);

// Keeps the medians of each figure's counters.
class Collect : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& r : runs) {
      if (r.aggregate_name != "median") continue;
      for (const auto& c : r.counters) medians[r.run_name.function_name + "/" + c.first] = c.second.value;
    }
    ConsoleReporter::ReportRuns(runs);
  }
  std::map<std::string, double> medians;
};

}  // namespace

int main(int argc, char** argv) {
  XvfbServer server("1024x768x24");
  if (!server.Ok()) {
    std::fprintf(stderr, "Xvfb could not be started\n");
    return 1;
  }
  // The set-up writes the test policy: into a folder of this program's own, never the user's.
  hixtest::TempDir config("speedrig-bench");
  setenv("XDG_CONFIG_HOME", config.path().c_str(), 1);
  plat::win::SetProgramFolder(plat::win::ProgramFolder() + "/../bin");
  Engine engine;
  g_engine = &engine;
  benchmark::Initialize(&argc, argv);
  Collect reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  for (const char* figure : {"BM_Capture", "BM_Pixel", "BM_Jpeg"}) {
    const std::string f = figure;
    std::printf("%-10s median engine %.0f, baseline %.0f, ratio %.3f (goal >= 0.90)\n", figure,
                reporter.medians[f + "/engine"], reporter.medians[f + "/baseline"], reporter.medians[f + "/ratio"]);
  }
  g_engine = nullptr;
  benchmark::Shutdown();
  return 0;
}
