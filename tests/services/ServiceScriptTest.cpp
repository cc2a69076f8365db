// One variable gives a program all its scripted system services: the probe
// program started with a script prints the scripted firewall's lines and
// leaves the power holds and composition switches it made in the record files.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <fstream>
#include <sstream>

#include "TempDir.h"
#include "platform/win/ServiceScript.h"

extern char** environ;

namespace {

std::string ReadFile(const std::string& path) {
  std::ifstream in(path);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Runs the probe with these extra variables; its standard output.
std::string RunProbe(const std::vector<std::string>& extra, const std::string& outFile) {
  std::vector<std::string> env;
  for (char** e = environ; *e != nullptr; ++e) {
    std::string v = *e;
    bool replaced = false;
    for (const std::string& x : extra) replaced |= v.compare(0, x.find('=') + 1, x, 0, x.find('=') + 1) == 0;
    if (!replaced) env.push_back(v);
  }
  env.insert(env.end(), extra.begin(), extra.end());
  std::vector<char*> envp;
  for (auto& v : env) envp.push_back(v.data());
  envp.push_back(nullptr);
  std::string probe = std::getenv("HIX_SERVICES_PROBE");
  std::vector<char*> argv = {probe.data(), nullptr};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, outFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  pid_t pid = 0;
  int rc = posix_spawn(&pid, probe.c_str(), &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) return "<not started>";
  int status = 0;
  waitpid(pid, &status, 0);
  return ReadFile(outFile);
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
      {std::string(plat::win::kServiceScriptVariable) + "=" + script, "HIX_OS_VERSION=6.1.7601 Service Pack 1",
       "DBUS_SYSTEM_BUS_ADDRESS=unix:path=" + dir.path() + "/no-bus", "XDG_CONFIG_HOME=" + dir.path()},
      dir.path() + "/out.txt");
  const std::string probe = std::getenv("HIX_SERVICES_PROBE");
  EXPECT_EQ(out, "Authorized application " + probe + " is disabled in the firewall.\n" + "Authorized application " +
                     probe + " is now enabled in the firewall.\n" + "firewall 1\npower 1 1\ncomposition on\n");
  EXPECT_EQ(ReadFile(fw), "add-app Showra-Plus " + probe + "\n");
  EXPECT_EQ(ReadFile(power), "hold performance\nrelease performance\n");
}

TEST(ServiceScript, AScriptWithoutALayersLinesStillKeepsThatLayerScripted) {
  hixtest::TempDir dir("hix-services");
  const std::string script = dir.Save("# nothing\n", "services.script");
  const std::string out = RunProbe(
      {std::string(plat::win::kServiceScriptVariable) + "=" + script, "HIX_OS_VERSION=5.1.2600 Service Pack 1",
       "DBUS_SYSTEM_BUS_ADDRESS=unix:path=" + dir.path() + "/no-bus", "XDG_CONFIG_HOME=" + dir.path()},
      dir.path() + "/out.txt");
  EXPECT_EQ(out, "failed to find a valid connection!\r\nfirewall 1\npower 1 1\ncomposition off\n");
}
