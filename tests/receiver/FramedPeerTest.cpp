// The emulator itself, driven by a bare POSIX client: what it records and what
// it sends must be exactly the bytes of the protocol, or every channel test
// built on it proves nothing.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include "FramedPeer.h"
#include "TestNet.h"

using namespace hixemu;

namespace {

int ConnectTo(uint16_t port) {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = htons(port);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

void SendRaw(int fd, const std::string& bytes) { ASSERT_EQ(::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL), (ssize_t)bytes.size()); }

// Reads until `n` bytes arrived or the time ran out; also counts the reads it took.
std::string ReadN(int fd, size_t n, int timeoutMs, int* reads = nullptr) {
  std::string out;
  const uint64_t end = NowMs() + static_cast<uint64_t>(timeoutMs);
  while (out.size() < n && NowMs() < end) {
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, 10) <= 0) continue;
    char buf[256];
    ssize_t k = ::recv(fd, buf, std::min(sizeof buf, n - out.size()), 0);
    if (k <= 0) break;
    out.append(buf, static_cast<size_t>(k));
    if (reads) ++*reads;
  }
  return out;
}

FrameFormat CommandFormat() {
  FrameFormat f;
  f.prefix = CommandPrefix();
  f.params[0x86] = FixedLength(1);
  // A length-prefixed frame: 1 byte, a little-endian 16-bit length L, then L bytes.
  f.params[0xA2] = [](const std::string& p) -> size_t {
    if (p.size() < 3) return 3;
    return 3 + (static_cast<uint8_t>(p[1]) | static_cast<uint8_t>(p[2]) << 8);
  };
  f.messages.push_back({"ybotoodp", 4});
  return f;
}

}  // namespace

TEST(FramedPeer, SplitsWhatArrivesIntoFramesMessagesAndStrayBytes) {
  FramedPeer peer(CommandFormat());
  ASSERT_TRUE(peer.Listening());
  int fd = ConnectTo(peer.Port());
  ASSERT_GE(fd, 0);
  const std::string p = CommandPrefix();
  // One write holding a frame with a parameter, a frame without, a keep-alive
  // message, stray bytes and a variable-length frame, the last in two writes.
  SendRaw(fd, p + "\x86\x80" + p + "\x80" + "ybotoodpROCK" + "xy" + p + std::string("\xA2\x01\x03\x00", 4) + "a");
  SendRaw(fd, "bc");
  ASSERT_TRUE(peer.WaitFrames(3, 2000));
  auto records = peer.Records();
  ASSERT_EQ(records.size(), 5u);
  EXPECT_EQ(records[0].code, 0x86);
  EXPECT_EQ(records[0].data, "\x80");
  EXPECT_EQ(records[1].code, 0x80);
  EXPECT_EQ(records[1].data, "");
  EXPECT_EQ(records[2].kind, Record::kMessage);
  EXPECT_EQ(records[2].data, "ROCK");
  EXPECT_EQ(records[3].kind, Record::kGarbage);
  EXPECT_EQ(records[3].data, "xy");
  EXPECT_EQ(records[4].code, 0xA2);
  EXPECT_EQ(records[4].data, std::string("\x01\x03\x00" "abc", 6));
  ::close(fd);
  EXPECT_TRUE(peer.WaitClosed(0, 2000));
}

TEST(FramedPeer, AnswersFromItsScript) {
  FramedPeer peer(CommandFormat());
  const std::string answer = peer.Frame(0x87, "\x01");
  peer.AnswerOnce(0x86, {Send{answer, 0, -1, "GG"}});
  peer.AnswerOnce(0x86, {Send{answer, 0, 5}});
  peer.AnswerOnce(0x86, {});
  peer.AnswerAlways(0x86, {Send{answer, 150}});
  int fd = ConnectTo(peer.Port());
  ASSERT_GE(fd, 0);
  const std::string request = peer.Frame(0x86, "\x80");

  SendRaw(fd, request);
  EXPECT_EQ(ReadN(fd, 2 + answer.size(), 2000), "GG" + answer);

  SendRaw(fd, request);
  int reads = 0;
  EXPECT_EQ(ReadN(fd, answer.size(), 2000, &reads), answer);
  EXPECT_GT(reads, 1) << "a split answer arrives in pieces";

  SendRaw(fd, request);
  EXPECT_EQ(ReadN(fd, 1, 200), "") << "the third request is not answered";

  const uint64_t start = NowMs();
  SendRaw(fd, request);
  EXPECT_EQ(ReadN(fd, answer.size(), 2000), answer);
  EXPECT_GE(NowMs() - start, 140u) << "the standing answer comes after its delay";
  EXPECT_EQ(peer.Frames().size(), 4u);
  ::close(fd);
}

TEST(FramedPeer, GreetsPushesAndCloses) {
  FramedPeer::Options options;
  options.greeting = std::string("zepib\0\0\x10\0\0\0\0", 12);
  FramedPeer peer(CommandFormat(), options);
  int fd = ConnectTo(peer.Port());
  ASSERT_GE(fd, 0);
  EXPECT_EQ(ReadN(fd, 12, 2000), options.greeting);
  ASSERT_TRUE(peer.WaitConnection(0, 2000));
  EXPECT_TRUE(peer.PushBytes(peer.Frame(0x88, "\x80")));
  EXPECT_EQ(ReadN(fd, 10, 2000), peer.Frame(0x88, "\x80"));
  peer.CloseConnections();
  char c;
  EXPECT_EQ(::recv(fd, &c, 1, 0), 0) << "the client sees the end";
  ::close(fd);
  EXPECT_TRUE(peer.WaitAllClosed(2000));
  peer.StopListening();
  EXPECT_LT(ConnectTo(peer.Port()), 0);
}

TEST(RefusingPort, RefusesConnections) {
  RefusingPort port;
  ASSERT_NE(port.Port(), 0);
  const int before = CountOpenDescriptors();
  EXPECT_LT(ConnectTo(port.Port()), 0);
  EXPECT_EQ(CountOpenDescriptors(), before);
}
