// The sound layer on a private sound server: the stand-ins of the maker's
// sound programs are run as the sender runs them, and what reaches the
// loudspeakers is heard on their monitor with parec.
#include <gtest/gtest.h>

#include "../platform_win/TempHome.h"
#include "ChildProcess.h"
#include "PrivatePulse.h"
#include "platform/audio/Audio.h"
#include "platform/win/Registry.h"
#include "platform/win/WindowMessages.h"

using hixtest::ChildProcess;
using hixtest::PrivatePulse;
using hixtest::WaitFor;
using namespace plat::audio;

namespace {

// Far above what a silent monitor gives (0) and far below the tone (about 11000 at
// full volume, 4000 at the 70 % used below: the server's volume curve is cubic).
constexpr double kAudible = 200;

std::string Bin(const std::string& program) {
  const char* bin = std::getenv("HIX_BIN_DIR");
  return std::string(bin ? bin : ".") + "/" + program;
}

int Vollink(const std::string& argument) {
  ChildProcess p({Bin("Vollink.exe"), argument});
  return p.Wait();
}

class Sound : public ::testing::Test {
 protected:
  hixtest::TempHome home;
  PrivatePulse pulse;
  void SetUp() override { ASSERT_TRUE(pulse.Ok()) << "no private sound server"; }
  int Count(const std::string& sink) {
    int n = 0;
    for (const auto& s : pulse.Sinks()) n += s == sink;
    return n;
  }
};

TEST_F(Sound, MuteSilencesTheLoudspeakersButNotTheProjectionAndUnMuteBringsThemBack) {
  ASSERT_EQ(pulse.Pactl({"set-sink-volume", "Speakers", "70%"}), 0);
  std::string before;
  pulse.Pactl({"get-sink-volume", "Speakers"}, &before);
  ChildProcess tone({"paplay", pulse.Tone()});
  ASSERT_TRUE(WaitFor([&] { return pulse.Loudness("Speakers.monitor") > kAudible; }, 10000)) << "the tone plays";

  for (int i = 0; i < 3; ++i) ASSERT_EQ(Vollink("Mute"), 0);
  EXPECT_EQ(Count(kMuteSinkName), 1) << "three Mutes, one projection sink";
  EXPECT_EQ(pulse.DefaultSink(), kMuteSinkName);
  EXPECT_LT(pulse.Loudness("Speakers.monitor"), kAudible) << "the loudspeakers are silent";
  EXPECT_GT(pulse.Loudness(std::string(kMuteSinkName) + ".monitor"), kAudible) << "the projection hears the tone";
  ASSERT_EQ(Vollink("Volume"), 0);
  std::string projected;
  pulse.Pactl({"get-sink-volume", kMuteSinkName}, &projected);
  EXPECT_NE(projected.find("70%"), std::string::npos) << "the projection keeps the user's level: " << projected;

  ASSERT_EQ(Vollink("UnMute"), 0);
  EXPECT_EQ(Count(kMuteSinkName), 0);
  EXPECT_EQ(pulse.DefaultSink(), "Speakers");
  EXPECT_GT(pulse.Loudness("Speakers.monitor"), kAudible) << "the tone is back on the loudspeakers";
  std::string after;
  pulse.Pactl({"get-sink-volume", "Speakers"}, &after);
  EXPECT_EQ(after, before) << "the user's level stays";
  EXPECT_EQ(Vollink("UnMute"), 0) << "a second UnMute has nothing to do";
}

TEST_F(Sound, AMuteOfAKilledProcessIsUndoneByALaterUnMute) {
  ChildProcess waiting({Bin("Vollink.exe")});
  ASSERT_EQ(Vollink("Mute"), 0);
  waiting.Kill();
  EXPECT_EQ(waiting.Wait(), 128 + 9);
  // The record of the first default lives in the server, not in any process.
  ASSERT_EQ(Vollink("Mute"), 0);
  EXPECT_EQ(pulse.DefaultSink(), kMuteSinkName);
  ASSERT_EQ(Vollink("UnMute"), 0);
  EXPECT_EQ(pulse.DefaultSink(), "Speakers") << "the first default, not the projection sink";
  EXPECT_EQ(pulse.Sinks(), (std::vector<std::string>{"Speakers", "Virtual_Cable_1"}));
}

TEST_F(Sound, WaveOutDevicesAndTheSoundMapperFollowTheServer) {
  std::vector<WaveOutDevice> devices;
  ASSERT_TRUE(GetWaveOutDevices(devices));
  ASSERT_EQ(devices.size(), 2u);
  EXPECT_EQ(devices[0].name, L"Speakers");
  EXPECT_EQ(devices[1].name, L"Virtual Cable 1");
  EXPECT_NE(devices[0].support & (WAVECAPS_PLAYBACKRATE | WAVECAPS_SAMPLEACCURATE), 0u);
  EXPECT_EQ(SoundMapperPlayback(), L"Speakers");
  EXPECT_EQ(SoundMapperRecord(), L"Speakers") << "a monitor by its sink's name";

  // Cardpick switches the cable in and out.
  ChildProcess cardpick({Bin("Cardpick.exe"), "Norvu.exe"});
  std::optional<plat::win::WindowRef> window;
  ASSERT_TRUE(WaitFor([&] { return (window = plat::win::FindWindow(L"", L"Cardpick")).has_value(); }, 10000));
  ASSERT_TRUE(plat::win::PostMessage(*window, plat::win::WM_COMMAND, 1032, 0));
  EXPECT_TRUE(WaitFor([&] { return SoundMapperPlayback() == L"Virtual Cable 1"; }, 10000));
  EXPECT_TRUE(WaitFor([&] { return SoundMapperRecord() == L"Virtual Cable 1"; }, 10000));
  ASSERT_TRUE(plat::win::PostMessage(*window, plat::win::WM_COMMAND, 1033, 0));
  EXPECT_TRUE(WaitFor([&] { return SoundMapperPlayback() == L"Speakers" && SoundMapperRecord() == L"Speakers"; }, 10000));
}

TEST_F(Sound, TheRepeaterPlaysTheCableOnTheStoredOutputDevice) {
  ASSERT_TRUE(plat::win::RegistrySetString(plat::win::RegistryRoot::CurrentUser, L"SOFTWARE\\QUELT\\Echolane",
                                           L"OutputDeviceName", L"Speakers"));
  ChildProcess tone({"paplay", "-d", "Virtual_Cable_1", pulse.Tone()});
  ASSERT_TRUE(WaitFor([&] { return pulse.Loudness("Virtual_Cable_1.monitor") > kAudible; }, 10000));
  EXPECT_LT(pulse.Loudness("Speakers.monitor"), kAudible);
  {
    ChildProcess echolane({Bin("echolane.exe")});
    EXPECT_TRUE(WaitFor([&] { return pulse.Loudness("Speakers.monitor") > kAudible; }, 10000))
        << "the cable is heard on the loudspeakers";
  }
  EXPECT_TRUE(WaitFor([&] { return pulse.Loudness("Speakers.monitor") < kAudible; }, 10000)) << "until it is ended";
}

}  // namespace
