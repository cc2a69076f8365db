// Wi-Fi auto-connect without a window: the worker's paths over scripted Wi-Fi,
// a recording owner in place of pages 1 and 4 and a recording network in
// place of the waits; the settings it writes read back by Python's
// configparser; the runner's stop, the 50002 end and the restore at exit.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <cstring>
#include <fstream>
#include <sstream>
#include <thread>

#include "../platform_win/TempHome.h"
#include "Lent.h"
#include "Logger.h"
#include "SenderSettings.h"
#include "WifiAutoConnect.h"
#include "platform/win/Text.h"

using namespace sender;
using plat::win::ToNarrow;
using plat::win::ToWide;

namespace {

bool WaitUntil(const std::function<bool()>& done, int timeoutMs) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  while (!done()) {
    if (std::chrono::steady_clock::now() >= until) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

// Networks in range: the receiver (WPA2), an open one, the PC's home network.
const char* const kWorld =
    "service 0\n"
    "windows-setting 1\n"
    "current Home\n"
    "ap wlan0|Home|60|1|7|4|1|home-pass\n"
    "ap wlan0|Norvu-TV-1234|80|1|7|4|11|winkey\n"
    "ap wlan0|Cafe|40|0|1|0|6|\n"
    "ap wlan0|Lab|80|1|4|2|3|\n";

class RecordingOwner : public QlzcOwner {
 public:
  // Page 1: ok, and the index of the chosen row in the shown order (-1 none).
  bool listOk = true;
  int listChoice = -1;
  bool listAnswers = true;  // false: the page never ends
  // Page 4: ok and its text; keepPrefill answers with what the page was given.
  bool keyOk = true;
  std::string keyText;
  bool keepPrefill = false;

  std::vector<AccessPointListPage> listPages;
  std::vector<NetworkSecurityPage> keyPages;
  std::vector<int32_t> posted;
  std::atomic<int> listShown{0};  // for a look from another thread while the worker runs

  void ShowAccessPointList(const AccessPointListPage& page,
                           std::shared_ptr<PageReply<AccessPointListAnswer>> reply) override {
    listPages.push_back(page);
    ++listShown;
    if (!listAnswers) return;
    AccessPointListAnswer a;
    a.ok = listOk;
    a.chosen = listChoice >= 0;
    if (a.chosen) a.entry = page.entries.at(static_cast<size_t>(listChoice));
    reply->Set(a);
  }
  void ShowNetworkSecurity(const NetworkSecurityPage& page,
                           std::shared_ptr<PageReply<NetworkSecurityAnswer>> reply) override {
    keyPages.push_back(page);
    reply->Set({keyOk, keepPrefill ? page.prefill : keyText});
  }
  void PostQlzcResult(int32_t result) override { posted.push_back(result); }
};

class RecordingNetwork : public QlzcNetwork {
 public:
  bool adapterValid = true;
  int startResult = 0;
  int lanAfter = 2;  // the LAN shows from this look on (0 based)
  bool realSleep = false;
  std::vector<std::string> steps;

  bool IsAdapterAddressValid(const std::string& adapter) override {
    steps.push_back("valid " + adapter);
    return adapterValid;
  }
  int StartAddressChangeWait() override {
    steps.push_back("notify");
    return startResult;
  }
  int WaitAddressChange(int ms, StopSignal&) override {
    steps.push_back("change " + std::to_string(ms));
    return 1;
  }
  bool IsLanConnected() override {
    steps.push_back("lan");
    return looks++ >= lanAfter;
  }
  bool Sleep(int ms, StopSignal& stop) override {
    steps.push_back("sleep " + std::to_string(ms));
    return realSleep ? !stop.WaitFor(ms) : true;
  }

 private:
  int looks = 0;
};

class QlzcTest : public ::testing::Test {
 protected:
  void SetUp() override {
    hixtest::WriteText(home.Data() + "/Norvu_TV_Sender/Dupleto_Sender.ini", "[Dupleto_Sender]\n");
    ASSERT_TRUE(settings.LoadSettings());
    logPath = home.Root() + "/wifi.log";
    logger.Open(logPath.c_str(), 700, false);
    settings.SetLogger(&logger);
  }
  void TearDown() override { lent.reset(); }

  void UseWorld(const std::string& extra) {
    ASSERT_TRUE(wifi.LoadText(kWorld + extra + "log " + home.Root() + "/hopline.log\n"));
    Lend();
  }
  void Lend() { lent = std::make_unique<hixtest::Lent<plat::hopline::HoplineBackend>>(plat::hopline::SetHoplineBackend, &wifi); }
  QlzcJob Job(bool quick) {
    QlzcJob j;
    j.settings = &settings;
    j.profile = &profile;
    j.quickConnect = quick;
    j.filterPrefixWord = L"Norvu;Dupleto";
    j.owner = &owner;
    j.network = &network;
    return j;
  }
  int32_t Run(bool quick) {
    CHopline h;
    StopSignal stop;
    return RunQlzcSteps(Job(quick), h, stop);
  }
  std::string HoplineLog() { return hixtest::ReadText(home.Root() + "/hopline.log"); }
  std::string Setting(const wchar_t* key) { return ToNarrow(settings.ReadSetting(key)); }

  hixtest::TempHome home;
  SenderSettings settings;
  Logger logger;
  std::string logPath;
  ProfileRecord profile;
  plat::hopline::ScriptedHoplineBackend wifi;
  RecordingOwner owner;
  RecordingNetwork network;
  std::unique_ptr<hixtest::Lent<plat::hopline::HoplineBackend>> lent;  // ends before wifi
};

struct PathCase {
  const char* why;
  const char* script;       // added to the world
  bool quick;               // the profile path
  const char* profileSsid;  // and its key
  const char* profileKey;
  const char* storedName;   // DeviceNameByTeskCipher / WifiKeyByTeskCipher
  const char* storedKey;
  int listChoice;           // page 1: row, -1 none, -2 cancelled
  const char* keyText;      // page 4: text; nullptr: cancelled
  int32_t result;
  const char* join;         // the scripted join line, "" for none
  const char* ssidAfter;    // the profile's SSID afterwards
  const char* waits;        // the network steps, joined by ","
};

class QlzcPaths : public QlzcTest, public ::testing::WithParamInterface<PathCase> {};

TEST_P(QlzcPaths, ResultJoinAndWaits) {
  const PathCase& c = GetParam();
  UseWorld(c.script);
  profile.SSID = ToWide(c.profileSsid);
  profile.WPAKey = ToWide(c.profileKey);
  settings.StoreReceiverWifiKey(ToWide(c.storedName), c.storedKey);
  owner.listOk = c.listChoice != -2;
  owner.listChoice = c.listChoice < 0 ? -1 : c.listChoice;
  owner.keyOk = c.keyText != nullptr;
  owner.keyText = c.keyText != nullptr ? c.keyText : "";
  network.adapterValid = std::string(c.script).find("nodhcp") == std::string::npos;

  EXPECT_EQ(Run(c.quick), c.result);
  const std::string log = HoplineLog();
  if (*c.join == '\0') {
    EXPECT_EQ(log.find("join "), std::string::npos) << log;
  } else {
    EXPECT_NE(log.find(c.join), std::string::npos) << log;
  }
  EXPECT_EQ(ToNarrow(profile.SSID), c.ssidAfter);
  std::string steps;
  for (const auto& s : network.steps) steps += (steps.empty() ? "" : ",") + s;
  EXPECT_EQ(steps, c.waits);
}

const std::string kFixedWait = "valid wlan0,sleep 13000";
const std::string kChangeWait =
    "valid wlan0,notify,change 13000,lan,sleep 1000,lan,sleep 1000,lan,sleep 1999";

INSTANTIATE_TEST_SUITE_P(
    Table, QlzcPaths,
    ::testing::Values(
        // The PC is on the profile's network already: nothing is joined.
        PathCase{"AlreadyJoined", "", true, "Home", "", "", "", -1, "", QLZC_DONE, "", "Home", ""},
        // The profile's network is out of range: its SSID is forgotten.
        PathCase{"OutOfRange", "", true, "Nowhere", "k", "", "", -1, "", QLZC_DONE, "", "", ""},
        // The receiver's handed-over key wins over the one the system keeps.
        PathCase{"StoredKeyUsed", "", true, "Norvu-TV-1234", "profile-key-99", "Norvu-TV-1234", "stored-key-1", -1,
                 "", QLZC_DONE, "join wlan0|Norvu-TV-1234|key:12|auth:7 -> 1", "Norvu-TV-1234",
                 kFixedWait.c_str()},
        // Else the system's key, else the profile's.
        PathCase{"SystemKey", "", true, "Norvu-TV-1234", "profile-key-99", "Other", "stored-key-1", -1, "",
                 QLZC_DONE, "join wlan0|Norvu-TV-1234|key:6|auth:7 -> 1", "Norvu-TV-1234", kFixedWait.c_str()},
        PathCase{"ProfileKey", "", true, "Lab", "profile-key-99", "", "", -1, "", QLZC_DONE,
                 "join wlan0|Lab|key:14|auth:4 -> 1", "Lab", kFixedWait.c_str()},
        PathCase{"OpenNetworkNoKey", "", true, "Cafe", "profile-key-99", "", "", -1, "", QLZC_DONE,
                 "join wlan0|Cafe|key:0|auth:1 -> 1", "Cafe", kFixedWait.c_str()},
        // The list path. Shown order: Norvu-TV-1234 (80), Lab (80, scanned later: first), Home, Cafe.
        PathCase{"ListCancelled", "", false, "", "", "", "", -2, "", QLZC_DONE, "", "", ""},
        PathCase{"ChosenIsTheStartNetwork", "", false, "", "", "", "", 2, "", QLZC_DONE, "", "Home", ""},
        PathCase{"KeptKeyMark", "", false, "", "", "", "", 1, "********", QLZC_DONE,
                 "join wlan0|Norvu-TV-1234|key:6|auth:7 -> 1", "Norvu-TV-1234", kFixedWait.c_str()},
        PathCase{"TypedKey", "", false, "", "", "", "", 1, "typed-key-123", QLZC_DONE,
                 "join wlan0|Norvu-TV-1234|key:13|auth:7 -> 1", "Norvu-TV-1234", kFixedWait.c_str()},
        PathCase{"KeyPageCancelled", "", false, "", "", "", "", 1, nullptr, QLZC_KEY_CANCELLED, "", "", ""},
        PathCase{"OpenFromTheList", "", false, "", "", "", "", 3, nullptr, QLZC_DONE,
                 "join wlan0|Cafe|key:0|auth:1 -> 1", "Cafe", kFixedWait.c_str()},
        // A join that started nothing: no waiting at all; a failed one: 50005.
        PathCase{"JoinZeroNoWait", "join Cafe|0\n", false, "", "", "", "", 3, nullptr, QLZC_DONE,
                 "join wlan0|Cafe|key:0|auth:1 -> 0", "Cafe", "valid wlan0"},
        PathCase{"JoinFailed", "join Cafe|-7\n", false, "", "", "", "", 3, nullptr, QLZC_JOIN_FAILED,
                 "join wlan0|Cafe|key:0|auth:1 -> -7", "Cafe", "valid wlan0"},
        // An adapter with a DHCP server: wait for its address, then for the LAN.
        PathCase{"AddressChangeWait", "# nodhcp\n", false, "", "", "", "", 3, nullptr, QLZC_DONE,
                 "join wlan0|Cafe|key:0|auth:1 -> 1", "Cafe", kChangeWait.c_str()},
        // Not managed, no service, a failed query, nothing in range.
        PathCase{"NotManaged", "windows-setting 0\n", false, "", "", "", "", -1, "", QLZC_NOT_MANAGED, "", "", ""},
        PathCase{"NoService", "service -1\n", false, "", "", "", "", -1, "", QLZC_NOT_MANAGED, "", "", ""},
        PathCase{"QueryFailed", "windows-setting -1\n", false, "", "", "", "", -1, "", QLZC_DONE, "", "", ""}),
    [](const ::testing::TestParamInfo<PathCase>& i) { return std::string(i.param.why); });

TEST_F(QlzcTest, NothingInRangeEndsAtOnce) {
  ASSERT_TRUE(wifi.LoadText("current Home\n"));
  Lend();
  EXPECT_EQ(Run(false), QLZC_DONE);
  EXPECT_TRUE(owner.listPages.empty());
}

TEST_F(QlzcTest, PagesGetTheSortedListTheFilterAndTheKeyKind) {
  UseWorld("");
  owner.listChoice = 1;
  owner.keepPrefill = true;
  settings.StoreReceiverWifiKey(L"Lab", "receivers-key");
  EXPECT_EQ(Run(false), QLZC_DONE);
  ASSERT_EQ(owner.listPages.size(), 1u);
  const auto& page = owner.listPages[0];
  std::vector<std::string> names;
  for (const SAPInfo& e : page.entries) names.emplace_back(e.name);
  // Of the two at 80 the later-scanned comes first.
  EXPECT_EQ(names, (std::vector<std::string>{"Lab", "Norvu-TV-1234", "Home", "Cafe"}));
  EXPECT_EQ(page.filter, L"Norvu;Dupleto");
  EXPECT_NE(page.hopline, nullptr);
  ASSERT_EQ(owner.keyPages.size(), 1u);
  // The receiver's network is WPA2 (auth 7): key kind 6.
  EXPECT_EQ(owner.keyPages[0].subtitle, "Norvu-TV-1234");
  EXPECT_EQ(owner.keyPages[0].keyKind, 6);
  EXPECT_EQ(owner.keyPages[0].prefill, "********") << "the system keeps a key for it";
  // The handed-over key and name are kept: the join was not of the stored name.
  EXPECT_EQ(Setting(L"DeviceNameByTeskCipher"), "Lab");

  RecordingOwner second;
  second.listChoice = 0;
  second.keepPrefill = true;
  QlzcJob job = Job(false);
  job.owner = &second;
  CHopline h;
  StopSignal stop;
  EXPECT_EQ(RunQlzcSteps(job, h, stop), QLZC_DONE);
  // Lab is WPA (auth 4): key kind 3; its name is the stored name: the stored key is prefilled.
  ASSERT_EQ(second.keyPages.size(), 1u);
  EXPECT_EQ(second.keyPages[0].keyKind, 3);
  EXPECT_EQ(second.keyPages[0].prefill, "receivers-key");
  EXPECT_NE(HoplineLog().find("join wlan0|Lab|key:13|auth:4 -> 1"), std::string::npos) << HoplineLog();
  // The stored key was used: both are emptied.
  EXPECT_EQ(Setting(L"DeviceNameByTeskCipher"), "");
  EXPECT_EQ(Setting(L"WifiKeyByTeskCipher"), "");
  // No key reached the log.
  const std::string log = hixtest::ReadText(logPath) + HoplineLog();
  for (const char* key : {"receivers-key", "winkey", "home-pass"}) EXPECT_EQ(log.find(key), std::string::npos) << key;
}

TEST_F(QlzcTest, TheFirstJoinRecordsTheNetworkBeforeAndConfigparserReadsIt) {
  UseWorld("");
  profile.SSID = L"Norvu-TV-1234";
  profile.WPAKey = L"profile-key-99";
  settings.StoreReceiverWifiKey(L"Someone", "handed-over");
  EXPECT_EQ(Run(true), QLZC_DONE);
  EXPECT_EQ(ToNarrow(profile.WPAKey), "winkey") << "the key that worked goes into the profile";
  // A second join keeps what the first recorded.
  profile.SSID = L"Cafe";
  EXPECT_EQ(Run(true), QLZC_DONE);
  const char* check = R"(
import configparser, sys
c = configparser.ConfigParser(interpolation=None, strict=True)
c.optionxform = str
with open(sys.argv[1], encoding='utf-8') as f: c.read_file(f)
s = c['Dupleto_Sender']
want = {'isQLZCFlag': '1', 'isRestore': '1', 'oldAPName': 'wlan0', 'oldNTName': 'Home', 'SelectAPName': 'Cafe',
        'DeviceNameByTeskCipher': 'Someone'}
bad = [k for k, v in want.items() if s.get(k) != v]
bad += [] if s['WifiKeyByTeskCipher'].startswith('hixdp1:') else ['WifiKeyByTeskCipher stored in the clear']
print(bad)
sys.exit(0 if not bad else 3)
)";
  EXPECT_EQ(hixtest::RunPython(check, {ToNarrow(settings.SettingsPath())}), 0)
      << hixtest::ReadText(ToNarrow(settings.SettingsPath()));
}

TEST_F(QlzcTest, RunnerEndsOnAListWithoutAChoiceAndExitStillWorks) {
  UseWorld("");
  QlzcRunner runner(&logger);
  std::atomic<int> wakes{0};
  runner.Begin(Job(false), [&] { ++wakes; });
  EXPECT_TRUE(runner.JoinRunning());
  ASSERT_TRUE(runner.WaitDone(10000));
  EXPECT_TRUE(WaitUntil([&] { return wakes.load() == 1; }, 10000)) << "the UI thread's wait is woken";
  EXPECT_EQ(runner.End(), QLZC_LIST_NO_CHOICE);
  EXPECT_FALSE(runner.JoinRunning()) << "else the exit is refused for the rest of the run";
  EXPECT_EQ(owner.posted, (std::vector<int32_t>{QLZC_LIST_NO_CHOICE}));
  const std::string log = hixtest::ReadText(logPath);
  EXPECT_NE(log.find("Start to QLZC Thread"), std::string::npos) << log;
  EXPECT_NE(log.find("End to QLZC Thread"), std::string::npos) << log;
}

TEST_F(QlzcTest, StopEndsAWorkerThatWaitsOnAPageOrAWait) {
  UseWorld("");
  {
    owner.listAnswers = false;  // page 1 stays open
    QlzcRunner runner;
    runner.Begin(Job(false), nullptr);
    ASSERT_TRUE(WaitUntil([&] { return owner.listShown.load() > 0; }, 10000));
    const auto begin = std::chrono::steady_clock::now();
    runner.Stop();
    EXPECT_LT(std::chrono::steady_clock::now() - begin, std::chrono::seconds(5));
    EXPECT_TRUE(runner.Done());
  }
  {
    network.realSleep = true;  // the 13 s wait after the join
    profile.SSID = L"Cafe";
    QlzcRunner runner;
    runner.Begin(Job(true), nullptr);
    ASSERT_TRUE(WaitUntil([&] { return HoplineLog().find("join") != std::string::npos; }, 10000));
    const auto begin = std::chrono::steady_clock::now();
    runner.Stop();
    EXPECT_LT(std::chrono::steady_clock::now() - begin, std::chrono::seconds(5));
    // A new run after a stopped one starts cleanly.
    network.realSleep = false;
    runner.Begin(Job(true), nullptr);
    ASSERT_TRUE(runner.WaitDone(10000));
    EXPECT_EQ(runner.End(), QLZC_DONE);
  }
}

TEST_F(QlzcTest, ExitRestoresTheNetworkFromBeforeTheFirstJoinAfterTwoRuns) {
  UseWorld("");
  QlzcRunner runner;
  profile.SSID = L"Cafe";
  runner.Begin(Job(true), nullptr);
  ASSERT_TRUE(runner.WaitDone(10000));
  runner.End();
  EXPECT_EQ(wifi.current, "Cafe");
  profile.SSID = L"Lab";
  profile.WPAKey = L"lab-key-123";
  runner.Begin(Job(true), nullptr);  // a new Wi-Fi object for the second run
  ASSERT_TRUE(runner.WaitDone(10000));
  runner.End();
  EXPECT_EQ(wifi.current, "Lab");
  EXPECT_NE(runner.Hopline(), nullptr);
  EXPECT_TRUE(RestoreQlzcWifi(settings, runner.Hopline()));
  EXPECT_EQ(wifi.current, "Home");
  EXPECT_EQ(Setting(L"isQLZCFlag"), "0");
  EXPECT_FALSE(RestoreQlzcWifi(settings, runner.Hopline())) << "restored once";
}

TEST(QlzcRules, KeyKindAndAdapterCheck) {
  const std::pair<int, int> kinds[] = {{1, 0}, {2, 0}, {3, 3}, {4, 3}, {5, 3}, {6, 6}, {7, 6}, {8, 0}, {-2, 0}};
  for (const auto& k : kinds) EXPECT_EQ(NetworkSecurityKeyKind(k.first), k.second) << k.first;

  auto dhcp = [](const std::string& name) { return name == "wlan0" ? 1 : name == "wlp2s0" ? 0 : -1; };
  const std::vector<std::string> names = {"eth0", "wlp2s0", "wlan0"};
  struct Case {
    const char* adapter;
    bool read;
    bool valid;
  } cases[] = {
      {"wlan0", true, false},   // a DHCP server gave the address: wait for the change
      {"wlp2s0", true, true},   // none known: the fixed wait
      {"wlp2s1", true, true},   // the first four bytes pick wlp2s0
      {"usb0", true, true},     // no such adapter
      {"eth", true, true},      // "eth" and "eth0" differ within four bytes
      {"wlan0", false, false},  // the list could not be read
  };
  for (const Case& c : cases) {
    EXPECT_EQ(AdapterAddressValid(c.adapter, c.read, names, dhcp), c.valid) << c.adapter;
  }
}

}  // namespace
