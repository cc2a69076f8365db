#include <gtest/gtest.h>

#include <functional>

#include "../platform_win/TempHome.h"
#include "Logger.h"
#include "SenderSettings.h"
#include "platform/win/DataProtection.h"
#include "platform/win/Text.h"

using plat::win::ToNarrow;
using plat::win::ToWide;

namespace {

class Settings : public ::testing::Test {
 protected:
  std::string UserFile() const { return home.Data() + "/Norvu_TV_Sender/Dupleto_Sender.ini"; }
  // Writes the per-user file with the given key lines.
  void WriteUserFile(const std::string& lines) { hixtest::WriteText(UserFile(), "[Dupleto_Sender]\n" + lines); }
  std::string LogPath() const { return home.Root() + "/app.log"; }

  hixtest::TempHome home;
};

// The value a case looks at, as text.
using Field = std::function<std::string(const SenderSettings&)>;

std::string B(bool v) { return v ? "true" : "false"; }
std::string I(int32_t v) { return std::to_string(v); }

struct KeyCase {
  const char* key;
  const char* line;       // the key's line in the file; nullptr: the key is missing
  Field field;
  std::string expected;
};

TEST_F(Settings, EveryKeyHasItsDefaultAndParseRule) {
  const Field autoWifi = [](const SenderSettings& s) { return B(s.m_bAutoWifi); };
  const Field power = [](const SenderSettings& s) { return B(s.m_bAutoPowerManager); };
  const Field reboot = [](const SenderSettings& s) { return I(s.m_nRebootCountdown); };
  const Field freq = [](const SenderSettings& s) { return I(s.m_nAudioRefreshFreq); };
  const Field sec = [](const SenderSettings& s) { return I(s.m_nAudioRefreshSec); };
  const Field asc = [](const SenderSettings& s) { return B(s.m_bEnableASC); };
  const Field filter = [](const SenderSettings& s) { return ToNarrow(s.GetFilterPrefixWord()); };
  const Field projector = [](const SenderSettings& s) { return ToNarrow(s.m_strProjectorPrefixWord); };
  const Field logFile = [](const SenderSettings& s) { return s.m_strLogFile + "/" + B(s.m_bLogging); };
  const Field append = [](const SenderSettings& s) { return B(s.m_bLogAppend); };
  const Field level = [](const SenderSettings& s) { return I(s.m_nLogLevel); };
  const Field width = [](const SenderSettings& s) { return I(s.m_nTVExpandWidth); };
  const Field height = [](const SenderSettings& s) { return I(s.m_nTVExpandHeight); };
  const Field queue = [](const SenderSettings& s) { return I(s.m_nIbQueueSize); };
  const Field jpeg = [](const SenderSettings& s) { return I(s.m_nJpegQuality) + "/" + B(s.m_bHighQuality); };
  const Field prebuffer = [](const SenderSettings& s) { return I(s.m_nPrebuffer); };
  const Field windcheck = [](const SenderSettings& s) { return B(s.m_bWindcheckQuestion); };
  const Field resolution = [](const SenderSettings& s) { return I(s.m_nResolutionMode); };
  const Field speedy = [](const SenderSettings& s) { return B(s.m_bSpeedyMode); };
  const Field cursor = [](const SenderSettings& s) { return I(s.m_nCursorSize); };
  const Field update = [](const SenderSettings& s) { return s.m_strUpdateServer; };

  const KeyCase cases[] = {
      {"AutoWifi", nullptr, autoWifi, "true"},
      {"AutoWifi", "AutoWifi=false", autoWifi, "false"},
      {"AutoWifi", "AutoWifi=TRUE", autoWifi, "false"},  // letter case matters
      {"AutoWifi", "AutoWifi=", autoWifi, "false"},
      {"AutoPowerManager", nullptr, power, "true"},
      {"AutoPowerManager", "AutoPowerManager=True", power, "false"},
      {"RebootCountdown", nullptr, reboot, "90"},
      {"RebootCountdown", "RebootCountdown=45", reboot, "45"},
      {"AudioRefreshFreq", nullptr, freq, "360"},
      {"AudioRefreshFreq", "AudioRefreshFreq=12abc", freq, "12"},
      {"AudioRefreshFreq", "AudioRefreshFreq=abc", freq, "0"},
      {"AudioRefreshFreq", "AudioRefreshFreq=", freq, "0"},  // empty keeps the initial 0
      {"AudioRefreshSec", nullptr, sec, "500"},
      {"AudioRefreshSec", "AudioRefreshSec=-250", sec, "-250"},
      {"EnableASC", nullptr, asc, "true"},
      {"EnableASC", "EnableASC=false", asc, "false"},
      {"FilterPrefixWord", nullptr, filter, ""},
      {"FilterPrefixWord", "FilterPrefixWord=Dupleto", filter, "Dupleto"},
      {"ProjectorPrefixWord", "ProjectorPrefixWord=Proj", projector, "Proj"},
      {"UpdateServer", nullptr, update, ""},  // none: no update request at all
      {"UpdateServer", "UpdateServer=updates.example.com:8080", update, "updates.example.com:8080"},
      {"LogFile", nullptr, logFile, "/false"},
      {"LogFile", "LogFile=/tmp/hix.log", logFile, "/tmp/hix.log/true"},
      {"LogAppend", nullptr, append, "true"},
      {"LogAppend", "LogAppend=TRUE", append, "true"},  // without letter case
      {"LogAppend", "LogAppend=false", append, "false"},
      {"LogAppend", "LogAppend=yes", append, "false"},
      {"LogLevel", nullptr, level, "600"},
      {"LogLevel", "LogLevel=warn", level, "400"},
      {"LogLevel", "LogLevel=FATAL", level, "0"},
      {"LogLevel", "LogLevel=Debug", level, "700"},
      {"LogLevel", "LogLevel=verbose", level, "600"},  // no match: unchanged
      {"TVExpandWidth", nullptr, width, "0"},
      {"TVExpandWidth", "TVExpandWidth=40", width, "40"},
      {"TVExpandHeight", "TVExpandHeight= 25", height, "25"},
      {"IbQueueSize", "IbQueueSize=8", queue, "8"},
      {"JpegQuality", nullptr, jpeg, "65/false"},
      {"JpegQuality", "JpegQuality=85", jpeg, "85/true"},
      {"JpegQuality", "JpegQuality=65", jpeg, "65/false"},
      {"Prebuffer", nullptr, prebuffer, "1000"},
      {"Prebuffer", "Prebuffer=0", prebuffer, "0"},
      {"WindcheckQuestion", nullptr, windcheck, "false"},
      {"WindcheckQuestion", "WindcheckQuestion=true", windcheck, "true"},
      {"ResolutionMode", nullptr, resolution, "2"},
      {"ResolutionMode", "ResolutionMode=Large", resolution, "1"},
      {"ResolutionMode", "ResolutionMode=large", resolution, "3"},  // any other text is Small
      {"ResolutionMode", "ResolutionMode=Small", resolution, "3"},
      {"ResolutionMode", "ResolutionMode=", resolution, "3"},
      {"SpeedyMode", nullptr, speedy, "true"},
      {"SpeedyMode", "SpeedyMode=false", speedy, "false"},
      {"CursorSize", nullptr, cursor, "2"},
      {"CursorSize", "CursorSize=9", cursor, "9"},  // not clamped
  };
  for (const KeyCase& c : cases) {
    WriteUserFile(c.line ? std::string(c.line) + "\n" : std::string("Unrelated=1\n"));
    SenderSettings settings;
    ASSERT_TRUE(settings.LoadSettings());
    EXPECT_EQ(c.field(settings), c.expected) << c.key << " from " << (c.line ? c.line : "(missing)");
    EXPECT_EQ(settings.m_nMaxFps, 30);
  }
}

TEST_F(Settings, EmptyNumbersKeepWhatWasHeld) {
  WriteUserFile("JpegQuality=\nCursorSize=\nLogLevel=verbose\n");
  SenderSettings settings;
  settings.m_nJpegQuality = 77;
  settings.m_nCursorSize = 3;
  settings.m_nLogLevel = 100;
  ASSERT_TRUE(settings.LoadSettings());
  EXPECT_EQ(settings.m_nJpegQuality, 77);
  EXPECT_TRUE(settings.m_bHighQuality);
  EXPECT_EQ(settings.m_nCursorSize, 3);
  EXPECT_EQ(settings.m_nLogLevel, 100);
}

TEST_F(Settings, WithoutAnyFileTheInitialValuesStay) {
  SenderSettings settings;
  settings.SetStartFolder(ToWide(home.Folder("program")));
  EXPECT_FALSE(settings.LoadSettings());
  EXPECT_FALSE(settings.m_bAutoWifi);
  EXPECT_TRUE(settings.m_bAutoPowerManager);
  EXPECT_EQ(settings.m_nRebootCountdown, 90);
  EXPECT_EQ(settings.m_nAudioRefreshFreq, 0);
  EXPECT_EQ(settings.m_nAudioRefreshSec, 0);
  EXPECT_FALSE(settings.m_bEnableASC);
  EXPECT_TRUE(settings.m_bLogAppend);
  EXPECT_EQ(settings.m_nLogLevel, 600);
  EXPECT_FALSE(settings.m_bLogging);
  EXPECT_EQ(settings.m_nJpegQuality, 0);
  EXPECT_EQ(settings.m_nPrebuffer, 0);
  EXPECT_TRUE(settings.m_bWindcheckQuestion);
  EXPECT_EQ(settings.m_nResolutionMode, RESOLUTION_MIDDLE);
  EXPECT_TRUE(settings.m_bSpeedyMode);
  EXPECT_EQ(settings.m_nCursorSize, 0);
  // The per-user folder is prepared all the same, for the user only.
  EXPECT_EQ(hixtest::FileMode(home.Data() + "/Norvu_TV_Sender"), 0700u);
  EXPECT_FALSE(plat::win::FileExists(UserFile()));
}

TEST_F(Settings, FirstStartCopiesTheDefaultFile) {
  std::string program = home.Folder("program");
  hixtest::WriteText(program + "/Dupleto_Sender.ini", "[Dupleto_Sender]\nAutoWifi=false\nJpegQuality=85\n");
  SenderSettings settings;
  settings.SetStartFolder(ToWide(program));
  ASSERT_TRUE(settings.LoadSettings());
  EXPECT_FALSE(settings.m_bAutoWifi);
  EXPECT_EQ(settings.m_nJpegQuality, 85);
  EXPECT_EQ(hixtest::FileMode(UserFile()), 0600u);

  settings.WriteSetting(L"JpegQuality", L"65");
  EXPECT_EQ(hixtest::ReadText(program + "/Dupleto_Sender.ini"), "[Dupleto_Sender]\nAutoWifi=false\nJpegQuality=85\n");
  EXPECT_EQ(hixtest::ReadText(UserFile()), "[Dupleto_Sender]\nAutoWifi=false\nJpegQuality=65\n");
  // Later starts read the per-user copy.
  SenderSettings again;
  again.SetStartFolder(ToWide(program));
  ASSERT_TRUE(again.LoadSettings());
  EXPECT_EQ(again.m_nJpegQuality, 65);
}

struct FakeComposition : DesktopComposition {
  bool queryWorks = true;
  bool enabled = false;
  std::vector<bool> switches;
  bool IsCompositionEnabled(bool& out) override {
    out = enabled;
    return queryWorks;
  }
  bool EnableComposition(bool enable) override {
    switches.push_back(enable);
    enabled = enable;
    return true;
  }
};

TEST_F(Settings, EnableAscSwitchesCompositionOnVistaAndSevenOnly) {
  struct Case {
    int version;
    const char* asc;
    bool enabledBefore;
    bool queryWorks;
    std::vector<bool> switches;
  };
  const Case cases[] = {
      {14, "true", false, true, {true}},  {13, "false", true, true, {false}}, {14, "true", true, true, {}},
      {14, "false", false, true, {}},     {12, "true", false, true, {}},      {10, "false", true, true, {}},
      {14, "true", false, false, {}},
  };
  for (const Case& c : cases) {
    WriteUserFile(std::string("EnableASC=") + c.asc + "\n");
    FakeComposition composition;
    composition.enabled = c.enabledBefore;
    composition.queryWorks = c.queryWorks;
    SenderSettings settings;
    settings.SetWindowsVersionCode(c.version);
    settings.SetComposition(&composition);
    ASSERT_TRUE(settings.LoadSettings());
    EXPECT_EQ(composition.switches, c.switches) << "version " << c.version << " EnableASC " << c.asc;
  }
  // Without the composition functions the step is skipped.
  SenderSettings settings;
  settings.SetWindowsVersionCode(14);
  EXPECT_TRUE(settings.LoadSettings());
}

TEST_F(Settings, WritesAndReadsSingleKeys) {
  WriteUserFile("AutoWifi=true\n");
  SenderSettings settings;
  ASSERT_TRUE(settings.LoadSettings());
  settings.WriteBoolSetting(L"AutoWifi", false);
  settings.WriteBoolSetting(L"UIVisible", true);
  settings.WriteSetting(L"CapLayer", L"false");
  EXPECT_EQ(settings.ReadSetting(L"autowifi"), L"false");
  EXPECT_EQ(settings.ReadSetting(L"UIVisible"), L"true");
  EXPECT_EQ(settings.ReadSetting(L"Missing"), L"");
  settings.WriteSetting(L"Long", std::wstring(1500, L'x'));
  EXPECT_EQ(settings.ReadSetting(L"Long").size(), 1023u);

  settings.WriteSetting(L"isQLZCFlag", L"1");
  settings.WriteSetting(L"oldAPName", L"Intel Wireless");
  settings.WriteSetting(L"oldNTName", L"home");
  settings.WriteSetting(L"isRestore", L"1");
  settings.WriteSetting(L"SelectAPName", L"Dupleto-1234");
  EXPECT_TRUE(settings.ResetQlzcState());
  EXPECT_EQ(hixtest::ReadText(UserFile()),
            "[Dupleto_Sender]\nAutoWifi=false\nUIVisible=true\nCapLayer=false\nLong=" + std::string(1500, 'x') +
                "\nisQLZCFlag=0\noldAPName=\noldNTName=\nisRestore=0\nSelectAPName=\n");
}

TEST_F(Settings, TheReceiverWifiKeyIsStoredProtected) {
  WriteUserFile("");
  Logger log;
  ASSERT_EQ(log.Open(LogPath().c_str(), LOG_DEBUG, false), 0);
  SenderSettings settings;
  settings.SetLogger(&log);
  ASSERT_TRUE(settings.LoadSettings());
  settings.StoreReceiverWifiKey(L"Dupleto-5678", "s3cret-wpa-key");

  std::string file = hixtest::ReadText(UserFile());
  EXPECT_EQ(file.find("s3cret"), std::string::npos);
  EXPECT_NE(file.find("DeviceNameByTeskCipher=Dupleto-5678\nWifiKeyByTeskCipher=hixdp1:"), std::string::npos);
  EXPECT_EQ(settings.ReadSetting(L"WifiKeyByTeskCipher"), L"s3cret-wpa-key");
  EXPECT_EQ(settings.ReadSetting(L"DeviceNameByTeskCipher"), L"Dupleto-5678");

  // A plain value (written without protection) reads as it is.
  settings.WriteSetting(L"DeviceNameByTeskCipher", L"x");
  WriteUserFile("WifiKeyByTeskCipher=plainkey\n");
  EXPECT_EQ(settings.ReadSetting(L"WifiKeyByTeskCipher"), L"plainkey");

  // A protected value that does not open reads as empty, with a warning that
  // does not show the value.
  std::string stored;
  ASSERT_TRUE(plat::win::ProtectForUser("other-key", stored));
  stored[stored.size() / 2] = stored[stored.size() / 2] == 'Q' ? 'R' : 'Q';
  WriteUserFile("WifiKeyByTeskCipher=" + stored + "\n");
  EXPECT_EQ(settings.ReadSetting(L"WifiKeyByTeskCipher"), L"");
  log.Close();
  std::string lines = hixtest::ReadText(LogPath());
  EXPECT_NE(lines.find("WARN"), std::string::npos);
  EXPECT_NE(lines.find("WifiKeyByTeskCipher"), std::string::npos);
  EXPECT_EQ(lines.find(stored), std::string::npos);
  EXPECT_EQ(lines.find("other-key"), std::string::npos);
  EXPECT_EQ(lines.find("s3cret"), std::string::npos);

  // Clearing the handed-over key writes it empty.
  settings.WriteSetting(L"WifiKeyByTeskCipher", L"");
  EXPECT_EQ(hixtest::ReadText(UserFile()), "[Dupleto_Sender]\nWifiKeyByTeskCipher=\n");
}

// A file written by Python's configparser is read by the same rules, and
// Python reads back what the sender wrote.
TEST_F(Settings, AgreesWithConfigparser) {
  const char* write = R"(
import configparser, sys
c = configparser.ConfigParser(interpolation=None)
c.optionxform = str
c['Dupleto_Sender'] = {'AutoWifi': 'false', 'JpegQuality': '85', 'LogLevel': 'debug',
                       'ResolutionMode': 'Large', 'FilterPrefixWord': 'Dupleto', 'LogFile': ''}
with open(sys.argv[1], 'w', encoding='utf-8') as f: c.write(f)
)";
  plat::win::CreateFolderWithParents(home.Data() + "/Norvu_TV_Sender");
  ASSERT_EQ(hixtest::RunPython(write, {UserFile()}), 0);
  SenderSettings settings;
  ASSERT_TRUE(settings.LoadSettings());
  EXPECT_FALSE(settings.m_bAutoWifi);
  EXPECT_EQ(settings.m_nJpegQuality, 85);
  EXPECT_EQ(settings.m_nLogLevel, 700);
  EXPECT_EQ(settings.m_nResolutionMode, RESOLUTION_LARGE);
  EXPECT_EQ(settings.GetFilterPrefixWord(), L"Dupleto");
  EXPECT_FALSE(settings.m_bLogging);

  settings.WriteSetting(L"ResolutionMode", L"Small");
  settings.WriteBoolSetting(L"SpeedyMode", false);
  settings.WriteSetting(L"oldNTName", L"Caf\u00e9 net");
  const char* check = R"(
import configparser, sys
c = configparser.ConfigParser(interpolation=None, strict=True)
c.optionxform = str
with open(sys.argv[1], encoding='utf-8') as f: c.read_file(f)
s = c['Dupleto_Sender']
ok = (s['ResolutionMode'] == 'Small' and s['SpeedyMode'] == 'false' and s['oldNTName'] == 'Caf\u00e9 net'
      and s['JpegQuality'] == '85' and s['LogFile'] == '')
sys.exit(0 if ok else 3)
)";
  EXPECT_EQ(hixtest::RunPython(check, {UserFile()}), 0) << hixtest::ReadText(UserFile());
}

TEST_F(Settings, SpeedrigScore) {
  const std::string file = home.Data() + "/Speedrig/SR.dat";
  struct Case {
    const char* text;  // nullptr: no file
    int score;
  };
  const Case cases[] = {{nullptr, 3},
                        {"[BenchMark]\nOverall=\n", 3},
                        {"[BenchMark]\nCapture=4\n", 3},
                        {"[Other]\nOverall=5\n", 3},
                        {"[BenchMark]\nOverall=2\n", 2},
                        {"[benchmark]\noverall=5\n", 5},
                        {"[BenchMark]\nOverall=x\n", 0}};
  for (const Case& c : cases) {
    plat::win::DeleteFile(file);
    if (c.text) hixtest::WriteText(file, c.text);
    EXPECT_EQ(sender::ReadSpeedrigScore(), c.score) << (c.text ? c.text : "(no file)");
  }
}

}  // namespace
