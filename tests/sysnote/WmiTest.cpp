// The WMI stand-in against fixture trees: monikers, classes, and the values
// each class reads from os-release, /proc and /sys.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "FixtureTree.h"
#include "SampleMachine.h"
#include "platform/wmi/Wmi.h"

using namespace plat::wmi;

namespace {

// Sets environment variables for one test and puts the old values back.
class EnvGuard {
 public:
  ~EnvGuard() {
    for (auto it = saved_.rbegin(); it != saved_.rend(); ++it) {
      if (it->second) setenv(it->first.c_str(), it->second->c_str(), 1);
      else unsetenv(it->first.c_str());
    }
  }
  void Set(const std::string& name, const char* value) {
    const char* old = getenv(name.c_str());
    saved_.emplace_back(name, old ? std::optional<std::string>(old) : std::nullopt);
    if (value) setenv(name.c_str(), value, 1);
    else unsetenv(name.c_str());
  }

 private:
  std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

class WmiFixture : public ::testing::Test {
 protected:
  void SetUp() override { SetSystemRoot(tree_.root()); }
  void TearDown() override { SetSystemRoot(std::nullopt); }

  ObjectSet Instances(const std::string& className) {
    Services services;
    EXPECT_EQ(GetObject("winmgmts:{impersonationLevel=impersonate}", services), kOk);
    ObjectSet set;
    HResult status = services.InstancesOf(className, set);
    EXPECT_EQ(status, kOk) << ErrorText(status);
    return set;
  }

  // The property as the report shows it; nullopt when it cannot be read.
  static std::optional<std::string> Text(const Object& object, const std::string& name) {
    Variant value;
    if (Failed(object.Get(name, value))) return std::nullopt;
    return value.ToText();
  }
  static bool IsNull(const Object& object, const std::string& name) {
    Variant value;
    return !Failed(object.Get(name, value)) && value.IsNull();
  }

  FixtureTree tree_;
};

}  // namespace

TEST(WmiMoniker, BindsOnlyTheLocalCimv2Namespace) {
  FixtureTree tree;
  SetSystemRoot(tree.root());
  struct Case {
    const char* moniker;
    HResult expected;
  } cases[] = {
      {"winmgmts:{impersonationLevel=impersonate}", kOk},
      {"winmgmts:", kOk},
      {"WinMgmts:{ImpersonationLevel=Impersonate}!\\\\.\\root\\cimv2", kOk},
      {"winmgmts:{impersonationLevel=impersonate,(Debug,Security)}!root/cimv2", kOk},
      {"winmgmts://localhost/root/cimv2", kOk},
      {"winmgmts:root\\cimv2", kOk},
      {"winmgmts:{impersonationLevel=pretend}", kMonikerSyntax},
      {"winmgmts:{impersonationLevel=impersonate", kMonikerSyntax},
      {"winmgmts:{impersonationLevel=impersonate}root\\cimv2", kMonikerSyntax},
      {"winmgmts:{colour=blue}", kMonikerSyntax},
      {"winmgmts:root\\cimv2:Win32_Process", kMonikerSyntax},
      {"winmgmt:", kMonikerSyntax},
      {"", kMonikerSyntax},
      {"winmgmts:root\\default", kInvalidNamespace},
      {"winmgmts:\\\\otherhost\\root\\cimv2", kFailed},
  };
  for (const Case& c : cases) {
    Services services;
    EXPECT_EQ(GetObject(c.moniker, services), c.expected) << c.moniker;
  }
  SetSystemRoot(tree.root() + "/missing");
  Services services;
  EXPECT_EQ(GetObject("winmgmts:", services), kFailed) << "a root folder that is not there";
  SetSystemRoot(std::nullopt);
}

TEST(WmiRoot, EnvironmentPicksTheRootUnlessOneIsSet) {
  EnvGuard env;
  env.Set("HIX_WMI_ROOT", "/srv/fixture");
  EXPECT_EQ(SystemRoot(), "/srv/fixture");
  SetSystemRoot(std::string("/elsewhere"));
  EXPECT_EQ(SystemRoot(), "/elsewhere");
  SetSystemRoot(std::nullopt);
  env.Set("HIX_WMI_ROOT", "");
  EXPECT_EQ(SystemRoot(), "/");
}

TEST(WmiValues, TextFormOfEachType) {
  EXPECT_EQ(Variant().ToText(), "");
  EXPECT_EQ(Variant::Null().ToText(), "");
  EXPECT_EQ(Variant::String("Intel").ToText(), "Intel");
  EXPECT_EQ(Variant::UInt(4294967295u).ToText(), "4294967295");
  EXPECT_EQ(Variant::Int(-2147217392).ToText(), "-2147217392");
  EXPECT_EQ(Variant::Bool(true).ToText(), "True");
  EXPECT_EQ(Variant::Bool(false).ToText(), "False");

  Object object("Win32_Test");
  object.Set("Caption", Variant::String("first"));
  object.SetUnreadable("Version", kAccessDenied);
  object.Set("caption", Variant::String("second"));  // same property, other letter case
  Variant value;
  EXPECT_EQ(object.Get("CAPTION", value), kOk);
  EXPECT_EQ(value.ToText(), "second");
  EXPECT_EQ(object.Get("Version", value), kAccessDenied);
  EXPECT_EQ(object.Get("Missing", value), kUnknownName);
  EXPECT_EQ(object.PropertyNames(), (std::vector<std::string>{"Caption", "Version"}));
  EXPECT_EQ(ErrorText(kInvalidClass), "0x80041010 (Invalid class)");
}

TEST_F(WmiFixture, UnknownClassIsRefusedAndNamesIgnoreCase) {
  Services services;
  ASSERT_EQ(GetObject("winmgmts:", services), kOk);
  ObjectSet set;
  EXPECT_EQ(services.InstancesOf("Win32_Process", set), kInvalidClass);
  BuildSampleMachine(tree_, 1);
  EXPECT_EQ(services.InstancesOf("win32_sounddevice", set), kOk);
  EXPECT_EQ(set.size(), 1u);
}

TEST_F(WmiFixture, OperatingSystemFromOsReleaseAndKernel) {
  BuildSampleMachine(tree_, 0);
  EnvGuard env;
  env.Set("LC_ALL", nullptr);
  env.Set("LANG", "de_AT.UTF-8");
  env.Set("LC_CTYPE", "fr_CA.UTF-8");
  env.Set("LC_MESSAGES", nullptr);
  ObjectSet set = Instances("Win32_OperatingSystem");
  ASSERT_EQ(set.size(), 1u);
  const Object& os = set[0];
  EXPECT_EQ(Text(os, "Caption"), "Testix \"Q\xC3\xBCick\" 1.0 $beta");
  EXPECT_EQ(Text(os, "Version"), "6.1.0-test");
  EXPECT_EQ(Text(os, "Locale"), "0c0c");  // LC_CTYPE
  EXPECT_EQ(Text(os, "OSLanguage"), "3079");  // LANG, as LC_MESSAGES is not set
  EXPECT_EQ(Text(os, "Manufacturer"), "Testix Project");
  EXPECT_EQ(os.PropertyNames(),
            (std::vector<std::string>{"Caption", "Version", "Locale", "OSLanguage", "Manufacturer"}));
}

TEST_F(WmiFixture, OsReleaseFallbacks) {
  struct Case {
    const char* etc;  // nullptr: no etc/os-release
    const char* usrLib;
    std::optional<std::string> caption;
    bool manufacturerNull;
  } cases[] = {
      {"NAME=Plain\n", nullptr, "Plain", true},
      {"ID=bare\n", nullptr, "Linux", true},
      {"PRETTY_NAME=\"\"\nNAME='Named'\n", nullptr, "Named", true},
      {"PRETTY_NAME=\"Unclosed\nVENDOR_NAME=\"V\"\r\n", nullptr, "\"Unclosed", false},
      {nullptr, "PRETTY_NAME=\"From usr/lib\"\n", "From usr/lib", true},
      {nullptr, nullptr, std::nullopt, false},
  };
  for (const Case& c : cases) {
    FixtureTree tree;
    SetSystemRoot(tree.root());
    tree.Kernel("6.1.0-test", "benchbox");
    if (c.etc) tree.File("etc/os-release", c.etc);
    if (c.usrLib) tree.File("usr/lib/os-release", c.usrLib);
    ObjectSet set = Instances("Win32_OperatingSystem");
    ASSERT_EQ(set.size(), 1u);
    const char* label = c.etc ? c.etc : c.usrLib ? c.usrLib : "(none)";
    EXPECT_EQ(Text(set[0], "Caption"), c.caption) << label;
    if (!c.caption) {
      EXPECT_EQ(Text(set[0], "Manufacturer"), std::nullopt) << "no os-release: the line goes";
    } else {
      EXPECT_EQ(IsNull(set[0], "Manufacturer"), c.manufacturerNull) << label;
    }
    EXPECT_EQ(Text(set[0], "Version"), "6.1.0-test");
  }
}

TEST_F(WmiFixture, KernelReleaseThatCannotBeReadGivesNoVersion) {
  tree_.OsRelease("NAME=x\n");
  ObjectSet set = Instances("Win32_OperatingSystem");
  ASSERT_EQ(set.size(), 1u);
  EXPECT_EQ(Text(set[0], "Version"), std::nullopt);
  EXPECT_EQ(Text(set[0], "Caption"), "x");
}

TEST_F(WmiFixture, LocaleAndLanguageFollowTheLocaleVariables) {
  tree_.OsRelease("NAME=x\n");
  struct Case {
    const char* lcAll;
    const char* lcCtype;
    const char* lcMessages;
    const char* lang;
    const char* locale;
    const char* language;
  } cases[] = {
      {nullptr, nullptr, nullptr, nullptr, "0409", "1033"},
      {nullptr, nullptr, nullptr, "C.UTF-8", "0409", "1033"},
      {nullptr, nullptr, nullptr, "en_GB.UTF-8", "0809", "2057"},
      {"ja_JP.UTF-8", "de_DE.UTF-8", "fr_FR.UTF-8", "en_GB", "0411", "1041"},
      {"", "de_DE.UTF-8", "pt_BR.UTF-8", "en_GB", "0407", "1046"},
      {nullptr, nullptr, "zh_TW.UTF-8", "es_ES@euro", "0c0a", "1028"},
      {nullptr, nullptr, nullptr, "en_DK.UTF-8", "1000", "4096"},
  };
  for (const Case& c : cases) {
    EnvGuard env;
    env.Set("LC_ALL", c.lcAll);
    env.Set("LC_CTYPE", c.lcCtype);
    env.Set("LC_MESSAGES", c.lcMessages);
    env.Set("LANG", c.lang);
    ObjectSet set = Instances("Win32_OperatingSystem");
    ASSERT_EQ(set.size(), 1u);
    EXPECT_EQ(Text(set[0], "Locale"), c.locale) << (c.lang ? c.lang : "-");
    EXPECT_EQ(Text(set[0], "OSLanguage"), c.language) << (c.lang ? c.lang : "-");
  }
}

TEST(WmiLocale, PosixNamesToLocaleIds) {
  struct Case {
    const char* name;
    uint32_t lcid;
  } cases[] = {
      {"", 0x0409},           {"C", 0x0409},          {"POSIX", 0x0409},      {"C.UTF-8", 0x0409},
      {"en_US.UTF-8", 0x0409}, {"de_DE.UTF-8", 0x0407}, {"de_CH", 0x0807},      {"fr_CA.ISO-8859-1", 0x0C0C},
      {"pt", 0x0416},          {"pt_PT@euro", 0x0816}, {"zh_TW.UTF-8", 0x0404}, {"zh", 0x0804},
      {"iw_IL", 0x040D},       {"nb_NO.UTF-8", 0x0414}, {"EN-gb", 0x0809},     {"en_DK.UTF-8", 0x1000},
      {"tlh_XX", 0x1000},      {"sr_RS@latin", 0x1000},
  };
  for (const Case& c : cases) EXPECT_EQ(LocaleIdFromPosixName(c.name), c.lcid) << c.name;
  EXPECT_EQ(FormatLocaleId(0x0409), "0409");
  EXPECT_EQ(FormatLocaleId(0x0C0C), "0c0c");
}

TEST_F(WmiFixture, SignedDriversAreTheBoundDevicesInBusOrder) {
  BuildSampleMachine(tree_, 0);
  ObjectSet set = Instances("Win32_PnPSignedDriver");
  struct Expected {
    const char* caption;
    const char* driver;
    const char* version;
    std::optional<std::string> manufacturer;  // nullopt: Null
    std::optional<std::string> friendly;
  } expected[] = {
      {"0000:00:02.0", "i915", "6.1.0-test", "0x1b36", std::nullopt},
      {"Sunrise Point-H HD Audio", "snd_hda_intel", "6.1.0-test", "Intel Corporation", "Sunrise Point-H HD Audio"},
      {"USB Audio Device", "usb", "6.1.0-test", "C-Media Electronics Inc.", "USB Audio Device"},
      {"USB Audio Device", "snd-usb-audio", "2.5-fixture", "C-Media Electronics Inc.", "USB Audio Device"},
      {"Bad\xEF\xBF\xBD Name", "usb", "6.1.0-test", "1234", "Bad\xEF\xBF\xBD Name"},
  };
  ASSERT_EQ(set.size(), std::size(expected)) << "the unbound device is left out";
  for (size_t i = 0; i < set.size(); ++i) {
    const Object& d = set[i];
    const Expected& e = expected[i];
    SCOPED_TRACE(e.caption);
    EXPECT_EQ(d.PropertyNames(),
              (std::vector<std::string>{"Caption", "DriverName", "DriverVersion", "DriverDate", "DriverProviderName",
                                        "Manufacturer", "InfName", "FriendlyName"}));
    EXPECT_EQ(Text(d, "Caption"), e.caption);
    EXPECT_EQ(Text(d, "DriverName"), e.driver);
    EXPECT_EQ(Text(d, "DriverVersion"), e.version);
    if (e.manufacturer) EXPECT_EQ(Text(d, "Manufacturer"), e.manufacturer);
    else EXPECT_TRUE(IsNull(d, "Manufacturer"));
    if (e.friendly) EXPECT_EQ(Text(d, "FriendlyName"), e.friendly);
    else EXPECT_TRUE(IsNull(d, "FriendlyName"));
    EXPECT_TRUE(IsNull(d, "DriverDate"));
    EXPECT_TRUE(IsNull(d, "DriverProviderName"));
    EXPECT_TRUE(IsNull(d, "InfName"));
  }
}

TEST_F(WmiFixture, SignedDriversWithoutSysfsCannotBeEnumerated) {
  tree_.OsRelease("NAME=x\n");
  Services services;
  ASSERT_EQ(GetObject("winmgmts:", services), kOk);
  ObjectSet set;
  EXPECT_TRUE(Failed(services.InstancesOf("Win32_PnPSignedDriver", set)));
  tree_.File("sys/bus/.keep", "");
  EXPECT_EQ(services.InstancesOf("Win32_PnPSignedDriver", set), kOk);
  EXPECT_TRUE(set.empty());
}

TEST_F(WmiFixture, SoundDevicesFromProcAsound) {
  BuildSampleMachine(tree_, 2);
  ObjectSet set = Instances("Win32_SoundDevice");
  ASSERT_EQ(set.size(), 2u);
  const std::vector<std::string> names{"Caption",      "CreationClassName", "Description", "DeviceID",
                                       "InstallDate",  "Manufacturer",      "Name",        "ProductName",
                                       "SystemCreationClassName", "SystemName"};
  for (const Object& card : set) {
    EXPECT_EQ(card.PropertyNames(), names);
    EXPECT_EQ(Text(card, "CreationClassName"), "Win32_SoundDevice");
    EXPECT_EQ(Text(card, "SystemCreationClassName"), "Win32_ComputerSystem");
    EXPECT_EQ(Text(card, "SystemName"), "benchbox");
    EXPECT_TRUE(IsNull(card, "InstallDate"));
  }
  EXPECT_EQ(Text(set[0], "Caption"), "HDA Intel PCH");
  EXPECT_EQ(Text(set[0], "Name"), "HDA Intel PCH");
  EXPECT_EQ(Text(set[0], "ProductName"), "HDA Intel PCH");
  EXPECT_EQ(Text(set[0], "Description"), "HDA Intel PCH at 0xf7f10000 irq 32");
  EXPECT_EQ(Text(set[0], "DeviceID"), "PCI\\0000:00:1f.3");
  EXPECT_EQ(Text(set[0], "Manufacturer"), "Intel Corporation");
  EXPECT_EQ(Text(set[1], "Caption"), "USB Audio Device");
  EXPECT_EQ(Text(set[1], "Description"),
            "C-Media Electronics Inc. USB Audio Device at usb-0000:00:14.0-2, full speed");
  EXPECT_EQ(Text(set[1], "DeviceID"), "USB\\1-2:1.0");
  EXPECT_EQ(Text(set[1], "Manufacturer"), "C-Media Electronics Inc.");
}

TEST_F(WmiFixture, SoundDevicesFromSysfsAloneOrNone) {
  tree_.Kernel("6.1.0-test", "benchbox");
  EXPECT_TRUE(Instances("Win32_SoundDevice").empty()) << "no ALSA at all: no sound devices";

  tree_.SoundCard(3, "Loopback", "platform/snd_aloop.0");
  tree_.Link("sys/devices/platform/snd_aloop.0/subsystem", "sys/bus/platform");
  tree_.SoundCard(1, "PCH", "pci0000:00/0000:00:1f.3");
  ObjectSet set = Instances("Win32_SoundDevice");
  ASSERT_EQ(set.size(), 2u);
  EXPECT_EQ(Text(set[0], "Caption"), "PCH");
  EXPECT_EQ(Text(set[0], "DeviceID"), "SOUND\\card1") << "a device without a bus";
  EXPECT_TRUE(IsNull(set[0], "Manufacturer"));
  EXPECT_EQ(Text(set[1], "Caption"), "Loopback");
  EXPECT_EQ(Text(set[1], "Description"), "Loopback");
  EXPECT_EQ(Text(set[1], "DeviceID"), "PLATFORM\\snd_aloop.0");

  tree_.File("proc/asound/cards", "--- no soundcards ---\n");
  EXPECT_TRUE(Instances("Win32_SoundDevice").empty()) << "/proc/asound/cards has the last word";
}

TEST_F(WmiFixture, HostNameThatCannotBeReadDropsSystemNameOnly) {
  BuildSampleMachine(tree_, 1);
  std::remove(tree_.Path("proc/sys/kernel/hostname").c_str());
  ObjectSet set = Instances("Win32_SoundDevice");
  ASSERT_EQ(set.size(), 1u);
  Variant value;
  EXPECT_TRUE(Failed(set[0].Get("SystemName", value)));
  EXPECT_EQ(Text(set[0], "Caption"), "HDA Intel PCH");
}
