// VideoScreenStream over fake encoder tables, the real "Strevo" library and
// the real "Varir64.exe" program (which capture the test's private Xvfb).
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "../media_server/RunProgram.h"
#include "FakeModules.h"
#include "VideoScreenStream.h"
#include "platform/win/Module.h"

namespace {

// Inside the test's own network namespace.
constexpr uint16_t kPort = 9301;
constexpr uint16_t kOtherPort = 9302;

std::string BinDir() {
  const char* d = getenv("HIX_BIN_DIR");
  return d != nullptr ? d : ".";
}

int g_startResult = 0;
std::string g_encCalls;
int FakeStart(int p1, int p2, int p3, int p4, int port, int f1, int f2) {
  g_encCalls += "Start(" + std::to_string(p1) + "," + std::to_string(p2) + "," + std::to_string(p3) + "," +
                std::to_string(p4) + "," + std::to_string(port) + "," + std::to_string(f1) + "," +
                std::to_string(f2) + ") ";
  return g_startResult;
}
void FakeStop() { g_encCalls += "Stop "; }

struct EncoderCase {
  const char* name;
  bool library;
  bool haveStart, haveStop;
  int startResult;
  int start, stop;  // expected codes
  bool runningAfterStart;
  const char* calls;
};

const EncoderCase kEncoderCases[] = {
    {"library runs", true, true, true, 0, 0, 0, true, "Stop Start(1,2,3,4,9301,0,1) Stop "},
    {"library fails to start", true, true, true, -7, HIXERR_RUVO_START, 0, false,
     "Stop Start(1,2,3,4,9301,0,1) Stop Stop "},
    {"library too old", true, false, true, 0, HIXERR_RUVO_TOO_OLD, 0, false, "Stop Stop "},
    {"library without stop", true, true, false, 0, 0, HIXERR_RUVO_NO_STOP, true, "Start(1,2,3,4,9301,0,1) "},
    {"neither library nor program", false, false, false, 0, HIXERR_RUVO_MISSING, 0, false, ""},
};

TEST(ScreenStreamFakes, StartAndStopOverTheLibraryTable) {
  // An empty program folder: no "Varir64.exe" beside us.
  std::string empty = testutil::MakeTempDir();
  plat::win::SetProgramFolder(empty);
  for (const EncoderCase& c : kEncoderCases) {
    SCOPED_TRACE(c.name);
    FakeModules modules;
    if (c.library) {
      FakeModules::Table table;
      if (c.haveStart) table["StartWMEncEx"] = AsSymbol(&FakeStart);
      if (c.haveStop) table["StopWMEnc"] = AsSymbol(&FakeStop);
      modules.Provide("libStrevo.so", table);
    }
    g_startResult = c.startResult;
    g_encCalls.clear();
    {
      VideoScreenStream vss;
      EXPECT_FALSE(vss.ProgramPresent());
      EXPECT_EQ(c.start, vss.Start(1, 2, 3, 4, kPort, 0, 1));
      EXPECT_EQ(c.runningAfterStart, vss.IsRunning());
      EXPECT_EQ(c.stop, vss.Stop());
      EXPECT_FALSE(vss.IsRunning());
      EXPECT_EQ(c.calls, g_encCalls);
      g_encCalls.clear();
    }
    for (const std::string& path : modules.Opened()) EXPECT_EQ(path, empty + "/libStrevo.so");
  }
  plat::win::SetProgramFolder("");
  testutil::RemoveTree(empty);
}

TEST(ScreenStreamReal, TheStrevoLibraryListensWhileRunning) {
  plat::win::SetProgramFolder(BinDir());
  {
    VideoScreenStream vss;
    ASSERT_FALSE(vss.ProgramPresent());
    ASSERT_EQ(0, vss.Start(640, 480, 25, 500, kPort, 0, 0));
    EXPECT_TRUE(testutil::WaitForListener(kPort, 2000));
    EXPECT_EQ(0, vss.Stop());
    EXPECT_FALSE(testutil::WaitForListener(kPort, 0));
  }
  plat::win::SetProgramFolder("");
}

class ScreenStreamProgram : public ::testing::Test {
 protected:
  void SetUp() override {
    folder_ = testutil::MakeTempDir();
    ASSERT_FALSE(folder_.empty());
    // A program folder holding the program but not the library.
    ASSERT_EQ(0, symlink((BinDir() + "/Varir64.exe").c_str(), (folder_ + "/Varir64.exe").c_str()));
    plat::win::SetProgramFolder(folder_);
  }
  void TearDown() override {
    plat::win::SetProgramFolder("");
    unsetenv("VARIR64_RECORD");
    testutil::RemoveTree(folder_);
  }
  std::string folder_;
};

TEST_F(ScreenStreamProgram, StartsTheProgramWithItsValuesAndStopsOnlyIt) {
  std::string record = folder_ + "/args";
  // Another copy of the program, not ours: it must survive our stop.
  setenv("VARIR64_RECORD", (folder_ + "/other").c_str(), 1);
  pid_t other = testutil::Spawn(
      {folder_ + "/Varir64.exe", "320", "240", "15", "500", std::to_string(kOtherPort), "0", "0"}, "/dev/null");
  ASSERT_GT(other, 0);
  ASSERT_TRUE(testutil::WaitForListener(kOtherPort, 5000));
  setenv("VARIR64_RECORD", record.c_str(), 1);

  VideoScreenStream vss;
  ASSERT_TRUE(vss.ProgramPresent());
  ASSERT_EQ(0, vss.Start(800, 600, 30, 1500, kPort, 1, 0));
  EXPECT_TRUE(vss.IsRunning());
  pid_t pid = vss.ProgramPid();
  ASSERT_GT(pid, 0);
  // Start returns once the program listens.
  EXPECT_TRUE(testutil::WaitForListener(kPort, 0));
  EXPECT_EQ(testutil::ReadFile(record), "800\n600\n30\n1500\n9301\n1\n0\n");

  // A second start first stops the running program.
  ASSERT_EQ(0, vss.Start(320, 240, 15, 500, kPort, 0, 0));
  pid_t second = vss.ProgramPid();
  EXPECT_NE(second, pid);
  EXPECT_EQ(-1, waitpid(pid, nullptr, WNOHANG));  // collected, no zombie

  EXPECT_EQ(0, vss.Stop());
  EXPECT_FALSE(vss.IsRunning());
  EXPECT_EQ(-1, waitpid(second, nullptr, WNOHANG));
  EXPECT_EQ(ECHILD, errno);
  EXPECT_FALSE(testutil::WaitForListener(kPort, 0));

  // The other copy is untouched.
  int status = 0;
  EXPECT_EQ(0, waitpid(other, &status, WNOHANG));
  kill(other, SIGTERM);
  EXPECT_EQ(0, testutil::Wait(other));
}

TEST_F(ScreenStreamProgram, AProgramInTheCurrentFolderIsNotUsed) {
  // The current folder holds "Varir64.exe"; the program folder does not.
  std::string programFolder = testutil::MakeTempDir();
  char old[4096];
  ASSERT_NE(nullptr, getcwd(old, sizeof old));
  ASSERT_EQ(0, chdir(folder_.c_str()));
  plat::win::SetProgramFolder(programFolder);
  {
    VideoScreenStream vss;
    EXPECT_FALSE(vss.ProgramPresent());
    EXPECT_EQ(HIXERR_RUVO_MISSING, vss.Start(1, 2, 3, 4, kPort, 0, 0));
  }
  ASSERT_EQ(0, chdir(old));
  testutil::RemoveTree(programFolder);
}

TEST_F(ScreenStreamProgram, AProgramThatIgnoresItsStopIsEndedAndCollected) {
  // A stand-in that listens but ignores the stop message.
  std::string stubborn = folder_ + "/stubborn";
  ASSERT_EQ(0, mkdir(stubborn.c_str(), 0700));
  {
    FILE* f = fopen((stubborn + "/Varir64.exe").c_str(), "w");
    fputs("#!/usr/bin/python3\n"
          "import signal, socket, sys, time\n"
          "signal.signal(signal.SIGTERM, signal.SIG_IGN)\n"
          "s = socket.socket()\n"
          "s.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)\n"
          "s.bind(('127.0.0.1', int(sys.argv[5])))\n"
          "s.listen(4)\n"
          "time.sleep(60)\n",
          f);
    fclose(f);
  }
  ASSERT_EQ(0, chmod((stubborn + "/Varir64.exe").c_str(), 0700));
  plat::win::SetProgramFolder(stubborn);
  VideoScreenStream vss;
  ASSERT_TRUE(vss.ProgramPresent());
  ASSERT_EQ(0, vss.Start(1, 2, 3, 4, kPort, 0, 0));
  pid_t pid = vss.ProgramPid();
  EXPECT_TRUE(testutil::WaitForListener(kPort, 0));
  EXPECT_EQ(0, vss.Stop());
  EXPECT_EQ(-1, waitpid(pid, nullptr, WNOHANG));
  EXPECT_EQ(ECHILD, errno);
  EXPECT_FALSE(testutil::WaitForListener(kPort, 0));
}

TEST_F(ScreenStreamProgram, AProgramThatEndsBeforeItListensFailsTheStart) {
  uint16_t busy = 0;
  const int held = testutil::ListenAnyPort(busy);
  ASSERT_GE(held, 0);
  struct Case {
    const char* why;
    int width;
    uint16_t port;
  } const cases[] = {
      {"a refused value", -600, kPort},
      {"a port in use", 640, busy},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    VideoScreenStream vss;
    ASSERT_TRUE(vss.ProgramPresent());
    EXPECT_EQ(HIXERR_RUVO_START, vss.Start(c.width, 480, 15, 500, c.port, 0, 0));
    EXPECT_FALSE(vss.IsRunning());
    EXPECT_EQ(-1, vss.ProgramPid()) << "the program was collected";
  }
  close(held);
  EXPECT_EQ(-1, waitpid(-1, nullptr, WNOHANG));
  EXPECT_EQ(ECHILD, errno);
}

TEST_F(ScreenStreamProgram, TheDestructorStopsTheProgram) {
  pid_t pid;
  {
    VideoScreenStream vss;
    ASSERT_EQ(0, vss.Start(320, 240, 15, 500, kPort, 0, 0));
    pid = vss.ProgramPid();
  }
  EXPECT_EQ(-1, waitpid(pid, nullptr, WNOHANG));
  EXPECT_FALSE(testutil::WaitForListener(kPort, 0));
}

}  // namespace
