// A stand-in reader library whose answers a test sets, to drive the JPEG file
// source through the reader's failures.
#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace {
int g_width = 0, g_height = 0, g_headerResult = 0;
int g_loadFailures = 0, g_loadResult = -9, g_loadCalls = 0;
}  // namespace

extern "C" {
__attribute__((visibility("default"))) void FakePictrelSet(int width, int height, int headerResult, int loadFailures,
                                                          int loadResult) {
  g_width = width;
  g_height = height;
  g_headerResult = headerResult;
  g_loadFailures = loadFailures;
  g_loadResult = loadResult;
  g_loadCalls = 0;
}
__attribute__((visibility("default"))) int FakePictrelLoadCalls() { return g_loadCalls; }

__attribute__((visibility("default"))) int GetJpegHeader(int* width, int* height, const wchar_t*) {
  *width = g_width;
  *height = g_height;
  return g_headerResult;
}

__attribute__((visibility("default"))) int LoadJpegFileZ(uint8_t* frame, const wchar_t*, int iw, int ih, int x, int y,
                                                        int fw, int, int bits, int) {
  ++g_loadCalls;
  if (g_loadCalls <= g_loadFailures) return g_loadResult;
  // Marks the picture's area with 0x5A so that the test sees where it went.
  const size_t stride = ((static_cast<size_t>(fw) * bits / 8 + 3) / 4) * 4;
  for (int row = y; row < y + ih; ++row) std::memset(frame + row * stride + x * bits / 8, 0x5A, static_cast<size_t>(iw) * bits / 8);
  return 0;
}
}
