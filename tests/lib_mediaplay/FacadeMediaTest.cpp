// The facade's media operations against the emulated receiver, whose media
// side really connects back to the ports it is asked to test and fetches what
// it is told to play from the real file server; in a namespace of its own.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <random>

#include "../lib_facade/FacadeFixture.h"
#include "TempDir.h"
#include "MediaPorts.h"
#include "MediaReceiver.h"
#include "platform/net/Socket.h"
#include "platform/win/Module.h"
#include "platform/win/Text.h"

using facadetest::Addr;
using facadetest::MakeReceiver;
using hixemu::Num;
using hixemu::ReceiverProfile;

namespace {

const char* kHost = "127.0.0.1";
constexpr uint16_t kAnnouncedVideoPort = 8000;  // the emulator's announcement

class MediaFacade : public ::testing::Test {
 protected:
  hixtest::TempDir temp{"hix-facade-media"};
  const std::string dir = temp.path();

  void SetUp() override {
    const char* bin = std::getenv("HIX_BIN_DIR");
    plat::win::SetProgramFolder(bin ? bin : ".");
    ASSERT_TRUE(temp.Ok());
    MediaPort::ForgetFound();  // each test is a fresh process as far as the video port goes
  }
  void TearDown() override {
    Stop();
    plat::win::SetProgramFolder("");
  }
  void Start(ReceiverProfile profile = ReceiverProfile{}) {
    rx = MakeReceiver(kHost, profile);
    rx->AcceptLogin("user", "1234");
    media = std::make_unique<hixemu::MediaReceiver>(rx->Command());
    conn = std::make_unique<facadetest::TestFacade>();
    ASSERT_EQ(conn->Login(Addr(kHost), "user", "1234"), 0);
  }
  void Stop() {
    conn.reset();
    media.reset();
    rx.reset();
    MediaPort::ForgetFound();
  }
  std::string MakeFile(const std::string& name, size_t size) {
    return temp.MakeFile(name, size, static_cast<unsigned>(size));
  }
  // cmp, the file from an offset against what the receiver fetched.
  bool SameAs(const std::string& file, const std::string& bytes, long skip = 0) {
    const std::string out = dir + "/fetched";
    std::ofstream(out, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    return std::system(("cmp -s -i " + std::to_string(skip) + ":0 '" + file + "' '" + out + "'").c_str()) == 0;
  }
  size_t Count(uint8_t code) {
    size_t n = 0;
    for (uint8_t c : rx->RequestCodes()) n += c == code;
    return n;
  }
  // A GET with "Connection: close", read until the server has closed its end.
  static bool FetchUntilServerCloses(uint16_t port, const std::string& path) {
    plat::net::Socket s = plat::net::CreateTcpSocket();
    if (s == plat::net::kInvalidSocket) return false;
    bool closedByServer = false;
    if (plat::net::StartConnect(s, "127.0.0.1", port) == 0 && plat::net::WaitWritable(s, 5000) > 0 &&
        plat::net::PendingError(s) == 0) {
      const std::string request = "GET " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n";
      if (plat::net::Send(s, request.data(), request.size(), 0) == static_cast<long>(request.size())) {
        char buffer[4096];
        while (plat::net::WaitReadable(s, 10000) > 0) {
          const long n = plat::net::Receive(s, buffer, sizeof buffer, 0);
          if (n <= 0) {
            closedByServer = n == 0;
            break;
          }
        }
      }
    }
    plat::net::CloseSocket(s);
    return closedByServer;
  }
  int Play(const std::string& file) { return conn->PlayVideoFileW(plat::win::ToWide(file).c_str(), true, false); }

  std::unique_ptr<hixemu::ReceiverEmulator> rx;
  std::unique_ptr<hixemu::MediaReceiver> media;
  std::unique_ptr<facadetest::TestFacade> conn;
};

TEST_F(MediaFacade, AnUnreachablePortWalksUpwardAndTheFoundPortHoldsForTheProcess) {
  Start();
  media->BlockPorts({kAnnouncedVideoPort});
  ASSERT_EQ(conn->FindVideoPort(3), 0);
  auto tests = media->PortTests();
  ASSERT_EQ(tests.size(), 2u);
  EXPECT_EQ(tests[0].port, kAnnouncedVideoPort);
  EXPECT_FALSE(tests[0].reached);
  EXPECT_GE(tests[1].port, kAnnouncedVideoPort + 1);
  EXPECT_LE(tests[1].port, kAnnouncedVideoPort + 999);
  EXPECT_TRUE(tests[1].reached);
  EXPECT_EQ(conn->GetDevAnnounce().VideoPort(), tests[1].port);

  // Later searches, also of another connection, test nothing and take the port over.
  EXPECT_EQ(conn->FindVideoPort(3), 0);
  facadetest::TestFacade other;
  ASSERT_EQ(other.Login(Addr(kHost), "user", "1234"), 0);
  EXPECT_EQ(other.GetDevAnnounce().VideoPort(), kAnnouncedVideoPort);
  EXPECT_EQ(other.FindVideoPort(3), 0);
  EXPECT_EQ(other.GetDevAnnounce().VideoPort(), tests[1].port);
  EXPECT_EQ(media->PortTests().size(), 2u);
  other.Logout();
}

// The port that a sender's file server used a moment ago, whose connections
// its side closed and which linger (TIME_WAIT), tests again at the next start;
// a port that something listens on still does not.
TEST_F(MediaFacade, APortThatJustServedAFileTestsAgain) {
  Start();
  const std::string file = MakeFile("served.mp4", 20000);
  ASSERT_EQ(Play(file), 0) << plat::win::ToNarrow(conn->GetErrorString());
  ASSERT_TRUE(media->WaitFetched(1, 10000));
  hixemu::MediaUrlParts parts;
  ASSERT_TRUE(hixemu::ParseMediaUrl(media->Medias()[0].url, &parts));
  ASSERT_EQ(parts.port, kAnnouncedVideoPort);
  // "Connection: close" has the server end the connection; reading until it
  // has done so before closing ours makes sure the lingering end is the server's.
  ASSERT_TRUE(FetchUntilServerCloses(parts.port, parts.path));
  for (int i = 0; i < 500 && conn->IsBusy(); ++i) usleep(10000);
  ASSERT_GE(conn->StopVideoFile(), 0);
  Stop();  // the server ends with its last user, as at the sender's exit
  EXPECT_FALSE(hixemu::ConnectBack("127.0.0.1", parts.port, 1000)) << "nothing listens on the port";

  const std::string waits = dir + "/time-wait";
  const std::string ss = "ss -Htan state time-wait '( sport = :" + std::to_string(parts.port) + " )' > '" + waits + "'";
  ASSERT_EQ(std::system(ss.c_str()), 0);
  std::ifstream in(waits);
  std::string line;
  ASSERT_TRUE(std::getline(in, line)) << "our side holds the served connection in TIME_WAIT";

  Start();  // the next start of the sender
  const size_t before = media->PortTests().size();
  EXPECT_EQ(conn->TestPort(parts.port), MediaPort::kReachable);
  auto tests = media->PortTests();
  ASSERT_EQ(tests.size(), before + 1);
  EXPECT_TRUE(tests.back().reached);

  // Address reuse does not reach past a listener.
  plat::net::Socket other = plat::net::ListenTcp("0.0.0.0", parts.port, 1);
  ASSERT_NE(other, plat::net::kInvalidSocket);
  EXPECT_EQ(conn->TestPort(parts.port), MediaPort::kBindFailed);
  plat::net::CloseSocket(other);
  EXPECT_EQ(media->PortTests().size(), before + 1) << "the receiver is not asked";
}

TEST_F(MediaFacade, NoReachablePortIsAnError) {
  Start();
  std::vector<uint16_t> all;
  for (int p = 1024; p <= 65535; ++p) all.push_back(static_cast<uint16_t>(p));
  media->BlockPorts(all);
  EXPECT_EQ(conn->FindVideoPort(3), HIXERR_NO_VIDEO_PORT);
  EXPECT_EQ(media->PortTests().size(), 3u);
  uint16_t found;
  EXPECT_FALSE(MediaPort::Found(&found));
}

TEST_F(MediaFacade, AServedFileIsPlayedSoughtPausedTurnedUpAndStopped) {
  Start();
  const std::string file = MakeFile("film one.mp4", 400000);
  ASSERT_EQ(Play(file), 0) << plat::win::ToNarrow(conn->GetErrorString());
  EXPECT_EQ(conn->GetStatus(), 3);
  ASSERT_TRUE(media->WaitFetched(1, 10000));
  auto played = media->Medias();
  ASSERT_EQ(played.size(), 1u);
  EXPECT_EQ(played[0].code, 0xA0);
  const std::string head = "http://127.000.000.001:" + std::to_string(kAnnouncedVideoPort) + "/";
  EXPECT_EQ(played[0].url.rfind(head, 0), 0u) << played[0].url;
  ASSERT_EQ(played[0].fetch.status, 200) << played[0].fetch.error;
  EXPECT_TRUE(SameAs(file, played[0].fetch.body));
  // The receiver's pre-buffering notice ends the busy time of the start.
  for (int i = 0; i < 500 && conn->IsBusy(); ++i) usleep(10000);
  ASSERT_FALSE(conn->IsBusy());

  ASSERT_EQ(conn->SeekVideoFile(300000), 0);
  ASSERT_TRUE(media->WaitFetched(2, 10000));
  played = media->Medias();
  EXPECT_EQ(played[1].code, 0xAA);
  EXPECT_EQ(played[1].url, played[0].url);
  ASSERT_EQ(played[1].fetch.status, 206);
  EXPECT_EQ(played[1].fetch.contentRange, "bytes 300000-399999/400000");
  EXPECT_TRUE(SameAs(file, played[1].fetch.body, 300000));
  for (int i = 0; i < 500 && conn->IsBusy(); ++i) usleep(10000);

  ASSERT_EQ(conn->PauseResumeVideoFile(), 0);
  EXPECT_EQ(conn->GetStatus(), 4);
  EXPECT_EQ(conn->SeekVideoFile(1000), 0);  // paused: nothing is sent
  ASSERT_EQ(conn->PauseResumeVideoFile(), 0);
  EXPECT_EQ(conn->GetStatus(), 3);
  EXPECT_EQ(conn->SetVolLevel(500), 0);  // the receiver's maximum is 100
  EXPECT_EQ(conn->SetVolLevel(-3), 0);
  EXPECT_GE(conn->StopVideoFile(), 0);
  EXPECT_EQ(conn->GetStatus(), 0);

  // Other requests (the pre-buffer time) arrive among these: wait for the last one itself.
  ASSERT_TRUE(media->WaitControlCode(0xA2, 5000));
  auto controls = media->Controls();
  std::vector<uint8_t> order;
  std::vector<uint64_t> volumes;
  for (const auto& c : controls) {
    if (c.code == 0xA2 || c.code == 0xA4 || c.code == 0xA8) order.push_back(c.code);
    if (c.code == 0xA8) volumes.push_back(c.parsed.Num("volume"));
    if (c.code == 0xA2) {
      EXPECT_EQ(c.parsed.Bytes("url"), played[0].url);
      EXPECT_EQ(c.parsed.Bytes("status"), std::string("\x01\x00\x00\x00", 4));
    }
  }
  EXPECT_EQ(order, (std::vector<uint8_t>{0xA4, 0xA4, 0xA8, 0xA8, 0xA2}));
  EXPECT_EQ(volumes, (std::vector<uint64_t>{100, 0}));
  EXPECT_EQ(Count(0xAA), 1u);
  EXPECT_NE(hixemu::FetchMedia(played[0].url).status, 200) << "no longer served";
}

TEST_F(MediaFacade, WithRepeatTheReceiversEndPlaysTheFileAgain) {
  Start();
  const std::string file = MakeFile("loop.mp3", 50000);
  ASSERT_EQ(conn->SetVideoFileRepeat(true), 0);
  EXPECT_TRUE(conn->GetVideoFileRepeat());
  ASSERT_EQ(Play(file), 0);
  ASSERT_TRUE(media->WaitFetched(1, 10000));
  const std::string url = media->Medias()[0].url;
  ASSERT_TRUE(media->SendStopVideo(url, 0));
  ASSERT_TRUE(media->WaitFetched(2, 10000));
  auto played = media->Medias();
  EXPECT_EQ(played[1].code, 0xA0);
  EXPECT_EQ(played[1].url, url);
  ASSERT_EQ(played[1].fetch.status, 200);
  EXPECT_TRUE(SameAs(file, played[1].fetch.body));

  // Without repeat the receiver's end stops serving.
  conn->SetVideoFileRepeat(false);
  ASSERT_TRUE(media->SendStopVideo(url, 0));
  for (int i = 0; i < 250 && hixemu::FetchMedia(url).status == 200; ++i) usleep(20000);
  EXPECT_NE(hixemu::FetchMedia(url).status, 200);
}

TEST_F(MediaFacade, RefusalsAndMissingFiles) {
  Start();
  const size_t before = rx->RequestCodes().size();
  EXPECT_EQ(Play(dir + "/nothing.mp4"), HIXERR_FILE_MISSING);
  EXPECT_EQ(rx->RequestCodes().size(), before) << "nothing is asked of the receiver";

  const std::string file = MakeFile("busy.mp4", 20000);
  struct Case {
    uint8_t answer;
    int expect;
  };
  size_t fetched = 0;
  for (const Case& c : {Case{2, HIXERR_DEVICE_BUSY}, Case{0, HIXERR_PLAY_VIDEO}, Case{7, HIXERR_PLAY_VIDEO}}) {
    SCOPED_TRACE(int(c.answer));
    rx->Command().AnswerOnce(0xA0, {{"result", Num(c.answer)}});
    EXPECT_EQ(Play(file), c.expect);
    ASSERT_TRUE(media->WaitFetched(++fetched, 10000));
    EXPECT_NE(hixemu::FetchMedia(media->Medias().back().url).status, 200) << "a refused file is no longer served";
    EXPECT_EQ(conn->GetStatus(), 0) << "nothing of ours plays";
  }

  // A URL longer than the request's area is refused before the receiver is asked.
  const std::string longName = MakeFile(std::string(240, 'n') + ".mp4", 1000);
  const size_t plays = Count(0xA0);
  EXPECT_EQ(Play(longName), CmdClient::kUrlTooLong);
  EXPECT_EQ(Count(0xA0), plays);
}

TEST_F(MediaFacade, DurationIsAskedOnlyOfReceiversWithTheFeature) {
  for (uint8_t fbf : {uint8_t(0xF8), uint8_t(0xFC)}) {
    SCOPED_TRACE(int(fbf));
    ReceiverProfile profile;
    profile.fbf = fbf;
    Start(profile);
    rx->Command().Answer(0xB8, {{"duration", Num(93000)}});
    ASSERT_EQ(Play(MakeFile("d.mp4", 10000)), 0);
    for (int i = 0; i < 500 && conn->IsBusy(); ++i) usleep(10000);
    const int duration = conn->GetMediaDuration();
    EXPECT_EQ(duration, (fbf & 0x04) ? 93000 : 0);
    EXPECT_EQ(Count(0xB8), (fbf & 0x04) ? 1u : 0u);
    conn->StopVideoFile();
    Stop();
  }
}

TEST_F(MediaFacade, AnAudioFileStartsWithItsOwnRequestOnNewerReceivers) {
  for (uint16_t version : {uint16_t(0x111), uint16_t(0x112)}) {
    SCOPED_TRACE(version);
    ReceiverProfile profile;
    profile.version = version;
    Start(profile);
    const std::string file = MakeFile("song.mp3", 30000);
    ASSERT_EQ(conn->PlayAudioFileW(plat::win::ToWide(file).c_str(), true), 0)
        << plat::win::ToNarrow(conn->GetErrorString());
    ASSERT_TRUE(media->WaitFetched(1, 10000));
    auto played = media->Medias();
    EXPECT_EQ(played[0].code, version >= 0x112 ? 0xAE : 0xA0);
    ASSERT_EQ(played[0].fetch.status, 200);
    EXPECT_TRUE(SameAs(file, played[0].fetch.body));
    for (int i = 0; i < 500 && conn->IsBusy(); ++i) usleep(10000);
    conn->StopVideoFile();
    Stop();
  }
}

}  // namespace
