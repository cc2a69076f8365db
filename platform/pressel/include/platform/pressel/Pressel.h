#pragma once
// Pressel: JPEG encoding of packed pixel blocks.
//
// Programs load the library by name ("Pressel": libPressel.so beside them) and
// bind these three functions; the typedefs below are for that binding.
#include <cstdint>

#define PRESSEL_API extern "C" __attribute__((visibility("default")))

// Result codes of Pressel_Encode.
constexpr int PRESSEL_OK = 0;
constexpr int PRESSEL_ERR_ARGUMENT = 1;   // null pointer, size, bit depth or subsampling not usable
constexpr int PRESSEL_ERR_ENCODE = 2;     // the JPEG coder failed
constexpr int PRESSEL_ERR_CAPACITY = 3;   // the JPEG image does not fit the output buffer

using PresselHandle = void*;

// A new encoder, or nullptr.
PRESSEL_API PresselHandle Pressel_Init();
// Encodes width x height packed pixels (rows top-down, no padding) as a JPEG
// file. bits: 24 = bytes B G R, 32 = B G R X. quality 1..100 (clamped).
// subsampling: 420, 422 or 444 (chroma), or 400 (grey).
// *length holds the output's capacity on entry and the JPEG's size on return;
// nothing beyond the capacity is written. An output that holds the coder's
// worst case for the picture (about 3 bytes a pixel) is written straight
// into, without a copy. Arguments after the subsampling are
// accepted and ignored. 0 on success.
PRESSEL_API int Pressel_Encode(PresselHandle encoder, uint8_t* output, uint32_t* length, const uint8_t* pixels,
                               int width, int height, int bits, int quality, int subsampling, ...);
PRESSEL_API void Pressel_Close(PresselHandle encoder);

using PresselInitFn = PresselHandle (*)();
using PresselEncodeFn = int (*)(PresselHandle, uint8_t*, uint32_t*, const uint8_t*, int, int, int, int, int, ...);
using PresselCloseFn = void (*)(PresselHandle);
