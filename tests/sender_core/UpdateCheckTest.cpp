// The update check without its page: the version rules, the addresses, the
// fetch against Python's http.server on loopback (newer, equal, older,
// malformed, error pages), a refused port and a silent server under scaled
// limits, a stop in the middle of a fetch, and "Download" handing the exact
// installer address to the browser opener.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>

#include "../platform_win/TempHome.h"
#include "TempDir.h"
#include "TestNet.h"
#include "UpdateCheck.h"
#include "platform/win/Text.h"

using namespace sender;

namespace {

// python3 -m http.server on 127.0.0.1 and a free port, serving a folder.
class HttpServer {
 public:
  explicit HttpServer(const std::string& folder) {
    const std::string command = "echo $$; exec /usr/bin/python3 -u -m http.server 0 --bind 127.0.0.1 --directory '" +
                                folder + "' 2>/dev/null";
    out_ = popen(command.c_str(), "r");
    if (out_ == nullptr) return;
    char line[512];
    if (fgets(line, sizeof line, out_) != nullptr) pid_ = atoi(line);
    if (fgets(line, sizeof line, out_) != nullptr) {
      const char* at = strstr(line, " port ");
      if (at != nullptr) port_ = static_cast<uint16_t>(atoi(at + 6));
    }
  }
  ~HttpServer() {
    if (pid_ > 0) kill(pid_, SIGTERM);
    if (out_ != nullptr) pclose(out_);
  }
  uint16_t Port() const { return port_; }

 private:
  FILE* out_ = nullptr;
  pid_t pid_ = 0;
  uint16_t port_ = 0;
};

// A loopback port that takes connections into its backlog and never answers.
class SilentServer {
 public:
  SilentServer() {
    fd_ = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t n = sizeof a;
    if (bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 && listen(fd_, 8) == 0 &&
        getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &n) == 0) {
      port_ = ntohs(a.sin_port);
    }
  }
  ~SilentServer() { close(fd_); }
  uint16_t Port() const { return port_; }

 private:
  int fd_ = -1;
  uint16_t port_ = 0;
};

using Clock = std::chrono::steady_clock;

TEST(UpdateVersion, ComparisonAndShape) {
  EXPECT_EQ(FormatVersionText(), " v2.0.0.7");
  struct Case {
    const char* text;  // as fetched
    int32_t compare;   // CompareVersion("v" + text)
    int32_t result;    // EvaluateUpdateVersion
  } cases[] = {
      {"2.0.0.8", 1, 1},
      {"2.0.0.7", 0, 0},
      {"1.9.9.9", -1, 0},
      {"2.1.0.0", 1, 1},     // part 2 decides before 3 and 4
      {"2.0.0.8\r\n", 1, 1},  // the line end does not disturb
      {"12.0.0.1", 1, -1},   // its second character is not "."
      {"2.0.0", -1, 0},      // the missing part reads 0: older
      {"2.0.1", 1, 1},
      {"2.0", -1, -1},       // fewer than four characters
      {"2-0-0-8", -1, -1},    // no "." at all: 2.0.0.0
      {"", -1, -1},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(CompareVersion(std::string("v") + c.text), c.compare) << c.text;
    EXPECT_EQ(EvaluateUpdateVersion(plat::win::ToWide(c.text)), c.result) << c.text;
  }
  EXPECT_EQ(CompareVersion(""), -1);
  const std::string longText = "2.0.0.8" + std::string(57, '0');  // 64 characters
  EXPECT_EQ(CompareVersion("v" + longText), -1);
  EXPECT_EQ(EvaluateUpdateVersion(plat::win::ToWide(longText)), -1);
  EXPECT_EQ(CompareVersion("v" + longText.substr(0, 63)), 1) << "63 characters are read";
  EXPECT_EQ(CompareVersion("v99999999999999999999.0.0.0"), 1) << "a huge part does not wrap";
  EXPECT_EQ(CompareVersion("v2.0.0.7", FileVersion{{2, 0, 0, 6}}), 1);
}

TEST(UpdateServerSetting, OnlyAHostAndPortMakeAnAddress) {
  EXPECT_EQ(UpdateVersionUrl("updates.example.com"), "http://updates.example.com/winUpdate/Norvu_TV_Sender.txt");
  EXPECT_EQ(UpdateInstallerUrl("127.0.0.1:8080"), "http://127.0.0.1:8080/winUpdate/Norvu_TV_Sender.exe");
  for (const char* bad : {"", "host/evil", "host:0", "host:65536", "host:", "host:8x", "user@host", "-x", "a b",
                          "host?q=1", ":80", "host:80:81", "http://host"}) {
    EXPECT_FALSE(IsValidUpdateServer(bad)) << bad;
    EXPECT_EQ(UpdateVersionUrl(bad), "") << bad;
    EXPECT_EQ(UpdateInstallerUrl(bad), "") << bad;
  }
}

TEST(UpdateDownload, CallbackCollectsUpToItsLimit) {
  DownloadBuffer b;
  b.limit = 8;
  char piece[] = "2.0.";
  EXPECT_EQ(CurlWriteCallback(piece, 1, 4, &b), 4u);
  EXPECT_EQ(CurlWriteCallback(piece, 2, 2, &b), 4u);
  EXPECT_EQ(b.length, 8u);
  EXPECT_STREQ(b.data, "2.0.2.0.");
  EXPECT_EQ(CurlWriteCallback(piece, 1, 1, &b), 0u) << "past the limit the transfer ends";
  EXPECT_EQ(b.length, 8u);
  EXPECT_EQ(CurlWriteCallback(piece, SIZE_MAX, 2, &b), 0u);
  std::free(b.data);
}

class UpdateFetch : public ::testing::Test {
 protected:
  void Serve(const std::string& body) { files.Save(body, "winUpdate/Norvu_TV_Sender.txt"); }
  void SetUp() override { std::filesystem::create_directories(files.path() + "/winUpdate"); }
  std::string Server() const { return "127.0.0.1:" + std::to_string(server->Port()); }

  hixtest::TempDir files{"hix-update"};
  std::unique_ptr<HttpServer> server;
};

TEST_F(UpdateFetch, AgainstAnHttpServer) {
  server = std::make_unique<HttpServer>(files.path());
  ASSERT_NE(server->Port(), 0);
  struct Case {
    const char* why;
    std::string body;  // "": no file (404, whose page holds ".")
    const char* text;  // the version text afterwards
    int32_t result;
  } cases[] = {
      {"newer", "2.0.0.8", "2.0.0.8", 1},
      {"equal", "2.0.0.7", "2.0.0.7", 0},
      {"older", "1.9.9.9", "1.9.9.9", 0},
      {"part two decides", "2.1.0.0", "2.1.0.0", 1},
      {"second character", "12.0.0.1", "12.0.0.1", -1},
      {"three parts", "2.0.0", "2.0.0", 0},
      {"no dot", "2000", "", -1},
      {"line end", "2.0.0.8\n", "2.0.0.8\n", 1},
      {"error page", "", "", -1},
      {"over 4 KiB", "2.0.0.8" + std::string(5000, ' '), "", -1},
  };
  for (const Case& c : cases) {
    std::filesystem::remove(files.path() + "/winUpdate/Norvu_TV_Sender.txt");
    if (!c.body.empty()) Serve(c.body);
    UpdateFetcher fetcher;
    fetcher.Start(Server(), nullptr);
    ASSERT_TRUE(fetcher.WaitDone(20000)) << c.why;
    EXPECT_EQ(plat::win::ToNarrow(fetcher.VersionText()), c.text) << c.why;
    EXPECT_EQ(EvaluateUpdateVersion(fetcher.VersionText()), c.result) << c.why;
  }
}

TEST_F(UpdateFetch, NoServerRefusedPortAndSilentServerGiveNoVersion) {
  UpdateFetcher none;
  none.Start("", nullptr);
  ASSERT_TRUE(none.WaitDone(5000));
  EXPECT_EQ(EvaluateUpdateVersion(none.VersionText()), -1) << "no setting: no request";

  hixemu::RefusingPort refusing;
  UpdateFetcher refused;
  refused.Start("127.0.0.1:" + std::to_string(refusing.Port()), nullptr);
  ASSERT_TRUE(refused.WaitDone(20000));
  EXPECT_EQ(EvaluateUpdateVersion(refused.VersionText()), -1);

  SilentServer silent;
  UpdateFetchLimits limits;
  limits.connectMs = 1000;
  limits.totalMs = 300;
  UpdateFetcher fetcher(limits);
  const auto begin = Clock::now();
  std::atomic<int> wakes{0};
  fetcher.Start("127.0.0.1:" + std::to_string(silent.Port()), [&] { ++wakes; });
  ASSERT_TRUE(fetcher.WaitDone(20000));
  EXPECT_LT(Clock::now() - begin, std::chrono::seconds(15)) << "the total limit ends the fetch";
  EXPECT_EQ(EvaluateUpdateVersion(fetcher.VersionText()), -1);
  EXPECT_TRUE(hixemu::WaitFor([&] { return wakes.load() == 1; }, 5000));
}

TEST_F(UpdateFetch, AStopEndsAFetchInTheMiddle) {
  SilentServer silent;
  auto fetcher = std::make_unique<UpdateFetcher>();  // the full limits
  fetcher->Start("127.0.0.1:" + std::to_string(silent.Port()), nullptr);
  EXPECT_FALSE(fetcher->WaitDone(200));
  const auto begin = Clock::now();
  fetcher.reset();  // the exit: stopped and joined, nothing lands later
  EXPECT_LT(Clock::now() - begin, std::chrono::seconds(10));
  // A new check ends the fetch that still runs before it starts its own.
  UpdateFetcher again;
  again.Start("127.0.0.1:" + std::to_string(silent.Port()), nullptr);
  again.Start("", nullptr);
  EXPECT_TRUE(again.WaitDone(10000));
}

TEST(UpdateDownload, TheInstallerAddressGoesToTheOpenerAsOneArgument) {
  hixtest::TempDir bin("hix-opener");
  const std::string record = bin.path() + "/args";
  const std::string opener =
      bin.Save("#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > '" + record + ".tmp'\nmv '" + record +
                   ".tmp' '" + record + "'\n",
               "xdg-open");
  chmod(opener.c_str(), 0755);
  const std::string oldPath = getenv("PATH") != nullptr ? getenv("PATH") : "";
  setenv("PATH", (bin.path() + ":" + oldPath).c_str(), 1);
  EXPECT_FALSE(OpenUpdateInstaller("host/evil"));
  EXPECT_TRUE(OpenUpdateInstaller("updates.example.com:8080"));
  EXPECT_TRUE(hixemu::WaitFor([&] { return access(record.c_str(), F_OK) == 0; }, 10000));
  setenv("PATH", oldPath.c_str(), 1);
  EXPECT_EQ(hixtest::ReadText(record), "http://updates.example.com:8080/winUpdate/Norvu_TV_Sender.exe\n");
}

}  // namespace
