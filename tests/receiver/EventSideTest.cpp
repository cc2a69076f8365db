// The emulator's event side against a plain socket: frames the sender's
// acknowledgements by their own sizes, answers keep-alives while told to.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "EventSide.h"

namespace {

int Connect(uint16_t port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(port);
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
    ::close(fd);
    return -1;
  }
  timeval tv{0, 300000};
  ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  return fd;
}

void SendStr(int fd, const std::string& s) { ASSERT_EQ(::send(fd, s.data(), s.size(), 0), ssize_t(s.size())); }

std::string RecvSome(int fd, size_t n) {
  std::string out;
  char buf[64];
  while (out.size() < n) {
    const ssize_t r = ::recv(fd, buf, sizeof buf, 0);
    if (r <= 0) break;
    out.append(buf, static_cast<size_t>(r));
  }
  return out;
}

TEST(EventSide, FramesAcknowledgementsAndRepliesByTheirSizes) {
  hixemu::FramedPeer peer(hixemu::EventFormat());
  const int fd = Connect(peer.Port());
  ASSERT_GE(fd, 0);
  const std::string p = hixemu::CommandPrefix();
  SendStr(fd, p + "\x71\x01" + std::string(14, '\0'));
  SendStr(fd, p + "\x87\x80");
  SendStr(fd, p + "\xC1" + hixemu::ForwardReplyParams("abc"));
  SendStr(fd, p + "\xC1" + hixemu::ForwardReplyParams(""));
  ASSERT_TRUE(peer.WaitFrames(4, 2000));
  const auto frames = peer.Frames();
  EXPECT_EQ(frames[0].code, 0x71);
  EXPECT_EQ(frames[0].data, std::string("\x01", 1) + std::string(14, '\0'));
  EXPECT_EQ(frames[1].code, 0x87);
  EXPECT_EQ(frames[1].data, "\x80");
  EXPECT_EQ(frames[2].data, std::string("\0\0\0\x03", 4) + std::string(12, '\0') + "abc");
  EXPECT_EQ(frames[3].data, std::string(16, '\0'));
  EXPECT_TRUE(hixemu::Garbage(peer.Records()).empty());
  ::close(fd);
}

TEST(EventSide, AnswersKeepAlivesWhileSwitchedOn) {
  hixemu::FramedPeer peer(hixemu::EventFormat());
  hixemu::KeepAliveResponder alive;
  peer.OnRecord(alive.Hook());
  const int fd = Connect(peer.Port());
  ASSERT_GE(fd, 0);
  SendStr(fd, hixemu::KeepAliveMessage());
  EXPECT_EQ(RecvSome(fd, 12), "zepaliveROLL");
  alive.SetAnswering(false);
  SendStr(fd, hixemu::KeepAliveMessage());
  ASSERT_TRUE(hixemu::WaitRecords(peer, [&](const std::vector<hixemu::Record>&) { return alive.Seen() == 2; }, 2000));
  EXPECT_EQ(RecvSome(fd, 1), "");
  EXPECT_EQ(alive.Answered(), 1);
  ::close(fd);
}

TEST(EventSide, EventParametersByteByByte) {
  const std::string sv = hixemu::StopVideoParams(0x05, "u", 300, "\x01\x02\x03\x04");
  ASSERT_EQ(sv.size(), 263u);
  EXPECT_EQ(sv.substr(0, 4), std::string("\x05\x2c\x01u", 4));  // 300 little-endian
  EXPECT_EQ(sv.substr(259), "\x01\x02\x03\x04");
  const std::string fm = hixemu::ForwardMessageParams(0x0A0B0C0D, "xy");
  EXPECT_EQ(fm.substr(0, 8), std::string("\x0A\x0B\x0C\x0D\0\0\0\x02", 8));
  EXPECT_EQ(fm.size(), 34u);
  const std::string si = hixemu::StringInputParams(0x0102, "hi");
  EXPECT_EQ(si.substr(0, 4), std::string("\x01\x02\x00\x02", 4));
  EXPECT_EQ(si.size(), 18u);
}

}  // namespace
