#include "LzoBlock.h"

#include <lzo/lzo1x.h>

#include <mutex>

namespace lzoblock {

namespace {
int InitOnce() {
  static std::once_flag once;
  static int result = LZO_E_ERROR;
  std::call_once(once, [] { result = lzo_init(); });
  return result;
}
}  // namespace

size_t WorkMemorySize() { return LZO1X_1_MEM_COMPRESS; }

int Compress(const uint8_t* src, size_t n, uint8_t* dst, size_t* written, void* workMemory) {
  int init = InitOnce();
  if (init != LZO_E_OK) return init < 0 ? init : LZO_E_ERROR;
  lzo_uint out = 0;
  int r = lzo1x_1_compress(src, lzo_uint(n), dst, &out, workMemory);
  if (r != LZO_E_OK) return r < 0 ? r : LZO_E_ERROR;
  *written = size_t(out);
  return 0;
}

}  // namespace lzoblock
