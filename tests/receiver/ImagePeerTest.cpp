// The emulator's image side against hand-made messages: it must greet, ack,
// paint and notice every kind of broken field.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <lzo/lzo1x.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <vector>

#include "ImagePeer.h"

namespace {

void Put16(std::string& s, uint16_t v) {
  s.push_back(char(v >> 8));
  s.push_back(char(v));
}
void Put32(std::string& s, uint32_t v) {
  for (int i = 3; i >= 0; --i) s.push_back(char(v >> (8 * i)));
}

// A raw block of solid colour at (x, y), w x h: every pixel is `pixel`, whose
// size gives the bits per pixel.
std::string RawBlock(int x, int y, int w, int h, uint32_t serial, const std::string& pixel) {
  std::string pixels;
  for (int i = 0; i < w * h; ++i) pixels += pixel;
  std::vector<unsigned char> out(pixels.size() + pixels.size() / 16 + 67);
  std::vector<unsigned char> work(LZO1X_1_MEM_COMPRESS);
  lzo_uint n = 0;
  EXPECT_EQ(lzo_init(), LZO_E_OK);
  lzo1x_1_compress(reinterpret_cast<const unsigned char*>(pixels.data()), pixels.size(), out.data(), &n, work.data());
  std::string m = "QUELTIB";
  m.push_back(char(pixel.size() * 8));
  m.push_back(2);
  m.push_back(0);
  Put32(m, 0);
  Put16(m, uint16_t(x));
  Put16(m, uint16_t(y));
  Put16(m, uint16_t(x + w - 1));
  Put16(m, uint16_t(y + h - 1));
  uint32_t raw = uint32_t(pixels.size());
  Put32(m, raw);
  Put32(m, uint32_t(x + y + x + w - 1 + y + h - 1) + raw);
  Put32(m, raw);
  Put32(m, uint32_t(n));
  m += "VSMK";
  Put32(m, 20070810);
  m.append(reinterpret_cast<const char*>(out.data()), n);
  Put32(m, serial);
  m.push_back(char(0x80));
  Put16(m, 1);
  Put16(m, 1);
  m.append(27, '\0');
  m += "IBTAIL";
  return m;
}

// A raw 32-bit block of solid colour (B G R A bytes).
std::string RawBlock(int x, int y, int w, int h, uint32_t serial, uint8_t b, uint8_t g, uint8_t r) {
  return RawBlock(x, y, w, h, serial, std::string{char(b), char(g), char(r), char(255)});
}

int Connect(uint16_t port) {
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(port);
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  EXPECT_EQ(connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
  return fd;
}

std::string Read(int fd, size_t n) {
  std::string s(n, '\0');
  size_t off = 0;
  while (off < n) {
    ssize_t r = recv(fd, &s[off], n - off, 0);
    if (r <= 0) break;
    off += size_t(r);
  }
  s.resize(off);
  return s;
}

void Send(int fd, const std::string& s) { ASSERT_EQ(send(fd, s.data(), s.size(), MSG_NOSIGNAL), ssize_t(s.size())); }

}  // namespace

TEST(ImagePeer, GreetsAcksAndPaintsRawBlocks) {
  hixemu::ImagePeer::Options o;
  o.canvasWidth = 64;
  o.canvasHeight = 32;
  hixemu::ImagePeer peer(o);
  ASSERT_TRUE(peer.Listening());
  int fd = Connect(peer.Port());
  EXPECT_EQ(Read(fd, 12), std::string("zepib\0\0\x10\0\0\0\0", 12));
  Send(fd, RawBlock(8, 4, 10, 6, 1, 10, 20, 30));
  EXPECT_EQ(Read(fd, 12), std::string("zepib\0\0\x10\0\0\0\x01", 12));
  ASSERT_TRUE(peer.WaitBlocks(1, 5000));
  auto b = peer.Blocks().at(0);
  EXPECT_TRUE(b.decoded);
  EXPECT_EQ(b.serial, 1u);
  EXPECT_EQ(b.x1, 8);
  EXPECT_EQ(b.y2, 9);
  std::string canvas = peer.Canvas();
  auto at = [&](int x, int y) { return canvas.substr((size_t(y) * 64 + x) * 3, 3); };
  EXPECT_EQ(at(8, 4), std::string("\x1e\x14\x0a", 3));  // R G B
  EXPECT_EQ(at(17, 9), std::string("\x1e\x14\x0a", 3));
  EXPECT_EQ(at(18, 9), std::string(3, '\0'));
  EXPECT_TRUE(peer.Faults().empty());
  close(fd);
}

TEST(ImagePeer, NoticesBrokenFields) {
  struct Case {
    const char* name;
    size_t offset;  // byte to flip, from the message end when negative-like (tail)
    bool fromEnd;
    const char* fault;
  };
  const Case cases[] = {
      {"check sum", 29, false, "bad check sum"},
      {"repeated raw size", 33, false, "raw size fields differ"},
      {"marker", 38, false, "no VSMK marker"},
      {"marker number", 45, false, "bad marker number"},
      {"padding", 20, true, "tail padding not zero"},
      {"tail", 1, true, "no IBTAIL"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    hixemu::ImagePeer::Options o;
    o.greet = false;
    hixemu::ImagePeer peer(o);
    int fd = Connect(peer.Port());
    std::string m = RawBlock(0, 0, 4, 4, 1, 1, 2, 3);
    m[c.fromEnd ? m.size() - c.offset : c.offset] ^= 0x01;
    Send(fd, m);
    ASSERT_TRUE(peer.WaitBlocks(1, 5000));
    auto faults = peer.Faults();
    ASSERT_FALSE(faults.empty());
    EXPECT_NE(faults[0].find(c.fault), std::string::npos) << faults[0];
    close(fd);
  }
}

TEST(ImagePeer, SerialsMustFollowEachOtherAndAcksCanBeWithheld) {
  hixemu::ImagePeer peer;
  peer.SetAckMode(hixemu::ImagePeer::AckMode::kNever);
  int fd = Connect(peer.Port());
  Read(fd, 12);
  Send(fd, RawBlock(0, 0, 2, 2, 1, 0, 0, 0));
  Send(fd, RawBlock(0, 0, 2, 2, 3, 0, 0, 0));
  ASSERT_TRUE(peer.WaitBlocks(2, 5000));
  auto faults = peer.Faults();
  ASSERT_EQ(faults.size(), 1u);
  EXPECT_NE(faults[0].find("serial 3 after 1"), std::string::npos);
  EXPECT_EQ(peer.AcksSent(), 0u);
  close(fd);
  EXPECT_TRUE(peer.WaitClosed(0, 5000));
}

TEST(ImagePeer, PaintsSixteenBitPixelsAsTheReceiverAnnouncedThem) {
  struct Case {
    const char* format;
    uint16_t word;  // little-endian on the wire
    std::string rgb;
    const char* why;
  };
  const Case cases[] = {
      {"565", 0x4418, std::string("\x42\x82\xc6", 3), "5 red, 6 green, 5 blue bits, each widened by its top bits"},
      {"555", 0x2218, std::string("\x42\x84\xc6", 3), "5 bits each, the top bit unused"},
      {"555", 0xFFFF, std::string("\xff\xff\xff", 3), "the unused top bit changes nothing"},
  };
  for (const Case& c : cases) {
    hixemu::ImagePeer::Options o;
    o.canvasWidth = 16;
    o.canvasHeight = 8;
    o.pixelFormat = c.format;
    hixemu::ImagePeer peer(o);
    ASSERT_TRUE(peer.Listening());
    int fd = Connect(peer.Port());
    Read(fd, 12);
    Send(fd, RawBlock(2, 1, 4, 3, 1, std::string{char(c.word & 0xFF), char(c.word >> 8)}));
    ASSERT_TRUE(peer.WaitBlocks(1, 5000)) << c.why;
    EXPECT_TRUE(peer.Blocks().at(0).decoded) << c.why;
    const std::string canvas = peer.Canvas();
    EXPECT_EQ(canvas.substr((size_t(3) * 16 + 5) * 3, 3), c.rgb) << c.format << ": " << c.why;
    EXPECT_EQ(canvas.substr(0, 3), std::string(3, '\0')) << "outside the block stays black";
    EXPECT_TRUE(peer.Faults().empty()) << c.why;
    close(fd);
  }
}
