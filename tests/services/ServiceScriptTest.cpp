// One variable gives a program all its scripted system services: the probe
// program started with a script prints the scripted firewall's lines and
// leaves the power holds and composition switches it made in the record files.
#include <gtest/gtest.h>
#include <optional>

#include "../media_server/RunProgram.h"
#include "TempDir.h"
#include "platform/win/ServiceScript.h"

namespace {

// Runs the probe with these variables set for it; its standard output.
std::string RunProbe(const std::vector<std::pair<std::string, std::string>>& vars, const std::string& outFile) {
  std::vector<std::pair<std::string, std::optional<std::string>>> saved;
  for (const auto& [name, value] : vars) {
    const char* old = std::getenv(name.c_str());
    saved.emplace_back(name, old != nullptr ? std::optional<std::string>(old) : std::nullopt);
    setenv(name.c_str(), value.c_str(), 1);
  }
  std::string out = testutil::Run({std::getenv("HIX_SERVICES_PROBE")}, outFile).out;
  for (const auto& [name, value] : saved) {
    if (value) setenv(name.c_str(), value->c_str(), 1);
    else unsetenv(name.c_str());
  }
  return out;
}

}  // namespace

TEST(ServiceScript, LinesAreSortedByLayer) {
  const std::string text =
      "# comment\npower profiles a b\n  firewall app enabled\r\npowered on\npower\ndwm composition on\n";
  EXPECT_EQ(plat::win::ServiceScriptLinesOf(text, "power"), (std::vector<std::string>{"profiles a b", ""}));
  EXPECT_EQ(plat::win::ServiceScriptLinesOf(text, "firewall"), std::vector<std::string>{"app enabled"});
  EXPECT_TRUE(plat::win::ServiceScriptLinesOf(text, "orn").empty());
}

TEST(ServiceScript, ProgramsTakeEveryServiceFromTheOneVariable) {
  hixtest::TempDir dir("hix-services");
  const std::string power = dir.path() + "/power.txt", fw = dir.path() + "/firewall.txt";
  const std::string script = dir.Save(
      "power profiles power-saver balanced performance\npower active power-saver\npower record " + power +
          "\nfirewall app disabled\nfirewall record " + fw + "\ndwm composition on\n",
      "services.script");
  const std::string out = RunProbe(
      {{plat::win::kServiceScriptVariable, script},
       {"HIX_OS_VERSION", "6.1.7601 Service Pack 1"},
       {"DBUS_SYSTEM_BUS_ADDRESS", "unix:path=" + dir.path() + "/no-bus"},
       {"XDG_CONFIG_HOME", dir.path()}},
      dir.path() + "/out.txt");
  const std::string probe = std::getenv("HIX_SERVICES_PROBE");
  EXPECT_EQ(out, "Authorized application " + probe + " is disabled in the firewall.\n" + "Authorized application " +
                     probe + " is now enabled in the firewall.\n" + "firewall 1\npower 1 1\ncomposition on\n");
  EXPECT_EQ(testutil::ReadFile(fw), "add-app Showra-Plus " + probe + "\n");
  EXPECT_EQ(testutil::ReadFile(power), "hold performance\nrelease performance\n");
}

TEST(ServiceScript, AScriptWithoutALayersLinesStillKeepsThatLayerScripted) {
  hixtest::TempDir dir("hix-services");
  const std::string script = dir.Save("# nothing\n", "services.script");
  const std::string out = RunProbe(
      {{plat::win::kServiceScriptVariable, script},
       {"HIX_OS_VERSION", "5.1.2600 Service Pack 1"},
       {"DBUS_SYSTEM_BUS_ADDRESS", "unix:path=" + dir.path() + "/no-bus"},
       {"XDG_CONFIG_HOME", dir.path()}},
      dir.path() + "/out.txt");
  EXPECT_EQ(out, "failed to find a valid connection!\r\nfirewall 1\npower 1 1\ncomposition off\n");
}
