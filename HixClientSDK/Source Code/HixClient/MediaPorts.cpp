#include "MediaPorts.h"

#include <cstdio>
#include <cstdlib>
#include <mutex>

#include "platform/net/Socket.h"

namespace MediaUrl {

namespace {
void Octets(uint32_t ipv4NetworkOrder, int out[4]) {
  const auto* b = reinterpret_cast<const uint8_t*>(&ipv4NetworkOrder);
  for (int i = 0; i < 4; ++i) out[i] = b[i];
}
}  // namespace

bool Fits(const std::string& url) { return url.size() + 1 <= kUrlArea; }

std::string File(uint32_t ipv4NetworkOrder, uint16_t port, const std::string& urlPath) {
  int o[4];
  Octets(ipv4NetworkOrder, o);
  char head[64];
  std::snprintf(head, sizeof head, "http://%03d.%03d.%03d.%03d:%d", o[0], o[1], o[2], o[3], port);
  return head + urlPath;
}

std::string ScreenVideo(uint32_t ipv4NetworkOrder, uint16_t port) {
  int o[4];
  Octets(ipv4NetworkOrder, o);
  char url[64];
  std::snprintf(url, sizeof url, "mmsh://%03d.%03d.%03d.%03d:%d", o[0], o[1], o[2], o[3], port);
  return url;
}

}  // namespace MediaUrl

namespace MediaPort {

namespace {
std::mutex g_foundLock;
bool g_found = false;
uint16_t g_foundPort = 0;
}  // namespace

uint16_t Next(uint16_t port, int step) {
  int next = int(port) + step;
  if (next > kHighest) next = kLowest + (next - kHighest - 1);
  if (next < kLowest) next = kLowest;
  return static_cast<uint16_t>(next);
}

int RandomStep() { return std::rand() % kMaxStep + 1; }

bool Found(uint16_t* port) {
  std::lock_guard<std::mutex> guard(g_foundLock);
  if (g_found && port) *port = g_foundPort;
  return g_found;
}

void SetFound(uint16_t port) {
  std::lock_guard<std::mutex> guard(g_foundLock);
  g_found = true;
  g_foundPort = port;
}

void ForgetFound() {
  std::lock_guard<std::mutex> guard(g_foundLock);
  g_found = false;
  g_foundPort = 0;
}

int Walk(uint16_t start, int tries, const std::function<int(uint16_t)>& test, const std::function<int()>& step,
         uint16_t* found) {
  uint16_t port = start;
  for (int i = 0; i < tries; ++i) {
    const int result = test(port);
    if (result < 0) return result;
    if (result == kReachable) {
      *found = port;
      return 0;
    }
    port = Next(port, step());
  }
  return 1;
}

int ScreenVideoPort(bool testPort, const std::function<int(uint16_t)>& test, const std::function<int()>& random,
                    uint16_t* port) {
  uint16_t p = static_cast<uint16_t>(random() % kScreenVideoSpan + kScreenVideoBase);
  if (testPort) {
    for (int i = 0; i < kScreenVideoTries; ++i) {
      const int result = test(p);
      if (result < 0) return result;
      if (result == kReachable) break;
      p = Next(p, random() % kMaxStep + 1);
    }
  }
  *port = p;
  return 0;
}

TestListener::~TestListener() { Close(); }

void TestListener::Close() {
  if (m_socket >= 0) plat::net::CloseSocket(m_socket);
  m_socket = -1;
}

int TestListener::Open(uint16_t port) {
  Close();
  m_socket = plat::net::CreateTcpSocket();
  if (m_socket < 0) return kNoSocket;
  // Connections of a file served a moment ago may linger on the port
  // (TIME_WAIT); the file server will listen there again with address reuse,
  // so the test does too. A port something listens on still fails the bind.
  plat::net::SetOption(m_socket, plat::net::Option::ReuseAddress, 1);
  if (plat::net::Bind(m_socket, "0.0.0.0", port) != 0) {
    Close();
    return kBindFailed;
  }
  if (plat::net::Listen(m_socket, 2) != 0) {
    Close();
    return kListenFailed;
  }
  return kReachable;
}

}  // namespace MediaPort
