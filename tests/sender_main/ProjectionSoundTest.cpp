// The main window's connection projects the PC's sound: on Windows 7 the
// initialisation mutes the loudspeakers (a private sound server whose
// "Speakers" play a tone), and a full-screen JPEG projection of the window's
// connection to the emulated receiver brings the tone to the receiver's
// audio side until the projection stops or pauses. In a namespace of its
// own (the receiver's fixed ports) on a private Xvfb (the capture).
#include <gtest/gtest.h>

#include "../lib_facade/FacadeFixture.h"
#include "AudioReceiver.h"
#include "MainWindowFixture.h"
#include "PrivatePulse.h"
#include "XScreen.h"

using namespace mainwintest;
using hixtest::ChildProcess;
using hixtest::WaitFor;

namespace {

constexpr double kAudible = 200;

// The chunks that came since `from` carry the tone.
bool ToneSince(const hixemu::AudioReceiver& audio, size_t from, size_t count) {
  const auto chunks = audio.Chunks();
  if (chunks.size() < from + count) return false;
  for (size_t i = from + count / 2; i < chunks.size(); ++i) {
    if (chunks[i].rms < kAudible) return false;
  }
  return true;
}

TEST_F(MainWindow, AFullScreenJpegProjectionCarriesTheMutedLoudspeakersToneUntilStopOrPause) {
  hixtest::XScreen screen;
  ASSERT_TRUE(screen.Ok()) << "no X display";
  hixtest::PrivatePulse pulse;
  ASSERT_TRUE(pulse.Ok());
  ChildProcess tone({"paplay", pulse.Tone(120)});
  ASSERT_TRUE(WaitFor([&] { return pulse.Loudness("Speakers.monitor") > kAudible; }, 10000));

  auto dlg = Open();
  EXPECT_TRUE(WaitFor([&] { return pulse.Loudness("Speakers.monitor") < kAudible; }, 15000))
      << "the loudspeakers are muted by the initialisation";

  hixemu::ReceiverProfile profile;  // takes PC audio
  profile.width = profile.imageWidth = static_cast<uint16_t>(screen.W());
  profile.height = profile.imageHeight = static_cast<uint16_t>(screen.H());
  auto rx = facadetest::MakeReceiver("127.0.0.1", profile);
  rx->AcceptLogin("user", "1234");
  hixemu::AudioReceiver audio("127.0.0.1");
  ASSERT_TRUE(audio.Ok());

  CQLHixClientEx& conn = *dlg->Connection();
  conn.SetTimeoutDivisor(10);
  conn.m_nReceiverAddress = facadetest::Addr("127.0.0.1");
  ASSERT_EQ(conn.Login(facadetest::Addr("127.0.0.1"), "user", "1234"), 0);
  conn.SetImageCoding(4);
  ASSERT_EQ(conn.StartPlayImage(0x80), 0);
  EXPECT_TRUE(WaitFor([&] { return ToneSince(audio, 0, 8); }, 20000)) << "the tone reaches the receiver";
  conn.StopPlayImage();
  EXPECT_TRUE(WaitFor([&] { return audio.Ended() == 1; }, 10000)) << "a stop ends the sound";

  ASSERT_EQ(conn.StartPlayImage(0x80), 0);
  const size_t before = audio.Chunks().size();
  EXPECT_TRUE(WaitFor([&] { return ToneSince(audio, before, 8); }, 20000)) << "again after a new start";
  conn.PausePlayImage();
  EXPECT_TRUE(WaitFor([&] { return audio.Ended() == 2; }, 10000)) << "a pause ends it too";
  EXPECT_TRUE(audio.Faults().empty());
  conn.StopPlayImage();
  conn.Logout();

  dlg->ExitApp();
  dlg.reset();
  EXPECT_TRUE(WaitFor([&] { return pulse.Loudness("Speakers.monitor") > kAudible; }, 15000)) << "back at exit";
}

}  // namespace
