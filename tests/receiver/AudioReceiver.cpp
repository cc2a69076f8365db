#include "AudioReceiver.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstring>

#include "platform/sonvey/SonveyWire.h"

namespace hixemu {

namespace {

uint32_t Be32(const unsigned char* p) { return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | p[3]; }

bool ReadAll(int fd, unsigned char* p, size_t n, int wake) {
  while (n > 0) {
    pollfd fds[2] = {{fd, POLLIN, 0}, {wake, POLLIN, 0}};
    if (::poll(fds, 2, -1) <= 0 || (fds[1].revents & (POLLIN | POLLHUP)) != 0) return false;
    const ssize_t got = ::recv(fd, p, n, 0);
    if (got <= 0) return false;
    p += got;
    n -= static_cast<size_t>(got);
  }
  return true;
}

}  // namespace

AudioReceiver::AudioReceiver(const std::string& address, uint16_t port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  const int one = 1;
  ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(port);
  ::inet_pton(AF_INET, address.c_str(), &a.sin_addr);
  if (::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(fd, 4) != 0 || ::pipe(m_wake) != 0) {
    ::close(fd);
    return;
  }
  socklen_t len = sizeof a;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
  m_port = ntohs(a.sin_port);
  m_listen = fd;
  m_thread = std::thread([this] { Serve(); });
}

AudioReceiver::~AudioReceiver() {
  if (m_wake[1] >= 0) ::close(m_wake[1]);
  if (m_thread.joinable()) m_thread.join();
  if (m_listen >= 0) ::close(m_listen);
  if (m_wake[0] >= 0) ::close(m_wake[0]);
}

void AudioReceiver::Serve() {
  for (;;) {
    pollfd fds[2] = {{m_listen, POLLIN, 0}, {m_wake[0], POLLIN, 0}};
    if (::poll(fds, 2, -1) <= 0 || (fds[1].revents & (POLLIN | POLLHUP)) != 0) return;
    const int fd = ::accept(m_listen, nullptr, nullptr);
    if (fd < 0) continue;
    ++m_connections;
    Read(fd);
    ::close(fd);
  }
}

void AudioReceiver::Read(int fd) {
  using namespace plat::sonvey;
  for (;;) {
    unsigned char head[kHeaderSize];
    if (!ReadAll(fd, head, sizeof head, m_wake[0])) break;
    if (std::memcmp(head, kMagic, 4) != 0) {
      Fault("a chunk without its magic");
      break;
    }
    Chunk c;
    c.version = static_cast<uint16_t>((head[kOffVersion] << 8) | head[kOffVersion + 1]);
    c.channels = head[kOffChannels];
    c.bits = head[kOffBits];
    c.rate = Be32(head + kOffRate);
    c.sequence = Be32(head + kOffSequence);
    c.time = Be32(head + kOffTime);
    c.length = Be32(head + kOffLength);
    if (c.length > kMaxPayload || c.bits != 16 || c.channels == 0 || c.length % (2u * c.channels) != 0) {
      Fault("a chunk header that cannot be played");
      break;
    }
    std::vector<unsigned char> payload(c.length);
    if (!ReadAll(fd, payload.data(), payload.size(), m_wake[0])) {
      Fault("a chunk cut short");
      break;
    }
    double sum = 0;
    const size_t n = payload.size() / 2;
    for (size_t i = 0; i < n; ++i) {
      const int16_t v = static_cast<int16_t>(payload[2 * i] | (payload[2 * i + 1] << 8));
      sum += double(v) * v;
    }
    c.rms = n ? std::sqrt(sum / double(n)) : 0;
    std::lock_guard<std::mutex> hold(m_lock);
    if (!m_chunks.empty() && m_chunks.back().sequence + 1 != c.sequence && c.sequence != 0) {
      m_faults.push_back("a chunk out of sequence");
    }
    m_chunks.push_back(c);
  }
  ++m_ended;
}

void AudioReceiver::Fault(const std::string& text) {
  std::lock_guard<std::mutex> hold(m_lock);
  m_faults.push_back(text);
}

std::vector<AudioReceiver::Chunk> AudioReceiver::Chunks() const {
  std::lock_guard<std::mutex> hold(m_lock);
  return m_chunks;
}

std::vector<std::string> AudioReceiver::Faults() const {
  std::lock_guard<std::mutex> hold(m_lock);
  return m_faults;
}

bool AudioReceiver::WaitChunks(size_t count, int timeoutMs) const {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  while (std::chrono::steady_clock::now() < end) {
    if (Chunks().size() >= count) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return Chunks().size() >= count;
}

}  // namespace hixemu
