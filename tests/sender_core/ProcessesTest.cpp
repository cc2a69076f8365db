#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sys/wait.h>
#include <unistd.h>

#include "../platform_win/TempHome.h"
#include "Processes.h"
#include "platform/win/Text.h"

using plat::win::ToWide;

namespace {

// A companion program's name made unique to this test process, so that tests
// running side by side never find or end each other's processes:
// "echolane.exe" becomes "echolane-<pid>.exe".
std::string Unique(const std::string& name) {
  auto dot = name.rfind('.');
  return name.substr(0, dot) + "-" + std::to_string(::getpid()) + name.substr(dot);
}
std::wstring WUnique(const std::string& name) { return ToWide(Unique(name)); }

// Copies of /bin/sleep under companion programs' names, started by the test.
class Companions : public ::testing::Test {
 protected:
  pid_t Start(const std::string& name, const std::string& folder = "bin") {
    std::string dir = home.Folder(folder);
    std::string path = dir + "/" + (name == "CCC.exe" ? name : Unique(name));
    if (!std::filesystem::exists(path)) {
      std::filesystem::copy_file("/bin/sleep", path);
      ::chmod(path.c_str(), 0755);
    }
    children.push_back(plat::win::SpawnProcess(path, {"30"}));
    return children.back().Pid();
  }
  void TearDown() override {
    for (auto& child : children) {
      child.Terminate();
      child.Wait(20000);
    }
  }
  hixtest::TempHome home;
  std::vector<plat::win::ProcessHandle> children;
};

TEST_F(Companions, FindByPathMatchesTheExactFileName) {
  pid_t echolane = Start("echolane.exe", "any/folder");
  Start("myecholane.exe");
  std::wstring path;
  EXPECT_EQ(sender::FindProcessIdByPath(WUnique("echolane.exe"), path), echolane);
  EXPECT_EQ(path, ToWide(std::filesystem::canonical(home.Root() + "/any/folder/" + Unique("echolane.exe")).string()));
  std::wstring none = L"untouched";
  EXPECT_EQ(sender::FindProcessIdByPath(WUnique("Echolane.exe"), none), 0);  // case-sensitive
  EXPECT_EQ(none, L"untouched");
  EXPECT_EQ(sender::FindProcessIdByPath(WUnique("lane.exe"), none), 0);      // no part of a name
  EXPECT_EQ(sender::FindProcessIdByPath(L"folder/" + WUnique("echolane.exe"), path), echolane);
}

TEST_F(Companions, RunningChecksAreExactAndCaseSensitive) {
  Start("cardpick.exe");
  EXPECT_FALSE(sender::IsProcessRunning(WUnique("Cardpick.exe")));
  EXPECT_TRUE(sender::IsProcessRunning(WUnique("cardpick.exe")));
  pid_t ccc = Start("CCC.exe");
  pid_t found = 0;
  ASSERT_TRUE(sender::FindProcessByName(found));
  // Another test may run a "CCC.exe" of its own; any one of ours will do.
  auto entry = plat::win::QueryProcess(found);
  ASSERT_TRUE(entry.has_value());
  EXPECT_EQ(entry->exeName, "CCC.exe");
  EXPECT_EQ(entry->owner, ::getuid());
  (void)ccc;
}

TEST_F(Companions, EndsTheUsersProcessesByName) {
  pid_t first = Start("Vollink.exe");
  pid_t second = Start("Vollink.exe", "other");
  pid_t bystander = Start("vollink.exe");
  EXPECT_EQ(sender::EndProcessesByName(WUnique("Vollink.exe")), 2);
  for (auto& child : children) {
    if (child.Pid() == first || child.Pid() == second) {
      int code = 0;
      EXPECT_TRUE(child.Wait(20000, &code));
      EXPECT_EQ(code, 128 + plat::win::kTerminateSignal);
    }
    if (child.Pid() == bystander) {
      EXPECT_FALSE(child.Wait(0));
    }
  }
  EXPECT_FALSE(sender::IsProcessRunning(WUnique("Vollink.exe")));
  // The opened handle ends a process too, as the main window does with "CCC.exe".
  pid_t ccc = Start("CCC.exe");
  plat::win::ProcessHandle process = sender::OpenProcessForTerminate(ccc);
  ASSERT_TRUE(process.Valid());
  EXPECT_TRUE(process.Terminate());
  EXPECT_TRUE(process.Wait(20000));
}

TEST_F(Companions, AnotherUsersProcessIsNeverEnded) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to start a process as another user";
  std::string dir = home.Folder("shared");
  ::chmod(home.Root().c_str(), 0755);
  ::chmod(dir.c_str(), 0755);
  std::string program = dir + "/" + Unique("Cardpick.exe");
  std::filesystem::copy_file("/bin/sleep", program);
  ::chmod(program.c_str(), 0755);
  pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    if (::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(99);
    ::execl(program.c_str(), Unique("Cardpick.exe").c_str(), "30", static_cast<char*>(nullptr));
    ::_exit(98);
  }
  bool seen = false;
  for (int i = 0; i < 2000 && !seen; ++i) {
    auto entry = plat::win::QueryProcess(pid);
    seen = entry && entry->owner == 65534u && entry->exeName == Unique("Cardpick.exe");
    if (!seen) ::usleep(5000);
  }
  ASSERT_TRUE(seen);
  EXPECT_TRUE(sender::IsProcessRunning(WUnique("Cardpick.exe")));  // it is listed ...
  EXPECT_EQ(sender::EndProcessesByName(WUnique("Cardpick.exe"), 100), 0);  // ... but not ended
  EXPECT_FALSE(sender::OpenProcessForTerminate(pid).Valid());
  std::wstring path;
  EXPECT_EQ(sender::FindProcessIdByPath(WUnique("Cardpick.exe"), path), 0);
  EXPECT_EQ(::waitpid(pid, nullptr, WNOHANG), 0);  // still running
  ::kill(pid, SIGKILL);
  ::waitpid(pid, nullptr, 0);
}

TEST_F(Companions, RunProgramPassesItsParameters) {
  std::string dir = home.Folder("bin");
  std::string out = home.Root() + "/args.txt";
  {
    std::ofstream script(dir + "/Token.exe");
    script << "#!/bin/sh\nprintf '%s|' \"$@\" > '" << out << ".tmp' && mv '" << out << ".tmp' '" << out << "'\n";
  }
  ::chmod((dir + "/Token.exe").c_str(), 0755);
  ASSERT_TRUE(plat::win::SetCurrentFolder(dir));
  sender::RunProgram(L"Token.exe", L"CopyDeskTop@Norvu $(id) ;x");
  for (int i = 0; i < 4000 && !std::filesystem::exists(out); ++i) ::usleep(5000);
  EXPECT_EQ(hixtest::ReadText(out), "CopyDeskTop@Norvu|$(id)|;x|");
}

}  // namespace
