#include "platform/strevo/Strevo.h"

#include <mutex>

#include "ScreenEncoder.h"

namespace {
std::mutex g_lock;
plat::strevo::ScreenEncoder* g_encoder = nullptr;
int g_last[plat::strevo::kValueCount];
bool g_haveLast = false;
}  // namespace

extern "C" {

int StartWMEncEx(int p1, int p2, int p3, int p4, int port, int flag1, int flag2) {
  std::lock_guard<std::mutex> hold(g_lock);
  const int values[plat::strevo::kValueCount] = {p1, p2, p3, p4, port, flag1, flag2};
  for (int i = 0; i < plat::strevo::kValueCount; ++i) g_last[i] = values[i];
  g_haveLast = true;
  if (g_encoder != nullptr) return plat::strevo::kStrevoRunning;
  auto* encoder = new plat::strevo::ScreenEncoder;
  const int rc = encoder->Start(values);
  if (rc != 0) {
    delete encoder;
    return rc;
  }
  g_encoder = encoder;
  return 0;
}

void StopWMEnc() {
  std::lock_guard<std::mutex> hold(g_lock);
  delete g_encoder;
  g_encoder = nullptr;
}

bool StrevoLastStart(int values[7]) {
  std::lock_guard<std::mutex> hold(g_lock);
  if (!g_haveLast) return false;
  for (int i = 0; i < plat::strevo::kValueCount; ++i) values[i] = g_last[i];
  return true;
}

}  // extern "C"
