// Frames per second of the whole image channel (capture block in, acknowledged
// block out over loopback) against bare tjCompress2 on the same desktop-like
// frames in the same run; the sender's CPU time and memory with one and with
// four receivers sharing one capture, under the same desktop activity at 30
// frames a second; bytes of a small repeated change. Figures only.
//
// With --benchmark_repetitions=N the ratios are taken from the medians.
#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <malloc.h>
#include <netinet/in.h>
#include <sys/resource.h>
#include <turbojpeg.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "../support/DesktopPicture.h"
#include "FakeEngine.h"
#include "IBClient.h"
#include "ImagePeer.h"
#include "platform/win/Module.h"

namespace {

constexpr int kW = 1920, kH = 1080;
constexpr int kQuality = 85;

const char* BinDir() {
  const char* v = std::getenv("HIX_BIN_DIR");
  return v != nullptr ? v : "bin";
}

using Frame = std::vector<uint8_t>;

// Four different desktops (the text scrolled, another photo), painted once:
// the figures are about the channel, not about painting.
const std::vector<Frame>& Desktops() {
  static const std::vector<Frame> frames = [] {
    std::vector<Frame> f(4, Frame(size_t(kW) * kH * 4));
    for (int i = 0; i < 4; ++i) benchpic::Desktop(f[size_t(i)].data(), kW, kH, i * 7, i);
    return f;
  }();
  return frames;
}

double ProcessCpuMs() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) * 1000.0 +
         double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1000.0;
}

long RssKb() {
  std::ifstream in("/proc/self/status");
  std::string line;
  while (std::getline(in, line))
    if (line.rfind("VmRSS:", 0) == 0) return std::stol(line.substr(6));
  return 0;
}

// Receivers first, then the channels: what the channels add to the process's
// memory is measured between the two.
struct Rig {
  imagetest::FakePool fp;
  std::vector<std::unique_ptr<hixemu::ImagePeer>> peers;
  std::vector<std::unique_ptr<IBClient>> chans;
  long rssBeforeChannels = 0;

  explicit Rig(int channels) {
    plat::win::SetProgramFolder(BinDir());
    fp.log->windowW = kW;
    fp.log->windowH = kH;
    for (int i = 0; i < channels; ++i) {
      hixemu::ImagePeer::Options o;
      o.canvasWidth = kW;
      o.canvasHeight = kH;
      o.decode = false;
      peers.emplace_back(new hixemu::ImagePeer(o));
    }
    malloc_trim(0);
    rssBeforeChannels = RssKb();
    for (int i = 0; i < channels; ++i) {
      chans.emplace_back(new IBClient);
      IBClient& ch = *chans.back();
      ch.SetPool(&fp.pool);
      ch.SetHandshake(true);
      ch.SetJpegQuality(kQuality);
      uint32_t lo = htonl(INADDR_LOOPBACK);
      if (ch.OpenConnect(&lo, {peers[size_t(i)]->Port()}) != 0 ||
          ch.Start(kW, kH, 32, 0x80, IBClient::kFormatJpeg, 0, 1.0f, 1, 0, 0) != 0)
        std::fprintf(stderr, "channel %d did not start: %d\n", i, ch.GetErrorCode());
    }
  }
  ~Rig() {
    for (auto& c : chans) c->Stop(false);
  }
  double PeersCpuMs() const {
    double ms = 0;
    for (auto& p : peers) ms += p->CpuTimeMs();
    return ms;
  }
  // Until no receiver has had a block for quietMs.
  void WaitSettled(int quietMs, int timeoutMs) {
    auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    std::vector<size_t> last(peers.size(), size_t(-1));
    auto since = std::chrono::steady_clock::now();
    while (std::chrono::steady_clock::now() < until) {
      bool same = true;
      for (size_t i = 0; i < peers.size(); ++i) {
        size_t n = peers[i]->BlockCount();
        same = same && n == last[i];
        last[i] = n;
      }
      if (!same) since = std::chrono::steady_clock::now();
      if (std::chrono::steady_clock::now() - since >= std::chrono::milliseconds(quietMs)) return;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  }
};

void BM_BareTjCompress2(benchmark::State& state) {
  tjhandle tj = tjInitCompress();
  unsigned long capacity = tjBufSize(kW, kH, TJSAMP_420);
  unsigned char* out = tjAlloc(int(capacity));
  size_t frames = 0;
  double bytes = 0;
  auto t0 = std::chrono::steady_clock::now();
  for (auto _ : state) {
    const Frame& f = Desktops()[frames % Desktops().size()];
    unsigned long len = capacity;
    benchmark::DoNotOptimize(tjCompress2(tj, f.data(), kW, 0, kH, TJPF_BGRX, &out, &len, TJSAMP_420, kQuality,
                                         TJFLAG_FASTDCT | TJFLAG_NOREALLOC));
    bytes += double(len);
    ++frames;
  }
  double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  state.counters["fps"] = double(frames) / s;
  state.counters["bytes_per_frame"] = bytes / double(frames);
  tjFree(out);
  tjDestroy(tj);
}

void BM_ChannelFullFrameJpeg(benchmark::State& state) {
  Rig rig(1);
  auto e = rig.fp.Last();
  size_t frames = 0;
  auto t0 = std::chrono::steady_clock::now();
  for (auto _ : state) {
    const Frame& f = Desktops()[frames % Desktops().size()];
    e->Frame([&](uint8_t* p, int, int) { std::memcpy(p, f.data(), f.size()); }, {{0, 0, kW - 1, kH - 1}});
    ++frames;
  }
  // Every block acknowledged and counted by the receiver.
  rig.peers[0]->WaitBlocks(frames, 60000);
  double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  state.counters["fps"] = double(frames) / s;
  state.counters["bytes_per_frame"] = rig.chans[0]->GetSentBytes() / double(frames);
}

// Desktop activity at 30 frames a second: a character typed into the editor
// every frame, the terminal scrolling every fourth frame, the photo viewer
// showing another picture every second and a whole-screen change (another
// window in front) every two seconds.
class Activity {
 public:
  static constexpr int kFrames = 150;
  Activity() : layout_(kW, kH) {
    for (int i = 0; i < 3; ++i) {
      photos_.emplace_back(size_t(kW) * kH * 4);
      benchpic::Photo({photos_.back().data(), kW, kH}, 0, 0, layout_.photoW, layout_.photoH - 28, uint32_t(i) * 31U + 77);
    }
  }
  // Paints frame n (n = 0 is the whole desktop) and gives its changed rectangles.
  std::vector<std::array<int, 4>> Paint(uint8_t* p, int n) {
    benchpic::Canvas c{p, kW, kH};
    std::vector<std::array<int, 4>> rects;
    if (n % 60 == 0) {
      const Frame& d = Desktops()[size_t(n / 60) % Desktops().size()];
      std::memcpy(p, d.data(), d.size());
      return {{0, 0, kW - 1, kH - 1}};
    }
    // Typing: the next character and the caret behind it.
    const int row = 3 + (n / 60) % 20, col = 6 + n % 60;
    const int x = layout_.editX + 50 + col * 8, y = layout_.editY + 32 + row * 16;
    c.Fill(x, y, 10, 16, 255, 255, 255);
    const uint8_t ink[3] = {30, 30, 30};
    benchpic::TheGlyphs().Draw(c, x, y, char(33 + benchpic::Hash(uint32_t(n)) % 94), ink);
    c.Fill(x + 8, y, 2, 16, 0, 0, 0);
    rects.push_back({x, y, x + 9, y + 15});
    if (n % 4 == 0) {
      benchpic::TerminalBody(c, layout_, n / 4);
      rects.push_back({layout_.termX, layout_.termY + 28, layout_.termX + layout_.termW - 1,
                       layout_.termY + layout_.termH - 1});
    }
    if (n % 30 == 15) {
      const Frame& ph = photos_[size_t(n / 30) % photos_.size()];
      const int w = layout_.photoW, h = layout_.photoH - 28, x0 = layout_.photoX, y0 = layout_.photoY + 28;
      for (int yy = 0; yy < h; ++yy)
        std::memcpy(p + (size_t(y0 + yy) * kW + x0) * 4, ph.data() + size_t(yy) * kW * 4, size_t(w) * 4);
      rects.push_back({x0, y0, x0 + w - 1, y0 + h - 1});
    }
    return rects;
  }

 private:
  benchpic::Layout layout_;
  std::vector<Frame> photos_;
};

struct SharedFigures {
  double cpuMsPerS = 0;
  double rssKb = 0;
};
std::map<int, std::vector<SharedFigures>> g_shared;

void BM_SharedCapture(benchmark::State& state) {
  const int channels = int(state.range(0));
  static Activity activity;
  for (auto _ : state) {
    Rig rig(channels);
    auto e = rig.fp.Last();
    const double cpu0 = ProcessCpuMs(), peers0 = rig.PeersCpuMs();
    const auto t0 = std::chrono::steady_clock::now();
    for (int n = 0; n < Activity::kFrames; ++n) {
      std::this_thread::sleep_until(t0 + std::chrono::microseconds(n * 33333));
      std::vector<std::array<int, 4>> rects;
      e->Frame([&](uint8_t* p, int, int) { rects = activity.Paint(p, n); }, {});
      // The painting above only changed the frame; its blocks go out now.
      e->Frame(nullptr, rects);
    }
    rig.WaitSettled(500, 30000);
    const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    const double sender = (ProcessCpuMs() - cpu0) - (rig.PeersCpuMs() - peers0);
    SharedFigures f{sender / wall, double(RssKb() - rig.rssBeforeChannels)};
    g_shared[channels].push_back(f);
    state.counters["sender_cpu_ms_per_s"] = f.cpuMsPerS;
    state.counters["sender_rss_kb"] = f.rssKb;
    size_t blocks = 0;
    for (auto& p : rig.peers) blocks += p->BlockCount();
    state.counters["blocks_per_receiver"] = double(blocks) / channels;
  }
}

void BM_ChannelTextLine(benchmark::State& state) {
  Rig rig(1);
  auto e = rig.fp.Last();
  e->Frame([&](uint8_t* p, int, int) { std::memcpy(p, Desktops()[0].data(), Desktops()[0].size()); },
           {{0, 0, kW - 1, kH - 1}});
  rig.peers[0]->WaitBlocks(1, 20000);
  const double bytes0 = rig.chans[0]->GetSentBytes();
  const size_t blocks0 = rig.peers[0]->BlockCount();
  uint32_t seed = 0;
  size_t frames = 0;
  auto t0 = std::chrono::steady_clock::now();
  for (auto _ : state) {
    // A 200 x 16 line of text at (300, 700) changes.
    const std::vector<uint8_t> strip = benchpic::TextStrip(200, ++seed);
    e->Frame(
        [&](uint8_t* p, int w, int) {
          for (int y = 0; y < 16; ++y) std::memcpy(p + (size_t(700 + y) * w + 300) * 4, &strip[size_t(y) * 200 * 4], 200 * 4);
        },
        {{300, 700, 499, 715}});
    ++frames;
  }
  double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  state.counters["fps"] = double(frames) / s;
  state.counters["bytes_per_frame"] = (rig.chans[0]->GetSentBytes() - bytes0) / double(frames);
  state.counters["blocks_per_frame"] = double(rig.peers[0]->BlockCount() - blocks0) / double(frames);
}

double Median(std::vector<double> v) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  return v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

}  // namespace

BENCHMARK(BM_BareTjCompress2)->Unit(benchmark::kMillisecond)->MinTime(2.0)->UseRealTime();
BENCHMARK(BM_ChannelFullFrameJpeg)->Unit(benchmark::kMillisecond)->MinTime(2.0)->UseRealTime();
BENCHMARK(BM_SharedCapture)->Arg(1)->Arg(4)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ChannelTextLine)->Unit(benchmark::kMillisecond)->MinTime(1.0)->UseRealTime();

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  Desktops();  // painted before any clock runs
  class Ratio : public benchmark::ConsoleReporter {
   public:
    void ReportRuns(const std::vector<Run>& runs) override {
      ConsoleReporter::ReportRuns(runs);
      for (const Run& r : runs) {
        auto it = r.counters.find("fps");
        if (it == r.counters.end()) continue;
        const std::string& name = r.run_name.function_name;
        // A median, when repetitions give one, stands for the runs.
        const bool median = r.run_type == Run::RT_Aggregate && r.aggregate_name == "median";
        if (r.run_type == Run::RT_Aggregate && !median) continue;
        if (median || fps_.count(name) == 0 || !fromMedian_[name]) {
          fps_[name] = it->second;
          fromMedian_[name] = median;
        }
      }
    }
    void Finalize() override {
      ConsoleReporter::Finalize();
      const double bare = fps_["BM_BareTjCompress2"], channel = fps_["BM_ChannelFullFrameJpeg"];
      if (bare > 0 && channel > 0)
        std::printf("whole path / bare tjCompress2, frames per second: %.1f / %.1f = %.2f (goal: 0.9 or more)\n",
                    channel, bare, channel / bare);
      std::vector<double> cpu1, cpu4, rss1, rss4;
      for (const SharedFigures& f : g_shared[1]) cpu1.push_back(f.cpuMsPerS), rss1.push_back(f.rssKb);
      for (const SharedFigures& f : g_shared[4]) cpu4.push_back(f.cpuMsPerS), rss4.push_back(f.rssKb);
      if (!cpu1.empty() && !cpu4.empty() && Median(cpu1) > 0) {
        std::printf("four / one receivers on one capture, sender CPU: %.1f / %.1f ms per s = %.2f (goal: 1.3 or less)\n",
                    Median(cpu4), Median(cpu1), Median(cpu4) / Median(cpu1));
        std::printf("memory per extra receiver: (%.0f - %.0f) / 3 = %.0f KiB (goal: 4096 or less)\n", Median(rss4),
                    Median(rss1), (Median(rss4) - Median(rss1)) / 3);
      }
    }

   private:
    std::map<std::string, double> fps_;
    std::map<std::string, bool> fromMedian_;
  } reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}
