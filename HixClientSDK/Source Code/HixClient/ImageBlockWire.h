#pragma once
// The image channel's wire format. Every integer is big-endian and every
// field is written on its own; nothing is copied from a struct's memory.
#include <cstddef>
#include <cstdint>
#include <string>

namespace ibwire {

// Writes v big-endian at p.
inline void PutU16(uint8_t* p, uint16_t v) {
  p[0] = uint8_t(v >> 8);
  p[1] = uint8_t(v);
}
inline void PutU32(uint8_t* p, uint32_t v) {
  p[0] = uint8_t(v >> 24);
  p[1] = uint8_t(v >> 16);
  p[2] = uint8_t(v >> 8);
  p[3] = uint8_t(v);
}
inline uint16_t GetU16(const uint8_t* p) { return uint16_t((p[0] << 8) | p[1]); }
inline uint32_t GetU32(const uint8_t* p) {
  return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | uint32_t(p[3]);
}

}  // namespace ibwire

// Codings of a block.
constexpr uint8_t IB_CODING_RAW = 2;
constexpr uint8_t IB_CODING_JPEG = 4;

struct ImageBlockHeader {
  static constexpr size_t kSize = 34;
  static constexpr char kMagic[8] = "QUELTIB";  // 7 bytes on the wire

  uint8_t bitsPerPixel = 0;
  uint8_t coding = 0;
  int32_t et = 0;
  // Coordinates on the receiver's screen (the block's plus the picture's
  // offset), kept at full width: the check sum adds them before they are cut
  // to the 16-bit fields.
  int32_t x1 = 0, y1 = 0, x2 = 0, y2 = 0;
  uint32_t rawSize = 0;

  uint32_t CheckSum() const {
    return uint32_t(x1) + uint32_t(y1) + uint32_t(x2) + uint32_t(y2) + rawSize;
  }
  // Writes the 34 header bytes at p.
  void Write(uint8_t* p) const;
};

struct ImageBlockMessage {
  static constexpr size_t kPayloadOffset = 46;  // header, length, marker, marker number
  static constexpr size_t kTailSize = 42;       // serial, split, fsn, ftot, 27 zeros, "IBTAIL"
  static constexpr size_t kOverhead = kPayloadOffset + kTailSize;  // 88
  static constexpr char kMarker[5] = "VSMK";
  static constexpr uint32_t kMarkerNumber = 20070810;
  static constexpr char kTail[7] = "IBTAIL";

  static size_t Size(size_t payloadLength) { return payloadLength + kOverhead; }

  ImageBlockHeader header;
  uint32_t serial = 0;
  uint8_t split = 0;
  uint16_t fsn = 0;
  uint16_t ftot = 0;

  // Writes the part in front of the payload (header, length, marker) at p.
  void WriteHead(uint8_t* p, uint32_t payloadLength) const;
  // Writes the tail that follows a payload of the given length; p is the message start.
  void WriteTail(uint8_t* p, uint32_t payloadLength) const;
  // Writes the kTailSize tail bytes at t, for a message sent in pieces.
  void WriteTailAt(uint8_t* t) const;
  // The whole message with the payload, as bytes.
  std::string Build(const uint8_t* payload, uint32_t payloadLength) const;
};

// Receiver to sender: the acknowledgement of one block (serial 0 = the greeting).
struct IbAckFrame {
  static constexpr size_t kSize = 12;
  static constexpr uint8_t kCode = 0x10;
  uint32_t serial = 0;

  // "zepib", two zero bytes: the image channel's frame prefix.
  static std::string Prefix();
  std::string Build() const;
  // True and the serial when the 12 bytes are an acknowledgement frame.
  static bool Parse(const uint8_t* p, size_t length, IbAckFrame* out);
};
