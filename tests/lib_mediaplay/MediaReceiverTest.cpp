// The emulator's media side against the real command client and file server:
// port tests that really connect back, plays and seeks that really fetch.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <random>

#include "CmdClient.h"
#include "TempDir.h"
#include "CommandReceiver.h"
#include "MediaPorts.h"
#include "MediaReceiver.h"
#include "VideoFileStream.h"
#include "platform/net/Socket.h"
#include "platform/win/Module.h"
#include "platform/win/Text.h"

namespace {

constexpr uint16_t kVideoPort = 8081;  // inside the test's own network namespace

class MediaReceiverTest : public ::testing::Test {
 protected:
  hixtest::TempDir temp{"hix-mediarx"};
  const std::string dir = temp.path();

  void SetUp() override {
    ASSERT_EQ(0, client.OpenConnect("127.0.0.1", {rx.Port()}, 5));
    const char* bin = std::getenv("HIX_BIN_DIR");
    plat::win::SetProgramFolder(bin ? bin : ".");
    ASSERT_TRUE(temp.Ok());
  }
  void TearDown() override {
    client.CloseConnect();
    EXPECT_TRUE(rx.Violations().empty());
    plat::win::SetProgramFolder("");
  }
  std::string MakeFile(const std::string& name, size_t size) {
    return temp.MakeFile(name, size, static_cast<unsigned>(size));
  }
  std::string Save(const std::string& bytes, const std::string& name) { return temp.Save(bytes, name); }
  hixemu::CommandReceiver rx;
  hixemu::MediaReceiver media{rx};
  CmdClient client;
};

TEST_F(MediaReceiverTest, APortTestReachesOnlyAListeningPort) {
  plat::net::Socket probe = plat::net::ListenTcp("127.0.0.1", 0, 1);
  uint32_t a;
  uint16_t port;
  ASSERT_EQ(plat::net::LocalAddress(probe, &a, &port), 0);
  plat::net::CloseSocket(probe);

  MediaPort::TestListener listener;
  ASSERT_EQ(listener.Open(port), MediaPort::kReachable);
  EXPECT_EQ(client.TestPort(port), 1);
  media.BlockPorts({port});
  EXPECT_EQ(client.TestPort(port), 0);
  media.BlockPorts({});
  listener.Close();
  EXPECT_EQ(client.TestPort(port), 0);
  auto tests = media.PortTests();
  ASSERT_EQ(tests.size(), 3u);
  EXPECT_EQ(tests[0].port, port);
  EXPECT_TRUE(tests[0].reached);
  EXPECT_FALSE(tests[1].reached);
  EXPECT_FALSE(tests[2].reached);
}

TEST_F(MediaReceiverTest, PlayAndSeekFetchTheServedFile) {
  const std::string file = MakeFile("film.mp4", 300000);
  VideoFileStream stream;
  ASSERT_EQ(stream.Initialize(kVideoPort, false), 0);
  std::string urlPath;
  ASSERT_EQ(stream.Start(plat::win::ToWide(file), urlPath), 0);
  uint32_t loopback;
  inet_pton(AF_INET, "127.0.0.1", &loopback);
  const std::string url = MediaUrl::File(loopback, kVideoPort, urlPath);

  EXPECT_EQ(client.PlayVideo(0, 3, url), 1);
  ASSERT_TRUE(media.WaitFetched(1, 10000));
  EXPECT_EQ(client.SeekVideo(0, 250000, url), 1);
  ASSERT_TRUE(media.WaitFetched(2, 10000));
  auto m = media.Medias();
  ASSERT_EQ(m.size(), 2u);
  EXPECT_EQ(m[0].code, 0xA0);
  EXPECT_EQ(m[0].url, url);
  ASSERT_EQ(m[0].fetch.status, 200) << m[0].fetch.error;
  EXPECT_EQ(std::system(("cmp -s '" + file + "' '" + Save(m[0].fetch.body, "whole") + "'").c_str()), 0);
  EXPECT_EQ(m[1].code, 0xAA);
  EXPECT_EQ(m[1].position, 250000u);
  ASSERT_EQ(m[1].fetch.status, 206) << m[1].fetch.error;
  EXPECT_EQ(m[1].fetch.contentRange, "bytes 250000-299999/300000");
  EXPECT_EQ(std::system(("cmp -s -i 250000:0 '" + file + "' '" + Save(m[1].fetch.body, "tail") + "'").c_str()), 0);
  EXPECT_TRUE(stream.Stop(plat::win::ToWide(file)) >= 0);
}

}  // namespace
