#pragma once
// Pixel packing shared by the capture engine and IBMask.
#include <cstddef>
#include <cstdint>

namespace grabo {

// Frame rows are padded to 4 bytes.
inline size_t RowBytes(int width, int bits) {
  return ((static_cast<size_t>(width) * static_cast<size_t>(bits) / 8 + 3) / 4) * 4;
}

inline uint16_t Pack16(uint8_t r, uint8_t g, uint8_t b, bool is565) {
  if (is565) return static_cast<uint16_t>(((r >> 3) << 11) | ((g >> 2) << 5) | (b >> 3));
  return static_cast<uint16_t>(((r >> 3) << 10) | ((g >> 3) << 5) | (b >> 3));
}

inline void Unpack16(uint16_t v, bool is565, uint8_t& r, uint8_t& g, uint8_t& b) {
  if (is565) {
    r = static_cast<uint8_t>(((v >> 11) & 0x1F) * 255 / 31);
    g = static_cast<uint8_t>(((v >> 5) & 0x3F) * 255 / 63);
  } else {
    r = static_cast<uint8_t>(((v >> 10) & 0x1F) * 255 / 31);
    g = static_cast<uint8_t>(((v >> 5) & 0x1F) * 255 / 31);
  }
  b = static_cast<uint8_t>((v & 0x1F) * 255 / 31);
}

}  // namespace grabo
