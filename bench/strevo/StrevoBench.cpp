// CPU of the screen-video encoder ("Varir64.exe" at its default frame rate and
// bit rate, one client reading the stream) at 1280x720 and 1920x1080 on a
// private Xvfb, beside ffmpeg's own x11grab capture with its wmv2 encoder into
// ASF at the same rate and bit rate on the same Xvfb, while the same drawing
// keeps about a third of the screen changing. The figure is CPU seconds per
// second of each process, measured from /proc over a few seconds; every case
// runs several times, as the machine is shared, and the medians and their
// ratio are printed. Goal: the ratio at most 1. Figures only.
#include <benchmark/benchmark.h>

#include <X11/Xlib.h>
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "../../tests/support/XvfbServer.h"
#include "platform/strevo/EncoderParams.h"

extern char** environ;

namespace {

constexpr int kWarmUpMs = 2000;
constexpr int kWindowMs = 4000;

std::string BinDir() {
  const char* d = std::getenv("HIX_BIN_DIR");
  if (d != nullptr) return d;
  char self[4096];
  const ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
  std::string path(self, n > 0 ? static_cast<size_t>(n) : 0);
  return path.substr(0, path.rfind('/')) + "/../bin";
}

pid_t Spawn(const std::vector<std::string>& argv) {
  std::vector<char*> args;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  pid_t pid = -1;
  if (posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ) != 0) pid = -1;
  posix_spawn_file_actions_destroy(&actions);
  return pid;
}

void End(pid_t pid) {
  if (pid <= 0) return;
  kill(pid, SIGTERM);
  waitpid(pid, nullptr, 0);
}

// CPU seconds the process has used so far (user and system, all its threads).
double CpuSeconds(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const size_t close = text.rfind(')');
  if (close == std::string::npos) return 0;
  std::istringstream fields(text.substr(close + 2));
  std::string field;
  long utime = 0, stime = 0;
  // After the name: state is field 3; utime and stime are fields 14 and 15.
  for (int i = 3; i <= 15 && fields >> field; ++i) {
    if (i == 14) utime = std::atol(field.c_str());
    if (i == 15) stime = std::atol(field.c_str());
  }
  return static_cast<double>(utime + stime) / static_cast<double>(sysconf(_SC_CLK_TCK));
}

// A loopback port nobody listens on now.
uint16_t FreePort() {
  const int s = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof a;
  bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a);
  getsockname(s, reinterpret_cast<sockaddr*>(&a), &len);
  close(s);
  return ntohs(a.sin_port);
}

// Keeps a third of the screen changing: bands of colour that move every 20 ms.
class Painter {
 public:
  Painter() : thread_([this] { Run(); }) {}
  ~Painter() {
    stop_ = true;
    thread_.join();
  }

 private:
  void Run() {
    Display* dpy = XOpenDisplay(nullptr);
    if (dpy == nullptr) return;
    const Window root = DefaultRootWindow(dpy);
    GC gc = XCreateGC(dpy, root, 0, nullptr);
    const int w = DisplayWidth(dpy, 0), h = DisplayHeight(dpy, 0);
    for (unsigned frame = 0; !stop_; ++frame) {
      for (int band = 0; band < 12; ++band) {
        XSetForeground(dpy, gc, (frame * 2654435761u + static_cast<unsigned>(band) * 40503u) & 0xFFFFFF);
        XFillRectangle(dpy, root, gc, static_cast<int>((frame * 9 + static_cast<unsigned>(band) * 97) % static_cast<unsigned>(w / 2)),
                       band * h / 12, static_cast<unsigned>(w / 3), static_cast<unsigned>(h / 24));
      }
      XSync(dpy, False);
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    XFreeGC(dpy, gc);
    XCloseDisplay(dpy);
  }
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

// A client that takes the stream and counts what arrives.
class Reader {
 public:
  explicit Reader(uint16_t port) : port_(port), thread_([this] { Run(); }) {}
  ~Reader() {
    stop_ = true;
    thread_.join();
  }
  long Bytes() const { return bytes_; }

 private:
  void Run() {
    int s = -1;
    for (int i = 0; i < 500 && !stop_; ++i) {
      s = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
      sockaddr_in a{};
      a.sin_family = AF_INET;
      a.sin_port = htons(port_);
      a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
      if (connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0) break;
      close(s);
      s = -1;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    if (s < 0) return;
    const char request[] = "GET / HTTP/1.0\r\nPragma: xPlayStrm=1\r\n\r\n";
    send(s, request, sizeof request - 1, MSG_NOSIGNAL);
    char buf[65536];
    while (!stop_) {
      pollfd p{s, POLLIN, 0};
      if (poll(&p, 1, 100) <= 0) continue;
      const ssize_t n = recv(s, buf, sizeof buf, 0);
      if (n <= 0) break;
      bytes_ += n;
    }
    close(s);
  }
  uint16_t port_;
  std::atomic<bool> stop_{false};
  std::atomic<long> bytes_{0};
  std::thread thread_;
};

int DefaultOf(int value) { return plat::strevo::kEncoderValues[value].defaultValue; }

// Measures the process over the window; CPU seconds per second.
void Measure(benchmark::State& state, pid_t pid, const Reader* reader) {
  std::this_thread::sleep_for(std::chrono::milliseconds(kWarmUpMs));
  for (auto _ : state) {
    const long bytes0 = reader ? reader->Bytes() : 0;
    const double cpu0 = CpuSeconds(pid);
    const auto t0 = std::chrono::steady_clock::now();
    std::this_thread::sleep_for(std::chrono::milliseconds(kWindowMs));
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    state.SetIterationTime(seconds);
    state.counters["cpu_per_s"] = (CpuSeconds(pid) - cpu0) / seconds;
    if (reader) state.counters["stream_kbit_per_s"] = static_cast<double>(reader->Bytes() - bytes0) * 8 / 1000 / seconds;
  }
}

void BM_Strevo(benchmark::State& state) {
  const int w = static_cast<int>(state.range(0)), h = static_cast<int>(state.range(1));
  XvfbServer server(std::to_string(w) + "x" + std::to_string(h) + "x24");
  if (!server.Ok()) return state.SkipWithError("Xvfb could not be started");
  Painter painter;
  const uint16_t port = FreePort();
  const pid_t pid = Spawn({BinDir() + "/Varir64.exe", std::to_string(w), std::to_string(h), "0", "0",
                           std::to_string(port), "0", "0"});
  if (pid <= 0) return state.SkipWithError("Varir64.exe could not be started");
  {
    Reader reader(port);
    Measure(state, pid, &reader);
  }
  End(pid);
}

void BM_FfmpegX11grab(benchmark::State& state) {
  const int w = static_cast<int>(state.range(0)), h = static_cast<int>(state.range(1));
  XvfbServer server(std::to_string(w) + "x" + std::to_string(h) + "x24");
  if (!server.Ok()) return state.SkipWithError("Xvfb could not be started");
  Painter painter;
  const std::string rate = std::to_string(DefaultOf(plat::strevo::kValueFrameRate));
  const std::string kbps = std::to_string(DefaultOf(plat::strevo::kValueBitRate)) + "k";
  const pid_t pid = Spawn({"ffmpeg", "-nostdin", "-loglevel", "error", "-f", "x11grab", "-draw_mouse", "0",
                           "-framerate", rate, "-video_size", std::to_string(w) + "x" + std::to_string(h), "-i",
                           server.Display(), "-c:v", "wmv2", "-b:v", kbps, "-f", "asf", "-y", "/dev/null"});
  if (pid <= 0) return state.SkipWithError("ffmpeg could not be started");
  Measure(state, pid, nullptr);
  End(pid);
}

void Sizes(benchmark::internal::Benchmark* b) {
  b->Args({1280, 720})->Args({1920, 1080});
  b->Iterations(1)->Repetitions(5)->UseManualTime()->Unit(benchmark::kMillisecond);
}

BENCHMARK(BM_Strevo)->Apply(Sizes);
BENCHMARK(BM_FfmpegX11grab)->Apply(Sizes);

class Collect : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& r : runs) {
      if (r.aggregate_name != "median") continue;
      const auto it = r.counters.find("cpu_per_s");
      if (it != r.counters.end()) medians[r.run_name.function_name + "/" + r.run_name.args] = it->second;
    }
    ConsoleReporter::ReportRuns(runs);
  }
  std::map<std::string, double> medians;
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  Collect reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  for (const char* size : {"1280/720", "1920/1080"}) {
    const std::string ours = std::string("BM_Strevo/") + size, theirs = std::string("BM_FfmpegX11grab/") + size;
    if (reporter.medians.count(ours) && reporter.medians.count(theirs) && reporter.medians[theirs] > 0) {
      std::printf("%s: median cpu_per_s %.3f (Varir64.exe) vs %.3f (ffmpeg x11grab wmv2), ratio %.2f (goal <= 1)\n",
                  size, reporter.medians[ours], reporter.medians[theirs], reporter.medians[ours] / reporter.medians[theirs]);
    }
  }
  benchmark::Shutdown();
  return 0;
}
