#pragma once
// LZO1X-1 compression of raw pixel blocks (liblzo2).
#include <cstddef>
#include <cstdint>

namespace lzoblock {

// The most LZO1X-1 can write for n input bytes.
constexpr size_t WorstCase(size_t n) { return n + n / 16 + 64 + 3; }
// Bytes of work memory the compressor needs, from the library's own constant
// (it is larger on 64-bit builds than on 32-bit ones).
size_t WorkMemorySize();
// Compresses n bytes of src into dst, which holds at least WorstCase(n) bytes.
// 0 and *written on success, else the library's negative code.
int Compress(const uint8_t* src, size_t n, uint8_t* dst, size_t* written, void* workMemory);

}  // namespace lzoblock
