#include "ImageBlockWire.h"

#include <cstring>

using ibwire::PutU16;
using ibwire::PutU32;

void ImageBlockHeader::Write(uint8_t* p) const {
  std::memcpy(p, kMagic, 7);
  p[7] = bitsPerPixel;
  p[8] = coding;
  p[9] = 0;
  PutU32(p + 10, uint32_t(et));
  PutU16(p + 14, uint16_t(x1));
  PutU16(p + 16, uint16_t(y1));
  PutU16(p + 18, uint16_t(x2));
  PutU16(p + 20, uint16_t(y2));
  PutU32(p + 22, rawSize);
  PutU32(p + 26, CheckSum());
  PutU32(p + 30, rawSize);
}

void ImageBlockMessage::WriteHead(uint8_t* p, uint32_t payloadLength) const {
  header.Write(p);
  PutU32(p + 34, payloadLength);
  std::memcpy(p + 38, kMarker, 4);
  PutU32(p + 42, kMarkerNumber);
}

void ImageBlockMessage::WriteTail(uint8_t* p, uint32_t payloadLength) const {
  WriteTailAt(p + kPayloadOffset + payloadLength);
}

void ImageBlockMessage::WriteTailAt(uint8_t* t) const {
  PutU32(t, serial);
  t[4] = split;
  PutU16(t + 5, fsn);
  PutU16(t + 7, ftot);
  std::memset(t + 9, 0, 27);
  std::memcpy(t + 36, kTail, 6);
}

std::string ImageBlockMessage::Build(const uint8_t* payload, uint32_t payloadLength) const {
  std::string out(Size(payloadLength), '\0');
  uint8_t* p = reinterpret_cast<uint8_t*>(&out[0]);
  WriteHead(p, payloadLength);
  if (payloadLength != 0) std::memcpy(p + kPayloadOffset, payload, payloadLength);
  WriteTail(p, payloadLength);
  return out;
}

std::string IbAckFrame::Prefix() { return std::string("zepib\0\0", 7); }

std::string IbAckFrame::Build() const {
  std::string out = Prefix();
  out.push_back(char(kCode));
  uint8_t s[4];
  PutU32(s, serial);
  out.append(reinterpret_cast<const char*>(s), 4);
  return out;
}

bool IbAckFrame::Parse(const uint8_t* p, size_t length, IbAckFrame* out) {
  if (length != kSize) return false;
  if (std::memcmp(p, "zepib\0\0", 7) != 0 || p[7] != kCode) return false;
  if (out != nullptr) out->serial = ibwire::GetU32(p + 8);
  return true;
}
