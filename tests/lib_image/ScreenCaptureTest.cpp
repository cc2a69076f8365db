// The whole road on a real X server: the screen is captured by the capture
// library, sent by the image channel and decoded by the receiver emulator;
// what arrives must be what the server shows.
#include <gtest/gtest.h>  // before Xlib, whose macros clash with gtest's names

#include <arpa/inet.h>
#include <netinet/in.h>

#include <cmath>
#include <string>

#include "ExternalTools.h"
#include "IBClient.h"
#include "ImagePeer.h"
#include "platform/win/Module.h"

// Last: Xlib's macros clash with names above.
#include "XScreen.h"

namespace {

using XScreenView = hixtest::XScreen;

double Psnr(const std::string& a, const std::string& b) {
  double se = 0;
  for (size_t i = 0; i < a.size(); ++i) {
    double d = double(uint8_t(a[i])) - double(uint8_t(b[i]));
    se += d * d;
  }
  double mse = se / double(a.size());
  return mse == 0 ? 99 : 10 * std::log10(255.0 * 255.0 / mse);
}

void Picture(XScreenView& s, int seed) {
  s.Fill(0, 0, s.W(), s.H(), 0x203040);
  for (int i = 0; i < 12; ++i)
    s.Fill((i * 97 + seed * 31) % (s.W() - 120), (i * 53 + seed * 17) % (s.H() - 90), 120, 90,
           0x102030ul * (i + 1) + 0x0F0000ul * (unsigned(seed) % 16));
}

}  // namespace

TEST(ScreenCapture, ProjectionsOfTheScreenArriveIntact) {
  XScreenView screen;
  ASSERT_TRUE(screen.Ok()) << "no X display";
  plat::win::SetProgramFolder(imagetest::BinDir());
  struct Case {
    int format;
    bool exact;
  };
  for (Case c : {Case{IBClient::kFormatRaw, true}, Case{IBClient::kFormatJpeg, false}}) {
    SCOPED_TRACE(c.format);
    Picture(screen, c.format);
    hixemu::ImagePeer::Options o;
    o.canvasWidth = screen.W();
    o.canvasHeight = screen.H();
    hixemu::ImagePeer peer(o);
    GraboPool pool;  // real capture engines, a pool of this test's own
    {
      IBClient ch;
      ch.SetPool(&pool);
      ch.SetCursorMode(0);
      ch.SetHandshake(true);
      uint32_t lo = htonl(INADDR_LOOPBACK);
      ASSERT_EQ(ch.OpenConnect(&lo, {peer.Port()}), 0);
      ASSERT_EQ(ch.Start(screen.W(), screen.H(), 32, 0x80, c.format, 0, 1.0f, 1, 0, 0), 0) << ch.GetErrorCode();
      EXPECT_EQ(ch.OutputWidth(), screen.W());
      EXPECT_EQ(ch.OutputHeight(), screen.H());
      auto arrived = [&] {
        std::string want = screen.Rgb();
        std::string got = peer.Canvas();
        return c.exact ? got == want : Psnr(got, want) > 30.0;
      };
      EXPECT_TRUE(peer.WaitFor(arrived, 20000)) << "first picture";
      // A change reaches the receiver as dirty blocks.
      screen.Fill(200, 150, 300, 200, 0xE0C010);
      EXPECT_TRUE(peer.WaitFor(arrived, 20000)) << "after a change";
      EXPECT_TRUE(peer.Faults().empty());
      EXPECT_GT(ch.GetFrameCount(), 0u);
      ch.Stop(true);
    }
    EXPECT_EQ(pool.EngineCount(), 0u);
  }
}
