// Frames per second through the whole image channel (capture block in,
// acknowledged block out over loopback) against TurboJPEG alone on the same
// frame; bytes and blocks of small changes; peak memory with one and four
// channels on one engine. Figures only.
#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <netinet/in.h>
#include <sys/resource.h>

#include <chrono>
#include <cstring>
#include <cstdio>
#include <memory>
#include <vector>

#include "FakeEngine.h"
#include "IBClient.h"
#include "ImagePeer.h"
#include "platform/win/Module.h"

namespace {

constexpr int kW = 1920, kH = 1080;

const char* BinDir() {
  const char* v = std::getenv("HIX_BIN_DIR");
  return v != nullptr ? v : "bin";
}

// A desktop-like picture: gradient, panels and a band of fine detail; the
// seed moves it so that every frame differs everywhere.
void Desktop(uint8_t* p, int w, int h, int seed) {
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      uint8_t* q = p + (size_t(y) * w + x) * 4;
      q[0] = uint8_t((x + seed * 3) * 255 / w);
      q[1] = uint8_t((y + seed) * 255 / h);
      q[2] = uint8_t(((x / 64 + y / 48 + seed) % 3) * 90);
      if (y > 500 && y < 560) q[1] = uint8_t(((x ^ y) + seed) & 0xFF);
      q[3] = 0;
    }
}

// A few different desktop frames, painted once: the figures are about the
// channel, not about painting.
const std::vector<std::vector<uint8_t>>& Frames() {
  static std::vector<std::vector<uint8_t>> frames = [] {
    std::vector<std::vector<uint8_t>> f(4, std::vector<uint8_t>(size_t(kW) * kH * 4));
    for (int i = 0; i < 4; ++i) Desktop(f[size_t(i)].data(), kW, kH, i * 5);
    return f;
  }();
  return frames;
}

long PeakRssKb() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return u.ru_maxrss;
}

struct Rig {
  imagetest::FakePool fp;
  std::vector<std::unique_ptr<hixemu::ImagePeer>> peers;
  std::vector<std::unique_ptr<IBClient>> chans;
  explicit Rig(int channels, int format = IBClient::kFormatJpeg) {
    plat::win::SetProgramFolder(BinDir());
    fp.log->windowW = kW;
    fp.log->windowH = kH;
    for (int i = 0; i < channels; ++i) {
      hixemu::ImagePeer::Options o;
      o.canvasWidth = kW;
      o.canvasHeight = kH;
      o.decode = false;
      peers.emplace_back(new hixemu::ImagePeer(o));
      chans.emplace_back(new IBClient);
      IBClient& ch = *chans.back();
      ch.SetPool(&fp.pool);
      ch.SetHandshake(true);
      ch.SetJpegQuality(85);
      uint32_t lo = htonl(INADDR_LOOPBACK);
      if (ch.OpenConnect(&lo, {peers.back()->Port()}) != 0 ||
          ch.Start(kW, kH, 32, 0x80, format, 0, 1.0f, 1, 0, 0) != 0)
        std::fprintf(stderr, "channel %d did not start: %d\n", i, ch.GetErrorCode());
    }
  }
  ~Rig() {
    for (auto& c : chans) c->Stop(false);
  }
  size_t Blocks() { return peers[0]->BlockCount(); }
};

void BM_ChannelFullFrameJpeg(benchmark::State& state) {
  Rig rig(1);
  auto e = rig.fp.Last();
  int seed = 0;
  size_t frames = 0;
  auto t0 = std::chrono::steady_clock::now();
  for (auto _ : state) {
    const std::vector<uint8_t>& f = Frames()[size_t(++seed) % Frames().size()];
    e->Frame([&](uint8_t* p, int, int) { std::memcpy(p, f.data(), f.size()); }, {{0, 0, kW - 1, kH - 1}});
    ++frames;
  }
  // Every block acknowledged and counted by the receiver.
  rig.peers[0]->WaitBlocks(frames, 60000);
  double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  state.counters["fps"] = double(frames) / s;
  state.counters["bytes_per_frame"] = rig.chans[0]->GetSentBytes() / double(frames);
}

void BM_TurboJpegAlone(benchmark::State& state) {
  plat::win::SetProgramFolder(BinDir());
  void* lib = plat::win::LoadLibrary("Pressel");
  auto init = reinterpret_cast<PresselInitFn>(plat::win::GetProcAddress(lib, "Pressel_Init"));
  auto encode = reinterpret_cast<PresselEncodeFn>(plat::win::GetProcAddress(lib, "Pressel_Encode"));
  auto close = reinterpret_cast<PresselCloseFn>(plat::win::GetProcAddress(lib, "Pressel_Close"));
  if (!init || !encode || !close) {
    state.SkipWithError("Pressel not found");
    return;
  }
  PresselHandle enc = init();
  // The channel's frames, packed to B G R as the capture library hands them to the coder.
  std::vector<std::vector<uint8_t>> bgr;
  for (const std::vector<uint8_t>& f : Frames()) {
    bgr.emplace_back(size_t(kW) * kH * 3);
    for (size_t i = 0; i < size_t(kW) * kH; ++i)
      for (int c = 0; c < 3; ++c) bgr.back()[i * 3 + size_t(c)] = f[i * 4 + size_t(c)];
  }
  std::vector<uint8_t> out(size_t(kW) * kH * 4);
  int seed = 0;
  size_t frames = 0;
  auto t0 = std::chrono::steady_clock::now();
  for (auto _ : state) {
    uint32_t len = uint32_t(out.size());
    benchmark::DoNotOptimize(
        encode(enc, out.data(), &len, bgr[size_t(++seed) % bgr.size()].data(), kW, kH, 24, 85, 420));
    ++frames;
  }
  double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  state.counters["fps"] = double(frames) / s;
  close(enc);
}

void BM_ChannelTextLine(benchmark::State& state) {
  Rig rig(1);
  auto e = rig.fp.Last();
  e->Frame([&](uint8_t* p, int w, int h) { Desktop(p, w, h, 0); }, {{0, 0, kW - 1, kH - 1}});
  rig.peers[0]->WaitBlocks(1, 20000);
  const double bytes0 = rig.chans[0]->GetSentBytes();
  const size_t blocks0 = rig.Blocks();
  int seed = 0;
  size_t frames = 0;
  auto t0 = std::chrono::steady_clock::now();
  for (auto _ : state) {
    // A 200 x 30 line of "text" at (300, 700) changes.
    e->Frame(
        [&](uint8_t* p, int w, int) {
          ++seed;
          for (int y = 700; y < 730; ++y)
            for (int x = 300; x < 500; ++x) {
              uint8_t v = ((x * 7 + y * 3 + seed) % 11) < 4 ? 0 : 255;
              uint8_t* q = p + (size_t(y) * w + x) * 4;
              q[0] = q[1] = q[2] = v;
            }
        },
        {{300, 700, 499, 729}});
    ++frames;
  }
  double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  state.counters["fps"] = double(frames) / s;
  state.counters["bytes_per_frame"] = (rig.chans[0]->GetSentBytes() - bytes0) / double(frames);
  state.counters["blocks_per_frame"] = double(rig.Blocks() - blocks0) / double(frames);
}

void BM_PeakMemory(benchmark::State& state) {
  const int channels = int(state.range(0));
  long before = PeakRssKb();
  for (auto _ : state) {
    Rig rig(channels);
    auto e = rig.fp.Last();
    for (int f = 0; f < 10; ++f)
      e->Frame([&](uint8_t* p, int, int) { std::memcpy(p, Frames()[size_t(f) % 4].data(), size_t(kW) * kH * 4); },
               {{0, 0, kW - 1, kH - 1}});
    // Busy sharers skip frames and catch up from the engine's idle blocks.
    for (auto& p : rig.peers)
      p->WaitFor(
          [&] {
            e->Frame(nullptr, {{-1, -1, -1, -1}});
            return p->BlockCount() >= 3;
          },
          20000);
  }
  state.counters["peak_rss_kb"] = double(PeakRssKb());
  state.counters["peak_rss_before_kb"] = double(before);
}

}  // namespace

BENCHMARK(BM_TurboJpegAlone)->Unit(benchmark::kMillisecond)->MinTime(2.0)->UseRealTime();
BENCHMARK(BM_ChannelFullFrameJpeg)->Unit(benchmark::kMillisecond)->MinTime(2.0)->UseRealTime();
BENCHMARK(BM_ChannelTextLine)->Unit(benchmark::kMillisecond)->MinTime(1.0)->UseRealTime();
// One channel first: the process's peak only grows.
BENCHMARK(BM_PeakMemory)->Arg(1)->Arg(4)->Iterations(1)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  class Ratio : public benchmark::ConsoleReporter {
   public:
    void ReportRuns(const std::vector<Run>& runs) override {
      ConsoleReporter::ReportRuns(runs);
      for (const Run& r : runs) {
        auto it = r.counters.find("fps");
        if (it == r.counters.end()) continue;
        if (r.run_name.function_name == "BM_TurboJpegAlone") bare_ = it->second;
        if (r.run_name.function_name == "BM_ChannelFullFrameJpeg") channel_ = it->second;
      }
    }
    void Finalize() override {
      ConsoleReporter::Finalize();
      if (bare_ > 0 && channel_ > 0)
        std::printf("channel / bare encoder frames per second: %.1f / %.1f = %.2f (goal: 0.85 or more)\n", channel_,
                    bare_, channel_ / bare_);
    }

   private:
    double bare_ = 0, channel_ = 0;
  } reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}
