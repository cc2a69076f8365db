// The Sysnote program, run as the sender runs it, against fixture trees and
// against this machine; Python reads the reports back from their bytes.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "FixtureTree.h"
#include "SampleMachine.h"

extern char** environ;

namespace fs = std::filesystem;

namespace {

const std::string kDashes(56, '-');

struct RunResult {
  int status = -1;
  std::string output;  // standard output and standard error
};

std::string ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Runs a program with the test's environment minus the variables named in
// drop, plus those in add, in folder cwd when that is not empty.
RunResult Spawn(const std::vector<std::string>& argv, const std::vector<std::string>& add,
                const std::vector<std::string>& drop, const std::string& cwd = std::string()) {
  RunResult result;
  std::vector<std::string> env;
  for (char** e = environ; *e != nullptr; ++e) {
    std::string entry = *e;
    std::string name = entry.substr(0, entry.find('='));
    bool dropped = false;
    for (const std::string& d : drop) dropped = dropped || name == d;
    if (!dropped) env.push_back(entry);
  }
  env.insert(env.end(), add.begin(), add.end());
  std::vector<char*> args;
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  std::vector<char*> envp;
  for (std::string& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);

  char outName[] = "/tmp/sysnote-run-XXXXXX";
  int outFd = mkstemp(outName);
  if (outFd < 0) return result;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, outFd, 1);
  posix_spawn_file_actions_adddup2(&actions, outFd, 2);
  if (!cwd.empty()) posix_spawn_file_actions_addchdir_np(&actions, cwd.c_str());
  pid_t pid;
  int rc = posix_spawn(&pid, args[0], &actions, nullptr, args.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  close(outFd);
  if (rc == 0) {
    int wstatus = 0;
    while (waitpid(pid, &wstatus, 0) < 0 && errno == EINTR) {
    }
    result.status = WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : 128 + WTERMSIG(wstatus);
  } else {
    result.output = std::string("cannot start ") + args[0] + ": " + std::strerror(rc);
  }
  result.output += ReadFile(outName);
  unlink(outName);
  return result;
}

const std::vector<std::string> kLocaleVariables{"HIX_WMI_ROOT", "LC_ALL", "LC_CTYPE", "LC_MESSAGES", "LANG"};

std::string SysnotePath() {
  const char* bin = getenv("HIX_BIN_DIR");
  return std::string(bin ? bin : ".") + "/Sysnote.exe";
}

// Sysnote with a fixture root (or this machine's, when root is empty) and a
// German locale, so that the locale lines are known.
RunResult RunSysnote(const std::vector<std::string>& commandLine, const std::string& root,
                     const std::string& cwd = std::string()) {
  std::vector<std::string> argv{SysnotePath()};
  argv.insert(argv.end(), commandLine.begin(), commandLine.end());
  std::vector<std::string> add;
  if (!root.empty()) add = {"HIX_WMI_ROOT=" + root, "LANG=de_DE.UTF-8"};
  return Spawn(argv, add, root.empty() ? std::vector<std::string>{"HIX_WMI_ROOT"} : kLocaleVariables, cwd);
}

// The independent reader: Python checks the report's bytes and layout.
RunResult CheckReport(const fs::path& report, const std::vector<std::string>& options) {
  const char* python = getenv("HIX_TEST_PYTHON");
  const char* source = getenv("HIX_SOURCE_DIR");
  std::vector<std::string> argv{python ? python : "/usr/bin/python3",
                                std::string(source ? source : ".") + "/tests/sysnote/check_report.py",
                                report.string()};
  argv.insert(argv.end(), options.begin(), options.end());
  return Spawn(argv, {}, {});
}

std::string Lines(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) text += line + "\r\n";
  return text;
}

std::string Section(const std::string& className, const std::vector<std::vector<std::string>>& instances) {
  std::vector<std::string> lines{className + " Start " + kDashes};
  for (size_t i = 0; i < instances.size(); ++i) {
    lines.push_back("Device" + std::to_string(i + 1));
    lines.insert(lines.end(), instances[i].begin(), instances[i].end());
    lines.push_back("");
  }
  lines.push_back(className + " End");
  lines.push_back(kDashes);
  return Lines(lines);
}

std::vector<std::string> Driver(const std::string& caption, const std::string& driver, const std::string& version,
                                const std::string& manufacturer, const std::string& friendly) {
  return {"Caption= " + caption,     "DriverName= " + driver,    "DriverVersion= " + version,
          "DriverDate= ",            "DriverProviderName= ",     "Manufacturer= " + manufacturer,
          "InfName= ",               "FriendlyName= " + friendly};
}

std::vector<std::string> Sound(const std::string& name, const std::string& description, const std::string& id,
                               const std::string& manufacturer, bool withSystemName = true) {
  std::vector<std::string> lines{"Caption= " + name,
                                 "CreationClassName= Win32_SoundDevice",
                                 "Description= " + description,
                                 "DeviceID= " + id,
                                 "InstallDate= ",
                                 "Manufacturer= " + manufacturer,
                                 "Name= " + name,
                                 "ProductName= " + name,
                                 "SystemCreationClassName= Win32_ComputerSystem"};
  if (withSystemName) lines.push_back("SystemName= benchbox");
  return lines;
}

const std::vector<std::string> kSampleOs{"Caption= Testix \"Q\xC3\xBCick\" 1.0 $beta", "Version= 6.1.0-test",
                                         "Locale= 0407", "OSLanguage= 1031", "Manufacturer= Testix Project"};

std::string SampleOsSection() { return Section("Win32_OperatingSystem", {kSampleOs}); }

std::string SampleDriverSection() {
  return Section("Win32_PnPSignedDriver",
                 {Driver("0000:00:02.0", "i915", "6.1.0-test", "0x1b36", ""),
                  Driver("Sunrise Point-H HD Audio", "snd_hda_intel", "6.1.0-test", "Intel Corporation",
                         "Sunrise Point-H HD Audio"),
                  Driver("USB Audio Device", "usb", "6.1.0-test", "C-Media Electronics Inc.", "USB Audio Device"),
                  Driver("USB Audio Device", "snd-usb-audio", "2.5-fixture", "C-Media Electronics Inc.",
                         "USB Audio Device"),
                  Driver("Bad\xEF\xBF\xBD Name", "usb", "6.1.0-test", "1234", "Bad\xEF\xBF\xBD Name")});
}

class SysnoteRun : public ::testing::Test {
 protected:
  fs::path Out(const std::string& name) const { return fs::path(out_.root()) / name; }

  FixtureTree machine_;
  FixtureTree out_;  // where the reports go
};

}  // namespace

TEST_F(SysnoteRun, TwoSoundCardsGiveTwoBlocksOfTenLines) {
  BuildSampleMachine(machine_, 2);
  fs::path report = Out("System.log");
  RunResult run = RunSysnote({report.string()}, machine_.root());
  ASSERT_EQ(run.status, 0) << run.output;
  EXPECT_EQ(run.output, "");

  const std::string expected =
      SampleOsSection() + SampleDriverSection() +
      Section("Win32_SoundDevice",
              {Sound("HDA Intel PCH", "HDA Intel PCH at 0xf7f10000 irq 32", "PCI\\0000:00:1f.3", "Intel Corporation"),
               Sound("USB Audio Device",
                     "C-Media Electronics Inc. USB Audio Device at usb-0000:00:14.0-2, full speed",
                     "USB\\1-2:1.0", "C-Media Electronics Inc.")});
  EXPECT_EQ(ReadFile(report), expected);

  RunResult check = CheckReport(report, {"--complete", "--count", "Win32_OperatingSystem=1", "--count",
                                         "Win32_PnPSignedDriver=5", "--count", "Win32_SoundDevice=2"});
  EXPECT_EQ(check.status, 0) << check.output;
}

TEST_F(SysnoteRun, NoSoundCardGivesStartEndAndDashLinesOnly) {
  BuildSampleMachine(machine_, 0);
  fs::path report = Out("System.log");
  // An earlier, longer report is emptied first.
  out_.File("System.log", std::string(100000, 'x'));
  RunResult run = RunSysnote({report.string()}, machine_.root());
  ASSERT_EQ(run.status, 0) << run.output;
  EXPECT_EQ(ReadFile(report), SampleOsSection() + SampleDriverSection() +
                                  "Win32_SoundDevice Start " + kDashes + "\r\nWin32_SoundDevice End\r\n" + kDashes +
                                  "\r\n");
  RunResult check = CheckReport(report, {"--complete", "--count", "Win32_SoundDevice=0"});
  EXPECT_EQ(check.status, 0) << check.output;
}

TEST_F(SysnoteRun, CommandLineIsTakenWholeAsThePath) {
  BuildSampleMachine(machine_, 1);
  fs::create_directories(Out("my  logs"));
  struct Case {
    std::vector<std::string> commandLine;
    std::string file;
  } cases[] = {
      {{Out("my  logs").string() + "/System  report.log"}, "my  logs/System  report.log"},
      // A shell splits an unquoted path at its blanks; the program joins it again.
      {{Out("my").string(), "logs/System", "report.log"}, "my logs/System report.log"},
  };
  fs::create_directories(Out("my logs"));
  for (const Case& c : cases) {
    RunResult run = RunSysnote(c.commandLine, machine_.root());
    EXPECT_EQ(run.status, 0) << c.file << ": " << run.output;
    ASSERT_TRUE(fs::exists(Out(c.file))) << c.file;
    RunResult check = CheckReport(Out(c.file), {"--complete", "--count", "Win32_SoundDevice=1"});
    EXPECT_EQ(check.status, 0) << c.file << ": " << check.output;
  }
  EXPECT_FALSE(fs::exists(Out("my")));
}

TEST_F(SysnoteRun, OneCharacterOrNoneWritesNothing) {
  BuildSampleMachine(machine_, 1);
  const std::vector<std::vector<std::string>> commandLines{{}, {"x"}, {"\xC3\xA9"}, {""}, {"", ""}};
  for (const auto& commandLine : commandLines) {
    RunResult run = RunSysnote(commandLine, machine_.root(), out_.root());
    EXPECT_EQ(run.status, 0) << run.output;
    EXPECT_EQ(run.output, "");
    EXPECT_TRUE(fs::is_empty(out_.root())) << "a file was written for a command line of "
                                           << commandLine.size() << " arguments";
  }
  // Two characters are a path, relative to the current folder.
  RunResult run = RunSysnote({"ab"}, machine_.root(), out_.root());
  EXPECT_EQ(run.status, 0) << run.output;
  EXPECT_TRUE(fs::exists(Out("ab")));
}

TEST_F(SysnoteRun, PathThatCannotBeOpenedStopsWithTheError) {
  BuildSampleMachine(machine_, 1);
  struct Case {
    std::string path;
    const char* error;
  } cases[] = {
      {Out("missing").string() + "/System.log", "No such file or directory"},
      {out_.root(), "Is a directory"},
      {"\"" + Out("System.log").string() + "\"", "No such file or directory"},  // quotes are part of the path
  };
  for (const Case& c : cases) {
    RunResult run = RunSysnote({c.path}, machine_.root(), out_.root());
    EXPECT_NE(run.status, 0) << c.path;
    EXPECT_NE(run.output.find(c.error), std::string::npos) << run.output;
    EXPECT_NE(run.output.find(c.path), std::string::npos) << run.output;
  }
  EXPECT_TRUE(fs::is_empty(out_.root()));
}

TEST_F(SysnoteRun, ClassThatCannotBeEnumeratedStopsKeepingWhatWasWritten) {
  BuildSampleMachine(machine_, 1);
  fs::remove_all(machine_.Path("sys/bus"));
  fs::path report = Out("System.log");
  RunResult run = RunSysnote({report.string()}, machine_.root());
  EXPECT_EQ(run.status, 1);
  EXPECT_NE(run.output.find("Win32_PnPSignedDriver"), std::string::npos) << run.output;
  EXPECT_NE(run.output.find("0x80041002 (Not found)"), std::string::npos) << run.output;
  EXPECT_EQ(ReadFile(report), SampleOsSection());
  RunResult check = CheckReport(report, {"--complete", "--sections", "1"});
  EXPECT_EQ(check.status, 0) << check.output;

  // Without a system to read, the service itself is not reached: an empty report.
  run = RunSysnote({report.string()}, machine_.root() + "/nothing-here");
  EXPECT_EQ(run.status, 1);
  EXPECT_NE(run.output.find("cannot reach WMI"), std::string::npos) << run.output;
  EXPECT_TRUE(fs::exists(report));
  EXPECT_EQ(ReadFile(report), "");
}

TEST_F(SysnoteRun, PropertyThatCannotBeReadLosesItsLineOnly) {
  BuildSampleMachine(machine_, 1);
  fs::remove(machine_.Path("etc/os-release"));
  fs::remove(machine_.Path("proc/sys/kernel/hostname"));
  fs::path report = Out("System.log");
  RunResult run = RunSysnote({report.string()}, machine_.root());
  ASSERT_EQ(run.status, 0) << run.output;
  EXPECT_EQ(ReadFile(report),
            Section("Win32_OperatingSystem", {{"Version= 6.1.0-test", "Locale= 0407", "OSLanguage= 1031"}}) +
                SampleDriverSection() +
                Section("Win32_SoundDevice", {Sound("HDA Intel PCH", "HDA Intel PCH at 0xf7f10000 irq 32",
                                                    "PCI\\0000:00:1f.3", "Intel Corporation", false)}));
  RunResult check = CheckReport(report, {"--count", "Win32_SoundDevice=1"});
  EXPECT_EQ(check.status, 0) << check.output;
}

TEST_F(SysnoteRun, FileThatDoesNotTakeTheReportIsAFailure) {
  if (!fs::exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
  BuildSampleMachine(machine_, 1);
  RunResult run = RunSysnote({"/dev/full"}, machine_.root());
  EXPECT_EQ(run.status, 1);
  EXPECT_NE(run.output.find("No space left on device"), std::string::npos) << run.output;
}

TEST_F(SysnoteRun, ThisMachineGivesTheFullLayout) {
  fs::path report = Out("System.log");
  RunResult run = RunSysnote({report.string()}, std::string());
  ASSERT_EQ(run.status, 0) << run.output;
  RunResult check = CheckReport(report, {"--complete", "--count", "Win32_OperatingSystem=1"});
  EXPECT_EQ(check.status, 0) << check.output;
  std::cout << "  this machine: " << check.output;
}
