// An audio file with a capture window set: receivers of protocol 0x113 on get
// the window as a raw picture beside the sound. A private Xvfb holds the
// window; the receiver's fixed ports need a namespace.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>

#include "../lib_facade/FacadeFixture.h"
#include "MediaPorts.h"
#include "MediaReceiver.h"
#include "platform/win/Module.h"
#include "platform/win/Text.h"
// clang-format off
#include "../platform_input/XEventWindow.h"
// clang-format on

using facadetest::Addr;
using facadetest::MakeReceiver;
using hixemu::ReceiverProfile;

namespace {

TEST(AudioWindow, TheCaptureWindowIsProjectedBesideTheSound) {
  XEventWindow window;
  ASSERT_TRUE(window.ok());
  const char* bin = std::getenv("HIX_BIN_DIR");
  plat::win::SetProgramFolder(bin ? bin : ".");
  MediaPort::ForgetFound();
  char tmpl[] = "/tmp/hix-audio-window-XXXXXX";
  ASSERT_NE(mkdtemp(tmpl), nullptr);
  const std::string file = std::string(tmpl) + "/song.mp3";
  std::ofstream(file, std::ios::binary) << std::string(40000, 'm');

  ReceiverProfile profile;
  profile.version = 0x113;
  profile.formats = {2};
  auto rx = MakeReceiver("127.0.0.1", profile);
  rx->AcceptLogin("user", "1234");
  hixemu::MediaReceiver media(rx->Command());
  {
    facadetest::TestFacade conn;
    ASSERT_EQ(conn.Login(Addr("127.0.0.1"), "user", "1234"), 0);
    ASSERT_EQ(conn.SetWindowCapture(window.win, true), 0);
    ASSERT_EQ(conn.PlayAudioFileW(plat::win::ToWide(file).c_str(), true), 0)
        << plat::win::ToNarrow(conn.GetErrorString());
    ASSERT_TRUE(media.WaitFetched(1, 10000));
    const auto played = media.Medias();
    EXPECT_EQ(played[0].code, 0xAE);
    ASSERT_EQ(played[0].fetch.status, 200);
    ASSERT_TRUE(rx->Image().WaitBlocks(1, 10000)) << "the window's picture arrives";
    EXPECT_TRUE(rx->Image().Faults().empty()) << rx->Image().Faults().front();
    EXPECT_EQ(conn.GetStatus(), 3);
    const auto after = rx->RequestCodesFrom(0xAE);
    EXPECT_NE(std::find(after.begin(), after.end(), 0xB6), after.end()) << "the receiver's screen is cleared first";
    conn.StopVideoFile();
    conn.Logout();
  }
  MediaPort::ForgetFound();
  plat::win::SetProgramFolder("");
  std::system(("rm -rf '" + std::string(tmpl) + "'").c_str());
}

}  // namespace
