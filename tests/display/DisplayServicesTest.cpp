// Display services: the mirror-driver loader's version codes and display
// lookup (the real Orn libraries, display devices from the private Xvfb or a
// table), desktop composition against a real xcompmgr and a scripted
// backend, the capture-layer switch and the cursor size.
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <chrono>
#include <cstring>
#include <fstream>
#include <thread>

#include "../platform_win/TempHome.h"
#include "DisplayServices.h"
#include "HixClient.h"
#include "Lent.h"
#include "MirrorDriverApi.h"
#include "SenderSettings.h"
#include "TempDir.h"
#include "WindowsVersion.h"
#include "platform/dwm/DwmApi.h"
#include "platform/win/OsVersion.h"
#include "platform/win/ServiceScript.h"
#include "platform/win/Text.h"

extern char** environ;

using hixtest::WindowsVersion;

namespace {

std::string BinDir() {
  const char* bin = std::getenv("HIX_BIN_DIR");
  return bin != nullptr ? bin : "";
}

// The service script for this process (the Orn libraries read it on each call).
class ServiceScript {
 public:
  explicit ServiceScript(const std::string& text) {
    const char* old = std::getenv(plat::win::kServiceScriptVariable);
    if (old != nullptr) saved_ = old, had_ = true;
    path_ = dir_.Save(text, "services.script");
    setenv(plat::win::kServiceScriptVariable, path_.c_str(), 1);
  }
  ~ServiceScript() {
    if (had_) setenv(plat::win::kServiceScriptVariable, saved_.c_str(), 1);
    else unsetenv(plat::win::kServiceScriptVariable);
  }

 private:
  hixtest::TempDir dir_;
  std::string path_, saved_;
  bool had_ = false;
};

// A display-device list of the test's own.
std::vector<std::string> g_devices;
bool TableDevices(const char*, uint32_t n, plat::user32::DisplayDeviceA* out, uint32_t) {
  if (n >= g_devices.size()) return false;
  *out = plat::user32::DisplayDeviceA();
  std::snprintf(out->DeviceName, sizeof out->DeviceName, "\\\\.\\DISPLAY%u", n + 1);
  std::strncpy(out->DeviceString, g_devices[n].c_str(), sizeof out->DeviceString - 1);
  return true;
}

}  // namespace

TEST(MirrorDriver, VersionCodes) {
  struct Row {
    plat::win::OsVersionInfo v;
    bool ok;
    int32_t code;
  } rows[] = {
      {WindowsVersion(3, 10, L"", 0), true, 1},   {WindowsVersion(4, 0, L"", 1), true, 2},  {WindowsVersion(4, 10, L"", 1), true, 3},
      {WindowsVersion(4, 90, L"", 1), true, 4},   {WindowsVersion(5, 0), true, 6},          {WindowsVersion(5, 1, L"Service Pack 1"), true, 9},
      {WindowsVersion(5, 1, L"Service Pack 2"), true, 11}, {WindowsVersion(5, 1, L"Service Pack 3"), true, 11},
      {WindowsVersion(5, 1, L""), true, 0},       {WindowsVersion(5, 1, L"service pack 2"), true, 0},
      {WindowsVersion(5, 2), true, 7},            {WindowsVersion(5, 3), true, 8},          {WindowsVersion(5, 4), false, 0},
      {WindowsVersion(6, 0), true, 13},           {WindowsVersion(6, 1, L"Service Pack 1"), true, 14}, {WindowsVersion(6, 2), true, 0},
      {WindowsVersion(10, 0), true, 5},
  };
  for (const Row& r : rows) {
    plat::win::SetOsVersionOverride(r.v);
    int32_t code = -1;
    EXPECT_EQ(MirrorDriverApi::DetectOs(code), r.ok) << r.v.major << "." << r.v.minor;
    EXPECT_EQ(code, r.code) << r.v.major << "." << r.v.minor << " " << r.v.platformId;
  }
  plat::win::ClearOsVersionOverride();
}

TEST(MirrorDriver, FindsTheDriversDisplay) {
  hixtest::TempDir empty("hix-no-orn");
  struct Row {
    plat::win::OsVersionInfo v;
    bool library;
    const char* script;
    std::vector<std::string> devices;
    int expected;
    const char* why;
  } rows[] = {
      {WindowsVersion(6, 1), false, "", {}, 2, "7 answers 2 without asking the library"},
      {WindowsVersion(6, 1), true, "orn none\n", {"screen"}, 2, "even when the library would have none"},
      {WindowsVersion(5, 1, L"Service Pack 2"), true, "orn device Mirror Driver\n", {"screen", "Mirror Driver"}, 2,
       "XP: the device whose string matches, 1-based"},
      {WindowsVersion(5, 1, L"Service Pack 1"), true, "orn device Mirror Driver\n", {"Mirror Driver", "Mirror Driver"}, 1,
       "the first match"},
      {WindowsVersion(6, 0), true, "orn device Mirror Driver\n", {"screen"}, 0, "Vista: not among the devices"},
      {WindowsVersion(6, 0), true, "orn device Mirror\n", {"Mirror Driver"}, 0, "the whole string must match"},
      {WindowsVersion(6, 0), true, "orn none\n", {"screen"}, -3, "the library has no answer"},
      {WindowsVersion(5, 1, L"Service Pack 3"), false, "", {"screen"}, -1, "no library, no function"},
      {WindowsVersion(5, 1, L""), true, "", {"screen"}, -2, "XP without a known service pack loads nothing"},
      {WindowsVersion(5, 0), true, "", {"screen"}, -2, "2000"},
  };
  MirrorDriverApi::SetDisplayDeviceEnumerator(&TableDevices);
  for (const Row& r : rows) {
    ServiceScript script(r.script);
    g_devices = r.devices;
    plat::win::SetOsVersionOverride(r.v);
    MirrorDriverApi api;
    api.Initialise(r.library ? BinDir() : empty.path());
    EXPECT_EQ(api.FindMirrorDisplay(), r.expected) << r.why;
  }
  // A list that cannot be bound is empty.
  ServiceScript script("orn device screen\n");
  plat::win::SetOsVersionOverride(WindowsVersion(6, 0));
  MirrorDriverApi::SetDisplayDeviceEnumerator(nullptr);
  MirrorDriverApi api;
  api.Initialise(BinDir());
  EXPECT_EQ(api.FindMirrorDisplay(), 0);
  MirrorDriverApi::SetDisplayDeviceEnumerator(&plat::user32::EnumDisplayDevicesA);
  plat::win::ClearOsVersionOverride();
}

TEST(MirrorDriver, BindsWhatEachVersionUses) {
  plat::win::SetOsVersionOverride(WindowsVersion(6, 1));
  MirrorDriverApi seven;
  seven.Initialise(BinDir());
  EXPECT_NE(seven.m_pActivate, nullptr);
  EXPECT_NE(seven.m_pGetMonitorCounts, nullptr);
  EXPECT_EQ(seven.m_pInstanceToDeviceName, nullptr) << "7 binds three functions only";
  EXPECT_EQ(seven.m_pGetMonitorCounts(), 1) << "the private Xvfb has one output";
  plat::win::SetOsVersionOverride(WindowsVersion(5, 1, L"Service Pack 2"));
  MirrorDriverApi xp;
  xp.Initialise(BinDir());
  EXPECT_NE(xp.m_pXpSetDisplayMode, nullptr);
  EXPECT_EQ(xp.m_pActivate, nullptr);
  plat::win::ClearOsVersionOverride();
}

TEST(MirrorDriver, OnXvfbTheFirstOutputIsTheDriversDisplay) {
  plat::user32::DisplayDeviceA dd;
  ASSERT_TRUE(plat::user32::EnumDisplayDevicesA(nullptr, 0, &dd, 0));
  EXPECT_STREQ(dd.DeviceName, "\\\\.\\DISPLAY1");
  EXPECT_STREQ(dd.DeviceString, "screen");
  EXPECT_TRUE(dd.StateFlags & plat::user32::DISPLAY_DEVICE_ATTACHED_TO_DESKTOP);
  EXPECT_FALSE(plat::user32::EnumDisplayDevicesA(nullptr, 1, &dd, 0));
  plat::win::SetOsVersionOverride(WindowsVersion(5, 1, L"Service Pack 2"));
  MirrorDriverApi api;
  api.Initialise(BinDir());
  EXPECT_EQ(api.FindMirrorDisplay(), 1);
  plat::win::ClearOsVersionOverride();
}

TEST(Composition, ARealCompositorTurnsItOn) {
  std::shared_ptr<plat::dwm::CompositionBackend> x11 = plat::dwm::MakeX11CompositionBackend();
  plat::dwm::SetCompositionBackend(x11);
  auto composition = sender::OpenDesktopComposition();
  ASSERT_NE(composition, nullptr);
  bool on = true;
  ASSERT_TRUE(composition->IsCompositionEnabled(on));
  EXPECT_FALSE(on) << "no compositor runs on the fresh Xvfb";

  std::vector<char*> argv = {const_cast<char*>("xcompmgr"), nullptr};
  pid_t pid = 0;
  ASSERT_EQ(posix_spawnp(&pid, "xcompmgr", nullptr, nullptr, argv.data(), environ), 0);
  auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (!on && std::chrono::steady_clock::now() < end) {
    composition->IsCompositionEnabled(on);
    if (!on) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  EXPECT_TRUE(on) << "xcompmgr owns the compositor selection";
  // Switching belongs to the user's compositor: it fails and changes nothing.
  EXPECT_FALSE(composition->EnableComposition(false));
  sender::SetDwmComposition(14, 1);
  composition->IsCompositionEnabled(on);
  EXPECT_TRUE(on);

  kill(pid, SIGTERM);
  waitpid(pid, nullptr, 0);
  end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (on && std::chrono::steady_clock::now() < end) {
    composition->IsCompositionEnabled(on);
    if (on) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  EXPECT_FALSE(on);
  plat::dwm::SetCompositionBackend(nullptr);
}

TEST(Composition, TheCommandSwitchesOnVistaAndSevenOnly) {
  struct Row {
    int32_t version;
    bool before;
    int off;
    std::vector<std::string> switches;
  } rows[] = {
      {14, true, 1, {"disable"}}, {14, false, 0, {"enable"}}, {13, true, 1, {"disable"}},
      {14, true, 0, {}},          {14, false, 1, {}},        {12, true, 1, {}},
      {0, false, 0, {}},
  };
  for (const Row& r : rows) {
    plat::dwm::ScriptedCompositionBackend backend;
    backend.enabled = r.before;
    hixtest::Lent<plat::dwm::CompositionBackend> lent(plat::dwm::SetCompositionBackend, &backend);
    sender::SetDwmComposition(r.version, r.off);
    EXPECT_EQ(backend.switches, r.switches) << r.version << " " << r.before << " " << r.off;
  }
  plat::dwm::ScriptedCompositionBackend missing;
  missing.missingFunctions = {"DwmEnableComposition"};
  hixtest::Lent<plat::dwm::CompositionBackend> lent(plat::dwm::SetCompositionBackend, &missing);
  EXPECT_EQ(sender::OpenDesktopComposition(), nullptr) << "the settings step is skipped";
  sender::SetDwmComposition(14, 0);
  EXPECT_TRUE(missing.switches.empty());
}

TEST(Composition, TheSettingsReadFollowsEnableAsc) {
  hixtest::TempHome home;
  plat::dwm::ScriptedCompositionBackend backend;
  hixtest::Lent<plat::dwm::CompositionBackend> lent(plat::dwm::SetCompositionBackend, &backend);
  std::string folder = home.Folder("program");
  std::ofstream(folder + "/Dupleto_Sender.ini") << "[Dupleto_Sender]\nEnableASC=true\n";
  SenderSettings settings;
  settings.SetStartFolder(plat::win::ToWide(folder));
  settings.SetWindowsVersionCode(14);
  auto composition = sender::OpenDesktopComposition();
  settings.SetComposition(composition.get());
  ASSERT_TRUE(settings.LoadSettings());
  EXPECT_EQ(backend.switches, std::vector<std::string>{"enable"});
}

namespace {

// A connection that records what the display services ask of it.
class RecordingClient : public HixClient {
 public:
  using Clock = std::chrono::steady_clock;
  int GetStatus() override { return status; }
  int StopPlayImage() override {
    calls.push_back("stop");
    stoppedAt = Clock::now();
    return 0;
  }
  int StartPlayImage(uint8_t split) override {
    calls.push_back("start " + std::to_string(split));
    startedAt = Clock::now();
    return 0;
  }
  int SetCapLayer(int flag) override {
    calls.push_back("caplayer " + std::to_string(flag));
    return 0;
  }
  int SetCursorScale(double scale) override {
    calls.push_back("cursor " + std::to_string(static_cast<int>(scale)));
    return 0;
  }
  int status = 0;
  std::vector<std::string> calls;
  Clock::time_point stoppedAt, startedAt;
};

}  // namespace

TEST(CaptureLayer, AProjectionIsStoppedAndRestartedAroundTheSwitch) {
  RecordingClient client;
  client.status = 1;
  sender::SwitchCaptureLayer(client, 1, 0x80);
  EXPECT_EQ(client.calls, (std::vector<std::string>{"stop", "caplayer 1", "start 128"}));
  EXPECT_GE(client.startedAt - client.stoppedAt, sender::kCaptureLayerSwitchWait);

  RecordingClient idle;
  sender::SwitchCaptureLayer(idle, 0, 0x80, std::chrono::milliseconds(0));
  EXPECT_EQ(idle.calls, std::vector<std::string>{"caplayer 0"}) << "nothing projected: only the setting";
}

TEST(CursorSize, IsClampedSentAndWritten) {
  hixtest::TempHome home;
  std::string folder = home.Folder("program");
  std::ofstream(folder + "/Dupleto_Sender.ini") << "[Dupleto_Sender]\nCursorSize=2\n";
  SenderSettings settings;
  settings.SetStartFolder(plat::win::ToWide(folder));
  ASSERT_TRUE(settings.LoadSettings());
  struct Row {
    int32_t asked, kept;
  } rows[] = {{0, 1}, {7, 4}, {3, 3}, {-5, 1}};
  for (const Row& r : rows) {
    RecordingClient client;
    EXPECT_EQ(sender::ApplyCursorSize(client, settings, r.asked), r.kept);
    EXPECT_EQ(client.calls, std::vector<std::string>{"cursor " + std::to_string(r.kept)});
    EXPECT_EQ(settings.ReadSetting(L"CursorSize"), std::to_wstring(r.kept));
  }
}
