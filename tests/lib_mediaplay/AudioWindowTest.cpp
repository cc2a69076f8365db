// An audio file with a capture window set: receivers of protocol 0x113 on get
// the window as a raw picture beside the sound. A private Xvfb holds the
// window; the receiver's fixed ports need a namespace.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>

#include "../lib_facade/FacadeFixture.h"
#include "MediaPorts.h"
#include "MediaReceiver.h"
#include "TempDir.h"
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
  hixtest::TempDir temp{"hix-audio-window"};
  ASSERT_TRUE(temp.Ok());
  const std::string file = temp.Save(std::string(40000, 'm'), "song.mp3");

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
}

// The window's pixels reach the receiver in the layout it announced: 16-bit
// receivers say "565" or "555", and each decodes the words by its own text.
TEST(AudioWindow, TheWindowBesideTheSoundHasThePixelFormatTheReceiverAnnounced) {
  XEventWindow window;
  ASSERT_TRUE(window.ok());
  // A colour whose 5-6-5 and 5-5-5 words read as clearly different colours
  // in the other layout.
  constexpr unsigned long kColour = 0x4080C0;
  XSetWindowBackground(window.dpy, window.win, kColour);
  XClearWindow(window.dpy, window.win);
  XSync(window.dpy, False);
  const char* bin = std::getenv("HIX_BIN_DIR");
  plat::win::SetProgramFolder(bin ? bin : ".");
  hixtest::TempDir temp{"hix-audio-format"};
  ASSERT_TRUE(temp.Ok());
  const std::string file = temp.Save(std::string(40000, 'm'), "song.mp3");

  struct Case {
    const char* pixelFormat;
    uint8_t bpp;
    const char* why;
  };
  const Case cases[] = {
      {"555", 16, "5-5-5 words, not the 5-6-5 ones the sender used to send every 16-bit receiver"},
      {"565", 16, "5-6-5 words"},
      {"888", 32, "whole bytes; the 16-bit layout plays no part"},
  };
  for (const Case& c : cases) {
    MediaPort::ForgetFound();
    ReceiverProfile profile;
    profile.version = 0x113;
    profile.formats = {2};
    profile.bpp = c.bpp;
    profile.abpp = c.bpp;
    profile.pixelFormat = c.pixelFormat;
    auto rx = MakeReceiver("127.0.0.1", profile);
    rx->AcceptLogin("user", "1234");
    hixemu::MediaReceiver media(rx->Command());
    facadetest::TestFacade conn;
    ASSERT_EQ(conn.Login(Addr("127.0.0.1"), "user", "1234"), 0) << c.pixelFormat;
    ASSERT_EQ(conn.SetWindowCapture(window.win, true), 0);
    ASSERT_EQ(conn.PlayAudioFileW(plat::win::ToWide(file).c_str(), true), 0)
        << c.pixelFormat << ": " << plat::win::ToNarrow(conn.GetErrorString());
    // Away from the middle, where the pointer may be drawn over the picture.
    auto near = [&](int x, int y) {
      const std::string canvas = rx->Image().Canvas();
      const size_t at = (size_t(y) * size_t(rx->Image().CanvasWidth()) + size_t(x)) * 3;
      const int want[3] = {0x40, 0x80, 0xC0};
      for (int i = 0; i < 3; ++i) {
        if (std::abs(int(uint8_t(canvas[at + size_t(i)])) - want[i]) > 8) return false;
      }
      return true;
    };
    EXPECT_TRUE(rx->Image().WaitFor([&] { return near(100, 100) && near(1000, 600); }, 10000))
        << c.pixelFormat << ": " << c.why;
    EXPECT_TRUE(rx->Image().Faults().empty()) << c.pixelFormat;
    if (!rx->Image().Blocks().empty()) {
      EXPECT_EQ(rx->Image().Blocks().front().bitsPerPixel == 16, c.bpp == 16) << c.pixelFormat;
    }
    conn.StopVideoFile();
    conn.Logout();
  }
  MediaPort::ForgetFound();
  plat::win::SetProgramFolder("");
}

}  // namespace
