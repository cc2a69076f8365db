#pragma once
// The receiver's player for "mmsh" streams: Debian's ffprobe and ffmpeg, whose
// own mmsh client fetches the stream, so nothing written here decides whether
// the stream plays. URLs are handed over with decimal octets, as the receiver
// reads them (glibc would read "010" as octal and look "009" up as a name).
#include <sys/types.h>

#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace hixemu {

// "mmsh://010.000.000.007:9000" -> "mmsh://10.0.0.7:9000"; empty when unreadable.
std::string DecimalStreamUrl(const std::string& url);

// What ffprobe reports of a stream.
struct StreamProbe {
  bool ok = false;
  std::string format;  // "asf"
  std::string codec;   // "wmv2"
  int width = 0, height = 0;
  struct Packet {
    long ptsMs = 0;
    bool key = false;
    long pos = -1;  // where the ASF data packet holding the frame's start begins
  };
  std::vector<Packet> packets;  // the first ones, in order
  // Whether the first key frame starts in the data packet the first frame
  // starts in: what a client that was sent data from the packet holding a
  // key frame's start sees (frames before the key frame in that packet
  // cannot be decoded and are dropped by the player).
  bool BeginsAtAKeyFramesPacket() const;
  std::string error;            // ffprobe's complaint when not ok
};

// Runs ffprobe on the stream, reading its first `packets` packets.
StreamProbe ProbeStream(const std::string& url, int packets, int timeoutMs);
// The same for a file that holds what a stream carried.
StreamProbe ProbeFile(const std::string& path, int packets, int timeoutMs);

// ffmpeg decoding a stream to packed RGB frames of a known size, on a thread
// of its own; ended (killed and reaped) when the object goes.
class StreamPlayer {
 public:
  StreamPlayer(const std::string& url, int width, int height);
  ~StreamPlayer();
  StreamPlayer(const StreamPlayer&) = delete;
  StreamPlayer& operator=(const StreamPlayer&) = delete;

  bool Started() const { return pid_ > 0; }
  int Width() const { return width_; }
  int Height() const { return height_; }
  // Waits for a frame decoded from now on that `accept` takes (every frame
  // when it is empty); true and the frame in `frame`, or false at the deadline.
  bool WaitFrame(int timeoutMs, std::string* frame = nullptr,
                 const std::function<bool(const std::string& rgb)>& accept = nullptr);
  size_t Frames() const;
  // Waits until ffmpeg has ended; its exit status in `exitCode`.
  bool WaitEnded(int timeoutMs, int* exitCode = nullptr);
  // What ffmpeg wrote to its standard error so far.
  std::string Log() const;

 private:
  void Run(int out, int err);

  int width_, height_;
  pid_t pid_ = -1;
  std::thread reader_;
  mutable std::mutex lock_;
  std::condition_variable changed_;
  std::string latest_;
  size_t frames_ = 0;
  std::string log_;
  bool ended_ = false;
  int exitCode_ = -1;
};

// Peak signal-to-noise ratio in dB of two RGB pictures of one size; 99 when equal.
double Psnr(const std::string& a, const std::string& b);

}  // namespace hixemu
