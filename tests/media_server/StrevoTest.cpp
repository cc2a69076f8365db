// The screen-video encoder behind both entry points, the library's
// StartWMEncEx/StopWMEnc and the program "Varir64.exe", checked with Debian's
// ffprobe and ffmpeg (whose mmsh client is the player) and with plain sockets.
// On a private Xvfb, in a network namespace of its own.
#include <gtest/gtest.h>

#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>

#include <atomic>
#include <cstdlib>
#include <fstream>
#include <thread>

#include "LoopbackClient.h"
#include "RunProgram.h"
#include "StreamPlayer.h"
#include "TempDir.h"
#include "TestNet.h"
#include "platform/strevo/Strevo.h"
// clang-format off
#include "XScreen.h"
// clang-format on

namespace {

// Inside the test's own network namespace.
constexpr uint16_t kPort = 9101;
constexpr uint16_t kOtherPort = 9102;
const std::string kUrl = "mmsh://127.0.0.1:" + std::to_string(kPort);

std::string BinDir() {
  const char* d = getenv("HIX_BIN_DIR");
  return d != nullptr ? d : ".";
}

// One way in to the encoder: Start gives 0 when it serves, else a negative
// code (the library's result, or minus the program's exit status).
class EntryPoint {
 public:
  virtual ~EntryPoint() = default;
  virtual const char* Name() const = 0;
  virtual int Start(const std::vector<int>& values) = 0;
  virtual void Stop() = 0;
};

class Library : public EntryPoint {
 public:
  ~Library() override { Stop(); }
  const char* Name() const override { return "library"; }
  int Start(const std::vector<int>& v) override { return StartWMEncEx(v[0], v[1], v[2], v[3], v[4], v[5], v[6]); }
  void Stop() override { StopWMEnc(); }
};

class Program : public EntryPoint {
 public:
  ~Program() override { Stop(); }
  const char* Name() const override { return "program"; }
  int Start(const std::vector<int>& v) override {
    std::vector<std::string> argv = {BinDir() + "/Varir64.exe"};
    for (int x : v) argv.push_back(std::to_string(x));
    pid_ = testutil::Spawn(argv, "/dev/null");
    if (pid_ <= 0) return -100;
    // Listening, or ended at once.
    int status = 0;
    for (int i = 0; i < 1000; ++i) {
      if (waitpid(pid_, &status, WNOHANG) == pid_) {
        pid_ = -1;
        return -(WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status));
      }
      if (testutil::WaitForListener(static_cast<uint16_t>(v[4]), 0)) return 0;
      usleep(10000);
    }
    return -101;
  }
  // The stop message; the exit status, or -1 when none ran.
  int End() {
    if (pid_ <= 0) return -1;
    kill(pid_, SIGTERM);
    const int rc = testutil::Wait(pid_);
    pid_ = -1;
    return rc;
  }
  void Stop() override { End(); }

 private:
  pid_t pid_ = -1;
};

struct Chunk {
  uint16_t type;
  std::string bytes;  // the whole chunk
};

// The body's whole chunks; `rest` gets what does not form one.
std::vector<Chunk> Chunks(const std::string& body, std::string* rest = nullptr) {
  std::vector<Chunk> out;
  size_t at = 0;
  while (body.size() - at >= 4) {
    const auto* p = reinterpret_cast<const unsigned char*>(body.data() + at);
    const size_t length = p[2] | p[3] << 8;
    if (body.size() - at < 4 + length) break;
    out.push_back({static_cast<uint16_t>(p[0] | p[1] << 8), body.substr(at, 4 + length)});
    at += 4 + length;
  }
  if (rest != nullptr) *rest = body.substr(at);
  return out;
}

constexpr uint16_t kTypeH = 0x4824, kTypeD = 0x4424, kTypeE = 0x4524;

const char kPlayerRequest[] =
    "GET / HTTP/1.1\r\n"
    "Range: bytes=0-\r\n"
    "Icy-MetaData: 1\r\n"
    "Accept: */*\r\n"
    "User-Agent: NSPlayer/4.1.0.3856\r\n"
    "Host: 127.0.0.1:9101\r\n"
    "Pragma: no-cache,rate=1.000000,request-context=2\r\n"
    "Pragma: xPlayStrm=1\r\n"
    "Pragma: stream-switch-count=1\r\n"
    "Pragma: stream-switch-entry=ffff:1:0 \r\n"
    "Pragma: no-cache,rate=1.000000,stream-time=0Connection: Close\r\n"
    "\r\n";

class Encoder : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(screen.Ok()); }
  hixtest::XScreen screen;
};

// --- the parameters ---------------------------------------------------------

struct ParameterCase {
  const char* why;
  std::vector<int> values;  // width, height, rate, kbit/s, port, cursor, reserved
  bool accepted;
  int width, height;        // what the stream has; 0: the screen's size
};

const ParameterCase kParameterCases[] = {
    {"zeros take the defaults: the screen's size", {0, 0, 0, 0, kPort, 0, 0}, true, 0, 0},
    {"an odd size is rounded down; the reserved flag is ignored", {321, 241, 30, 500, kPort, 1, 7}, true, 320, 240},
    {"the smallest size", {16, 16, 30, 64, kPort, 0, 0}, true, 16, 16},
    {"too narrow", {15, 240, 15, 500, kPort, 0, 0}, false, 0, 0},
    {"too wide", {4098, 240, 15, 500, kPort, 0, 0}, false, 0, 0},
    {"a negative height", {320, -240, 15, 500, kPort, 0, 0}, false, 0, 0},
    {"too many frames", {320, 240, 31, 500, kPort, 0, 0}, false, 0, 0},
    {"a negative rate", {320, 240, -1, 500, kPort, 0, 0}, false, 0, 0},
    {"too little bit rate", {320, 240, 15, 63, kPort, 0, 0}, false, 0, 0},
    {"too much bit rate", {320, 240, 15, 20001, kPort, 0, 0}, false, 0, 0},
    {"a cursor flag that is neither 0 nor 1", {320, 240, 15, 500, kPort, 2, 0}, false, 0, 0},
    {"no port", {320, 240, 15, 500, 0, 0, 0}, false, 0, 0},
    {"a port beyond 65535", {320, 240, 15, 500, 70000, 0, 0}, false, 0, 0},
};

TEST_F(Encoder, BothEntryPointsTakeTheSameValuesAndRefuseTheSameOnes) {
  Library library;
  Program program;
  for (EntryPoint* entry : std::initializer_list<EntryPoint*>{&library, &program}) {
    for (const ParameterCase& c : kParameterCases) {
      SCOPED_TRACE(std::string(entry->Name()) + ": " + c.why);
      const int rc = entry->Start(c.values);
      if (!c.accepted) {
        EXPECT_LT(rc, 0);
        EXPECT_FALSE(testutil::WaitForListener(kPort, 0));
        continue;
      }
      ASSERT_EQ(rc, 0);
      const hixemu::StreamProbe probe = hixemu::ProbeStream(kUrl, 0, 20000);
      ASSERT_TRUE(probe.ok) << probe.error;
      EXPECT_EQ(probe.format, "asf");
      EXPECT_EQ(probe.codec, "wmv2");
      EXPECT_EQ(probe.width, c.width != 0 ? c.width : screen.W() & ~1);
      EXPECT_EQ(probe.height, c.height != 0 ? c.height : screen.H() & ~1);
      entry->Stop();
      EXPECT_FALSE(testutil::WaitForListener(kPort, 0));
    }
  }
}

TEST_F(Encoder, ABusyPortFailsOnBothEntryPoints) {
  uint16_t port = 0;
  const int held = testutil::ListenAnyPort(port);
  ASSERT_GE(held, 0);
  Library library;
  EXPECT_EQ(plat::strevo::kStrevoListen, library.Start({320, 240, 15, 500, port, 0, 0}));
  // The held port looks like a listening program: only the exit status tells.
  EXPECT_EQ(3, testutil::Wait(testutil::Spawn(
                   {BinDir() + "/Varir64.exe", "320", "240", "15", "500", std::to_string(port), "0", "0"}, "/dev/null")));
  close(held);
}

TEST_F(Encoder, TheLibraryRunsOneEncoderAndKeepsTheLastValues) {
  ASSERT_EQ(0, StartWMEncEx(320, 240, 25, 1000, kPort, 0, 1));
  EXPECT_EQ(plat::strevo::kStrevoRunning, StartWMEncEx(320, 240, 25, 1000, kOtherPort, 0, 0));
  int values[7];
  ASSERT_TRUE(StrevoLastStart(values));
  const int expected[7] = {320, 240, 25, 1000, kOtherPort, 0, 0};
  for (int i = 0; i < 7; ++i) EXPECT_EQ(values[i], expected[i]) << i;
  EXPECT_FALSE(testutil::WaitForListener(kOtherPort, 0));
  StopWMEnc();
  EXPECT_FALSE(testutil::WaitForListener(kPort, 0));
  StopWMEnc();  // nothing running: nothing happens
}

// --- the stream on the wire ---------------------------------------------------

TEST_F(Encoder, ARequestWithoutPlayStreamGetsTheHeaderAlone) {
  Library library;
  ASSERT_EQ(0, library.Start({320, 240, 15, 500, kPort, 0, 0}));
  testutil::LoopbackClient client(kPort);
  ASSERT_TRUE(client.Ok());
  // The player's first request: Range and Icy-MetaData do not change the answer.
  ASSERT_TRUE(client.Send(
      "GET / HTTP/1.1\r\nRange: bytes=0-\r\nIcy-MetaData: 1\r\nAccept: */*\r\nUser-Agent: NSPlayer/4.1.0.3856\r\n"
      "Pragma: no-cache,rate=1.000000,stream-time=0,stream-offset=0:0,request-context=1,max-duration=0\r\n"
      "Connection: Close\r\n\r\n"));
  ASSERT_TRUE(client.Read(5000)) << "the server closes after the header";
  EXPECT_EQ(client.Head().rfind("HTTP/1.0 200 OK\r\n", 0), 0u) << client.Head();
  EXPECT_NE(client.Head().find("Content-Type: application/vnd.ms.wms-hdr.asfv1\r\n"), std::string::npos);
  const std::string body = client.Body();
  EXPECT_NE(client.Head().find("Content-Length: " + std::to_string(body.size()) + "\r\n"), std::string::npos);
  std::string rest;
  const auto chunks = Chunks(body, &rest);
  ASSERT_EQ(chunks.size(), 1u);
  EXPECT_EQ(chunks[0].type, kTypeH);
  EXPECT_TRUE(rest.empty());
}

// The stream as a player gets it, written out as an ASF file: the header
// chunk's payload, then every data chunk's payload.
std::string AsAsfFile(const std::vector<Chunk>& chunks) {
  std::string file;
  for (const Chunk& c : chunks) {
    if (c.type == kTypeH || c.type == kTypeD) file += c.bytes.substr(12);
  }
  return file;
}

TEST_F(Encoder, APlayerGetsTheHeaderThenDataFromAKeyFrameAndOnItsStopTheEnd) {
  screen.Fill(0, 0, screen.W(), screen.H(), 0x4060A0);
  Program program;
  ASSERT_EQ(0, program.Start({320, 240, 15, 500, kPort, 0, 0}));
  testutil::LoopbackClient header(kPort);
  ASSERT_TRUE(header.Send("GET / HTTP/1.0\r\n\r\n"));
  ASSERT_TRUE(header.Read(5000));

  // Drawing while the stream runs: every frame is a new one.
  std::atomic<bool> drawing{true};
  std::thread painter([&] {
    hixtest::XScreen pen;
    for (unsigned i = 0; drawing; ++i) {
      pen.Fill(int(i * 7 % 200), 10, 120, 120, 0x10000 * (i % 255) + 0x40 * (i % 3));
      usleep(20000);
    }
  });
  testutil::LoopbackClient player(kPort);
  ASSERT_TRUE(player.Send(kPlayerRequest));
  player.Read(10000, [](const std::string& got) {
    const size_t at = got.find("\r\n\r\n");
    return at != std::string::npos && Chunks(got.substr(at + 4)).size() >= 12;
  });
  drawing = false;
  painter.join();
  EXPECT_EQ(player.Head().rfind("HTTP/1.0 200 OK\r\n", 0), 0u) << player.Head();
  EXPECT_NE(player.Head().find("Content-Type: application/x-mms-framed\r\n"), std::string::npos);

  EXPECT_EQ(0, program.End()) << "the program ends by itself on its stop message";
  EXPECT_TRUE(player.Read(5000)) << "the server closes after the end";
  std::string rest;
  const auto chunks = Chunks(player.Body(), &rest);
  EXPECT_TRUE(rest.empty()) << "nothing but whole chunks";
  ASSERT_GE(chunks.size(), 3u);
  EXPECT_EQ(chunks.front().bytes, header.Body()) << "the same header for both requests";
  for (size_t i = 1; i + 1 < chunks.size(); ++i) EXPECT_EQ(chunks[i].type, kTypeD) << i;
  EXPECT_EQ(chunks.back().bytes, std::string("$E\x04\x00\x00\x00\x00\x00", 8)) << "our end: length 4, reason 0";

  // ffprobe reads what arrived as a file: it begins with the data packet
  // that holds a key frame's start.
  hixtest::TempDir dir{"hix-strevo"};
  const std::string file = dir.path() + "/stream.asf";
  std::ofstream(file, std::ios::binary) << AsAsfFile(chunks);
  const hixemu::StreamProbe probe = hixemu::ProbeFile(file, 10, 10000);
  ASSERT_TRUE(probe.ok) << probe.error;
  EXPECT_TRUE(probe.BeginsAtAKeyFramesPacket());
}

TEST_F(Encoder, ClientsThatJoinAStillScreenBothDecodeItAtOnce) {
  screen.Fill(0, 0, screen.W(), screen.H(), 0x805020);
  screen.Fill(0, 0, screen.W() / 2, screen.H(), 0x20A0E0);
  Library library;
  ASSERT_EQ(0, library.Start({320, 180, 15, 1000, kPort, 0, 0}));
  hixemu::StreamPlayer first(kUrl, 320, 180), second(kUrl, 320, 180);
  std::string a, b;
  EXPECT_TRUE(first.WaitFrame(5000, &a)) << first.Log();
  EXPECT_TRUE(second.WaitFrame(5000, &b)) << second.Log();
  ASSERT_EQ(a.size(), 320u * 180 * 3);
  // Left half blue, right half brown.
  EXPECT_NEAR(static_cast<unsigned char>(a[(90 * 320 + 80) * 3 + 2]), 0xE0, 24);
  EXPECT_NEAR(static_cast<unsigned char>(a[(90 * 320 + 240) * 3 + 0]), 0x80, 24);
  EXPECT_GT(hixemu::Psnr(a, b), 30);
}

TEST_F(Encoder, RudeAndSlowClientsStallNeitherTheEncoderNorAPlayer) {
  Library library;
  ASSERT_EQ(0, library.Start({320, 240, 30, 4000, kPort, 0, 0}));
  testutil::LoopbackClient silent(kPort);  // connects and says nothing
  testutil::LoopbackClient endless(kPort);
  endless.Send(std::string(20000, 'A'));  // a head without end
  testutil::LoopbackClient teapot(kPort);
  teapot.Send("BREW /pot HTCPCP/1.0\r\n\r\n");
  testutil::LoopbackClient sluggard(kPort, 4096);  // takes the stream and never reads it
  sluggard.Send(kPlayerRequest);

  std::atomic<bool> drawing{true};
  std::thread painter([&] {
    hixtest::XScreen pen;
    for (unsigned i = 0; drawing; ++i) {
      // Noise-like stripes keep the frames large.
      for (int y = 0; y < 240; y += 8) pen.Fill(0, y, screen.W(), 4, (i * 2654435761u + unsigned(y) * 40503u) & 0xFFFFFF);
      usleep(10000);
    }
  });
  hixemu::StreamPlayer player(kUrl, 320, 240);
  // Frames keep coming for a player while the others misbehave.
  size_t seen = 0;
  for (int i = 0; i < 5; ++i) {
    EXPECT_TRUE(player.WaitFrame(5000)) << player.Log();
    EXPECT_GT(player.Frames(), seen);
    seen = player.Frames();
  }
  drawing = false;
  painter.join();
  endless.Read(5000);
  teapot.Read(5000);
  EXPECT_EQ(endless.Got().rfind("HTTP/1.0 400", 0), 0u);
  EXPECT_EQ(teapot.Got().rfind("HTTP/1.0 400", 0), 0u);
}

TEST_F(Encoder, TheLibrarysStopEndsThePlayersStreamAndLeavesNothingBehind) {
  const int threads = hixemu::CountThreads();
  const int descriptors = hixemu::CountOpenDescriptors();
  ASSERT_EQ(0, StartWMEncEx(320, 240, 15, 500, kPort, 1, 0));
  {
    hixemu::StreamPlayer player(kUrl, 320, 240);
    ASSERT_TRUE(player.WaitFrame(10000)) << player.Log();
    StopWMEnc();
    ASSERT_TRUE(player.WaitEnded(5000));
    EXPECT_NE(player.Log().find("Stream ended!"), std::string::npos) << player.Log();
  }
  EXPECT_FALSE(testutil::WaitForListener(kPort, 0));
  EXPECT_TRUE(hixemu::WaitFor([&] { return hixemu::CountThreads() <= threads; }, 5000))
      << hixemu::CountThreads() << " threads, " << threads << " before";
  EXPECT_TRUE(hixemu::WaitFor([&] { return hixemu::CountOpenDescriptors() <= descriptors; }, 5000))
      << ::testing::PrintToString(hixemu::OpenDescriptorTargets());
}

// --- the program's command line ------------------------------------------------

class VarirProgram : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(dir_.Ok());
    program_ = BinDir() + "/Varir64.exe";
    ASSERT_EQ(0, access(program_.c_str(), X_OK)) << program_;
  }
  void TearDown() override { unsetenv("VARIR64_RECORD"); }
  hixtest::TempDir dir_{"hix-varir"};
  std::string program_;
};

TEST_F(VarirProgram, RecordsItsArgumentsWhenAsked) {
  const std::string record = dir_.path() + "/args";
  setenv("VARIR64_RECORD", record.c_str(), 1);
  EXPECT_EQ(2, testutil::Wait(testutil::Spawn({program_, "640", "480", "30", "2000", "0", "1", "0"}, "/dev/null")));
  EXPECT_EQ(testutil::ReadFile(record), "640\n480\n30\n2000\n0\n1\n0\n");
}

TEST_F(VarirProgram, RefusesArgumentsThatAreNotItsSevenNumbers) {
  const std::vector<std::vector<std::string>> bad = {
      {},
      {"1", "2", "3", "4", "5", "6"},
      {"320", "240", "15", "500", "9103", "0", "0", "8"},
      {"320; touch x", "240", "15", "500", "9103", "0", "0"},
      {"320", "240", "15", "500", "9103", "0", "99999999999"},
  };
  for (const auto& args : bad) {
    std::vector<std::string> argv = {program_};
    argv.insert(argv.end(), args.begin(), args.end());
    EXPECT_EQ(2, testutil::Wait(testutil::Spawn(argv, "/dev/null"))) << args.size();
  }
  EXPECT_FALSE(testutil::WaitForListener(9103, 0));
}

}  // namespace
