// The sender's connection object: what it passes to its owner, and when it
// starts and stops the PC's sound, against a recording audio library put in
// place of libSonvey; then the projection's cases against the emulated
// receiver on a private X server (the receiver's ports need a namespace).
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <mutex>

#include "../lib_facade/FacadeFixture.h"
#include "Lent.h"
#include "QLHixClientEx.h"
#include "platform/win/Module.h"
#include "platform/win/Text.h"

// Last: Xlib's macros clash with names above.
#include "XScreen.h"

namespace {

// ---- a recording audio library ----
std::mutex g_lock;
std::vector<std::string> g_calls;

void Note(const std::string& call) {
  std::lock_guard<std::mutex> hold(g_lock);
  g_calls.push_back(call);
}
std::vector<std::string> Calls() {
  std::lock_guard<std::mutex> hold(g_lock);
  return g_calls;
}

int RecStart(const char* address, int port, int rate, int channels, int bits, int chunk) {
  Note("StartSonvey " + std::string(address) + " " + std::to_string(port) + " " + std::to_string(rate) + " " +
       std::to_string(channels) + " " + std::to_string(bits) + " " + std::to_string(chunk));
  return 0;
}
int RecStop() { return Note("StopSonvey"), 0; }
int RecTime(uint32_t) { return Note("SetVideoStartTime"), 0; }

class RecordingSonvey : public plat::win::ModuleBackend {
 public:
  explicit RecordingSonvey(std::vector<std::string> exports) : m_exports(std::move(exports)) {
    std::lock_guard<std::mutex> hold(g_lock);
    g_calls.clear();
  }
  std::vector<std::string> opened;
  // Every other library (the JPEG encoder of a projection) is the real one.
  plat::win::ModuleHandle Open(const std::string& path) override {
    opened.push_back(path);
    if (path.find("libSonvey.so") == std::string::npos) return ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    return m_exports.empty() ? nullptr : reinterpret_cast<plat::win::ModuleHandle>(this);
  }
  void* Symbol(plat::win::ModuleHandle module, const char* name) override {
    if (module != reinterpret_cast<plat::win::ModuleHandle>(this)) return ::dlsym(module, name);
    const std::string n = name;
    if (std::find(m_exports.begin(), m_exports.end(), n) == m_exports.end()) return nullptr;
    if (n == "StartSonvey") return reinterpret_cast<void*>(&RecStart);
    if (n == "StopSonvey") return reinterpret_cast<void*>(&RecStop);
    if (n == "SetVideoStartTime") return reinterpret_cast<void*>(&RecTime);
    return nullptr;
  }
  void Close(plat::win::ModuleHandle module) override {
    if (module != reinterpret_cast<plat::win::ModuleHandle>(this)) ::dlclose(module);
  }

 private:
  std::vector<std::string> m_exports;
  hixtest::Lent<plat::win::ModuleBackend> m_lent{plat::win::SetModuleBackend, this};  // last: it goes first
};

const std::vector<std::string> kAllExports = {"StartSonvey", "StopSonvey", "SetVideoStartTime"};

class RecordingOwner : public CQLHixClientExOwner {
 public:
  bool automation = false;
  void HixClientEXDoEvent(CQLHixClientEx*, const std::wstring& e) override { Note("main " + plat::win::ToNarrow(e)); }
  void OnClientEvent(CQLHixClientEx*, const std::wstring& e) override { Note("page " + plat::win::ToNarrow(e)); }
  bool AutomationFlag() const override { return automation; }
  void ShowMessage(const std::wstring& title, const std::wstring& text) override {
    Note("message " + plat::win::ToNarrow(title) + " | " + plat::win::ToNarrow(text));
  }
};

TEST(Connection, TheAudioLibraryComesFromTheProgramFolderOnly) {
  plat::win::SetProgramFolder("/opt/norvu-test-folder");
  RecordingSonvey lib(kAllExports);
  CQLHixClientEx conn;
  std::vector<std::string> sonvey;
  for (const auto& p : lib.opened) {
    if (p.find("Sonvey") != std::string::npos) sonvey.push_back(p);
  }
  EXPECT_EQ(sonvey, (std::vector<std::string>{"/opt/norvu-test-folder/libSonvey.so"}));
  EXPECT_FALSE(conn.LoadSonvey()) << "loaded once";
  plat::win::SetProgramFolder("");
}

TEST(Connection, WithoutTheLibraryOrItsExportsThereIsNoAudio) {
  {
    RecordingSonvey none({});
    CQLHixClientEx conn;
    conn.m_nPcAudio = 1;
    EXPECT_EQ(conn.StartAudioStreaming("10.0.0.2"), -1);
    conn.StopPlayImage();
    conn.PausePlayImage();
  }
  {
    RecordingSonvey partial({"StopSonvey"});
    CQLHixClientEx conn;
    conn.m_nPcAudio = 1;
    EXPECT_EQ(conn.StartAudioStreaming("10.0.0.2"), -1);
    conn.StopPlayImage();
    EXPECT_EQ(Calls(), (std::vector<std::string>{"StopSonvey"})) << "a bound stop is still called";
  }
  {
    RecordingSonvey lib(kAllExports);
    CQLHixClientEx conn;
    conn.m_nPcAudio = 1;
    EXPECT_EQ(conn.StartAudioStreaming("10.0.0.2"), -2) << "a receiver that has not said it takes PC audio";
    conn.m_nPcAudio = 0;
    EXPECT_EQ(conn.StartAudioStreaming("10.0.0.2"), -2);
  }
}

TEST(Connection, StopAndPauseStopTheSoundEvenWhenNoneWasStarted) {
  RecordingSonvey lib(kAllExports);
  CQLHixClientEx conn;
  conn.StopPlayImage();
  conn.PausePlayImage();
  EXPECT_EQ(Calls(), (std::vector<std::string>{"StopSonvey", "StopSonvey"}));
}

TEST(Connection, EventsReachTheOwnerByItsClassName) {
  struct Case {
    const char* ownerClass;
    bool automation;
    bool automationConnection;
    const char* why;
    std::vector<std::string> expected;
  };
  const std::string lost = "message Warning | Can not connect server, server disconnect.";
  const Case cases[] = {
      {"CQLinMainDlg", false, false, "the main window hears every event",
       {"main OnStartPlayImage", "main OnStopPlayImage", "main OnChangeValue", "main OnDeviceNotice",
        "main OnStopVideo", "main OnConnectClose", "main OnSendIBError"}},
      {"CQLinMainDlg", true, false, "while automation has run, no OnStopVideo",
       {"main OnStartPlayImage", "main OnStopPlayImage", "main OnChangeValue", "main OnDeviceNotice",
        "main OnConnectClose", "main OnSendIBError"}},
      {"CQLCommonDlg", false, false, "a page hears all but OnSendIBError",
       {"page OnStartPlayImage", "page OnStopPlayImage", "page OnChangeValue", "page OnDeviceNotice",
        "page OnStopVideo", "page OnConnectClose"}},
      {"cqlinmaindlg", false, false, "class names are exact", {}},
      {"", false, false, "no owner", {}},
      // The window's handler speaks for its own connection (timers, busy
      // flag, layout): an automation connection leaves it alone and only
      // has the lost link's message shown.
      {"CQLinMainDlg", true, true, "an automation connection: the lost link's message only", {lost, lost}},
      {"CQLinMainDlg", false, true, "also before the flag is set", {lost, lost}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    RecordingSonvey lib(kAllExports);
    RecordingOwner owner;
    owner.automation = c.automation;
    CQLHixClientEx conn;
    if (c.automationConnection) conn.MarkAsAutomation();
    if (*c.ownerClass) conn.SetOwner(&owner, c.ownerClass);
    const uint8_t data[4] = {0, 0, 0, 0};
    conn.OnStartPlayImage(data, sizeof data);
    conn.OnStopPlayImage(0);
    conn.OnChangeValue("Volume", "5");
    conn.OnDeviceNotice(0xB5);  // other notices reach nobody
    conn.OnDeviceNotice(0xB6);
    conn.OnStopVideo(data, sizeof data);
    conn.OnConnectClose();
    conn.OnSendIBError();
    // The facade's own handling stops the projection here and there, and with it the sound.
    std::vector<std::string> events;
    bool stopAfterStopEvent = false;
    const auto calls = Calls();
    for (size_t i = 0; i < calls.size(); ++i) {
      if (calls[i] != "StopSonvey") events.push_back(calls[i]);
      if (calls[i].find("OnStopPlayImage") != std::string::npos) {
        stopAfterStopEvent = i + 1 < calls.size() && calls[i + 1] == "StopSonvey";
      }
    }
    EXPECT_EQ(events, c.expected);
    if (!c.expected.empty() && !c.automationConnection) {
      EXPECT_TRUE(stopAfterStopEvent) << "the receiver's stop stops the sound after telling the owner";
    }
  }
}

// ---- projection against the emulated receiver ----

struct StartCase {
  const char* why;
  uint8_t split;
  int coding;
  uint8_t fbf;
  uint8_t startAnswer;
  bool audio;
};

TEST(ConnectionProjection, OnlyASuccessfulFullScreenJpegStartWithPcAudioStartsTheSound) {
  hixtest::XScreen screen;
  ASSERT_TRUE(screen.Ok()) << "no X display";
  const char* bin = std::getenv("HIX_BIN_DIR");
  plat::win::SetProgramFolder(bin ? bin : ".");
  const StartCase cases[] = {
      {"full screen, JPEG, PC audio", 0x80, 4, 0xF8, 1, true},
      {"split 0 counts as full screen", 0, 4, 0xF8, 1, true},
      {"a quarter never", 2, 4, 0xF8, 1, false},
      {"another coding never", 0x80, 2, 0xF8, 1, false},
      {"a receiver without PC audio: neither call", 0x80, 4, 0xF8 & ~0x20, 1, false},
      {"a refused start never", 0x80, 4, 0xF8, 0, false},
  };
  for (const StartCase& c : cases) {
    SCOPED_TRACE(c.why);
    hixemu::ReceiverProfile profile;
    profile.fbf = c.fbf;
    profile.width = profile.imageWidth = static_cast<uint16_t>(screen.W());
    profile.height = profile.imageHeight = static_cast<uint16_t>(screen.H());
    auto rx = facadetest::MakeReceiver("127.0.0.1", profile);
    rx->AcceptLogin("user", "1234");
    rx->SetStartAnswer(c.startAnswer);
    RecordingSonvey lib(kAllExports);
    {
      CQLHixClientEx conn;
      conn.SetTimeoutDivisor(10);
      conn.m_nPcAudio = 1;
      conn.m_nReceiverAddress = facadetest::Addr("127.0.0.1");
      ASSERT_EQ(conn.Login(facadetest::Addr("127.0.0.1"), "user", "1234"), 0);
      conn.SetImageCoding(c.coding);
      const int r = conn.StartPlayImage(c.split);
      if (c.startAnswer == 0) {
        EXPECT_LT(r, 0) << "the error code, not the facade's result";
        EXPECT_EQ(r, conn.GetErrorCode());
      } else {
        EXPECT_EQ(r, 0);
      }
      const std::vector<std::string> expected =
          c.audio ? std::vector<std::string>{"SetVideoStartTime", "StartSonvey 127.0.0.1 1688 44100 2 16 11008"}
                  : std::vector<std::string>{};
      std::vector<std::string> starts;
      for (const auto& call : Calls()) {
        if (call != "StopSonvey") starts.push_back(call);
      }
      EXPECT_EQ(starts, expected);
      conn.StopPlayImage();
      conn.Logout();
    }
  }
  plat::win::SetProgramFolder("");
}

}  // namespace
