// The local IPC listener on an ephemeral loopback port: what a local client
// receives, and that the port can be bound again right after a close.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <string>
#include <thread>

#include "IpcService.h"
#include "platform/net/Socket.h"

namespace net = plat::net;

namespace {

// Connects to 127.0.0.1:port and reads until end of stream (at most 2 s).
std::string ReadAll(uint16_t port, bool* gotEnd) {
  *gotEnd = false;
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(port);
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  timeval tv{2, 0};
  ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  std::string got;
  if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0) {
    char buf[64];
    for (;;) {
      const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
      if (n == 0) *gotEnd = true;
      if (n <= 0) break;
      got.append(buf, static_cast<size_t>(n));
    }
  }
  ::close(fd);
  return got;
}

uint16_t PortOf(net::Socket s) {
  uint32_t address = 0;
  uint16_t port = 0;
  net::LocalAddress(s, &address, &port);
  return port;
}

// Serves clients on its own thread until stopped, as the channel's IPC thread does.
struct Server {
  explicit Server(net::Socket l, zep::PeerAddressSource source) : listener(l) {
    thread = std::thread([this, source] {
      while (running.load()) zep::ServeIpcClient(listener, source, zep::kIpcPollMs, nullptr);
    });
  }
  ~Server() {
    running.store(false);
    thread.join();
    net::CloseSocket(listener);
  }
  net::Socket listener;
  std::atomic<bool> running{true};
  std::thread thread;
};

TEST(IpcService, ListensOnLoopbackOnly) {
  zep::IpcListenResult r = zep::OpenIpcListener(0);
  ASSERT_EQ(r.failedAt, zep::IpcStep::kNone) << r.error;
  uint32_t address = 0;
  uint16_t port = 0;
  ASSERT_EQ(net::LocalAddress(r.socket, &address, &port), 0);
  EXPECT_EQ(net::FormatIPv4(address), "127.0.0.1");
  int reuse = 0;
  ASSERT_EQ(net::GetOption(r.socket, net::Option::ReuseAddress, &reuse), 0);
  EXPECT_NE(reuse, 0);
  net::CloseSocket(r.socket);
}

TEST(IpcService, EachClientGetsTheAddressInNetworkOrderThenTheEnd) {
  zep::IpcListenResult r = zep::OpenIpcListener(0);
  ASSERT_EQ(r.failedAt, zep::IpcStep::kNone);
  const uint16_t port = PortOf(r.socket);
  uint32_t receiver = 0;
  ASSERT_TRUE(net::ParseIPv4("192.168.7.42", &receiver));
  Server server(r.socket, [receiver](uint32_t* out) {
    *out = receiver;
    return true;
  });
  for (int i = 0; i < 3; ++i) {
    bool end = false;
    EXPECT_EQ(ReadAll(port, &end), std::string("\xC0\xA8\x07\x2A", 4)) << i;
    EXPECT_TRUE(end) << i;
  }
}

TEST(IpcService, NoReceiverAddressClosesWithoutBytes) {
  zep::IpcListenResult r = zep::OpenIpcListener(0);
  ASSERT_EQ(r.failedAt, zep::IpcStep::kNone);
  const uint16_t port = PortOf(r.socket);
  Server server(r.socket, [](uint32_t*) { return false; });
  bool end = false;
  EXPECT_EQ(ReadAll(port, &end), "");
  EXPECT_TRUE(end);
}

TEST(IpcService, BindsAgainRightAfterServingAndClosing) {
  zep::IpcListenResult r = zep::OpenIpcListener(0);
  ASSERT_EQ(r.failedAt, zep::IpcStep::kNone);
  const uint16_t port = PortOf(r.socket);
  {
    Server server(r.socket, [](uint32_t* out) {
      *out = htonl(INADDR_LOOPBACK);
      return true;
    });
    bool end = false;
    EXPECT_EQ(ReadAll(port, &end).size(), 4u);
  }
  // The service closed its side first, so that connection now sits in
  // TIME_WAIT on this port: only address reuse lets the next listener bind.
  zep::IpcListenResult again = zep::OpenIpcListener(port);
  EXPECT_EQ(again.failedAt, zep::IpcStep::kNone) << again.error;
  net::CloseSocket(again.socket);
}

TEST(IpcService, APortInUseFailsAtBind) {
  zep::IpcListenResult first = zep::OpenIpcListener(0);
  ASSERT_EQ(first.failedAt, zep::IpcStep::kNone);
  zep::IpcListenResult second = zep::OpenIpcListener(PortOf(first.socket));
  EXPECT_EQ(second.failedAt, zep::IpcStep::kBind);
  EXPECT_EQ(second.error, EADDRINUSE);
  EXPECT_EQ(second.socket, net::kInvalidSocket);
  net::CloseSocket(first.socket);
}

TEST(IpcService, WaitWithNobodyReturnsZero) {
  zep::IpcListenResult r = zep::OpenIpcListener(0);
  ASSERT_EQ(r.failedAt, zep::IpcStep::kNone);
  EXPECT_EQ(zep::ServeIpcClient(r.socket, nullptr, 1, nullptr), 0);
  net::CloseSocket(r.socket);
}

}  // namespace
