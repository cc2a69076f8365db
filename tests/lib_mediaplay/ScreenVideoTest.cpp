// The screen as video through the facade: StartRuvo against the emulated
// receiver, whose media side plays the "mmsh" stream with Debian's ffprobe and
// ffmpeg. On a private Xvfb, in a namespace of its own; once with the encoder
// library, once with the program that stands in when the library is missing.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>

#include "../lib_facade/FacadeFixture.h"
#include "MediaPorts.h"
#include "MediaReceiver.h"
#include "TempDir.h"
#include "TestNet.h"
#include "platform/win/Module.h"
#include "platform/win/Text.h"
// clang-format off
#include "XScreen.h"
// clang-format on

using facadetest::Addr;
using facadetest::MakeReceiver;

namespace {

enum class Entry { kLibrary, kProgram };

constexpr int kWidth = 640, kHeight = 360, kRate = 15;

// The screen as the encoder samples it down to the stream's size.
std::string Expected(const std::string& screen, int sw, int sh) {
  std::string out(static_cast<size_t>(kWidth) * kHeight * 3, '\0');
  for (int y = 0; y < kHeight; ++y) {
    for (int x = 0; x < kWidth; ++x) {
      const size_t from = (static_cast<size_t>(y * sh / kHeight) * sw + static_cast<size_t>(x * sw / kWidth)) * 3;
      out.replace((static_cast<size_t>(y) * kWidth + x) * 3, 3, screen, from, 3);
    }
  }
  return out;
}

bool Near(const std::string& rgb, int x, int y, unsigned long colour) {
  const size_t at = (static_cast<size_t>(y) * kWidth + x) * 3;
  const int want[3] = {int(colour >> 16 & 0xFF), int(colour >> 8 & 0xFF), int(colour & 0xFF)};
  for (int i = 0; i < 3; ++i) {
    if (std::abs(static_cast<unsigned char>(rgb[at + i]) - want[i]) > 24) return false;
  }
  return true;
}

class ScreenVideo : public ::testing::TestWithParam<Entry> {
 protected:
  void SetUp() override {
    ASSERT_TRUE(screen.Ok());
    ASSERT_TRUE(temp.Ok());
    const char* bin = std::getenv("HIX_BIN_DIR");
    const std::string binDir = bin ? bin : ".";
    if (GetParam() == Entry::kLibrary) {
      plat::win::SetProgramFolder(binDir);
    } else {
      // A program folder with the program and without the library.
      ASSERT_EQ(0, symlink((binDir + "/Varir64.exe").c_str(), (temp.path() + "/Varir64.exe").c_str()));
      plat::win::SetProgramFolder(temp.path());
    }
    MediaPort::ForgetFound();
    rx = MakeReceiver("127.0.0.1", hixemu::ReceiverProfile{});
    rx->AcceptLogin("user", "1234");
    media = std::make_unique<hixemu::MediaReceiver>(rx->Command());
    conn = std::make_unique<facadetest::TestFacade>();
    ASSERT_EQ(conn->Login(Addr("127.0.0.1"), "user", "1234"), 0);
  }
  void TearDown() override {
    conn.reset();
    media.reset();
    rx.reset();
    plat::win::SetProgramFolder("");
  }

  hixtest::XScreen screen;
  hixtest::TempDir temp{"hix-screen-video"};
  std::unique_ptr<hixemu::ReceiverEmulator> rx;
  std::unique_ptr<hixemu::MediaReceiver> media;
  std::unique_ptr<facadetest::TestFacade> conn;
};

TEST_P(ScreenVideo, TheReceiverPlaysTheScreenSeesItChangeAndTheStopEndsTheStream) {
  const int sw = screen.W(), sh = screen.H();
  screen.Fill(0, 0, sw, sh, 0x203060);
  screen.Fill(0, 0, sw / 2, sh / 2, 0xF0F0F0);
  screen.Fill(sw / 2, sh / 2, sw / 2, sh / 2, 0x30C040);
  const int threads = hixemu::CountThreads();
  const int descriptors = hixemu::CountOpenDescriptors();

  ASSERT_EQ(conn->StartRuvo(kWidth, kHeight, kRate, 2000, 0, 0, true), 0)
      << plat::win::ToNarrow(conn->GetErrorString());
  EXPECT_EQ(conn->GetStatus(), 5);
  ASSERT_TRUE(media->WaitFetched(1, 30000));
  const hixemu::MediaReceiver::Media played = media->Medias()[0];
  hixemu::MediaUrlParts parts;
  ASSERT_TRUE(hixemu::ParseMediaUrl(played.url, &parts));
  EXPECT_EQ(played.url, "mmsh://127.000.000.001:" + std::to_string(parts.port));
  EXPECT_GE(parts.port, 10000);
  const auto tests = media->PortTests();
  ASSERT_FALSE(tests.empty());
  EXPECT_EQ(tests.back().port, parts.port) << "the encoder's port is the one tested";

  // What the receiver's player makes of it.
  ASSERT_EQ(played.fetch.status, 200) << played.stream.error;
  EXPECT_EQ(played.stream.format, "asf");
  EXPECT_EQ(played.stream.codec, "wmv2");
  EXPECT_EQ(played.stream.width, kWidth);
  EXPECT_EQ(played.stream.height, kHeight);
  ASSERT_EQ(played.stream.packets.size(), size_t(hixemu::MediaReceiver::kProbePackets));
  std::string packets;
  for (const auto& p : played.stream.packets) packets += std::to_string(p.ptsMs) + (p.key ? "K@" : "@") + std::to_string(p.pos) + " ";
  EXPECT_TRUE(played.stream.BeginsAtAKeyFramesPacket()) << "a joining client starts at a key frame: " << packets;
  for (const auto& p : played.stream.packets) {
    // The frame period is 1000/15 ms; timestamps are whole milliseconds.
    const long frame = std::lround(static_cast<double>(p.ptsMs) * kRate / 1000.0);
    EXPECT_LE(std::abs(p.ptsMs - std::lround(frame * 1000.0 / kRate)), 1) << p.ptsMs;
  }

  ASSERT_TRUE(played.player && played.player->Started());
  const std::string expected = Expected(screen.Rgb(), sw, sh);
  std::string frame;
  double best = 0;
  EXPECT_TRUE(played.player->WaitFrame(10000, &frame, [&](const std::string& rgb) {
    best = std::max(best, hixemu::Psnr(rgb, expected));
    return best >= 30;
  })) << "best PSNR " << best << "\n" << played.player->Log();

  // A change drawn now shows in the stream.
  screen.Fill(sw / 8, sh * 5 / 8, sw / 4, sh / 4, 0xE02020);
  EXPECT_TRUE(played.player->WaitFrame(10000, &frame, [&](const std::string& rgb) {
    return Near(rgb, kWidth / 4, kHeight * 3 / 4, 0xE02020) && Near(rgb, kWidth / 4, kHeight / 4, 0xF0F0F0);
  })) << played.player->Log();

  for (int i = 0; i < 500 && conn->IsBusy(); ++i) usleep(10000);
  EXPECT_EQ(conn->StopRuvo(), 0);
  ASSERT_TRUE(media->WaitControlCode(0xA2, 5000));
  bool stopped = false;
  for (const auto& c : media->Controls()) {
    if (c.code != 0xA2) continue;
    stopped = true;
    EXPECT_EQ(c.parsed.Bytes("url"), played.url) << "the stop names the URL that was played";
  }
  EXPECT_TRUE(stopped);
  int exitCode = -1;
  ASSERT_TRUE(played.player->WaitEnded(5000, &exitCode));
  EXPECT_NE(played.player->Log().find("Stream ended!"), std::string::npos) << played.player->Log();
  EXPECT_FALSE(hixemu::ConnectBack("127.0.0.1", parts.port, 1000)) << "the encoder has stopped";

  // Nothing of the encoder is left: no process, thread or descriptor.
  EXPECT_TRUE(hixemu::WaitFor([] { return hixemu::ChildProcesses().empty(); }, 5000));
  EXPECT_TRUE(hixemu::WaitFor([&] { return hixemu::CountThreads() <= threads; }, 5000))
      << hixemu::CountThreads() << " threads, " << threads << " before";
  EXPECT_TRUE(hixemu::WaitFor([&] { return hixemu::CountOpenDescriptors() <= descriptors; }, 5000))
      << ::testing::PrintToString(hixemu::OpenDescriptorTargets());
}

INSTANTIATE_TEST_SUITE_P(BothEntryPoints, ScreenVideo, ::testing::Values(Entry::kLibrary, Entry::kProgram),
                         [](const ::testing::TestParamInfo<Entry>& info) {
                           return info.param == Entry::kLibrary ? "Library" : "Program";
                         });

}  // namespace
