// The firewall set-up over scripted firewall managers: which set-up each
// Windows version gets, every output line, and the port mappings' targets.
#include <gtest/gtest.h>

#include "Firewall.h"
#include "Lent.h"
#include "StdoutCapture.h"
#include "WindowsVersion.h"
#include "platform/win/OsVersion.h"

using plat::firewall::ScriptedFirewallBackend;
using hixtest::CaptureStdout;
using hixtest::Repeat;

using hixtest::WindowsVersion;

namespace {

class ScriptedFirewall : public ::testing::Test {
 protected:
  void SetUp() override { previous = plat::firewall::SetFirewallBackend(owned); }
  void TearDown() override {
    plat::firewall::SetFirewallBackend(previous);
    plat::win::ClearOsVersionOverride();
  }
  std::string Run(const plat::win::OsVersionInfo& v, int* result = nullptr) {
    plat::win::SetOsVersionOverride(v);
    int r = -1;
    std::string out = CaptureStdout([&] { r = sender::SetupFirewall(); });
    if (result != nullptr) *result = r;
    return out;
  }
  std::shared_ptr<ScriptedFirewallBackend> owned = std::make_shared<ScriptedFirewallBackend>();
  ScriptedFirewallBackend& fw = *owned;
  std::shared_ptr<plat::firewall::FirewallBackend> previous;
  const std::string path = sender::RunningProgramPath();
};

}  // namespace

TEST_F(ScriptedFirewall, EachVersionGetsItsSetUp) {
  const std::string added = "Authorized application " + path + " is disabled in the firewall.\n" +
                            "Authorized application " + path + " is now enabled in the firewall.\n";
  const std::string mapped = "failed to find a valid connection!\r\n";  // no connection scripted
  struct Row {
    plat::win::OsVersionInfo version;
    int result;
    std::string out;
    const char* why;
  } rows[] = {
      {WindowsVersion(6, 1, L"Service Pack 1"), 1, added, "7 registers the program"},
      {WindowsVersion(6, 0), 1, added, "Vista too"},
      {WindowsVersion(5, 1, L"Service Pack 2"), 1, added, "XP SP2 has an application list"},
      {WindowsVersion(5, 1, L"Service Pack 3"), 1, added, "so has SP3"},
      {WindowsVersion(5, 1, L""), 1, added, "and XP without a service pack"},
      {WindowsVersion(5, 1, L"service pack 1"), 1, added, "the text is compared with its case"},
      {WindowsVersion(5, 1, L"Service Pack 1"), 1, mapped, "XP SP1 maps ports instead"},
      {WindowsVersion(5, 0), 0, "", "2000 gets nothing"},
      {WindowsVersion(5, 2, L"Service Pack 2"), 0, "", "nor Server 2003"},
      {WindowsVersion(6, 2), 0, "", "nor 8"},
      {WindowsVersion(10, 0), 0, "", "nor later ones"},
  };
  for (const Row& r : rows) {
    fw.app = ScriptedFirewallBackend::App::kMissing;
    fw.records.clear();
    int result = -1;
    EXPECT_EQ(Run(r.version, &result), r.out) << r.why;
    EXPECT_EQ(result, r.result) << r.why;
    if (r.out == added) {
      EXPECT_EQ(fw.records, std::vector<std::string>{"add-app Showra-Plus " + path}) << r.why;
    } else {
      EXPECT_TRUE(fw.records.empty()) << r.why;
    }
  }
  plat::win::SetOsVersionOverride(std::nullopt);
  EXPECT_EQ(sender::SetupFirewall(), 0) << "an unreadable version gets nothing";
}

TEST_F(ScriptedFirewall, AnEnabledEntryIsLeftADisabledOneIsAdded) {
  fw.app = ScriptedFirewallBackend::App::kEnabled;
  EXPECT_EQ(Run(WindowsVersion(6, 1)), "Authorized application " + path + " is enabled in the firewall.\n");
  EXPECT_TRUE(fw.records.empty());
  fw.app = ScriptedFirewallBackend::App::kDisabled;
  EXPECT_EQ(Run(WindowsVersion(6, 1)), "Authorized application " + path + " is disabled in the firewall.\n" +
                                    "Authorized application " + path + " is now enabled in the firewall.\n");
  EXPECT_EQ(fw.records.size(), 1u);
}

TEST_F(ScriptedFirewall, EachFailingStepPrintsItsLines) {
  const std::string disabled = "Authorized application " + path + " is disabled in the firewall.\n";
  struct Row {
    const char* step;
    uint32_t hr;
    std::string out;
  } rows[] = {
      {"CoInitialize", 0x80004005, "CoInitializeEx failed: 0x80004005\n"},
      {"CoInitialize", 0x80010106, disabled + "Authorized application " + path + " is now enabled in the firewall.\n"},
      {"CreateFirewallManager", 0x80040154,
       "CoCreateInstance failed: 0x80040154\nWindowsFirewallInitialize failed: 0x80040154\n"},
      {"GetLocalPolicy", 0x80070005, "get_LocalPolicy failed: 0x80070005\nWindowsFirewallInitialize failed: 0x80070005\n"},
      {"GetCurrentProfile", 0x80070005,
       "get_CurrentProfile failed: 0x80070005\nWindowsFirewallInitialize failed: 0x80070005\n"},
      {"GetAuthorizedApplications", 0x8000ffff,
       "get_AuthorizedApplications failed: 0x8000ffff\nWindowsFirewallAppIsEnabled failed: 0x8000ffff\n"},
      {"GetApplicationEnabled", 0x80004005,
       "get_Enabled failed: 0x80004005\nWindowsFirewallAppIsEnabled failed: 0x80004005\n"},
      {"FindApplication", 0x80070002, disabled + "Authorized application " + path + " is now enabled in the firewall.\n"},
      {"CreateApplication", 0x80040154, disabled + "CoCreateInstance failed: 0x80040154\nWindowsFirewallAddApp failed: 0x80040154\n"},
      {"PutProcessImageFileName", 0x80070057,
       disabled + "put_ProcessImageFileName failed: 0x80070057\nWindowsFirewallAddApp failed: 0x80070057\n"},
      {"PutName", 0x80070057, disabled + "put_Name failed: 0x80070057\nWindowsFirewallAddApp failed: 0x80070057\n"},
      {"AddApplication", 0x80070005, disabled + "Add failed: 0x80070005\nWindowsFirewallAddApp failed: 0x80070005\n"},
  };
  for (const Row& r : rows) {
    fw.app = ScriptedFirewallBackend::App::kDisabled;
    fw.failures = {{r.step, static_cast<int32_t>(r.hr)}};
    EXPECT_EQ(Run(WindowsVersion(6, 1)), r.out) << r.step;
  }
}

TEST_F(ScriptedFirewall, MappingsTargetEachConnectionsOwnAddress) {
  ASSERT_TRUE(fw.LoadLines({
      "connection hostlan firewalled host-lan on on 10.9.0.1",  // a sharing host: never touched
      "connection eth0 firewalled lan off on 10.20.0.5",
      "mapping eth0 udp 555",
      "mapping eth0 tcp 555",
      "connection wlan0 shared lan on off 192.0.2.17",
      "mapping wlan0 tcp 555",                                 // only the first connection loses it
      "connection plain none lan on on 198.51.100.1",          // neither shared nor firewalled
      "connection off firewalled lan off off 203.0.113.4",     // firewalled, but its configuration says off
      "connection noaddr firewalled lan on on",                // no address of its own
  }));
  std::string out = Run(WindowsVersion(5, 1, L"Service Pack 1"));
  EXPECT_EQ(out, "just deleted a port mapping!\r\n" + Repeat("just enabled port mapping!\r\n", 28) +
                     Repeat("sharing and/or firewall not enabled on this connection", 14) +
                     Repeat("failed to add asymmetric port mapping!\r\n", 14));
  std::vector<std::string> expected = {"delete eth0 tcp 555"};
  for (const char* conn : {"eth0 ", "wlan0 "}) {
    const std::string target = std::string(conn) == "eth0 " ? "10.20.0.5" : "192.0.2.17";
    for (const auto& p : plat::firewall::kSenderPorts) {
      const bool udp = p.protocol == plat::firewall::kProtocolUdp;
      std::string port = std::to_string(p.port);
      expected.push_back("add " + std::string(conn) + (udp ? "udp " : "tcp ") + port + " " + port + " " + target +
                         " Port Mapping (" + (udp ? "UDP:" : "TCP:") + port + ")");
    }
  }
  EXPECT_EQ(fw.records, expected);
}

TEST_F(ScriptedFirewall, PortMappingFailuresPrintTheirLines) {
  struct Row {
    const char* step;
    std::string out;
  } rows[] = {
      {"CreateSharingManager", "failed to create NetSharingManager object\r\n"},
      {"EnumConnections", "failed to get EveryConnectionCollection!\r\nfailed to get EveryConnectionCollection!\r\n"},
      {"GetConnectionProps", "failed to get NetConnectionProps!\r\nfailed to find a valid connection!\r\n"
                             "failed to get NetConnectionProps!\r\n"},
      {"GetSharingConfiguration", "can't make INetSharingConfiguration object!\r\n"
                                  "can't make INetSharingConfiguration object!\r\n"},
      {"EnumPortMappings", "can't get PortMapping collection!\r\n" + Repeat("just enabled port mapping!\r\n", 14)},
      {"AddPortMapping", "just deleted a port mapping!\r\n" + Repeat("failed to add asymmetric port mapping!\r\n", 14)},
  };
  for (const Row& r : rows) {
    ScriptedFirewallBackend local;
    ASSERT_TRUE(local.LoadLines({"connection eth0 firewalled lan off on 10.20.0.5", "mapping eth0 tcp 555"}));
    local.failures = {{r.step, static_cast<int32_t>(0x80004005)}};
    hixtest::Lent<plat::firewall::FirewallBackend> lent(plat::firewall::SetFirewallBackend, &local);
    EXPECT_EQ(Run(WindowsVersion(5, 1, L"Service Pack 1")), r.out) << r.step;
  }
}

TEST_F(ScriptedFirewall, LocalAddressTextIsTheConnectionsOwn) {
  EXPECT_EQ(sender::GetLocalIPv4Text({"eth0", "10.1.2.3"}), "10.1.2.3");
  EXPECT_EQ(sender::GetLocalIPv4Text({"eth0", ""}), "");
  EXPECT_EQ(sender::GetLocalIPv4Text({"eth0", "not an address"}), "");
}
