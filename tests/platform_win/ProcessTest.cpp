#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sys/wait.h>
#include <unistd.h>

#include "TempHome.h"
#include "platform/win/Process.h"

using namespace plat::win;

namespace {

TEST(SplitCommandLine, FollowsTheWindowsRules) {
  struct Case {
    const char* text;
    std::vector<std::string> args;
  };
  const Case cases[] = {
      {"", {}},
      {"   ", {}},
      {"Mute", {"Mute"}},
      {"  a   b\tc ", {"a", "b", "c"}},
      {"\"C:\\Program Files\\x.log\"", {"C:\\Program Files\\x.log"}},
      {"a\"b c\"d", {"ab cd"}},
      {"\"\"", {""}},
      {"\\\"quoted\\\"", {"\"quoted\""}},
      {"\\\\\"a b\"", {"\\a b"}},
      {"a\\\\b", {"a\\\\b"}},
      {"\"say \"\"hi\"\"\"", {"say \"hi\""}},
      {"; rm -rf / $(id) `id` | x", {";", "rm", "-rf", "/", "$(id)", "`id`", "|", "x"}},
  };
  for (const Case& c : cases) EXPECT_EQ(SplitCommandLine(c.text), c.args) << c.text;
}

// A copy of /bin/sleep under a companion program's name.
std::string CopyOfSleep(const std::string& folder, const std::string& name) {
  std::string path = folder + "/" + name;
  std::filesystem::copy_file("/bin/sleep", path);
  ::chmod(path.c_str(), 0755);
  return path;
}

const ProcessEntry* FindEntry(const std::vector<ProcessEntry>& list, pid_t pid) {
  for (const ProcessEntry& entry : list) {
    if (entry.pid == pid) return &entry;
  }
  return nullptr;
}

TEST(Processes, ListsStartsAndEndsAChild) {
  hixtest::TempHome home;
  std::string bin = home.Folder("bin");
  std::string program = CopyOfSleep(bin, "Cardpick.exe");
  ProcessHandle child = SpawnProcess(program, {"30"});
  ASSERT_TRUE(child.Valid());

  std::vector<ProcessEntry> list;
  ASSERT_TRUE(ListProcesses(list));
  const ProcessEntry* entry = FindEntry(list, child.Pid());
  ASSERT_NE(entry, nullptr);
  EXPECT_EQ(entry->exeName, "Cardpick.exe");
  EXPECT_EQ(entry->owner, ::getuid());
  EXPECT_EQ(entry->parentPid, ::getpid());
  EXPECT_EQ(GetProcessImagePath(child.Pid()), std::filesystem::canonical(program).string());

  ProcessHandle opened = OpenOwnProcess(child.Pid());
  ASSERT_TRUE(opened.Valid());
  EXPECT_FALSE(opened.Wait(0));
  ASSERT_TRUE(opened.Terminate());
  EXPECT_TRUE(opened.Wait(20000));
  int code = 0;
  ASSERT_TRUE(child.Wait(20000, &code));
  EXPECT_EQ(code, 128 + kTerminateSignal);
  EXPECT_FALSE(QueryProcess(child.Pid()).has_value());
}

TEST(Processes, PassesArgumentsWithoutAShell) {
  hixtest::TempHome home;
  std::string out = home.Root() + "/args.txt";
  std::string tricky = "$(touch " + home.Root() + "/pwned); `id` | \"x\" *";
  SpawnOptions options;
  options.workingFolder = home.Folder("work");
  ProcessHandle child = SpawnProcess("/bin/sh", {"-c", "printf '%s|' \"$@\" > \"$0\"; pwd >> \"$0\"", out, tricky, ""},
                                     options);
  ASSERT_TRUE(child.Valid());
  int code = -1;
  ASSERT_TRUE(child.Wait(20000, &code));
  EXPECT_EQ(code, 0);
  EXPECT_EQ(hixtest::ReadText(out), tricky + "||" + home.Root() + "/work\n");
  EXPECT_FALSE(std::filesystem::exists(home.Root() + "/pwned"));
}

TEST(Processes, FindsBareNamesInTheCurrentFolderFirst) {
  hixtest::TempHome home;
  std::string bin = home.Folder("bin");
  CopyOfSleep(bin, "Tesk.exe");
  ASSERT_TRUE(SetCurrentFolder(bin));
  ProcessHandle child = SpawnProcess("Tesk.exe", {"0"});
  ASSERT_TRUE(child.Valid());
  int code = -1;
  ASSERT_TRUE(child.Wait(20000, &code));
  EXPECT_EQ(code, 0);
  EXPECT_FALSE(SpawnProcess("NoSuchProgram.exe", {}).Valid());
  EXPECT_FALSE(SpawnProcess(home.Root() + "/bin/none", {}).Valid());
}

TEST(Processes, AnotherUsersProcessIsNotOpened) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to start a process as another user";
  hixtest::TempHome home;
  std::string bin = home.Folder("bin");
  ::chmod(home.Root().c_str(), 0755);
  ::chmod(bin.c_str(), 0755);
  std::string program = CopyOfSleep(bin, "Cardpick.exe");
  pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    if (::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(99);
    ::execl(program.c_str(), "Cardpick.exe", "30", static_cast<char*>(nullptr));
    ::_exit(98);
  }
  // Wait until the child runs the program as the other user.
  std::optional<ProcessEntry> entry;
  for (int i = 0; i < 2000; ++i) {
    entry = QueryProcess(pid);
    if (entry && entry->owner == 65534 && entry->exeName == "Cardpick.exe") break;
    ::usleep(5000);
  }
  ASSERT_TRUE(entry && entry->owner == 65534u && entry->exeName == "Cardpick.exe");
  EXPECT_FALSE(OpenOwnProcess(pid).Valid());
  EXPECT_TRUE(QueryProcess(pid).has_value());
  ::kill(pid, SIGKILL);
  ::waitpid(pid, nullptr, 0);
}

TEST(Processes, ShellOpenStartsProgramsAndHandsUrlsToXdgOpen) {
  hixtest::TempHome home;
  std::string bin = home.Folder("bin");
  std::string log = home.Root() + "/opened.txt";
  // A stand-in for xdg-open that records what it was given.
  {
    std::ofstream script(bin + "/xdg-open");
    script << "#!/bin/sh\nprintf '%s|' \"$@\" >> '" << log << "'\necho >> '" << log << "'\n";
  }
  ::chmod((bin + "/xdg-open").c_str(), 0755);
  std::string savedPath = std::getenv("PATH") ? std::getenv("PATH") : "";
  ::setenv("PATH", (bin + ":" + savedPath).c_str(), 1);

  auto waitForLines = [&](size_t lines) {
    for (int i = 0; i < 4000; ++i) {
      std::string text = hixtest::ReadText(log);
      if (static_cast<size_t>(std::count(text.begin(), text.end(), '\n')) >= lines) return text;
      ::usleep(5000);
    }
    return hixtest::ReadText(log);
  };
  EXPECT_TRUE(ShellOpen("http://updates.invalid/winUpdate/Norvu_TV_Sender.exe", ""));
  EXPECT_EQ(waitForLines(1), "http://updates.invalid/winUpdate/Norvu_TV_Sender.exe|\n");

  hixtest::WriteText(home.Root() + "/-notes.txt", "a document");
  ASSERT_TRUE(SetCurrentFolder(home.Root()));
  EXPECT_TRUE(ShellOpen("-notes.txt", ""));
  EXPECT_EQ(waitForLines(2), "http://updates.invalid/winUpdate/Norvu_TV_Sender.exe|\n" + home.Root() +
                                 "/-notes.txt|\n");

  // A program gets the parameters as its arguments.
  std::string echo = bin + "/Vollink.exe";
  {
    std::ofstream script(echo);
    script << "#!/bin/sh\nprintf '%s|' \"$@\" > '" << home.Root() << "/vollink.txt'\n";
  }
  ::chmod(echo.c_str(), 0755);
  EXPECT_TRUE(ShellOpen(echo, "Mute \"two words\""));
  for (int i = 0; i < 4000 && hixtest::ReadText(home.Root() + "/vollink.txt").empty(); ++i) ::usleep(5000);
  EXPECT_EQ(hixtest::ReadText(home.Root() + "/vollink.txt"), "Mute|two words|");

  EXPECT_FALSE(ShellOpen("Missing.exe", ""));
  ::setenv("PATH", savedPath.c_str(), 1);
}

}  // namespace
