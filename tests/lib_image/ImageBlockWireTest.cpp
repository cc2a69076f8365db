// The image channel's wire records, byte by byte.
#include <gtest/gtest.h>

#include <string>

#include "ImageBlockWire.h"

namespace {

uint32_t U32(const std::string& s, size_t at) {
  return ibwire::GetU32(reinterpret_cast<const uint8_t*>(s.data()) + at);
}
uint16_t U16(const std::string& s, size_t at) {
  return ibwire::GetU16(reinterpret_cast<const uint8_t*>(s.data()) + at);
}

ImageBlockMessage Sample() {
  ImageBlockMessage m;
  m.header.bitsPerPixel = 32;
  m.header.coding = IB_CODING_JPEG;
  m.header.et = 0x01020304;
  m.header.x1 = 16;
  m.header.y1 = 8;
  m.header.x2 = 47;
  m.header.y2 = 39;
  m.header.rawSize = 32 * 32 * 32 / 8;
  m.serial = 7;
  m.split = 0x80;
  m.fsn = 2;
  m.ftot = 3;
  return m;
}

}  // namespace

TEST(ImageBlockWire, MessageLayout) {
  ImageBlockMessage m = Sample();
  const std::string payload = "\xFF\xD8 jpeg bytes \xFF\xD9";
  std::string bytes = m.Build(reinterpret_cast<const uint8_t*>(payload.data()), uint32_t(payload.size()));
  const size_t n = payload.size();
  ASSERT_EQ(bytes.size(), n + 88);
  EXPECT_EQ(bytes.substr(0, 7), "QUELTIB");
  EXPECT_EQ(uint8_t(bytes[7]), 32);
  EXPECT_EQ(uint8_t(bytes[8]), 4);
  EXPECT_EQ(uint8_t(bytes[9]), 0);
  EXPECT_EQ(U32(bytes, 10), 0x01020304u);
  EXPECT_EQ(U16(bytes, 14), 16);
  EXPECT_EQ(U16(bytes, 16), 8);
  EXPECT_EQ(U16(bytes, 18), 47);
  EXPECT_EQ(U16(bytes, 20), 39);
  EXPECT_EQ(U32(bytes, 22), 4096u);
  EXPECT_EQ(U32(bytes, 26), 16u + 8 + 47 + 39 + 4096);
  EXPECT_EQ(U32(bytes, 30), 4096u);
  EXPECT_EQ(U32(bytes, 34), n);
  EXPECT_EQ(bytes.substr(38, 4), "VSMK");
  EXPECT_EQ(U32(bytes, 42), 0x0132419Au);
  EXPECT_EQ(bytes.substr(46, n), payload);
  EXPECT_EQ(U32(bytes, 46 + n), 7u);
  EXPECT_EQ(uint8_t(bytes[50 + n]), 0x80);
  EXPECT_EQ(U16(bytes, 51 + n), 2);
  EXPECT_EQ(U16(bytes, 53 + n), 3);
  EXPECT_EQ(bytes.substr(55 + n, 27), std::string(27, '\0'));
  EXPECT_EQ(bytes.substr(82 + n, 6), "IBTAIL");
}

TEST(ImageBlockWire, CheckSumAddsFullCoordinatesBeforeTheyAreCut) {
  struct Case {
    int32_t x1, y1, x2, y2;
    uint32_t raw;
    uint16_t fx1, fx2;
    uint32_t sum;
  };
  const Case cases[] = {
      {0, 0, 0, 0, 0, 0, 0, 0},
      // x offset 65,500: the 16-bit fields wrap, the sum does not
      {65500, 0, 65500 + 99, 9, 4000, 65500, uint16_t(65599), 65500u + 65599u + 9u + 4000u},
      // the sum itself wraps modulo 2^32
      {0, 0, 0, 0, 0xFFFFFFF0u, 0, 0, 0xFFFFFFF0u},
      {10, 0, 10, 0, 0xFFFFFFF0u, 10, 10, 4u},
  };
  for (const Case& c : cases) {
    ImageBlockHeader h;
    h.x1 = c.x1;
    h.y1 = c.y1;
    h.x2 = c.x2;
    h.y2 = c.y2;
    h.rawSize = c.raw;
    uint8_t out[ImageBlockHeader::kSize];
    h.Write(out);
    EXPECT_EQ(ibwire::GetU16(out + 14), c.fx1);
    EXPECT_EQ(ibwire::GetU16(out + 18), c.fx2);
    EXPECT_EQ(ibwire::GetU32(out + 26), c.sum);
  }
}

TEST(ImageBlockWire, AckFrame) {
  IbAckFrame a;
  a.serial = 0x01020304;
  std::string bytes = a.Build();
  EXPECT_EQ(bytes, std::string("zepib\0\0\x10\x01\x02\x03\x04", 12));
  IbAckFrame back;
  ASSERT_TRUE(IbAckFrame::Parse(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), &back));
  EXPECT_EQ(back.serial, 0x01020304u);

  const std::string bad[] = {
      std::string("zepib\0\0\x11\0\0\0\0", 12),  // another code
      std::string("zepcmd\0\x10\0\0\0\0", 12),    // another prefix
      std::string("zepib\0\0\x10\0\0\0", 11),     // short
  };
  for (const std::string& b : bad) {
    EXPECT_FALSE(IbAckFrame::Parse(reinterpret_cast<const uint8_t*>(b.data()), b.size(), nullptr));
  }
  // The greeting is the same frame with serial 0.
  EXPECT_EQ(IbAckFrame{}.Build(), std::string("zepib\0\0\x10\0\0\0\0", 12));
}
