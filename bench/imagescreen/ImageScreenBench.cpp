// The image channel on the real capture engine, on a private 1920 x 1080 Xvfb
// showing a desktop-like picture, against the receiver emulator over loopback:
//  - the bytes one 600 x 16 text line costs after a quiet spell, its later
//    refresh at full quality included, against the bytes of the full-frame
//    JPEG of the same screen sent at the start;
//  - draw-to-arrival latency of back-to-back changes at 30 frames a second.
// Figures only. With --benchmark_repetitions=N the summary takes the medians.
#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <netinet/in.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "../support/BenchSupport.h"
#include "../support/DesktopPicture.h"
#include "IBClient.h"
#include "ImagePeer.h"
#include "platform/win/Module.h"
// Xlib last: its macros clash with the headers above.
#include "../../tests/support/XvfbServer.h"
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace {

using benchpic::BinDir;
using benchpic::Median;

constexpr int kW = 1920, kH = 1080;
// Longer than the engine's quiet spell and the channel's refresh age together.
constexpr int kSettleMs = 2500;

// Draws B G R X pictures onto the root window of the display.
class Painter {
 public:
  Painter() {
    dpy_ = XOpenDisplay(nullptr);
    if (dpy_ != nullptr) gc_ = XCreateGC(dpy_, DefaultRootWindow(dpy_), 0, nullptr);
  }
  ~Painter() {
    if (dpy_ == nullptr) return;
    XFreeGC(dpy_, gc_);
    XCloseDisplay(dpy_);
  }
  bool Ok() const { return dpy_ != nullptr; }
  void Put(const uint8_t* bgrx, int x, int y, int w, int h) {
    XImage* im = XCreateImage(dpy_, DefaultVisual(dpy_, DefaultScreen(dpy_)), 24, ZPixmap, 0,
                              reinterpret_cast<char*>(const_cast<uint8_t*>(bgrx)), unsigned(w), unsigned(h), 32, w * 4);
    XPutImage(dpy_, DefaultRootWindow(dpy_), gc_, im, 0, 0, x, y, unsigned(w), unsigned(h));
    im->data = nullptr;  // not ours to free
    XDestroyImage(im);
    XSync(dpy_, False);
  }

 private:
  Display* dpy_ = nullptr;
  GC gc_{};
};

Painter* g_painter = nullptr;

void PaintDesktop() {
  static const std::vector<uint8_t> desktop = [] {
    std::vector<uint8_t> d(size_t(kW) * kH * 4);
    benchpic::Desktop(d.data(), kW, kH, 3, 1);
    return d;
  }();
  g_painter->Put(desktop.data(), 0, 0, kW, kH);
}

// One channel on the real engine of a pool of its own, as the sender sets it up.
struct ScreenRig {
  GraboPool pool;
  std::unique_ptr<hixemu::ImagePeer> peer;
  IBClient ch;
  bool ok = false;
  ScreenRig() {
    plat::win::SetProgramFolder(BinDir());
    hixemu::ImagePeer::Options o;
    o.canvasWidth = kW;
    o.canvasHeight = kH;
    peer.reset(new hixemu::ImagePeer(o));
    ch.SetPool(&pool);
    ch.SetCursorMode(0);
    ch.SetMaxFPS(30);
    ch.SetJpegQuality(85);
    ch.SetHandshake(true);
    uint32_t lo = htonl(INADDR_LOOPBACK);
    ok = ch.OpenConnect(&lo, {peer->Port()}) == 0 && ch.Start(kW, kH, 32, 0x80, IBClient::kFormatJpeg, 0, 1.0f, 1, 0, 0) == 0;
  }
  ~ScreenRig() { ch.Stop(false); }
  // Until no block has come for quietMs.
  void WaitSettled(int quietMs, int timeoutMs) {
    peer->WaitFor(
        [&] {
          std::vector<hixemu::ImageBlockRecord> b = peer->Blocks();
          const uint64_t last = b.empty() ? 0 : b.back().atMs;
          return !b.empty() && hixemu::ImageNowMs() - last >= uint64_t(quietMs);
        },
        timeoutMs);
  }
};

std::vector<double> g_firstLinePct, g_laterLinePct, g_p95;

// The desktop on the screen, the channel started, its first picture in and
// the screen settled; false (and the run skipped) when the channel does not start.
bool StartSettled(ScreenRig& rig, benchmark::State& state) {
  if (!rig.ok || !rig.peer->WaitBlocks(1, 20000)) {
    state.SkipWithError("the channel did not start");
    return false;
  }
  rig.WaitSettled(kSettleMs, 30000);
  return true;
}

void BM_TextLineAfterQuietSpell(benchmark::State& state) {
  for (auto _ : state) {
    PaintDesktop();
    ScreenRig rig;
    if (!StartSettled(rig, state)) return;
    const double full = double(rig.peer->Blocks()[0].messageLength);
    // Four lines, each once the screen has settled. What a line costs is what
    // goes out from its drawing until the screen has settled again; a line
    // whose refresh comes only with the next change (when the capture does not
    // end a quiet spell) pays the refresh of the one before it instead, so the
    // later figure is taken from the third and fourth lines.
    std::vector<double> lines;
    for (int i = 0; i < 4; ++i) {
      const double before = rig.ch.GetSentBytes();
      const std::vector<uint8_t> strip = benchpic::TextStrip(600, uint32_t(i) + 17);
      const size_t blocks = rig.peer->BlockCount();
      g_painter->Put(strip.data(), 200, 180 + i * 96, 600, 16);
      rig.peer->WaitBlocks(blocks + 1, 10000);
      rig.WaitSettled(kSettleMs, 30000);
      lines.push_back(rig.ch.GetSentBytes() - before);
    }
    state.counters["full_frame_bytes"] = full;
    state.counters["first_line_bytes"] = lines[0];
    state.counters["later_line_bytes"] = (lines[2] + lines[3]) / 2;
    g_firstLinePct.push_back(100.0 * lines[0] / full);
    g_laterLinePct.push_back(100.0 * (lines[2] + lines[3]) / 2 / full);
  }
}

void BM_DrawToArrivalLatency(benchmark::State& state) {
  constexpr int kChanges = 150;
  constexpr int kArea = 440;
  for (auto _ : state) {
    PaintDesktop();
    ScreenRig rig;
    if (!StartSettled(rig, state)) return;
    // A panel of text redrawn in one of eight places in turn, so that the
    // first block after a change that covers its place carries that change.
    struct Change {
      int x, y;
      uint64_t drawnMs;
    };
    std::vector<Change> changes;
    std::vector<uint8_t> panel(size_t(kArea) * kArea * 4);
    const auto t0 = std::chrono::steady_clock::now();
    for (int i = 0; i < kChanges; ++i) {
      std::fill(panel.begin(), panel.end(), uint8_t(255));
      benchpic::Canvas c{panel.data(), kArea, kArea};
      for (int row = 0; row < kArea / 16; ++row)
        benchpic::TextLine(c, 4, row * 16, kArea / 8 - 1, uint32_t(i * 64 + row), false);
      std::this_thread::sleep_until(t0 + std::chrono::microseconds(i * 33333));
      const int x = 40 + (i % 4) * (kArea + 40), y = 60 + ((i / 4) % 2) * (kArea + 40);
      g_painter->Put(panel.data(), x, y, kArea, kArea);
      changes.push_back({x, y, hixemu::ImageNowMs()});
    }
    rig.WaitSettled(500, 20000);
    const std::vector<hixemu::ImageBlockRecord> blocks = rig.peer->Blocks();
    std::vector<double> latency;
    int missed = 0;
    for (const Change& c : changes) {
      const int cx = c.x + kArea / 2, cy = c.y + kArea / 2;
      auto hit = std::find_if(blocks.begin(), blocks.end(), [&](const hixemu::ImageBlockRecord& b) {
        // The draw time is taken once the server has the change; a block may
        // leave within the same millisecond.
        return b.atMs + 1 >= c.drawnMs && b.x1 <= cx && cx <= b.x2 && b.y1 <= cy && cy <= b.y2;
      });
      if (hit == blocks.end()) {
        ++missed;
        continue;
      }
      latency.push_back(hit->atMs > c.drawnMs ? double(hit->atMs - c.drawnMs) : 0.0);
    }
    std::sort(latency.begin(), latency.end());
    auto pct = [&](double p) {
      return latency.empty() ? 0.0 : latency[std::min(latency.size() - 1, size_t(p * double(latency.size())))];
    };
    state.counters["p50_ms"] = pct(0.50);
    state.counters["p95_ms"] = pct(0.95);
    state.counters["missed"] = missed;
    g_p95.push_back(pct(0.95));
  }
}

}  // namespace

BENCHMARK(BM_TextLineAfterQuietSpell)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_DrawToArrivalLatency)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

int main(int argc, char** argv) {
  XvfbServer server("1920x1080x24");
  if (!server.Ok()) {
    std::fprintf(stderr, "Xvfb could not be started\n");
    return 1;
  }
  Painter painter;
  if (!painter.Ok()) return 1;
  g_painter = &painter;
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  if (!g_firstLinePct.empty())
    std::printf("600 x 16 text line after a quiet spell, refresh included: first %.2f%%, later %.2f%% of a full-frame "
                "JPEG (goal: 2%% or less)\n",
                Median(g_firstLinePct), Median(g_laterLinePct));
  if (!g_p95.empty()) std::printf("draw-to-arrival latency p95: %.0f ms (median of %zu runs)\n", Median(g_p95), g_p95.size());
  benchmark::Shutdown();
  return 0;
}
