// The power-scheme manager over scripted power systems (every path, fast) and
// over python3-dbusmock's power-profiles-daemon and logind on a private bus.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>

#include "../platform_win/TempHome.h"
#include "PowerSchemeManager.h"
#include "PrivateBus.h"
#include "platform/power/PowrProf.h"
#include "WindowsVersion.h"
#include "platform/win/OsVersion.h"
#include "platform/win/Profile.h"
#include "platform/win/ShellFolders.h"

using plat::power::ScriptedPowerBackend;

using hixtest::WindowsVersion;

namespace {

const char* const kName = "Norvu TV Sender";

// Writes a scheme into the platform store as an earlier run would have left it.
void StoreScheme(uint32_t index, const std::string& name) {
  plat::win::CreateFolderWithParents(plat::win::GetPlatformStoreFolder());
  plat::win::UpdateIniFile(plat::power::SchemeStorePath(), [&](plat::win::IniDocument& doc) {
    doc.Set("Scheme" + std::to_string(index), "Name", name);
    doc.Set("Scheme" + std::to_string(index), "IdleTimeoutAc", "0");
    return true;
  });
}
void StoreActive(uint32_t index) {
  plat::win::UpdateIniFile(plat::power::SchemeStorePath(), [&](plat::win::IniDocument& doc) {
    return doc.Set("Schemes", "Active", std::to_string(index));
  });
}

std::vector<std::pair<uint32_t, std::string>> Schemes() {
  std::vector<std::pair<uint32_t, std::string>> out;
  auto lib = plat::power::LoadPowrProf();
  if (lib) {
    lib->EnumPwrSchemes([&](uint32_t i, const std::string& n, const std::string&, const plat::power::PowerPolicy&) {
      out.emplace_back(i, n);
      return true;
    });
  }
  return out;
}
uint32_t ActiveIndex() {
  uint32_t index = 999;
  auto lib = plat::power::LoadPowrProf();
  if (lib) lib->GetActivePwrScheme(index);
  return index;
}

class ScriptedPower : public ::testing::Test {
 protected:
  void SetUp() override { previous = plat::power::SetPowerBackend(owned); }
  void TearDown() override {
    plat::power::ReleaseAll();
    plat::power::SetPowerBackend(previous);
    plat::win::ClearOsVersionOverride();
  }
  hixtest::TempHome home;
  std::shared_ptr<ScriptedPowerBackend> owned = std::make_shared<ScriptedPowerBackend>();
  ScriptedPowerBackend& backend = *owned;
  std::shared_ptr<plat::power::PowerBackend> previous;
};

}  // namespace

TEST_F(ScriptedPower, VistaOrSevenIsNtSixZeroAndSixOneOnly) {
  struct Row {
    int major, minor, platform;
    bool expected;
  } rows[] = {{6, 0, 2, true}, {6, 1, 2, true}, {6, 2, 2, false}, {5, 1, 2, false}, {10, 0, 2, false},
              {6, 1, 1, false}};  // 9x platform never
  for (const Row& r : rows) {
    auto v = WindowsVersion(r.major, r.minor);
    v.platformId = r.platform;
    plat::win::SetOsVersionOverride(v);
    EXPECT_EQ(IsVistaOrSeven(), r.expected) << r.major << "." << r.minor << " platform " << r.platform;
  }
}

TEST_F(ScriptedPower, SevenHoldsHighPerformanceUntilRestore) {
  plat::win::SetOsVersionOverride(WindowsVersion(6, 1, L"Service Pack 1"));
  PowerSchemeManager manager;
  ASSERT_TRUE(manager.Apply(kName));
  ASSERT_EQ(backend.holds.size(), 1u);
  EXPECT_EQ(backend.holds[0].second, "performance");
  EXPECT_EQ(backend.active, "balanced") << "ActiveProfile is never written";
  EXPECT_TRUE(Schemes().size() == 3u);
  EXPECT_TRUE(manager.Restore());
  EXPECT_TRUE(backend.holds.empty());
  EXPECT_EQ(backend.events, (std::vector<std::string>{"hold performance", "release performance"}));
}

TEST_F(ScriptedPower, WithoutHighPerformanceTheLastPlanIsActivated) {
  plat::win::SetOsVersionOverride(WindowsVersion(6, 0));
  backend.profiles = {"balanced", "power-saver"};
  PowerSchemeManager manager;
  ASSERT_TRUE(manager.Apply(kName));
  ASSERT_EQ(backend.holds.size(), 1u);
  EXPECT_EQ(backend.holds[0].second, "power-saver");
  EXPECT_TRUE(manager.Restore());
  EXPECT_TRUE(backend.holds.empty());
}

TEST_F(ScriptedPower, SetActiveWithoutIdentifierChangesNothingOnSeven) {
  plat::win::SetOsVersionOverride(WindowsVersion(6, 1));
  PowerSchemeManager manager;
  EXPECT_EQ(manager.SetActive(nullptr, 5), 1);
  EXPECT_TRUE(backend.events.empty());
}

TEST_F(ScriptedPower, XpWritesSchemeElevenInhibitsAndDeletesItAgain) {
  for (auto version : {WindowsVersion(5, 1, L"Service Pack 2"), WindowsVersion(6, 2)}) {
    SCOPED_TRACE(version.major * 10 + version.minor);
    plat::win::SetOsVersionOverride(version);
    PowerSchemeManager manager;
    ASSERT_TRUE(manager.Apply(kName));
    EXPECT_EQ(ActiveIndex(), 11u);
    auto schemes = Schemes();
    ASSERT_EQ(schemes.size(), 4u);
    EXPECT_EQ(schemes.back(), std::make_pair(11u, std::string(kName)));
    ASSERT_EQ(backend.inhibitors.size(), 1u);
    EXPECT_EQ(backend.inhibitors[0].second, kName);
    EXPECT_TRUE(backend.holds.empty()) << "the own scheme holds no profile";
    // The policy written is the fixed one.
    auto lib = plat::power::LoadPowrProf();
    plat::power::PowerPolicy policy;
    ASSERT_TRUE(lib->ReadPwrScheme(11, policy));
    EXPECT_EQ(policy.user.idleTimeoutDc, 300u);
    EXPECT_EQ(policy.user.idleAc.flags, plat::power::POWER_ACTION_QUERY_ALLOWED);
    EXPECT_EQ(policy.mach.overThrottledAc.flags, plat::power::POWER_ACTION_CRITICAL);
    EXPECT_EQ(policy.user.forcedThrottleDc, 100);

    EXPECT_TRUE(manager.Restore());
    EXPECT_EQ(ActiveIndex(), 1u) << "balanced was active before";
    EXPECT_EQ(Schemes().size(), 3u);
    EXPECT_TRUE(backend.inhibitors.empty());
    backend.events.clear();
  }
}

TEST_F(ScriptedPower, NewSchemeIndexFollowsTheHighestListed) {
  plat::win::SetOsVersionOverride(WindowsVersion(5, 1, L"Service Pack 3"));
  StoreScheme(14, "Presentation");
  PowerSchemeManager manager;
  ASSERT_TRUE(manager.Apply(kName));
  EXPECT_EQ(ActiveIndex(), 15u);
  EXPECT_TRUE(manager.Restore());
  EXPECT_EQ(Schemes().back(), std::make_pair(14u, std::string("Presentation")));
  EXPECT_EQ(NewSchemeIndex(5), 11u);
  EXPECT_EQ(NewSchemeIndex(10), 11u);
  EXPECT_EQ(NewSchemeIndex(14), 15u);
}

TEST_F(ScriptedPower, LeftoversOfTheSameNameAreAllDeleted) {
  plat::win::SetOsVersionOverride(WindowsVersion(5, 1, L"Service Pack 2"));
  StoreScheme(11, kName);
  StoreScheme(12, kName);
  PowerSchemeManager manager;
  ASSERT_TRUE(manager.Apply(kName));
  EXPECT_EQ(ActiveIndex(), 11u) << "the first of that name is taken";
  EXPECT_TRUE(manager.Restore());
  EXPECT_EQ(Schemes().size(), 3u);
}

TEST_F(ScriptedPower, ARememberedLeftoverIsNotReactivatedButSchemeZeroIs) {
  plat::win::SetOsVersionOverride(WindowsVersion(5, 1, L"Service Pack 2"));
  StoreScheme(11, kName);
  StoreActive(11);  // an earlier run ended without restoring
  PowerSchemeManager manager;
  ASSERT_TRUE(manager.Apply(kName));
  EXPECT_TRUE(manager.Restore());
  EXPECT_EQ(ActiveIndex(), 0u);
  EXPECT_EQ(Schemes().size(), 3u);
  EXPECT_TRUE(backend.inhibitors.empty());
}

TEST_F(ScriptedPower, NoDaemonOrAMissingFunctionFails) {
  for (auto version : {WindowsVersion(6, 1), WindowsVersion(5, 1, L"Service Pack 2")}) {
    plat::win::SetOsVersionOverride(version);
    backend.available = false;
    PowerSchemeManager manager;
    EXPECT_FALSE(manager.Apply(kName));
    EXPECT_EQ(manager.GetActive(), -1);
    EXPECT_EQ(manager.Enumerate(), 0);
    backend.available = true;
  }
  plat::win::SetOsVersionOverride(WindowsVersion(5, 1, L"Service Pack 2"));
  backend.missing = {"DeletePwrScheme"};
  PowerSchemeManager manager;
  EXPECT_TRUE(manager.Apply(kName));
  EXPECT_FALSE(manager.Restore()) << "deletion needs its function";
  EXPECT_EQ(manager.Delete(), 0);
}

TEST_F(ScriptedPower, AFailedActivationOnXpLeavesSchemeZeroAndTheOwnSchemeForRestore) {
  plat::win::SetOsVersionOverride(WindowsVersion(5, 1, L"Service Pack 2"));
  backend.failInhibit = true;
  PowerSchemeManager manager;
  EXPECT_FALSE(manager.Apply(kName));
  EXPECT_EQ(ActiveIndex(), 0u);
  EXPECT_EQ(Schemes().size(), 4u);
  EXPECT_TRUE(manager.Restore());
  EXPECT_EQ(ActiveIndex(), 1u);
  EXPECT_EQ(Schemes().size(), 3u);
}

// --- against python3-dbusmock on a private bus ---

namespace {

constexpr const char* kPpd = "net.hadess.PowerProfiles";
constexpr const char* kLogind = "org.freedesktop.login1";

class BusPower : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(bus.Ok()) << "dbus-daemon did not start";
    dbusBackend = plat::power::MakeDbusPowerBackend();
    plat::power::SetPowerBackend(dbusBackend);
  }
  void TearDown() override {
    plat::power::ReleaseAll();
    plat::power::SetPowerBackend(nullptr);
    plat::win::ClearOsVersionOverride();
  }
  void StartServices() {
    ASSERT_TRUE(bus.StartTemplate(kPpd, "power_profiles_daemon"));
    ASSERT_TRUE(bus.StartTemplate(kLogind, "logind"));
  }
  std::string Property(const char* name) {
    GVariant* r = bus.Call(kPpd, "/net/hadess/PowerProfiles", "org.freedesktop.DBus.Properties", "Get",
                           g_variant_new("(ss)", kPpd, name));
    if (r == nullptr) return "?";
    GVariant* v = nullptr;
    g_variant_get(r, "(v)", &v);
    gchar* text = g_variant_print(v, FALSE);
    std::string out = text;
    g_free(text);
    g_variant_unref(v);
    g_variant_unref(r);
    return out;
  }
  std::string Inhibitors() {
    GVariant* r = bus.Call(kLogind, "/org/freedesktop/login1", "org.freedesktop.login1.Manager", "ListInhibitors",
                           nullptr);
    if (r == nullptr) return "?";
    gchar* text = g_variant_print(r, FALSE);
    std::string out = text;
    g_free(text);
    g_variant_unref(r);
    return out;
  }

  hixtest::TempHome home;
  hixtest::PrivateBus bus;
  std::shared_ptr<plat::power::PowerBackend> dbusBackend;
};

}  // namespace

TEST_F(BusPower, SevenHoldsPerformanceOnItsOwnConnectionUntilRestore) {
  StartServices();
  plat::win::SetOsVersionOverride(WindowsVersion(6, 1, L"Service Pack 1"));
  PowerSchemeManager manager;
  ASSERT_TRUE(manager.Apply(kName));
  EXPECT_NE(Property("ActiveProfileHolds").find("'performance'"), std::string::npos) << Property("ActiveProfileHolds");
  EXPECT_EQ(Property("ActiveProfile"), "'balanced'");
  // The hold lives as long as its connection: ours stays on the bus.
  EXPECT_FALSE(bus.NamesOfProcess(getpid()).empty());
  ASSERT_TRUE(manager.Restore());
  EXPECT_EQ(Property("ActiveProfileHolds").find("Profile"), std::string::npos) << Property("ActiveProfileHolds");
  EXPECT_EQ(Property("ActiveProfile"), "'balanced'");
  EXPECT_TRUE(bus.NamesOfProcess(getpid()).empty()) << "the hold's connection is closed again";
}

TEST_F(BusPower, SevenWithoutPerformanceHoldsTheLastProfile) {
  StartServices();
  // A daemon that offers no performance profile (no driver for it).
  GVariantBuilder profiles;
  g_variant_builder_init(&profiles, G_VARIANT_TYPE("aa{sv}"));
  for (const char* p : {"balanced", "power-saver"}) {
    GVariantBuilder entry;
    g_variant_builder_init(&entry, G_VARIANT_TYPE("a{sv}"));
    g_variant_builder_add(&entry, "{sv}", "Profile", g_variant_new_string(p));
    g_variant_builder_add(&profiles, "a{sv}", &entry);
  }
  GVariantBuilder props;
  g_variant_builder_init(&props, G_VARIANT_TYPE("a{sv}"));
  g_variant_builder_add(&props, "{sv}", "Profiles", g_variant_builder_end(&profiles));
  GVariant* r = bus.Call(kPpd, "/net/hadess/PowerProfiles", "org.freedesktop.DBus.Mock", "UpdateProperties",
                         g_variant_new("(sa{sv})", kPpd, &props));
  ASSERT_NE(r, nullptr);
  g_variant_unref(r);

  plat::win::SetOsVersionOverride(WindowsVersion(6, 0));
  PowerSchemeManager manager;
  ASSERT_TRUE(manager.Apply(kName));
  EXPECT_NE(Property("ActiveProfileHolds").find("'power-saver'"), std::string::npos) << Property("ActiveProfileHolds");
  EXPECT_TRUE(manager.Restore());
  EXPECT_EQ(Property("ActiveProfileHolds").find("Profile"), std::string::npos) << Property("ActiveProfileHolds");
}

TEST_F(BusPower, XpAndLaterInhibitIdleWhileTheOwnSchemeIsActive) {
  StartServices();
  for (auto version : {WindowsVersion(5, 1, L"Service Pack 3"), WindowsVersion(6, 2)}) {
    SCOPED_TRACE(version.minor);
    plat::win::SetOsVersionOverride(version);
    StoreScheme(11, kName);
    StoreScheme(14, kName);  // two leftovers of an earlier run
    PowerSchemeManager manager;
    ASSERT_TRUE(manager.Apply(kName));
    EXPECT_EQ(ActiveIndex(), 11u);
    std::string listed = Inhibitors();
    EXPECT_NE(listed.find("'idle:sleep', 'Norvu TV Sender'"), std::string::npos) << listed;
    EXPECT_TRUE(manager.Restore());
    EXPECT_EQ(Schemes().size(), 3u) << "both leftovers and the own scheme are gone";
    EXPECT_EQ(ActiveIndex(), 1u);
    // logind drops the inhibitor when our descriptor closes.
    bool dropped = false;
    for (int i = 0; i < 500 && !dropped; ++i) {
      dropped = Inhibitors().find("Norvu TV Sender") == std::string::npos;
      if (!dropped) usleep(10000);
    }
    EXPECT_TRUE(dropped) << Inhibitors();
  }
}

TEST_F(BusPower, WithoutTheDaemonNothingApplies) {
  ASSERT_TRUE(bus.StartTemplate(kLogind, "logind"));
  for (auto version : {WindowsVersion(6, 1), WindowsVersion(5, 1, L"Service Pack 2")}) {
    plat::win::SetOsVersionOverride(version);
    PowerSchemeManager manager;
    EXPECT_FALSE(manager.Apply(kName));
    EXPECT_EQ(plat::power::LoadPowrProf(), nullptr);
  }
}
