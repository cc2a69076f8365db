// Projection through the facade. End to end: a receiver on a private LAN of
// namespaces is found by the search, logged in to, and shown the screen of
// this test's own X server; what the emulator decodes must match what the
// server shows, and the requests must come in the order the start needs.
// Then the start's failure paths, each undone without losing its cause.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <string>

#include "DiscoveryResponder.h"
#include "FacadeFixture.h"
#include "platform/win/Module.h"
#include "TestLan.h"
#include "PictureCompare.h"
#include "TestNet.h"
#include "platform/win/Text.h"

// Last: Xlib's macros (None, Bool, ProtocolVersion) clash with names above.
#include "XScreen.h"

using facadetest::Addr;
using facadetest::Codes;
using facadetest::MakeReceiver;
using facadetest::TestFacade;
using hixemu::ReceiverEmulator;
using hixemu::ReceiverProfile;

namespace {

using Codes_t = std::vector<uint8_t>;

std::string BinDir() {
  const char* d = std::getenv("HIX_BIN_DIR");
  return d != nullptr ? d : ".";
}

using hixtest::XScreen;

using hixtest::Psnr;

TEST(ProjectionEndToEnd, DiscoverLoginProjectQuarterPauseRefreshStopLogout) {
  XScreen screen;
  ASSERT_TRUE(screen.Ok()) << "no X display";
  plat::win::SetProgramFolder(BinDir());

  hixemu::TestLan lan("10.105.8.1/24");
  ASSERT_TRUE(lan.Ok()) << lan.Error();
  const int host = lan.AddHost("10.105.8.2/24");
  ASSERT_GE(host, 0) << lan.Error();
  ASSERT_TRUE(lan.WaitForwarding(10000));

  ReceiverProfile profile;
  profile.width = profile.imageWidth = static_cast<uint16_t>(screen.W());
  profile.height = profile.imageHeight = static_cast<uint16_t>(screen.H());
  std::unique_ptr<ReceiverEmulator> rx;
  std::unique_ptr<hixemu::DiscoveryResponder> responder;
  int opened = -1;
  lan.RunIn(host, [&] {
    rx = MakeReceiver("10.105.8.2", profile);
    hixemu::Announcement a;
    a.commandPort = 3268;
    a.imagePort = rx->ImagePort();
    a.version = profile.version;
    a.name = "E2E Box";
    responder = std::make_unique<hixemu::DiscoveryResponder>(
        hixemu::DiscoveryResponder::Options{{1047, 1048, 1049}, {a.Encode()}, -1});
    opened = responder->Open();
  });
  ASSERT_EQ(opened, 0);
  responder->Start();
  rx->AcceptLogin("e2e", "2468");

  TestFacade f;
  facadetest::TempLog log;
  ASSERT_EQ(f.SetLog(log.Path(), LOG_DEBUG, false), 0);

  std::vector<DevAnnounce> found;
  ASSERT_EQ(f.DeviceDiscover(found, nullptr, false, 1047, 1049, 1), 0);
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found[0].Name(), "E2E Box");
  const uint32_t address = found[0].Address();
  EXPECT_EQ(address, Addr("10.105.8.2"));
  EXPECT_EQ(f.GetFoundReceivers().count(address), 1u);

  ASSERT_EQ(f.Login(address, "e2e", "2468"), 0) << plat::win::ToNarrow(f.GetErrorString());
  EXPECT_TRUE(f.SupportJpeg());
  EXPECT_TRUE(f.SupportPcAudio());
  f.SetCursorMode(0);
  f.SetJpegQuality(90);

  // Whole screen, JPEG.
  screen.Rectangles(1);
  ASSERT_EQ(f.StartPlayImage(0), 0) << plat::win::ToNarrow(f.GetErrorString());
  EXPECT_EQ(f.GetSplitMode(), 0x80);
  EXPECT_EQ(f.GetStatus(), 1);
  EXPECT_EQ(rx->RequestCodesFrom(0x8A), (Codes_t{0x8A, 0x8C, 0x8E, 0xBA, 0x80, 0xB2}))
      << Codes(rx->RequestCodes());
  ASSERT_FALSE(rx->FrameBuffers().empty());
  EXPECT_EQ(rx->FrameBuffers()[0].width, screen.W());
  EXPECT_EQ(rx->FrameBuffers()[0].height, screen.H());
  EXPECT_EQ(rx->FrameBuffers()[0].format, 2) << "JPEG";
  auto matches = [&] { return Psnr(rx->Image().Canvas(), screen.Rgb()) > 30.0; };
  EXPECT_TRUE(rx->Image().WaitFor(matches, 20000)) << "first picture";
  screen.Fill(300, 200, 400, 250, 0xE0C020);
  EXPECT_TRUE(rx->Image().WaitFor(matches, 20000)) << "after a change";
  {
    const auto blocks = rx->Image().Blocks();
    ASSERT_FALSE(blocks.empty());
    EXPECT_EQ(blocks.back().coding, 4);
    EXPECT_EQ(blocks.back().split, 0x80);
  }
  EXPECT_EQ(rx->Image().SenderIds(), std::vector<std::string>{profile.key}) << "the sender id with the receiver's key";

  // A quarter of the split screen: raw coding; the projection is stopped and started anew.
  rx->Image().ClearCanvas();
  const size_t before = rx->Image().BlockCount();
  const size_t fullCodes = rx->RequestCodes().size();
  ASSERT_EQ(f.StartPlayImage(2), 0) << plat::win::ToNarrow(f.GetErrorString());
  EXPECT_EQ(f.GetSplitMode(), 2);
  const Codes_t all = rx->RequestCodes();
  const Codes_t quarter(all.begin() + static_cast<long>(fullCodes), all.end());
  EXPECT_EQ(quarter, (Codes_t{0x8A, 0x88, 0x8C, 0x8E, 0xBA, 0x80, 0xB2})) << Codes(all);
  ASSERT_GE(rx->FrameBuffers().size(), 2u);
  EXPECT_EQ(rx->FrameBuffers()[1].format, 1) << "raw";
  ASSERT_TRUE(rx->Image().WaitFor([&] { return rx->Image().BlockCount() > before; }, 20000));
  {
    const auto blocks = rx->Image().Blocks();
    EXPECT_EQ(blocks.back().split, 2);
    EXPECT_EQ(blocks.back().coding, 2);
  }

  // Pause, and a restart of the paused quarter: no conference check, no stop.
  ASSERT_EQ(f.PausePlayImage(), 0);
  EXPECT_EQ(f.GetStatus(), 2);
  const size_t mark = rx->RequestCodes().size();
  ASSERT_EQ(f.StartPlayImage(2), 0) << plat::win::ToNarrow(f.GetErrorString());
  const Codes_t after = rx->RequestCodes();
  EXPECT_EQ(Codes_t(after.begin() + static_cast<long>(mark), after.end()), (Codes_t{0x8E, 0xBA, 0x80}))
      << Codes(after);
  EXPECT_EQ(f.RefreshScreenImage(), 0);

  // Stop and logout.
  EXPECT_EQ(f.StopPlayImage(), 1);
  EXPECT_EQ(f.GetStatus(), 0);
  EXPECT_EQ(rx->RequestCodes().back(), 0x88);
  f.Logout();
  EXPECT_EQ(f.GetStatus(), 200);
  EXPECT_TRUE(rx->Command().Peer().WaitAllClosed(3000));
  EXPECT_TRUE(rx->Image().Faults().empty()) << rx->Image().Faults().front();
  EXPECT_TRUE(rx->Command().Violations().empty()) << rx->Command().Violations().front();
  EXPECT_FALSE(facadetest::HoldsCode(log.Text(), "2468"));

  responder->Stop();
  lan.RunIn(host, [&] {
    rx.reset();
    responder.reset();
  });
}

// A JPEG file shown through the JPEG file source: what the receiver decodes is
// the picture as an independent decoder (Pillow) sees it; a screen start ends it.
TEST(ImageFileTest, JpegFileIsShownThenTheScreenTakesOver) {
  plat::win::SetProgramFolder(BinDir());
  XScreen screen;
  ASSERT_TRUE(screen.Ok());
  char dir[] = "/tmp/hix-facade-jpeg-XXXXXX";
  ASSERT_NE(mkdtemp(dir), nullptr);
  const std::string jpeg = std::string(dir) + "/picture.jpg";
  const std::string raw = std::string(dir) + "/picture.rgb";
  const std::string script =
      "import sys\n"
      "from PIL import Image, ImageDraw\n"
      "w, h = int(sys.argv[3]), int(sys.argv[4])\n"
      "im = Image.new('RGB', (w, h), (30, 60, 90))\n"
      "d = ImageDraw.Draw(im)\n"
      "for i in range(8):\n"
      "    d.rectangle([i * w // 8, i * h // 16, i * w // 8 + w // 6, i * h // 16 + h // 4], fill=(200 - i * 20, 40 + i * 25, 120))\n"
      "im.save(sys.argv[1], quality=95)\n"
      "open(sys.argv[2], 'wb').write(Image.open(sys.argv[1]).convert('RGB').tobytes())\n";
  const std::string py = std::string(dir) + "/make.py";
  {
    std::ofstream out(py);
    out << script;
  }
  const char* python = std::getenv("HIX_TEST_PYTHON");
  const std::string cmd = std::string(python != nullptr ? python : "/usr/bin/python3") + " " + py + " " + jpeg + " " +
                          raw + " " + std::to_string(screen.W()) + " " + std::to_string(screen.H());
  ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;
  std::string expected;
  {
    std::ifstream in(raw, std::ios::binary);
    expected.assign((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  }
  ASSERT_EQ(expected.size(), size_t(screen.W()) * screen.H() * 3);

  ReceiverProfile profile;
  profile.width = profile.imageWidth = static_cast<uint16_t>(screen.W());
  profile.height = profile.imageHeight = static_cast<uint16_t>(screen.H());
  auto rx = MakeReceiver("127.0.0.1", profile);
  rx->AcceptLogin("u", "p");
  TestFacade f;
  ASSERT_EQ(f.Login(Addr("127.0.0.1"), "u", "p"), 0);
  f.SetCursorMode(0);
  ASSERT_EQ(f.PlayImageFile(jpeg.c_str(), 0x80), 0) << plat::win::ToNarrow(f.GetErrorString());
  EXPECT_TRUE(rx->Image().WaitFor([&] { return Psnr(rx->Image().Canvas(), expected) > 30.0; }, 20000))
      << Psnr(rx->Image().Canvas(), expected);

  // The screen start stops the file show first, and shows the screen.
  screen.Rectangles(5);
  ASSERT_EQ(f.StartPlayImage(0x80), 0) << plat::win::ToNarrow(f.GetErrorString());
  EXPECT_TRUE(rx->Image().WaitFor([&] { return Psnr(rx->Image().Canvas(), screen.Rgb()) > 30.0; }, 20000));
  EXPECT_TRUE(rx->Image().Faults().empty()) << rx->Image().Faults().front();
  f.Logout();
  for (const std::string& p : {jpeg, raw, py}) std::remove(p.c_str());
  rmdir(dir);
}

// The requests of a quarter start by the receiver's protocol version (profile text).
struct VersionCase {
  const char* profile;
  Codes_t codes;  // from the conference check on
};

class StartByVersionTest : public ::testing::TestWithParam<VersionCase> {};

TEST_P(StartByVersionTest, WireOrder) {
  plat::win::SetProgramFolder(BinDir());
  ReceiverProfile p;
  std::string error;
  ASSERT_TRUE(ReceiverProfile::Parse(GetParam().profile, &p, &error)) << error;
  auto rx = MakeReceiver("127.0.0.1", p);
  rx->AcceptLogin("u", "p");
  TestFacade f;
  ASSERT_EQ(f.Login(Addr("127.0.0.1"), "u", "p"), 0);
  f.SetCursorMode(0);
  ASSERT_EQ(f.StartPlayImage(4), 0) << plat::win::ToNarrow(f.GetErrorString());
  EXPECT_EQ(rx->RequestCodesFrom(0x8A), GetParam().codes) << Codes(rx->RequestCodes());
  ASSERT_TRUE(rx->Image().WaitBlocks(1, 10000));
  EXPECT_TRUE(rx->Image().Faults().empty()) << rx->Image().Faults().front();
  EXPECT_EQ(rx->Image().SenderIds().size(), p.version >= 0x11C ? 1u : 0u);
  EXPECT_EQ(f.StopPlayImage(), 1);
}

INSTANTIATE_TEST_SUITE_P(
    Versions, StartByVersionTest,
    ::testing::Values(
        // Before 0x111 the plain start, before 0x117 no feature flags (so no frame buffer),
        // before 0x11B no pre-buffer time, before 0x11C no sender id.
        VersionCase{"version=0x110\nfbf=0xF8", {0x8A, 0x86}},
        VersionCase{"version=0x111", {0x8A, 0x8C}},
        VersionCase{"version=0x118", {0x8A, 0x8C, 0xBA, 0x80}},
        VersionCase{"version=0x11B", {0x8A, 0x8C, 0x8E, 0xBA, 0x80}},
        VersionCase{"version=0x11C", {0x8A, 0x8C, 0x8E, 0xBA, 0x80, 0xB2}},
        // Without the frame-buffer flag there is no negotiation.
        VersionCase{"version=0x121\nfbf=0x70", {0x8A, 0x8C, 0x8E, 0xB2}}));

// The start's failures, on loopback of the test's namespace.
class StartFailureTest : public ::testing::Test {
 protected:
  void SetUp() override {
    plat::win::SetProgramFolder(BinDir());
    ReceiverProfile p;
    rx = MakeReceiver("127.0.0.1", p);
    rx->AcceptLogin("u", "p");
    ASSERT_EQ(f.Login(Addr("127.0.0.1"), "u", "p"), 0);
  }
  Codes_t Since(size_t mark) {
    const Codes_t all = rx->RequestCodes();
    return Codes_t(all.begin() + static_cast<long>(std::min(mark, all.size())), all.end());
  }
  std::unique_ptr<ReceiverEmulator> rx;
  TestFacade f;
};

TEST_F(StartFailureTest, ConferenceModeRefusesBeforeTheStart) {
  rx->SetConference(true);
  const size_t mark = rx->RequestCodes().size();
  EXPECT_EQ(f.StartPlayImage(0x80), HIXERR_CONFERENCE_MODE);
  EXPECT_EQ(Since(mark), (Codes_t{0x8A}));
  f.SetIgnoreNCC(true);
  rx->SetStartAnswer(0);
  EXPECT_EQ(f.StartPlayImage(0x80), HIXERR_DEVICE_OCCUPIED) << "with the check ignored the start goes out";
  EXPECT_EQ(Since(mark), (Codes_t{0x8A, 0x8C}));
  EXPECT_EQ(f.GetStatus(), 0);
}

TEST_F(StartFailureTest, StartTimeOutSendsAForcedStop) {
  rx->SetStartSilent(true);
  const size_t mark = rx->RequestCodes().size();
  EXPECT_EQ(f.StartPlayImage(1), HIXERR_NO_RESPONSE);
  EXPECT_EQ(Since(mark), (Codes_t{0x8A, 0x8C, 0x88}));
}

TEST_F(StartFailureTest, RefusedFrameBufferIsUndoneKeepingItsError) {
  rx->SetFrameBufferStatus(3);
  f.SetImageScaler(false);
  const size_t mark = rx->RequestCodes().size();
  EXPECT_EQ(f.StartPlayImage(0x80), HIXERR_DEVICE_OCCUPIED);
  EXPECT_EQ(f.GetErrorCode(), HIXERR_DEVICE_OCCUPIED);
  EXPECT_EQ(Since(mark), (Codes_t{0x8A, 0x8C, 0x8E, 0xBA, 0x88}));
  EXPECT_EQ(f.GetStatus(), 0);
}

TEST(StartChannelTest, ImageChannelThatCannotOpenIsUndone) {
  plat::win::SetProgramFolder(BinDir());
  hixemu::RefusingPort refusing;
  auto rx = MakeReceiver("127.0.0.1", ReceiverProfile{}, refusing.Port());
  rx->AcceptLogin("u", "p");
  TestFacade f;
  ASSERT_EQ(f.Login(Addr("127.0.0.1"), "u", "p"), 0);
  auto Since = [&](size_t mark) {
    const Codes_t all = rx->RequestCodes();
    return Codes_t(all.begin() + static_cast<long>(std::min(mark, all.size())), all.end());
  };
  const size_t mark = rx->RequestCodes().size();
  const int r = f.StartPlayImage(3);
  EXPECT_LT(r, 0);
  EXPECT_NE(r, HIXERR_STOP_PLAY_IMAGE) << "the cause, not the undo";
  EXPECT_EQ(Since(mark), (Codes_t{0x8A, 0x8C, 0x8E, 0xBA, 0x80, 0x88}));
  EXPECT_EQ(f.GetStatus(), 0);
}

TEST(StartFormatTest, JpegOnlyReceiverWithoutEncoderIsRefusedBeforeAnyRequest) {
  char dir[] = "/tmp/hix-no-encoder-XXXXXX";
  ASSERT_NE(mkdtemp(dir), nullptr);
  plat::win::SetProgramFolder(dir);
  ReceiverProfile p;
  p.formats = {4};
  auto rx = MakeReceiver("127.0.0.1", p);
  rx->AcceptLogin("u", "p");
  TestFacade f;
  ASSERT_EQ(f.Login(Addr("127.0.0.1"), "u", "p"), 0);
  const size_t mark = rx->RequestCodes().size();
  EXPECT_EQ(f.StartPlayImage(0x80), HIXERR_NO_JPEG_ENCODER);
  EXPECT_EQ(rx->RequestCodes().size(), mark);
  plat::win::SetProgramFolder(BinDir());
  rmdir(dir);
}

}  // namespace
