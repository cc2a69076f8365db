// The local IPC service on its fixed port 64517, as a local program sees it.
// Runs in a network namespace of its own.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <string>

#include "CmdClient.h"
#include "TestLog.h"
#include "CommandReceiver.h"
#include "IpcService.h"
#include "TestNet.h"

namespace {

using LogFile = hixtest::TestLog;

sockaddr_in Loopback(uint16_t port) {
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(port);
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  return a;
}

// What a local program reads from 127.0.0.1:64517 until the end of the stream.
std::string ReadService(bool* end) { return hixemu::ReadLoopbackUntilEnd(zep::kIpcPort, end); }

// The receiver on another loopback address, so that the answer is its own.
hixemu::FramedPeer::Options ReceiverAt(const char* address) {
  hixemu::FramedPeer::Options o;
  o.address = address;
  return o;
}

class IpcPortTest : public ::testing::Test {
 protected:
  void SetUp() override { client.SetLogger(log.logger()); }
  void TearDown() override { client.CloseConnect(); }
  void Connect() { ASSERT_EQ(0, client.OpenConnect("127.0.0.5", {rx.Port()}, 5)); }

  hixemu::CommandReceiver rx{ReceiverAt("127.0.0.5")};
  LogFile log;
  CmdClient client;
};

TEST_F(IpcPortTest, LocalProgramGetsTheReceiversAddressThenTheEnd) {
  Connect();
  ASSERT_EQ(1, client.Login("alice", "secret"));
  EXPECT_EQ(zep::kIpcPort, client.GetIpcPort());
  for (int i = 0; i < 2; ++i) {
    bool end = false;
    EXPECT_EQ(std::string("\x7f\x00\x00\x05", 4), ReadService(&end)) << i;
    EXPECT_TRUE(end) << i;
  }
}

TEST_F(IpcPortTest, SecondLoginOpensNoSecondListener) {
  Connect();
  ASSERT_EQ(1, client.Login("alice", "secret"));
  // The service thread logs its start by itself, possibly after Login has returned.
  ASSERT_TRUE(hixemu::WaitFor([&] { return log.Count("IpcThread begin") >= 1; }, 5000));
  ASSERT_EQ(1, client.Login("alice", "secret"));
  EXPECT_EQ(1, log.Count("IpcThread begin"));
  EXPECT_EQ(0, log.Count("StartIpcService bind error"));
  bool end = false;
  EXPECT_EQ(4u, ReadService(&end).size());
}

TEST_F(IpcPortTest, QuickReconnectBindsTheServiceAgain) {
  for (int round = 0; round < 3; ++round) {
    Connect();
    ASSERT_EQ(1, client.Login("alice", "secret")) << round;
    // The service closes first, so each served connection leaves the port in
    // TIME_WAIT; only address reuse lets the next round bind.
    bool end = false;
    EXPECT_EQ(std::string("\x7f\x00\x00\x05", 4), ReadService(&end)) << round;
    client.CloseConnect();
    EXPECT_EQ(0, client.GetIpcPort());
  }
  EXPECT_EQ(3, log.Count("IpcThread begin"));
  EXPECT_EQ(0, log.Count("StartIpcService bind error"));
}

TEST_F(IpcPortTest, ATakenPortFailsTheServiceNotTheLogin) {
  const int other = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a = Loopback(zep::kIpcPort);
  const int on = 1;  // earlier tests may have left the port in TIME_WAIT
  ::setsockopt(other, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  ASSERT_EQ(0, ::bind(other, reinterpret_cast<sockaddr*>(&a), sizeof a));
  ASSERT_EQ(0, ::listen(other, 1));
  Connect();
  EXPECT_EQ(1, client.Login("alice", "secret"));
  EXPECT_EQ(HIXERR_INIT_OBJECT, client.GetErrorCode());
  EXPECT_NE(std::wstring::npos, client.GetErrorString().find(L"m_IpcSocket bind"));
  EXPECT_EQ(1, log.Count("StartIpcService bind error: 98"));
  EXPECT_EQ(0, client.GetIpcPort());
  EXPECT_TRUE(client.IsConnected());
  ::close(other);
}

}  // namespace
