// Packs a block's rectangle out of its frame in the pixel layout the user asks for.
#include <cstring>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define GRABO_PACK_SSSE3 1
#endif

#include "PixelFormats.h"
#include "platform/grabo/GraboPP.h"

using Block = CFrameBufferBase::IMAGE_BLOCK;

namespace {

int DestBytesPerPixel(int format) {
  switch (format) {
    case CFrameBufferBase::CF_RGB555:
    case CFrameBufferBase::CF_RGB565:
      return 2;
    case CFrameBufferBase::CF_BGR24:
      return 3;
    default:
      return 4;
  }
}

bool Usable(const Block* b) {
  if (b == nullptr || b->data == nullptr || b->y1 < 0) return false;
  if (b->x1 < 0 || b->x2 < b->x1 || b->y2 < b->y1) return false;
  if (b->x2 >= b->frameWidth || b->y2 >= b->frameHeight) return false;
  return true;
}

// 32-bit B G R X to 24-bit B G R, one row of w pixels.
void PackBgr24Plain(const uint8_t* s, uint8_t* out, int w) {
  for (int x = 0; x < w; ++x) {
    out[x * 3 + 0] = s[x * 4 + 0];
    out[x * 3 + 1] = s[x * 4 + 1];
    out[x * 3 + 2] = s[x * 4 + 2];
  }
}

#ifdef GRABO_PACK_SSSE3
// The same, 16 pixels per step. Every JPEG block is packed this way on the
// capture thread while the image channel's encoder waits for it, so the
// byte-by-byte loop (three times slower on a full frame) held up every frame.
// Each 16-byte store carries 12 bytes of output and 4 bytes that the next
// store overwrites; the loops stop while at least 2 pixels are left, so no
// store reaches past the row, and the plain loop finishes it.
__attribute__((target("ssse3"))) void PackBgr24Ssse3(const uint8_t* s, uint8_t* out, int w) {
  const __m128i drop = _mm_setr_epi8(0, 1, 2, 4, 5, 6, 8, 9, 10, 12, 13, 14, -1, -1, -1, -1);
  int x = 0;
  for (; x + 18 <= w; x += 16, s += 64, out += 48) {
    const __m128i a = _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(s)), drop);
    const __m128i b = _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(s + 16)), drop);
    const __m128i c = _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(s + 32)), drop);
    const __m128i d = _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(s + 48)), drop);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out), a);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 12), b);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 24), c);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 36), d);
  }
  for (; x + 6 <= w; x += 4, s += 16, out += 12)
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out),
                     _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(s)), drop));
  PackBgr24Plain(s, out, w - x);
}
#endif

using PackRowFn = void (*)(const uint8_t* s, uint8_t* out, int w);

PackRowFn PickPackBgr24() {
#ifdef GRABO_PACK_SSSE3
  if (__builtin_cpu_supports("ssse3")) return PackBgr24Ssse3;
#endif
  return PackBgr24Plain;
}

}  // namespace

extern "C" int IBMaskSize(const Block* b) {
  if (!Usable(b)) return 0;
  return (b->x2 - b->x1 + 1) * (b->y2 - b->y1 + 1) * DestBytesPerPixel(b->pixelFormat);
}

extern "C" int IBMask(uint8_t* dest, const Block* b) {
  if (dest == nullptr || !Usable(b)) return 0;
  const int srcBits = b->srcBitCount == 0 ? 32 : b->srcBitCount;
  const bool src565 = b->src565 != 0;
  const size_t srcStride = grabo::RowBytes(b->frameWidth, srcBits);
  const int w = b->x2 - b->x1 + 1;
  const int h = b->y2 - b->y1 + 1;
  const int format = b->pixelFormat;
  const int dbpp = DestBytesPerPixel(format);
  static const PackRowFn packBgr24 = PickPackBgr24();
  uint8_t* out = dest;
  for (int row = 0; row < h; ++row) {
    // A bottom-up frame keeps its rectangle in stored rows; the packed copy is
    // always top-down, so it starts from the rectangle's last stored row.
    const int sy = b->bottomUp ? (b->y2 - row) : (b->y1 + row);
    const uint8_t* src = b->data + static_cast<size_t>(sy) * srcStride;
    if (srcBits == 32) {
      const uint8_t* s = src + static_cast<size_t>(b->x1) * 4;
      if (dbpp == 4) {
        std::memcpy(out, s, static_cast<size_t>(w) * 4);
        if (format == CFrameBufferBase::CF_BGRA32) {
          for (int x = 0; x < w; ++x) out[x * 4 + 3] = 0xFF;
        }
      } else if (dbpp == 3) {
        packBgr24(s, out, w);
      } else {
        const bool to565 = (format == CFrameBufferBase::CF_RGB565);
        for (int x = 0; x < w; ++x) {
          uint16_t v = grabo::Pack16(s[x * 4 + 2], s[x * 4 + 1], s[x * 4 + 0], to565);
          out[x * 2] = static_cast<uint8_t>(v);
          out[x * 2 + 1] = static_cast<uint8_t>(v >> 8);
        }
      }
    } else {
      const uint8_t* s = src + static_cast<size_t>(b->x1) * 2;
      const bool to565 = (format == CFrameBufferBase::CF_RGB565);
      if (dbpp == 2 && to565 == src565) {
        std::memcpy(out, s, static_cast<size_t>(w) * 2);
      } else {
        for (int x = 0; x < w; ++x) {
          uint16_t v = static_cast<uint16_t>(s[x * 2] | (s[x * 2 + 1] << 8));
          uint8_t r, g, bl;
          grabo::Unpack16(v, src565, r, g, bl);
          uint8_t* o = out + x * dbpp;
          if (dbpp == 2) {
            uint16_t p = grabo::Pack16(r, g, bl, to565);
            o[0] = static_cast<uint8_t>(p);
            o[1] = static_cast<uint8_t>(p >> 8);
          } else {
            o[0] = bl;
            o[1] = g;
            o[2] = r;
            if (dbpp == 4) o[3] = 0xFF;
          }
        }
      }
    }
    out += static_cast<size_t>(w) * dbpp;
  }
  return static_cast<int>(out - dest);
}
