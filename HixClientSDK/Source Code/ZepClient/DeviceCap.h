#pragma once
// The receiver's capabilities, the answer to the command channel's request 0x80.
//
// Held as received: the first 41 bytes of the fixed block (with the screen and
// image sizes in host order), the image format numbers, the extra byte, the
// 20-byte records and the 256-byte tail.
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

struct DeviceCap {
  static constexpr size_t kFixedSize = 41;  // the fixed block without its format count
  static constexpr size_t kRecordSize = 20;
  static constexpr size_t kTailSize = 256;

  uint8_t fixed[kFixedSize] = {};
  std::vector<uint8_t> formats;  // 4 = JPEG, 2 = raw
  uint8_t extra = 0;
  std::vector<std::array<uint8_t, kRecordSize>> records;
  std::array<uint8_t, kTailSize> tail{};

  uint16_t Width() const { return Held16(0); }
  uint16_t Height() const { return Held16(2); }
  uint8_t Bpp() const { return fixed[4]; }
  std::string PixelFormat() const { return std::string(reinterpret_cast<const char*>(fixed + 5), 3); }
  uint16_t ImageWidth() const { return Held16(8); }
  uint16_t ImageHeight() const { return Held16(10); }
  uint8_t ImageBpp() const { return fixed[12]; }
  uint8_t Fbf() const { return fixed[13]; }
  uint8_t Abpp() const { return fixed[14]; }
  uint8_t PreBufMode() const { return fixed[15]; }  // 2: the receiver controls the frame rate
  uint8_t Fbf2() const { return fixed[16]; }
  uint8_t Fps() const { return fixed[17]; }
  uint8_t MaxVolume() const { return fixed[37]; }
  uint8_t CurVolume() const { return fixed[38]; }

  uint16_t Held16(size_t offset) const;
};
