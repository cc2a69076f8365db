// The sockets layer on loopback: failed connects show in the pending error,
// sends to a closed peer fail instead of killing the process, and readiness
// waits work for descriptors beyond select's limit.
#include <csignal>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/select.h>
#include <unistd.h>

#include "TestNet.h"
#include "platform/net/Socket.h"

using namespace plat::net;

namespace {

// A connected pair over loopback: {client, accepted}.
std::pair<Socket, Socket> ConnectedPair(Socket listener) {
  uint16_t port = 0;
  LocalAddress(listener, nullptr, &port);
  Socket client = CreateTcpSocket();
  if (StartConnect(client, "127.0.0.1", port) != 0) return {client, kInvalidSocket};
  Socket server = Accept(listener, nullptr, nullptr);
  return {client, server};
}

}  // namespace

TEST(PlatNet, RefusedNonBlockingConnectShowsAsWritableWithPendingError) {
  hixemu::RefusingPort refusing;
  Socket s = CreateTcpSocket();
  ASSERT_NE(s, kInvalidSocket);
  ASSERT_EQ(SetBlocking(s, false), 0);
  ASSERT_EQ(StartConnect(s, "127.0.0.1", refusing.Port()), 0);
  std::vector<WaitEntry> entries(1);
  entries[0].socket = s;
  entries[0].want = kWritable;
  ASSERT_EQ(Wait(entries, 2000), 1);
  EXPECT_TRUE(entries[0].ready & kWritable);
  EXPECT_EQ(PendingError(s), ECONNREFUSED);
  EXPECT_EQ(CloseSocket(s), 0);
}

TEST(PlatNet, ConnectSendReceiveAndPeerClose) {
  Socket listener = ListenTcp("127.0.0.1", 0, 4);
  ASSERT_NE(listener, kInvalidSocket);
  auto [client, server] = ConnectedPair(listener);
  ASSERT_NE(server, kInvalidSocket);
  EXPECT_EQ(PendingError(client), 0);

  uint32_t local = 0, peer = 0;
  uint16_t localPort = 0, peerPort = 0;
  ASSERT_EQ(LocalAddress(client, &local, &localPort), 0);
  ASSERT_EQ(PeerAddress(server, &peer, &peerPort), 0);
  EXPECT_EQ(FormatIPv4(local), "127.0.0.1");
  EXPECT_EQ(local, peer);
  EXPECT_EQ(localPort, peerPort);

  EXPECT_EQ(Send(client, "abc", 3, 0), 3);
  ASSERT_EQ(WaitReadable(server, 2000), 1);
  char buf[8] = {};
  EXPECT_EQ(Receive(server, buf, 2, kPeek), 2);
  EXPECT_EQ(Receive(server, buf, 3, 0), 3);
  EXPECT_EQ(std::string(buf, 3), "abc");
  EXPECT_EQ(Receive(server, buf, 3, kDontWait), -1);
  EXPECT_TRUE(IsRetryable(LastSocketError()));

  CloseSocket(server);
  ASSERT_EQ(WaitReadable(client, 2000), 1);
  EXPECT_EQ(Receive(client, buf, 1, 0), 0) << "the peer's close reads as 0";
  // Writing into a connection the peer has closed fails with an error code
  // instead of raising SIGPIPE (whose default would end this process).
  std::signal(SIGPIPE, SIG_DFL);
  long result = 0;
  for (int i = 0; i < 50 && result >= 0; ++i) result = Send(client, "x", 1, 0), usleep(2000);
  EXPECT_EQ(result, -1);
  EXPECT_TRUE(LastSocketError() == EPIPE || LastSocketError() == ECONNRESET) << LastSocketError();
  CloseSocket(client);
  CloseSocket(listener);
}

TEST(PlatNet, WaitsOnDescriptorsBeyondSelectLimit) {
  rlimit limit{};
  ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &limit), 0);
  const rlim_t wanted = FD_SETSIZE + 64;
  if (limit.rlim_cur < wanted) {
    if (limit.rlim_max < wanted) GTEST_SKIP() << "descriptor limit too low";
    limit.rlim_cur = wanted;
    ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &limit), 0);
  }
  Socket listener = ListenTcp("127.0.0.1", 0, 4);
  auto [client, server] = ConnectedPair(listener);
  ASSERT_NE(server, kInvalidSocket);
  const Socket high = FD_SETSIZE + 10;
  ASSERT_EQ(dup2(server, high), high);
  CloseSocket(server);
  EXPECT_EQ(WaitReadable(high, 50), 0);
  ASSERT_EQ(Send(client, "z", 1, 0), 1);
  EXPECT_EQ(WaitReadable(high, 2000), 1);
  EXPECT_EQ(WaitWritable(high, 2000), 1);
  CloseSocket(high);
  CloseSocket(client);
  CloseSocket(listener);
}

TEST(PlatNet, OptionsAndBadInput) {
  Socket s = CreateTcpSocket();
  EXPECT_EQ(SetOption(s, Option::NoDelay, 1), 0);
  int value = 0;
  EXPECT_EQ(GetOption(s, Option::NoDelay, &value), 0);
  EXPECT_NE(value, 0);
  EXPECT_EQ(SetOption(s, Option::OobInline, 1), 0);
  EXPECT_EQ(SetTimeout(s, TimeoutOption::Send, 1500), 0);
  EXPECT_EQ(SetTimeout(s, TimeoutOption::Receive, 1500), 0);
  EXPECT_EQ(StartConnect(s, "not an address", 80), -1);
  EXPECT_EQ(LastSocketError(), EINVAL);
  uint32_t a = 0;
  EXPECT_FALSE(ParseIPv4("1.2.3", &a));
  EXPECT_TRUE(ParseIPv4("10.0.0.1", &a));
  EXPECT_EQ(FormatIPv4(a), "10.0.0.1");
  CloseSocket(s);
  EXPECT_EQ(WaitReadable(s, 10), -1) << "a closed descriptor is an error, not a time-out";
  EXPECT_EQ(CloseSocket(kInvalidSocket), 0);
}
