// The PC's sound for projection: libSonvey's stream reaching the emulated
// receiver's audio side, the sender muting and unmuting the loudspeakers
// through the real Vollink.exe, both on a private sound server, and the older
// Windows path's device choices against a scripted device list.
#include <gtest/gtest.h>

#include "../lib_facade/FacadeFixture.h"
#include "../platform_win/TempHome.h"
#include "AudioReceiver.h"
#include "AudioRedirect.h"
#include "ChildProcess.h"
#include "Lent.h"
#include "PrivatePulse.h"
#include "QLHixClientEx.h"
#include "TestLog.h"
#include "platform/audio/Audio.h"
#include "platform/win/Module.h"
#include "platform/win/OsVersion.h"
#include "platform/win/Registry.h"
#include "platform/win/Text.h"

using hixtest::ChildProcess;
using hixtest::WaitFor;

namespace {

constexpr double kAudible = 200;

std::string BinDir() {
  const char* bin = std::getenv("HIX_BIN_DIR");
  return bin ? bin : ".";
}

TEST(ProjectedSound, TheDefaultSinksMonitorReachesTheReceiversAudioSideUntilStopped) {
  hixtest::TempHome home;
  hixtest::PrivatePulse pulse;
  ASSERT_TRUE(pulse.Ok());
  plat::win::SetProgramFolder(BinDir());
  ChildProcess tone({"paplay", pulse.Tone()});
  ASSERT_TRUE(WaitFor([&] { return pulse.Loudness("Speakers.monitor") > kAudible; }, 10000));

  hixemu::ReceiverProfile profile;  // takes PC audio
  auto rx = facadetest::MakeReceiver("127.0.0.1", profile);
  rx->AcceptLogin("user", "1234");
  hixemu::AudioReceiver audio("127.0.0.1");
  ASSERT_TRUE(audio.Ok());
  {
    CQLHixClientEx conn;
    conn.SetTimeoutDivisor(10);
    conn.m_nPcAudio = 1;
    ASSERT_EQ(conn.Login(facadetest::Addr("127.0.0.1"), "user", "1234"), 0);
    ASSERT_EQ(conn.StartAudioStreaming("127.0.0.1"), 0);
    ASSERT_TRUE(audio.WaitChunks(12, 20000));
    const auto chunks = audio.Chunks();
    for (size_t i = 0; i < chunks.size(); ++i) {
      EXPECT_EQ(chunks[i].version, 1);
      EXPECT_EQ(chunks[i].length, 11008u);
      EXPECT_EQ(chunks[i].rate, 44100u);
      EXPECT_EQ(chunks[i].channels, 2);
      EXPECT_EQ(chunks[i].bits, 16);
      EXPECT_EQ(chunks[i].sequence, i);
      if (i > 0) {
        EXPECT_GE(chunks[i].time, chunks[i - 1].time) << "stamped on one clock";
      }
    }
    EXPECT_GT(chunks.back().rms, kAudible) << "the tone arrives";
    EXPECT_TRUE(audio.Faults().empty()) << audio.Faults().front();
    conn.StopPlayImage();
    EXPECT_TRUE(WaitFor([&] { return audio.Ended() == 1; }, 10000)) << "a stop ends the stream";
    const size_t after = audio.Chunks().size();
    conn.StopPlayImage();  // again: nothing runs
    conn.Logout();
    EXPECT_EQ(audio.Chunks().size(), after);
  }
  // A receiver that does not take PC audio gets no stream.
  profile.fbf &= ~0x20;
  rx.reset();
  rx = facadetest::MakeReceiver("127.0.0.1", profile);
  rx->AcceptLogin("user", "1234");
  CQLHixClientEx conn;
  conn.SetTimeoutDivisor(10);
  conn.m_nPcAudio = 1;
  ASSERT_EQ(conn.Login(facadetest::Addr("127.0.0.1"), "user", "1234"), 0);
  EXPECT_EQ(conn.StartAudioStreaming("127.0.0.1"), -2);
  EXPECT_EQ(audio.Connections(), 1);
  conn.Logout();
  plat::win::SetProgramFolder("");
}

TEST(ProjectedSound, OnWindows7TheSenderMutesTheLoudspeakersAndUnmutesThemAtExit) {
  hixtest::TempHome home;
  hixtest::PrivatePulse pulse;
  ASSERT_TRUE(pulse.Ok());
  ChildProcess tone({"paplay", pulse.Tone()});
  ASSERT_TRUE(WaitFor([&] { return pulse.Loudness("Speakers.monitor") > kAudible; }, 10000));
  hixtest::TestLog log;
  sender::AudioRedirect redirect(sender::kVersionWindows7, plat::win::ToWide(BinDir()), log.logger());
  redirect.SetPauseScale(0.1);
  redirect.SetLocalVolume();
  redirect.MuteLocalVolume(1);
  EXPECT_TRUE(WaitFor([&] { return pulse.Loudness("Speakers.monitor") < kAudible; }, 10000)) << "silent while it runs";
  redirect.MuteLocalVolume(0);
  EXPECT_TRUE(WaitFor([&] { return pulse.Loudness("Speakers.monitor") > kAudible; }, 10000)) << "back at exit";
  EXPECT_TRUE(WaitFor([&] { return pulse.Sinks().size() == 2; }, 10000)) << "no sink of ours left";
  EXPECT_EQ(log.Lines("\\SetVolume").size(), 1u);
  EXPECT_EQ(log.Lines("\tVollink file name:" + BinDir() + "/Vollink.exe, Mute:1").size(), 1u);
  EXPECT_EQ(log.Lines("\tMute complete").size(), 2u);
}

// ---- the older path, on a scripted device list ----

class ScriptedAudio : public plat::audio::Backend {
 public:
  std::vector<plat::audio::Sink> sinks;
  std::vector<plat::audio::Source> sources;
  std::string defSink, defSource;
  void Add(const std::string& description, uint32_t support) {
    plat::audio::Sink s;
    s.index = static_cast<uint32_t>(sinks.size());
    s.name = "sink" + std::to_string(s.index);
    s.description = description;
    s.supportFlags = support;
    s.monitorSource = s.name + ".monitor";
    sinks.push_back(s);
    plat::audio::Source m;
    m.index = static_cast<uint32_t>(sources.size());
    m.name = s.monitorSource;
    m.description = "Monitor of " + description;
    m.monitorOfSink = s.index;
    sources.push_back(m);
  }
  void AddInput(const std::string& description) {
    plat::audio::Source m;
    m.index = static_cast<uint32_t>(sources.size());
    m.name = "input" + std::to_string(m.index);
    m.description = description;
    sources.push_back(m);
  }
  bool ListSinks(std::vector<plat::audio::Sink>& out) override { return out = sinks, true; }
  bool ListSources(std::vector<plat::audio::Source>& out) override { return out = sources, true; }
  bool ListSinkInputs(std::vector<plat::audio::SinkInput>& out) override { return out.clear(), true; }
  bool GetDefaults(std::string& sink, std::string& source) override {
    sink = defSink;
    source = defSource;
    return true;
  }
  bool SetDefaultSink(const std::string& n) override { return defSink = n, true; }
  bool SetDefaultSource(const std::string& n) override { return defSource = n, true; }
  bool MoveSinkInput(uint32_t, const std::string&) override { return true; }
  bool SetSinkVolume(const std::string&, const std::vector<uint32_t>&) override { return true; }
  std::optional<uint32_t> LoadModule(const std::string&, const std::string&) override { return std::nullopt; }
  bool UnloadModule(uint32_t) override { return false; }

 private:
  hixtest::Lent<plat::audio::Backend> lent_{plat::audio::SetBackend, this};  // last: it goes first
};

constexpr uint32_t kBoth = plat::audio::WAVECAPS_PLAYBACKRATE | plat::audio::WAVECAPS_SAMPLEACCURATE;

plat::win::OsVersionInfo Xp() {
  plat::win::OsVersionInfo v;
  v.major = 5;
  v.minor = 1;
  v.build = 2600;
  v.servicePack = L"Service Pack 3";
  return v;
}

std::wstring StoredOutputDevice() {
  return plat::win::RegistryGetString(plat::win::RegistryRoot::CurrentUser, sender::kEcholaneKey, L"OutputDeviceName")
      .value_or(L"(none)");
}

TEST(OlderWindowsSound, TheRepeatersDeviceIsTheFirstRealOneWithTheSupportBits) {
  struct Device {
    const char* name;
    uint32_t support;
  };
  struct Case {
    bool xp;
    std::vector<Device> devices;
    const wchar_t* written;
    const char* why;
  };
  const Case cases[] = {
      {true, {{"Virtual Cable 1", kBoth}, {"Speakers", kBoth}}, L"Speakers", "the cable is skipped on XP"},
      {true, {{"virtual cable 2", kBoth}, {"Speakers", kBoth}}, L"Speakers", "in any letter case"},
      {true, {{"Headphones", 0x0C}, {"Speakers", plat::audio::WAVECAPS_SAMPLEACCURATE}}, L"Speakers",
       "a device without either support bit is never written"},
      {true, {{"Headphones", plat::audio::WAVECAPS_PLAYBACKRATE}}, L"Headphones", "one bit is enough"},
      {true, {{"Headphones", 0}}, L"(none)", "none remains: nothing written"},
      {false, {{"Line 1 (Virtual Audio Driver)", kBoth}, {"Speakers", kBoth}}, L"Speakers", "Windows 7 skips the driver"},
      {false, {{"Virtual Cable 1", kBoth}, {"Speakers", kBoth}}, L"Virtual Cable 1", "but not a Virtual Cable name"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    hixtest::TempHome home;
    ASSERT_TRUE(plat::win::RegistryCreateKey(plat::win::RegistryRoot::CurrentUser, sender::kEcholaneKey));
    ScriptedAudio audio;
    for (const Device& d : c.devices) audio.Add(d.name, d.support);
    if (c.xp) plat::win::SetOsVersionOverride(Xp()); else plat::win::ClearOsVersionOverride();
    sender::SetEcholaneOutputDevice();
    EXPECT_EQ(StoredOutputDevice(), c.written);
    plat::win::ClearOsVersionOverride();
  }
  // Without the key nothing is written (it is not made).
  hixtest::TempHome home;
  ScriptedAudio audio;
  audio.Add("Speakers", kBoth);
  sender::SetEcholaneOutputDevice();
  EXPECT_FALSE(plat::win::RegistryKeyExists(plat::win::RegistryRoot::CurrentUser, sender::kEcholaneKey));
}

TEST(OlderWindowsSound, TheCableIsFoundByItsVersionsPrefix) {
  struct Case {
    bool xp;
    const char* device;
    bool found;
  };
  const Case cases[] = {
      {true, "Virtual Cable 2", true},            // only the first 13 characters count
      {true, "Line 1 (Virtual Audio Driver)", false},
      {false, "Line 1 (Virtual Audio Driver)", true},
      {false, "Line 1 (Virtual Audio Drive", false},  // the whole 29-character prefix
      {false, "Virtual Cable 1", false},
      {false, "line 1 (virtual audio driver)", false},  // case-sensitive
  };
  for (const Case& c : cases) {
    ScriptedAudio audio;
    audio.Add("Speakers", kBoth);
    audio.Add(c.device, kBoth);
    if (c.xp) plat::win::SetOsVersionOverride(Xp()); else plat::win::ClearOsVersionOverride();
    EXPECT_EQ(sender::FindVirtualAudioDevice(), c.found) << c.device << (c.xp ? " on XP" : " on 7");
    EXPECT_EQ(sender::HasVirtualAudioDevice(), c.found);
  }
  plat::win::ClearOsVersionOverride();
}

TEST(OlderWindowsSound, RedirectedOnlyWhenBothSoundMapperDevicesBeginWithVirtual) {
  struct Case {
    const char* playback;
    const char* record;
    bool redirected;
  };
  const Case cases[] = {
      {"Virtual Cable 1", "Virtual Cable 1", true},
      {"Virtual Cable 1", "Speakers", false},
      {"Speakers", "Virtual Cable 1", false},
      {"virtual cable 1", "virtual cable 1", false},
  };
  for (const Case& c : cases) {
    ScriptedAudio audio;
    audio.Add(c.playback, kBoth);
    if (std::string(c.record) != c.playback) audio.Add(c.record, kBoth);
    audio.defSink = "sink0";
    audio.defSource = audio.sinks.back().monitorSource;  // a monitor reads as its sink
    sender::AudioRedirect redirect(12, L"/nowhere", nullptr);
    EXPECT_EQ(redirect.IsAudioRedirected(), c.redirected) << c.playback << " / " << c.record;
    EXPECT_EQ(redirect.SoundRedirected(), c.redirected);
  }
  ScriptedAudio audio;
  audio.Add("Speakers", kBoth);
  audio.AddInput("Virtual Line In");
  audio.defSink = "sink0";
  audio.defSource = audio.sources.back().name;
  EXPECT_EQ(sender::GetSoundMapperRecord(), L"Virtual Line In") << "a real input by its own name";
}

TEST(OlderWindowsSound, VolumeAndMuteOnlyLog) {
  hixtest::TestLog log;
  sender::AudioRedirect redirect(12, L"/nowhere", log.logger());
  redirect.SetPauseScale(0);
  redirect.SetLocalVolume();
  redirect.MuteLocalVolume(1);
  const auto lines = log.Lines();
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_NE(lines[0].find("| \\SetVolume ["), std::string::npos) << lines[0];
  EXPECT_NE(lines[1].find("| \tMuteLocalVolumed ["), std::string::npos) << lines[1];
}

}  // namespace
