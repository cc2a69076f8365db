// VideoFileStream with the real "Servlina" library, fetched with the real curl.
#include <gtest/gtest.h>

#include <cstdlib>
#include <random>

#include "../media_server/RunProgram.h"
#include "VideoFileStream.h"
#include "platform/win/Module.h"
#include "platform/win/Text.h"

namespace {

// Inside the test's own network namespace.
constexpr uint16_t kPort = 8085;

std::string BinDir() {
  const char* d = getenv("HIX_BIN_DIR");
  return d != nullptr ? d : ".";
}

class MediaServeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = testutil::MakeTempDir();
    ASSERT_FALSE(dir_.empty());
    plat::win::SetProgramFolder(BinDir());
  }
  void TearDown() override {
    plat::win::SetProgramFolder("");
    testutil::RemoveTree(dir_);
  }
  std::string MakeFile(const std::string& name, size_t size, unsigned seed) {
    std::mt19937 gen(seed);
    std::string data(size, '\0');
    for (char& c : data) c = static_cast<char>(gen());
    std::string path = dir_ + "/" + name;
    FILE* f = fopen(path.c_str(), "wb");
    fwrite(data.data(), 1, data.size(), f);
    fclose(f);
    return path;
  }
  // The HTTP status of a GET (000 when nothing answers); the body goes to out.
  std::string Get(const std::string& urlPath, const std::string& out, std::vector<std::string> extra = {}) {
    std::vector<std::string> argv = {"curl", "-s", "-o", out, "-w", "%{http_code}"};
    argv.insert(argv.end(), extra.begin(), extra.end());
    argv.push_back("http://127.0.0.1:" + std::to_string(kPort) + urlPath);
    return testutil::Run(argv, dir_ + "/code").out;
  }
  bool Same(const std::string& a, const std::string& b) {
    return testutil::Run({"cmp", "-s", a, b}, "/dev/null").exitCode == 0;
  }
  std::string dir_;
};

TEST_F(MediaServeTest, TwoConnectionsServeThroughOneServer) {
  std::string fileA = MakeFile("first.mp4", 500000, 1);
  std::string fileB = MakeFile("second.mp3", 200000, 2);
  VideoFileStream a, b;
  std::string urlA, urlB;
  ASSERT_EQ(0, a.Initialize(kPort, false)) << plat::win::ToNarrow(a.GetErrorString());
  ASSERT_EQ(0, a.Start(plat::win::ToWide(fileA), urlA));
  ASSERT_EQ(0, b.Initialize(kPort, false));
  ASSERT_EQ(0, b.Start(plat::win::ToWide(fileB), urlB));
  EXPECT_EQ(2, VideoFileStream::ReferenceCount());

  EXPECT_EQ("200", Get(urlA, dir_ + "/gotA"));
  EXPECT_TRUE(Same(fileA, dir_ + "/gotA"));
  EXPECT_EQ("206", Get(urlB, dir_ + "/gotB", {"-r", "0-99"}));
  EXPECT_EQ(100u, testutil::ReadFile(dir_ + "/gotB").size());

  // The first connection stops and shuts down; the second one is still served.
  EXPECT_EQ(0, a.Stop(plat::win::ToWide(fileA)));
  EXPECT_EQ(0, a.Shutdown());
  EXPECT_EQ("404", Get(urlA, dir_ + "/gotA"));
  EXPECT_EQ("200", Get(urlB, dir_ + "/gotB"));
  EXPECT_TRUE(Same(fileB, dir_ + "/gotB"));

  // The last user stops the server.
  EXPECT_EQ(0, b.Stop(plat::win::ToWide(fileB)));
  EXPECT_EQ(0, b.Shutdown());
  EXPECT_EQ(0, VideoFileStream::ReferenceCount());
  EXPECT_EQ("000", Get(urlB, dir_ + "/gotB"));
}

TEST_F(MediaServeTest, AMissingFileIsNotRegistered) {
  VideoFileStream vfs;
  std::string url;
  ASSERT_EQ(0, vfs.Initialize(kPort, false));
  EXPECT_EQ(HIXERR_SVL_REGISTER, vfs.Start(plat::win::ToWide(dir_ + "/nothing.mp4"), url));
  EXPECT_EQ(0, vfs.Shutdown());
  EXPECT_EQ(0, VideoFileStream::ReferenceCount());
}

TEST_F(MediaServeTest, APortInUseByAnotherListenerFails) {
  uint16_t port = 0;
  int held = testutil::ListenAnyPort(port);
  ASSERT_GE(held, 0);
  VideoFileStream vfs;
  EXPECT_EQ(HIXERR_SVL_INIT, vfs.Initialize(port, false));
  EXPECT_EQ(0, VideoFileStream::ReferenceCount());
  close(held);
}

TEST_F(MediaServeTest, NotLoadedFromTheCurrentFolder) {
  // The current folder holds the real library; the program folder is empty.
  std::string programFolder = testutil::MakeTempDir();
  ASSERT_EQ(0, symlink((BinDir() + "/libServlina.so").c_str(), (dir_ + "/libServlina.so").c_str()));
  char old[4096];
  ASSERT_NE(nullptr, getcwd(old, sizeof old));
  ASSERT_EQ(0, chdir(dir_.c_str()));
  plat::win::SetProgramFolder(programFolder);
  {
    VideoFileStream vfs;
    EXPECT_EQ(HIXERR_SVL_LOAD, vfs.Initialize(kPort, false));
    EXPECT_EQ(0, VideoFileStream::ReferenceCount());
  }
  ASSERT_EQ(0, chdir(old));
  testutil::RemoveTree(programFolder);
}

}  // namespace

namespace {

TEST(MediaServeExit, TheProcessEndsCleanlyWithTheServerRunning) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        plat::win::SetProgramFolder(BinDir());
        auto* vfs = new VideoFileStream;  // never deleted: the process just ends
        if (vfs->Initialize(kPort, false) != 0) _exit(3);
        exit(0);
      },
      ::testing::ExitedWithCode(0), "");
}

}  // namespace
