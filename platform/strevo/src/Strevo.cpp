#include "platform/strevo/Strevo.h"

#include <mutex>

#include "StubStream.h"

namespace {
std::mutex g_lock;
strevo::StubStream* g_stream = nullptr;
int g_last[7];
bool g_haveLast = false;
}  // namespace

extern "C" {

int StartWMEncEx(int p1, int p2, int p3, int p4, int port, int flag1, int flag2) {
  std::lock_guard<std::mutex> hold(g_lock);
  const int values[7] = {p1, p2, p3, p4, port, flag1, flag2};
  for (int i = 0; i < 7; ++i) g_last[i] = values[i];
  g_haveLast = true;
  if (port <= 0 || port > 65535) return strevo::kStrevoBadPort;
  if (g_stream != nullptr) return strevo::kStrevoRunning;
  auto* stream = new strevo::StubStream;
  if (stream->Start(static_cast<uint16_t>(port)) != 0) {
    delete stream;
    return strevo::kStrevoListen;
  }
  g_stream = stream;
  return 0;
}

void StopWMEnc() {
  std::lock_guard<std::mutex> hold(g_lock);
  delete g_stream;
  g_stream = nullptr;
}

bool StrevoLastStart(int values[7]) {
  std::lock_guard<std::mutex> hold(g_lock);
  if (!g_haveLast) return false;
  for (int i = 0; i < 7; ++i) values[i] = g_last[i];
  return true;
}

}  // extern "C"
