#include "platform/sonvey/Sonvey.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <pulse/simple.h>
#include <sys/socket.h>
#include <unistd.h>
#include <fcntl.h>

#include <atomic>
#include <cstring>
#include <memory>
#include <cerrno>
#include <chrono>
#include <mutex>
#include <string>
#include <thread>

#include "platform/sonvey/SonveyWire.h"

namespace {

using namespace plat::sonvey;

constexpr int kConnectTimeoutMs = 3000;

// The capture library stamps its first capture with this clock, truncated to 32 bits.
uint32_t NowMs() {
  using namespace std::chrono;
  return static_cast<uint32_t>(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

void Put16(unsigned char* p, uint16_t v) {
  p[0] = static_cast<unsigned char>(v >> 8);
  p[1] = static_cast<unsigned char>(v);
}
void Put32(unsigned char* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<unsigned char>(v >> (24 - 8 * i));
}

int ConnectWithTimeout(const sockaddr_in& to) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) return -1;
  if (::connect(fd, reinterpret_cast<const sockaddr*>(&to), sizeof to) != 0) {
    if (errno != EINPROGRESS) {
      ::close(fd);
      return -1;
    }
    pollfd pfd{fd, POLLOUT, 0};
    int err = 0;
    socklen_t len = sizeof err;
    if (::poll(&pfd, 1, kConnectTimeoutMs) != 1 || ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &len) != 0 || err != 0) {
      ::close(fd);
      return -1;
    }
  }
  ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  return fd;
}

struct Stream {
  int fd = -1;
  pa_simple* record = nullptr;
  std::thread thread;
  std::atomic<bool> stop{false};
};

std::mutex g_lock;  // start and stop, one at a time
std::unique_ptr<Stream> g_stream;
std::atomic<uint32_t> g_startTime{0};

void Run(Stream* s, int rate, int channels, int bits, size_t chunk) {
  std::string buffer(kHeaderSize + chunk, '\0');
  auto* head = reinterpret_cast<unsigned char*>(buffer.data());
  std::memcpy(head, kMagic, 4);
  Put16(head + kOffVersion, kVersion);
  head[kOffChannels] = static_cast<unsigned char>(channels);
  head[kOffBits] = static_cast<unsigned char>(bits);
  Put32(head + kOffRate, static_cast<uint32_t>(rate));
  Put32(head + kOffLength, static_cast<uint32_t>(chunk));
  uint32_t sequence = 0;
  int error = 0;
  while (!s->stop.load()) {
    if (pa_simple_read(s->record, buffer.data() + kHeaderSize, chunk, &error) != 0) break;
    Put32(head + kOffSequence, sequence++);
    Put32(head + kOffTime, NowMs() - g_startTime.load());
    size_t done = 0;
    while (done < buffer.size() && !s->stop.load()) {
      const ssize_t n = ::send(s->fd, buffer.data() + done, buffer.size() - done, MSG_NOSIGNAL);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return;
      done += static_cast<size_t>(n);
    }
  }
}

void StopLocked() {
  if (!g_stream) return;
  g_stream->stop = true;
  // Wakes a send that waits on a full socket; the read returns within one chunk.
  ::shutdown(g_stream->fd, SHUT_RDWR);
  if (g_stream->thread.joinable()) g_stream->thread.join();
  ::close(g_stream->fd);
  pa_simple_free(g_stream->record);
  g_stream.reset();
}

}  // namespace

extern "C" {

__attribute__((visibility("default"))) int StartSonvey(const char* address, int port, int rate, int channels,
                                                       int bits, int chunk) {
  if (address == nullptr || port <= 0 || port > 65535 || rate <= 0 || rate > 384000 || channels < 1 ||
      channels > 8 || bits != 16 || chunk <= 0 || static_cast<uint32_t>(chunk) > kMaxPayload ||
      chunk % (channels * bits / 8) != 0) {
    return kSonveyBadArgument;
  }
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_port = htons(static_cast<uint16_t>(port));
  if (::inet_pton(AF_INET, address, &to.sin_addr) != 1) return kSonveyBadArgument;
  std::lock_guard<std::mutex> hold(g_lock);
  StopLocked();
  const pa_sample_spec spec{PA_SAMPLE_S16LE, static_cast<uint32_t>(rate), static_cast<uint8_t>(channels)};
  const pa_buffer_attr attr{static_cast<uint32_t>(-1), static_cast<uint32_t>(-1), static_cast<uint32_t>(-1),
                            static_cast<uint32_t>(-1), static_cast<uint32_t>(chunk)};
  int error = 0;
  // What the PC plays, whichever sink that is at the moment.
  pa_simple* record = pa_simple_new(nullptr, "Norvu TV Sender", PA_STREAM_RECORD, "@DEFAULT_MONITOR@",
                                    "projection sound", &spec, nullptr, &attr, &error);
  if (record == nullptr) return kSonveyNoSound;
  const int fd = ConnectWithTimeout(to);
  if (fd < 0) {
    pa_simple_free(record);
    return kSonveyNoConnection;
  }
  if (g_startTime.load() == 0) g_startTime = NowMs();
  auto s = std::make_unique<Stream>();
  s->fd = fd;
  s->record = record;
  s->thread = std::thread(Run, s.get(), rate, channels, bits, static_cast<size_t>(chunk));
  g_stream = std::move(s);
  return 0;
}

__attribute__((visibility("default"))) int StopSonvey() {
  std::lock_guard<std::mutex> hold(g_lock);
  StopLocked();
  return 0;
}

__attribute__((visibility("default"))) int SetVideoStartTime(uint32_t startTime) {
  g_startTime = startTime;
  return 0;
}

}
