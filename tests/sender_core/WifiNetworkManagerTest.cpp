// Wi-Fi auto-connect over the NetworkManager backend, against python3-dbusmock
// on a private bus: an unmanaged adapter, and a quick-connect join whose key
// travels only in the D-Bus call, with the restore at exit.
#include <gtest/gtest.h>

#include "../platform_win/TempHome.h"
#include "Logger.h"
#include "NetworkManagerMock.h"
#include "SenderSettings.h"
#include "WifiAutoConnect.h"
#include "platform/hopline/NetworkManager.h"
#include "platform/win/Text.h"

using plat::win::ToNarrow;

using namespace hixtest;
using namespace sender;

namespace {

// The waits after a join, answered at once.
class QuickNetwork : public QlzcNetwork {
 public:
  bool IsAdapterAddressValid(const std::string&) override { return true; }
  int StartAddressChangeWait() override { return 0; }
  int WaitAddressChange(int, StopSignal&) override { return 1; }
  bool IsLanConnected() override { return true; }
  bool Sleep(int, StopSignal&) override { return true; }
};

class NoPages : public QlzcOwner {
 public:
  void ShowAccessPointList(const AccessPointListPage&, std::shared_ptr<PageReply<AccessPointListAnswer>> r) override {
    r->Set({});
  }
  void ShowNetworkSecurity(const NetworkSecurityPage&, std::shared_ptr<PageReply<NetworkSecurityAnswer>> r) override {
    r->Set({});
  }
  void PostQlzcResult(int32_t) override {}
};

class WifiOnNetworkManager : public ::testing::Test, public NmMock {
 protected:
  void SetUp() override {
    std::string error;
    ASSERT_TRUE(Start(&error)) << error;
    InstallBackend();
    WriteText(home.Data() + "/Norvu_TV_Sender/Dupleto_Sender.ini", "[Dupleto_Sender]\n");
    ASSERT_TRUE(settings.LoadSettings());
    logPath = home.Root() + "/app.log";
    logger.Open(logPath.c_str(), 700, false);
    settings.SetLogger(&logger);
  }
  void TearDown() override { RemoveBackend(); }
  QlzcJob Job() {
    QlzcJob j;
    j.settings = &settings;
    j.profile = &profile;
    j.quickConnect = true;
    j.owner = &pages;
    j.network = &network;
    return j;
  }

  TempHome home;
  SenderSettings settings;
  Logger logger;
  std::string logPath;
  ProfileRecord profile;
  QuickNetwork network;
  NoPages pages;
};

TEST_F(WifiOnNetworkManager, AnUnmanagedAdapterGives50006) {
  AddAp("ap_rx", "Norvu-TV-1234", 2462, 80, 0, kPairCcmp | kPsk, true);
  SetProperty(device, kDeviceIface, "Managed", g_variant_new_boolean(FALSE));
  profile.SSID = L"Norvu-TV-1234";
  QlzcRunner runner(&logger);
  runner.Begin(Job(), nullptr);
  ASSERT_TRUE(runner.WaitDone(20000));
  EXPECT_EQ(runner.End(), QLZC_NOT_MANAGED);
  EXPECT_TRUE(CallsNamed(kManager, "AddAndActivateConnection").empty());
}

TEST_F(WifiOnNetworkManager, QuickConnectJoinsAndTheExitRestores) {
  AddAp("ap_home", "Home", 2412, 60, 0, kPairCcmp | kPsk, true);
  AddAp("ap_rx", "Norvu-TV-1234", 2462, 80, 0, kPairCcmp | kPsk, true);
  const std::string home = AddSavedConnection("Home", "Home", "home-pass-1");
  Call(kManager, kNm, "ActivateConnection", g_variant_new("(ooo)", home.c_str(), device.c_str(), "/"));
  profile.SSID = L"Norvu-TV-1234";
  profile.WPAKey = L"receiver-key-77";
  QlzcRunner runner(&logger);
  runner.Begin(Job(), nullptr);
  ASSERT_TRUE(runner.WaitDone(20000));
  EXPECT_EQ(runner.End(), QLZC_DONE);
  const auto added = CallsNamed(kManager, "AddAndActivateConnection");
  ASSERT_EQ(added.size(), 1u);
  EXPECT_NE(added[0].args.find("'psk': <'receiver-key-77'>"), std::string::npos) << added[0].args;
  EXPECT_NE(added[0].args.find("'key-mgmt': <'wpa-psk'>"), std::string::npos) << added[0].args;
  EXPECT_EQ(ToNarrow(settings.ReadSetting(L"oldNTName")), "Home");
  EXPECT_EQ(ToNarrow(settings.ReadSetting(L"oldAPName")), "wlan0");

  EXPECT_TRUE(RestoreQlzcWifi(settings, runner.Hopline()));
  CHopline h;
  EXPECT_EQ(h.GetCurrrentHoplineName(), "Home");
  for (const std::string& file : {logPath, ToNarrow(settings.SettingsPath())}) {
    EXPECT_EQ(ReadText(file).find("receiver-key-77"), std::string::npos) << file;
  }
}

}  // namespace
