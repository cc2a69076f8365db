// The access-point layer on NetworkManager, against python3-dbusmock's
// NetworkManager template on a private bus of the test's own
// (NetworkManagerMock.h fills the template's gaps).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "NetworkManagerMock.h"
#include "platform/hopline/Hopline.h"
#include "platform/hopline/NetworkManager.h"

namespace {

using namespace hixtest;

class NetworkManagerTest : public ::testing::Test, public NmMock {
 protected:
  void SetUp() override {
    std::string error;
    ASSERT_TRUE(Start(&error)) << error;
    InstallBackend();
  }
  void TearDown() override { RemoveBackend(); }
};

TEST_F(NetworkManagerTest, ServiceAndManagementFollowTheDaemonAndTheDevice) {
  CHopline h;
  EXPECT_EQ(h.GetWZCServiceStatus(), 0);
  EXPECT_GT(h.GetWZCServiceWindowsSetting(0), 0);
  // A device that NetworkManager leaves alone is not managed.
  SetProperty(device, kDeviceIface, "Managed", g_variant_new_boolean(FALSE));
  EXPECT_EQ(h.GetWZCServiceWindowsSetting(0), 0);
  SetProperty(device, kDeviceIface, "Managed", g_variant_new_boolean(TRUE));
  // The radio switched off is an error of the query, not "unmanaged".
  SetProperty(kManager, kNm, "WirelessEnabled", g_variant_new_boolean(FALSE));
  EXPECT_LT(h.GetWZCServiceWindowsSetting(0), 0);
  // Without the daemon there is no service at all.
  bus.StopMock(0);
  EXPECT_LT(h.GetWZCServiceStatus(), 0);
  EXPECT_LT(h.GetWZCServiceWindowsSetting(0), 0);
}

TEST_F(NetworkManagerTest, ScanListsOneEntryPerNetworkWithItsSecurity) {
  AddAp("ap_open", "Cafe Open", 2437, 40, 0, 0, false);
  AddAp("ap_wpa2", "Norvu-TV-1234", 2462, 80, 0, kPairCcmp | kGroupCcmp | kPsk, true);
  AddAp("ap_wpa2b", "Norvu-TV-1234", 5180, 35, 0, kPairCcmp | kGroupCcmp | kPsk, true);  // same network, weaker
  AddAp("ap_wpa", "OldRouter", 2412, 55, kPairTkip | kGroupTkip | kPsk, 0, true);
  AddAp("ap_wep", "Attic", 2484, 55, 0, 0, true);
  AddAp("ap_corp", "Office", 5745, 70, 0, kPairCcmp | kGroupCcmp | k8021x, true);

  CHopline h;
  APList list;
  ASSERT_EQ(h.ListAP(list, 1), 5);
  // The scan waited for the device's report of a finished scan.
  EXPECT_EQ(CallsNamed(device.c_str(), "RequestScan").size(), 1u);

  struct Row {
    const char* ssid;
    int signal, secured, auth, cipher, channel;
  } rows[] = {
      {"Cafe Open", 40, 0, 1, 0, 6},       // open
      {"Norvu-TV-1234", 80, 1, 7, 4, 11},  // WPA2 personal, AES; the stronger of its two access points
      {"OldRouter", 55, 1, 4, 2, 1},       // WPA personal, TKIP
      {"Attic", 55, 1, 1, 0x101, 14},      // WEP: privacy without WPA
      {"Office", 70, 1, 6, 4, 149},        // WPA2 enterprise: listed, not joined
  };
  ASSERT_EQ(list.GetCount(), 5);
  for (int i = 0; i < 5; ++i) {
    SAPInfo info;
    ASSERT_TRUE(list.GetAt(i, info));
    const Row& r = rows[i];
    EXPECT_STREQ(info.name, r.ssid);
    EXPECT_STREQ(info.secondName, "wlan0") << r.ssid;
    EXPECT_EQ(info.signal, r.signal) << r.ssid;
    EXPECT_EQ(info.secured, r.secured) << r.ssid;
    EXPECT_EQ(info.auth, r.auth) << r.ssid;
    EXPECT_EQ(info.cipher, r.cipher) << r.ssid;
    EXPECT_EQ(info.channel, r.channel) << r.ssid;
    // The queries after a scan answer from it without scanning again.
    EXPECT_EQ(h.GetAvailableNetworkAuth("wlan0", r.ssid), r.auth) << r.ssid;
    EXPECT_EQ(h.GetAvailableNetworkCipher("wlan0", r.ssid), r.cipher) << r.ssid;
    EXPECT_EQ(h.GetAvailableNetworkChannel("wlan0", r.ssid), r.channel) << r.ssid;
  }
  EXPECT_EQ(CallsNamed(device.c_str(), "RequestScan").size(), 1u);
  EXPECT_EQ(h.GetAvailableNetworkAuth("wlan1", "Attic"), HOPLINE_ERR_NOT_FOUND);
  EXPECT_EQ(h.Hopline("wlan0", "Office", "secret", 6), HOPLINE_ERR_UNSUPPORTED);
}

TEST_F(NetworkManagerTest, JoinAddsAConnectionOfOurOwnAndRestoreBringsBackTheOneBefore) {
  AddAp("ap_home", "Home", 2412, 60, 0, kPairCcmp | kPsk, true);
  AddAp("ap_rx", "Norvu-TV-1234", 2462, 80, 0, kPairCcmp | kPsk, true);
  const std::string home = AddSavedConnection("Home", "Home", "home-pass-1");
  Call(kManager, kNm, "ActivateConnection", g_variant_new("(ooo)", home.c_str(), device.c_str(), "/"));
  {
    CHopline h;
    EXPECT_EQ(h.GetCurrrentHoplineName(), "Home");
    EXPECT_EQ(h.GetWEPKey("wlan0", "Home"), "home-pass-1");  // the key NetworkManager keeps
    EXPECT_EQ(h.GetWEPKey("wlan0", "Norvu-TV-1234"), "");
    EXPECT_EQ(h.Hopline("wlan0", "Norvu-TV-1234", "", 7), HOPLINE_ERR_BAD_KEY);  // secured, no key known
    ASSERT_EQ(h.Hopline("wlan0", "Norvu-TV-1234", "rx-key-123", 7), 1);
    EXPECT_EQ(h.m_strHoplineName, "Norvu-TV-1234");
    EXPECT_EQ(h.GetCurrrentHoplineName(), "Norvu-TV-1234");
  }
  const auto added = CallsNamed(kManager, "AddAndActivateConnection");
  ASSERT_EQ(added.size(), 1u);
  const std::string& a = added[0].args;
  for (const char* part : {"'id': <'Norvu-TV-1234'>", "'key-mgmt': <'wpa-psk'>", "'psk': <'rx-key-123'>",
                           "'psk-flags': <uint32 0>", "'permissions': <['user:", "'norvu-tv-sender.fixed-profile'",
                           "'autoconnect': <false>", "'ssid': <[byte 0x4e, 0x6f"}) {
    EXPECT_NE(a.find(part), std::string::npos) << part << " in " << a;
  }
  // A later run with a new object joins again; the restore still goes to the network before the first join.
  CHopline second;
  ASSERT_EQ(second.Hopline("wlan0", "Norvu-TV-1234", "rx-key-123", 7), 1);
  EXPECT_EQ(CallsNamed(kManager, "AddAndActivateConnection").size(), 1u) << "our own connection with that key is reused";
  EXPECT_GT(second.RestoreService(), 0);
  EXPECT_EQ(second.GetCurrrentHoplineName(), "Home");
  const auto activations = CallsNamed(kManager, "ActivateConnection");
  ASSERT_FALSE(activations.empty());
  EXPECT_NE(activations.back().args.find("'" + home + "'"), std::string::npos) << activations.back().args;
  EXPECT_EQ(second.RestoreService(), 0) << "restored once";
}

TEST_F(NetworkManagerTest, ASavedConnectionIsReusedWhenItsKeyFitsOrNoKeyIsGiven) {
  AddAp("ap_rx", "Lab", 2437, 70, 0, kPairCcmp | kPsk, true);
  const std::string saved = AddSavedConnection("Lab", "Lab", "lab-pass-99");
  CHopline h;
  ASSERT_EQ(h.Hopline("wlan0", "Lab", "lab-pass-99", 7), 1);
  ASSERT_EQ(h.Hopline("wlan0", "Lab", "", 7), 1);  // NetworkManager has the key
  EXPECT_TRUE(CallsNamed(kManager, "AddAndActivateConnection").empty());
  const auto activations = CallsNamed(kManager, "ActivateConnection");
  ASSERT_EQ(activations.size(), 2u);
  EXPECT_NE(activations[0].args.find("'" + saved + "'"), std::string::npos) << activations[0].args;
  // Another key: one of our own, the user's connection stays as it was.
  ASSERT_EQ(h.Hopline("wlan0", "Lab", "other-pass-1", 7), 1);
  EXPECT_EQ(CallsNamed(kManager, "AddAndActivateConnection").size(), 1u);
  EXPECT_TRUE(HasConnection(saved));
}

TEST_F(NetworkManagerTest, WepAndOpenNetworksJoinWithTheirOwnSettings) {
  AddAp("ap_wep", "Attic", 2412, 50, 0, 0, true);
  AddAp("ap_open", "Cafe", 2437, 50, 0, 0, false);
  CHopline h;
  ASSERT_EQ(h.Hopline("wlan0", "Attic", "0123456789", 1), 1);
  ASSERT_EQ(h.Hopline("wlan0", "Cafe", "", 1), 1);
  const auto added = CallsNamed(kManager, "AddAndActivateConnection");
  ASSERT_EQ(added.size(), 2u);
  EXPECT_NE(added[0].args.find("'key-mgmt': <'none'>"), std::string::npos) << added[0].args;
  EXPECT_NE(added[0].args.find("'wep-key0': <'0123456789'>"), std::string::npos) << added[0].args;
  EXPECT_EQ(added[1].args.find("802-11-wireless-security"), std::string::npos) << added[1].args;
}

TEST_F(NetworkManagerTest, RestoreWithoutAnEarlierNetworkDisconnectsTheDevice) {
  AddAp("ap_rx", "Norvu-TV-1234", 2462, 80, 0, kPairCcmp | kPsk, true);
  CHopline h;
  EXPECT_EQ(h.GetCurrrentHoplineName(), "");
  ASSERT_EQ(h.Hopline("wlan0", "Norvu-TV-1234", "rx-key-123", 7), 1);
  EXPECT_GT(h.RestoreService(), 0);
  EXPECT_EQ(CallsNamed(device.c_str(), "Disconnect").size(), 1u);
  EXPECT_EQ(h.GetCurrrentHoplineName(), "");
}

TEST_F(NetworkManagerTest, OnlyOurOwnFixedProfileIsDeleted) {
  AddAp("ap_rx", "Norvu-TV-1234", 2462, 80, 0, kPairCcmp | kPsk, true);
  const std::string users = AddSavedConnection("Norvu-TV-1234", "Norvu-TV-1234", "users-own-key");
  CHopline h;
  ASSERT_EQ(h.Hopline("wlan0", "Norvu-TV-1234", "rx-key-123", 7), 1);
  const std::string key = plat::hopline::DefaultFixProfileKey();
  EXPECT_EQ(h.DeleteFixProfile("Norvu-TV-1234", key), 1);
  EXPECT_EQ(h.DeleteFixProfile("Norvu-TV-1234", key), 0);
  EXPECT_TRUE(HasConnection(users)) << "the user's connection of the same name stays";
  const auto added = CallsNamed(kManager, "AddAndActivateConnection");
  ASSERT_EQ(added.size(), 1u);
}

TEST_F(NetworkManagerTest, AdapterDhcpFollowsTheDevicesDhcp4Config) {
  EXPECT_EQ(plat::hopline::AdapterDhcpServerKnown("wlan0"), 0);
  SetProperty(device, kDeviceIface, "Dhcp4Config", g_variant_new_object_path("/org/freedesktop/NetworkManager/DHCP4Config/1"));
  EXPECT_EQ(plat::hopline::AdapterDhcpServerKnown("wlan0"), 1);
  EXPECT_LT(plat::hopline::AdapterDhcpServerKnown("eth9"), 0);
}

TEST_F(NetworkManagerTest, ARefusedSecretReadsAsNoKey) {
  AddAp("ap_home", "Home", 2412, 60, 0, kPairCcmp | kPsk, true);
  const std::string home = AddSavedConnection("Home", "Home", "home-pass-1");
  ASSERT_TRUE(bus.AddMethods(kNm, home.c_str(), "org.freedesktop.NetworkManager.Settings.Connection",
                             {{"GetSecrets", "s", "a{sa{sv}}",
                               "raise dbus.exceptions.DBusException('not allowed', "
                               "name='org.freedesktop.NetworkManager.Settings.PermissionDenied')"}}));
  CHopline h;
  EXPECT_EQ(h.GetWEPKey("wlan0", "Home"), "");
}

TEST(NetworkManagerTable, SecurityFlagsAndChannels) {
  struct Case {
    uint32_t flags, wpa, rsn;
    bool secured;
    int auth, cipher;
    const char* keyMgmt;
    bool joinable;
  } cases[] = {
      {0, 0, 0, false, 1, 0, "", true},                             // open
      {1, 0, 0, true, 1, 0x101, "none", true},                      // WEP
      {1, kPairTkip | kPsk, 0, true, 4, 2, "wpa-psk", true},        // WPA TKIP
      {1, kPairCcmp | kPsk, 0, true, 4, 4, "wpa-psk", true},        // WPA AES
      {1, 0, kPairTkip | kPsk, true, 7, 2, "wpa-psk", true},        // WPA2 TKIP
      {1, kPairTkip | kPsk, kPairCcmp | kPsk, true, 7, 4, "wpa-psk", true},  // mixed: RSN wins
      {1, 0, kPairCcmp | 0x400, true, 7, 4, "sae", true},           // WPA3 personal
      {1, 0, kPairCcmp | k8021x, true, 6, 4, "", false},            // WPA2 enterprise
      {1, kPairTkip | k8021x, 0, true, 3, 2, "", false},            // WPA enterprise
  };
  for (const Case& c : cases) {
    auto s = plat::hopline::ClassifyAccessPoint(c.flags, c.wpa, c.rsn);
    EXPECT_EQ(s.secured, c.secured) << c.wpa << "/" << c.rsn;
    EXPECT_EQ(s.auth, c.auth) << c.wpa << "/" << c.rsn;
    EXPECT_EQ(s.cipher, c.cipher) << c.wpa << "/" << c.rsn;
    EXPECT_STREQ(s.keyMgmt, c.keyMgmt) << c.wpa << "/" << c.rsn;
    EXPECT_EQ(s.joinable, c.joinable) << c.wpa << "/" << c.rsn;
  }
  const std::pair<uint32_t, int> channels[] = {{2412, 1}, {2472, 13}, {2484, 14}, {5180, 36},
                                               {5825, 165}, {5955, 1}, {900, 0}, {0, 0}};
  for (const auto& c : channels) EXPECT_EQ(plat::hopline::ChannelFromFrequency(c.first), c.second) << c.first;
}

}  // namespace
