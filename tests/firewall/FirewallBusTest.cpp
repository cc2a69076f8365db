// The firewall set-up against python3-dbusmock's stand-in for firewalld (its
// documented D-Bus API, methods added with AddMethods) on a private bus, inside
// a network namespace of the test's own whose interfaces are veths it makes.
// The calls firewalld received are read back from the mock.
#include <gtest/gtest.h>

#include <algorithm>

#include "../media_server/RunProgram.h"
#include "Firewall.h"
#include "PrivateBus.h"
#include "StdoutCapture.h"
#include "WindowsVersion.h"
#include "platform/win/OsVersion.h"

using hixtest::CaptureStdout;
using hixtest::PrivateBus;
using hixtest::Repeat;

using hixtest::WindowsVersion;

namespace {

constexpr const char* kFw = "org.fedoraproject.FirewallD1";
constexpr const char* kFwPath = "/org/fedoraproject/FirewallD1";
constexpr const char* kZoneIface = "org.fedoraproject.FirewallD1.zone";

int Ip(std::vector<std::string> args) {
  args.insert(args.begin(), "ip");
  return testutil::Run(args, "/dev/null").exitCode;
}

// The python set literal of the ports that the mock reports open.
std::string OpenSet(const std::vector<std::string>& ports) {
  std::string set = "{''";
  for (const std::string& p : ports) set += ", '" + p + "'";
  return set + "}";
}

class FirewallBus : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // Two connections with addresses of their own (their peers stay down, so
    // they are no connections), and nothing of the machine's.
    ASSERT_EQ(Ip({"link", "add", "fw0", "type", "veth", "peer", "name", "fw0p"}), 0) << "run under tools/in-netns";
    ASSERT_EQ(Ip({"link", "add", "fw1", "type", "veth", "peer", "name", "fw1p"}), 0);
    ASSERT_EQ(Ip({"addr", "add", "10.201.0.1/24", "dev", "fw0"}), 0);
    ASSERT_EQ(Ip({"addr", "add", "10.201.1.1/24", "dev", "fw1"}), 0);
    ASSERT_EQ(Ip({"link", "set", "fw0", "up"}), 0);
    ASSERT_EQ(Ip({"link", "set", "fw1", "up"}), 0);
  }
  void SetUp() override {
    ASSERT_TRUE(bus.Ok());
    plat::firewall::SetFirewallBackend(backend);
  }
  void TearDown() override {
    plat::firewall::SetFirewallBackend(nullptr);
    plat::win::ClearOsVersionOverride();
  }

  // A firewalld whose default zone is "public", fw0 in "work", with these ports open.
  void StartFirewalld(const std::vector<std::string>& open, bool refuse = false) {
    ASSERT_TRUE(bus.StartMock(kFw, {kFw, kFwPath, kFw}));
    const std::string refusal =
        "raise dbus.exceptions.DBusException('refused', name='org.freedesktop.DBus.Error.AccessDenied')";
    auto code = [&](const std::string& c) { return refuse ? refusal : c; };
    std::string error;
    ASSERT_TRUE(bus.AddMethods(kFw, kFwPath, kFw, {{"getDefaultZone", "", "s", code("ret = 'public'")}}, &error))
        << error;
    ASSERT_TRUE(bus.AddMethods(kFw, kFwPath, kZoneIface,
                               {
                                   {"queryPort", "sss", "b", code("ret = args[1] + '/' + args[2] in " + OpenSet(open))},
                                   {"addPort", "sssi", "s", code("ret = args[0]")},
                                   {"removePort", "sss", "s", code("ret = args[0]")},
                                   {"getZoneOfInterface", "s", "s",
                                    code("ret = {'fw0': 'work'}.get(args[0], '')")},
                                   {"getPorts", "s", "aas", code("ret = [['555', 'tcp'], ['555', 'udp']]")},
                               },
                               &error))
        << error;
  }
  std::vector<std::string> Calls(const std::string& method) {
    std::vector<std::string> out;
    for (const auto& c : bus.Calls(kFw, kFwPath)) {
      if (c.method == method) out.push_back(c.args);
    }
    return out;
  }
  std::string Run(const plat::win::OsVersionInfo& v) {
    plat::win::SetOsVersionOverride(v);
    return CaptureStdout([] { sender::SetupFirewall(); });
  }
  static std::vector<std::string> AddCalls(const std::string& zone, const std::vector<std::string>& skip = {}) {
    std::vector<std::string> out;
    for (const auto& p : plat::firewall::kSenderPorts) {
      std::string port = std::to_string(p.port), proto = p.protocol == plat::firewall::kProtocolUdp ? "udp" : "tcp";
      if (std::find(skip.begin(), skip.end(), port + "/" + proto) != skip.end()) continue;
      out.push_back("['" + zone + "', '" + port + "', '" + proto + "', 0]");
    }
    return out;
  }

  PrivateBus bus;
  std::shared_ptr<plat::firewall::FirewallBackend> backend = plat::firewall::MakeFirewalldBackend();
  const std::string path = sender::RunningProgramPath();
};

}  // namespace

TEST_F(FirewallBus, SevenOpensTheFourteenPortsInTheDefaultZone) {
  StartFirewalld({});
  EXPECT_EQ(Run(WindowsVersion(6, 1, L"Service Pack 1")),
            "Authorized application " + path + " is disabled in the firewall.\n" + "Authorized application " + path +
                " is now enabled in the firewall.\n");
  EXPECT_EQ(Calls("queryPort").size(), 14u);
  EXPECT_EQ(Calls("addPort"), AddCalls("public"));
  EXPECT_TRUE(Calls("removePort").empty());
}

TEST_F(FirewallBus, OpenPortsAreLeftAndOnlyTheMissingOnesAdded) {
  std::vector<std::string> all;
  for (const auto& p : plat::firewall::kSenderPorts) {
    all.push_back(std::to_string(p.port) + (p.protocol == plat::firewall::kProtocolUdp ? "/udp" : "/tcp"));
  }
  StartFirewalld(all);
  EXPECT_EQ(Run(WindowsVersion(6, 0)), "Authorized application " + path + " is enabled in the firewall.\n");
  EXPECT_TRUE(Calls("addPort").empty());
  bus.StopMock(0);
  ASSERT_TRUE(bus.WaitOwner(kFw, false));

  const std::vector<std::string> some = {"1047/udp", "1041/tcp", "1050/tcp"};
  StartFirewalld(some);
  Run(WindowsVersion(5, 1, L"Service Pack 2"));
  EXPECT_EQ(Calls("addPort"), AddCalls("public", some));
}

TEST_F(FirewallBus, XpServicePackOneMapsOnEveryInterfacesZoneAndDropsTcp555) {
  StartFirewalld({});
  EXPECT_EQ(Run(WindowsVersion(5, 1, L"Service Pack 1")),
            "just deleted a port mapping!\r\n" + Repeat("just enabled port mapping!\r\n", 28));
  auto adds = Calls("addPort");
  std::vector<std::string> expected = AddCalls("work");
  auto other = AddCalls("");
  expected.insert(expected.end(), other.begin(), other.end());
  std::sort(adds.begin(), adds.end());
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(adds, expected) << "fourteen in fw0's zone, fourteen in fw1's (the default)";
  auto removed = Calls("removePort");
  ASSERT_EQ(removed.size(), 1u);
  EXPECT_NE(removed[0].find("'555', 'tcp'"), std::string::npos) << removed[0];
  EXPECT_TRUE(Calls("queryPort").empty());
}

TEST_F(FirewallBus, OtherSystemsCallNothing) {
  StartFirewalld({});
  for (auto v : {WindowsVersion(5, 0), WindowsVersion(5, 2, L"Service Pack 1"), WindowsVersion(6, 2)}) {
    EXPECT_EQ(Run(v), "");
  }
  EXPECT_TRUE(bus.Calls(kFw, kFwPath).empty());
}

TEST_F(FirewallBus, ARefusingFirewallGivesFailureLinesOnly) {
  StartFirewalld({}, /*refuse=*/true);
  EXPECT_EQ(Run(WindowsVersion(6, 1)),
            "get_CurrentProfile failed: 0x80070005\nWindowsFirewallInitialize failed: 0x80070005\n");
  EXPECT_EQ(Run(WindowsVersion(5, 1, L"Service Pack 1")),
            "can't get PortMapping collection!\r\n" + Repeat("failed to add asymmetric port mapping!\r\n", 28));
}

TEST_F(FirewallBus, WithoutFirewalldThereIsNothingToOpen) {
  EXPECT_EQ(Run(WindowsVersion(6, 1)), "Authorized application " + path + " is enabled in the firewall.\n");
  EXPECT_EQ(Run(WindowsVersion(5, 1, L"Service Pack 1")), "failed to find a valid connection!\r\n");
}
