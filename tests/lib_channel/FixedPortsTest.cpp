// The command channel's fixed ports, inside a network namespace of the test's
// own: both ports race, and the one whose receiver passes the handshake wins.
#include <gtest/gtest.h>

#include "FramedPeer.h"
#include "ProtocolBase.h"
#include "TestNet.h"

namespace {

class GreetedChannel : public ProtocolBase {
 public:
  GreetedChannel() {
    const std::string prefix = hixemu::CommandPrefix();
    SetCmdPrefix(prefix.data(), static_cast<int>(prefix.size()));
  }
  ~GreetedChannel() override { StopChannel(); }
  int Handshake(plat::net::Socket s) override {
    char buf[2];
    return plat::net::Receive(s, buf, 2, plat::net::kDontWait) == 2 && std::string(buf, 2) == "OK" ? 0 : -1;
  }
};

hixemu::FramedPeer::Options At(uint16_t port, std::string greeting) {
  hixemu::FramedPeer::Options o;
  o.port = port;
  o.greeting = std::move(greeting);
  return o;
}

}  // namespace

TEST(FixedPorts, TheReceiverThatGreetsWinsTheRace) {
  hixemu::FrameFormat format;
  format.prefix = hixemu::CommandPrefix();
  for (bool greeterFirst : {true, false}) {
    SCOPED_TRACE(greeterFirst);
    hixemu::FramedPeer a(format, At(3268, greeterFirst ? "OK" : "")), b(format, At(389, greeterFirst ? "" : "OK"));
    ASSERT_TRUE(a.Listening() && b.Listening()) << "must run in its own network namespace (tools/in-netns)";
    const int before = hixemu::CountOpenDescriptors();
    {
      GreetedChannel channel;
      ASSERT_EQ(channel.OpenConnect("127.0.0.1", {3268, 389}, false, 2), 0);
      hixemu::FramedPeer& loser = greeterFirst ? b : a;
      hixemu::FramedPeer& winner = greeterFirst ? a : b;
      EXPECT_TRUE(loser.WaitClosed(0, 2000));
      EXPECT_EQ(winner.OpenConnections(), 1);
    }
    EXPECT_TRUE(a.WaitAllClosed(2000) && b.WaitAllClosed(2000));
    EXPECT_EQ(hixemu::CountOpenDescriptors(), before);
  }
}
