#include "StreamPlayer.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <sstream>

#include "MediaClient.h"
#include "TestLan.h"

namespace hixemu {

namespace {

using Clock = std::chrono::steady_clock;

// Reads a child's output and error until both close; false when the deadline
// came first (the child is then killed). The child is reaped in every case.
bool Collect(pid_t pid, int out, int err, Clock::time_point deadline, std::string* outText, std::string* errText,
             int* exitCode) {
  bool inTime = true;
  pollfd fds[2] = {{out, POLLIN, 0}, {err, POLLIN, 0}};
  while (fds[0].fd >= 0 || fds[1].fd >= 0) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    if (left <= 0) {
      inTime = false;
      kill(pid, SIGKILL);
      break;
    }
    if (poll(fds, 2, static_cast<int>(left)) < 0 && errno != EINTR) break;
    for (int i = 0; i < 2; ++i) {
      if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
      char buf[65536];
      const ssize_t n = read(fds[i].fd, buf, sizeof buf);
      if (n > 0) {
        (i == 0 ? outText : errText)->append(buf, static_cast<size_t>(n));
      } else if (n == 0 || errno != EINTR) {
        fds[i].fd = -1;
      }
    }
  }
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  *exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return inTime;
}

// Starts argv with its output and error on pipes; false when it cannot run.
bool StartPiped(const std::vector<std::string>& argv, pid_t* pid, int* out, int* err) {
  int o[2], e[2];
  if (pipe2(o, O_CLOEXEC) != 0) return false;
  if (pipe2(e, O_CLOEXEC) != 0) {
    close(o[0]);
    close(o[1]);
    return false;
  }
  const int rc = SpawnProgram(argv, o[1], e[1], pid);
  close(o[1]);
  close(e[1]);
  if (rc != 0) {
    close(o[0]);
    close(e[0]);
    return false;
  }
  *out = o[0];
  *err = e[0];
  return true;
}

std::vector<std::string> Split(const std::string& s, char sep) {
  std::vector<std::string> parts;
  std::stringstream in(s);
  for (std::string part; std::getline(in, part, sep);) parts.push_back(part);
  return parts;
}

}  // namespace

std::string DecimalStreamUrl(const std::string& url) {
  MediaUrlParts parts;
  if (!ParseMediaUrl(url, &parts)) return std::string();
  return parts.scheme + "://" + parts.host + ":" + std::to_string(parts.port) + parts.path;
}

namespace {

StreamProbe Probe(const std::string& plain, int packets, int timeoutMs) {
  StreamProbe probe;
  // Naming packet entries alone makes ffprobe read every packet: only with a count.
  std::string entries = "format=format_name:stream=codec_name,width,height";
  if (packets > 0) entries += ":packet=pts,flags,pos";
  // The frame rate is not asked for: without -fpsprobesize 0 ffprobe would
  // first read 40 frames to guess it. The player (ffmpeg) keeps its defaults.
  std::vector<std::string> argv = {"ffprobe", "-v", "error", "-fpsprobesize", "0", "-show_entries", entries,
                                   "-of", "compact=p=1:nk=0"};
  if (packets > 0) argv.insert(argv.end(), {"-read_intervals", "%+#" + std::to_string(packets)});
  argv.push_back(plain);
  pid_t pid;
  int out, err;
  if (!StartPiped(argv, &pid, &out, &err)) {
    probe.error = "ffprobe cannot be started";
    return probe;
  }
  std::string text, complaint;
  int exitCode = -1;
  const bool inTime =
      Collect(pid, out, err, Clock::now() + std::chrono::milliseconds(timeoutMs), &text, &complaint, &exitCode);
  close(out);
  close(err);
  for (const std::string& line : Split(text, '\n')) {
    const std::vector<std::string> fields = Split(line, '|');
    if (fields.empty()) continue;
    StreamProbe::Packet packet;
    for (size_t i = 1; i < fields.size(); ++i) {
      const size_t eq = fields[i].find('=');
      if (eq == std::string::npos) continue;
      const std::string key = fields[i].substr(0, eq), value = fields[i].substr(eq + 1);
      if (fields[0] == "format" && key == "format_name") probe.format = value;
      if (fields[0] == "stream" && key == "codec_name") probe.codec = value;
      if (fields[0] == "stream" && key == "width") probe.width = std::atoi(value.c_str());
      if (fields[0] == "stream" && key == "height") probe.height = std::atoi(value.c_str());
      if (fields[0] == "packet" && key == "pts") packet.ptsMs = std::atol(value.c_str());
      if (fields[0] == "packet" && key == "flags") packet.key = !value.empty() && value[0] == 'K';
      if (fields[0] == "packet" && key == "pos") packet.pos = std::atol(value.c_str());
    }
    if (fields[0] == "packet") probe.packets.push_back(packet);
  }
  probe.ok = inTime && exitCode == 0 && !probe.codec.empty();
  if (!probe.ok) probe.error = (inTime ? "ffprobe failed: " : "ffprobe timed out: ") + complaint;
  return probe;
}

}  // namespace

StreamProbe ProbeStream(const std::string& url, int packets, int timeoutMs) {
  const std::string plain = DecimalStreamUrl(url);
  if (plain.empty()) {
    StreamProbe probe;
    probe.error = "unreadable URL " + url;
    return probe;
  }
  return Probe(plain, packets, timeoutMs);
}

StreamProbe ProbeFile(const std::string& path, int packets, int timeoutMs) { return Probe(path, packets, timeoutMs); }

bool StreamProbe::BeginsAtAKeyFramesPacket() const {
  for (const Packet& p : packets) {
    if (p.key) return p.pos >= 0 && p.pos == packets.front().pos;
  }
  return false;
}

StreamPlayer::StreamPlayer(const std::string& url, int width, int height) : width_(width), height_(height) {
  const std::string plain = DecimalStreamUrl(url);
  int out, err;
  if (plain.empty() || width <= 0 || height <= 0 ||
      !StartPiped({"ffmpeg", "-nostdin", "-hide_banner", "-loglevel", "info", "-i", plain, "-an", "-fps_mode",
                   "passthrough", "-f", "rawvideo", "-pix_fmt", "rgb24", "pipe:1"},
                  &pid_, &out, &err)) {
    pid_ = -1;
    ended_ = true;
    return;
  }
  reader_ = std::thread(&StreamPlayer::Run, this, out, err);
}

StreamPlayer::~StreamPlayer() {
  {
    std::lock_guard<std::mutex> g(lock_);
    if (!ended_ && pid_ > 0) kill(pid_, SIGKILL);  // our own child, not yet reaped
  }
  if (reader_.joinable()) reader_.join();
}

void StreamPlayer::Run(int out, int err) {
  const size_t frameBytes = static_cast<size_t>(width_) * static_cast<size_t>(height_) * 3;
  std::string pending;
  pollfd fds[2] = {{out, POLLIN, 0}, {err, POLLIN, 0}};
  while (fds[0].fd >= 0 || fds[1].fd >= 0) {
    if (poll(fds, 2, -1) < 0 && errno != EINTR) break;
    for (int i = 0; i < 2; ++i) {
      if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
      char buf[65536];
      const ssize_t n = read(fds[i].fd, buf, sizeof buf);
      if (n <= 0) {
        if (n == 0 || errno != EINTR) fds[i].fd = -1;
        continue;
      }
      std::lock_guard<std::mutex> g(lock_);
      if (i == 1) {
        log_.append(buf, static_cast<size_t>(n));
        continue;
      }
      pending.append(buf, static_cast<size_t>(n));
      while (pending.size() >= frameBytes) {
        latest_ = pending.substr(0, frameBytes);
        pending.erase(0, frameBytes);
        ++frames_;
      }
      changed_.notify_all();
    }
  }
  close(out);
  close(err);
  int status = 0;
  while (waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
  }
  std::lock_guard<std::mutex> g(lock_);
  exitCode_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  ended_ = true;
  changed_.notify_all();
}

bool StreamPlayer::WaitFrame(int timeoutMs, std::string* frame,
                             const std::function<bool(const std::string& rgb)>& accept) {
  std::unique_lock<std::mutex> g(lock_);
  size_t seen = frames_;
  const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
  for (;;) {
    if (!changed_.wait_until(g, deadline, [&] { return frames_ > seen || ended_; })) return false;
    if (frames_ == seen) return false;  // ended without a new frame
    seen = frames_;
    if (!accept || accept(latest_)) {
      if (frame != nullptr) *frame = latest_;
      return true;
    }
  }
}

size_t StreamPlayer::Frames() const {
  std::lock_guard<std::mutex> g(lock_);
  return frames_;
}

bool StreamPlayer::WaitEnded(int timeoutMs, int* exitCode) {
  std::unique_lock<std::mutex> g(lock_);
  if (!changed_.wait_for(g, std::chrono::milliseconds(timeoutMs), [&] { return ended_; })) return false;
  if (exitCode != nullptr) *exitCode = exitCode_;
  return true;
}

std::string StreamPlayer::Log() const {
  std::lock_guard<std::mutex> g(lock_);
  return log_;
}

double Psnr(const std::string& a, const std::string& b) {
  if (a.size() != b.size() || a.empty()) return 0;
  double sum = 0;
  for (size_t i = 0; i < a.size(); ++i) {
    const double d = static_cast<double>(static_cast<unsigned char>(a[i])) - static_cast<unsigned char>(b[i]);
    sum += d * d;
  }
  if (sum == 0) return 99;
  return 10 * std::log10(255.0 * 255.0 * static_cast<double>(a.size()) / sum);
}

}  // namespace hixemu
