// Frames per second of the whole image channel (capture block in, acknowledged
// block out over loopback) against bare tjCompress2 on the same desktop-like
// frames in the same run; the sender's CPU time and memory with one and with
// four receivers sharing one capture, under the same desktop activity at 30
// frames a second (the receivers in a process of their own); bytes of a small
// repeated change. Figures only.
//
// With --benchmark_repetitions=N the ratios are taken from the medians.
#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <malloc.h>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>
#include <turbojpeg.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "../support/BenchSupport.h"
#include "../support/DesktopPicture.h"
#include "FakeEngine.h"
#include "IBClient.h"
#include "ImagePeer.h"
#include "platform/win/Module.h"

namespace {

using benchpic::BinDir;
using benchpic::Median;

constexpr int kW = 1920, kH = 1080;
constexpr int kQuality = 85;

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

// Where the receivers run: in this process, or in a process of their own so
// that the process's CPU time and memory are the sender's alone.
class Receivers {
 public:
  virtual ~Receivers() = default;
  virtual uint16_t Port(size_t i) = 0;
  // Blocks all of them have received so far.
  virtual size_t Blocks() = 0;
};

class LocalReceivers : public Receivers {
 public:
  explicit LocalReceivers(int n) {
    for (int i = 0; i < n; ++i) {
      hixemu::ImagePeer::Options o;
      o.canvasWidth = kW;
      o.canvasHeight = kH;
      o.decode = false;
      peers.emplace_back(new hixemu::ImagePeer(o));
    }
  }
  uint16_t Port(size_t i) override { return peers[i]->Port(); }
  size_t Blocks() override {
    size_t n = 0;
    for (auto& p : peers) n += p->BlockCount();
    return n;
  }
  std::vector<std::unique_ptr<hixemu::ImagePeer>> peers;
};

// A child process that keeps receivers and answers one-line requests:
// "open N" (N more receivers; their ports come back), "blocks", "close".
class ReceiverProcess : public Receivers {
 public:
  // Before any thread starts: the child is forked from this process.
  ReceiverProcess() {
    int sv[2];
    if (socketpair(AF_UNIX, SOCK_STREAM, 0, sv) != 0) return;
    pid_ = fork();
    if (pid_ == 0) {
      close(sv[0]);
      Serve(sv[1]);
      _exit(0);
    }
    close(sv[1]);
    fd_ = sv[0];
  }
  ~ReceiverProcess() override {
    if (fd_ >= 0) close(fd_);
    if (pid_ > 0) waitpid(pid_, nullptr, 0);
  }
  std::vector<uint16_t> Open(int n) {
    std::istringstream in(Ask("open " + std::to_string(n)));
    std::vector<uint16_t> ports;
    for (unsigned p; in >> p;) ports.push_back(uint16_t(p));
    ports_.insert(ports_.end(), ports.begin(), ports.end());
    return ports;
  }
  void CloseAll() {
    Ask("close");
    ports_.clear();
  }
  uint16_t Port(size_t i) override { return ports_[i]; }
  size_t Blocks() override { return size_t(std::stoull("0" + Ask("blocks"))); }

 private:
  std::string Ask(const std::string& line) {
    const std::string out = line + "\n";
    if (write(fd_, out.data(), out.size()) != ssize_t(out.size())) return "";
    std::string answer;
    char c;
    while (read(fd_, &c, 1) == 1 && c != '\n') answer += c;
    return answer;
  }
  static void Serve(int fd) {
    std::unique_ptr<LocalReceivers> rx(new LocalReceivers(0));
    for (;;) {
      std::string line;
      char c;
      while (read(fd, &c, 1) == 1 && c != '\n') line += c;
      if (line.empty()) return;  // the parent has gone
      std::string answer;
      if (line.rfind("open ", 0) == 0) {
        const size_t first = rx->peers.size();
        LocalReceivers more(std::stoi(line.substr(5)));
        for (auto& p : more.peers) rx->peers.push_back(std::move(p));
        for (size_t i = first; i < rx->peers.size(); ++i) answer += std::to_string(rx->Port(i)) + " ";
      } else if (line == "blocks") {
        answer = std::to_string(rx->Blocks());
      } else if (line == "close") {
        rx.reset(new LocalReceivers(0));
      }
      answer += "\n";
      if (write(fd, answer.data(), answer.size()) != ssize_t(answer.size())) return;
    }
  }
  pid_t pid_ = -1;
  int fd_ = -1;
  std::vector<uint16_t> ports_;
};

ReceiverProcess* g_receiverProcess = nullptr;

// Channels on one capture, started one by one, each to the next receiver.
struct Rig {
  imagetest::FakePool fp;
  Receivers& rx;
  std::vector<std::unique_ptr<IBClient>> chans;

  explicit Rig(Receivers& receivers) : rx(receivers) {
    plat::win::SetProgramFolder(BinDir());
    fp.log->windowW = kW;
    fp.log->windowH = kH;
  }
  ~Rig() {
    for (auto& c : chans) c->Stop(false);
  }
  void StartChannels(int n) {
    while (int(chans.size()) < n) {
      const size_t i = chans.size();
      chans.emplace_back(new IBClient);
      IBClient& ch = *chans.back();
      ch.SetPool(&fp.pool);
      ch.SetHandshake(true);
      ch.SetJpegQuality(kQuality);
      uint32_t lo = htonl(INADDR_LOOPBACK);
      if (ch.OpenConnect(&lo, {rx.Port(i)}) != 0 ||
          ch.Start(kW, kH, 32, 0x80, IBClient::kFormatJpeg, 0, 1.0f, 1, 0, 0) != 0)
        std::fprintf(stderr, "channel %zu did not start: %d\n", i, ch.GetErrorCode());
    }
  }
  // Until no receiver has had a block for quietMs.
  void WaitSettled(int quietMs, int timeoutMs) {
    auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    size_t last = size_t(-1);
    auto since = std::chrono::steady_clock::now();
    while (std::chrono::steady_clock::now() < until) {
      const size_t n = rx.Blocks();
      if (n != last) since = std::chrono::steady_clock::now();
      last = n;
      if (std::chrono::steady_clock::now() - since >= std::chrono::milliseconds(quietMs)) return;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  }
};

// What the process holds now, without the heap it has freed but kept.
long LiveRssKb() {
  malloc_trim(0);
  return RssKb();
}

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
  LocalReceivers rx(1);
  Rig rig(rx);
  rig.StartChannels(1);
  auto e = rig.fp.Last();
  size_t frames = 0;
  auto t0 = std::chrono::steady_clock::now();
  for (auto _ : state) {
    const Frame& f = Desktops()[frames % Desktops().size()];
    e->Frame([&](uint8_t* p, int, int) { std::memcpy(p, f.data(), f.size()); }, {{0, 0, kW - 1, kH - 1}});
    ++frames;
  }
  // Every block acknowledged and counted by the receiver.
  rx.peers[0]->WaitBlocks(frames, 60000);
  double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  state.counters["fps"] = double(frames) / s;
  state.counters["bytes_per_frame"] = rig.chans[0]->GetSentBytes() / double(frames);
}

// Desktop activity at 30 frames a second: a character typed into the editor
// every third frame, the terminal scrolling every fourth frame, the photo
// viewer showing another picture every second and a whole-screen change
// (another window in front) every two seconds.
class Activity {
 public:
  static constexpr int kFrames = 150;
  Activity() {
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
    if (n % 3 == 0) {
      const int row = 3 + (n / 90) % 20, col = 6 + (n / 3) % 30;
      const int x = layout_.editX + 50 + col * 8, y = layout_.editY + 32 + row * 16;
      c.Fill(x, y, 10, 16, 255, 255, 255);
      const uint8_t ink[3] = {30, 30, 30};
      benchpic::TheGlyphs().Draw(c, x, y, char(33 + benchpic::Hash(uint32_t(n)) % 94), ink);
      c.Fill(x + 8, y, 2, 16, 0, 0, 0);
      rects.push_back({x, y, x + 9, y + 15});
    }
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
// One run: the first figures with one channel, the second with four.
std::vector<std::pair<SharedFigures, SharedFigures>> g_shared;

SharedFigures RunActivity(Rig& rig, Activity& activity) {
  auto e = rig.fp.Last();
  const double cpu0 = ProcessCpuMs();
  const auto t0 = std::chrono::steady_clock::now();
  for (int n = 0; n < Activity::kFrames; ++n) {
    std::this_thread::sleep_until(t0 + std::chrono::microseconds(n * 33333));
    std::vector<std::array<int, 4>> rects;
    e->Frame([&](uint8_t* p, int, int) { rects = activity.Paint(p, n); }, {});
    // The painting above only changed the frame; its blocks go out now.
    e->Frame(nullptr, rects);
  }
  rig.WaitSettled(500, 30000);
  // The end of the quiet spell, as the screen engine marks it.
  e->Frame(nullptr, {{-1, -1, -1, -1}});
  rig.WaitSettled(500, 30000);
  const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  SharedFigures f{(ProcessCpuMs() - cpu0) / wall, double(LiveRssKb())};
  return f;
}

// The same activity twice on one capture: with one channel, then with three
// more joined. What the second run costs over the first is the three extra
// channels' (the capture and what it shares are there in both). The
// receivers run in a process of their own.
void BM_SharedCapture(benchmark::State& state) {
  static Activity activity;
  for (auto _ : state) {
    g_receiverProcess->Open(4);
    Rig rig(*g_receiverProcess);
    rig.StartChannels(1);
    const SharedFigures one = RunActivity(rig, activity);
    rig.StartChannels(4);
    const SharedFigures four = RunActivity(rig, activity);
    g_shared.emplace_back(one, four);
    state.counters["cpu_ms_per_s_1"] = one.cpuMsPerS;
    state.counters["cpu_ms_per_s_4"] = four.cpuMsPerS;
    state.counters["rss_per_extra_kb"] = (four.rssKb - one.rssKb) / 3;
    state.counters["blocks"] = double(rig.rx.Blocks());
    rig.chans.clear();
    g_receiverProcess->CloseAll();
  }
}

void BM_ChannelTextLine(benchmark::State& state) {
  LocalReceivers rx(1);
  Rig rig(rx);
  rig.StartChannels(1);
  auto e = rig.fp.Last();
  e->Frame([&](uint8_t* p, int, int) { std::memcpy(p, Desktops()[0].data(), Desktops()[0].size()); },
           {{0, 0, kW - 1, kH - 1}});
  rx.peers[0]->WaitBlocks(1, 20000);
  const double bytes0 = rig.chans[0]->GetSentBytes();
  const size_t blocks0 = rx.peers[0]->BlockCount();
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
  state.counters["blocks_per_frame"] = double(rx.peers[0]->BlockCount() - blocks0) / double(frames);
}

}  // namespace

BENCHMARK(BM_BareTjCompress2)->Unit(benchmark::kMillisecond)->MinTime(2.0)->UseRealTime();
BENCHMARK(BM_ChannelFullFrameJpeg)->Unit(benchmark::kMillisecond)->MinTime(2.0)->UseRealTime();
BENCHMARK(BM_SharedCapture)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ChannelTextLine)->Unit(benchmark::kMillisecond)->MinTime(1.0)->UseRealTime();

int main(int argc, char** argv) {
  ReceiverProcess receivers;  // forked while this process has one thread
  g_receiverProcess = &receivers;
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
      // Ratios within each run (its two halves ran a few seconds apart, under
      // the same load), then their median.
      std::vector<double> cpu1, cpu4, ratio, rss;
      for (const auto& f : g_shared) {
        cpu1.push_back(f.first.cpuMsPerS);
        cpu4.push_back(f.second.cpuMsPerS);
        if (f.first.cpuMsPerS > 0) ratio.push_back(f.second.cpuMsPerS / f.first.cpuMsPerS);
        rss.push_back((f.second.rssKb - f.first.rssKb) / 3);
      }
      if (!ratio.empty()) {
        std::printf("four / one receivers on one capture, sender CPU: %.1f / %.1f ms per s, ratio %.2f (goal: 1.3 or "
                    "less)\n",
                    Median(cpu4), Median(cpu1), Median(ratio));
        std::printf("memory per extra receiver: %.0f KiB (goal: 4096 or less)\n", Median(rss));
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
