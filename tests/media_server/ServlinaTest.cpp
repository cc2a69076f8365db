// The HTTP file server against the real curl, inside a private network namespace.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <random>
#include <thread>

#include "RunProgram.h"
#include "platform/servlina/Servlina.h"

using testutil::ReadFile;


namespace {

constexpr uint16_t kPort = 8081;  // inside the test's own network namespace
const std::string kHost = "http://127.0.0.1:8081";

struct CurlAnswer {
  int status = 0;
  std::string body;
  std::string headers;     // lower-cased
  std::string rawHeaders;  // as sent
};

// One part of a multipart/byteranges answer.
struct Part {
  std::string contentRange;
  std::string data;
};

// Splits a multipart body at the boundary that its Content-Type names.
bool SplitParts(const CurlAnswer& a, std::vector<Part>* parts) {
  const std::string key = "boundary=";
  size_t at = a.rawHeaders.find(key);
  if (at == std::string::npos) return false;
  const std::string boundary = a.rawHeaders.substr(at + key.size(), a.rawHeaders.find_first_of("\r\n;", at) - at - key.size());
  const std::string delimiter = "--" + boundary;
  size_t pos = a.body.find(delimiter);
  if (pos != 0) return false;
  for (;;) {
    pos += delimiter.size();
    if (a.body.compare(pos, 4, "--\r\n") == 0) return pos + 4 == a.body.size();
    if (a.body.compare(pos, 2, "\r\n") != 0) return false;
    const size_t headEnd = a.body.find("\r\n\r\n", pos);
    if (headEnd == std::string::npos) return false;
    const std::string head = a.body.substr(pos, headEnd + 2 - pos);
    Part part;
    const std::string rangeKey = "Content-Range: ";
    size_t r = head.find(rangeKey);
    if (r != std::string::npos) part.contentRange = head.substr(r + rangeKey.size(), head.find("\r\n", r) - r - rangeKey.size());
    const size_t dataStart = headEnd + 4;
    const size_t next = a.body.find("\r\n" + delimiter, dataStart);
    if (next == std::string::npos) return false;
    part.data = a.body.substr(dataStart, next - dataStart);
    parts->push_back(std::move(part));
    pos = next + 2;
  }
}

class ServlinaTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    dir_ = testutil::MakeTempDir();
    ASSERT_FALSE(dir_.empty());
    server_ = std::thread([] { initResult_ = SVLInit(kPort); });
    ASSERT_TRUE(testutil::WaitForListener(kPort, 5000));
  }
  static void TearDownTestSuite() {
    EXPECT_EQ(1, SVLShutdown());
    if (server_.joinable()) server_.join();
    EXPECT_EQ(1, initResult_);
    testutil::RemoveTree(dir_);
  }

  static std::string WriteFile(const std::string& name, const std::string& data) {
    std::string path = dir_ + "/" + name;
    FILE* f = fopen(path.c_str(), "wb");
    fwrite(data.data(), 1, data.size(), f);
    fclose(f);
    return path;
  }

  static std::string RandomBytes(size_t n, unsigned seed) {
    std::mt19937 gen(seed);
    std::string s(n, '\0');
    for (char& c : s) c = static_cast<char>(gen());
    return s;
  }

  static std::string Register(const std::string& path) {
    char url[servlina::kUrlPathBufferSize];
    std::wstring wide(path.begin(), path.end());
    if (SVLRegisterW(wide.c_str(), url) == 0) return std::string();
    return url;
  }

  // curl with the given extra arguments; --path-as-is keeps ".." as typed.
  CurlAnswer Curl(const std::string& urlPath, std::vector<std::string> extra = {}, int slot = 0) {
    std::string tag = std::to_string(slot);
    std::string body = dir_ + "/body" + tag, head = dir_ + "/head" + tag, code = dir_ + "/code" + tag;
    std::vector<std::string> argv = {"curl", "-s", "--path-as-is", "-o", body, "-D", head, "-w", "%{http_code}"};
    argv.insert(argv.end(), extra.begin(), extra.end());
    argv.push_back(kHost + urlPath);
    testutil::RunResult r = testutil::Run(argv, code);
    CurlAnswer a;
    a.status = atoi(r.out.c_str());
    a.body = ReadFile(body);
    a.headers = ReadFile(head);
    a.rawHeaders = a.headers;
    for (char& c : a.headers) c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
    return a;
  }

  static std::string dir_;
  static std::thread server_;
  static std::atomic<int> initResult_;
};

std::string ServlinaTest::dir_;
std::thread ServlinaTest::server_;
std::atomic<int> ServlinaTest::initResult_{-1};

TEST_F(ServlinaTest, ServesWholeFilesAndRangesWithTheirType) {
  std::string data = RandomBytes(300000, 1);
  std::string path = WriteFile("clip one.mp4", data);
  std::string url = Register(path);
  ASSERT_FALSE(url.empty());
  // A random token of 32 hex digits, then the file's own name, encoded.
  ASSERT_EQ(url.size(), 1 + 32 + 1 + std::strlen("clip%20one.mp4"));
  EXPECT_EQ(url.substr(33), "/clip%20one.mp4");

  CurlAnswer whole = Curl(url);
  EXPECT_EQ(whole.status, 200);
  EXPECT_NE(whole.headers.find("content-type: video/mp4"), std::string::npos) << whole.headers;
  EXPECT_NE(whole.headers.find("accept-ranges: bytes"), std::string::npos);
  // The independent comparison: cmp of the served bytes against the file.
  EXPECT_EQ(0, testutil::Run({"cmp", path, dir_ + "/body0"}, "/dev/null").exitCode);

  CurlAnswer part = Curl(url, {"-r", "1000-1999"});
  EXPECT_EQ(part.status, 206);
  EXPECT_EQ(part.body, data.substr(1000, 1000));
  EXPECT_NE(part.headers.find("content-range: bytes 1000-1999/300000"), std::string::npos) << part.headers;

  CurlAnswer tail = Curl(url, {"-r", "299990-"});
  EXPECT_EQ(tail.status, 206);
  EXPECT_EQ(tail.body, data.substr(299990));

  CurlAnswer head = Curl(url, {"-I"});
  EXPECT_EQ(head.status, 200);
  // curl -I writes the headers as its output; nothing may follow them.
  ASSERT_GE(head.body.size(), 4u);
  EXPECT_EQ(head.body.find("\r\n\r\n"), head.body.size() - 4);
  EXPECT_NE(head.headers.find("content-length: 300000"), std::string::npos) << head.headers;
  EXPECT_EQ(1, SVLDeregisterByURL(url.c_str()));
}

TEST_F(ServlinaTest, RangesAreFittedToTheFile) {
  std::string data = RandomBytes(1000, 5);
  std::string url = Register(WriteFile("r.mp4", data));
  struct Row {
    const char* range;
    int status;
    const char* contentRange;  // expected header value, "" = none checked
    size_t from, count;        // expected body (single part)
  } rows[] = {
      {"bytes=990-5000", 206, "bytes 990-999/1000", 990, 10},  // an end past the file is cut
      {"bytes=-10", 206, "bytes 990-999/1000", 990, 10},
      {"bytes=-5000", 206, "bytes 0-999/1000", 0, 1000},  // a suffix longer than the file
      {"bytes=0-9,5000-6000", 206, "bytes 0-9/1000", 0, 10},  // what lies outside is dropped
      {"bytes=5000-6000", 416, "bytes */1000", 0, 0},
      {"bytes=1000-", 416, "bytes */1000", 0, 0},
      {"bytes=500-100", 416, "", 0, 0},
      {"bytes=abc", 416, "", 0, 0},
  };
  for (const Row& row : rows) {
    CurlAnswer a = Curl(url, {"-H", std::string("Range: ") + row.range});
    EXPECT_EQ(a.status, row.status) << row.range;
    if (*row.contentRange != '\0') {
      EXPECT_NE(a.headers.find(std::string("content-range: ") + row.contentRange), std::string::npos)
          << row.range << "\n" << a.headers;
    }
    EXPECT_EQ(a.body, data.substr(row.from, row.count)) << row.range;
  }
  // An empty file is served as empty, and has no byte to give a range of.
  std::string empty = Register(WriteFile("empty.mp4", ""));
  CurlAnswer none = Curl(empty, {"-m", "10"});
  EXPECT_EQ(none.status, 200);
  EXPECT_TRUE(none.body.empty());
  // A length, so the client need not wait for the connection to end.
  EXPECT_NE(none.headers.find("content-length: 0"), std::string::npos) << none.headers;
  EXPECT_EQ(Curl(empty, {"-m", "10", "-r", "0-9"}).status, 416);
  SVLDeregisterByURL(empty.c_str());

  // Several ranges come as one multipart answer holding each piece.
  CurlAnswer many = Curl(url, {"-r", "0-9,20-29"});
  EXPECT_EQ(many.status, 206);
  EXPECT_NE(many.headers.find("multipart/byteranges"), std::string::npos);
  EXPECT_NE(many.body.find(data.substr(0, 10)), std::string::npos);
  EXPECT_NE(many.body.find(data.substr(20, 10)), std::string::npos);
  SVLDeregisterByURL(url.c_str());
}

// Several ranges at once, as curl asks for them: open ends and suffixes take
// the file's own ends, overlapping and touching ranges merge, and requests
// that would send more than the file (too many ranges, or more bytes in all)
// get the whole file once.
TEST_F(ServlinaTest, SeveralRangesGetTheFilesOwnBytesOnce) {
  const std::string data = RandomBytes(1000, 9);
  const std::string path = WriteFile("multi.mp4", data);
  const std::string url = Register(path);
  std::string twentyWhole, twentySmall;
  for (int i = 0; i < 20; ++i) {
    twentyWhole += std::string(i ? "," : "") + "0-999";
    twentySmall += std::string(i ? "," : "") + std::to_string(i * 40) + "-" + std::to_string(i * 40 + 9);
  }
  struct Row {
    std::string range;
    int status;
    std::vector<std::pair<size_t, size_t>> parts;  // first and last byte; none for 200
  };
  const Row rows[] = {
      {"0-9,500-", 206, {{0, 9}, {500, 999}}},        // an open end is the file's end
      {"0-,500-", 200, {}},                         // more bytes than the file has
      {"-10,0-9", 206, {{0, 9}, {990, 999}}},         // a suffix, and the parts in file order
      {"0-99,50-149", 206, {{0, 149}}},               // overlapping: one range
      {"0-9,10-19", 206, {{0, 19}}},                  // touching: one range
      {"0-9,20-29,5-24", 206, {{0, 29}}},             // bridged
      {"0-9,20-29,40-49", 206, {{0, 9}, {20, 29}, {40, 49}}},
      {"0-9,995-2000", 206, {{0, 9}, {995, 999}}},    // an end past the file is cut
      {twentySmall, 200, {}},                       // more ranges than anyone plays from
      {twentyWhole, 200, {}},                       // the file once, not twenty times
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.range);
    CurlAnswer a = Curl(url, {"-m", "20", "-r", row.range});
    ASSERT_EQ(a.status, row.status) << a.headers;
    if (row.parts.empty()) {
      EXPECT_EQ(a.body.size(), data.size());
      EXPECT_TRUE(a.body == data);
      EXPECT_EQ(0, testutil::Run({"cmp", path, dir_ + "/body0"}, "/dev/null").exitCode);
      continue;
    }
    auto range = [&](size_t first, size_t last) {
      return "bytes " + std::to_string(first) + "-" + std::to_string(last) + "/" + std::to_string(data.size());
    };
    EXPECT_NE(a.headers.find("content-length: " + std::to_string(a.body.size()) + "\r\n"), std::string::npos)
        << a.headers;
    if (row.parts.size() == 1) {
      const auto [first, last] = row.parts[0];
      EXPECT_NE(a.rawHeaders.find("Content-Range: " + range(first, last) + "\r\n"), std::string::npos) << a.headers;
      EXPECT_TRUE(a.body == data.substr(first, last - first + 1));
      continue;
    }
    EXPECT_NE(a.headers.find("content-type: multipart/byteranges; boundary="), std::string::npos) << a.headers;
    std::vector<Part> parts;
    ASSERT_TRUE(SplitParts(a, &parts)) << a.body.substr(0, 200);
    ASSERT_EQ(parts.size(), row.parts.size());
    for (size_t i = 0; i < parts.size(); ++i) {
      const auto [first, last] = row.parts[i];
      EXPECT_EQ(parts[i].contentRange, range(first, last));
      EXPECT_TRUE(parts[i].data == data.substr(first, last - first + 1)) << i;
    }
  }
  // The same in the headers alone.
  CurlAnswer head = Curl(url, {"-m", "20", "-I", "-r", "0-9,500-"});
  EXPECT_EQ(head.status, 206);
  EXPECT_NE(head.headers.find("multipart/byteranges"), std::string::npos);
  SVLDeregisterByURL(url.c_str());
}

// Clients that trickle their header a byte at a time hold no worker that
// others need, and are dropped when their header is not whole in time.
TEST_F(ServlinaTest, SlowClientsNeitherStarveOthersNorStay) {
  constexpr int kSlowClients = 64;
  const std::string data = RandomBytes(100000, 11);
  const std::string path = WriteFile("busy.mp4", data);
  const std::string url = Register(path);

  std::vector<int> slow;
  for (int i = 0; i < kSlowClients; ++i) {
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(fd, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(kPort);
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    ASSERT_EQ(send(fd, "G", 1, MSG_NOSIGNAL), 1);
    slow.push_back(fd);
  }
  // A byte a second each, well inside the read time-out, never a whole header.
  const std::string trickle = "ET /" + url + " HTTP/1.1\r\nHost: x\r\nX-Slow: ";
  std::atomic<bool> stop{false};
  std::vector<std::atomic<bool>> dropped(kSlowClients);
  std::thread trickler([&] {
    for (size_t n = 0; !stop; ++n) {
      for (int i = 0; i < kSlowClients; ++i) {
        if (dropped[i]) continue;
        const char c = n < trickle.size() ? trickle[n] : 'y';
        if (send(slow[i], &c, 1, MSG_NOSIGNAL) != 1) dropped[i] = true;
        char sink;
        if (recv(slow[i], &sink, 1, MSG_DONTWAIT) == 0) dropped[i] = true;  // the server closed it
      }
      for (int t = 0; t < 10 && !stop; ++t) std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
  });

  // A generous bound: an answer at all is what counts.
  CurlAnswer normal = Curl(url, {"-m", "20"});
  EXPECT_EQ(normal.status, 200);
  EXPECT_TRUE(normal.body == data);
  int stillThere = 0;
  for (int i = 0; i < kSlowClients; ++i) stillThere += !dropped[i];
  EXPECT_EQ(stillThere, kSlowClients) << "answered while the slow clients were still connected";

  // Dropped once their header is late (10 s), though each still sends a byte a second.
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(40);
  auto allDropped = [&] {
    for (auto& d : dropped) {
      if (!d) return false;
    }
    return true;
  };
  while (!allDropped() && std::chrono::steady_clock::now() < until) {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  stop = true;
  trickler.join();
  EXPECT_TRUE(allDropped());
  for (int fd : slow) close(fd);
  SVLDeregisterByURL(url.c_str());
}

TEST_F(ServlinaTest, ContentTypeFollowsTheExtension) {
  struct Row {
    const char* name;
    const char* type;
  } rows[] = {{"a.MP3", "audio/mpeg"}, {"b.mkv", "video/x-matroska"}, {"c.wmv", "video/x-ms-wmv"},
              {"d.jpg", "image/jpeg"}, {"e.unknownext", "application/octet-stream"}, {"noext", "application/octet-stream"}};
  for (const Row& row : rows) {
    EXPECT_STREQ(servlina::ContentTypeFor(row.name), row.type) << row.name;
  }
  std::string url = Register(WriteFile("song.flac", "fLaC"));
  CurlAnswer a = Curl(url, {"-I"});
  EXPECT_NE(a.headers.find("content-type: audio/flac"), std::string::npos) << a.headers;
  SVLDeregisterByURL(url.c_str());
}

TEST_F(ServlinaTest, FilesBeyondFourGigabytes) {
  // Sparse: 5 GiB long, with known bytes just past the 4 GiB mark and at the end.
  const off_t size = 5LL << 30;
  const off_t mark = (4LL << 30) + 12345;
  std::string path = dir_ + "/big.ts";
  int fd = open(path.c_str(), O_CREAT | O_WRONLY | O_TRUNC, 0600);
  ASSERT_GE(fd, 0);
  std::string marker = RandomBytes(4096, 2);
  std::string end = RandomBytes(100, 3);
  ASSERT_EQ(pwrite(fd, marker.data(), marker.size(), mark), static_cast<ssize_t>(marker.size()));
  ASSERT_EQ(pwrite(fd, end.data(), end.size(), size - 100), 100);
  close(fd);
  std::string url = Register(path);
  ASSERT_FALSE(url.empty());

  CurlAnswer head = Curl(url, {"-I"});
  EXPECT_NE(head.headers.find("content-length: 5368709120"), std::string::npos) << head.headers;
  CurlAnswer part = Curl(url, {"-r", std::to_string(mark) + "-" + std::to_string(mark + 4095)});
  EXPECT_EQ(part.status, 206);
  EXPECT_EQ(part.body, marker);
  EXPECT_NE(part.headers.find("content-range: bytes 4294979641-4294983736/5368709120"), std::string::npos)
      << part.headers;
  CurlAnswer last = Curl(url, {"-r", "-100"});
  EXPECT_EQ(last.status, 206);
  EXPECT_EQ(last.body, end);
  SVLDeregisterByURL(url.c_str());
}

TEST_F(ServlinaTest, OnlyRegisteredFilesAreReachable) {
  WriteFile("secret.txt", "secret");
  std::string url = Register(WriteFile("shown.mp4", "shown"));
  ASSERT_FALSE(url.empty());
  std::string token = url.substr(1, 32);
  std::string other = std::string(32, '0');
  const std::string attempts[] = {
      "/",
      "/" + token,
      "/" + token + "/",
      "/" + token + "/secret.txt",
      "/" + other + "/shown.mp4",
      "/" + token + "/../secret.txt",
      "/" + token + "/shown.mp4/../secret.txt",
      "/" + token + "/%2e%2e/secret.txt",
      "/" + token + "/%2E%2E%2Fsecret.txt",
      "/" + token + "%2f..%2fsecret.txt",
      "/..%2f..%2f..%2fetc%2fpasswd",
      "/%2e%2e/%2e%2e/%2e%2e/etc/passwd",
      "/../../../../etc/passwd",
      "/" + token + "/shown.mp4%00.txt",
      dir_ + "/secret.txt",
      "/" + token + "/shown.mp4/",
  };
  for (const std::string& path : attempts) {
    CurlAnswer a = Curl(path);
    EXPECT_EQ(a.status, 404) << path;
    EXPECT_EQ(a.body.find("secret"), std::string::npos) << path;
  }
  // Folders and missing files are refused at registration.
  EXPECT_TRUE(Register(dir_).empty());
  EXPECT_TRUE(Register(dir_ + "/missing.mp4").empty());
  // Two registrations of one file get different tokens.
  std::string again = Register(dir_ + "/shown.mp4");
  EXPECT_NE(again, url);
  EXPECT_EQ(0, SVLDeregisterW(L""));
  EXPECT_EQ(1, SVLDeregisterByURL(again.c_str()));

  // Gone after deregistration, and a second deregistration fails.
  EXPECT_EQ(Curl(url).status, 200);
  EXPECT_EQ(1, SVLDeregisterByURL(url.c_str()));
  EXPECT_EQ(Curl(url).status, 404);
  EXPECT_EQ(0, SVLDeregisterByURL(url.c_str()));
}

TEST_F(ServlinaTest, DeregisterByFileDropsEveryRegistration) {
  std::string path = WriteFile("twice.mp4", "xx");
  std::string a = Register(path), b = Register(path);
  std::wstring wide(path.begin(), path.end());
  EXPECT_EQ(1, SVLDeregisterW(wide.c_str()));
  EXPECT_EQ(Curl(a).status, 404);
  EXPECT_EQ(Curl(b).status, 404);
  EXPECT_EQ(0, SVLDeregisterW(wide.c_str()));
}

TEST_F(ServlinaTest, SeveralClientsAtOnce) {
  constexpr int kClients = 8;
  std::string data = RandomBytes(2 << 20, 4);
  std::string url = Register(WriteFile("shared.mkv", data));
  std::vector<pid_t> pids;
  for (int i = 0; i < kClients; ++i) {
    std::string tag = std::to_string(100 + i);
    std::vector<std::string> argv = {"curl", "-s", "--limit-rate", "4M", "-o", dir_ + "/par" + tag,
                                     "-w", "%{http_code}"};
    if (i % 2 == 1) {
      argv.push_back("-r");
      argv.push_back(std::to_string(i * 1000) + "-" + std::to_string(i * 1000 + 99999));
    }
    argv.push_back(kHost + url);
    pids.push_back(testutil::Spawn(argv, dir_ + "/parcode" + tag));
  }
  for (int i = 0; i < kClients; ++i) {
    std::string tag = std::to_string(100 + i);
    ASSERT_EQ(0, testutil::Wait(pids[i]));
    std::string body = ReadFile(dir_ + "/par" + tag);
    if (i % 2 == 1) {
      EXPECT_EQ(ReadFile(dir_ + "/parcode" + tag), "206");
      EXPECT_EQ(body, data.substr(i * 1000, 100000)) << i;
    } else {
      EXPECT_EQ(ReadFile(dir_ + "/parcode" + tag), "200");
      EXPECT_EQ(body.size(), data.size());
      EXPECT_TRUE(body == data) << i;
    }
  }
  SVLDeregisterByURL(url.c_str());
}

TEST_F(ServlinaTest, OneServerPerProcessAndOtherMethodsRefused) {
  // A second server in the same process does not start and returns at once.
  EXPECT_EQ(0, SVLInit(kPort + 1));
  std::string url = Register(WriteFile("m.mp4", "data"));
  CurlAnswer post = Curl(url, {"-X", "POST", "-d", "x"});
  EXPECT_NE(post.status, 200);
  EXPECT_TRUE(post.body.find("data") == std::string::npos);
  SVLDeregisterByURL(url.c_str());
}

TEST(ServlinaAlone, APortHeldByAnotherListenerFailsAtOnce) {
  uint16_t port = 0;
  int held = testutil::ListenAnyPort(port);
  ASSERT_GE(held, 0);
  // Our server binds all addresses; the other listener holds the loopback one.
  EXPECT_EQ(0, SVLInit(port));
  close(held);
  // And a shutdown with no server running has nothing to stop.
  EXPECT_EQ(1, SVLShutdown());
}

TEST(ServlinaAlone, ShutdownRightAfterStartIsNotLost) {
  for (int i = 0; i < 20; ++i) {
    std::atomic<int> result{-1};
    std::thread t([&] { result = SVLInit(kPort + 2); });
    // Whether or not the server got to listen yet, the shutdown must end it
    // (or find it not running because it has not bound yet, then retry).
    while (SVLShutdown() == 1 && result == -1) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    t.join();
    EXPECT_EQ(result, 1);
  }
}

}  // namespace
