// Media URLs, the video-port walk and TestPort's listener, checked against the
// emulator's own URL reader and connect-back.
#include <arpa/inet.h>
#include <gtest/gtest.h>

#include <deque>
#include <vector>

#include "MediaClient.h"
#include "MediaPorts.h"
#include "platform/net/Socket.h"

namespace {

uint32_t Addr(const char* dotted) {
  uint32_t a = 0;
  inet_pton(AF_INET, dotted, &a);
  return a;
}

TEST(MediaUrlTest, OctetsArePaddedToThreeDigitsAndReadBackAsDecimal) {
  struct Case {
    const char* ip;
    uint16_t port;
    const char* path;
    const char* url;
  };
  const Case files[] = {
      {"10.0.0.7", 8081, "/a.mp4", "http://010.000.000.007:8081/a.mp4"},
      {"192.168.1.5", 80, "/x/y z.mp3", "http://192.168.001.005:80/x/y z.mp3"},
      {"255.255.255.255", 65535, "", "http://255.255.255.255:65535"},
  };
  for (const auto& c : files) {
    SCOPED_TRACE(c.url);
    const std::string url = MediaUrl::File(Addr(c.ip), c.port, c.path);
    EXPECT_EQ(url, c.url);
    hixemu::MediaUrlParts parts;
    ASSERT_TRUE(hixemu::ParseMediaUrl(url, &parts));
    EXPECT_EQ(parts.scheme, "http");
    EXPECT_EQ(parts.host, c.ip);  // 010 is ten, not eight
    EXPECT_EQ(parts.port, c.port);
    EXPECT_EQ(parts.path, c.path);
  }
  EXPECT_EQ(MediaUrl::ScreenVideo(Addr("10.0.0.7"), 12345), "mmsh://010.000.000.007:12345");
  hixemu::MediaUrlParts parts;
  ASSERT_TRUE(hixemu::ParseMediaUrl(MediaUrl::ScreenVideo(Addr("10.0.8.9"), 10000), &parts));
  EXPECT_EQ(parts.scheme, "mmsh");
  EXPECT_EQ(parts.host, "10.0.8.9");
  EXPECT_EQ(parts.port, 10000);
}

TEST(MediaUrlTest, AUrlFitsTheAreaOnlyWithItsTerminator) {
  EXPECT_TRUE(MediaUrl::Fits(std::string(255, 'u')));
  EXPECT_FALSE(MediaUrl::Fits(std::string(256, 'u')));
  EXPECT_TRUE(MediaUrl::Fits(""));
}

TEST(MediaPortTest, StepsWrapIntoTheUnprivilegedPorts) {
  struct Case {
    uint16_t port;
    int step;
    uint16_t next;
  };
  const Case cases[] = {{8081, 1, 8082},     {8081, 999, 9080},   {65535, 1, 1024}, {65000, 999, 1487},
                        {65534, 1, 65535},   {64537, 999, 1024},  {80, 5, 1024}};
  for (const auto& c : cases) EXPECT_EQ(MediaPort::Next(c.port, c.step), c.next) << c.port << "+" << c.step;
  for (int i = 0; i < 10000; ++i) {
    int step = MediaPort::RandomStep();
    ASSERT_GE(step, 1);
    ASSERT_LE(step, 999);
  }
}

TEST(MediaPortTest, WalkTestsUpwardsUntilTheReceiverReachesAPort) {
  struct Case {
    const char* name;
    std::vector<int> results;  // what TestPort answers, port by port
    int tries;
    int expect;
    std::vector<uint16_t> tested;
  };
  const Case cases[] = {
      {"first port", {0}, 3, 0, {8081}},
      {"third port", {40, 20, 0}, 3, 0, {8081, 8091, 8101}},
      {"all fail", {40, 40, 40, 0}, 3, 1, {8081, 8091, 8101}},
      {"a failed request ends the walk", {40, -6528101, 0}, 3, -6528101, {8081, 8091}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::deque<int> answers(c.results.begin(), c.results.end());
    std::vector<uint16_t> tested;
    uint16_t found = 0;
    int rc = MediaPort::Walk(
        8081, c.tries,
        [&](uint16_t p) {
          tested.push_back(p);
          int r = answers.front();
          answers.pop_front();
          return r;
        },
        [] { return 10; }, &found);
    EXPECT_EQ(rc, c.expect);
    EXPECT_EQ(tested, c.tested);
    if (c.expect == 0) {
      EXPECT_EQ(found, c.tested.back());
    }
  }
}

TEST(MediaPortTest, ScreenVideoPortStartsAbove10000AndStepsOnFailures) {
  std::vector<uint16_t> tested;
  uint16_t port = 0;
  // random() answers 49999 first: the highest start, 59999.
  std::deque<int> randoms = {49999, 998, 998, 998, 998, 998, 998, 998, 998, 998, 998};
  auto random = [&] {
    int r = randoms.front();
    randoms.pop_front();
    return r;
  };
  ASSERT_EQ(MediaPort::ScreenVideoPort(true, [&](uint16_t p) { tested.push_back(p); return 40; }, random, &port), 0);
  ASSERT_EQ(tested.size(), 10u);
  EXPECT_EQ(tested[0], 59999);
  for (size_t i = 1; i < tested.size(); ++i) {
    EXPECT_GE(tested[i], MediaPort::kLowest);
    EXPECT_NE(tested[i], tested[i - 1]);
  }
  EXPECT_EQ(tested[6], 1024 + (59999 + 6 * 999 - 65536));  // wrapped, not overflowed into low ports
  EXPECT_EQ(port, MediaPort::Next(tested.back(), 999));

  tested.clear();
  randoms = {0};
  ASSERT_EQ(MediaPort::ScreenVideoPort(false, [&](uint16_t p) { tested.push_back(p); return 0; }, random, &port), 0);
  EXPECT_TRUE(tested.empty());
  EXPECT_EQ(port, 10000);

  randoms = {5, 1};
  EXPECT_EQ(MediaPort::ScreenVideoPort(true, [](uint16_t) { return -7; }, random, &port), -7);
}

TEST(MediaPortTest, TheFoundPortHoldsForTheProcess) {
  MediaPort::ForgetFound();
  uint16_t p = 1;
  EXPECT_FALSE(MediaPort::Found(&p));
  MediaPort::SetFound(9090);
  EXPECT_TRUE(MediaPort::Found(&p));
  EXPECT_EQ(p, 9090);
  MediaPort::ForgetFound();
}

TEST(TestListenerTest, TheReceiverReachesThePortOnlyWhileItListens) {
  // A free port, found by a listener of our own that then goes away.
  plat::net::Socket probe = plat::net::ListenTcp("127.0.0.1", 0, 1);
  ASSERT_NE(probe, plat::net::kInvalidSocket);
  uint32_t a;
  uint16_t port;
  ASSERT_EQ(plat::net::LocalAddress(probe, &a, &port), 0);

  // Taken by someone else: the bind fails.
  {
    MediaPort::TestListener listener;
    EXPECT_EQ(listener.Open(port), MediaPort::kBindFailed);
  }
  plat::net::CloseSocket(probe);

  MediaPort::TestListener listener;
  ASSERT_EQ(listener.Open(port), MediaPort::kReachable);
  EXPECT_TRUE(hixemu::ConnectBack("127.0.0.1", port, 2000));
  listener.Close();
  EXPECT_FALSE(hixemu::ConnectBack("127.0.0.1", port, 2000));
}

}  // namespace
