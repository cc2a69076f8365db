// A file served on the video port, fetched by the emulator from the URL the
// library builds: whole, and from an offset as a seek does.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <random>

#include "MediaClient.h"
#include "TempDir.h"
#include "MediaPorts.h"
#include "VideoFileStream.h"
#include "platform/win/Module.h"
#include "platform/win/Text.h"

namespace {

constexpr uint16_t kVideoPort = 8081;  // inside the test's own network namespace

class ServeFetch : public ::testing::Test {
 protected:
  hixtest::TempDir temp{"hix-serve"};
  const std::string dir = temp.path();

  void SetUp() override {
    const char* bin = std::getenv("HIX_BIN_DIR");
    plat::win::SetProgramFolder(bin ? bin : ".");
    ASSERT_TRUE(temp.Ok());
  }
  void TearDown() override {
    plat::win::SetProgramFolder("");
  }
  std::string MakeFile(const std::string& name, size_t size) {
    return temp.MakeFile(name, size, static_cast<unsigned>(size));
  }
  std::string Save(const std::string& bytes, const std::string& name) { return temp.Save(bytes, name); }
};

TEST_F(ServeFetch, TheEmulatorFetchesTheServedFileFromTheBuiltUrl) {
  const std::string file = MakeFile("clip one.mp4", 700000);
  VideoFileStream stream;
  ASSERT_EQ(stream.Initialize(kVideoPort, false), 0) << plat::win::ToNarrow(stream.GetErrorString());
  std::string urlPath;
  ASSERT_EQ(stream.Start(plat::win::ToWide(file), urlPath), 0) << plat::win::ToNarrow(stream.GetErrorString());
  uint32_t loopback;
  inet_pton(AF_INET, "127.0.0.1", &loopback);
  const std::string url = MediaUrl::File(loopback, kVideoPort, urlPath);
  ASSERT_EQ(url.rfind("http://127.000.000.001:8081/", 0), 0u) << url;
  ASSERT_TRUE(MediaUrl::Fits(url));

  hixemu::FetchResult whole = hixemu::FetchMedia(url);
  ASSERT_EQ(whole.status, 200) << whole.error;
  const std::string fetched = Save(whole.body, "fetched");
  EXPECT_EQ(std::system(("cmp -s '" + file + "' '" + fetched + "'").c_str()), 0);

  hixemu::FetchResult tail = hixemu::FetchMedia(url, 500000);
  ASSERT_EQ(tail.status, 206) << tail.error;
  EXPECT_EQ(tail.contentRange, "bytes 500000-699999/700000");
  const std::string tailFile = Save(tail.body, "tail");
  // cmp's skip on the original: the fetched range is the file from the offset on.
  EXPECT_EQ(std::system(("cmp -s -i 500000:0 '" + file + "' '" + tailFile + "'").c_str()), 0);

  EXPECT_EQ(stream.Stop(plat::win::ToWide(file)), 0);
  hixemu::FetchResult gone = hixemu::FetchMedia(url);
  EXPECT_NE(gone.status, 200);
}

}  // namespace
