// The screen-video encoder stand-ins and the child-process layer that starts
// and stops "Varir64.exe".
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>

#include <cstdlib>

#include "RunProgram.h"
#include "platform/strevo/Strevo.h"
#include "platform/win/ChildProcess.h"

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

bool IsOurUncollectedChild(pid_t pid) {
  int status;
  return waitpid(pid, &status, WNOHANG) == 0;
}

bool WaitForFile(const std::string& path, int limitMs) {
  for (int waited = 0; waited < limitMs; waited += 10) {
    if (access(path.c_str(), F_OK) == 0) return true;
    usleep(10000);
  }
  return false;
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

TEST_F(VarirProgram, RecordsItsArgumentsListensAndOnlyItStops) {
  std::string record = dir_ + "/args";
  setenv("VARIR64_RECORD", record.c_str(), 1);
  // A second copy of the program, started separately, must survive our stop.
  std::string otherRecord = dir_ + "/other";
  setenv("VARIR64_RECORD", otherRecord.c_str(), 1);
  pid_t other = testutil::Spawn({program_, "9", "9", "9", "9", std::to_string(kPortB), "0", "0"}, "/dev/null");
  ASSERT_GT(other, 0);
  setenv("VARIR64_RECORD", record.c_str(), 1);

  plat::win::ChildProcess child;
  ASSERT_EQ(0, child.Start(program_, {"640", "480", "30", "2000", std::to_string(kPortA), "1", "0"}));
  pid_t pid = child.Pid();
  ASSERT_TRUE(testutil::WaitForListener(kPortA, 5000));
  ASSERT_TRUE(testutil::WaitForListener(kPortB, 5000));
  EXPECT_EQ(testutil::ReadFile(record), "640\n480\n30\n2000\n" + std::to_string(kPortA) + "\n1\n0\n");
  EXPECT_TRUE(child.IsRunning());

  int status = child.Stop(100);
  // It took the stop message and ended by itself with 0.
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(0, WEXITSTATUS(status));
  EXPECT_FALSE(child.IsRunning());
  // Collected: not a zombie, not our child any more.
  EXPECT_EQ(-1, waitpid(pid, nullptr, WNOHANG));
  EXPECT_EQ(ECHILD, errno);
  EXPECT_EQ(Fetch(kPortA), "");

  // The other copy runs on, untouched.
  EXPECT_TRUE(IsOurUncollectedChild(other));
  EXPECT_EQ(Fetch(kPortB).rfind("HTTP/1.0 503", 0), 0u);
  kill(other, SIGTERM);
  EXPECT_EQ(0, testutil::Wait(other));
  EXPECT_EQ(-1, child.Stop(100));  // nothing left to stop
}

TEST_F(VarirProgram, ArgumentsReachItUnparsed) {
  // No shell ever sees the arguments: metacharacters arrive as typed.
  std::string record = dir_ + "/args";
  std::string planted = dir_ + "/planted";
  setenv("VARIR64_RECORD", record.c_str(), 1);
  plat::win::ChildProcess child;
  std::string evil = "1; touch " + planted;
  ASSERT_EQ(0, child.Start(program_, {evil, "$(touch " + planted + ")", "3", "4", "5", "6", "7"}));
  for (int i = 0; i < 500 && child.IsRunning(); ++i) usleep(10000);
  EXPECT_FALSE(child.IsRunning());  // not numbers: it refuses and ends
  EXPECT_EQ(testutil::ReadFile(record), evil + "\n$(touch " + planted + ")\n3\n4\n5\n6\n7\n");
  EXPECT_NE(0, access(planted.c_str(), F_OK));
}

TEST_F(VarirProgram, AChildThatIgnoresTheStopIsEndedAndCollected) {
  std::string ready = dir_ + "/ready";
  plat::win::ChildProcess child;
  ASSERT_EQ(0, child.Start("/usr/bin/python3",
                           {"-c", "import signal,time\nsignal.signal(signal.SIGTERM, signal.SIG_IGN)\nopen('" +
                                      ready + "','w').close()\ntime.sleep(60)"}));
  pid_t pid = child.Pid();
  ASSERT_TRUE(WaitForFile(ready, 10000));
  int status = child.Stop(100);
  ASSERT_TRUE(WIFSIGNALED(status));
  EXPECT_EQ(SIGKILL, WTERMSIG(status));
  EXPECT_EQ(-1, waitpid(pid, nullptr, WNOHANG));
}

TEST(ChildProcessLayer, AMissingProgramFailsToStart) {
  plat::win::ChildProcess child;
  EXPECT_EQ(ENOENT, child.Start("/nonexistent/Varir64.exe", {}));
  EXPECT_FALSE(child.IsRunning());
  EXPECT_EQ(-1, child.Stop(0));
}

}  // namespace
