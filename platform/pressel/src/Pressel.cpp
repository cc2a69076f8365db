#include "platform/pressel/Pressel.h"

#include <turbojpeg.h>

#include <algorithm>
#include <cstring>
#include <new>

namespace {

struct Encoder {
  tjhandle tj = nullptr;
  // The coder's output buffer, kept between calls and grown when a bigger picture comes.
  unsigned char* jpeg = nullptr;
  unsigned long capacity = 0;
};

}  // namespace

PRESSEL_API PresselHandle Pressel_Init() {
  tjhandle tj = tjInitCompress();
  if (tj == nullptr) return nullptr;
  Encoder* e = new (std::nothrow) Encoder;
  if (e == nullptr) {
    tjDestroy(tj);
    return nullptr;
  }
  e->tj = tj;
  return e;
}

PRESSEL_API int Pressel_Encode(PresselHandle encoder, uint8_t* output, uint32_t* length, const uint8_t* pixels,
                               int width, int height, int bits, int quality, int subsampling, ...) {
  Encoder* e = static_cast<Encoder*>(encoder);
  if (e == nullptr || output == nullptr || length == nullptr || pixels == nullptr) return PRESSEL_ERR_ARGUMENT;
  if (width <= 0 || height <= 0) return PRESSEL_ERR_ARGUMENT;
  int format;
  switch (bits) {
    case 24: format = TJPF_BGR; break;
    case 32: format = TJPF_BGRX; break;
    default: return PRESSEL_ERR_ARGUMENT;
  }
  int samp;
  switch (subsampling) {
    case 420: samp = TJSAMP_420; break;
    case 422: samp = TJSAMP_422; break;
    case 444: samp = TJSAMP_444; break;
    case 400: samp = TJSAMP_GRAY; break;
    default: return PRESSEL_ERR_ARGUMENT;
  }
  quality = std::clamp(quality, 1, 100);
  uint32_t capacity = *length;
  // The coder writes into a buffer of its worst-case size, so it never has to
  // reallocate: the caller's own when it is that large (no copy then), else
  // the encoder's, from which only a result that fits is copied out.
  unsigned long need = tjBufSize(width, height, samp);
  if (need == (unsigned long)-1 || need > 0x7fffffffUL) return PRESSEL_ERR_ARGUMENT;
  if (capacity >= need) {
    unsigned char* out = output;
    unsigned long size = capacity;
    if (tjCompress2(e->tj, pixels, width, 0, height, format, &out, &size, samp, quality,
                    TJFLAG_FASTDCT | TJFLAG_NOREALLOC) != 0) {
      *length = 0;
      return PRESSEL_ERR_ENCODE;
    }
    *length = uint32_t(size);
    return PRESSEL_OK;
  }
  if (e->capacity < need) {
    if (e->jpeg != nullptr) tjFree(e->jpeg);
    e->jpeg = tjAlloc(int(need));
    e->capacity = e->jpeg != nullptr ? need : 0;
    if (e->jpeg == nullptr) {
      *length = 0;
      return PRESSEL_ERR_ENCODE;
    }
  }
  unsigned long size = e->capacity;
  int r = tjCompress2(e->tj, pixels, width, 0, height, format, &e->jpeg, &size, samp, quality,
                      TJFLAG_FASTDCT | TJFLAG_NOREALLOC);
  if (r != 0) {
    *length = 0;
    return PRESSEL_ERR_ENCODE;
  }
  if (size > capacity) {
    *length = 0;
    return PRESSEL_ERR_CAPACITY;
  }
  std::memcpy(output, e->jpeg, size);
  *length = uint32_t(size);
  return PRESSEL_OK;
}

PRESSEL_API void Pressel_Close(PresselHandle encoder) {
  Encoder* e = static_cast<Encoder*>(encoder);
  if (e == nullptr) return;
  if (e->jpeg != nullptr) tjFree(e->jpeg);
  tjDestroy(e->tj);
  delete e;
}
