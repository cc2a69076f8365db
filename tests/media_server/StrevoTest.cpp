// The screen-video encoder stand-ins: the library and the program.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>

#include <cstdlib>

#include "RunProgram.h"
#include "platform/strevo/Strevo.h"

namespace {

// Inside the test's own network namespace.
constexpr uint16_t kPortA = 9101;
constexpr uint16_t kPortB = 9102;

std::string BinDir() {
  const char* d = getenv("HIX_BIN_DIR");
  return d != nullptr ? d : ".";
}

// Connects to 127.0.0.1:port and reads until the peer closes; empty when refused.
std::string Fetch(uint16_t port) {
  int s = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(port);
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  std::string got;
  if (connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0) {
    char buf[512];
    ssize_t n;
    while ((n = recv(s, buf, sizeof buf, 0)) > 0) got.append(buf, static_cast<size_t>(n));
  }
  close(s);
  return got;
}

TEST(StrevoLibrary, ListensWhileRunningAndKeepsItsValues) {
  ASSERT_EQ(0, StartWMEncEx(320, 240, 25, 1000, kPortA, 0, 1));
  int values[7];
  ASSERT_TRUE(StrevoLastStart(values));
  const int expected[7] = {320, 240, 25, 1000, kPortA, 0, 1};
  for (int i = 0; i < 7; ++i) EXPECT_EQ(values[i], expected[i]) << i;
  EXPECT_EQ(Fetch(kPortA).rfind("HTTP/1.0 503", 0), 0u);
  // One encoder at a time.
  EXPECT_EQ(strevo::kStrevoRunning, StartWMEncEx(1, 2, 3, 4, kPortB, 0, 0));
  StopWMEnc();
  EXPECT_EQ(Fetch(kPortA), "");
  StopWMEnc();  // nothing running: nothing happens
}

TEST(StrevoLibrary, RefusesBadAndTakenPorts) {
  EXPECT_EQ(strevo::kStrevoBadPort, StartWMEncEx(1, 2, 3, 4, 0, 0, 0));
  EXPECT_EQ(strevo::kStrevoBadPort, StartWMEncEx(1, 2, 3, 4, 70000, 0, 0));
  uint16_t port = 0;
  int held = testutil::ListenAnyPort(port);
  ASSERT_GE(held, 0);
  EXPECT_EQ(strevo::kStrevoListen, StartWMEncEx(1, 2, 3, 4, port, 0, 0));
  close(held);
}

class VarirProgram : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = testutil::MakeTempDir();
    ASSERT_FALSE(dir_.empty());
    program_ = BinDir() + "/Varir64.exe";
    ASSERT_EQ(0, access(program_.c_str(), X_OK)) << program_;
  }
  void TearDown() override {
    unsetenv("VARIR64_RECORD");
    testutil::RemoveTree(dir_);
  }
  std::string dir_, program_;
};

TEST_F(VarirProgram, RecordsItsArgumentsListensAndEndsOnItsStop) {
  std::string record = dir_ + "/args";
  setenv("VARIR64_RECORD", record.c_str(), 1);
  pid_t pid = testutil::Spawn({program_, "640", "480", "30", "2000", std::to_string(kPortA), "1", "0"}, "/dev/null");
  ASSERT_GT(pid, 0);
  ASSERT_TRUE(testutil::WaitForListener(kPortA, 5000));
  EXPECT_EQ(testutil::ReadFile(record), "640\n480\n30\n2000\n" + std::to_string(kPortA) + "\n1\n0\n");
  EXPECT_EQ(Fetch(kPortA).rfind("HTTP/1.0 503", 0), 0u);
  kill(pid, SIGTERM);
  // It took the stop message and ended by itself with 0.
  EXPECT_EQ(0, testutil::Wait(pid));
  EXPECT_EQ(Fetch(kPortA), "");
}

TEST_F(VarirProgram, RefusesArgumentsThatAreNotItsSevenNumbers) {
  const std::vector<std::vector<std::string>> bad = {
      {},
      {"1", "2", "3", "4", "5", "6"},
      {"1", "2", "3", "4", "5", "6", "7", "8"},
      {"1; touch x", "2", "3", "4", "9103", "6", "7"},
      {"1", "2", "3", "4", "0", "6", "7"},
      {"1", "2", "3", "4", "70000", "6", "7"},
  };
  for (const auto& args : bad) {
    std::vector<std::string> argv = {program_};
    argv.insert(argv.end(), args.begin(), args.end());
    EXPECT_EQ(2, testutil::Wait(testutil::Spawn(argv, "/dev/null"))) << args.size();
  }
}

TEST_F(VarirProgram, APortInUseEndsIt) {
  uint16_t port = 0;
  int held = testutil::ListenAnyPort(port);
  ASSERT_GE(held, 0);
  EXPECT_EQ(3, testutil::Wait(testutil::Spawn({program_, "1", "2", "3", "4", std::to_string(port), "0", "0"},
                                              "/dev/null")));
  close(held);
}

}  // namespace
