// Grab cost of the capture engine at 1920x1080 on a private Xvfb: a full-screen
// refresh and a damaged 256x256 region, each against a plain XShmGetImage loop
// of the same area in the same run. Figures only.
#include <benchmark/benchmark.h>

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>
#include <sys/ipc.h>
#include <sys/shm.h>

#include <condition_variable>
#include <cstdio>
#include <map>
#include <mutex>

#include "../../tests/support/XvfbServer.h"
#include "platform/grabo/GraboPP.h"

namespace {

struct Frames {
  std::mutex lock;
  std::condition_variable cv;
  long count = 0;
  static uint32_t Callback(const CFrameBufferBase::IMAGE_BLOCK* b, void* user) {
    auto* self = static_cast<Frames*>(user);
    if (b->y1 < 0 || b->fsn != b->ftot) return 0;
    std::lock_guard<std::mutex> hold(self->lock);
    ++self->count;
    self->cv.notify_all();
    return 0;
  }
  void WaitBeyond(long n) {
    std::unique_lock<std::mutex> hold(lock);
    cv.wait(hold, [&] { return count > n; });
  }
};

void PlainShm(benchmark::State& state, int w, int h) {
  Display* dpy = XOpenDisplay(nullptr);
  XShmSegmentInfo info{};
  XImage* img = XShmCreateImage(dpy, DefaultVisual(dpy, 0), static_cast<unsigned>(DefaultDepth(dpy, 0)), ZPixmap, nullptr,
                                &info, static_cast<unsigned>(w), static_cast<unsigned>(h));
  info.shmid = shmget(IPC_PRIVATE, static_cast<size_t>(img->bytes_per_line) * static_cast<size_t>(h), IPC_CREAT | 0600);
  info.shmaddr = img->data = static_cast<char*>(shmat(info.shmid, nullptr, 0));
  XShmAttach(dpy, &info);
  XSync(dpy, False);
  shmctl(info.shmid, IPC_RMID, nullptr);
  for (auto _ : state) {
    XShmGetImage(dpy, DefaultRootWindow(dpy), img, 0, 0, AllPlanes);
    benchmark::DoNotOptimize(img->data[0]);
  }
  XShmDetach(dpy, &info);
  XDestroyImage(img);
  shmdt(info.shmaddr);
  XCloseDisplay(dpy);
}

void BM_PlainShmFull(benchmark::State& state) { PlainShm(state, 1920, 1080); }
void BM_PlainShmRegion(benchmark::State& state) { PlainShm(state, 256, 256); }

// The same drawing as the damaged-region run, then a plain grab of the region:
// what the engine's damage tracking and delivery add lies above this.
void BM_FillThenPlainShmRegion(benchmark::State& state) {
  Display* dpy = XOpenDisplay(nullptr);
  GC gc = XCreateGC(dpy, DefaultRootWindow(dpy), 0, nullptr);
  XShmSegmentInfo info{};
  XImage* img = XShmCreateImage(dpy, DefaultVisual(dpy, 0), static_cast<unsigned>(DefaultDepth(dpy, 0)), ZPixmap, nullptr,
                                &info, 256, 256);
  info.shmid = shmget(IPC_PRIVATE, static_cast<size_t>(img->bytes_per_line) * 256, IPC_CREAT | 0600);
  info.shmaddr = img->data = static_cast<char*>(shmat(info.shmid, nullptr, 0));
  XShmAttach(dpy, &info);
  XSync(dpy, False);
  shmctl(info.shmid, IPC_RMID, nullptr);
  unsigned long colour = 0;
  for (auto _ : state) {
    XSetForeground(dpy, gc, (colour += 0x010101) & 0xFFFFFF);
    XFillRectangle(dpy, DefaultRootWindow(dpy), gc, 800, 400, 256, 256);
    XSync(dpy, False);
    XShmGetImage(dpy, DefaultRootWindow(dpy), img, 800, 400, AllPlanes);
    benchmark::DoNotOptimize(img->data[0]);
  }
  XShmDetach(dpy, &info);
  XDestroyImage(img);
  shmdt(info.shmaddr);
  XFreeGC(dpy, gc);
  XCloseDisplay(dpy);
}

void BM_GraboFullRefresh(benchmark::State& state) {
  Frames frames;
  CGrabo grabo;
  grabo.SetCursorMode(false);
  grabo.SetMaxFPS(1000000);  // no pacing: the figure is the grab, not the frame interval
  grabo.SetMaxFrameTime(0);
  grabo.Open(&Frames::Callback, &frames, 0, 0);
  grabo.Start();
  frames.WaitBeyond(0);
  for (auto _ : state) {
    long n = frames.count;
    grabo.RefreshScreen();
    frames.WaitBeyond(n);
  }
  grabo.Close();
}

void BM_GraboDamagedRegion(benchmark::State& state) {
  Display* dpy = XOpenDisplay(nullptr);
  GC gc = XCreateGC(dpy, DefaultRootWindow(dpy), 0, nullptr);
  Frames frames;
  CGrabo grabo;
  grabo.SetCursorMode(false);
  grabo.SetMaxFPS(1000000);  // no pacing: the figure is the grab, not the frame interval
  grabo.SetMaxFrameTime(0);
  grabo.Open(&Frames::Callback, &frames, 0, 0);
  grabo.Start();
  frames.WaitBeyond(0);
  unsigned long colour = 0;
  for (auto _ : state) {
    long n;
    {
      std::lock_guard<std::mutex> hold(frames.lock);
      n = frames.count;
    }
    XSetForeground(dpy, gc, (colour += 0x010101) & 0xFFFFFF);
    XFillRectangle(dpy, DefaultRootWindow(dpy), gc, 800, 400, 256, 256);
    XSync(dpy, False);
    frames.WaitBeyond(n);
  }
  grabo.Close();
  XFreeGC(dpy, gc);
  XCloseDisplay(dpy);
}

BENCHMARK(BM_PlainShmFull)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_GraboFullRefresh)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PlainShmRegion)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_FillThenPlainShmRegion)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_GraboDamagedRegion)->Unit(benchmark::kMicrosecond);

class Collect : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& r : runs) times[r.benchmark_name()] = r.GetAdjustedRealTime();
    ConsoleReporter::ReportRuns(runs);
  }
  std::map<std::string, double> times;
};

}  // namespace

int main(int argc, char** argv) {
  XvfbServer server("1920x1080x24");
  if (!server.Ok()) {
    std::fprintf(stderr, "Xvfb could not be started\n");
    return 1;
  }
  benchmark::Initialize(&argc, argv);
  Collect reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  auto ratio = [&](const char* a, const char* b) {
    if (reporter.times.count(a) && reporter.times.count(b) && reporter.times[b] > 0) {
      std::printf("ratio %s / %s = %.2f\n", a, b, reporter.times[a] / reporter.times[b]);
    }
  };
  ratio("BM_GraboFullRefresh", "BM_PlainShmFull");
  ratio("BM_GraboDamagedRegion", "BM_PlainShmRegion");
  ratio("BM_GraboDamagedRegion", "BM_FillThenPlainShmRegion");
  benchmark::Shutdown();
  return 0;
}
